/*
 * Turns the entry grid's rows, held as lists of cell text, into totals, saved documents and the
 * till's figures, so the windows only move cells between the grid and these calls. Every save
 * first checks all rows against the figure bound and only then opens one DbTransaction. It then
 * posts each row with a barcode in grid order and commits, and it returns before the commit at the
 * first failure; RunAgainOnTransientFailure wraps each run. The outbound save and the till
 * receivable both fill cost cells through FillCost, and the receivable repeats the save's merging
 * of repeated barcodes without writing to the database.
 */
#include "sales_entry.h"

#include "core/barcode_cut.h"
#include "core/number_format.h"
#include "db/gateway.h"
#include "documents/document_posting.h"
#include "documents/quantity_rules.h"
#include "documents/transient_retry.h"

#include <QHash>

namespace vkt {

using namespace entry_col;

namespace {

QString Cell(const EntryRow &row, int column)
{
    // Cells are read trimmed of control characters; a column past the row's end reads as empty
    // through QStringList::value.
    return TrimControl(row.value(column));
}

void SetCell(EntryRow &row, int column, const QString &text)
{
    // Pads the row with empty cells up to the column, so writing to a short row never indexes past
    // its end: a 5-cell row written at column 6 grows to 7 cells.
    while (row.size() <= column)
        row.append(QString());
    row[column] = text;
}

QString RowError(int line, const QString &error)
{
    // The line is the 1-based grid line, and the text says the whole document is unsaved because a
    // failed row ends the run before the commit.
    return QStringLiteral("第%1行保存失败，整张单据未保存：%2").arg(line).arg(error);
}

// A figure beyond the bound would be posted as the default of a text that is
// no number: every row is checked before the first line is posted.
bool RowsWithinBound(const QList<EntryRow> &rows, bool price, EntrySaveResult *res)
{
    // Rows without a barcode are skipped, as the saves skip them. The quantity is checked before
    // the price, so a row with both too large reports its quantity, and with price false (inbound)
    // only the quantity is checked.
    for (int i = 0; i < rows.size(); ++i) {
        if (Cell(rows[i], kBarcode).isEmpty())
            continue;
        const bool quantityTooLarge = FigureTooLarge(Cell(rows[i], kQuantity));
        if (quantityTooLarge || (price && FigureTooLarge(Cell(rows[i], kPrice)))) {
            res->ok = false;
            res->failedRow = i + 1;
            res->error = FigureTooLargeText(i + 1, quantityTooLarge ? QStringLiteral("数量") : QStringLiteral("价格"),
                                            Cell(rows[i], quantityTooLarge ? kQuantity : kPrice)) +
                         QStringLiteral("，整张单据未保存，请改正后再确认。");
            return false;
        }
    }
    return true;
}

// The cost of an outbound row: its cost cell when that is a number, else
// the product's purchase price, which the cell then shows.
bool FillCost(DbGateway &db, EntryRow &row, const QString &code, double *cost, QString *error)
{
    // A cost cell that reads as a number wins over the product table, so a cost an earlier look-up
    // or run already put there is kept.
    if (ReadFigure(Cell(row, kCost), cost))
        return true;
    QString readError;
    const ProductPrices prices = ReadProductPrices(db, code, &readError);
    // A refused read fails the row and leaves the cost cell as it was.
    if (!readError.isEmpty()) {
        *error = readError;
        return false;
    }
    *cost = prices.costPrice;
    // The cell shows the price only when a product matched; otherwise it is emptied, while *cost
    // still takes prices.costPrice.
    SetCell(row, kCost, prices.found ? FormatGeneral(prices.costPrice) : QString());
    return true;
}

} // namespace

int EntryColumnCount(EntryKind kind)
{
    // Inbound grids stop after the quantity (columns 0 to 4); outbound grids add the hidden cost
    // and the subtotal (5 and 6).
    return kind == EntryKind::Inbound ? 5 : 7;
}

QString NewDocumentNumber(const QDateTime &now, const QString &lastIssued)
{
    static const QString kStamp = QStringLiteral("yyyyMMddhhmmss");
    QDateTime at = now;
    // Only a number of this form is compared: 16 characters, "DH" and a 14-digit stamp that
    // parses. The fixed-width stamp sorts as text in time order, so a last number in this second
    // or later yields that stamp plus one second, never one equal to or before it.
    if (lastIssued.size() == 16 && lastIssued.startsWith(QLatin1String("DH"))) {
        const QDateTime last = QDateTime::fromString(lastIssued.mid(2), kStamp);
        if (last.isValid() && last.toString(kStamp) >= now.toString(kStamp))
            at = last.addSecs(1);
    }
    return QStringLiteral("DH") + at.toString(kStamp);
}

bool EntryKeyAdmitted(const QString &cellText, QChar key)
{
    const QString text = TrimControl(cellText);
    // Backspace is always admitted, even on an empty cell.
    if (key == QLatin1Char('\b'))
        return true;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // A point needs at least one character before it and no point already in the text.
    if (key == QLatin1Char('.'))
        return !text.isEmpty() && point < 0;
    // Decimals are counted on the whole text, wherever the caret is: "12.3" admits '4', but
    // "12.34" refuses every digit, including one meant before the point.
    if (key >= QLatin1Char('0') && key <= QLatin1Char('9'))
        return point < 0 || text.size() - point - 1 < 2;
    return false;
}

EntryProduct LookUpEntryProduct(DbGateway &db, const QString &code)
{
    EntryProduct p;
    // The code is bound as a parameter and only the first matching row is read; a failed query
    // returns found false with error set.
    DbResult r = db.Exec(QStringLiteral("SELECT 名称, 售价, 进价 FROM JBZL WHERE 条码 = ?"), {code});
    if (!r.Ok()) {
        p.error = r.errorText;
        return p;
    }
    if (r.Next()) {
        p.found = true;
        p.name = TrimControl(VariantText(r.Value(0)));
        p.salePrice = TrimControl(VariantText(r.Value(1)));
        p.costPrice = TrimControl(VariantText(r.Value(2)));
    }
    return p;
}

EntryTotal UpdateEntryTotal(QList<EntryRow> &rows, EntryKind kind)
{
    EntryTotal t;
    // Every row is walked, so a row without a barcode but with figures still adds to the total.
    for (int i = 0; i < rows.size(); ++i) {
        EntryRow &row = rows[i];
        const bool hasBarcode = !Cell(row, kBarcode).isEmpty();
        QString price = Cell(row, kPrice);
        QString quantity = Cell(row, kQuantity);
        // The defaults are written into the row before they are parsed, so they stay in the
        // caller's rows even when a later row fails.
        if (price.isEmpty() && hasBarcode) {
            price = QStringLiteral("0");
            SetCell(row, kPrice, price);
        }
        if (quantity.isEmpty() && hasBarcode) {
            quantity = QStringLiteral("1");
            SetCell(row, kQuantity, quantity);
        }
        double p = 0, q = 0;
        // An empty cell counts as 0 and passes; that happens only on rows without a barcode, since
        // the others got defaults above.
        const bool priceOk = price.isEmpty() || ReadFigure(price, &p);
        const bool quantityOk = quantity.isEmpty() || ReadFigure(quantity, &q);
        if (!priceOk || !quantityOk) {
            t.ok = false;
            t.row = i + 1;
            // When both cells fail the price is reported. A too-large figure gets its own text
            // before the generic "not a number" one.
            if (FigureTooLarge(priceOk ? quantity : price)) {
                t.error = FigureTooLargeText(i + 1, priceOk ? QStringLiteral("数量") : QStringLiteral("价格"),
                                             priceOk ? quantity : price) +
                          QStringLiteral("，请改正后再继续。");
                return t;
            }
            t.error = QStringLiteral("第%1行的%2“%3”不是有效的数字，请改正后再继续。")
                          .arg(i + 1)
                          .arg(priceOk ? QStringLiteral("数量") : QStringLiteral("价格"))
                          .arg(priceOk ? quantity : price);
            return t;
        }
        // Example: price "2.5" with an empty quantity on a barcode row becomes quantity "1", adds
        // 2.5 to the total and, outbound, writes the subtotal from 2.5.
        t.total += p * q;
        if (kind == EntryKind::Outbound && hasBarcode)
            SetCell(row, kSubtotal, FormatGeneral(p * q));
    }
    return t;
}

namespace {

EntrySaveResult SaveInboundOnce(DbGateway &db, CommLog *log, const EntryHeader &header, const QList<EntryRow> &rows,
                                const BarcodeToCodeFn &toCode, const QString &time)
{
    EntrySaveResult res;
    // The bound check runs before the transaction opens, so an oversize figure opens nothing.
    if (!RowsWithinBound(rows, false, &res))
        return res;
    DbTransaction tx(db);
    if (!tx.Active()) {
        res.ok = false;
        res.error = QStringLiteral("无法开始保存：数据库未连接");
        return res;
    }
    InboundOptions options;
    options.quantityRule = QuantityRule::InboundEntry;
    // Each row merges into an existing line of the same barcode, document and warehouse, and every
    // row of the document carries the same time.
    options.mergeSameLine = true;
    for (int i = 0; i < rows.size(); ++i) {
        const QString barcode = Cell(rows[i], kBarcode);
        if (barcode.isEmpty())
            continue;
        const PostingResult r = PostInboundLine(
            db, log,
            {barcode, toCode(barcode), Cell(rows[i], kQuantity), time, header.warehouse, header.document,
             header.employee},
            options);
        if (!r.ok) {
            res.ok = false;
            res.failedRow = i + 1;
            res.error = RowError(i + 1, r.error);
            return res; // the transaction rolls the rows before back
        }
        ++res.linesPosted;
    }
    // A failed commit keeps no line, so linesPosted goes back to 0 along with the error.
    if (!tx.Commit()) {
        res.ok = false;
        res.error = CommitFailedText(db, QStringLiteral("保存失败，整张单据未保存：COMMIT failed"));
        res.linesPosted = 0;
    }
    return res;
}

EntrySaveResult SaveOutboundOnce(DbGateway &db, CommLog *log, const EntryHeader &header, QList<EntryRow> &rows,
                                 const BarcodeToCodeFn &toCode, bool till, const QString &time)
{
    EntrySaveResult res;
    // The cost cells the save fills are only shown once it has gone through.
    QList<EntryRow> work = rows;
    // The caller's rows are checked here; work is a fresh copy in each run, so a retried run sees
    // none of the cost cells an earlier failed run filled.
    if (!RowsWithinBound(rows, true, &res))
        return res;
    DbTransaction tx(db);
    if (!tx.Active()) {
        res.ok = false;
        res.error = QStringLiteral("无法开始保存：数据库未连接");
        return res;
    }
    OutboundOptions options;
    options.quantityRule = QuantityRule::OutboundEntry;
    options.priceRule = PriceRule::Entry;
    options.mergeSameLine = true;
    // The till leaves the customer out of the merge key. Per-line sales figures are off, so the
    // increments are summed in sums and posted once after the loop.
    options.customerInKey = !till;
    options.salesFiguresPerLine = false;
    SalesFigures sums;
    for (int i = 0; i < work.size(); ++i) {
        EntryRow &row = work[i];
        const QString barcode = Cell(row, kBarcode);
        if (barcode.isEmpty())
            continue;
        const QString code = toCode(barcode);
        double cost = 0;
        QString error;
        if (!FillCost(db, row, code, &cost, &error)) {
            res.ok = false;
            res.failedRow = i + 1;
            res.error = RowError(i + 1, error);
            return res;
        }
        OutboundLine line;
        line.barcode = barcode;
        line.productCode = code;
        line.quantityText = Cell(row, kQuantity);
        line.time = time;
        line.warehouse = header.warehouse;
        line.document = header.document;
        line.employee = header.employee;
        line.priceText = Cell(row, kPrice);
        line.costPrice = cost;
        line.customer = header.customer;
        const PostingResult r = PostOutboundLine(db, log, line, options);
        if (!r.ok) {
            res.ok = false;
            res.failedRow = i + 1;
            res.error = RowError(i + 1, r.error);
            return res;
        }
        sums += r.increments;
        ++res.linesPosted;
    }
    // Posted inside the same transaction after all lines, so a failure here also undoes every
    // posted line.
    const PostingResult figures = PostSalesFigures(db, header.document, sums, time, header.employee);
    if (!figures.ok) {
        res.ok = false;
        res.error = QStringLiteral("销售统计保存失败，整张单据未保存：%1").arg(figures.error);
        res.linesPosted = 0;
        return res;
    }
    if (!tx.Commit()) {
        res.ok = false;
        res.error = CommitFailedText(db, QStringLiteral("保存失败，整张单据未保存：COMMIT failed"));
        res.linesPosted = 0;
        return res;
    }
    res.figures = sums;
    // Only a committed run hands the filled cost cells back to the caller.
    rows = work;
    return res;
}

} // namespace

EntrySaveResult SaveInboundEntry(DbGateway &db, CommLog *log, const EntryHeader &header,
                                 const QList<EntryRow> &rows, const BarcodeToCodeFn &toCode, const QString &time)
{
    EntrySaveResult res;
    // The helper may call the lambda more than once; res keeps what the last call returned, and
    // the lambda's return value tells the helper whether that call succeeded.
    RunAgainOnTransientFailure(db, log, [&](CommLog *runLog) {
        res = SaveInboundOnce(db, runLog, header, rows, toCode, time);
        return res.ok;
    });
    return res;
}

EntrySaveResult SaveOutboundEntry(DbGateway &db, CommLog *log, const EntryHeader &header, QList<EntryRow> &rows,
                                  const BarcodeToCodeFn &toCode, bool till, const QString &time)
{
    // A run that fails leaves the rows as they came.
    EntrySaveResult res;
    // The rows are copied in each run and written back only on commit, so every retry starts from
    // the caller's cells.
    RunAgainOnTransientFailure(db, log, [&](CommLog *runLog) {
        res = SaveOutboundOnce(db, runLog, header, rows, toCode, till, time);
        return res.ok;
    });
    return res;
}

TillReceivable ComputeTillReceivable(DbGateway &db, const EntryHeader &header, QList<EntryRow> &rows,
                                     const BarcodeToCodeFn &toCode)
{
    TillReceivable out;
    // The settle merges a later row of a barcode into the line an earlier row
    // made or grew, so those rows are re-priced against that line.
    QHash<QString, OutboundMergeTarget> lines;
    // Gives the same bound message as the saves, before any product or line is read; the save
    // result serves only to carry that message.
    EntrySaveResult bound;
    if (!RowsWithinBound(rows, true, &bound)) {
        out.ok = false;
        out.error = bound.error;
        return out;
    }
    for (EntryRow &row : rows) {
        const QString barcode = Cell(row, kBarcode);
        if (barcode.isEmpty())
            continue;
        double cost = 0;
        // FillCost writes its error straight into out.error, so ok false is all that is left to
        // set.
        if (!FillCost(db, row, toCode(barcode), &cost, &out.error)) {
            out.ok = false;
            return out;
        }
        // Quantity and price pass through the same rules the outbound save posts with
        // (OutboundEntry, Entry), so the amount matches what the settle adds.
        const double q = ApplyQuantityRule(QuantityRule::OutboundEntry, LineKind::Outbound, Cell(row, kQuantity)).value;
        const double p = ApplyPriceRule(PriceRule::Entry, Cell(row, kPrice), QString(), 0);
        auto it = lines.find(barcode);
        if (it == lines.end()) {
            QString error;
            // The first row of a barcode reads the saved line it would merge into for this
            // document and warehouse; later rows of that barcode use the hash entry instead.
            const OutboundMergeTarget saved =
                ReadOutboundMergeTarget(db, barcode, header.document, header.warehouse, QString(), false, &error);
            if (!error.isEmpty()) {
                out.ok = false;
                out.error = error;
                return out;
            }
            it = lines.insert(barcode, saved);
        }
        // Each row adds what its merge changes in sales; the target then holds the summed quantity
        // and this row's price. Two rows of one barcode with quantities 2 and 3 leave the target
        // at its saved quantity plus 5, priced at the second row's price.
        out.amount += RepricedSales(*it, p, q);
        *it = {true, it->quantity + q, p};
    }
    return out;
}

TillChange ComputeTillChange(const QString &receivedText, const QString &receivableText)
{
    TillChange c;
    // A non-empty received text is kept as typed, untrimmed, for the panel to show.
    c.received = TrimControl(receivedText).isEmpty() ? QStringLiteral("0") : receivedText;
    double received = 0, receivable = 0;
    if (!ParseNumber(TrimControl(c.received), &received)) {
        c.ok = false;
        c.error = QStringLiteral("实收款“%1”不是有效的数字").arg(TrimControl(c.received));
        return c;
    }
    if (!ParseNumber(TrimControl(receivableText), &receivable)) {
        c.ok = false;
        c.error = QStringLiteral("应收款“%1”不是有效的数字").arg(TrimControl(receivableText));
        return c;
    }
    // Example: received "100" against receivable "87.5" gives 12.5; the change is negative when
    // less was received, and no check stops that.
    c.change = received - receivable;
    return c;
}

} // namespace vkt
