#include "paged_query_model.h"

#include "beside_wait.h"
#include "first_row_read.h"
#include "gateway.h"
#include "read_snapshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace vkt
{

namespace
{
std::function<void()> g_besideReadHook;
std::function<void(int)> g_pageReadHook;

// Equal as the database's = sees it; NULL equals NULL here (IS NULL there).
bool SameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

// The rows' order where the database leaves it open (twins under one key):
// by the value first, then by the text.
int CompareValues(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return int(b.isNull()) - int(a.isNull());
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less)
        return -1;
    if (o == QPartialOrdering::Greater)
        return 1;
    if (o == QPartialOrdering::Equivalent)
        return 0;
    return QString::compare(a.toString(), b.toString());
}

} // namespace

void PagedQueryModel::SetBesideReadHook(std::function<void()> hook)
{
    g_besideReadHook = std::move(hook);
}

void PagedQueryModel::SetPageReadHook(std::function<void(int)> hook)
{
    g_pageReadHook = std::move(hook);
}

bool PagedQueryModel::OrderKeys::Add(const QVariant &key)
{
    const int size = Size();
    if (!values.isEmpty() || key.isNull() ||
        (key.typeId() != QMetaType::Int && key.typeId() != QMetaType::LongLong && key.typeId() != QMetaType::UInt)) {
        // A key that is no whole number: every key kept as a value.
        if (values.isEmpty() && !ints.empty()) {
            if (size >= kOrderValuesMost)
                return false;
            values.reserve(qsizetype(ints.size()) + 1024);
            for (qint64 k : ints)
                values << k;
            std::vector<qint64>().swap(ints);
        }
        if (size >= kOrderValuesMost)
            return false;
        values << key;
        return true;
    }
    if (size >= kOrderKeysMost)
        return false;
    ints.push_back(key.toLongLong());
    return true;
}

void PagedQueryModel::OrderKeys::FindTwins()
{
    twinAt.clear();
    if (!ints.empty()) {
        // Keys are mostly line numbers close together: a bit for each
        // number between the least and the greatest finds them in one pass.
        const auto [lo, hi] = std::minmax_element(ints.begin(), ints.end());
        const quint64 span = quint64(*hi) - quint64(*lo);
        std::vector<qint64> twins;
        if (span <= quint64(ints.size()) * 64) {
            std::vector<bool> seen(size_t(span) + 1);
            for (qint64 k : ints) {
                auto bit = seen[size_t(quint64(k) - quint64(*lo))];
                if (bit)
                    twins.push_back(k);
                bit = true;
            }
        } else {
            std::vector<qint64> sorted(ints);
            std::sort(sorted.begin(), sorted.end());
            for (size_t i = 1; i < sorted.size(); ++i)
                if (sorted[i] == sorted[i - 1])
                    twins.push_back(sorted[i]);
        }
        if (twins.empty())
            return;
        const QSet<qint64> set(twins.begin(), twins.end());
        QHash<qint64, int> nth;
        for (size_t r = 0; r < ints.size(); ++r)
            if (set.contains(ints[r]))
                twinAt.insert(int(r), nth[ints[r]]++);
        return;
    }
    QSet<QString> seen, twinned; // twinned: keys listed more than once
    for (const QVariant &k : std::as_const(values)) {
        const QString text = k.toString();
        if (seen.contains(text))
            twinned.insert(text);
        seen.insert(text);
    }
    if (twinned.isEmpty())
        return;
    QHash<QString, int> nth;
    for (int r = 0; r < values.size(); ++r) {
        const QString text = values.at(r).toString();
        if (twinned.contains(text))
            twinAt.insert(r, nth[text]++);
    }
}

QVariantList PagedQueryModel::OrderKeys::DistinctKeys(int from, int to) const
{
    QVariantList keys;
    QSet<QString> seen;
    for (int r = from; r < to; ++r) {
        const QVariant k = Key(r);
        if (twinAt.contains(r)) {
            const QString text = k.toString();
            if (seen.contains(text))
                continue;
            seen.insert(text);
        }
        keys << k;
    }
    return keys;
}

// The grid's pages, one at a time, on a read connection of their own
// (db/read_connections); each is handed back through the owner's event
// queue.  A new order's first page is read here too, with the side
// statements where it is the whole result.
class PagedQueryModel::PageReader
{
  public:
    explicit PageReader(PagedQueryModel *owner) : owner_(owner) {}
    ~PageReader()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
            next_.reset();
            if (running_)
                running_->Cancel();
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    // Replaces a read that has not started.
    void Start(const PagePlan &plan, const DbConnectParams &params, const QList<BackgroundRead> &side = {})
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            next_ = Job{plan, params, side, false};
        }
        cv_.notify_all();
        if (!thread_.joinable())
            thread_ = std::thread([this] { Run(); });
    }
    // Cuts the read under way short; its answer comes, cancelled.  So does
    // that of a read handed over that this thread has not taken up yet (a
    // drag's release just after its last move): it would run to its end.
    void CancelRunning()
    {
        std::lock_guard<std::mutex> lock(m_);
        if (running_)
            running_->Cancel();
        if (next_)
            next_->cancelled = true;
    }
    // Returns once no read waits or runs; their answers wait in the owner's queue.
    void WaitIdle()
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return stop_ || (!next_ && !running_); });
    }

  private:
    struct Job {
        PagePlan plan;
        DbConnectParams params;
        QList<BackgroundRead> side;
        bool cancelled = false;
    };
    // A title click's order: every row's key (or the row) in that order and
    // the figures, in one snapshot; then its first page by those keys.
    static void ReadOrder(const Job &job, PageAnswer *a, ReadCancel *cancel)
    {
        auto order = std::make_shared<OrderKeys>();
        order->whole = !job.plan.keysRead.IsSet();
        // Five million keys grown by doubling held twice their room while
        // they moved.
        if (!order->whole)
            order->ints.reserve(size_t(std::min(job.plan.expectRows + job.plan.expectRows / 16 + 1024, kOrderKeysMost)));
        const auto keep = [&](const QSqlQuery &q) {
            if (order->whole) {
                if (order->rows.size() >= kOrderRowsMost) {
                    order->tooLong = true;
                    return false;
                }
                const QSqlRecord r = q.record();
                if (a->rows.size() < kPageRows)
                    a->rows << r;
                QVariantList v;
                v.reserve(r.count());
                for (int c = 0; c < r.count(); ++c)
                    v << r.value(c);
                order->rows << v;
                return true;
            }
            if (!order->Add(q.value(0))) {
                order->tooLong = true;
                return false;
            }
            return true;
        };
        a->ok = ReadEveryRowThen(job.params, {job.plan.sql, job.plan.values}, keep, &a->error, &a->fields, job.side,
                                 {}, &a->side, cancel);
        a->order = order;
        if (!a->ok || order->whole)
            return;
        order->FindTwins();
        const QVariantList keys = order->DistinctKeys(0, std::min(order->Size(), kPageRows));
        a->ok = ReadEveryRow(
            job.params, {job.plan.keysRead.Statement(int(keys.size())), job.plan.keysRead.Values(keys)},
            [&](const QSqlQuery &q) {
                a->rows << q.record();
                return true;
            },
            &a->error, &a->fields, cancel);
    }
    void Run()
    {
        for (;;) {
            Job job;
            std::shared_ptr<ReadCancel> cancel;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return stop_ || next_.has_value(); });
                if (stop_)
                    return;
                job = std::move(*next_);
                next_.reset();
                cancel = running_ = std::make_shared<ReadCancel>();
                if (job.cancelled)
                    cancel->Cancel(); // never runs: its answer comes, cancelled
            }
            if (g_pageReadHook)
                g_pageReadHook(job.plan.page);
            PageAnswer a;
            const auto row = [&](const QSqlQuery &q) {
                a.rows << q.record();
                return true;
            };
            if (job.plan.order)
                ReadOrder(job, &a, cancel.get());
            else if (job.plan.first)
                a.ok = ReadEveryRowThen(job.params, {job.plan.sql, job.plan.values}, row, &a.error, &a.fields, job.side,
                                        [&] { return a.rows.size() < kPageRows; }, &a.side, cancel.get());
            else
                a.ok = ReadEveryRow(job.params, {job.plan.sql, job.plan.values, job.plan.locate}, row, &a.error, nullptr,
                                    cancel.get());
            a.cancelled = cancel->Cancelled();
            // The owner outlives this thread (its destructor joins it), and
            // Qt drops a queued call whose context object is gone.
            QMetaObject::invokeMethod(
                owner_, [o = owner_, plan = job.plan, a = std::move(a)] { o->PageCame(plan, a); },
                Qt::QueuedConnection);
            {
                std::lock_guard<std::mutex> lock(m_);
                running_.reset();
            }
            cv_.notify_all();
        }
    }

    PagedQueryModel *const owner_;
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<Job> next_;
    std::shared_ptr<ReadCancel> running_;
    bool stop_ = false;
    std::thread thread_;
};

