#pragma once
// Document posting: the one place where a document line is written together
// with every figure it moves (stock in KC, sales figures in XSTJ, counted
// stock in PDTJ, ordered and scanned quantities in YD).  Used by the terminal
// upload, the handheld file import, the entry windows and the file imports.
//
// Each posting runs in one DbTransaction: a failure anywhere leaves nothing of
// the line and comes back as a failed result with the error text.  The
// transactions nest, so a caller may wrap a posting and its own bookkeeping
// (or several lines) in an outer one.  Running totals are moved by relative
// updates inside the database, so several servers may post to one database.
#include "core/commit_failure_text.h"
#include "documents/quantity_rules.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

namespace vkt {

class DbGateway;
class CommLog;
class SqlDialect;

struct ProductPrices {
    bool found = false;
    double salePrice = 0; // JBZL.售价, the list sale price
    double costPrice = 0; // JBZL.进价
};

// The product's prices; a missing product or a failed read gives 0 (the
// read's error text in *error when asked for).
ProductPrices ReadProductPrices(DbGateway &db, const QString &productCode, QString *error = nullptr);

struct StockRow {
    bool found = false;
    double inbound = 0;  // 入库数量
    double outbound = 0; // 出库数量
    double stock = 0;    // 库存
};

// The KC row of product code and warehouse, zeros when there is none.  A
// failed read also gives an empty row; *error then holds the error text.
StockRow ReadStockRow(DbGateway &db, const QString &productCode, const QString &warehouse, QString *error = nullptr);

struct SalesFigures {
    double cost = 0;   // 成本
    double sales = 0;  // 销售额
    double profit = 0; // 利润
    SalesFigures &operator+=(const SalesFigures &o)
    {
        cost += o.cost;
        sales += o.sales;
        profit += o.profit;
        return *this;
    }
};

struct PostingResult {
    bool ok = true;
    QString error;
    double quantity = 0; // the quantity posted, after the quantity rule
    // Outbound lines only:
    double price = 0;        // the sale price posted, after the price rule
    SalesFigures increments; // what the line adds to its document's figures
    SalesFigures plain;      // the line's own figures (cost, sales, profit of q)
    explicit operator bool() const { return ok; }
};

// ---- inbound and outbound lines ----

struct InboundLine {
    QString barcode;     // as scanned: RK.条码, the merge key
    QString productCode; // RK.编码, key of KC
    QString quantityText;
    QString time; // "/" becomes "-"
    QString warehouse;
    QString document;
    QString employee;
};

struct InboundOptions {
    QuantityRule quantityRule = QuantityRule::Upload;
    // Add to the line of the same barcode, document and warehouse (the inbound
    // entry window) instead of inserting a new one.
    bool mergeSameLine = false;
    // The stock row the caller has read already (the upload path).  Stock is
    // moved relative to the stored row, so it changes no figure.
    std::optional<StockRow> stockRow;
};

PostingResult PostInboundLine(DbGateway &db, CommLog *log, const InboundLine &line, const InboundOptions &options);

struct OutboundLine {
    QString barcode;
    QString productCode;
    QString quantityText;
    QString time;
    QString warehouse;
    QString document;
    QString employee;
    QString priceText;        // the line's sale price as received
    QString sixthFieldText;   // comma field 6 of an uploaded record, else empty
    double listSalePrice = 0; // JBZL.售价, fallback of the price rules
    double costPrice = 0;     // purchase price, for 成本 and 利润
    QString customer;         // CK.客户编号; empty: none
};

struct OutboundOptions {
    QuantityRule quantityRule = QuantityRule::Upload;
    PriceRule priceRule = PriceRule::Upload;
    // Add to the line of the same barcode, document and warehouse (and
    // customer with customerInKey and a customer given) instead of inserting.
    bool mergeSameLine = false;
    bool customerInKey = false;
    // Log "提示|在仓库…库存不足" when the old stock is below the quantity.
    bool warnLowStock = false;
    // Add the line's figures to XSTJ in the line's transaction.  The outbound
    // window sums PostingResult::increments instead and calls PostSalesFigures
    // once per document; it wraps its lines and that call in one outer
    // DbTransaction so that the figures never part from the lines.
    bool salesFiguresPerLine = true;
    // The stock row read before the record (the upload path); used for the
    // low-stock check instead of a read of its own.
    std::optional<StockRow> stockRow;
};

PostingResult PostOutboundLine(DbGateway &db, CommLog *log, const OutboundLine &line, const OutboundOptions &options);

// The saved line an outbound merge adds to: the first (by 编号) of barcode,
// document and warehouse, and of the customer when customerInKey and a
// customer is given.  Read only; found false when there is none.
struct OutboundMergeTarget {
    bool found = false;
    double quantity = 0; // 出库数量
    double price = 0;    // 售价
};
OutboundMergeTarget ReadOutboundMergeTarget(DbGateway &db, const QString &barcode, const QString &document,
                                            const QString &warehouse, const QString &customer, bool customerInKey,
                                            QString *error = nullptr);
// What a line of price and quantity adds to its document's sales: p × q, and
// when it merges into a line of another price, the re-pricing of that line's
// quantity as well.  The till's receivable and the posting both use it.
double RepricedSales(const OutboundMergeTarget &target, double price, double quantity);

// Adds increments to the document's XSTJ row, or creates it with newRow
// figures, time and employee.  One transaction.
PostingResult AddSalesFigures(DbGateway &db, const QString &document, const SalesFigures &increments,
                              const SalesFigures &newRow, const QString &time, const QString &employee);
// The once-per-document call of the outbound window: the sums of the lines'
// increments; creates the row (zero figures for an empty document) when missing.
PostingResult PostSalesFigures(DbGateway &db, const QString &document, const SalesFigures &sums, const QString &time,
                               const QString &employee);

// ---- stocktaking, transfer, order and order-check lines ----

struct StocktakeLine {
    QString barcode;
    QString productCode; // key of PDTJ
    QString warehouse;
    QString document; // PD.单号
    QString quantityText;
    QString time;
    QString employee;
};

struct StocktakeOptions {
    QuantityRule quantityRule = QuantityRule::Upload;
};

PostingResult PostStocktakeLine(DbGateway &db, CommLog *log, const StocktakeLine &line,
                                const StocktakeOptions &options);

struct TransferLine {
    QString barcode;
    QString productCode;
    QString source;
    QString target;
    QString document; // YK.移库单号
    QString quantityText;
    QString time;
    QString employee;
};

struct TransferOptions {
    QuantityRule quantityRule = QuantityRule::Upload;
    // The source stock row read before the record (the upload path); stock is
    // moved relative to the stored rows, so it changes no figure.
    std::optional<StockRow> sourceStockRow;
};

PostingResult PostTransferLine(DbGateway &db, CommLog *log, const TransferLine &line, const TransferOptions &options);

// A row of KC or PDTJ by its key, as the postings write it.
struct StockKey {
    QString code;
    QString warehouse;
};

struct LockStatement {
    QString sql;
    QVariantList values;
};

// The statements that lock the stored rows of table (KC or PDTJ) under the
// keys, until the transaction ends, in key order: the order in which the
// line sets (upload batches, imports, batch deletes) lock theirs.  A job that
// moves two or more such rows in one transaction runs them first, so that it
// and another writer never wait on each other in a circle (PostgreSQL then
// aborts one of them).  None on the database file, where one writer holds the
// whole file, nor for fewer than two keys.
QList<LockStatement> KeyOrderLocks(const SqlDialect &dialect, const QString &table, QList<StockKey> keys);

struct OrderLine {
    QString barcode; // as scanned, not cut
    QString order;   // YD.单据
    QString quantityText;
    QString time;
};

struct OrderOptions {
    QuantityRule quantityRule = QuantityRule::StrictEntry;
};

PostingResult PostOrderLine(DbGateway &db, CommLog *log, const OrderLine &line, const OrderOptions &options);

struct CheckLine {
    QString barcode; // as scanned, not cut
    QString order;
    QString quantityText;
    QString time;
    QString employee;
};

struct CheckOptions {
    QuantityRule quantityRule = QuantityRule::Upload;
};

PostingResult PostCheckLine(DbGateway &db, CommLog *log, const CheckLine &line, const CheckOptions &options);

// ---- stock figures read from a file ----

// A counted figure added to the stock on hand of product code and warehouse;
// a missing row is created with 库存 alone, its running totals left empty.
// The running totals of an existing row do not move.
struct StockFigureLine {
    QString productCode; // KC.条码
    QString warehouse;
    QString quantityText;
};

struct StockFigureOptions {
    QuantityRule quantityRule = QuantityRule::OrderImport;
};

PostingResult PostStockFigureLine(DbGateway &db, CommLog *log, const StockFigureLine &line,
                                  const StockFigureOptions &options);

} // namespace vkt
