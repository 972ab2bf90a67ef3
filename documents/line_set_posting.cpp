#include "line_set_posting.h"

#include "core/barcode_cut.h"
#include "core/comm_log.h"
#include "db/gateway.h"
#include "documents/posting_runner.h"

#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

namespace vkt {

namespace {

// Rows per statement: well inside either database's bound values.  On
// SQLite (no round trip to save) fewer: its cost per bound value grows with
// the values of the statement, and 50 rows wrote the stock twice as fast.
constexpr int kRows = 500;
constexpr int kSqliteRows = 50;

QVariant Txt(const QString &s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

QString DashedTime(QString time) { return time.replace(QLatin1Char('/'), QLatin1Char('-')); }

QVariant Figure(const std::optional<double> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
}

QString Placeholders(int width)
{
    QStringList marks;
    for (int i = 0; i < width; ++i)
        marks << QStringLiteral("?");
    return QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

using Key = QStringList;
using Figures = QVector<std::optional<double>>;
using Texts = QVector<std::optional<QString>>;

// The statements of one set; a refused line is named by its index.
class SetPosting : public PostingRunner {
  public:
    using PostingRunner::PostingRunner;

    int Rows() { return Db().Kind() == DbKind::Access ? kSqliteRows : kRows; }

    bool Fail(const QString &error, int index = -1)
    {
        if (Ok())
            failedIndex_ = index;
        return PostingRunner::Fail(error);
    }

    // head + "(?, ...), (?, ...)" + tail for every Rows() rows.
    bool RunRows(const QString &head, const QString &tail, int width, const QVector<QVariantList> &rows)
    {
        const QString mark = Placeholders(width);
        for (int from = 0; from < rows.size(); from += Rows()) {
            const int n = std::min<int>(Rows(), rows.size() - from);
            QStringList marks;
            QVariantList values;
            for (int i = from; i < from + n; ++i) {
                marks << mark;
                values << rows[i];
            }
            if (!Run(head + marks.join(QStringLiteral(", ")) + tail, values))
                return false;
        }
        return true;
    }

    bool Insert(const QString &table, const QStringList &columns, const QVector<QVariantList> &rows)
    {
        return RunRows(QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table, columns.join(QStringLiteral(", "))),
                       QString(), int(columns.size()), rows);
    }

    // The quantity by the rule, its log line written (or kept in *later, for
    // a line that logs more after it); nothing when refused.
    std::optional<double> Quantity(QuantityRule rule, LineKind kind, const QString &text, int index,
                                   QString *later = nullptr)
    {
        const QuantityValue q = ApplyQuantityRule(rule, kind, text);
        if (!q.ok) {
            Fail(q.error, index);
            return std::nullopt;
        }
        if (later)
            *later = q.logLine;
        else
            Log(q.logLine);
        return q.value;
    }

    LineSetResult Finish(int lines)
    {
        LineSetResult result;
        result.ok = Commit();
        result.error = Error();
        result.failedIndex = failedIndex_;
        result.posted = result.ok ? lines : 0;
        return result;
    }

  private:
    int failedIndex_ = -1;
};

// What a running-total table looks like to the set.
struct TotalsShape {
    QString table;
    QStringList keys;    // the row's key columns
    QStringList figures; // the REAL columns the postings move
    QStringList texts;   // text columns the postings write
    QVector<bool> textOnCreateOnly; // per text: written when the row is created only
    bool uniqueKey = true; // an index holds one row per key; else the first row by 编号 takes the moves
};

struct TotalsRow {
    bool present = false; // stored, or created by an earlier line of the set
    bool stored = false;
    QVariant id;
    int created = -1; // order among the rows the set creates
    bool removed = false; // stored, and deleted by the set
    Figures figures;
    Texts texts;
};

// The rows of a running-total table that a set moves: read once and locked,
// moved in memory line by line, written back at the end.
class Totals {
  public:
    explicit Totals(TotalsShape shape) : s_(std::move(shape)) {}

    void Want(const Key &key) { rows_.try_emplace(key); }

    // Takes the key locks of a table without a unique key (PostgreSQL: two
    // servers must not both create a key's row), in one order.
    bool LockKeys(SetPosting &p)
    {
        if (s_.uniqueKey || p.Db().Dialect().KeyLock().isEmpty())
            return true;
        std::set<qint64> hashes;
        for (const auto &[key, row] : rows_)
            hashes.insert(PostingKeyHash(QStringList{s_.table} + key));
        QVariantList all(hashes.begin(), hashes.end());
        for (int from = 0; from < all.size(); from += kRows) {
            const QVariantList part = all.mid(from, kRows);
            if (!p.Run(p.Db().Dialect().KeyLocks(int(part.size())), part))
                return false;
        }
        return true;
    }

    // Reads the stored rows of every wanted key, locked, in key order.
    bool Load(SetPosting &p)
    {
        if (!LockKeys(p))
            return false;
        const int width = int(s_.keys.size());
        // The keys as a table of constants joined to the rows: each is found
        // by its index (an IN over row values scans the whole index).
        QStringList columns, order, join;
        columns << (s_.uniqueKey ? QStringLiteral("NULL") : s_.table + QStringLiteral(".编号"));
        for (int k = 0; k < width; ++k) {
            columns << s_.table + QLatin1Char('.') + s_.keys[k];
            order << s_.table + QLatin1Char('.') + s_.keys[k];
            join << QStringLiteral("%1.%2 = v.column%3").arg(s_.table, s_.keys[k]).arg(k + 1);
        }
        for (const QString &c : s_.figures + s_.texts)
            columns << s_.table + QLatin1Char('.') + c;
        if (!s_.uniqueKey)
            order << s_.table + QStringLiteral(".编号");
        const QString lock = p.Db().Dialect().ForUpdate();
        std::vector<Key> keys;
        for (const auto &[key, row] : rows_)
            keys.push_back(key);
        const size_t rows = size_t(p.Rows());
        for (size_t from = 0; from < keys.size(); from += rows) {
            const size_t to = std::min(keys.size(), from + rows);
            QStringList marks;
            QVariantList values;
            for (size_t i = from; i < to; ++i) {
                marks << Placeholders(width);
                for (const QString &part : keys[i])
                    values << Txt(part);
            }
            DbResult r;
            if (!p.Run(QStringLiteral("SELECT %1 FROM (VALUES %2) AS v JOIN %3 ON %4 ORDER BY %5")
                               .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), s_.table,
                                    join.join(QStringLiteral(" AND ")), order.join(QStringLiteral(", "))) +
                           (lock.isEmpty() ? QString() : lock + QStringLiteral(" OF ") + s_.table),
                       values, &r))
                return false;
            while (r.Next()) {
                Key key;
                for (int k = 0; k < width; ++k)
                    key << r.Value(1 + k).toString();
                auto it = rows_.find(key);
                if (it == rows_.end() || it->second.present)
                    continue; // not ours, or not the key's first row
                TotalsRow &row = it->second;
                row.present = row.stored = true;
                row.id = r.Value(0);
                int c = 1 + width;
                for (int f = 0; f < s_.figures.size(); ++f, ++c)
                    row.figures << (r.Value(c).isNull() ? std::nullopt : std::optional<double>(r.Value(c).toDouble()));
                for (int t = 0; t < s_.texts.size(); ++t, ++c)
                    row.texts << (r.Value(c).isNull() ? std::nullopt : std::optional<QString>(r.Value(c).toString()));
            }
            r.query.finish();
        }
        return true;
    }