PagedQueryModel::PagedQueryModel(DbGateway &db, QObject *parent)
    : QAbstractTableModel(parent), db_(db), pageReader_(std::make_unique<PageReader>(this))
{
}

// The readers are joined here, while this object can still take their answers.
PagedQueryModel::~PagedQueryModel() = default;

bool PagedQueryModel::SetQuery(const QString &select, const QVariantList &values, const QStringList &keyFields,
                               const QList<BackgroundRead> &sideReads, const QString &firstRows,
                               const ReadByKeys &byKeys)
{
    select_ = select;
    firstRows_ = firstRows;
    byKeys_ = byKeys;
    values_ = values;
    keyFields_ = keyFields;
    sideReads_ = sideReads;
    sortField_.clear();
    sortOrder_ = Qt::AscendingOrder;
    return Run(true);
}

bool PagedQueryModel::Rerun()
{
    if (select_.isEmpty())
        return false;
    // A title's order is read again as its click read it: beside, its keys
    // kept, the rows shown staying until it comes.
    if (open_ && !sortField_.isEmpty() && !waiting_ && KeepsOrder())
        return SortBy(sortField_, sortOrder_);
    return Run(true);
}

void PagedQueryModel::Close()
{
    ++generation_;
    growTarget_ = -1;
    countWhenGrown_ = false;
    if (reader_)
        reader_->Drop();
    sorting_ = false;
    CancelPageRead();
    beginResetModel();
    stale_ = false;
    open_ = false;
    rows_ = 0;
    counted_ = true;
    sideAnswers_.clear();
    fields_ = QSqlRecord();
    order_.reset();
    DropPages();
    endResetModel();
}

