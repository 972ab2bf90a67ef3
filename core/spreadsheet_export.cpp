#include "spreadsheet_export.h"

#include "barcode_cut.h"
#include "ini_settings.h"
#include "session.h"
#include "text_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <xlsxwriter.h>

namespace vkt {

namespace {

const QString kNoHeader = QStringLiteral(",,,,,,,,,,");

// C1..C11, without the purchase price (C6) unless the price right is on.
QStringList ProductCaptions(const ExportSessionInfo &info, bool withPrice)
{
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

} // namespace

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
    if (kind == QLatin1String("XSTJ"))
        return {S("出库单据"), S("成本"), S("销售额"), S("利润"), S("时间"), S("员工编号"), S("员工姓名")};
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

ExportResult ExportToExcel(const QStringList &rows, const QString &fileName, const ExportSessionInfo &info,
                           const IniSettings &settings)
{
    ExportResult out;
    out.path = SpreadsheetFileName(fileName);
    if (rows.isEmpty()) {
        out.status = ExportStatus::NothingToWrite;
        return out;
    }
    auto fail = [&out](const QString &why) {
        out.status = ExportStatus::Failed;
        out.message = QStringLiteral("导出Excel文件失败：%1（%2）").arg(QDir::toNativeSeparators(out.path), why);
        return out;
    };

    const QFileInfo target(out.path);
    if (!target.absoluteDir().exists())
        return fail(QStringLiteral("文件夹不存在"));
    // Written under a temporary name beside the target, renamed when whole.
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".export-XXXXXX.xlsx")));
    if (!temp.open())
        return fail(temp.errorString());
    temp.close();
    const QByteArray tempName = QFile::encodeName(temp.fileName());

    lxw_workbook *wb = workbook_new(tempName.constData());
    if (!wb)
        return fail(QStringLiteral("无法创建工作簿"));
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    lxw_format *text = workbook_add_format(wb);
    lxw_format *bold = workbook_add_format(wb);
    if (!ws || !text || !bold) {
        workbook_close(wb);
        return fail(QStringLiteral("无法创建工作簿"));
    }
    format_set_num_format(text, "@");
    format_set_font_size(text, 11);
    format_set_num_format(bold, "@");
    format_set_font_size(bold, 11);
    format_set_bold(bold);

    lxw_error firstError = LXW_NO_ERROR;
    auto put = [&](lxw_row_t r, lxw_col_t c, const QString &value, lxw_format *fmt) {
        const lxw_error e = worksheet_write_string(ws, r, c, value.toUtf8().constData(), fmt);
        if (e != LXW_NO_ERROR && firstError == LXW_NO_ERROR)
            firstError = e;
    };

    QStringList fields;
    SplitText(TrimControl(rows.first()), fields, QLatin1Char(','));
    const QString kind = fields.value(0);
    const QStringList header = ExportHeader(kind, info, settings);
    for (int c = 0; c < header.size(); ++c)
        put(0, lxw_col_t(c), header.at(c), bold);

    for (qsizetype r = 0; r < rows.size() && firstError == LXW_NO_ERROR; ++r) {
        SplitText(TrimControl(rows.at(r)), fields, QLatin1Char(','));
        for (qsizetype i = 1; i < fields.size(); ++i)
            put(lxw_row_t(r + 1), lxw_col_t(i - 1), TrimControl(fields.at(i)), text);
    }

    const lxw_error closed = workbook_close(wb);
    if (firstError != LXW_NO_ERROR)
        return fail(QString::fromUtf8(lxw_strerror(firstError)));
    if (closed != LXW_NO_ERROR)
        return fail(QString::fromUtf8(lxw_strerror(closed)));

    QFile::setPermissions(temp.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                               | QFileDevice::ReadOther);
    if (std::rename(tempName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    temp.setAutoRemove(false);
    out.status = ExportStatus::Written;
    return out;
}

ExportResult ExportToExcel(const LoginSession &session, const QStringList &rows, const QString &fileName)
{
    IniSettings settings;
    return ExportToExcel(rows, fileName, ExportSessionInfo::From(session), settings);
}

} // namespace vkt