    // The key's row as it stands before the next move (not present: none).
    const TotalsRow &Row(const Key &key) { return rows_[key]; }

    // The key's row goes (a delete's emptied row); a later move would create it again.
    void Remove(const Key &key)
    {
        TotalsRow &row = rows_[key];
        row.present = false;
        row.removed = row.stored;
    }

    // One posting's move: a missing row is created with the create figures
    // and every text; a present one adds each delta that is set to its
    // figure (an empty figure counting 0) and takes the texts not kept for
    // creation.
    void Move(const Key &key, const Figures &create, const Figures &delta, const Texts &texts)
    {
        TotalsRow &row = rows_[key];
        if (!row.present) {
            row.present = true;
            row.created = created_++;
            row.figures = create;
            row.texts = texts;
            return;
        }
        for (int f = 0; f < delta.size(); ++f)
            if (delta[f])
                row.figures[f] = row.figures[f].value_or(0) + *delta[f];
        for (int t = 0; t < texts.size(); ++t)
            if (!s_.textOnCreateOnly[t])
                row.texts[t] = texts[t];
    }

    bool Write(SetPosting &p)
    {
        const QStringList columns = s_.keys + s_.figures + s_.texts;
        std::vector<std::pair<int, const Key *>> created;
        QVector<QVariantList> stored;
        std::vector<const Key *> removed;
        for (const auto &[key, row] : rows_) {
            if (row.removed)
                removed.push_back(&key);
            else if (row.stored)
                stored << Values(key, row, true);
            else if (row.present)
                created.push_back({row.created, &key});
        }
        if (!WriteRemoved(p, removed))
            return false;
        std::sort(created.begin(), created.end());
        QVector<QVariantList> fresh;
        for (const auto &[order, key] : created)
            fresh << Values(*key, rows_[*key], false);

        // Stored rows are locked: their new figures are written whole.
        QStringList assign;
        for (const QString &c : s_.figures + s_.texts)
            assign << QStringLiteral("%1 = excluded.%1").arg(c);
        const QString target = s_.uniqueKey ? s_.keys.join(QStringLiteral(", ")) : QStringLiteral("编号");
        const QStringList storedColumns = (s_.uniqueKey ? QStringList() : QStringList{QStringLiteral("编号")}) + columns;
        if (!p.RunRows(QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(s_.table, storedColumns.join(QStringLiteral(", "))),
                       QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2").arg(target, assign.join(QStringLiteral(", "))),
                       int(storedColumns.size()), stored))
            return false;

        // A row created meanwhile by another server (a unique key only: the
        // key locks keep the others out) takes the set's moves on top.
        QString tail;
        if (s_.uniqueKey) {
            QStringList add;
            for (const QString &c : s_.figures)
                add << QStringLiteral("%1 = CASE WHEN excluded.%1 IS NULL THEN %2.%1 ELSE COALESCE(%2.%1, 0) + excluded.%1 END")
                           .arg(c, s_.table);
            for (int t = 0; t < s_.texts.size(); ++t)
                if (!s_.textOnCreateOnly[t])
                    add << QStringLiteral("%1 = excluded.%1").arg(s_.texts[t]);
            tail = QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2").arg(target, add.join(QStringLiteral(", ")));
        }
        return p.RunRows(QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(s_.table, columns.join(QStringLiteral(", "))),
                         tail, int(columns.size()), fresh);
    }

