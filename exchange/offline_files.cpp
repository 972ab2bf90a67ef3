/*
 * Builds the handheld's text files and the four download actions around them. Each writer reads
 * its rows from database queries or a spreadsheet, turns every row into a GBK line, sorts the
 * lines with SortHandheldLines and saves the file whole through SaveLines. INF.TXT and CST.TXT
 * also go through SaveFixedWidthFile, which puts a caption line and a head line on top. The
 * Download* functions ask for a folder through the HandheldDownloadUi callbacks, run a writer with
 * a progress callback, then show one message and clear the progress text. A cancelled folder
 * question returns an empty result and shows nothing.
 */
#include "offline_files.h"

#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/number_format.h"
#include "core/session.h"
#include "core/spreadsheet_export.h"
#include "core/spreadsheet_reader.h"
#include "db/beside_wait.h"
#include "db/gateway.h"

#include <QDir>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace vkt
{

// Shown by ReportFailure whenever SaveLines fails; it takes precedence over every other reason.
const QString kHandheldWriteFailed = QStringLiteral("下载失败，请确认 保存的文件路径 是否异常！");

namespace
{

// Follows every field of the caption, product and customer lines, the last one included, so a line
// of eleven fields ends in " ,".
const QString kSep = QStringLiteral(" ,");

// The head line counts itself and the caption line.
QString HeadLine(int linesAfterHead)
{
    // Example: a body of 107 lines plus the caption gives linesAfterHead 108 and the head
    // "2,109,150,".
    return QStringLiteral("2,%1,%2,").arg(linesAfterHead + 1).arg(kHandheldLineWidth);
}

// CRLF after every line, the last included; saved whole so a pulled drive
// never keeps half a file.
bool SaveLines(const QString &path, const QList<QByteArray> &lines)
{
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failure before
    // commit leaves any existing file at path untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray &line : lines) {
        // A short write of the line or of its CRLF cancels the whole save; cancelWriting drops the
        // temporary file, so no partial file is ever committed.
        if (file.write(line) != line.size() || file.write("\r\n", 2) != 2) {
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit())
        return false;
    HandOnFileMode(path);
    return true;
}

// Sorts the body, puts the caption and head lines on top and saves.
HandheldFileResult SaveFixedWidthFile(const QString &folder, const QString &name, QList<QByteArray> body,
                                      const QString &captionLine, int count)
{
    // The body is sorted before the caption and head go on top, so those two stay first; for
    // INF.TXT the body also holds the seven configuration lines, which are sorted together with
    // the products.
    SortHandheldLines(body);
    body.prepend(FixedWidthLine(captionLine));
    // Prepended after the caption, so body.size() already counts the caption when HeadLine adds
    // one for the head itself.
    body.prepend(FixedWidthLine(HeadLine(int(body.size()))));
    HandheldFileResult r;
    r.path = QDir(folder).filePath(name);
    r.count = count;
    r.ok = SaveLines(r.path, body);
    // writeFailed comes only from the save; database and sheet errors return earlier through error
    // instead.
    r.writeFailed = !r.ok;
    return r;
}

// Writes the unpadded name files: no head or caption line, just one trimmed GBK name per line,
// sorted.
HandheldFileResult WriteNameFile(DbGateway &db, const QString &sql, const QString &countSql, const QString &folder,
                                 const QString &name, const HandheldProgress &progress)
{
    HandheldFileResult r;
    DbResult count = db.Exec(countSql);
    // The count query runs first, and a failed or empty count stops before the name query; total
    // only feeds progress and the result and does not cap the rows read.
    if (!count.Ok() || !count.Next()) {
        r.error = count.errorText;
        return r;
    }
    const int total = count.Value(0).toInt();
    DbResult rows = db.Exec(sql);
    if (!rows.Ok()) {
        r.error = rows.errorText;
        return r;
    }
    QList<QByteArray> lines;
    int written = 0;
    while (rows.Next()) {
        // Called for every row before the blank check, with the names written so far, so the first
        // call reports 0.
        if (progress)
            progress(written, total);
        const QString value = rows.Value(0).toString().trimmed();
        // Blank names are dropped but still counted in total, so count can be below total.
        if (value.isEmpty())
            continue;
        lines << ToGbk(value);
        ++written;
    }
    SortHandheldLines(lines);
    r.path = QDir(folder).filePath(name);
    r.count = written;
    r.total = total;
    r.ok = SaveLines(r.path, lines);
    r.writeFailed = !r.ok;
    return r;
}

const QStringList &CustomerFileColumns()
{
    // The first seven names of CustomerColumns, taken once and kept for the program's life; their
    // order is the column order of CST.TXT.
    static const QStringList names = CustomerColumns().mid(0, 7);
    return names;
}

} // namespace

QByteArray FixedWidthLine(const QString &text)
{
    // Example: a text of 10 GBK bytes gets 140 blanks; a text whose cut falls inside a double-byte
    // character ends one byte short of 150 and gets one blank.
    QByteArray bytes = ToGbk(GbkLeft(text, kHandheldLineWidth));
    if (bytes.size() < kHandheldLineWidth)
        bytes.append(kHandheldLineWidth - bytes.size(), ' ');
    return bytes;
}

QStringList HandheldConfigurationLines(const IniSettings &ini)
{
    // Five screen lines, one per kind, each with five places read from keys such as rksendback1
    // through rksendback5.
    static const char *const kinds[5] = {"rk", "ck", "pd", "yd", "yk"};
    // Defaults go by place, not by kind: with no keys, the rk line is "界面rk ,2*3*6*7*9," and every
    // other kind gets the same places.
    static const char *const defaults[5] = {"2", "3", "6", "7", "9"};
    QStringList lines;
    for (const char *kind : kinds) {
        QStringList places;
        for (int place = 1; place <= 5; ++place)
            places << ini.Read(QStringLiteral("%1sendback%2").arg(QLatin1String(kind)).arg(place),
                               QLatin1String(defaults[place - 1]));
        lines << QStringLiteral("界面%1 ,").arg(QLatin1String(kind)) + places.join(QLatin1Char('*')) + QLatin1Char(',');
    }
    const QString title = QStringLiteral("青梧数据有限公司");
    // The two print lines follow the five screen lines, RK then CK, each with three keys and the
    // company title as the third default.
    lines << QStringLiteral("打印RK ,") + ini.Read(QStringLiteral("RK1"), QStringLiteral("2*6")) + QLatin1Char(',') +
                 ini.Read(QStringLiteral("RK2"), QStringLiteral("6")) + QLatin1Char(',') +
                 ini.Read(QStringLiteral("RK3"), title) + QLatin1Char(',');
    lines << QStringLiteral("打印CK ,") + ini.Read(QStringLiteral("CK1"), QStringLiteral("2*7")) + QLatin1Char(',') +
                 ini.Read(QStringLiteral("CK2"), QStringLiteral("7")) + QLatin1Char(',') +
                 ini.Read(QStringLiteral("CK3"), title) + QLatin1Char(',');
    return lines;
}

QString HandheldCaptionLine(const QStringList &captions)
{
    QString line;
    // Always eleven fields; captions.value gives an empty string past the list's end, so a short
    // list still yields eleven fields, each ending in " ,".
    for (int i = 0; i < 11; ++i)
        line += captions.value(i) + kSep;
    return line;
}

QString HandheldProductLine(const QStringList &values, bool showPurchasePrice)
{
    QString line;
    for (int i = 0; i < 11; ++i)
        line += (i == 5 && !showPurchasePrice ? QStringLiteral("0") : values.value(i)) + kSep;
    return line;
}

void SortHandheldLines(QList<QByteArray> &lines)
{
    // CompareTrimmedLines' order, with the trimmed range found once per line
    // instead of once per comparison: a product file may hold a million lines.
    struct Key {
        const char *data;
        qsizetype size;
    };
    std::vector<Key> keys;
    keys.reserve(lines.size());
    for (const QByteArray &line : std::as_const(lines)) {
        // Bytes up to 32 (space and control bytes) are skipped at both ends. The keys point into
        // the lines' own data, which stays valid because lines is not touched until the final
        // move.
        qsizetype first = 0, last = line.size();
        while (first < last && quint8(line.at(first)) <= 32)
            ++first;
        while (last > first && quint8(line.at(last - 1)) <= 32)
            --last;
        keys.push_back({line.constData() + first, last - first});
    }
    std::vector<qsizetype> order(lines.size());
    std::iota(order.begin(), order.end(), 0);
    // stable_sort over indexes keeps equal keys in their first order. Keys compare as unsigned
    // bytes through memcmp, and a key that is a prefix of another sorts first: " ab" and "ab\r"
    // share a key and keep their order, while "ab" sorts before "abc".
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
        const Key &x = keys[size_t(a)], &y = keys[size_t(b)];
        const int d = std::memcmp(x.data, y.data, size_t(std::min(x.size, y.size)));
        return d != 0 ? d < 0 : x.size < y.size;
    });
    QList<QByteArray> sorted;
    sorted.reserve(lines.size());
    for (qsizetype i : order)
        sorted << lines.at(i);
    lines = std::move(sorted);
}

