/*
 * Posts single document lines into the stock tables, each through a Posting built on
 * PostingRunner: the quantity rule runs first, then the statements, then Finish commits and
 * returns the quantity, price, figures and error. The inbound, outbound, order and check merges
 * take a key lock and a locking select of the first matching row before choosing between update
 * and insert. KC, PDTJ and XSTJ rows are upserted, adding to NULL as 0. KeyOrderLocks gives the
 * order in which transfers lock their two KC rows, and the Read functions query outside any
 * Posting.
 */
#include "document_posting.h"

#include "core/comm_log.h"
#include "db/gateway.h"
#include "db/key_locks.h"
#include "documents/posting_runner.h"

#include <QStringList>
#include <algorithm>
#include <map>

namespace vkt {

namespace {

// A null QString binds as SQL NULL; an empty key must stay an empty text so
// that it keeps matching itself with "=".
QVariant Txt(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// Every slash becomes a dash, so a time written with slashes is stored in the same dashed form as
// the others.
QString DashedTime(QString time)
{
    return time.replace(QLatin1Char('/'), QLatin1Char('-'));
}

// One line's posting: the runner's statements and the line's figures.
class Posting : public PostingRunner {
  public:
    using PostingRunner::PostingRunner;

    // Writable, so a posting can set the price and figures before Finish returns them.
    PostingResult &Result() { return result_; }

    // The quantity by the caller's rule, with the rule's log line.
    bool Quantity(QuantityRule rule, LineKind kind, const QString &text)
    {
        // Once the runner has failed, the rule is not applied and no log line is written.
        if (!Ok())
            return false;
        const QuantityValue q = ApplyQuantityRule(rule, kind, text);
        if (!q.ok)
            return Fail(q.error);
        Log(q.logLine);
        result_.quantity = q.value;
        return true;
    }

    // Serialises the creation of a row whose key has no unique index.
    bool LockKey(const QStringList &parts)
    {
        // An empty statement means the dialect has no key lock, and creation is then left
        // unserialised.
        const QString sql = Db().Dialect().KeyLock();
        return sql.isEmpty() || Run(sql, {KeyLockHash(parts)});
    }

    // Moves the KC row of code and warehouse by the given amounts, creating
    // it when missing; the totals that do not move hold 0, not NULL.
    bool MoveStock(const QString &code, const QString &warehouse, double in, double out, double stock)
    {
        // Keyed on (条码, 仓库), so those two need a unique constraint. An inbound of 5 creates a row
        // of 5, 0, 5, or turns a stored 库存 of 3 into 8.
        return Run(QStringLiteral("INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES (?, ?, ?, ?, ?) "
                                  "ON CONFLICT (条码, 仓库) DO UPDATE SET "
                                  "入库数量 = COALESCE(KC.入库数量, 0) + excluded.入库数量, "
                                  "出库数量 = COALESCE(KC.出库数量, 0) + excluded.出库数量, "
                                  "库存 = COALESCE(KC.库存, 0) + excluded.库存"),
                   {Txt(code), in, out, Txt(warehouse), stock});
    }

    bool AddFigures(const QString &document, const SalesFigures &inc, const SalesFigures &newRow, const QString &time,
                    const QString &employee)
    {
        // A new XSTJ row takes newRow's figures, an existing one adds inc's and takes the new time
        // while keeping its employee.
        return Run(
            QStringLiteral("INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES (?, ?, ?, ?, ?, ?) "
                           "ON CONFLICT (出库单据) DO UPDATE SET "
                           "成本 = COALESCE(XSTJ.成本, 0) + ?, 销售额 = COALESCE(XSTJ.销售额, 0) + ?, "
                           "利润 = COALESCE(XSTJ.利润, 0) + ?, 时间 = excluded.时间"),
            {Txt(document), newRow.cost, newRow.sales, newRow.profit, Txt(time), Txt(employee), inc.cost, inc.sales,
             inc.profit});
    }

    PostingResult Finish()
    {
        // Ok is what Commit reports, and error is the runner's error text either way.
        result_.ok = Commit();
        result_.error = Error();
        return result_;
    }

  private:
    PostingResult result_;
};

} // namespace

ProductPrices ReadProductPrices(DbGateway &db, const QString &productCode, QString *error)
{
    ProductPrices p;
    // Runs straight on db, outside any posting; error is set only when the query fails, and a
    // missing product gives found false.
    DbResult r = db.Exec(QStringLiteral("SELECT 售价, 进价 FROM JBZL WHERE 条码 = ?"), {Txt(productCode)});
    if (!r.Ok()) {
        if (error)
            *error = r.errorText;
        return p;
    }
    if (r.Next()) {
        p.found = true;
        p.salePrice = r.Value(0).toDouble();
        p.costPrice = r.Value(1).toDouble();
    }
    return p;
}

StockRow ReadStockRow(DbGateway &db, const QString &productCode, const QString &warehouse, QString *error)
{
    StockRow s;
    // Same pattern as the prices: a failed query sets error, a missing row leaves found false with
    // the struct's defaults.
    DbResult r = db.Exec(QStringLiteral("SELECT 入库数量, 出库数量, 库存 FROM KC WHERE 条码 = ? AND 仓库 = ?"),
                         {Txt(productCode), Txt(warehouse)});
    if (!r.Ok()) {
        if (error)
            *error = r.errorText;
        return s;
    }
    if (r.Next()) {
        s.found = true;
        s.inbound = r.Value(0).toDouble();
        s.outbound = r.Value(1).toDouble();
        s.stock = r.Value(2).toDouble();
    }
    return s;
}

PostingResult PostInboundLine(DbGateway &db, CommLog *log, const InboundLine &line, const InboundOptions &options)
{
    Posting p(db, log);
    if (!p.Quantity(options.quantityRule, LineKind::Inbound, line.quantityText))
        return p.Finish();
    const double q = p.Result().quantity;
    const QString time = DashedTime(line.time);

    bool merged = false;
    if (options.mergeSameLine) {
        DbResult found;
        // The key lock comes before the locking select, so two postings of the same new key cannot
        // both find nothing and insert.
        if (!p.LockKey({QStringLiteral("RK"), line.barcode, line.document, line.warehouse}) ||
            !p.Run(QStringLiteral(
                       "SELECT TOP 1 编号 FROM RK WHERE 条码 = ? AND 入库单据 = ? AND 入库仓库 = ? ORDER BY 编号") +
                       db.Dialect().ForUpdate(),
                   {Txt(line.barcode), Txt(line.document), Txt(line.warehouse)}, &found))
            return p.Finish();
        const bool hasLine = found.Next();
        const QVariant id = hasLine ? found.Value(0) : QVariant();
        // The result set is released before the next statement runs on the same connection.
        found.query.finish();
        if (hasLine) {
            // Only the first line of the key takes the quantity, so the key's
            // total grows by q even where older data holds two such lines.
            merged = true;
            if (!p.Run(QStringLiteral("UPDATE RK SET 入库数量 = COALESCE(入库数量, 0) + ?, 入库时间 = ?, 员工编号 = ? "
                                      "WHERE 编号 = ?"),
                       {q, Txt(time), Txt(line.employee), id}))
                return p.Finish();
        }
    }
    // Without merging, or when no line matches the key, a new RK row is written with the product
    // code in 编码.
    if (!merged &&
        !p.Run(QStringLiteral("INSERT INTO RK (入库仓库, 入库单据, 条码, 入库数量, 入库时间, 员工编号, 编码) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?)"),
               {Txt(line.warehouse), Txt(line.document), Txt(line.barcode), q, Txt(time), Txt(line.employee),
                Txt(line.productCode)}))
        return p.Finish();

    // KC is moved by the product code, not the barcode: inbound q, outbound 0, 库存 up by q.
    p.MoveStock(line.productCode, line.warehouse, q, 0, q);
    return p.Finish();
}

PostingResult PostOutboundLine(DbGateway &db, CommLog *log, const OutboundLine &line, const OutboundOptions &options)
{
    Posting p(db, log);
    // Checked before reading the stock row, so a runner that has already failed does not query.
    if (!p.Ok())
        return p.Finish();

    // The old stock only decides the low-stock line; the figures move in SQL.
    StockRow stock;
    // The stock row is needed only for the warning; a caller may supply it, otherwise it is read
    // and a read error fails the line.
    if (options.warnLowStock) {
        if (options.stockRow) {
            stock = *options.stockRow;
        } else {
            QString error;
            stock = ReadStockRow(db, line.productCode, line.warehouse, &error);
            if (!error.isEmpty()) {
                p.Fail(error);
                return p.Finish();
            }
        }
    }
    if (!p.Quantity(options.quantityRule, LineKind::Outbound, line.quantityText))
        return p.Finish();
    const double q = p.Result().quantity;
    // Only a log line: with 2 in stock and 5 going out the line still posts, and 库存 goes to -3.
    if (options.warnLowStock && !(stock.stock >= q))
        p.Log(QStringLiteral("提示|在仓库%1里边，条码%2库存不足").arg(line.warehouse, line.barcode));

    const double price = ApplyPriceRule(options.priceRule, line.priceText, line.sixthFieldText, line.listSalePrice);
    const double cost = line.costPrice;
    const QString time = DashedTime(line.time);
    PostingResult &res = p.Result();
    res.price = price;
    // Cost, sales and profit of this line alone: cost 3, price 5, quantity 2 give 6, 10 and 4.
    res.plain = {cost * q, price * q, (price - cost) * q};
    res.increments = res.plain;

    bool merged = false;
    if (options.mergeSameLine) {
        // The customer joins the key only when the option is set and the line has one; an empty
        // customer matches any.
        const bool withCustomer = options.customerInKey && !line.customer.isEmpty();
        QString sql = QStringLiteral(
            "SELECT TOP 1 编号, 出库数量, 售价 FROM CK WHERE 条码 = ? AND 出库单据 = ? AND 出库仓库 = ?");
        QVariantList values = {Txt(line.barcode), Txt(line.document), Txt(line.warehouse)};
        if (withCustomer) {
            sql += QStringLiteral(" AND 客户编号 = ?");
            values << Txt(line.customer);
        }
        sql += QStringLiteral(" ORDER BY 编号") + db.Dialect().ForUpdate();
        DbResult found;
        if (!p.LockKey({QStringLiteral("CK"), line.barcode, line.document, line.warehouse}) ||
            !p.Run(sql, values, &found))
            return p.Finish();
        const bool hasLine = found.Next();
        const QVariant id = hasLine ? found.Value(0) : QVariant();
        const double oldQuantity = hasLine ? found.Value(1).toDouble() : 0;
        const double oldPrice = hasLine ? found.Value(2).toDouble() : 0;
        found.query.finish();
        if (hasLine) {
            merged = true;
            // The merged line takes the new price for its whole quantity, so
            // the document's sales change by the re-pricing of what it held.
            res.increments.sales = RepricedSales({true, oldQuantity, oldPrice}, price, q);
            res.increments.profit = res.increments.sales - res.increments.cost;
            if (!p.Run(QStringLiteral("UPDATE CK SET 出库数量 = COALESCE(出库数量, 0) + ?, 售价 = ?, 出库时间 = ?, "
                                      "员工编号 = ? WHERE 编号 = ?"),
                       {q, price, Txt(time), Txt(line.employee), id}))
                return p.Finish();
        }
    }
    if (!merged) {
        // A new line beside an earlier one at another price leaves that line's
        // price alone, so the document's figures grow by this line's only.
        // The windows write an empty customer as empty text, the other callers leave it unset.
        const QVariant customer = (line.customer.isEmpty() && !options.mergeSameLine)
                                      ? QVariant(QMetaType::fromType<QString>())
                                      : Txt(line.customer);
        if (!p.Run(QStringLiteral(
                       "INSERT INTO CK (出库仓库, 出库单据, 条码, 出库数量, 出库时间, 员工编号, 售价, 编码, 客户编号) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {Txt(line.warehouse), Txt(line.document), Txt(line.barcode), q, Txt(time), Txt(line.employee), price,
                    Txt(line.productCode), customer}))
            return p.Finish();
    }

    // Outbound moves only 出库数量 and 库存, by the product code.
    if (!p.MoveStock(line.productCode, line.warehouse, 0, q, -q))
        return p.Finish();
    if (options.salesFiguresPerLine)
        p.AddFigures(line.document, res.increments, res.plain, time, line.employee);
    return p.Finish();
}

OutboundMergeTarget ReadOutboundMergeTarget(DbGateway &db, const QString &barcode, const QString &document,
                                            const QString &warehouse, const QString &customer, bool customerInKey,
                                            QString *error)
{
    OutboundMergeTarget t;
    // The same first-row choice as the outbound merge, but without locks, for reading the row a
    // merge would hit.
    QString sql = QStringLiteral(
        "SELECT TOP 1 出库数量, 售价 FROM CK WHERE 条码 = ? AND 出库单据 = ? AND 出库仓库 = ?");
    QVariantList values = {Txt(barcode), Txt(document), Txt(warehouse)};
    if (customerInKey && !customer.isEmpty()) {
        sql += QStringLiteral(" AND 客户编号 = ?");
        values << Txt(customer);
    }
    sql += QStringLiteral(" ORDER BY 编号");
    DbResult r = db.Exec(sql, values);
    if (!r.Ok()) {
        if (error)
            *error = r.errorText;
        return t;
    }
    if (r.Next()) {
        t.found = true;
        t.quantity = r.Value(0).toDouble();
        t.price = r.Value(1).toDouble();
    }
    return t;
}

double RepricedSales(const OutboundMergeTarget &target, double price, double quantity)
{
    // No row, or the same price, adds only the new quantity's sales; otherwise the held quantity
    // is re-priced too.
    if (!target.found || target.price == price)
        return price * quantity;
    return price * quantity + (price - target.price) * target.quantity;
}

PostingResult AddSalesFigures(DbGateway &db, const QString &document, const SalesFigures &increments,
                              const SalesFigures &newRow, const QString &time, const QString &employee)
{
    // Its own posting with no log; the figures are written only if the runner starts in good
    // state.
    Posting p(db, nullptr);
    if (p.Ok())
        p.AddFigures(document, increments, newRow, DashedTime(time), employee);
    return p.Finish();
}

PostingResult PostSalesFigures(DbGateway &db, const QString &document, const SalesFigures &sums, const QString &time,
                               const QString &employee)
{
    // The sums serve both as a new row's figures and as the increments to an existing one.
    return AddSalesFigures(db, document, sums, sums, time, employee);
}

PostingResult PostStocktakeLine(DbGateway &db, CommLog *log, const StocktakeLine &line, const StocktakeOptions &options)
{
    Posting p(db, log);
    if (!p.Quantity(options.quantityRule, LineKind::Stocktake, line.quantityText))
        return p.Finish();
    const double q = p.Result().quantity;
    // PDTJ totals by product code and warehouse: lines of 3 and 4 of one product give 7, while PD
    // keeps both lines with their barcode.
    if (p.Run(QStringLiteral(
                  "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES (?, ?, ?) "
                  "ON CONFLICT (条码, 仓库) DO UPDATE SET 盘点库存 = COALESCE(PDTJ.盘点库存, 0) + excluded.盘点库存"),
              {Txt(line.productCode), q, Txt(line.warehouse)}))
        p.Run(QStringLiteral(
                  "INSERT INTO PD (条码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号, 编码) VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {Txt(line.barcode), q, Txt(line.warehouse), Txt(line.document), Txt(DashedTime(line.time)),
               Txt(line.employee), Txt(line.productCode)});
    return p.Finish();
}

PostingResult PostTransferLine(DbGateway &db, CommLog *log, const TransferLine &line, const TransferOptions &options)
{
    Posting p(db, log);
    if (!p.Quantity(options.quantityRule, LineKind::Transfer, line.quantityText))
        return p.Finish();
    const double q = p.Result().quantity;
    if (!p.Run(QStringLiteral("INSERT INTO YK (条码, 数量, 移库时间, 移库单号, 原仓库, 目的仓库, 员工编号, 编码) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
               {Txt(line.barcode), q, Txt(DashedTime(line.time)), Txt(line.document), Txt(line.source),
                Txt(line.target), Txt(line.employee), Txt(line.productCode)}))
        return p.Finish();
    // A transfer within one warehouse is still recorded in YK, and the KC row is created if
    // missing but nothing changes.
    if (line.source == line.target) {
        // Nothing moves; the row is still created when missing.
        p.MoveStock(line.productCode, line.source, 0, 0, 0);
        return p.Finish();
    }
    // Both stored rows locked in key order first, so that neither an opposite
    // transfer nor an upload batch waits on this line while it waits on them.
    for (const LockStatement &l :
         KeyOrderLocks(db.Dialect(), QStringLiteral("KC"),
                       {{line.productCode, line.source}, {line.productCode, line.target}}))
        if (!p.Run(l.sql, l.values))
            return p.Finish();
    // Missing rows are made in that order too.
    struct Move {
        QString warehouse;
        double amount;
    };
    // The transfer changes only 库存: source down by q, target up by q, with 入库 and 出库 left alone.
    Move a{line.source, -q}, b{line.target, q};
    // Moves run in warehouse order: from B to A, A gains q first, then B loses q.
    if (b.warehouse < a.warehouse)
        std::swap(a, b);
    if (p.MoveStock(line.productCode, a.warehouse, 0, 0, a.amount))
        p.MoveStock(line.productCode, b.warehouse, 0, 0, b.amount);
    return p.Finish();
}

QList<LockStatement> KeyOrderLocks(const SqlDialect &dialect, const QString &table, QList<StockKey> keys)
{
    QList<LockStatement> out;
    const QString forUpdate = dialect.ForUpdate();
    // A dialect without row locks gets no statements.
    if (forUpdate.isEmpty())
        return out;
    // The line sets' order: chunks cut from the keys in the order of
    // QStringList's operator<, the rows of each locked in the database's order.
    auto less = [](const StockKey &a, const StockKey &b) {
        return a.code != b.code ? a.code < b.code : a.warehouse < b.warehouse;
    };
    // Sorted by code then warehouse and de-duplicated, so every caller locks the same keys in the
    // same order.
    std::sort(keys.begin(), keys.end(), less);
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const StockKey &a, const StockKey &b) {
                               return a.code == b.code && a.warehouse == b.warehouse;
                           }),
               keys.end());
    // With one distinct key or none, no statement is made.
    if (keys.size() < 2)
        return out;
    // At most 500 keys per statement: 1200 keys give three statements of 500, 500 and 200.
    constexpr qsizetype kChunk = 500;
    for (qsizetype from = 0; from < keys.size(); from += kChunk) {
        const qsizetype to = std::min(keys.size(), from + kChunk);
        QStringList marks;
        LockStatement l;
        for (qsizetype i = from; i < to; ++i) {
            marks << QStringLiteral("(?, ?)");
            l.values << Txt(keys[i].code) << Txt(keys[i].warehouse);
        }
        // Joins the key list to the table, so only rows that exist are locked, in the order of 条码
        // and 仓库.
        l.sql = QStringLiteral("SELECT %1.编号 FROM (VALUES %2) AS v JOIN %1 ON %1.条码 = v.column1 AND %1.仓库 = "
                               "v.column2 ORDER BY %1.条码, %1.仓库")
                    .arg(table, marks.join(QStringLiteral(", "))) +
                forUpdate + QStringLiteral(" OF ") + table;
        out << l;
    }
    return out;
}