  private:
    // Rows per DELETE: a key of several columns is an OR of equalities
    // (each found by the key's index), kept well inside SQLite's depth of
    // expressions.
    static constexpr int kRemovedRows = 100;

    bool WriteRemoved(SetPosting &p, const std::vector<const Key *> &removed)
    {
        const int width = int(s_.keys.size());
        QStringList equal;
        for (const QString &k : s_.keys)
            equal << k + QStringLiteral(" = ?");
        const QString one = QLatin1Char('(') + equal.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        for (size_t from = 0; from < removed.size(); from += kRemovedRows) {
            const size_t to = std::min(removed.size(), from + kRemovedRows);
            QStringList any;
            QVariantList values;
            for (size_t i = from; i < to; ++i) {
                any << one;
                for (int k = 0; k < width; ++k)
                    values << Txt(removed[i]->value(k));
            }
            if (!p.Run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(s_.table, any.join(QStringLiteral(" OR "))), values))
                return false;
        }
        return true;
    }

    QVariantList Values(const Key &key, const TotalsRow &row, bool withId) const
    {
        QVariantList v;
        if (withId && !s_.uniqueKey)
            v << row.id;
        for (const QString &k : key)
            v << Txt(k);
        for (const auto &f : row.figures)
            v << Figure(f);
        for (const auto &t : row.texts)
            v << (t ? Txt(*t) : QVariant(QMetaType::fromType<QString>()));
        return v;
    }