HandheldFileResult WriteProductFile(DbGateway &db, const QStringList &captions, const QString &priceRight,
                                    const IniSettings &ini, const QString &folder, const HandheldProgress &progress)
{
    // Every key is read before the first product.
    const QStringList config = HandheldConfigurationLines(ini);
    const QString captionLine = HandheldCaptionLine(captions);
    HandheldFileResult r;
    // The count only feeds the progress totals and the reserve; a failed or empty count stops
    // before the product query.
    DbResult count = db.Exec(QStringLiteral("SELECT COUNT(*) FROM JBZL"));
    if (!count.Ok() || !count.Next()) {
        r.error = count.errorText;
        return r;
    }
    const int total = count.Value(0).toInt();
    DbResult rows = db.Exec(QStringLiteral("SELECT 条码, 名称, 货号, 规格, 型号, 进价, 售价, 单位, 备注一, 备注二, "
                                           "备注三 FROM JBZL"));
    if (!rows.Ok()) {
        r.error = rows.errorText;
        return r;
    }
    QList<QByteArray> lines;
    // Room for every counted product plus the seven configuration lines, which go in first.
    lines.reserve(total + 7);
    for (const QString &line : config)
        lines << FixedWidthLine(line);
    // Only the exact text "show" keeps the purchase price; any other value, the empty string
    // included, writes "0".
    const bool showPrice = priceRight == QLatin1String("show");
    int done = 0;
    QStringList values;
    while (rows.Next()) {
        values.clear();
        for (int i = 0; i < 11; ++i)
            values << VariantText(rows.Value(i));
        lines << FixedWidthLine(HandheldProductLine(values, showPrice));
        ++done;
        // A label per row would cost more than the row itself.
        if (progress && (done % 256 == 0 || done == total))
            progress(done, total);
    }
    // done, not total, is the count reported, because the rows read may differ from the earlier
    // count.
    r = SaveFixedWidthFile(folder, QStringLiteral("INF.TXT"), std::move(lines), captionLine, done);
    return r;
}