namespace {

// The first YD row of barcode and order, locked; its 编号 or an invalid value.
bool FindOrderRow(Posting &p, const QString &barcode, const QString &order, QVariant *id)
{
    DbResult found;
    // Same lock-then-select order as the other merges, keyed on barcode and order number.
    if (!p.LockKey({QStringLiteral("YD"), barcode, order}) ||
        !p.Run(QStringLiteral("SELECT TOP 1 编号 FROM YD WHERE 条码 = ? AND 单据 = ? ORDER BY 编号") +
                   p.Db().Dialect().ForUpdate(),
               {Txt(barcode), Txt(order)}, &found))
        return false;
    *id = found.Next() ? found.Value(0) : QVariant();
    found.query.finish();
    return true;
}

} // namespace

PostingResult PostOrderLine(DbGateway &db, CommLog *log, const OrderLine &line, const OrderOptions &options)
{
    Posting p(db, log);
    QVariant id;
    if (!p.Quantity(options.quantityRule, LineKind::Order, line.quantityText) ||
        !FindOrderRow(p, line.barcode, line.order, &id))
        return p.Finish();
    const double q = p.Result().quantity;
    const QString time = DashedTime(line.time);
    // An order line adds to the expected quantity 应扫数量; a new row starts with nothing scanned and
    // empty employee text, not NULL.
    if (id.isValid())
        p.Run(QStringLiteral("UPDATE YD SET 应扫数量 = COALESCE(应扫数量, 0) + ?, 时间 = ? WHERE 编号 = ?"),
              {q, Txt(time), id});
    else
        p.Run(
            QStringLiteral("INSERT INTO YD (条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号) VALUES (?, ?, 0, ?, ?, ?)"),
            {Txt(line.barcode), q, Txt(time), Txt(line.order), Txt(QString())});
    return p.Finish();
}