    TotalsShape s_;
    std::map<Key, TotalsRow> rows_;
    int created_ = 0;
};

TotalsShape StockShape()
{
    return {QStringLiteral("KC"),
            {QStringLiteral("条码"), QStringLiteral("仓库")},
            {QStringLiteral("入库数量"), QStringLiteral("出库数量"), QStringLiteral("库存")},
            {},
            {},
            true};
}

// MoveStock of the one-by-one postings: all three figures move, a missing
// row is created with them.
void MoveStock(Totals &kc, const QString &code, const QString &warehouse, double in, double out, double stock)
{
    const Figures f = {in, out, stock};
    kc.Move({code, warehouse}, f, f, {});
}

} // namespace

std::map<QString, ProductPrices> ReadProductPriceSet(DbGateway &db, const QStringList &codes, QString *error)
{
    std::map<QString, ProductPrices> prices;
    const std::set<QString> distinct(codes.begin(), codes.end());
    const QStringList all(distinct.begin(), distinct.end());
    for (int from = 0; from < all.size(); from += kRows) {
        const QStringList part = all.mid(from, kRows);
        QStringList marks;
        QVariantList values;
        for (const QString &code : part) {
            marks << QStringLiteral("?");
            values << Txt(code);
        }
        DbResult r = db.Exec(
            QStringLiteral("SELECT 条码, 售价, 进价 FROM JBZL WHERE 条码 IN (%1)").arg(marks.join(QStringLiteral(", "))),
            values);
        if (!r.Ok()) {
            if (error)
                *error = r.errorText;
            return {};
        }
        while (r.Next())
            prices.try_emplace(r.Value(0).toString(), ProductPrices{true, r.Value(1).toDouble(), r.Value(2).toDouble()});
    }
    return prices;
}

LineSetResult PostInboundLineSet(DbGateway &db, CommLog *log, const QList<InboundLine> &lines, QuantityRule rule)
{
    SetPosting p(db, log);
    Totals kc(StockShape());
    QVector<double> q;
    for (int i = 0; i < lines.size() && p.Ok(); ++i) {
        const std::optional<double> v = p.Quantity(rule, LineKind::Inbound, lines[i].quantityText, i);
        q << v.value_or(0);
        kc.Want({lines[i].productCode, lines[i].warehouse});
    }
    if (!kc.Load(p))
        return p.Finish(0);
    QVector<QVariantList> rows;
    for (int i = 0; i < lines.size(); ++i) {
        const InboundLine &l = lines[i];
        rows << QVariantList{Txt(l.warehouse), Txt(l.document), Txt(l.barcode), q[i], Txt(DashedTime(l.time)),
                             Txt(l.employee), Txt(l.productCode)};
        MoveStock(kc, l.productCode, l.warehouse, q[i], 0, q[i]);
    }
    if (p.Insert(QStringLiteral("RK"),
                 {QStringLiteral("入库仓库"), QStringLiteral("入库单据"), QStringLiteral("条码"),
                  QStringLiteral("入库数量"), QStringLiteral("入库时间"), QStringLiteral("员工编号"),
                  QStringLiteral("编码")},
                 rows))
        kc.Write(p);
    return p.Finish(int(lines.size()));
}