HandheldFileResult WriteCustomerFile(const QString &sheetPath, const QString &folder, const HandheldProgress &progress)
{
    HandheldFileResult r;
    const QStringList &names = CustomerFileColumns();
    // columns[n] holds the sheet column of names[n], or -1 while that name is unseen; only the
    // header handler fills it.
    QList<int> columns(names.size(), -1);
    bool matched = false;
    QList<QByteArray> lines;
    int count = 0;
    // Row by row, only the file's lines kept, never the sheet.
    const SheetRowHandler rows{
        [&](const QStringList &header) {
            int found = 0;
            // Columns in any order, others among them; a name met twice counts once,
            // so a repeated column cannot stand in for a missing one.
            for (int c = 0; c < header.size() && found < names.size(); ++c) {
                // Example: a header "x, B, A, A" with names starting A, B maps names[1] to column
                // 1 and names[0] to column 2; the second A is skipped because columns[0] is
                // already set.
                const int n = int(names.indexOf(header.at(c).trimmed()));
                if (n >= 0 && columns[n] < 0) {
                    columns[n] = c;
                    ++found;
                }
            }
            // matched needs every name found; until then the row handler ignores every row.
            matched = found == names.size();
        },
        [&](int, const QStringList &cells) {
            // Rows whose names[0] cell is blank are skipped; a cell missing from a short row reads
            // as empty.
            if (!matched || cells.value(columns[0]).trimmed().isEmpty())
                return;
            QStringList values;
            for (int c : std::as_const(columns))
                values << cells.value(c).trimmed();
            lines << FixedWidthLine(values.join(kSep));
            ++count;
            if (progress)
                progress(count, 0);
        }};
    // A read error wins over a header mismatch: a sheet that cannot be read reports its error, not
    // columnsMissing.
    const SheetReadStatus sheet = ReadSpreadsheetRows(sheetPath, rows);
    if (!sheet.ok) {
        r.error = sheet.error;
        return r;
    }
    if (!matched) {
        r.columnsMissing = true;
        return r;
    }
    QString captionLine;
    // The caption line is built from the names themselves, each followed by " ,", whatever the
    // sheet's own header text looks like.
    for (const QString &name : names)
        captionLine += name + kSep;
    return SaveFixedWidthFile(folder, QStringLiteral("CST.TXT"), std::move(lines), captionLine, count);
}

