#include "line_deletion.h"

#include "core/barcode_cut.h"
#include "core/number_format.h"
#include "db/gateway.h"
#include "documents/line_set_posting.h"
#include "documents/record_edit.h"

#include <QSqlRecord>
#include <cmath>
#include <memory>
#include <vector>

namespace vkt {

namespace {

// A figure that float arithmetic left a hair away from zero is zero.
constexpr double kEmptied = 1e-6;

bool Zero(double v) { return std::fabs(v) <= kEmptied; }

QVariant Txt(const QString &s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

// The columns of a line kind.
struct LineTable {
    QString table, quantity, warehouse, document;
};

LineTable TableOf(DocumentKind kind)
{
    if (kind == DocumentKind::Inbound)
        return {QStringLiteral("RK"), QStringLiteral("入库数量"), QStringLiteral("入库仓库"), QStringLiteral("入库单据")};
    return {QStringLiteral("CK"), QStringLiteral("出库数量"), QStringLiteral("出库仓库"), QStringLiteral("出库单据")};
}

// The statements of one delete inside its transaction; the first failure
// ends it and the transaction rolls back when the object goes.
class Deletion {
  public:
    Deletion(DbGateway &db, DocumentKind kind, const BarcodeToCodeFn &toCode)
        : db_(db), kind_(kind), cols_(TableOf(kind)), toCode_(toCode), tx_(db)
    {
        if (!tx_.Active())
            Fail(db.IsOpen() ? QStringLiteral("BEGIN failed") : QStringLiteral("database not open"));
    }

    bool Ok() const { return error_.isEmpty(); }

    bool Fail(const QString &error)
    {
        if (error_.isEmpty())
            error_ = error.isEmpty() ? QStringLiteral("statement failed") : error;
        return false;
    }

    bool Run(const QString &sql, const QVariantList &values, DbResult **out = nullptr)
    {
        if (!Ok())
            return false;
        // Kept until the transaction has ended: PostgreSQL cannot release a
        // statement inside a transaction that a failure has aborted.
        held_.push_back(std::make_unique<DbResult>(db_.Exec(sql, values)));
        DbResult &r = *held_.back();
        if (!r.Ok())
            return Fail(r.errorText.isEmpty() ? QStringLiteral("statement failed: %1").arg(sql) : r.errorText);
        if (out)
            *out = &r;
        return true;
    }

    // Removes the line and takes it back; false when it was not there, or
    // when it is no longer what the window showed (Changed()).
    bool DeleteLine(qint64 key, bool batch, const QSqlRecord &shown = QSqlRecord())
    {
        SavedLine line;
        if (!ReadLine(key, &line))
            return false;
        if (!shown.isEmpty() && !AsShown(line, shown)) {
            changed_ = true;
            return false;
        }
        DbResult *r = nullptr;
        if (!Run(QStringLiteral("DELETE FROM %1 WHERE 编号 = ?").arg(cols_.table), {key}, &r))
            return false;
        // Someone else's delete got there first: nothing to take back.
        if (r->RowsAffected() != 1)
            return false;
        if (!(batch ? TakeBackStockOfBatch(line) : TakeBackStockOfOne(line)))
            return false;
        if (kind_ == DocumentKind::Outbound && !TakeBackSales(line))
            return false;
        return true;
    }

    bool Commit()
    {
        if (Ok() && !tx_.Commit()) {
            commitUnknown_ = db_.LastCommitUnknown();
            Fail(CommitFailedText(db_, QStringLiteral("COMMIT failed")));
        }
        return Ok();
    }
    bool CommitUnknown() const { return commitUnknown_; }

    QString Error() const { return error_; }
    bool Changed() const { return changed_; }

    // Between lines the transaction is healthy, so the statements of the
    // lines done can go back to the gateway; a batch of a million lines
    // would otherwise hold all of them.
    void ReleaseHeld()
    {
        if (Ok())
            held_.clear();
    }

  private:
    // The columns the grid's row holds agree with the stored line.
    bool AsShown(const SavedLine &l, const QSqlRecord &shown) const
    {
        auto has = [&](const QString &c) { return shown.indexOf(c) >= 0; };
        if (has(cols_.quantity) && !SameFigure(l.quantity, RowText(shown, cols_.quantity)))
            return false;
        if (has(cols_.warehouse) && RowText(shown, cols_.warehouse) != l.warehouse)
            return false;
        const QString price = QStringLiteral("售价");
        return kind_ != DocumentKind::Outbound || !has(price) || SameFigure(l.salePrice, RowText(shown, price));
    }

    bool ReadLine(qint64 key, SavedLine *line)
    {
        const bool outbound = kind_ == DocumentKind::Outbound;
        DbResult *r = nullptr;
        if (!Run(QStringLiteral("SELECT 条码, 编码, %1, %2, %3%4 FROM %5 WHERE 编号 = ?")
                         .arg(cols_.quantity, cols_.warehouse, cols_.document,
                              outbound ? QStringLiteral(", 售价") : QString(), cols_.table) +
                     db_.Dialect().ForUpdate(),
                 {key}, &r) ||
            !r->Next())
            return false;
        *line = SavedLineOf(*r, 0, outbound, toCode_);
        return true;
    }

    // The movement of the line, negated: a missing row is created with it.
    bool TakeBackStockOfOne(const SavedLine &l)
    {
        const double q = l.quantity;
        const bool in = kind_ == DocumentKind::Inbound;
        return Run(QStringLiteral("INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES (?, ?, ?, ?, ?) "
                                  "ON CONFLICT (条码, 仓库) DO UPDATE SET "
                                  "入库数量 = COALESCE(KC.入库数量, 0) + excluded.入库数量, "
                                  "出库数量 = COALESCE(KC.出库数量, 0) + excluded.出库数量, "
                                  "库存 = COALESCE(KC.库存, 0) + excluded.库存"),
                   {Txt(l.productCode), in ? -q : 0.0, in ? 0.0 : -q, Txt(l.warehouse), in ? -q : q});
    }

    // The batch: a row that the line empties goes, a missing row stays missing.
    bool TakeBackStockOfBatch(const SavedLine &l)
    {
        const double q = l.quantity;
        const bool in = kind_ == DocumentKind::Inbound;
        DbResult *r = nullptr;
        if (!Run(QStringLiteral("SELECT 入库数量, 出库数量, 库存 FROM KC WHERE 条码 = ? AND 仓库 = ?") +
                     db_.Dialect().ForUpdate(),
                 {Txt(l.productCode), Txt(l.warehouse)}, &r))
            return false;
        if (!r->Next())
            return true;
        const double inbound = r->Value(0).toDouble(), outbound = r->Value(1).toDouble(),
                     stock = r->Value(2).toDouble();
        const bool emptied = in ? Zero(outbound) && Zero(inbound - q) && Zero(stock - q)
                                : Zero(inbound) && Zero(outbound - q) && Zero(stock + q);
        const QVariantList key = {Txt(l.productCode), Txt(l.warehouse)};
        if (emptied)
            return Run(QStringLiteral("DELETE FROM KC WHERE 条码 = ? AND 仓库 = ?"), key);
        if (in)
            return Run(QStringLiteral("UPDATE KC SET 入库数量 = COALESCE(入库数量, 0) - ?, 库存 = COALESCE(库存, 0) - ? "
                                      "WHERE 条码 = ? AND 仓库 = ?"),
                       QVariantList{q, q} + key);
        return Run(QStringLiteral("UPDATE KC SET 出库数量 = COALESCE(出库数量, 0) - ?, 库存 = COALESCE(库存, 0) + ? "
                                  "WHERE 条码 = ? AND 仓库 = ?"),
                   QVariantList{q, q} + key);
    }

    // The line's figures out of its document's XSTJ row, cost at today's
    // purchase price; an emptied row goes, a missing row is never created.
    bool TakeBackSales(const SavedLine &l)
    {
        double cost = 0;
        if (!l.storedCode.isEmpty()) {
            DbResult *p = nullptr;
            if (!Run(QStringLiteral("SELECT 进价 FROM JBZL WHERE 条码 = ?"), {Txt(l.storedCode)}, &p))
                return false;
            if (p->Next())
                cost = p->Value(0).toDouble();
        }
        const double q = l.quantity;
        const double s = q * l.salePrice, c = q * cost, pr = q * (l.salePrice - cost);
        DbResult *r = nullptr;
        if (!Run(QStringLiteral("SELECT 成本, 销售额, 利润 FROM XSTJ WHERE 出库单据 = ?") + db_.Dialect().ForUpdate(),
                 {Txt(l.document)}, &r))
            return false;
        if (!r->Next())
            return true;
        const bool emptied =
            Zero(r->Value(0).toDouble() - c) && Zero(r->Value(1).toDouble() - s) && Zero(r->Value(2).toDouble() - pr);
        if (emptied)
            return Run(QStringLiteral("DELETE FROM XSTJ WHERE 出库单据 = ?"), {Txt(l.document)});
        return Run(QStringLiteral("UPDATE XSTJ SET 成本 = COALESCE(成本, 0) - ?, 销售额 = COALESCE(销售额, 0) - ?, "
                                  "利润 = COALESCE(利润, 0) - ? WHERE 出库单据 = ?"),
                   {c, s, pr, Txt(l.document)});
    }

    DbGateway &db_;
    DocumentKind kind_;
    LineTable cols_;
    BarcodeToCodeFn toCode_;
    std::vector<std::unique_ptr<DbResult>> held_; // destroyed after tx_
    DbTransaction tx_;
    QString error_;
    bool changed_ = false;
    bool commitUnknown_ = false;
};

DeleteResult Failed(const QString &error, bool commitUnknown = false)
{
    DeleteResult r;
    r.outcome = DeleteOutcome::Failed;
    r.error = error;
    r.commitUnknown = commitUnknown;
    return r;
}

DeleteResult DeleteAll(Deletion &d, const QList<qint64> &keys)
{
    DeleteResult result;
    for (qint64 key : keys) {
        if (d.DeleteLine(key, true))
            ++result.linesDeleted;
        if (!d.Ok())
            return Failed(d.Error());
        d.ReleaseHeld();
    }
    if (!d.Commit())
        return Failed(d.Error(), d.CommitUnknown());
    result.outcome = DeleteOutcome::Deleted;
    return result;
}

} // namespace

bool MayDeleteOneLine(const QString &currentEmployee) { return currentEmployee == QLatin1String("01"); }

std::optional<qint64> LineKeyFromText(const QString &text)
{
    bool ok = false;
    const qint64 key = TrimControl(text).toLongLong(&ok);
    if (!ok || key == 0)
        return std::nullopt;
    return key;
}

DeleteResult DeleteSavedLine(DbGateway &db, DocumentKind kind, qint64 key, const BarcodeToCodeFn &toCode,
                             const QSqlRecord &shown)
{
    Deletion d(db, kind, toCode);
    const bool deleted = d.DeleteLine(key, false, shown);
    if (!d.Ok())
        return Failed(d.Error());
    DeleteResult result;
    if (!deleted) {
        // Nothing was changed; the transaction just ends.
        result.outcome = d.Changed() ? DeleteOutcome::Changed : DeleteOutcome::NotThere;
        return result;
    }
    if (!d.Commit())
        return Failed(d.Error(), d.CommitUnknown());
    result.outcome = DeleteOutcome::Deleted;
    result.linesDeleted = 1;
    return result;
}

std::optional<qint64> HighestLineKey(DbGateway &db, DocumentKind kind, QString *error)
{
    const QString table = TableOf(kind).table;
    auto fail = [&](const QString &text) -> std::optional<qint64> {
        if (error)
            *error = text.isEmpty() ? db.LastErrorText() : text;
        return std::nullopt;
    };
    // On PostgreSQL a line may hold a key below the highest one seen while
    // its transaction is still open: the bound waits for such lines (a
    // posting's moment), so that every line under it is committed and shown.
    const QString wait = db.Dialect().WaitForWriters(table);
    std::optional<DbTransaction> tx;
    if (!wait.isEmpty()) {
        tx.emplace(db);
        if (!tx->Active())
            return fail(QString());
        if (DbResult w = db.Exec(wait); !w.Ok())
            return fail(w.errorText);
    }
    qint64 highest = 0;
    {
        DbResult r = db.Exec(QStringLiteral("SELECT MAX(编号) FROM %1").arg(table));
        if (!r.Ok() || !r.Next())
            return fail(r.errorText);
        highest = r.Value(0).toLongLong();
    }
    if (tx && !tx->Commit())
        return fail(QString());
    return highest;
}

namespace {

DeleteResult ResultOf(const LineSetResult &set)
{
    if (set.commitUnknown)
        return Failed(CommitUnknownText(), true);
    if (!set.ok)
        return Failed(set.error);
    DeleteResult result;
    result.outcome = DeleteOutcome::Deleted;
    result.linesDeleted = set.posted;
    return result;
}

} // namespace

DeleteResult DeleteQueriedLines(DbGateway &db, DocumentKind kind, const QString &detailSql,
                                const QVariantList &values, const BarcodeToCodeFn &toCode, std::optional<qint64> upTo,
                                const std::function<void(int lines)> &found)
{
    // The keys are read before the write begins, so the write lock is held
    // for the set's statements only (a filter may read every line): a line
    // deleted meanwhile is passed over, one changed meanwhile is taken back
    // as it is stored then.
    QList<qint64> keys;
    {
        DbResult r = db.Exec(detailSql, values);
        if (!r.Ok())
            return Failed(r.errorText.isEmpty() ? QStringLiteral("statement failed") : r.errorText);
        const int column = r.query.record().indexOf(QStringLiteral("编号"));
        if (column < 0)
            return Failed(QStringLiteral("the query returns no 编号 column"));
        while (r.Next()) {
            const qint64 key = r.Value(column).toLongLong();
            if (!upTo || key <= *upTo)
                keys << key;
        }
    }
    if (found)
        found(int(keys.size()));
    return ResultOf(DeleteLineSet(db, kind, keys, toCode));
}

DeleteResult DeleteSavedLines(DbGateway &db, DocumentKind kind, const QList<qint64> &keys,
                              const BarcodeToCodeFn &toCode)
{
    return ResultOf(DeleteLineSet(db, kind, keys, toCode));
}

DeleteResult DeleteSavedLinesOneByOne(DbGateway &db, DocumentKind kind, const QList<qint64> &keys,
                                      const BarcodeToCodeFn &toCode)
{
    Deletion d(db, kind, toCode);
    if (!d.Ok())
        return Failed(d.Error());
    return DeleteAll(d, keys);
}

QString DeleteRefusedText() { return QStringLiteral("当前登陆账号 没有删除的权限!"); }
QString DeleteOneQuestion() { return QStringLiteral("是否删除该条数据？"); }
QString DeleteOneFailedText() { return QStringLiteral("未知错误，删除失败!"); }
QString DeleteBatchQuestion() { return QStringLiteral("是否确认删除 明细表中显示的 所有数据？"); }
QString DeleteBatchDoneText(int lines) { return QStringLiteral("删除成功，共删除 %1 条").arg(lines); }
QString DeleteProgressText(int lines) { return QStringLiteral("正在删除数据    条数： %1").arg(lines); }
QString DeleteBatchFailedText(const QString &error)
{
    return QStringLiteral("删除失败，数据没有任何改动：%1").arg(error);
}

} // namespace vkt
