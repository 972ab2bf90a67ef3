#pragma once
// What the stocktake, transfer, order and order-check entry windows do
// besides layout, keys and cursor: the look-up that fills a grid row, the
// commit of a document (header checks and questions, every row checked, then
// all lines posted in one transaction), the views reloaded after it and the
// proposed document numbers.  Tests drive it without a window.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace vkt
{

class CommLog;
class DbGateway;
class LoginSession;

enum class StockEntryKind { Stocktake, Transfer, Order, Check };

using EntryBarcodeToCode = std::function<QString(const QString &barcode)>;

// ---- look-up of one row ----

// The cells a look-up writes, from column 2 on; empty texts for a miss.
// Stocktake and transfer look the product up by its cut code, the order by
// the barcode as typed, the check the order line of barcode and order (its
// name through the scanned barcode), else any line of the barcode with the
// quantities "0" and "0".  Values bound, matches exact.
QStringList LookUpEntryRow(DbGateway &db, StockEntryKind kind, const QString &barcode, const QString &order,
                           const EntryBarcodeToCode &toCode);

// ---- the commit ----

struct StockEntryHeader {
    QString number;    // document or order number
    QString warehouse; // stocktake warehouse, transfer source
    QString target;    // transfer target
    QString employee;  // CurrentEmployee
};

// A grid row as the commit reads it: its number (from 1) and two cells.
struct StockEntryRow {
    int row = 0;
    QString barcode;
    QString quantity;
};

struct StockEntryUi {
    std::function<bool(const QString &question)> ask; // Yes/No; true for Yes
    std::function<void(const QString &text)> tell;    // a message box
    // A default written into the number (or warehouse) field before the question.
    std::function<void(const QString &number)> setNumber;
    std::function<void(const QString &warehouse)> setWarehouse;
};

enum class EntryCommitOutcome {
    Refused, // a header or row check said no, or the question was declined: nothing posted
    Failed,  // the database refused a line: nothing posted, error told
    Posted,
};

struct EntryCommitResult {
    EntryCommitOutcome outcome = EntryCommitOutcome::Refused;
    int lines = 0; // lines posted
    QString error;
    bool commitUnknown = false; // Failed: whether it was stored is not known (error says so)
};

// The texts of the commits.
extern const QString kStocktakeHeaderQuestion; // "单号、仓库号不能为空，是否确认盘点？"
extern const QString kTransferNumberQuestion;  // "移库单号不能为空，是否默认为DH001"
extern const QString kOrderNumberQuestion;     // "单据号不能为空，将默认为DH001，是否确认？"
extern const QString kOrderNumberRequired;     // "单据号不能为空，请先填写单据号！"
extern const QString kSourceRequired;          // "原仓库不能为空"
extern const QString kTargetRequired;          // "目的仓库不能为空"
extern const QString kDefaultNumber;           // "DH001"
extern const QString kDefaultWarehouse;        // "CK001"

// The refusal of a row whose quantity is no number (transfer and order).
QString EntryQuantityRefusal(int row, const QString &text);

// Header checks (defaults written through ui and into header, questions),
// then every row's quantity checked, then one transaction over every row
// whose barcode is not blank, run again should PostgreSQL cancel it for a
// deadlock (documents/transient_retry.h).  now gives each line's time.
EntryCommitResult CommitStockEntry(DbGateway &db, CommLog *log, StockEntryKind kind, StockEntryHeader &header,
                                   const QList<StockEntryRow> &rows, const EntryBarcodeToCode &toCode,
                                   const StockEntryUi &ui, const std::function<QDateTime()> &now = {});

// The shared queries a posted document changes, reopened on their views:
// stocktake PD and PDTJ; transfer KC, and YK when not printing; order the
// order lines; check the order lines when not printing.
void ReloadEntryViews(LoginSession &session, StockEntryKind kind, bool printing);

// "DH" and the time stamp yyyyMMddhhmmss of now; when that is not later than
// the window's last number, the second after the last.
QString NextEntryNumber(const QString &last, const QDateTime &now);

} // namespace vkt