HandheldFileResult WriteContactFile(DbGateway &db, const QString &folder, const HandheldProgress &progress)
{
    // The query returns names in 编号 order, but the writer re-sorts them, so the file order is the
    // byte order of the names.
    return WriteNameFile(db, QStringLiteral("SELECT 联系人 FROM KH ORDER BY 编号"),
                         QStringLiteral("SELECT COUNT(*) FROM KH"), folder, QStringLiteral("CKDH.TXT"), progress);
}

HandheldFileResult WriteWarehouseFile(DbGateway &db, const QString &folder, const HandheldProgress &progress)
{
    return WriteNameFile(db, QStringLiteral("SELECT 仓库 FROM STORE ORDER BY 编号"),
                         QStringLiteral("SELECT COUNT(*) FROM STORE"), folder, QStringLiteral("CKLB.TXT"), progress);
}

namespace
{

// Each callback may be empty; these helpers skip a missing one, and a missing AskFolder counts as
// a cancelled folder question.
void Progress(const HandheldDownloadUi &ui, const QString &text)
{
    if (ui.Progress)
        ui.Progress(text);
}

void Inform(const HandheldDownloadUi &ui, const QString &text)
{
    if (ui.Inform)
        ui.Inform(text);
}

QString AskFolder(const HandheldDownloadUi &ui, const QString &caption)
{
    return ui.AskFolder ? ui.AskFolder(caption) : QString();
}

// The failure of a writer as the user sees it.
void ReportFailure(const HandheldDownloadUi &ui, const HandheldFileResult &r)
{
    // The order decides which reason wins: a failed save first, then missing columns, then the
    // writer's error text, which may be empty.
    if (r.writeFailed)
        Inform(ui, kHandheldWriteFailed);
    else if (r.columnsMissing)
        Inform(ui, QStringLiteral("要下载的资料文件中 字段名不匹配！请仔细对照模板，再重试。"));
    else
        Inform(ui, r.error);
}

// Shared by the contact and warehouse buttons; warehouses only decides whether the final
// written/total text is set before the completion message.
HandheldFileResult
DownloadNames(const HandheldDownloadUi &ui, bool warehouses,
              const std::function<HandheldFileResult(const QString &, const HandheldProgress &)> &write)
{
    const QString folder = AskFolder(ui, QStringLiteral("请选择 手持机 所在磁盘"));
    // A cancelled question returns a default result: ok false and no message.
    if (folder.isEmpty())
        return {};
    auto progressText = [](int written, int total) {
        return QStringLiteral("下载进度...   %1/%2： ").arg(written).arg(total);
    };
    HandheldFileResult r = write(folder, [&](int written, int total) { Progress(ui, progressText(written, total)); });
    if (r.ok) {
        if (warehouses)
            Progress(ui, progressText(r.count, r.total));
        Inform(ui, QStringLiteral("下载完成 （%1 条）").arg(r.count));
    } else {
        ReportFailure(ui, r);
    }
    // The progress text is cleared after either outcome.
    Progress(ui, QString());
    return r;
}

} // namespace