QString PagedQueryModel::Quoted(const QString &field) const
{
    return QLatin1Char('"') + QString(field).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QList<QPair<QString, bool>> PagedQueryModel::OrderColumns() const
{
    QList<QPair<QString, bool>> columns;
    if (!sortField_.isEmpty())
        columns << qMakePair(sortField_, sortOrder_ == Qt::AscendingOrder);
    for (const QString &k : keyFields_)
        if (k != sortField_)
            columns << qMakePair(k, true);
    return columns;
}

QString PagedQueryModel::OrderBy(bool reversed, bool wholeRow) const
{
    QStringList order;
    const auto columns = OrderColumns();
    for (int i = 0; i < columns.size(); ++i) {
        const bool ascending = columns.at(i).second != reversed;
        // The key columns have always gone without ASC.
        order << Quoted(columns.at(i).first) +
                     (ascending ? (i == 0 && !sortField_.isEmpty() ? QLatin1String(" ASC") : QLatin1String())
                                : QLatin1String(" DESC"));
    }
    // A view's joins give a row twice under one key where the joined table
    // has a key twice (a product, a customer, an employee entered twice).
    // SQLite reads every page by one plan in one order; PostgreSQL may sort
    // each page's statement its own way, so that a page repeats one twin and
    // drops the other.  The whole row orders the twins there.
    if (wholeRow && !order.isEmpty() && db_.Kind() == DbKind::Mssql)
        order << (reversed ? QStringLiteral("q DESC") : QStringLiteral("q"));
    return order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
}

QString PagedQueryModel::FromRow(const QSqlRecord &anchor, bool reversed, QVariantList *values) const
{
    // (c1, c2, ...) at or past (v1, v2, ...) in the order, spelled out
    // column by column: a row value comparison knows neither a descending
    // column nor where the ORDER BY puts NULL.
    const bool nullsFirstAsc = db_.Dialect().NullsFirstAscending();
    const auto columns = OrderColumns();
    QStringList alternatives; // each: equal up to column i, past it there
    QVariantList alternativeValues;
    QStringList equal;
    QVariantList equalValues;
    QString lead;
    QVariantList leadValues;
    for (int i = 0; i < columns.size(); ++i) {
        const QString c = Quoted(columns.at(i).first);
        const QVariant v = anchor.value(columns.at(i).first);
        const bool ascending = columns.at(i).second != reversed;
        const bool nullsFirst = ascending ? nullsFirstAsc : !nullsFirstAsc;
        const QString orNull = QStringLiteral(" OR ") + c + QStringLiteral(" IS NULL)");
        QString past;
        QVariantList pastValues;
        if (v.isNull()) {
            if (nullsFirst)
                past = c + QStringLiteral(" IS NOT NULL");
        } else {
            past = c + (ascending ? QStringLiteral(" > ?") : QStringLiteral(" < ?"));
            pastValues << v;
            if (!nullsFirst)
                past = QLatin1Char('(') + past + orNull;
        }
        if (i == 0) {
            // The first column's bound alone, for an index to start from.
            if (v.isNull()) {
                if (!nullsFirst)
                    lead = c + QStringLiteral(" IS NULL");
            } else {
                lead = c + (ascending ? QStringLiteral(" >= ?") : QStringLiteral(" <= ?"));
                leadValues << v;
                if (!nullsFirst)
                    lead = QLatin1Char('(') + lead + orNull;
            }
        }
        if (!past.isEmpty()) {
            QStringList terms = equal;
            terms << past;
            alternatives << QLatin1Char('(') + terms.join(QStringLiteral(" AND ")) + QLatin1Char(')');
            alternativeValues << equalValues << pastValues;
        }
        equal << (v.isNull() ? c + QStringLiteral(" IS NULL") : c + QStringLiteral(" = ?"));
        if (!v.isNull())
            equalValues << v;
    }
    // The anchor's own row (and its twins under the same values).
    alternatives << QLatin1Char('(') + equal.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    alternativeValues << equalValues;
    *values << leadValues << alternativeValues;
    const QString where = QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    return lead.isEmpty() ? where : lead + QStringLiteral(" AND ") + where;
}

bool PagedQueryModel::SameInOrder(const QSqlRecord &a, const QSqlRecord &b) const
{
    for (const auto &c : OrderColumns())
        if (!SameValue(a.value(c.first), b.value(c.first)))
            return false;
    return true;
}

QString PagedQueryModel::OrderedStatement() const
{
    return QStringLiteral("SELECT * FROM (") + select_ + QStringLiteral(") AS q") + OrderBy();
}

QString PagedQueryModel::PageStatement(qint64 offset, int rows, QVariantList *values) const
{
    *values = values_;
    QString sql;
    if (!firstRows_.isEmpty() && sortField_.isEmpty()) {
        // The page lies within the first offset + rows in key order.
        *values << offset + rows;
        sql = QStringLiteral("SELECT * FROM (") + firstRows_ + QStringLiteral(") AS q") + OrderBy();
    } else {
        sql = OrderedStatement();
    }
    *values << rows;
    if (offset == 0)
        return sql + QStringLiteral(" LIMIT ?");
    *values << offset;
    return sql + QStringLiteral(" LIMIT ? OFFSET ?");
}

PagedQueryModel::PagePlan PagedQueryModel::KeyedPlan(int page, const QSqlRecord &anchor, int alike,
                                                     bool reversed) const
{
    PagePlan plan;
    plan.page = page;
    plan.generation = generation_;
    plan.values = values_;
    plan.sql = QStringLiteral("SELECT * FROM (") + select_ + QStringLiteral(") AS q WHERE ") +
               FromRow(anchor, reversed, &plan.values) + OrderBy(reversed) + QStringLiteral(" LIMIT ?");
    plan.values << kPageRows + alike;
    plan.skip = alike;
    plan.reversed = reversed;
    plan.anchor = anchor;
    return plan;
}

PagedQueryModel::PagePlan PagedQueryModel::PlanPage(int page, bool byKey, bool locate) const
{
    if (order_)
        return KeyedOrderPlan(page);
    PagePlan plan;
    plan.page = page;
    plan.generation = generation_;
    const qint64 start = qint64(page) * kPageRows;
    const bool keyed = byKey && !OrderColumns().isEmpty();
    // From the last row of the page before: the rows at or past it, less
    // those that page holds already (its last row, and twins of it).
    const auto before = pages_.constFind(page - 1);
    if (keyed && page > 0 && before != pages_.cend() && before->rows.size() == kPageRows) {
        const QList<QSqlRecord> &rows = before->rows;
        int alike = 1;
        while (alike < rows.size() && SameInOrder(rows.at(rows.size() - 1 - alike), rows.constLast()))
            ++alike;
        if (alike < rows.size())
            return KeyedPlan(page, rows.constLast(), alike, false);
    }
    // From the first row of the page after, backwards.
    const auto after = pages_.constFind(page + 1);
    if (keyed && after != pages_.cend() && !after->rows.isEmpty()) {
        const QList<QSqlRecord> &rows = after->rows;
        int alike = 1;
        while (alike < rows.size() && SameInOrder(rows.at(alike), rows.constFirst()))
            ++alike;
        if (alike < rows.size() || rows.size() < kPageRows)
            return KeyedPlan(page, rows.constFirst(), alike, true);
    }
    // No neighbour held (a jump): counted off from the nearer end.  The
    // last page is then the first rows of the reverse order.
    const qint64 end = std::min<qint64>(start + kPageRows, rows_);
    const bool fromEnd = page > 0 && counted_ && rows_ - end < start && !OrderColumns().isEmpty();
    const qint64 offset = fromEnd ? rows_ - end : start;
    // Far from both ends the rows counted off cost most: on PostgreSQL each
    // is joined and ordered with its whole row (for its twins), three
    // seconds for half a million lines.  Only the order's columns are
    // counted off then, of the page's first row in the order it is read in
    // and of a few rows before it (twins of that row may lie before the
    // page); the page is read from that row (Located).
    const bool located = keyed && locate && offset >= kLocateFrom;
    QString columns;
    if (located) {
        QStringList quoted;
        for (const auto &c : OrderColumns())
            quoted << Quoted(c.first);
        columns = quoted.join(QStringLiteral(", "));
        plan.locate = true;
        plan.locateBack = int(std::min<qint64>(offset, kLocateBack));
    }
    if (fromEnd) {
        plan.values = values_;
        // Counted off from the last row the count saw, not from the end as it
        // is now: lines a handheld added since would push every row down.
        const QString upTo = lastRow_.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" WHERE ") + FromRow(lastRow_, true, &plan.values);
        plan.reversed = true;
        if (located) {
            plan.values << plan.locateBack + 1 << offset - plan.locateBack;
            plan.sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM (") + select_ +
                       QStringLiteral(") AS q") + upTo + OrderBy(true, false) + QStringLiteral(" LIMIT ? OFFSET ?");
            return plan;
        }
        plan.values << end - start << offset;
        plan.sql = QStringLiteral("SELECT * FROM (") + select_ + QStringLiteral(") AS q") + upTo + OrderBy(true) +
                   QStringLiteral(" LIMIT ? OFFSET ?");
        return plan;
    }
    if (located) {
        plan.values = values_;
        // In key order the rows counted off lie within the first offset + 1.
        const bool cut = !firstRows_.isEmpty() && sortField_.isEmpty();
        if (cut)
            plan.values << offset + 1;
        plan.values << plan.locateBack + 1 << offset - plan.locateBack;
        plan.sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM (") + (cut ? firstRows_ : select_) +
                   QStringLiteral(") AS q") + OrderBy(false, false) + QStringLiteral(" LIMIT ? OFFSET ?");
        return plan;
    }
    plan.sql = PageStatement(start, kPageRows, &plan.values);
    return plan;
}

PagedQueryModel::PagePlan PagedQueryModel::Located(const PagePlan &locate, const QList<QSqlRecord> &rows) const
{
    // Fewer rows than asked for: lines went since the count.
    if (rows.size() != locate.locateBack + 1)
        return {};
    const QSqlRecord &first = rows.constLast();
    int alike = 0; // twins of the page's first row that the rows before it hold
    while (alike < locate.locateBack && SameInOrder(rows.at(locate.locateBack - 1 - alike), first))
        ++alike;
    // Every row read a twin, and rows before them not read: where the twins
    // begin is not known.
    const qint64 from = locate.values.constLast().toLongLong(); // the locate read's OFFSET
    if (alike == locate.locateBack && from > 0)
        return {};
    PagePlan plan = KeyedPlan(locate.page, first, alike, locate.reversed);
    plan.generation = locate.generation;
    plan.located = true;
    return plan;
}

bool PagedQueryModel::FinishPage(const PagePlan &plan, QList<QSqlRecord> *rows) const
{
    if (plan.byKeys) {
        if (!order_)
            return false;
        *rows = ArrangeByKeys(*order_, plan.page, *rows, fields_);
        return true;
    }
    if (plan.skip > 0) {
        // The rows dropped must be the anchor's: a value that does not find
        // itself again (a float printed short) would drop others.
        for (int i = 0; i < plan.skip; ++i)
            if (i >= rows->size() || !SameInOrder(rows->at(i), plan.anchor))
                return false;
        // Twins past those the neighbour holds are this page's.
        rows->remove(0, plan.skip);
    }
    if (plan.reversed)
        std::reverse(rows->begin(), rows->end());
    return true;
}

QString PagedQueryModel::CountStatement() const
{
    return QStringLiteral("SELECT COUNT(*) FROM (") + select_ + QStringLiteral(") AS q");
}

QString PagedQueryModel::LastRowStatement() const
{
    return QStringLiteral("SELECT * FROM (") + select_ + QStringLiteral(") AS q") + OrderBy(true) +
           QStringLiteral(" LIMIT 1");
}

void PagedQueryModel::KeepLastRow(const BackgroundAnswer &answer)
{
    lastRow_ = answer.ok && answer.hasRow ? answer.row : QSqlRecord();
}

QList<BackgroundAnswer> PagedQueryModel::ReadHere(const QList<BackgroundRead> &reads) const
{
    QList<BackgroundAnswer> answers;
    for (const BackgroundRead &read : reads) {
        if (!answers.isEmpty())
            BetweenSnapshotReads();
        answers << ReadFirstRow(db_, read);
    }
    return answers;
}

bool PagedQueryModel::BesideSeesGateway() const
{
    return !db_.InTransaction() && BackgroundReader::CanReadBeside(db_.Params());
}

bool PagedQueryModel::ReadsBeside() const
{
    return countsBeside_ && db_.IsOpen() && BesideSeesGateway();
}

bool PagedQueryModel::ReadFirstPageBeside(const QString &sql, const QVariantList &values, QSqlRecord *fields,
                                          QList<QSqlRecord> *page, QList<BackgroundAnswer> *side,
                                          QString *error) const
{
    bool ok = false;
    const DbConnectParams params = db_.Params();
    const QList<BackgroundRead> sideReads = sideReads_; // an event meanwhile may set another query
    // A click meanwhile would run the window's handler again within this one.
    RunBesideEventLoop(
        [&] {
            if (g_besideReadHook)
                g_besideReadHook();
            // The totals of a short result scan as long as its rows (a
            // filter that no longer matches, after a batch delete, reads the
            // whole table): not on the event loop's thread either.  Its rows
            // are its count, and the totals are read in their snapshot.
            ok = ReadEveryRowThen(
                params, {sql, values},
                [&](const QSqlQuery &q) {
                    *page << q.record();
                    return true;
                },
                error, fields, sideReads, [&] { return page->size() < kPageRows; }, side);
        },
        QEventLoop::ExcludeUserInputEvents);
    return ok;
}

bool PagedQueryModel::Run(bool recount)
{
    // Whatever an older query or order still reads is not wanted any more.
    ++generation_;
    if (reader_)
        reader_->Drop();
    sorting_ = false;
    CancelPageRead();
    QVariantList v;
    const QString firstPage = PageStatement(0, kPageRows, &v);
    QSqlRecord fields;
    QList<QSqlRecord> page;
    QList<BackgroundAnswer> sideBeside;
    bool readBeside = false;
    if (recount && !waiting_ && ReadsBeside()) {
        // A long filter's first page can take half a second on PostgreSQL:
        // it is read on a connection of its own while the terminals are
        // answered.  Meanwhile the older rows stay shown, and no page of
        // them is read with the new statement.  A Run from an event
        // meanwhile reads here, at once.
        const quint64 mine = generation_;
        stale_ = true;
        waiting_ = true;
        QString error;
        readBeside = ReadFirstPageBeside(firstPage, v, &fields, &page, &sideBeside, &error);
        waiting_ = false;
        if (generation_ != mine)
            return true; // a newer query is shown already
        // A read that failed beside is not tried again here: a server that
        // does not answer would hold the loop and the handhelds with it.
        // The query fails with the database's words, as it would here.
        if (!readBeside)
            return ShowFirstPage(recount, false, firstPage, v, fields, page, sideBeside,
                                 error.isEmpty() ? QStringLiteral("database not open") : error);
        // A short result whose side reads were refused (they name what
        // only the gateway's connection holds) is read here again, its
        // rows and the side reads together.
        const bool sideOk = page.size() >= kPageRows ||
                            (sideBeside.size() == sideReads_.size() &&
                             std::all_of(sideBeside.begin(), sideBeside.end(),
                                         [](const BackgroundAnswer &a) { return a.ok; }));
        if (!sideOk) {
            readBeside = false;
            fields = QSqlRecord();
            page.clear();
        }
    }
    return ShowFirstPage(recount, readBeside, firstPage, v, fields, page, sideBeside);
}

bool PagedQueryModel::ShowFirstPage(bool recount, bool readBeside, const QString &firstPage, const QVariantList &v,
                                    const QSqlRecord &fields, QList<QSqlRecord> page,
                                    const QList<BackgroundAnswer> &sideBeside, const QString &failedBeside)
{
    // A new order of the same rows keeps their count while it is read
    // again beside, with the new order's last row: a jump to the end counts
    // off from that row, and the row the count of the old order saw last
    // says nothing of where the new order ends.
    const bool keepCount = !recount && open_ && (counted_ || countWhenGrown_) && ReadsBeside();
    // The count known, even where the rows have not grown to it yet.
    const int keptRows = growTarget_ >= 0 ? growTarget_ : rows_;
    growTarget_ = -1;
    countWhenGrown_ = false;
    beginResetModel();
    stale_ = false;
    open_ = false;
    rows_ = 0;
    lastRow_ = QSqlRecord(); // of the order before, or of another query
    reanchoring_ = false;
    order_.reset();
    DropPages();
    pageReads_.clear();
    error_.clear();
    if (!keepCount) {
        counted_ = true;
        sideAnswers_.clear();
    }
    // Read here, the count (a short first page's rows, or the count
    // statement) and the side statements come from one snapshot.
    std::optional<DbReadSnapshot> snapshot;
    if (!readBeside && failedBeside.isEmpty() && !sideReads_.isEmpty())
        snapshot.emplace(db_);
    if (readBeside) {
        fields_ = fields;
    } else if (!failedBeside.isEmpty()) {
        error_ = failedBeside;
        fields_ = QSqlRecord();
        endResetModel();
        return false;
    } else {
        DbResult first = db_.Exec(firstPage, v, true);
        if (first.Ok()) {
            fields_ = first.query.record();
            while (first.Next())
                page << first.query.record();
        }
        if (!first.Ok() || first.query.lastError().isValid()) {
            error_ = first.Ok() ? first.query.lastError().text() : first.errorText;
            fields_ = QSqlRecord();
            endResetModel();
            return false;
        }
    }
    pages_.insert(0, {page, {}});
    recent_ << 0;
    bool countedHere = false;
    bool growKept = false;
    if (keepCount && page.size() >= kPageRows) {
        // The kept count is announced in steps after the reset, as a count
        // read beside is (GrowTo).
        rows_ = int(page.size());
        counted_ = true;
        growKept = true;
        reanchoring_ = true;
        CountBeside();
    } else if (page.size() < kPageRows) {
        // A short first page is the whole result.
        rows_ = int(page.size());
        if (readBeside) {
            sideAnswers_ = sideBeside;
        } else {
            if (!sideReads_.isEmpty())
                BetweenSnapshotReads();
            sideAnswers_ = ReadHere(sideReads_);
        }
        countedHere = true;
    } else if (ReadsBeside()) {
        rows_ = int(page.size());
        counted_ = false;
        CountBeside();
    } else {
        DbResult count = db_.Exec(CountStatement(), values_);
        if (!count.Ok() || !count.Next()) {
            error_ = count.Ok() ? count.query.lastError().text() : count.errorText;
            fields_ = QSqlRecord();
            DropPages();
            endResetModel();
            return false;
        }
        rows_ = count.Value(0).toInt();
        if (!sideReads_.isEmpty())
            BetweenSnapshotReads();
        sideAnswers_ = ReadHere(sideReads_);
        if (!OrderColumns().isEmpty())
            KeepLastRow(ReadHere({{LastRowStatement(), values_}}).value(0));
        countedHere = true;
    }
    if (snapshot)
        snapshot->End(std::all_of(sideAnswers_.begin(), sideAnswers_.end(),
                                  [](const BackgroundAnswer &a) { return a.ok; }));
    open_ = true;
    endResetModel();
    if (growKept)
        GrowTo(keptRows);
    if (countedHere)
        emit Counted();
    return true;
}

void PagedQueryModel::CountBeside()
{
    if (!reader_)
        reader_ = std::make_unique<BackgroundReader>(
            this, [this](quint64 job, const QList<BackgroundAnswer> &a) { Answered(job, a); });
    QList<BackgroundRead> reads{{CountStatement(), values_}};
    reads << sideReads_;
    if (!OrderColumns().isEmpty())
        reads << BackgroundRead{LastRowStatement(), values_};
    reader_->Start(generation_, db_.Params(), reads);
}

void PagedQueryModel::Answered(quint64 job, const QList<BackgroundAnswer> &answers)
{
    if (job != generation_ || (counted_ && !reanchoring_) || !open_)
        return;
    BackgroundAnswer count = answers.value(0);
    if (!count.ok && reanchoring_) {
        // The figures of the order before stay; the end is counted off
        // unanchored, as before any count.
        reanchoring_ = false;
        return;
    }
    reanchoring_ = false;
    if (count.ok) {
        recountMs_ = 0;
        sideAnswers_ = answers.mid(1, sideReads_.size());
        KeepLastRow(answers.value(1 + sideReads_.size()));
        while (sideAnswers_.size() < sideReads_.size())
            sideAnswers_ << BackgroundAnswer{false, QStringLiteral("not read"), false, {}};
    } else if (!answers.isEmpty() && ReadsBeside()) {
        // Failed beside (its connection lost twice, say): not read here,
        // where a count of a million lines holds the loop and the handhelds.
        // The rows shown so far stay; the count is read beside again after a
        // while, longer each time the database does not answer.
        error_ = count.error;
        recountMs_ = std::clamp(recountMs_ * 2, kRecountMs, kRecountMostMs);
        QTimer::singleShot(recountMs_, this, [this, job] {
            if (job == generation_ && open_ && !counted_ && !countWhenGrown_)
                CountBeside();
        });
        emit ReadFailed();
        return;
    } else {
        // The reader could not read (its connection refused, say) and a
        // caller waits for the count (WaitUntilCounted), or a transaction
        // of the gateway now holds rows another connection cannot see: the
        // figures are read here after all rather than left unknown, in one
        // snapshot too.
        DbReadSnapshot snapshot(db_);
        QList<BackgroundRead> reads{{CountStatement(), values_}};
        reads << sideReads_;
        if (!OrderColumns().isEmpty())
            reads << BackgroundRead{LastRowStatement(), values_};
        const QList<BackgroundAnswer> here = ReadHere(reads);
        snapshot.End(std::all_of(here.begin(), here.end(), [](const BackgroundAnswer &a) { return a.ok; }));
        count = here.value(0);
        if (!count.ok)
            error_ = count.error;
        sideAnswers_ = here.mid(1, sideReads_.size());
        KeepLastRow(here.value(1 + sideReads_.size()));
    }
    if (count.ok && count.hasRow && count.row.value(0).toInt() != rows_) {
        // Counted() once the rows have grown to the count.
        counted_ = false;
        countWhenGrown_ = true;
        GrowTo(count.row.value(0).toInt());
        return;
    }
    counted_ = true;
    growTarget_ = -1;
    emit Counted();
}

int PagedQueryModel::NextGrowStep(int rows, qint64 tookNs)
{
    const qint64 most = std::min<qint64>(qint64(rows) * 2, kGrowRows);
    const qint64 fit = tookNs > 0 ? qint64(rows) * kGrowStepNs / tookNs : most;
    return int(std::clamp<qint64>(fit, kGrowRowsLeast, std::max<qint64>(most, kGrowRowsLeast)));
}

void PagedQueryModel::GrowTo(int rows)
{
    growTarget_ = rows;
    // A growth starts modestly, whatever pace the last one reached: see GrowStep.
    growStep_ = std::min(growStep_, kGrowRows / 8);
    GrowStep(false);
}

void PagedQueryModel::GrowStep(bool whole)
{
    if (growTarget_ < 0)
        return;
    if (growTarget_ > rows_) {
        // A view keeps a header section for each row it is told of: five
        // million at once stopped the loop for a quarter of a second.  The
        // first million a view holds lands in memory new to the process,
        // which the system hands over page by page: a quarter of a million
        // then took ten times what it takes the next time.  Each step is
        // sized by the pace of the one before.
        const int to = whole ? growTarget_ : int(std::min<qint64>(growTarget_, qint64(rows_) + growStep_));
        QElapsedTimer took;
        took.start();
        beginInsertRows({}, rows_, to - 1);
        const int from = rows_;
        rows_ = to;
        endInsertRows();
        if (!whole)
            growStep_ = NextGrowStep(to - from, took.nsecsElapsed());
    } else if (growTarget_ < rows_) {
        // Lines deleted between the first page and the count.
        beginRemoveRows({}, growTarget_, rows_ - 1);
        rows_ = growTarget_;
        endRemoveRows();
    }
    if (rows_ != growTarget_) {
        if (!growQueued_) {
            growQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                growQueued_ = false;
                GrowStep(false);
            });
        }
        return;
    }
    growTarget_ = -1;
    if (std::exchange(countWhenGrown_, false)) {
        counted_ = true;
        emit Counted();
    }
}

