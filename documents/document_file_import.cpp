/*
 * Reads one of five fixed import files, checks every row, then posts the lines as one set, for the
 * stocktake, transfer, order, order check and stock screens. A static descriptor table gives each
 * kind its captions, column indices, defaults, quantity rules, busy kind and views. FileRowRule
 * turns each file row into a FileImportLine through ImportRowCheck. PostFileImport hands the plan
 * to the kind's line-set function and gives ImportResultOf a line-by-line rerun for naming a
 * failing line. RunFileImportButton wraps all this with the question, the peer-push busy guard, a
 * run on its own gateway, and the views and status afterwards.
 */
#include "document_file_import.h"

#include "core/barcode_cut.h"
#include "core/text_helpers.h"
#include "core/import_header_map.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "db/first_row_read.h"
#include "db/gateway.h"
#include "db/paged_query_model.h"
#include "documents/document_posting.h"
#include "documents/import_row_check.h"
#include "documents/line_set_posting.h"

#include <QDateTime>
#include <QFileInfo>

namespace vkt {

namespace {

// Local time to the second, dashed; PostFileImport takes it once so that every line of a set
// carries the same time.
QString Now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// Decodes each literal as UTF-8, so the Chinese captions written in the source come out as the
// header text the file must match.
QStringList Captions(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out << QString::fromUtf8(n);
    return out;
}

// The warehouse default of the stocktake and stock rows and the number default of the stocktake,
// transfer and check rows.
const QString kCK001 = QStringLiteral("CK001");
const QString kDH001 = QStringLiteral("DH001");

} // namespace

const FileImportDescriptor &FileImportDescriptorFor(FileImportKind kind)
{
    using Q = QuantityRule;
    // Indexed by the enum's value, so the rows must stay in the enum's order. The column fields
    // index the captions, barcode being 0: for the stocktake, 盘点库存 is 1, 仓库 2, no target (-1) and
    // 单号 3.
    static const FileImportDescriptor kinds[] = {
        {FileImportKind::Stocktake, QStringLiteral("盘点单"), QStringLiteral("盘点导入"),
         Captions({"条码", "盘点库存", "仓库", "单号"}), 1, 2, -1, 3, kCK001, kDH001, Q::SheetImport, Q::TextImport,
         true, QStringLiteral("4"), true, {QStringLiteral("PD"), QStringLiteral("PDTJ")}},
        // A transfer's warehouses get no default: an empty one refuses the file.
        {FileImportKind::Transfer, QStringLiteral("移库单"), QStringLiteral("移库导入"),
         Captions({"条码", "数量", "原仓库", "目的仓库", "移库单号"}), 1, 2, 3, 4, QString(), kDH001, Q::SheetImport,
         Q::TextImport, true, QStringLiteral("5"), false, {QStringLiteral("KC"), QStringLiteral("YK")}},
        // Order lines keep the barcode as scanned and an empty number as it is.
        {FileImportKind::Order, QStringLiteral("订单"), QStringLiteral("订单"), Captions({"条码", "单据", "数量"}), 2,
         -1, -1, 1, QString(), QString(), Q::OrderImport, Q::OrderImport, false, QString(), false,
         {QStringLiteral("YD")}},
        {FileImportKind::Check, QStringLiteral("验单"), QStringLiteral("验单导入"), Captions({"条码", "数量", "单据"}),
         1, -1, -1, 2, QString(), kDH001, Q::SheetImport, Q::TextImport, false, QString(), false,
         {QStringLiteral("YD")}},
        // KC is keyed by the product code everywhere else, so stock lines are cut too.
        {FileImportKind::Stock, QStringLiteral("库存单"), QStringLiteral("库存导入"), Captions({"条码", "仓库", "库存"}),
         2, 1, -1, -1, kCK001, QString(), Q::OrderImport, Q::OrderImport, true, QString(), false,
         {QStringLiteral("KC")}},
    };
    // No lookup beyond the array index: the kind's integer value picks the row.
    return kinds[int(kind)];
}

// Stem plus extension by source: the stocktake from text gives "盘点导入.txt", from a spreadsheet
// "盘点导入.xls".
QString FileImportName(FileImportKind kind, ImportSource source)
{
    return FileImportDescriptorFor(kind).stem +
           (source == ImportSource::Text ? QStringLiteral(".txt") : QStringLiteral(".xls"));
}

QString FileImportPath(FileImportKind kind, ImportSource source, const QString &folder)
{
    // ImportFileIn picks the file actually used in the folder for that name and source.
    return ImportFileIn(folder, FileImportName(kind, source), source);
}

QString FileImportQuestion(FileImportKind kind, ImportSource source)
{
    // The stock screen's spreadsheet question has a blank before the quote.
    const bool blank = kind == FileImportKind::Stock && source == ImportSource::Spreadsheet;
    // For the stock spreadsheet this yields "是否确认导入 库存单文件 '库存导入.xls' ？", for every other member no
    // blank before the quote.
    return QStringLiteral("是否确认导入 %1文件%2'%3' ？")
        .arg(FileImportDescriptorFor(kind).kindWord, blank ? QStringLiteral(" ") : QString(),
             FileImportName(kind, source));
}

QString FileImportBusyKind(FileImportKind kind, ImportSource source)
{
    const FileImportDescriptor &d = FileImportDescriptorFor(kind);
    // Only the stocktake guards its text member: a transfer from text gives empty, a transfer from
    // a spreadsheet "5"; order, check and stock have an empty busy kind anyway.
    if (source == ImportSource::Text && !d.guardText)
        return QString();
    return d.busyKind;
}

namespace {

// The five kinds' row rule (import_row_check.h), by their descriptor.
struct FileRowRule {
    using Plan = FileImportPlan;
    using Line = FileImportLine;
    static constexpr auto kLines = &FileImportPlan::lines;
    // References only: the descriptor is static, and toCode must outlive the ImportRowCheck
    // holding this rule, which both callers keep within their own call.
    const FileImportDescriptor &d;
    const BarcodeToCodeFn &toCode;