LineSetResult PostOutboundLineSet(DbGateway &db, CommLog *log, const QList<OutboundLine> &lines,
                                  const OutboundSetOptions &options)
{
    SetPosting p(db, log);
    Totals kc(StockShape());
    Totals xstj({QStringLiteral("XSTJ"),
                 {QStringLiteral("出库单据")},
                 {QStringLiteral("成本"), QStringLiteral("销售额"), QStringLiteral("利润")},
                 {QStringLiteral("时间"), QStringLiteral("员工编号")},
                 {false, true},
                 true});
    QVector<double> q;
    QStringList quantityLogs; // logged with the line's low-stock line, in the lines' order
    for (int i = 0; i < lines.size() && p.Ok(); ++i) {
        quantityLogs << QString();
        q << p.Quantity(options.quantityRule, LineKind::Outbound, lines[i].quantityText, i, &quantityLogs.last())
                 .value_or(0);
        kc.Want({lines[i].productCode, lines[i].warehouse});
        if (options.salesFigures)
            xstj.Want({lines[i].document});
    }
    if (!kc.Load(p) || !xstj.Load(p))
        return p.Finish(0);
    QVector<QVariantList> rows;
    for (int i = 0; i < lines.size(); ++i) {
        const OutboundLine &l = lines[i];
        p.Log(quantityLogs[i]);
        if (options.warnLowStock) {
            const TotalsRow &row = kc.Row({l.productCode, l.warehouse});
            const double before = row.present ? row.figures[2].value_or(0) : 0;
            if (!(before >= q[i]))
                p.Log(QStringLiteral("提示|在仓库%1里边，条码%2库存不足").arg(l.warehouse, l.barcode));
        }
        const double price = ApplyPriceRule(options.priceRule, l.priceText, l.sixthFieldText, l.listSalePrice);
        const QString time = DashedTime(l.time);
        // As one by one: an empty customer stays unset.
        const QVariant customer =
            l.customer.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : Txt(l.customer);
        rows << QVariantList{Txt(l.warehouse), Txt(l.document), Txt(l.barcode), q[i], Txt(time), Txt(l.employee),
                             price, Txt(l.productCode), customer};
        MoveStock(kc, l.productCode, l.warehouse, 0, q[i], -q[i]);
        if (options.salesFigures) {
            const Figures plain = {l.costPrice * q[i], price * q[i], (price - l.costPrice) * q[i]};
            xstj.Move({l.document}, plain, plain, {time, l.employee});
        }
    }
    if (p.Insert(QStringLiteral("CK"),
                 {QStringLiteral("出库仓库"), QStringLiteral("出库单据"), QStringLiteral("条码"),
                  QStringLiteral("出库数量"), QStringLiteral("出库时间"), QStringLiteral("员工编号"),
                  QStringLiteral("售价"), QStringLiteral("编码"), QStringLiteral("客户编号")},
                 rows) &&
        kc.Write(p))
        xstj.Write(p);
    return p.Finish(int(lines.size()));
}

LineSetResult PostStocktakeLineSet(DbGateway &db, CommLog *log, const QList<StocktakeLine> &lines,
                                   QuantityRule rule)
{
    SetPosting p(db, log);
    Totals pdtj({QStringLiteral("PDTJ"), {QStringLiteral("条码"), QStringLiteral("仓库")}, {QStringLiteral("盘点库存")},
                 {}, {}, true});
    QVector<double> q;
    for (int i = 0; i < lines.size() && p.Ok(); ++i) {
        q << p.Quantity(rule, LineKind::Stocktake, lines[i].quantityText, i).value_or(0);
        pdtj.Want({lines[i].productCode, lines[i].warehouse});
    }
    if (!pdtj.Load(p))
        return p.Finish(0);
    QVector<QVariantList> rows;
    for (int i = 0; i < lines.size(); ++i) {
        const StocktakeLine &l = lines[i];
        rows << QVariantList{Txt(l.barcode), q[i], Txt(l.warehouse), Txt(l.document), Txt(DashedTime(l.time)),
                             Txt(l.employee), Txt(l.productCode)};
        pdtj.Move({l.productCode, l.warehouse}, {q[i]}, {q[i]}, {});
    }
    if (pdtj.Write(p))
        p.Insert(QStringLiteral("PD"),
                 {QStringLiteral("条码"), QStringLiteral("盘点库存"), QStringLiteral("仓库"), QStringLiteral("单号"),
                  QStringLiteral("盘点时间"), QStringLiteral("员工编号"), QStringLiteral("编码")},
                 rows);
    return p.Finish(int(lines.size()));
}

