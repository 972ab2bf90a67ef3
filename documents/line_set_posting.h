#pragma once
// Many lines of one kind posted in one transaction with a few statements per
// table instead of a round trip per line: the lines go in by multi-row
// inserts in their order, and the running totals (KC, XSTJ, PDTJ, YD) are
// read once after them, locked, moved in memory line after line exactly as
// the postings of document_posting.h move them one by one, and written back
// by one statement per table for every few hundred rows.  The result equals posting
// the same lines one by one: same rows, same order of keys, same figures to
// the last bit (a running total adds the lines' quantities one at a time, in
// the lines' order, never their sum).
//
// Nothing here touches a window or the event loop: the imports, the handheld
// file applier and the upload batches call it on whatever thread owns the
// gateway.  On failure nothing of the set stays.
//
// On the database file a set outside a transaction is staged: all that
// binds values (the lines, the totals' new rows) goes into temporary tables
// of the connection before the write lock, and under it only statements
// that copy from them run, after a check that what was read is unchanged.
#include "documents/document_kind.h"
#include "documents/document_posting.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

namespace vkt {

class DbGateway;
class CommLog;
class DbResult;

struct LineSetResult {
    bool ok = true;
    // !ok: the connection went at COMMIT and the set may be stored all the same.
    bool commitUnknown = false;
    QString error;
    // The line its quantity rule refused; -1 when a statement failed (the
    // set's statements carry many lines, so no line is to blame).
    int failedIndex = -1;
    int posted = 0; // lines posted (0 when !ok: nothing stays)
    explicit operator bool() const { return ok; }
};

// The prices of many products at once (ReadProductPrices for each code): a
// missing product is not in the map; *error holds a failed read's text.
std::map<QString, ProductPrices> ReadProductPriceSet(DbGateway &db, const QStringList &codes, QString *error);

// Tests: called with the connection just before a staged set takes the
// write lock (another connection may write there).
void SetBeforeSetLockHook(std::function<void(DbGateway &)> hook);
// Tests: called with the connection when a set that is not staged has
// inserted its lines and is about to lock its running totals (another
// connection may post to them there).
void SetBeforeTotalsLockHook(std::function<void(DbGateway &)> hook);
// Tests: called with the connection when a set on the server has read its
// running totals without a lock and is about to write them (another
// connection may change them there).
void SetAfterTotalsReadHook(std::function<void(DbGateway &)> hook);
// Tests: how many running-total rows a set on the server moves at least to
// read them without a lock (500; a smaller set reads them locked).
void SetUnlockedTotalsReadFrom(int rows);

// For its life, the next set posted on db (on this thread, outside a
// transaction) takes the caller's statements into its transaction: before
// runs first under the write lock, after last; either returning false fails
// the set (nothing stays).  On the database file that keeps a caller's own
// rows with a staged set without holding the lock while it is staged.
class LineSetAround {
  public:
    LineSetAround(DbGateway &db, std::function<bool()> before, std::function<bool()> after);
    ~LineSetAround();
    LineSetAround(const LineSetAround &) = delete;
    LineSetAround &operator=(const LineSetAround &) = delete;

  private:
    void *around_;
};

// New inbound lines (no merge), quantities by rule.
LineSetResult PostInboundLineSet(DbGateway &db, CommLog *log, const QList<InboundLine> &lines, QuantityRule rule);

struct OutboundSetOptions {
    QuantityRule quantityRule = QuantityRule::Upload;
    PriceRule priceRule = PriceRule::Upload;
    // "提示|在仓库…库存不足" when the stock before a line is below its quantity.
    bool warnLowStock = false;
    // Each line's figures into its document's XSTJ row, as salesFiguresPerLine.
    bool salesFigures = true;
};

// New outbound lines (no merge: a new line never re-prices older ones).
LineSetResult PostOutboundLineSet(DbGateway &db, CommLog *log, const QList<OutboundLine> &lines,
                                  const OutboundSetOptions &options);
LineSetResult PostStocktakeLineSet(DbGateway &db, CommLog *log, const QList<StocktakeLine> &lines,
                                   QuantityRule rule);
LineSetResult PostTransferLineSet(DbGateway &db, CommLog *log, const QList<TransferLine> &lines, QuantityRule rule);
// Order and check lines merge into the first YD row of barcode and order, as
// one by one: a key the set meets first creates that row.
LineSetResult PostOrderLineSet(DbGateway &db, CommLog *log, const QList<OrderLine> &lines, QuantityRule rule);
LineSetResult PostCheckLineSet(DbGateway &db, CommLog *log, const QList<CheckLine> &lines, QuantityRule rule);
LineSetResult PostStockFigureLineSet(DbGateway &db, CommLog *log, const QList<StockFigureLine> &lines,
                                     QuantityRule rule);

// A saved inbound or outbound line as its delete takes it back.
struct SavedLine {
    QString storedCode;  // 编码 as stored: the product whose 进价 counts
    QString productCode; // 编码 trimmed, else the barcode's code by the rule
    QString warehouse;
    QString document;
    double quantity = 0;
    double salePrice = 0;
};
// The line of a row whose columns from first on are 条码, 编码, the
// quantity, the warehouse, the document and, for outbound lines, 售价.
SavedLine SavedLineOf(const DbResult &row, int first, bool outbound,
                      const std::function<QString(const QString &barcode)> &toCode);

// Saved inbound (RK) or outbound (CK) lines deleted by key, taking back
// what they moved exactly as the batch delete of line_deletion.h takes them
// back one by one in the keys' order: a stock or sales row that a line
// empties goes, a missing one is never created, a key no line has (any more)
// is passed over, and so is a key met twice.  posted: the lines deleted.
// toCode: the barcode rule, for a line whose 编码 is empty.
LineSetResult DeleteLineSet(DbGateway &db, DocumentKind kind, const QList<qint64> &keys,
                            const std::function<QString(const QString &barcode)> &toCode);

} // namespace vkt
