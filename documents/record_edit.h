#pragma once
// Correcting one saved row: an inbound, outbound, stocktaking or transfer line
// or a stock row.  What the record editor shows per kind of row, and its save:
// the checks, the adjustments of the figures derived from the row (stock in
// KC, counted stock in PDTJ, sales figures in XSTJ) and the row's own update.
//
// A save converts every number before its first statement and runs all of its
// statements in one transaction: it either applies whole or leaves nothing.
#include "core/session.h"
#include "db/gateway.h"
#include "documents/document_posting.h"

#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <functional>

namespace vkt {

// EditMode: the kind of row being edited.
inline const QString kEditInbound = QStringLiteral("RK");
inline const QString kEditOutbound = QStringLiteral("CK");
inline const QString kEditStocktake = QStringLiteral("PD");
inline const QString kEditTransfer = QStringLiteral("YK");
inline const QString kEditStock = QStringLiteral("KC");

// The texts of the editor's status line.
// kNoEditRight comes from core/session.h.
extern const QString kEditEmpty;            // "空数据，无法修改！"
extern const QString kEditFailed;           // "发生错误，修改失败"
extern const QString kEditSaved;            // " 修改成功"
extern const QString kQuantityNotNumber;    // refusal of a quantity that is no number
extern const QString kPriceNotNumber;       // refusal of a price that is no number
extern const QString kQuantityTooLarge;     // refusal of a quantity beyond the figures' bound
extern const QString kPriceTooLarge;        // refusal of a price beyond the figures' bound
extern const QString kEditStale;            // "数据已被修改，请重新查询"

// What an opener puts into the editor for one mode.
struct RecordEditLayout {
    QString mode;
    QString title;             // caption of Title
    QStringList captions;      // Label7 .. Label11 (transfer: .. Label12)
    QStringList columns;       // columns of the row for Edit7 .. Edit11 (transfer: .. Edit12); "" not filled
    bool showsEmployee = true; // Label7, Edit7
    bool showsTarget = false;  // Label12, Edit12, SearchStore2
    bool fixedWarehouse = false; // Edit10 unchangeable, SearchStore hidden
    bool fillsProductCode = true; // SPBarStr
    // Only an outbound line stores its own price; elsewhere Edit6 shows the
    // product's price, which the save never writes, so it is read-only.
    bool editablePrice = false;
};

// The layout of a mode, or null for a text that is no mode.
const RecordEditLayout *FindRecordEditLayout(const QString &mode);

// The quantity field's key filter: whether the character may be typed into
// the field holding text.  Digits, and one decimal point after something,
// with at most two decimals; nothing else (no minus sign).
bool QuantityKeyAccepted(const QString &text, QChar key);

// The trimmed text of a column of the row as people see it; empty when the
// row has no such column or holds NULL.
QString RowText(const QSqlRecord &row, const QString &column);
// The product code the row's stock and counted stock are kept under: its
// 编码, or its 条码 when 编码 is empty.
QString RowProductCode(const QSqlRecord &row);

// The statements of one save, inside one transaction.  Each adjustment moves
// the stored figures by an amount in the database itself, creating the row
// when it is missing; the first failure stops every later statement and the
// transaction rolls back when the writer ends uncommitted.
class EditWriter {
public:
    explicit EditWriter(DbGateway &db);
    ~EditWriter();
    EditWriter(const EditWriter &) = delete;
    EditWriter &operator=(const EditWriter &) = delete;

    bool Ok() const { return error_.isEmpty(); }
    QString Error() const { return error_; }

    // KC: 入库数量 and 库存 by a.
    bool AdjustInboundStock(const QString &code, const QString &warehouse, double a);
    // KC: 出库数量 by a, 库存 by -a.
    bool AdjustOutboundStock(const QString &code, const QString &warehouse, double a);
    // PDTJ: 盘点库存 by a.
    bool AdjustCountedStock(const QString &code, const QString &warehouse, double a);
    // KC: 库存 alone by a.
    bool AdjustStockOnly(const QString &code, const QString &warehouse, double a);
    // XSTJ of the document: adds the three figures; a missing row is created
    // with them, the time and the employee.  An existing row keeps its 时间
    // and 员工编号.
    bool AdjustSalesFigures(const QString &document, double cost, double sales, double profit, const QString &time,
                            const QString &employee);
    // The stored rows of table (KC or PDTJ) under the keys, locked until the
    // transaction ends in the order every other writer takes them: called
    // before a save or delete moves two or more of them.
    bool LockInKeyOrder(const QString &table, const QList<StockKey> &keys);
    // The first row of a SELECT, locked until the transaction ends; an empty
    // record when there is none.
    bool ReadRow(const QString &sql, const QVariantList &values, QSqlRecord *row);
    // An UPDATE of the edited row itself: it must hit exactly that one row.
    bool UpdateOneRow(const QString &sql, const QVariantList &values);

    bool Commit();
    // Commit failed with its answer lost, not found out afterwards: it may
    // have been stored (Error() is CommitUnknownText()).
    bool CommitUnknown() const { return commitUnknown_; }

private:
    bool Run(const QString &sql, const QVariantList &values, int *rowsAffected = nullptr);
    bool Fail(const QString &error);

    DbGateway &db_;
    QList<QSqlQuery> held_; // released after the transaction has ended
    DbTransaction tx_;
    QString error_;
    bool commitUnknown_ = false;
};

// The editor's texts and members at the time "保存" is pressed.
struct RecordEdit {
    QString mode;         // EditMode
    QString employee;     // CurrentEmployee
    QString id;           // Id: the row's 编号
    QString code;         // SPBarStr
    QString warehouse;    // Edit10 (transfer: the source)
    QString oldWarehouse; // OldWarehouse
    QString target;       // Edit12 (transfer only)
    QString oldTarget;    // OldTarget
    QString quantity;     // Edit11
    QString oldQuantity;  // OldQuantity
    QString price;        // Edit6
    QString oldPrice;     // OldPrice
    QString document;     // Edit9 (outbound: the document number)
    double costPrice = 0; // outbound: the product's 进价 of the row the editor was opened on
    QString time;         // "yyyy-MM-dd HH:mm:ss", for a new XSTJ row
};

enum class EditField { None, Warehouse, Quantity, Price, Target };

struct RecordEditOutcome {
    bool saved = false;
    QString warn;                     // the text for Warn; empty after a save
    EditField focus = EditField::None; // where the user is sent to correct it
};

// The save of the record editor.  Refusals and failures come back in warn
// with nothing written; a save PostgreSQL cancelled for a deadlock runs again.
RecordEditOutcome SaveRecordEdit(DbGateway &db, const RecordEdit &edit);

// The "编辑" entries of the query windows open the editor through here, so
// that they need not know the editor window: it installs itself at start-up.
// requery re-runs the opener's query after a save.
using RecordEditOpener =
    std::function<void(const QString &mode, const QSqlRecord &row, std::function<void()> requery)>;
void SetRecordEditOpener(RecordEditOpener opener);
// Does nothing while no editor is installed.
void OpenRecordEditor(const QString &mode, const QSqlRecord &row, std::function<void()> requery);

} // namespace vkt