bool PagedQueryModel::WaitUntilCounted()
{
    WaitUntilSorted();
    if (!open_)
        return false;
    if ((!counted_ || reanchoring_) && reader_)
        reader_->Wait(generation_);
    reanchoring_ = false; // its answer was lost: the figures before stay
    if (!counted_ && !countWhenGrown_) // the answer was lost: read it here
        Answered(generation_, {});
    GrowStep(true);
    return counted_;
}

bool PagedQueryModel::SortBy(const QString &field, Qt::SortOrder order)
{
    if (!open_ || fields_.indexOf(field) < 0)
        return false;
    if (!sorting_) {
        shownSortField_ = sortField_;
        shownSortOrder_ = sortOrder_;
    }
    sortField_ = field;
    sortOrder_ = order;
    if (waiting_ || !ReadsBeside())
        return Run(false);
    // Ordering a million lines by a column without an index takes seconds:
    // the new order's first page is read beside, and the rows shown stay
    // until it comes.  No page of them is read meanwhile (stale_).
    ++generation_;
    if (reader_)
        reader_->Drop();
    wanted_.clear();
    CancelPageRead();
    stale_ = true;
    sorting_ = true;
    PagePlan plan;
    if (KeepsOrder()) {
        plan = OrderPlan();
    } else {
        plan.page = 0;
        plan.generation = generation_;
        plan.first = true;
        plan.sql = PageStatement(0, kPageRows, &plan.values);
    }
    if (pageReads_.size() < 256)
        pageReads_ << plan.sql;
    pageReader_->Start(plan, db_.Params(), sideReads_);
    return true;
}

