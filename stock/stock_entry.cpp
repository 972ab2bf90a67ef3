/*
 * Turns a scanned grid of one stock document into database lines. A look-up fills a row's cells
 * from the product table or the order lines. The commit runs the header checks, checks every row's
 * quantity, then posts all rows inside one transaction. HeaderAccepted may write defaults into the
 * header and ask the user through the StockEntryUi callbacks before the database is touched.
 * PostRows locks the affected stock rows by key and hands each row to the posting call of its
 * kind, and CommitStockEntry wraps PostRows in the transient-failure rerun, so questions are asked
 * once while lines may be posted again.
 */
#include "stock_entry.h"

#include "core/number_format.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "db/gateway.h"
#include "documents/document_posting.h"
#include "documents/quantity_rules.h"
#include "documents/transient_retry.h"

#include <optional>

namespace vkt
{

// Texts of HeaderAccepted and the grid window; kDefaultNumber and kDefaultWarehouse are what a
// blank number or warehouse becomes before the question is asked.
const QString kStocktakeHeaderQuestion = QStringLiteral("单号、仓库号不能为空，是否确认盘点？");
const QString kTransferNumberQuestion = QStringLiteral("移库单号不能为空，是否默认为DH001");
const QString kOrderNumberQuestion = QStringLiteral("单据号不能为空，将默认为DH001，是否确认？");
const QString kOrderNumberRequired = QStringLiteral("单据号不能为空，请先填写单据号！");
const QString kSourceRequired = QStringLiteral("原仓库不能为空");
const QString kTargetRequired = QStringLiteral("目的仓库不能为空");
const QString kDefaultNumber = QStringLiteral("DH001");
const QString kDefaultWarehouse = QStringLiteral("CK001");

namespace
{

// kTimeFormat stamps each posted line; kStampFormat is the digits after "DH" in a proposed number,
// parsed back by NextEntryNumber.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kStampFormat = QStringLiteral("yyyyMMddHHmmss");

// The named fields of the first row, as people read them; empty on a miss.
QStringList FirstRow(DbGateway &db, const QString &sql, const QVariantList &values, const QStringList &fields,
                     bool *found = nullptr)
{
    // A failed statement and an empty result both count as a miss, so every requested field comes
    // back as an empty text and *found is false.
    DbResult r = db.Exec(sql, values);
    const bool hit = r.Ok() && r.Next();
    if (found)
        *found = hit;
    QStringList out;
    for (const QString &f : fields)
        out << (hit ? VariantText(r.Value(f)).trimmed() : QString());
    return out;
}

QuantityRule RuleOf(StockEntryKind kind)
{
    // Transfers and orders move what was typed or nothing; a count or a
    // check scan without a figure is one piece.
    return kind == StockEntryKind::Transfer || kind == StockEntryKind::Order ? QuantityRule::StrictEntry
                                                                             : QuantityRule::GridEntry;
}

LineKind LineKindOf(StockEntryKind kind)
{
    // Check falls through to the final return, which also covers any value outside the enum.
    switch (kind) {
    case StockEntryKind::Stocktake:
        return LineKind::Stocktake;
    case StockEntryKind::Transfer:
        return LineKind::Transfer;
    case StockEntryKind::Order:
        return LineKind::Order;
    case StockEntryKind::Check:
        break;
    }
    return LineKind::Check;
}

// The header checks of each window, in the windows' order; false ends the
// commit with nothing posted.
bool HeaderAccepted(StockEntryKind kind, StockEntryHeader &h, const StockEntryUi &ui)
{
    // Writes DH001 into the header and, when the window supplied setNumber, into its field, so the
    // user sees the default the question is about.
    auto defaultNumber = [&]() {
        h.number = kDefaultNumber;
        if (ui.setNumber)
            ui.setNumber(h.number);
    };
    // A missing ask callback counts as No, so without a UI every question declines the commit.
    auto ask = [&](const QString &q) { return ui.ask && ui.ask(q); };
    auto tell = [&](const QString &t) {
        if (ui.tell)
            ui.tell(t);
    };
    switch (kind) {
    case StockEntryKind::Stocktake:
        // Stocktake: each blank field takes its default (number DH001, warehouse CK001) and then
        // the question is asked; declining leaves the defaults written but posts nothing.
        if (h.number.trimmed().isEmpty() || h.warehouse.trimmed().isEmpty()) {
            if (h.number.trimmed().isEmpty())
                defaultNumber();
            if (h.warehouse.trimmed().isEmpty()) {
                h.warehouse = kDefaultWarehouse;
                if (ui.setWarehouse)
                    ui.setWarehouse(h.warehouse);
            }
            return ask(kStocktakeHeaderQuestion);
        }
        return true;
    case StockEntryKind::Transfer:
        // Transfer: source and then target must be given, each refused with its own message before
        // the number is looked at; only a blank number is defaulted and asked about.
        if (h.warehouse.trimmed().isEmpty()) {
            tell(kSourceRequired);
            return false;
        }
        if (h.target.trimmed().isEmpty()) {
            tell(kTargetRequired);
            return false;
        }
        if (h.number.trimmed().isEmpty()) {
            defaultNumber();
            return ask(kTransferNumberQuestion);
        }
        return true;
    case StockEntryKind::Order:
        if (h.number.trimmed().isEmpty()) {
            defaultNumber();
            return ask(kOrderNumberQuestion);
        }
        return true;
    case StockEntryKind::Check:
        // The check refuses a blank number outright instead of defaulting it.
        if (h.number.trimmed().isEmpty()) {
            tell(kOrderNumberRequired);
            return false;
        }
        return true;
    }
    return false;
}

PostingResult PostRow(DbGateway &db, CommLog *log, StockEntryKind kind, const StockEntryHeader &h,
                      const QString &barcode, const QString &quantity, const QString &time,
                      const EntryBarcodeToCode &toCode)
{
    // Every line of one document shares the trimmed number and employee; stocktake and transfer
    // also pass the code from toCode (the barcode itself when toCode is empty), while order and
    // check lines get the barcode alone.
    const QuantityRule rule = RuleOf(kind);
    const QString number = h.number.trimmed();
    const QString employee = h.employee.trimmed();
    switch (kind) {
    case StockEntryKind::Stocktake:
        return PostStocktakeLine(
            db, log,
            {barcode, toCode ? toCode(barcode) : barcode, h.warehouse.trimmed(), number, quantity, time, employee},
            {rule});
    case StockEntryKind::Transfer:
        return PostTransferLine(db, log,
                                {barcode, toCode ? toCode(barcode) : barcode, h.warehouse.trimmed(), h.target.trimmed(),
                                 number, quantity, time, employee},
                                {rule, std::nullopt});
    case StockEntryKind::Order:
        return PostOrderLine(db, log, {barcode, number, quantity, time}, {rule});
    case StockEntryKind::Check:
        break;
    }
    return PostCheckLine(db, log, {barcode, number, quantity, time, employee}, {rule});
}

// Every row in one transaction: all posted, or none.
EntryCommitResult PostRows(DbGateway &db, CommLog *log, StockEntryKind kind, const StockEntryHeader &header,
                           const QList<StockEntryRow> &rows, const EntryBarcodeToCode &toCode,
                           const std::function<QDateTime()> &now)
{
    // The outcome starts at Failed, so every early return below reports a database failure rather
    // than a refusal.
    EntryCommitResult result;
    result.outcome = EntryCommitOutcome::Failed;
    // A lock statement is let go after the rollback (PostgreSQL).
    std::optional<DbResult> locked;
    // locked is declared before tx, so on an early return tx is destroyed first and rolls back,
    // and the last lock statement is released only afterwards.
    DbTransaction tx(db);
    if (!tx.Active()) {
        result.error = db.IsOpen() ? QStringLiteral("BEGIN failed") : QStringLiteral("database not open");
        return result;
    }
    // The rows' stock (transfer) or counted stock (stocktake) rows locked
    // first, in the order every other writer takes them: the grid's order
    // against an upload batch's would have each wait on the other.
    if (kind == StockEntryKind::Transfer || kind == StockEntryKind::Stocktake) {
        const bool transfer = kind == StockEntryKind::Transfer;
        // Keys are built with the same toCode and trimming PostRow uses, so the locks cover the
        // rows the lines will write. Example: rows A and B moved from S to T give keys (A,S),
        // (A,T), (B,S), (B,T), and KeyOrderLocks, not the grid, decides their order.
        QList<StockKey> keys;
        for (const StockEntryRow &row : rows) {
            const QString barcode = row.barcode.trimmed();
            const QString code = toCode ? toCode(barcode) : barcode;
            keys << StockKey{code, header.warehouse.trimmed()};
            if (transfer)
                keys << StockKey{code, header.target.trimmed()};
        }
        for (const LockStatement &l :
             KeyOrderLocks(db.Dialect(), transfer ? QStringLiteral("KC") : QStringLiteral("PDTJ"), keys)) {
            locked = db.Exec(l.sql, l.values);
            if (!locked->Ok()) {
                result.error = locked->errorText;
                return result;
            }
            // finish() only ends the statement's result; the row locks it took stay with the
            // transaction.
            locked->query.finish();
        }
    }
    for (const StockEntryRow &row : rows) {
        // Each line reads the clock as it is posted, so lines of one document can carry different
        // seconds; a test passes now to fix them.
        const QString time = (now ? now() : QDateTime::currentDateTime()).toString(kTimeFormat);
        const PostingResult r =
            PostRow(db, log, kind, header, row.barcode.trimmed(), row.quantity.trimmed(), time, toCode);
        if (!r) {
            result.error = r.error;
            return result; // the transaction rolls back every line
        }
    }
    // commitUnknown is set when the gateway cannot tell whether the commit was stored; the window
    // then shows the error without its not-saved prefix.
    if (!tx.Commit()) {
        result.commitUnknown = db.LastCommitUnknown();
        result.error = CommitFailedText(db, db.LastErrorText());
        return result;
    }
    result.outcome = EntryCommitOutcome::Posted;
    // Counts every row handed in, which CommitStockEntry has already cleared of blank barcodes.
    result.lines = int(rows.size());
    return result;
}

} // namespace

QStringList LookUpEntryRow(DbGateway &db, StockEntryKind kind, const QString &barcode, const QString &order,
                           const EntryBarcodeToCode &toCode)
{
    // Trimmed once; stocktake and transfer then look the product up by toCode's result, the order
    // by the trimmed barcode.
    const QString b = barcode.trimmed();
    switch (kind) {
    case StockEntryKind::Stocktake:
        return FirstRow(db, QStringLiteral("SELECT TOP 1 名称, 货号 FROM JBZL WHERE 条码 = ?"),
                        {toCode ? toCode(b) : b}, {QStringLiteral("名称"), QStringLiteral("货号")});
    case StockEntryKind::Transfer:
        return FirstRow(
            db, QStringLiteral("SELECT TOP 1 名称, 货号, 规格, 型号 FROM JBZL WHERE 条码 = ?"),
            {toCode ? toCode(b) : b},
            {QStringLiteral("名称"), QStringLiteral("货号"), QStringLiteral("规格"), QStringLiteral("型号")});
    case StockEntryKind::Order:
        // Order lines keep the barcode as scanned: no cut.
        return FirstRow(db, QStringLiteral("SELECT TOP 1 名称, 售价 FROM JBZL WHERE 条码 = ?"), {b},
                        {QStringLiteral("名称"), QStringLiteral("售价")});
    case StockEntryKind::Check:
        break;
    }
    // ORDER BY makes the first row the line with the lowest 编号 when a barcode appears more than
    // once.
    const QStringList fields = {QStringLiteral("名称"), QStringLiteral("应扫数量"), QStringLiteral("已扫数量")};
    bool found = false;
    QStringList cells =
        FirstRow(db, OrderLinesSelect() + QStringLiteral(" WHERE YD.条码 = ? AND YD.单据 = ? ORDER BY YD.编号"),
                 {b, order.trimmed()}, fields, &found);
    // found tells a real line from a miss, since a hit whose cells are empty would read the same.
    if (found)
        return cells;
    // No line in this order: the name comes from any order's line of the barcode, and both
    // quantities read "0"; with no line at all, cells.value(0) gives an empty name.
    cells = FirstRow(db, OrderLinesSelect() + QStringLiteral(" WHERE YD.条码 = ? ORDER BY YD.编号"), {b},
                     {QStringLiteral("名称")});
    return {cells.value(0), QStringLiteral("0"), QStringLiteral("0")};
}

QString EntryQuantityRefusal(int row, const QString &text)
{
    // row is the grid's number counted from 1, as StockEntryRow carries it; the quoted text is
    // trimmed.
    return QStringLiteral("第%1行的数量“%2”不是数字，单据没有保存，请改正后再确认。").arg(row).arg(text.trimmed());
}

EntryCommitResult CommitStockEntry(DbGateway &db, CommLog *log, StockEntryKind kind, StockEntryHeader &header,
                                   const QList<StockEntryRow> &rows, const EntryBarcodeToCode &toCode,
                                   const StockEntryUi &ui, const std::function<QDateTime()> &now)
{
    // The default outcome is Refused, so every return before the posting reports that nothing was
    // posted by choice rather than by failure.
    EntryCommitResult result;
    if (!HeaderAccepted(kind, header, ui))
        return result;
    // Every row first: a document goes in whole or not at all.
    QList<StockEntryRow> posted;
    for (const StockEntryRow &row : rows) {
        // Blank-barcode rows are skipped, not refused, so the grid's empty last row never blocks a
        // commit; they are not passed on to the posting.
        if (row.barcode.trimmed().isEmpty())
            continue;
        // Beyond the bound a figure is no "not a number" that takes a default.
        if (FigureTooLarge(row.quantity)) {
            if (ui.tell)
                ui.tell(FigureTooLargeText(row.row, QStringLiteral("数量"), row.quantity) +
                        QStringLiteral("，单据没有保存，请改正后再确认。"));
            // The first bad row ends the whole commit: no later row is checked and nothing is
            // posted.
            return result;
        }
        // Checked under the same rule and line kind that PostRow passes on for this kind.
        if (!ApplyQuantityRule(RuleOf(kind), LineKindOf(kind), row.quantity.trimmed()).ok) {
            if (ui.tell)
                ui.tell(EntryQuantityRefusal(row.row, row.quantity));
            return result;
        }
        posted << row;
    }
    // The checks and questions once; the lines again should PostgreSQL
    // cancel them for another connection's locks.
    RunAgainOnTransientFailure(db, log, [&](CommLog *runLog) {
        // Each run overwrites result, so what returns is the last run's outcome and error.
        result = PostRows(db, runLog, kind, header, posted, toCode, now);
        return result.outcome == EntryCommitOutcome::Posted;
    });
    return result;
}

void ReloadEntryViews(LoginSession &s, StockEntryKind kind, bool printing)
{
    // Paged, the count read beside the event loop: the terminals are
    // answered meanwhile.
    switch (kind) {
    case StockEntryKind::Stocktake:
        s.ReopenView(QStringLiteral("PD"));
        s.ReopenView(QStringLiteral("PDTJ"));
        return;
    case StockEntryKind::Transfer:
        s.ReopenView(QStringLiteral("KC"));
        if (!printing)
            s.ReopenView(QStringLiteral("YK"));
        return;
    case StockEntryKind::Order:
    case StockEntryKind::Check:
        // Order and check share this case: an order always reopens the order lines, a check only
        // when not printing.
        if (kind == StockEntryKind::Order || !printing)
            s.OpenQuery(s.YD_ADOQuery, OrderLinesSelect(), {}, {QStringLiteral("编号")});
        return;
    }
}

QString NextEntryNumber(const QString &last, const QDateTime &now)
{
    QDateTime t = now;
    // Milliseconds are dropped so that a stamp parsed back from a number, which has none, compares
    // equal with the same second.
    t.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    if (last.startsWith(QLatin1String("DH"))) {
        // Only "DH" followed by a valid stamp takes part; anything else, such as DH001, parses as
        // invalid and is ignored.
        const QDateTime previous = QDateTime::fromString(last.mid(2), kStampFormat);
        // Example: two numbers asked for within one second; the second finds previous equal to t
        // and gets the stamp one second later, so the numbers keep increasing.
        if (previous.isValid() && previous >= t)
            t = previous.addSecs(1);
    }
    return QStringLiteral("DH") + t.toString(kStampFormat);
}

} // namespace vkt