HandheldFileResult DownloadProductFile(LoginSession &session, const IniSettings &ini, const HandheldDownloadUi &ui)
{
    const QString folder = AskFolder(ui, QStringLiteral("请选择要下载的 手持机盘符"));
    if (folder.isEmpty())
        return {};
    // The progress lambda captures ui by reference and is only called during WriteProductFile.
    HandheldFileResult r = WriteProductFile(
        session.Db(), session.ColumnCaptions, session.PriceRight, ini, folder,
        [&](int done, int total) { Progress(ui, QStringLiteral("正在下载...   %1 / %2  ").arg(done).arg(total)); });
    if (r.ok)
        Inform(ui, QStringLiteral("下载完成"));
    else
        ReportFailure(ui, r);
    Progress(ui, QString());
    return r;
}

HandheldFileResult DownloadCustomerFile(const QString &sheetPath, const HandheldDownloadUi &ui)
{
    // A blank sheet path is refused before the folder question is asked, with its own message.
    if (sheetPath.trimmed().isEmpty()) {
        Inform(ui, QStringLiteral("请先 选择 要下载的资料文件！"));
        return {};
    }
    const QString folder = AskFolder(ui, QStringLiteral("请选择 手持机 所在磁盘"));
    if (folder.isEmpty())
        return {};
    // The sheet is read, and the file written, beside the event loop: the
    // terminals are answered meanwhile.
    HandheldFileResult r;
    {
        // The writer reports only through shown.Set; shown.Flush is called once the run is over
        // and before the result is reported.
        BesideCount shown([&](int count) { Progress(ui, QStringLiteral("正在下载...   条数： %1").arg(count)); });
        // Trimmed once, before the run, so the writer gets its own copy of the path.
        const QString sheet = sheetPath.trimmed();
        RunBesideEventLoop(
            [&] { r = WriteCustomerFile(sheet, folder, [&](int count, int) { shown.Set(count); }); });
        shown.Flush();
    }
    if (r.ok) {
        // On success the final count stays in the label; only a failure clears it.
        Progress(ui, QStringLiteral("下载完成...   条数： %1").arg(r.count));
        Inform(ui, QStringLiteral("下载完成"));
    } else {
        ReportFailure(ui, r);
        Progress(ui, QString());
    }
    return r;
}

HandheldFileResult DownloadContactFile(LoginSession &session, const HandheldDownloadUi &ui)
{
    // Binds session so that the shared flow can call the writer with only its folder and progress.
    return DownloadNames(ui, false, [&session](const QString &folder, const HandheldProgress &p) {
        return WriteContactFile(session.Db(), folder, p);
    });
}

HandheldFileResult DownloadWarehouseFile(LoginSession &session, const HandheldDownloadUi &ui)
{
    return DownloadNames(ui, true, [&session](const QString &folder, const HandheldProgress &p) {
        return WriteWarehouseFile(session.Db(), folder, p);
    });
}

} // namespace vkt