void PagedQueryModel::WaitUntilSorted()
{
    if (!sorting_)
        return;
    pageReader_->WaitIdle();
    // Its answer waits in this object's queue: taken now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void PagedQueryModel::FirstPageCame(const PagePlan &plan, const PageAnswer &answer)
{
    if (!sorting_ || plan.generation != generation_ || !open_)
        return; // superseded
    sorting_ = false;
    stale_ = false;
    if (!answer.ok) {
        // Not read here (ordering a million lines held the loop and the
        // handhelds) nor left closed: the order shown stays, with its rows
        // and count, and the clerk is told; a click on a title reads the new
        // order again.  The count the click dropped is read again, and rows
        // shown empty meanwhile are asked for again.
        sortField_ = shownSortField_;
        sortOrder_ = shownSortOrder_;
        error_ = answer.error;
        if (reanchoring_ || (!counted_ && !countWhenGrown_))
            CountBeside();
        if (rows_ > 0 && fields_.count() > 0)
            emit dataChanged(index(0, 0), index(rows_ - 1, fields_.count() - 1), {Qt::DisplayRole});
        emit ReadFailed();
        return;
    }
    if (answer.order && !answer.order->tooLong) {
        ShowOrder(answer.order, answer.fields, answer.rows, answer.side);
        return;
    }
    // An order too long to keep: its first page, and the pages after it read
    // by the order's values as before.
    QList<QSqlRecord> rows = answer.rows;
    if (answer.order && !answer.order->whole)
        rows = ArrangeByKeys(*answer.order, 0, rows, answer.fields);
    // A short result's side reads that were refused say so in its side
    // answers, as a count's do.
    QVariantList v;
    const QString firstPage = PageStatement(0, kPageRows, &v);
    ShowFirstPage(false, true, firstPage, v, answer.fields, rows, answer.side);
}

bool PagedQueryModel::KeepsOrder() const
{
    if (sortField_.isEmpty() || keyFields_.isEmpty() || !ReadsBeside())
        return false;
    // In its key's own order a list is read by the key's index already.
    return byKeys_.IsSet() || !(keyFields_.size() == 1 && sortField_ == keyFields_.constFirst());
}

PagedQueryModel::PagePlan PagedQueryModel::OrderPlan() const
{
    PagePlan plan;
    plan.page = 0;
    plan.generation = generation_;
    plan.first = true;
    plan.order = true;
    plan.expectRows = growTarget_ >= 0 ? growTarget_ : rows_;
    plan.values = values_;
    plan.keysRead = KeysRead();
    if (plan.keysRead.IsSet()) {
        // Only the key and what orders it go through the sort.
        plan.sql = QStringLiteral("SELECT ") + Quoted(plan.keysRead.keyField) + QStringLiteral(" FROM (") + select_ +
                   QStringLiteral(") AS q") + OrderBy(false, false);
    } else {
        plan.sql = OrderedStatement();
    }
    return plan;
}

QString PagedQueryModel::KeyField() const
{
    return byKeys_.IsSet() ? byKeys_.keyField : keyFields_.value(0);
}

ReadByKeys PagedQueryModel::KeysRead() const
{
    if (byKeys_.IsSet() || keyFields_.size() != 1)
        return byKeys_;
    const QString key = KeyField();
    return {key,
            {QStringLiteral("SELECT * FROM (") + select_ + QStringLiteral(") AS q WHERE ") + Quoted(key) +
                 QStringLiteral(" IN ("),
             QStringLiteral(")")},
            {values_, {}}};
}

PagedQueryModel::PagePlan PagedQueryModel::KeyedOrderPlan(int page) const
{
    PagePlan plan;
    plan.page = page;
    plan.generation = generation_;
    plan.byKeys = true;
    const int from = std::min(page * kPageRows, order_->Size());
    const QVariantList keys = order_->DistinctKeys(from, std::min(from + kPageRows, order_->Size()));
    const ReadByKeys read = KeysRead();
    plan.values = read.Values(keys);
    plan.sql = read.Statement(int(keys.size()));
    return plan;
}

QList<QSqlRecord> PagedQueryModel::KeptRows(int page) const
{
    QList<QSqlRecord> out;
    const int from = page * kPageRows;
    const int to = std::min(from + kPageRows, order_->Size());
    for (int r = from; r < to; ++r) {
        QSqlRecord rec = fields_;
        const QVariantList &v = order_->rows.at(r);
        for (int c = 0; c < rec.count() && c < v.size(); ++c)
            rec.setValue(c, v.at(c));
        out << rec;
    }
    return out;
}

QList<QSqlRecord> PagedQueryModel::ArrangeByKeys(const OrderKeys &order, int page, const QList<QSqlRecord> &rows,
                                                 const QSqlRecord &fields) const
{
    const QString key = KeyField();
    QHash<QString, QList<QSqlRecord>> byKey;
    for (const QSqlRecord &r : rows)
        byKey[r.value(key).toString()] << r;
    // A key listed twice (a line whose product is listed twice): its rows
    // in the order's column, then by their text; the order read puts them
    // one by one where it found that key.
    const bool ascending = sortOrder_ == Qt::AscendingOrder;
    for (auto it = byKey.begin(); it != byKey.end(); ++it) {
        if (it->size() < 2)
            continue;
        std::stable_sort(it->begin(), it->end(), [&](const QSqlRecord &a, const QSqlRecord &b) {
            int c = CompareValues(a.value(sortField_), b.value(sortField_));
            if (!ascending)
                c = -c;
            for (int i = 0; c == 0 && i < a.count(); ++i)
                c = CompareValues(a.value(i), b.value(i));
            return c < 0;
        });
    }
    QSqlRecord gone = fields;
    gone.clearValues();
    QList<QSqlRecord> out;
    const int from = page * kPageRows;
    const int to = std::min(from + kPageRows, order.Size());
    for (int r = from; r < to; ++r) {
        const QList<QSqlRecord> found = byKey.value(order.Key(r).toString());
        const int nth = order.twinAt.value(r, 0);
        out << (nth < found.size() ? found.at(nth) : gone);
    }
    return out;
}

void PagedQueryModel::ShowOrder(std::shared_ptr<OrderKeys> order, const QSqlRecord &fields,
                                const QList<QSqlRecord> &page, const QList<BackgroundAnswer> &side)
{
    growTarget_ = -1;
    countWhenGrown_ = false;
    beginResetModel();
    stale_ = false;
    rows_ = 0;
    lastRow_ = QSqlRecord();
    reanchoring_ = false;
    DropPages();
    pageReads_.clear();
    error_.clear();
    fields_ = fields;
    order_ = std::move(order);
    const QList<QSqlRecord> first = order_->whole ? KeptRows(0) : ArrangeByKeys(*order_, 0, page, fields_);
    pages_.insert(0, {first, {}});
    recent_ << 0;
    // The count and the figures of the order's own snapshot.
    sideAnswers_ = side;
    rows_ = int(first.size());
    endResetModel();
    if (order_->Size() > rows_) {
        // Announced in steps, as a count read beside is (GrowTo).
        counted_ = false;
        countWhenGrown_ = true;
        GrowTo(order_->Size());
        return;
    }
    counted_ = true;
    emit Counted();
}

void PagedQueryModel::DropPages()
{
    pages_.clear();
    recent_.clear();
    wanted_.clear(); // a page being read belongs to an older query: not kept when it comes
}

void PagedQueryModel::SetDisplayText(std::function<QString(const QVariant &)> fn)
{
    displayText_ = std::move(fn);
    for (KeptPage &p : pages_)
        p.texts.clear();
}

PagedQueryModel::KeptPage *PagedQueryModel::Page(int page, bool here) const
{
    auto it = pages_.find(page);
    if (it != pages_.end()) {
        recent_.removeOne(page);
        recent_ << page;
        return &*it;
    }
    if (stale_)
        return nullptr;
    if (order_ && order_->whole)
        return Keep(page, KeptRows(page));
    // Even read by key a page costs what a first page does: half a second
    // for a long filter on PostgreSQL.  The grid's are read beside.
    if (!here && ReadsBeside()) {
        WantPage(page);
        return nullptr;
    }
    return ReadPageHere(page);
}

PagedQueryModel::KeptPage *PagedQueryModel::ReadPageHere(int page) const
{
    for (bool byKey : {true, false}) {
        const PagePlan plan = PlanPage(page, byKey);
        DbResult r = db_.Exec(plan.sql, plan.values, true);
        if (!r.Ok())
            return nullptr;
        QList<QSqlRecord> rows;
        while (r.Next())
            rows << r.query.record();
        if (pageReads_.size() < 256)
            pageReads_ << plan.sql;
        if (FinishPage(plan, &rows))
            return Keep(page, rows);
        if (plan.byKeys)
            break;
    }
    return nullptr;
}

PagedQueryModel::KeptPage *PagedQueryModel::Keep(int page, const QList<QSqlRecord> &rows) const
{
    while (recent_.size() >= kPagesKept)
        pages_.remove(recent_.takeFirst());
    recent_.removeOne(page);
    recent_ << page;
    return &*pages_.insert(page, {rows, {}});
}

void PagedQueryModel::WantPage(int page) const
{
    if (page == readingPage_ && !readingCancelled_)
        return;
    // A page far from the one wanted now was wanted for a place the grid has
    // left (a drag of the scroll bar passes thousands of rows a move): it is
    // not read, and a read of one under way is cut short, so that the rows
    // where the grid stops are read next.
    const auto far = [page](int other) { return std::abs(other - page) > 1; };
    wanted_.removeIf(far);
    if (readingPage_ >= 0 && far(readingPage_))
        CancelPageRead();
    wanted_.removeOne(page);
    wanted_ << page;
    while (wanted_.size() > kPagesWanted)
        wanted_.removeFirst();
    ReadNextWanted();
}

void PagedQueryModel::CancelPageRead() const
{
    pageReader_->CancelRunning();
    readingCancelled_ = true;
}

void PagedQueryModel::ReadNextWanted() const
{
    if (readingPage_ >= 0 || sorting_)
        return;
    while (!wanted_.isEmpty()) {
        const int page = wanted_.takeLast();
        if (pages_.contains(page) || qint64(page) * kPageRows >= rows_)
            continue;
        // The newest first: after a jump the page shown at the bottom is
        // asked for last, and the one above it is then read from its key.
        const PagePlan plan = PlanPage(page, true, true);
        readingPage_ = page;
        readingCancelled_ = false;
        if (pageReads_.size() < 256)
            pageReads_ << plan.sql;
        pageReader_->Start(plan, db_.Params());
        return;
    }
}

void PagedQueryModel::PageCame(const PagePlan &plan, PageAnswer answer)
{
    if (plan.first) {
        FirstPageCame(plan, answer);
        return;
    }
    if (readingPage_ == plan.page)
        readingPage_ = -1;
    if (!answer.cancelled && plan.generation == generation_ && open_ && !stale_ && !pages_.contains(plan.page) &&
        qint64(plan.page) * kPageRows < rows_) {
        // Located, or found not to be: the page itself is read next, beside.
        PagePlan next;
        if (plan.locate) {
            next = answer.ok ? Located(plan, answer.rows) : PagePlan();
            if (next.sql.isEmpty())
                next = PlanPage(plan.page, false);
        } else if (plan.located && !(answer.ok && FinishPage(plan, &answer.rows))) {
            next = PlanPage(plan.page, false);
        } else if (!plan.located && answer.ok && !FinishPage(plan, &answer.rows)) {
            // Not lined up with its neighbour: counted off, beside too.
            next = PlanPage(plan.page, false);
        }
        if (!next.sql.isEmpty()) {
            readingPage_ = plan.page;
            readingCancelled_ = false;
            if (pageReads_.size() < 256)
                pageReads_ << next.sql;
            pageReader_->Start(next, db_.Params());
            return;
        }
        if (!answer.ok) {
            // Failed beside (its connection lost twice, say): not read here,
            // where an OFFSET over half a million lines held the loop and
            // the handhelds for seconds.  The page stays unread, empty, and
            // is read again when the grid wants it again.
            error_ = answer.error;
            emit ReadFailed();
            ReadNextWanted();
            return;
        }
        Keep(plan.page, answer.rows);
        const int first = plan.page * kPageRows;
        const int last = std::min(first + kPageRows, rows_) - 1;
        if (fields_.count() > 0)
            emit dataChanged(index(first, 0), index(last, fields_.count() - 1), {Qt::DisplayRole});
    }
    ReadNextWanted();
}

PagedQueryModel::KeptPage *PagedQueryModel::PageOfRow(int row, bool here) const
{
    return open_ && row >= 0 && row < rows_ ? Page(row / kPageRows, here) : nullptr;
}

QSqlRecord PagedQueryModel::Record(int row) const
{
    const KeptPage *page = PageOfRow(row);
    return page ? page->rows.value(row % kPageRows) : QSqlRecord();
}

QVariant PagedQueryModel::Value(int row, const QString &field) const
{
    return Record(row).value(field);
}

bool PagedQueryModel::CanReadBeside() const
{
    return open_ && BesideSeesGateway();
}

const DbConnectParams &PagedQueryModel::Params() const
{
    return db_.Params();
}

bool PagedQueryModel::ForEachRow(const std::function<bool(const QSqlRecord &)> &fn) const
{
    if (!open_)
        return false;
    // One forward pass of the ordered statement through db; stopping early is no failure.
    const auto stream = [&](DbGateway &db) {
        DbResult r = db.Exec(OrderedStatement(), values_, true);
        if (!r.Ok())
            return false;
        while (r.Next())
            if (!fn(r.query.record()))
                return true;
        return !r.query.lastError().isValid();
    };
    if (db_.Dialect().ReadsOnBesideOtherStatements())
        return stream(db_);
    // Here a streamed result is cut short by the next statement on its
    // connection, and fn may process events (the terminals post meanwhile):
    // the pass streams on a connection of its own.  Pages by OFFSET made a
    // long export slow down with every page.
    {
        DbGateway side;
        if (side.Open(db_.Params()))
            return stream(side);
    }
    // No second connection to be had: whole pages, read to their end before
    // fn sees a row.
    const QString sql = OrderedStatement() + QStringLiteral(" LIMIT ? OFFSET ?");
    for (qint64 offset = 0;; offset += kPassRows) {
        QVariantList v = values_;
        v << kPassRows << offset;
        QList<QSqlRecord> page;
        {
            DbResult r = db_.Exec(sql, v, true);
            if (!r.Ok())
                return false;
            while (r.Next())
                page << r.query.record();
            if (r.query.lastError().isValid())
                return false;
        }
        for (const QSqlRecord &rec : page)
            if (!fn(rec))
                return true;
        if (page.size() < kPassRows)
            return true;
    }
}

int PagedQueryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int PagedQueryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : fields_.count();
}

QVariant PagedQueryModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const int row = index.row();
    KeptPage *page = PageOfRow(row, false);
    if (!page)
        return QString();
    if (page->texts.size() != page->rows.size()) {
        page->texts.reserve(page->rows.size());
        for (const QSqlRecord &r : std::as_const(page->rows)) {
            QStringList line;
            line.reserve(r.count());
            for (int c = 0; c < r.count(); ++c) {
                const QVariant v = r.value(c);
                line << (displayText_ ? displayText_(v) : v.isNull() ? QString() : v.toString());
            }
            page->texts << line;
        }
    }
    // A row or column beyond the page read shows empty, as an empty record did.
    return page->texts.value(row % kPageRows).value(index.column());
}

QVariant PagedQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return fields_.fieldName(section);
    return section + 1;
}

} // namespace vkt