LineSetResult PostTransferLineSet(DbGateway &db, CommLog *log, const QList<TransferLine> &lines, QuantityRule rule)
{
    SetPosting p(db, log);
    Totals kc(StockShape());
    QVector<double> q;
    for (int i = 0; i < lines.size() && p.Ok(); ++i) {
        q << p.Quantity(rule, LineKind::Transfer, lines[i].quantityText, i).value_or(0);
        kc.Want({lines[i].productCode, lines[i].source});
        kc.Want({lines[i].productCode, lines[i].target});
    }
    if (!kc.Load(p))
        return p.Finish(0);
    QVector<QVariantList> rows;
    for (int i = 0; i < lines.size(); ++i) {
        const TransferLine &l = lines[i];
        rows << QVariantList{Txt(l.barcode), q[i], Txt(DashedTime(l.time)), Txt(l.document), Txt(l.source),
                             Txt(l.target), Txt(l.employee), Txt(l.productCode)};
        if (l.source == l.target) {
            MoveStock(kc, l.productCode, l.source, 0, 0, 0);
            continue;
        }
        // The warehouses in the order the one-by-one posting moves them.
        const bool sourceFirst = !(l.target < l.source);
        MoveStock(kc, l.productCode, sourceFirst ? l.source : l.target, 0, 0, sourceFirst ? -q[i] : q[i]);
        MoveStock(kc, l.productCode, sourceFirst ? l.target : l.source, 0, 0, sourceFirst ? q[i] : -q[i]);
    }
    if (p.Insert(QStringLiteral("YK"),
                 {QStringLiteral("条码"), QStringLiteral("数量"), QStringLiteral("移库时间"), QStringLiteral("移库单号"),
                  QStringLiteral("原仓库"), QStringLiteral("目的仓库"), QStringLiteral("员工编号"),
                  QStringLiteral("编码")},
                 rows))
        kc.Write(p);
    return p.Finish(int(lines.size()));
}

namespace {

TotalsShape OrderShape()
{
    return {QStringLiteral("YD"),
            {QStringLiteral("条码"), QStringLiteral("单据")},
            {QStringLiteral("应扫数量"), QStringLiteral("已扫数量")},
            {QStringLiteral("时间"), QStringLiteral("员工编号")},
            {false, false},
            false};
}

// Order lines (check false) or check lines: the first YD row of the key
// takes the quantity, a missing one is created.
struct YdLine {
    QString barcode, order, quantityText, time;
    std::optional<QString> employee; // check lines write theirs; order lines create with ""
};

LineSetResult PostYdLineSet(DbGateway &db, CommLog *log, const QVector<YdLine> &lines, QuantityRule rule, bool check)
{
    SetPosting p(db, log);
    Totals yd(OrderShape());
    QVector<double> q;
    for (int i = 0; i < lines.size() && p.Ok(); ++i) {
        q << p.Quantity(rule, check ? LineKind::Check : LineKind::Order, lines[i].quantityText, i).value_or(0);
        yd.Want({lines[i].barcode, lines[i].order});
    }
    if (!yd.Load(p))
        return p.Finish(0);
    for (int i = 0; i < lines.size(); ++i) {
        const YdLine &l = lines[i];
        const QString time = DashedTime(l.time);
        const Key key = {l.barcode, l.order};
        const bool present = yd.Row(key).present;
        // An order line leaves the employee of a row it adds to.
        const std::optional<QString> employee =
            check ? std::optional<QString>(l.employee.value_or(QString()))
                  : (present ? yd.Row(key).texts.value(1) : std::optional<QString>(QString()));
        if (check)
            yd.Move(key, {0.0, q[i]}, {std::nullopt, q[i]}, {time, employee});
        else
            yd.Move(key, {q[i], 0.0}, {q[i], std::nullopt}, {time, employee});
    }
    yd.Write(p);
    return p.Finish(int(lines.size()));
}

} // namespace

