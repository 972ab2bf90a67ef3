/*
 * Turns the fixed inbound and outbound import files into posted lines. The path is resolved, then
 * the file is streamed through ImportRowCheck, with LineRowRule matching the captions and filling
 * row defaults, into an ImportPlan. PostLineImport posts the whole plan as one set
 * (PostInboundLineSet or PostOutboundLineSet), after reading every outbound product's prices in
 * one call. ImportResultOf maps the set's answer back to file rows, rerunning the plan line by
 * line when a failed statement names no line. RunImportBeside runs such work on a connection of
 * its own beside the event loop and thins out the progress counts.
 */
#include "line_import.h"

#include "core/barcode_cut.h"
#include "core/text_helpers.h"
#include "core/number_format.h"
#include "db/gateway.h"
#include "documents/document_posting.h"
#include "documents/import_row_check.h"
#include "documents/line_set_posting.h"

#include "db/beside_wait.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <atomic>

namespace vkt {

namespace {

// Any kind other than Inbound takes the outbound stem.
QString Stem(DocumentKind kind)
{
    return kind == DocumentKind::Inbound ? QStringLiteral("入库导入") : QStringLiteral("出库导入");
}

// Local time to the second; the set posting takes it once so every line of a run shares one time,
// while the one-by-one rerun takes it again per line.
QString Now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

} // namespace

QString ImportFileName(DocumentKind kind, ImportSource source)
{
    return Stem(kind) + (source == ImportSource::Text ? QStringLiteral(".txt") : QStringLiteral(".xls"));
}

// The ".xlsx" fallback is tried only for a spreadsheet whose exact path is missing; otherwise the
// path is returned as is, even when missing, so the reader reports it. Example: folder "d", name
// "a.xls", no d/a.xls but d/a.xlsx present gives d/a.xlsx.
QString ImportFileIn(const QString &folder, const QString &name, ImportSource source)
{
    const QString path = QDir(folder).filePath(name);
    if (source == ImportSource::Spreadsheet && !QFileInfo::exists(path)) {
        const QString xlsx = path + QLatin1Char('x');
        if (QFileInfo::exists(xlsx))
            return xlsx;
    }
    return path;
}

SheetReadResult ReadImportSource(ImportSource source, const QString &path, const QStringList &captions)
{
    // Captions go only to the tab text reader; the spreadsheet reader is given none.
    return source == ImportSource::Text ? ReadTabText(path, captions) : ReadSpreadsheet(path);
}

SheetReadStatus ReadImportSourceRows(ImportSource source, const QString &path, const SheetRowHandler &rows,
                                     const QStringList &captions)
{
    return source == ImportSource::Text ? ReadTabTextRows(path, rows, captions) : ReadSpreadsheetRows(path, rows);
}

QString ImportLineFailure(int fileRow, const QString &barcode, const QString &error)
{
    return QStringLiteral("第%1行（条码 %2）导入失败，没有导入任何数据：%3").arg(fileRow).arg(barcode, error);
}

// progress gets i + 1 before post(i), so three lines show 1, 2, 3, and a failing line's number has
// already been shown. An empty list commits an empty transaction and returns ok with posted 0.
ImportResult PostImportLines(DbGateway &db, const QVector<ImportLineRef> &lines,
                             const std::function<PostingResult(int index)> &post, const ImportProgressFn &progress)
{
    ImportResult result;
    DbTransaction tx(db);
    // A transaction that could not begin posts nothing and reports the gateway's last error.
    if (!tx.Active()) {
        result.error = QStringLiteral("没有导入任何数据：%1").arg(db.LastErrorText());
        return result;
    }
    for (int i = 0; i < lines.size(); ++i) {
        if (progress)
            progress(i + 1);
        const PostingResult posted = post(i);
        if (!posted.ok) {
            result.failedRow = lines[i].fileRow;
            result.error = ImportLineFailure(lines[i].fileRow, lines[i].barcode, posted.error);
            return result; // tx rolls every line back
        }
    }
    // The commit failure text is built by CommitFailedText from the gateway and the last error.
    if (!tx.Commit()) {
        result.error = CommitFailedText(db, QStringLiteral("没有导入任何数据：%1").arg(db.LastErrorText()));
        return result;
    }
    result.ok = true;
    result.posted = int(lines.size());
    return result;
}

ImportResult ImportResultOf(const QVector<ImportLineRef> &lines, const LineSetResult &posted,
                            const std::function<ImportResult()> &oneByOne)
{
    ImportResult result;
    // Checked first: when the commit's answer was lost, neither a rerun nor a line-level message
    // is tried.
    if (posted.commitUnknown) {
        // Posting it again line by line might post it twice.
        result.error = CommitUnknownText();
        return result;
    }
    // Only a failure that names no line reruns, and only when a rerun was given; without one it
    // falls to the plain message below.
    if (!posted.ok && posted.failedIndex < 0 && oneByOne)
        return oneByOne();
    if (posted.ok) {
        result.ok = true;
        result.posted = posted.posted;
    } else if (posted.failedIndex >= 0 && posted.failedIndex < lines.size()) {
        const ImportLineRef &line = lines[posted.failedIndex];
        result.failedRow = line.fileRow;
        result.error = ImportLineFailure(line.fileRow, line.barcode, posted.error);
    } else {
        result.error = QStringLiteral("没有导入任何数据：%1").arg(posted.error);
    }
    return result;
}

QString OversizedQuantityFailure(int fileRow, const QString &barcode, const QString &quantityText)
{
    // An empty text means the quantity passes; only FigureTooLarge decides.
    if (!FigureTooLarge(quantityText))
        return QString();
    return ImportLineFailure(fileRow, barcode, QStringLiteral("数量过大"));
}

QString ImportFilePath(DocumentKind kind, ImportSource source, const QString &folder)
{
    return ImportFileIn(folder, ImportFileName(kind, source), source);
}

QString ImportQuestion(DocumentKind kind, ImportSource source)
{
    return QStringLiteral("是否确认导入 %1文件'%2' ？")
        .arg(kind == DocumentKind::Inbound ? QStringLiteral("入库单") : QStringLiteral("出库单"),
             ImportFileName(kind, source));
}

bool ImportGuardFirst(DocumentKind kind, ImportSource source)
{
    // True only for an inbound spreadsheet.
    return kind == DocumentKind::Inbound && source == ImportSource::Spreadsheet;
}

QString ImportProgressText(int count) { return QStringLiteral("正在导入资料    条数： %1").arg(count); }
QString ImportDoneText() { return QStringLiteral("导入完成"); }
QString ImportFormatErrorText() { return QStringLiteral("格式不对"); }

// The positions here are the indexes LineRowRule::Fill reads: 1 quantity, 2 warehouse, 3 document
// and, outbound only, 4 price.
QStringList ImportCaptions(DocumentKind kind)
{
    if (kind == DocumentKind::Inbound)
        return {QStringLiteral("条码"), QStringLiteral("入库数量"), QStringLiteral("入库仓库"), QStringLiteral("入库单据")};
    return {QStringLiteral("条码"), QStringLiteral("出库数量"), QStringLiteral("出库仓库"), QStringLiteral("出库单据"),
            QStringLiteral("售价")};
}

namespace {

// The inbound and outbound files' row rule (import_row_check.h).
struct LineRowRule {
    using Plan = ImportPlan;
    using Line = ImportRow;
    // Names the plan's row vector for the generic checker.
    static constexpr auto kLines = &ImportPlan::rows;
    DocumentKind kind;
    // Held by reference: the barcode rule must outlive the rule object, which here lives only as
    // long as the planner of the same call.
    const BarcodeToCodeFn &toCode;

