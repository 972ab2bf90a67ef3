/*
 * Turns rows of one kind into an .xlsx workbook through libxlsxwriter. Every public entry ends in
 * ExportCellsToExcel: the QStringList forms wrap their text as string variants, and the
 * kind-tagged form first takes the kind from the first row and strips that field from every row.
 * ExportCellsToExcel creates nothing until the feed hands its first row. Then it reserves a
 * temporary name beside the target, writes a bold header from ExportHeader and streams the rows in
 * constant-memory mode. Only after the workbook closes without error does it set the mode through
 * HandOnFileMode and rename the file over the target.
 */
#include "spreadsheet_export.h"

#include "barcode_cut.h"
#include "ini_settings.h"
#include "number_format.h"
#include "session.h"
#include "text_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <xlsxwriter.h>

namespace vkt {

namespace {

// Commas only: the default when a format key is absent, which FormatSetting turns into no captions
// at all.
const QString kNoHeader = QStringLiteral(",,,,,,,,,,");

// C1..C11, without the purchase price (C6) unless the price right is on.
QStringList ProductCaptions(const ExportSessionInfo &info, bool withPrice)
{
    // Index 5 is C6. A caption missing from the list comes out empty, so the result always has ten
    // or eleven entries.
    QStringList out;
    for (int i = 0; i < 11; ++i) {
        if (i == 5 && !withPrice)
            continue;
        out << info.columnCaptions.value(i);
    }
    return out;
}

// The export-format setting: entries up to the first empty one.
QStringList FormatSetting(const IniSettings &settings, const QString &key)
{
    QStringList parts;
    // A setting such as "条码,数量,,名称" gives only 条码 and 数量, because reading stops at the first entry
    // that trims to empty; the default of commas alone therefore gives an empty header.
    SplitText(TrimControl(settings.Read(key, kNoHeader)), parts, QLatin1Char(','));
    QStringList out;
    for (const QString &p : parts) {
        const QString c = TrimControl(p);
        if (c.isEmpty())
            break;
        out << c;
    }
    return out;
}

QString S(const char *utf8) { return QString::fromUtf8(utf8); }

// A value that goes into its cell as a number: a floating or whole number
// from the database, finite, and whole numbers only while a double holds
// them exactly (a longer one stays text, digit for digit).
bool AsFigure(const QVariant &value, double *figure)
{
    // Null, bool, text and every other type go out as text cells, so a text of digits keeps its
    // leading zeros. NaN or infinite doubles also go out as text.
    if (value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        *figure = value.toDouble();
        return std::isfinite(*figure);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        constexpr double kExact = 9007199254740992.0; // 2^53
        *figure = value.toDouble();
        return std::fabs(*figure) <= kExact;
    }
    default:
        return false;
    }
}

} // namespace

bool HandOnFileMode(const QString &path)
{
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ReadOther);
}

ExportSessionInfo ExportSessionInfo::From(const LoginSession &session)
{
    ExportSessionInfo info;
    info.columnCaptions = session.ColumnCaptions;
    info.customerColumnNames = session.CustomerColumnNames;
    info.priceRight = session.PriceRight;
    info.stockRight = session.StockRight;
    return info;
}

QStringList ExportHeader(const QString &kind, const ExportSessionInfo &info, const IniSettings &settings)
{
    // A right counts only when it is exactly "show"; any other value, empty included, hides the
    // purchase price captions and 实际库存.
    const bool p = info.priceRight == QLatin1String("show");
    const bool s = info.stockRight == QLatin1String("show");
    if (kind == QLatin1String("RK"))
        return FormatSetting(settings, QStringLiteral("RKxls"));
    if (kind == QLatin1String("CK"))
        return FormatSetting(settings, QStringLiteral("CKxls"));
    if (kind == QLatin1String("PD"))
        return FormatSetting(settings, QStringLiteral("PDxls"));
    if (kind == QLatin1String("KC"))
        return ProductCaptions(info, p) << S("入库数量") << S("出库数量") << S("仓库") << S("库存");
    if (kind == QLatin1String("PDTJ")) {
        QStringList h = ProductCaptions(info, p) << S("盘点库存");
        if (s)
            h << S("实际库存");
        return h << S("仓库");
    }
    if (kind == QLatin1String("YK"))
        return ProductCaptions(info, p) << S("原仓库") << S("目的仓库") << S("数量") << S("移库时间") << S("员工编号")
                                        << S("员工姓名");
    if (kind == QLatin1String("YD"))
        return QStringList{S("单据")} + ProductCaptions(info, p) + QStringList{S("应扫数量"), S("已扫数量"), S("时间"),
                                                                             S("员工编号"), S("员工姓名")};
    if (kind == QLatin1String("PL"))
        return {S("条码"), S("数量")};
    if (kind == QLatin1String("XSTJ")) {
        // Cost and profit tell the purchase price: shown only with its right,
        // as the sales window shows them.
        if (p)
            return {S("出库单据"), S("成本"), S("销售额"), S("利润"), S("时间"), S("员工编号"), S("员工姓名")};
        return {S("出库单据"), S("销售额"), S("时间"), S("员工编号"), S("员工姓名")};
    }
    if (kind == QLatin1String("JBZL"))
        return ProductCaptions(info, p);
    if (kind == QLatin1String("KH"))
        return info.customerColumnNames;
    return {};
}