LineSetResult PostOrderLineSet(DbGateway &db, CommLog *log, const QList<OrderLine> &lines, QuantityRule rule)
{
    QVector<YdLine> yd;
    for (const OrderLine &l : lines)
        yd.append({l.barcode, l.order, l.quantityText, l.time, std::nullopt});
    return PostYdLineSet(db, log, yd, rule, false);
}

LineSetResult PostCheckLineSet(DbGateway &db, CommLog *log, const QList<CheckLine> &lines, QuantityRule rule)
{
    QVector<YdLine> yd;
    for (const CheckLine &l : lines)
        yd.append({l.barcode, l.order, l.quantityText, l.time, l.employee});
    return PostYdLineSet(db, log, yd, rule, true);
}

LineSetResult PostStockFigureLineSet(DbGateway &db, CommLog *log, const QList<StockFigureLine> &lines,
                                     QuantityRule rule)
{
    SetPosting p(db, log);
    Totals kc(StockShape());
    QVector<double> q;
    for (int i = 0; i < lines.size() && p.Ok(); ++i) {
        q << p.Quantity(rule, LineKind::Order, lines[i].quantityText, i).value_or(0);
        kc.Want({lines[i].productCode, lines[i].warehouse});
    }
    if (!kc.Load(p))
        return p.Finish(0);
    for (int i = 0; i < lines.size(); ++i)
        kc.Move({lines[i].productCode, lines[i].warehouse}, {std::nullopt, std::nullopt, q[i]},
                {std::nullopt, std::nullopt, q[i]}, {});
    kc.Write(p);
    return p.Finish(int(lines.size()));
}

} // namespace vkt