    // Fills column with the file's column for each caption, in caption order, and reports whether
    // the header passes MapImportHeader.
    bool Columns(const QStringList &header, QVector<int> &column) const
    {
        // Each caption on its own: a header naming one twice and lacking another
        // is refused, never read from a column it does not have.
        const ImportHeaderMap map = MapImportHeader(header, d.captions);
        column = map.columns;
        return map.ok;
    }

    template <class Cell>
    QString Fill(const Cell &cell, FileImportLine &line, SharedTexts &shared) const
    {
        // An empty fallback leaves an empty value empty: a stocktake's blank warehouse becomes
        // CK001, a transfer's stays blank and is refused below.
        auto orDefault = [](const QString &value, const QString &fallback) {
            return value.isEmpty() ? fallback : value;
        };
        line.quantityText = cell(d.quantityColumn);
        line.warehouse = orDefault(cell(d.warehouseColumn), d.warehouseDefault);
        line.target = cell(d.targetColumn);
        line.document = orDefault(cell(d.documentColumn), d.documentDefault);
        // Stocktake, transfer and stock cut the barcode into the product code when a converter is
        // given; order and check keep the product code equal to the barcode.
        line.productCode = d.cutBarcode && toCode ? toCode(line.barcode) : line.barcode;
        // The transfer entry refuses an empty warehouse too; posted, it would
        // make stock rows that belong to no warehouse.
        if (d.kind == FileImportKind::Transfer && (line.warehouse.isEmpty() || line.target.isEmpty()))
            return ImportLineFailure(line.fileRow, line.barcode,
                                     line.warehouse.isEmpty() ? QStringLiteral("原仓库不能为空")
                                                              : QStringLiteral("目的仓库不能为空"));
        // Done only for accepted lines, after the transfer check; each text becomes what
        // shared.Take returns for it.
        for (QString *text : {&line.quantityText, &line.warehouse, &line.target, &line.document})
            *text = shared.Take(*text);
        return QString();
    }
};

} // namespace

FileImportPlan PlanFileImport(FileImportKind kind, ImportSource source, const SheetTable &table,
                              const BarcodeToCodeFn &toCode)
{
    // The rule carries the kind's descriptor and converter; the context tells the checker the kind
    // and source for its plan.
    ImportRowCheck<FileRowRule> planner({FileImportDescriptorFor(kind), toCode}, {.kind = kind, .source = source});
    return planner.Check(table);
}

FileImportPlan ReadFileImport(FileImportKind kind, ImportSource source, const QString &path,
                              const BarcodeToCodeFn &toCode)
{
    ImportRowCheck<FileRowRule> planner({FileImportDescriptorFor(kind), toCode}, {.kind = kind, .source = source});
    // Rows are fed to the checker's handler while the file is read, so no separate table is held;
    // the captions go to the reader as well.
    const SheetReadStatus read =
        ReadImportSourceRows(source, path, planner.Handler(), FileImportDescriptorFor(kind).captions);
    if (!read.ok) {
        // A read failure yields a refused plan with ok left false and no lines, so PostFileImport
        // writes nothing for it.
        FileImportPlan plan;
        plan.kind = kind;
        plan.source = source;
        plan.error = read.error;
        // A text file without even a header line has no captions either.
        const QFileInfo info(path);
        // An existing, readable but empty text file is reported as the format error rather than
        // the reader's own message.
        if (source == ImportSource::Text && info.isFile() && info.isReadable() && info.size() == 0)
            plan.error = ImportFormatErrorText();
        return plan;
    }
    FileImportPlan plan = planner.Finish();
    // Only the format error gains the list of encodings the reader tried, so a wrongly encoded
    // header is told apart.
    if (!plan.ok && plan.error == ImportFormatErrorText())
        plan.error += EncodingsTriedText(read.encodingsTried);
    return plan;
}

namespace {

// Line by line, a checked plan: what a set's failure runs again to name the
// failing line.
ImportResult PostFileImportOneByOne(DbGateway &db, const FileImportPlan &plan, const QVector<ImportLineRef> &refs,
                                    QuantityRule rule, const QString &who)
{
    // Each line gets its own timestamp here, unlike the set, which shares one; the CommLog is
    // always null.
    auto post = [&](int i) {
        const FileImportLine &line = plan.lines[i];
        switch (plan.kind) {
        case FileImportKind::Stocktake:
            return PostStocktakeLine(db, nullptr,
                                     {line.barcode, line.productCode, line.warehouse, line.document,
                                      line.quantityText, Now(), who},
                                     {rule});
        case FileImportKind::Transfer:
            return PostTransferLine(db, nullptr,
                                    {line.barcode, line.productCode, line.warehouse, line.target, line.document,
                                     line.quantityText, Now(), who},
                                    {rule, std::nullopt});
        case FileImportKind::Order:
            return PostOrderLine(db, nullptr, {line.barcode, line.document, line.quantityText, Now()}, {rule});
        case FileImportKind::Check:
            return PostCheckLine(db, nullptr, {line.barcode, line.document, line.quantityText, Now(), who}, {rule});
        case FileImportKind::Stock:
            // Falls out of the switch so the stock kind posts a stock figure by product code and
            // warehouse below.
            break;
        }
        return PostStockFigureLine(db, nullptr, {line.productCode, line.warehouse, line.quantityText}, {rule});
    };
    // The refs pair each line's file row with its barcode, so a failing line is named by both.
    return PostImportLines(db, refs, post, {});
}

} // namespace

ImportResult PostFileImport(DbGateway &db, const FileImportPlan &plan, const QString &employee,
                            const ImportProgressFn &progress)
{
    // A refused plan becomes a failed result with the same error and row, and the database is
    // never touched.
    if (!plan.ok) {
        ImportResult result;
        result.error = plan.error;
        result.failedRow = plan.failedRow;
        return result;
    }
    const FileImportDescriptor &d = FileImportDescriptorFor(plan.kind);
    // Text files take the kind's text rule, spreadsheets its sheet rule: a stocktake from text
    // uses TextImport, an order uses OrderImport either way.
    const QuantityRule rule = plan.source == ImportSource::Text ? d.textRule : d.sheetRule;
    const QString who = TrimControl(employee);
    const QString now = Now();
    // Built before posting so ImportResultOf can name a failed line by file row and barcode.
    QVector<ImportLineRef> refs;
    refs.reserve(plan.lines.size());
    for (const FileImportLine &line : plan.lines)
        refs.append({line.fileRow, line.barcode});
    // The lines of the kind, progress told as each is taken into the set.
    auto collect = [&](auto make) {
        // The element type is deduced from make's return; decltype does not evaluate first(), so
        // an empty plan is fine here.
        QList<decltype(make(plan.lines.first()))> out;
        out.reserve(plan.lines.size());
        for (int i = 0; i < plan.lines.size(); ++i) {
            // Progress counts from 1 as each line enters the set, before the set is posted.
            if (progress)
                progress(i + 1);
            out.append(make(plan.lines[i]));
        }
        return out;
    };
    LineSetResult posted;
    // Each kind maps to its own line-set function and line type; order and check carry no product
    // code, stock no barcode or document.
    switch (plan.kind) {
    case FileImportKind::Stocktake:
        posted = PostStocktakeLineSet(db, nullptr, collect([&](const FileImportLine &l) {
            return StocktakeLine{l.barcode, l.productCode, l.warehouse, l.document, l.quantityText, now, who};
        }), rule);
        break;
    case FileImportKind::Transfer:
        posted = PostTransferLineSet(db, nullptr, collect([&](const FileImportLine &l) {
            return TransferLine{l.barcode, l.productCode, l.warehouse, l.target, l.document, l.quantityText, now, who};
        }), rule);
        break;
    case FileImportKind::Order:
        posted = PostOrderLineSet(db, nullptr, collect([&](const FileImportLine &l) {
            return OrderLine{l.barcode, l.document, l.quantityText, now};
        }), rule);
        break;
    case FileImportKind::Check:
        posted = PostCheckLineSet(db, nullptr, collect([&](const FileImportLine &l) {
            return CheckLine{l.barcode, l.document, l.quantityText, now, who};
        }), rule);
        break;
    case FileImportKind::Stock:
        posted = PostStockFigureLineSet(db, nullptr, collect([&](const FileImportLine &l) {
            return StockFigureLine{l.productCode, l.warehouse, l.quantityText};
        }), rule);
        break;
    }
    // The lambda reposts the plan line by line with the same rule and employee, for ImportResultOf
    // to use in naming a failing line.
    return ImportResultOf(refs, posted, [&] { return PostFileImportOneByOne(db, plan, refs, rule, who); });
}

ImportResult RunFileImport(DbGateway &db, FileImportKind kind, ImportSource source, const QString &folder,
                           const QString &employee, const BarcodeToCodeFn &toCode, const ImportProgressFn &progress)
{
    // A read failure arrives as a refused plan, which PostFileImport turns into a failed result
    // without posting.
    const FileImportPlan plan = ReadFileImport(kind, source, FileImportPath(kind, source, folder), toCode);
    return PostFileImport(db, plan, employee, progress);
}

// ---- the buttons ----

QString FileImportCountText(int rows) { return QStringLiteral("查询结果    条数： %1").arg(rows); }

ImportResult RunFileImportButton(DbGateway &db, FileImportKind kind, ImportSource source, const QString &syncMode,
                                 const QString &folder, const QString &currentEmployee,
                                 const BarcodeToCodeFn &toCode, const FileImportUi &ui)
{
    ImportResult none;
    // Both helpers ignore a missing callback, so a window may leave tell or status unset.
    auto tell = [&ui](const QString &text) {
        if (ui.tell)
            ui.tell(text);
    };
    auto status = [&ui](const QString &text) {
        if (ui.status)
            ui.status(text);
    };
    // Without an ask callback, or on No, nothing is done and the default result comes back.
    if (!ui.ask || !ui.ask(FileImportQuestion(kind, source)))
        return none;
    PeerPushState push;
    push.SyncMode = syncMode;
    // A non-empty busy text means the peer push of this kind is running; the import is refused
    // with that text.
    const QString busy = push.BusyText(FileImportBusyKind(kind, source));
    if (!busy.isEmpty()) {
        tell(busy);
        return none;
    }
    // The import runs on a gateway opened from db's parameters rather than on db itself, with the
    // window's progress passed through.
    const ImportResult r = RunImportBeside(
        db.Params(),
        [&](DbGateway &own, const ImportProgressFn &progress) {
            return RunFileImport(own, kind, source, folder, currentEmployee, toCode, progress);
        },
        ui.progress);
    if (!r.ok) {
        // Nothing was posted: a count left standing would say otherwise.
        status(QString());
        tell(r.error);
        return r;
    }
    // Views are reopened in descriptor order, such as PD then PDTJ after a stocktake.
    for (const QString &view : FileImportDescriptorFor(kind).views)
        if (ui.reopenView)
            ui.reopenView(view);
    tell(ImportDoneText());
    // Only the stock spreadsheet member shows a row count, taken after the views are reopened;
    // every other member clears the status.
    if (kind == FileImportKind::Stock && source == ImportSource::Spreadsheet && ui.stockRows)
        status(FileImportCountText(ui.stockRows()));
    else
        status(QString());
    return r;
}

int SharedViewRowCount(LoginSession &session, const QString &viewKey)
{
    // The stock of a busy shop is hundreds of thousands of rows: counted
    // beside the event loop, the terminals answered meanwhile.
    const BackgroundAnswer a = ReadFirstRowBeside(
        session.Db(), {QStringLiteral("SELECT COUNT(*) FROM (%1) counted").arg(session.ViewSql.value(viewKey)), {}});
    // Both a refused query and a query with no row give -1.
    return a.ok && a.hasRow ? a.row.value(0).toInt() : -1;
}

} // namespace vkt