QString SpreadsheetFileName(const QString &fileName)
{
    if (fileName.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        return fileName + QLatin1Char('x');
    return fileName;
}

ExportResult ExportToExcel(const QString &kind, const RowFeed &feed, const QString &fileName,
                           const ExportSessionInfo &info, const IniSettings &settings)
{
    // Rows given as text carry no types: they stay the text they were.
    const CellFeed cells = [&feed](const std::function<bool(const QVariantList &)> &row) {
        // Each text row becomes a list of string variants. AsFigure rejects strings, so every cell
        // is written as text, and the writer's false answer is passed back to the feed.
        return feed([&row](const QStringList &texts) {
            QVariantList values;
            values.reserve(texts.size());
            for (const QString &t : texts)
                values << t;
            return row(values);
        });
    };
    return ExportCellsToExcel(kind, cells, fileName, info, settings);
}

ExportResult ExportCellsToExcel(const QString &kind, const CellFeed &feed, const QString &fileName,
                                const ExportSessionInfo &info, const IniSettings &settings)
{
    ExportResult out;
    out.path = SpreadsheetFileName(fileName);
    // The status stays NothingToWrite, with no file made, when the feed hands no row and nothing
    // fails.
    out.status = ExportStatus::NothingToWrite;
    // Later steps test for Failed before calling this again, so the earliest reason is the one
    // left in the message.
    auto fail = [&out](const QString &why) {
        out.status = ExportStatus::Failed;
        out.message = QStringLiteral("导出Excel文件失败：%1（%2）").arg(QDir::toNativeSeparators(out.path), why);
    };

    const QFileInfo target(out.path);
    // Written under a temporary name beside the target, renamed when whole;
    // begun at the first row, so no rows write no file.
    std::unique_ptr<QTemporaryFile> temp;
    QByteArray tempName;
    lxw_workbook *wb = nullptr;
    lxw_worksheet *ws = nullptr;
    lxw_format *text = nullptr;
    lxw_format *number = nullptr;
    lxw_error firstError = LXW_NO_ERROR;
    // Keeps only the first libxlsxwriter error. The row callback turns it into false so the feed
    // stops, and it is reported ahead of any error from closing.
    auto note = [&](lxw_error e) {
        if (e != LXW_NO_ERROR && firstError == LXW_NO_ERROR)
            firstError = e;
    };
    auto put = [&](lxw_row_t r, lxw_col_t c, const QString &value, lxw_format *fmt) {
        note(worksheet_write_string(ws, r, c, value.toUtf8().constData(), fmt));
    };
    auto start = [&]() {
        if (!target.absoluteDir().exists()) {
            fail(QStringLiteral("文件夹不存在"));
            return false;
        }
        // QTemporaryFile makes a unique name in the target's own folder, so the final rename stays
        // within one file system. The file is closed at once and libxlsxwriter then writes to that
        // name itself.
        temp = std::make_unique<QTemporaryFile>(target.absoluteDir().filePath(QStringLiteral(".export-XXXXXX.xlsx")));
        if (!temp->open()) {
            fail(temp->errorString());
            return false;
        }
        temp->close();
        tempName = QFile::encodeName(temp->fileName());
        // Rows go straight to the file: a long list never sits in memory.
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        wb = workbook_new_opt(tempName.constData(), &options);
        ws = wb ? workbook_add_worksheet(wb, nullptr) : nullptr;
        text = wb ? workbook_add_format(wb) : nullptr;
        number = wb ? workbook_add_format(wb) : nullptr;
        lxw_format *bold = wb ? workbook_add_format(wb) : nullptr;
        if (!ws || !text || !number || !bold) {
            fail(QStringLiteral("无法创建工作簿"));
            return false;
        }
        // "@" is the text number format. Number cells keep the default format and differ from text
        // cells only in it.
        format_set_num_format(text, "@");
        format_set_font_size(text, 11);
        format_set_font_size(number, 11);
        format_set_num_format(bold, "@");
        format_set_font_size(bold, 11);
        format_set_bold(bold);
        const QStringList header = ExportHeader(kind, info, settings);
        for (int c = 0; c < header.size(); ++c)
            put(0, lxw_col_t(c), header.at(c), bold);
        return true;
    };

    lxw_row_t row = 0;
    const bool whole = feed([&](const QVariantList &cells) {
        // The workbook is begun inside the first row call, so a feed with no rows never touches
        // the disk. The header takes row 0 and data rows start at 1 because row is raised before
        // writing.
        if (row == 0 && !start())
            return false;
        ++row;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            double figure = 0;
            if (AsFigure(cells.at(c), &figure))
                note(worksheet_write_number(ws, row, lxw_col_t(c), figure, number));
            else
                put(row, lxw_col_t(c), TrimControl(VariantText(cells.at(c))), text);
        }
        // Returning false stops the feed at the first write error instead of writing the remaining
        // rows.
        return firstError == LXW_NO_ERROR;
    });
    // A feed that ended early without a failure of this function still leaves no file; the message
    // then says that not all data was read.
    if (!whole && out.status != ExportStatus::Failed)
        fail(QStringLiteral("未读完全部数据"));
    if (wb) {
        // The workbook is closed whenever it was made, failed or not, because closing is what
        // writes it out and frees it. Its error counts only when nothing failed before.
        const lxw_error closed = workbook_close(wb);
        if (out.status != ExportStatus::Failed && firstError != LXW_NO_ERROR)
            fail(QString::fromUtf8(lxw_strerror(firstError)));
        else if (out.status != ExportStatus::Failed && closed != LXW_NO_ERROR)
            fail(QString::fromUtf8(lxw_strerror(closed)));
    }
    // On failure, or with no rows, the temporary file, if any, is removed when temp is destroyed
    // on return. The target is never touched, so an older file of that name survives.
    if (out.status == ExportStatus::Failed || row == 0)
        return out;

    // The mode is set before the rename, so the file appears under its final name already readable
    // by others.
    HandOnFileMode(temp->fileName());
    // std::rename replaces an existing target in one step.
    if (std::rename(tempName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        fail(QString::fromLocal8Bit(std::strerror(errno)));
        return out;
    }
    // The file now lives under the target's name, and turning autoRemove off keeps the temporary
    // object from trying to remove it on destruction.
    temp->setAutoRemove(false);
    out.status = ExportStatus::Written;
    return out;
}

ExportResult ExportToExcel(const QStringList &rows, const QString &fileName, const ExportSessionInfo &info,
                           const IniSettings &settings)
{
    QStringList fields;
    // The first row's first field names the kind for the whole header. An empty list gives an
    // empty kind and so no header, but then no row is written either.
    SplitText(TrimControl(rows.value(0)), fields, QLatin1Char(','));
    const QString kind = fields.value(0);
    return ExportToExcel(
        kind,
        [&rows](const std::function<bool(const QStringList &)> &row) {
            QStringList cells;
            for (const QString &r : rows) {
                // Each row is split again into the reused list and loses its leading kind field.
                // When the writer refuses a row the loop stops, yet the feed still reports that it
                // gave everything, which leaves the outcome to the writer's own status.
                SplitText(TrimControl(r), cells, QLatin1Char(','));
                if (!row(cells.mid(1)))
                    break;
            }
            return true;
        },
        fileName, info, settings);
}

ExportResult ExportToExcel(const LoginSession &session, const QStringList &rows, const QString &fileName)
{
    IniSettings settings;
    return ExportToExcel(rows, fileName, ExportSessionInfo::From(session), settings);
}

} // namespace vkt