namespace vkt {

namespace {

// A figure that float arithmetic left a hair away from zero is zero.
bool Emptied(double v) { return std::fabs(v) <= 1e-6; }

} // namespace

SavedLine SavedLineOf(const DbResult &row, int first, bool outbound,
                      const std::function<QString(const QString &barcode)> &toCode)
{
    SavedLine l;
    const QString barcode = TrimControl(row.Value(first).toString());
    l.storedCode = row.Value(first + 1).toString();
    l.productCode = TrimControl(l.storedCode);
    if (l.productCode.isEmpty())
        l.productCode = toCode ? toCode(barcode) : barcode;
    l.quantity = row.Value(first + 2).toDouble();
    l.warehouse = TrimControl(row.Value(first + 3).toString());
    l.document = TrimControl(row.Value(first + 4).toString());
    if (outbound)
        l.salePrice = row.Value(first + 5).toDouble();
    return l;
}

LineSetResult DeleteLineSet(DbGateway &db, DocumentKind kind, const QList<qint64> &keys,
                            const std::function<QString(const QString &barcode)> &toCode)
{
    SetPosting p(db, nullptr);
    const bool in = kind == DocumentKind::Inbound;
    const QString table = in ? QStringLiteral("RK") : QStringLiteral("CK");
    const QString columns = in ? QStringLiteral("编号, 条码, 编码, 入库数量, 入库仓库, 入库单据")
                               : QStringLiteral("编号, 条码, 编码, 出库数量, 出库仓库, 出库单据, 售价");
    // The lines go first, each statement returning what it deleted; a key
    // no line has any more (deleted meanwhile) is passed over.
    std::map<qint64, SavedLine> lines;
    {
        const std::set<qint64> distinct(keys.begin(), keys.end());
        const QList<qint64> all(distinct.begin(), distinct.end());
        for (int from = 0; from < all.size() && p.Ok(); from += kRows) {
            QStringList marks;
            QVariantList values;
            for (int i = from; i < std::min<int>(all.size(), from + kRows); ++i) {
                marks << QStringLiteral("?");
                values << all[i];
            }
            DbResult r;
            if (!p.Run(QStringLiteral("DELETE FROM %1 WHERE 编号 IN (%2) RETURNING %3")
                           .arg(table, marks.join(QStringLiteral(", ")), columns),
                       values, &r))
                break;
            while (r.Next())
                lines.emplace(r.Value(0).toLongLong(), SavedLineOf(r, 1, !in, toCode));
            r.query.finish();
        }
    }
    if (!p.Ok())
        return p.Finish(0);

    // The running totals the lines move, read once and locked; an outbound
    // line's cost at today's purchase price of its stored code.
    Totals kc(StockShape());
    Totals xstj({QStringLiteral("XSTJ"),
                 {QStringLiteral("出库单据")},
                 {QStringLiteral("成本"), QStringLiteral("销售额"), QStringLiteral("利润")},
                 {},
                 {},
                 true});
    QStringList codes;
    for (const auto &[key, l] : lines) {
        kc.Want({l.productCode, l.warehouse});
        if (!in) {
            xstj.Want({l.document});
            if (!l.storedCode.isEmpty())
                codes << l.storedCode;
        }
    }
    std::map<QString, ProductPrices> prices;
    if (!in) {
        QString error;
        prices = ReadProductPriceSet(db, codes, &error);
        if (!error.isEmpty())
            p.Fail(error);
    }
    if (!p.Ok() || !kc.Load(p) || !xstj.Load(p))
        return p.Finish(0);

    // Each line in the keys' order, as one by one: its stock row emptied by
    // it goes, a missing one stays missing; the same for its sales row.
    int gone = 0;
    std::set<qint64> done;
    for (qint64 key : keys) {
        const auto it = lines.find(key);
        if (it == lines.end() || !done.insert(key).second)
            continue;
        const SavedLine &l = it->second;
        ++gone;
        const double q = l.quantity;
        const Key stock = {l.productCode, l.warehouse};
        if (const TotalsRow &row = kc.Row(stock); row.present) {
            const double inbound = row.figures[0].value_or(0), outbound = row.figures[1].value_or(0),
                         left = row.figures[2].value_or(0);
            const bool emptied = in ? Emptied(outbound) && Emptied(inbound - q) && Emptied(left - q)
                                    : Emptied(inbound) && Emptied(outbound - q) && Emptied(left + q);
            if (emptied)
                kc.Remove(stock);
            else if (in)
                kc.Move(stock, {}, {-q, std::nullopt, -q}, {});
            else
                kc.Move(stock, {}, {std::nullopt, -q, q}, {});
        }
        if (in)
            continue;
        double cost = 0;
        if (!l.storedCode.isEmpty())
            if (const auto price = prices.find(l.storedCode); price != prices.end())
                cost = price->second.costPrice;
        const double sales = q * l.salePrice, c = q * cost, profit = q * (l.salePrice - cost);
        const Key document = {l.document};
        if (const TotalsRow &row = xstj.Row(document); row.present) {
            const bool emptied = Emptied(row.figures[0].value_or(0) - c) && Emptied(row.figures[1].value_or(0) - sales) &&
                                 Emptied(row.figures[2].value_or(0) - profit);
            if (emptied)
                xstj.Remove(document);
            else
                xstj.Move(document, {}, {-c, -sales, -profit}, {});
        }
    }
    if (kc.Write(p))
        xstj.Write(p);
    return p.Finish(gone);
}

} // namespace vkt