    bool Columns(const QStringList &header, QVector<int> &column) const
    {
        // Each caption's first column; a cell matches when, trimmed, it equals
        // the caption (a blank inside it does not).
        const QStringList captions = ImportCaptions(kind);
        column.fill(-1, captions.size());
        for (int c = 0; c < header.size(); ++c) {
            const int i = captions.indexOf(TrimControl(header.at(c)));
            if (i >= 0 && column[i] < 0)
                column[i] = c;
        }
        // False when any required caption is absent, for example an outbound header without the
        // price column; extra columns are ignored.
        return !column.contains(-1);
    }

    template <class Cell>
    QString Fill(const Cell &cell, ImportRow &row, SharedTexts &shared) const
    {
        row.quantityText = cell(1);
        row.warehouse = cell(2);
        // Defaults are applied before the texts are shared, so an empty cell is stored as the
        // default.
        if (row.warehouse.isEmpty())
            row.warehouse = QStringLiteral("CK001");
        row.document = cell(3);
        if (row.document.isEmpty())
            row.document = QStringLiteral("DH001");
        if (kind == DocumentKind::Outbound)
            row.priceText = cell(4);
        // With no barcode rule the product code is the barcode itself.
        row.productCode = toCode ? toCode(row.barcode) : row.barcode;
        for (QString *text : {&row.quantityText, &row.warehouse, &row.document, &row.priceText})
            *text = shared.Take(*text);
        return QString();
    }
};

} // namespace

ImportPlan PlanLineImport(DocumentKind kind, ImportSource source, const SheetTable &table,
                          const BarcodeToCodeFn &toCode)
{
    // Same rule and options as ReadLineImport, but checking a table already read instead of
    // streaming rows.
    ImportRowCheck<LineRowRule> planner({kind, toCode}, {.kind = kind, .source = source});
    return planner.Check(table);
}

ImportPlan ReadLineImport(DocumentKind kind, ImportSource source, const QString &path,
                          const BarcodeToCodeFn &toCode)
{
    ImportRowCheck<LineRowRule> planner({kind, toCode}, {.kind = kind, .source = source});
    // Rows are handed to the planner as they are read; the captions let the text reader find its
    // header.
    const SheetReadStatus read = ReadImportSourceRows(source, path, planner.Handler(), ImportCaptions(kind));
    // A read failure returns a refused plan with kind and source set, the reader's error and
    // failedRow 0.
    if (!read.ok) {
        ImportPlan plan;
        plan.kind = kind;
        plan.source = source;
        plan.error = read.error;
        return plan;
    }
    ImportPlan plan = planner.Finish();
    // Only the format error gets the encodings tried appended, as a header that was not recognised
    // may be a wrong encoding.
    if (!plan.ok && plan.error == ImportFormatErrorText())
        plan.error += EncodingsTriedText(read.encodingsTried);
    return plan;
}

namespace {

// Line by line, a checked plan: what a set's failure runs again to name the
// failing line.
ImportResult PostLineImportOneByOne(DbGateway &db, const ImportPlan &plan, const QVector<ImportLineRef> &refs,
                                    QuantityRule quantityRule, const QString &who)
{
    // Inbound lines need no prices; an outbound line reads its product's prices first, and a read
    // error fails that line, rolling back all of them.
    auto post = [&](int i) {
        const ImportRow &row = plan.rows[i];
        if (plan.kind == DocumentKind::Inbound) {
            InboundOptions options;
            options.quantityRule = quantityRule;
            return PostInboundLine(db, nullptr,
                                   {row.barcode, row.productCode, row.quantityText, Now(), row.warehouse,
                                    row.document, who},
                                   options);
        }
        QString error;
        const ProductPrices prices = ReadProductPrices(db, row.productCode, &error);
        if (!error.isEmpty()) {
            PostingResult failed;
            failed.ok = false;
            failed.error = error;
            return failed;
        }
        OutboundLine line;
        line.barcode = row.barcode;
        line.productCode = row.productCode;
        line.quantityText = row.quantityText;
        line.time = Now();
        line.warehouse = row.warehouse;
        line.document = row.document;
        line.employee = who;
        line.priceText = row.priceText;
        line.listSalePrice = prices.salePrice;
        line.costPrice = prices.costPrice;
        OutboundOptions options;
        options.quantityRule = quantityRule;
        options.priceRule = PriceRule::Import;
        // A new line never re-prices the document's older lines.
        options.salesFiguresPerLine = true;
        return PostOutboundLine(db, nullptr, line, options);
    };
    // No progress is reported for the rerun; the set pass already counted the rows.
    return PostImportLines(db, refs, post, {});
}

} // namespace

ImportResult PostLineImport(DbGateway &db, const ImportPlan &plan, const QString &employee,
                            const ImportProgressFn &progress)
{
    // A refused plan posts nothing; its error and row pass through unchanged.
    if (!plan.ok) {
        ImportResult result;
        result.error = plan.error;
        result.failedRow = plan.failedRow;
        return result;
    }
    // The quantity rule follows the source: text files and spreadsheets are judged by different
    // rules.
    const QuantityRule quantityRule =
        plan.source == ImportSource::Text ? QuantityRule::TextImport : QuantityRule::SheetImport;
    const QString who = TrimControl(employee);
    const QString now = Now();
    QVector<ImportLineRef> refs;
    refs.reserve(plan.rows.size());
    for (const ImportRow &row : plan.rows)
        refs.append({row.fileRow, row.barcode});
    if (plan.kind == DocumentKind::Inbound) {
        QList<InboundLine> lines;
        lines.reserve(plan.rows.size());
        for (int i = 0; i < plan.rows.size(); ++i) {
            const ImportRow &row = plan.rows[i];
            if (progress)
                progress(i + 1);
            lines.append({row.barcode, row.productCode, row.quantityText, now, row.warehouse, row.document, who});
        }
        // The rerun lambda captures locals by reference; it runs, if at all, inside ImportResultOf
        // during this call.
        return ImportResultOf(refs, PostInboundLineSet(db, nullptr, lines, quantityRule), [&] {
            return PostLineImportOneByOne(db, plan, refs, quantityRule, who);
        });
    }
    QStringList codes;
    for (const ImportRow &row : plan.rows)
        codes << row.productCode;
    QString error;
    // One read for all product codes; a code missing from the map leaves that line's prices at
    // their defaults.
    const std::map<QString, ProductPrices> prices = ReadProductPriceSet(db, codes, &error);
    if (!error.isEmpty()) {
        ImportResult failed;
        failed.error = QStringLiteral("没有导入任何数据：%1").arg(error);
        return failed;
    }
    QList<OutboundLine> lines;
    lines.reserve(plan.rows.size());
    for (int i = 0; i < plan.rows.size(); ++i) {
        const ImportRow &row = plan.rows[i];
        if (progress)
            progress(i + 1);
        const auto price = prices.find(row.productCode);
        OutboundLine line;
        line.barcode = row.barcode;
        line.productCode = row.productCode;
        line.quantityText = row.quantityText;
        line.time = now;
        line.warehouse = row.warehouse;
        line.document = row.document;
        line.employee = who;
        line.priceText = row.priceText;
        if (price != prices.end()) {
            line.listSalePrice = price->second.salePrice;
            line.costPrice = price->second.costPrice;
        }
        lines.append(line);
    }
    // New lines: none re-prices the document's older lines.
    OutboundSetOptions options;
    options.quantityRule = quantityRule;
    options.priceRule = PriceRule::Import;
    return ImportResultOf(refs, PostOutboundLineSet(db, nullptr, lines, options),
                          [&] { return PostLineImportOneByOne(db, plan, refs, quantityRule, who); });
}

ImportResult RunImportBeside(const DbConnectParams &params, const ImportWork &work, const ImportProgressFn &progress)
{
    ImportResult result;
    // Atomic because the worker writes it while this thread reads it after the loop.
    std::atomic<int> latest{0};
    int shown = 0;
    auto show = [&](int n) {
        // Counts only rise: a smaller or repeated number is dropped, so the status bar never goes
        // back.
        if (progress && n > shown) {
            shown = n;
            progress(n);
        }
    };
    BesideCount counts(show);
    RunBesideEventLoop(
        [&] {
            DbGateway own;
            QString error;
            // The connection is opened inside the work, so an open failure is reported like any
            // import failure and nothing is posted.
            if (!own.Open(params, &error)) {
                result.error = QStringLiteral("没有导入任何数据：%1").arg(error);
                return;
            }
            result = work(own, [&](int n) {
                latest = n;
                // The first lines one by one, then the newest hundred.
                if (n <= 10)
                    counts.Each(n);
                else if (n % 100 == 0)
                    counts.Set(n);
            });
        },
        QEventLoop::ExcludeUserInputEvents);
    // What the loop had no time to show, in order, then the last count.
    counts.Flush();
    // Example: 257 rows show 1 to 10, then 100 and 200, and here 257; it is skipped when that
    // count was already shown.
    show(latest);
    return result;
}

ImportResult RunLineImport(DbGateway &db, DocumentKind kind, ImportSource source, const QString &folder,
                           const QString &employee, const BarcodeToCodeFn &toCode,
                           const ImportProgressFn &progress)
{
    // Reads and posts on the same connection; a plan refused by the read or check posts nothing.
    const ImportPlan plan = ReadLineImport(kind, source, ImportFilePath(kind, source, folder), toCode);
    return PostLineImport(db, plan, employee, progress);
}

} // namespace vkt
