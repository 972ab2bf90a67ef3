#pragma once
// What the inbound and outbound entry windows and the till do with their
// grid, as plain calls over the grid's rows: the document number, the key
// filter, the product look-up, the total, the save of a whole document and
// the till's receivable.  The windows hold layout, keys and cursor only.
//
// A row is the grid's cells by column (0 the line number); a save posts
// every row with a barcode in one DbTransaction, so a document is saved
// whole or not at all; a save PostgreSQL cancelled for a deadlock runs again
// (documents/transient_retry.h).
#include "documents/document_posting.h"
#include "documents/line_deletion.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace vkt {

class DbGateway;
class CommLog;

enum class EntryKind { Inbound, Outbound };

// The grid's columns; the inbound grid ends after the quantity.
namespace entry_col {
constexpr int kNumber = 0;
constexpr int kBarcode = 1;
constexpr int kName = 2;
constexpr int kPrice = 3;    // purchase price (inbound), sale price (outbound)
constexpr int kQuantity = 4;
constexpr int kCost = 5;     // outbound: the product's purchase price, hidden
constexpr int kSubtotal = 6; // outbound: price × quantity
} // namespace entry_col

int EntryColumnCount(EntryKind kind);

using EntryRow = QStringList;

// "DH" and the local time stamp yyyyMMddhhmmss; never lastIssued nor one
// before it, so two documents begun in one second get two numbers.
QString NewDocumentNumber(const QDateTime &now, const QString &lastIssued);

// The key filter of the price and quantity cells: digits and one point, at
// most two characters after it, backspace; judged on the whole cell text.
bool EntryKeyAdmitted(const QString &cellText, QChar key);

// The product of a code, exact: trimmed name and prices as text, all empty
// when no product matches.
struct EntryProduct {
    bool found = false;
    QString name, salePrice, costPrice;
    QString error; // a refused read
};
EntryProduct LookUpEntryProduct(DbGateway &db, const QString &code);

// The grid total: empty prices become "0" and empty quantities "1" on rows
// with a barcode; outbound rows get their subtotal.  A cell that is no
// number stops it: ok false, the row (grid line number) and a message.
struct EntryTotal {
    bool ok = true;
    double total = 0;
    int row = 0;
    QString error;
};
EntryTotal UpdateEntryTotal(QList<EntryRow> &rows, EntryKind kind);

struct EntryHeader {
    QString document;
    QString warehouse;
    QString customer; // outbound: 客户编号
    QString employee;
};

struct EntrySaveResult {
    bool ok = true;
    QString error;      // with the grid line that failed
    int failedRow = 0;  // grid line number, 0 when none
    int linesPosted = 0;
    SalesFigures figures; // outbound: what the document's XSTJ row gained
};

// The inbound save: each row with a barcode through PostInboundLine (merging
// into the line of barcode, document and warehouse), all in one transaction.
EntrySaveResult SaveInboundEntry(DbGateway &db, CommLog *log, const EntryHeader &header,
                                 const QList<EntryRow> &rows, const BarcodeToCodeFn &toCode, const QString &time);

// The outbound save (till false) and the till's settle (till true: the
// customer is no part of the merge key): each row through PostOutboundLine,
// then the document's sales figures once, all in one transaction.  Empty or
// unreadable cost cells are filled from the product's purchase price.
EntrySaveResult SaveOutboundEntry(DbGateway &db, CommLog *log, const EntryHeader &header, QList<EntryRow> &rows,
                                  const BarcodeToCodeFn &toCode, bool till, const QString &time);

// The till's receivable: what the settle will add to the document's sales,
// merges with saved lines and with earlier rows of the grid included.
// Nothing is written to the database; cost cells are filled as the save does.
struct TillReceivable {
    bool ok = true;
    double amount = 0;
    QString error;
};
TillReceivable ComputeTillReceivable(DbGateway &db, const EntryHeader &header, QList<EntryRow> &rows,
                                     const BarcodeToCodeFn &toCode);

// The settle panel's change: received − receivable.  An empty received text
// counts as "0" (written back); a text that is no number gives ok false.
struct TillChange {
    bool ok = true;
    QString received; // as the panel shows it afterwards
    double change = 0;
    QString error;
};
TillChange ComputeTillChange(const QString &receivedText, const QString &receivableText);

} // namespace vkt