PostingResult PostCheckLine(DbGateway &db, CommLog *log, const CheckLine &line, const CheckOptions &options)
{
    Posting p(db, log);
    QVariant id;
    if (!p.Quantity(options.quantityRule, LineKind::Check, line.quantityText) ||
        !FindOrderRow(p, line.barcode, line.order, &id))
        return p.Finish();
    const double q = p.Result().quantity;
    const QString time = DashedTime(line.time);
    // A check line adds to the scanned quantity 已扫数量 and records the employee; a new row expects
    // 0.
    if (id.isValid())
        p.Run(
            QStringLiteral("UPDATE YD SET 已扫数量 = COALESCE(已扫数量, 0) + ?, 时间 = ?, 员工编号 = ? WHERE 编号 = ?"),
            {q, Txt(time), Txt(line.employee), id});
    else
        p.Run(
            QStringLiteral("INSERT INTO YD (条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号) VALUES (?, 0, ?, ?, ?, ?)"),
            {Txt(line.barcode), q, Txt(time), Txt(line.order), Txt(line.employee)});
    return p.Finish();
}

PostingResult PostStockFigureLine(DbGateway &db, CommLog *log, const StockFigureLine &line,
                                  const StockFigureOptions &options)
{
    Posting p(db, log);
    // The stock figure uses the order line kind for its quantity rule.
    if (!p.Quantity(options.quantityRule, LineKind::Order, line.quantityText))
        return p.Finish();
    // Only 库存 is written: a new row leaves the unnamed columns to the table's defaults, and an
    // existing 库存 of 10 with a figure of 4 becomes 14.
    p.Run(QStringLiteral("INSERT INTO KC (条码, 仓库, 库存) VALUES (?, ?, ?) "
                         "ON CONFLICT (条码, 仓库) DO UPDATE SET 库存 = COALESCE(KC.库存, 0) + excluded.库存"),
          {Txt(line.productCode), Txt(line.warehouse), p.Result().quantity});
    return p.Finish();
}

} // namespace vkt
