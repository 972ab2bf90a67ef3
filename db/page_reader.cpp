#include "page_reader.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>

namespace vkt
{

namespace
{
std::function<void(int)> g_readHook;
// Rows read before a new order's end with it (see ReadEndPage).
constexpr int kEndKeysBack = 16;

// The rows read by keys, put where keys (each row's key and the title's
// column, in order) has them; false when one is not found.
bool PutInOrder(const QList<QPair<QVariant, QVariant>> &keys, const QList<QSqlRecord> &read, const QString &keyField,
                const QString &sortField, QList<QSqlRecord> *rows)
{
    QHash<QString, QList<QSqlRecord>> byKey;
    for (const QSqlRecord &r : read)
        byKey[r.value(keyField).toString()] << r;
    // Rows of one line alike in the title's column: one order every time.
    for (auto it = byKey.begin(); it != byKey.end(); ++it)
        if (it->size() > 1)
            std::stable_sort(it->begin(), it->end(), [](const QSqlRecord &a, const QSqlRecord &b) {
                for (int i = 0; i < a.count(); ++i)
                    if (const int c = CompareValues(a.value(i), b.value(i)))
                        return c < 0;
                return false;
            });
    rows->clear();
    rows->reserve(keys.size());
    for (const auto &k : keys) {
        QList<QSqlRecord> &found = byKey[k.first.toString()];
        const auto at = std::find_if(found.begin(), found.end(),
                                     [&](const QSqlRecord &r) { return SameValue(r.value(sortField), k.second); });
        if (at == found.end())
            return false;
        *rows << *at;
        found.erase(at);
    }
    return true;
}

// Each key of keys (a row's key and the title's column) once, in order.
QVariantList DistinctKeys(const QList<QPair<QVariant, QVariant>> &keys)
{
    QVariantList distinct;
    QSet<QString> seen;
    for (const auto &k : keys) {
        const QString text = k.first.toString();
        if (!seen.contains(text)) {
            seen.insert(text);
            distinct << k.first;
        }
    }
    return distinct;
}

// One end of a new order (whole: its statement), with side read after it
// when the page is short.  keysFirst set: read as each row's key and the
// title's column, in order, then its rows by those keys; all in the snapshot
// of reads.
bool ReadEndPage(SnapshotReads &reads, const QString &keysFirst, const BackgroundRead &whole, const PagePlan &plan,
                 PageAnswer &page, const QList<BackgroundRead> &side)
{
    QList<QSqlRecord> read;
    const auto keep = [&](const QSqlQuery &q) {
        read << q.record();
        return true;
    };
    if (keysFirst.isEmpty()) {
        const bool ok = reads.EveryRowThen(whole, keep, &page.error, &page.fields, side,
                                           [&] { return read.size() < plan.pageRows; }, &page.side);
        page.rows = std::move(read);
        return ok;
    }
    // The last page is read from the end backwards (its LIMIT the last
    // value).  A few rows before it are read with it and its rows put in
    // the order's direction, as a page read before the keys is: a line
    // listed twice under one name gives two rows alike in the order, and
    // which of the two the end begins with is where they stand in it; put
    // backwards, the end began with the one the page before ends with.
    QVariantList keyValues = whole.values;
    const int endRows = page.end && !keyValues.isEmpty() ? keyValues.constLast().toInt() : 0;
    if (endRows > 0)
        keyValues.last() = endRows + kEndKeysBack;
    QList<QPair<QVariant, QVariant>> keys;
    if (!reads.EveryRowThen(
            {keysFirst, keyValues},
            [&](const QSqlQuery &q) {
                keys << qMakePair(q.value(0), q.value(1));
                return true;
            },
            &page.error, nullptr, side, [&] { return keys.size() < plan.pageRows; }, &page.side))
        return false;
    if (endRows > 0)
        std::reverse(keys.begin(), keys.end());
    const qsizetype before = endRows > 0 ? std::max<qsizetype>(0, keys.size() - endRows) : 0;
    const QVariantList distinct = DistinctKeys(keys);
    if (!reads.EveryRowThen({plan.keysRead.Statement(int(distinct.size())), plan.keysRead.Values(distinct)}, keep,
                            &page.error, &page.fields))
        return false;
    if (PutInOrder(keys, read, plan.keysRead.keyField, plan.sortField, &page.rows)) {
        if (endRows > 0) {
            page.rows = page.rows.mid(before);
            std::reverse(page.rows.begin(), page.rows.end()); // as the end's statement gives them
        }
        return true;
    }
    // Not the rows the keys said (a value the driver gives two ways): the
    // page is read whole, as before.
    read.clear();
    if (!reads.EveryRowThen(whole, keep, &page.error, &page.fields))
        return false;
    page.rows = std::move(read);
    return true;
}

// A page of a new order before its keys are in (plan.pageKeysSql): only
// the keys and the title's column go through the sort, as the order's own
// keys do; the page's rows are then read by their keys, in the snapshot of
// reads.  The rows just before the page are read with it: a line listed
// twice under one name gives two rows alike in the order, and which of the
// two the page begins with is where they stand in it.
// The first value of read's first row in the snapshot of reads; null where
// there is no statement, no row or the read failed.
QVariant FirstValue(SnapshotReads &reads, const BackgroundRead &read)
{
    if (read.sql.isEmpty())
        return {};
    const BackgroundAnswer a = reads.FirstRow(read);
    return a.ok && a.hasRow ? a.row.value(0) : QVariant();
}

bool ReadPageByItsKeys(SnapshotReads &reads, const PagePlan &plan, PageAnswer &page)
{
    QList<QPair<QVariant, QVariant>> keys;
    const bool through = plan.pageKeysSkip >= 0;
    const qsizetype wanted = plan.pageRows + plan.pageKeysBack;
    qint64 passed = 0;
    if (!reads.EveryRowThen({plan.pageKeysSql, through ? plan.pageKeysValues : plan.values},
                            [&](const QSqlQuery &q) {
                                if (through && passed < plan.pageKeysSkip) {
                                    ++passed;
                                    return true;
                                }
                                keys << qMakePair(q.value(0), q.value(1));
                                return !through || keys.size() < wanted;
                            },
                            &page.error, nullptr))
        return false;
    if (plan.pageKeysByIndex && keys.size() < plan.pageRows + plan.pageKeysBack) {
        page.indexShort = true;
        return true;
    }
    if (plan.pageKeysReversed)
        std::reverse(keys.begin(), keys.end());
    // Counted off from the end, rows gone since the count are missing from
    // the rows before the page, not from the page.
    const qsizetype before = plan.pageKeysReversed ? std::max<qsizetype>(0, keys.size() - plan.pageRows)
                                                   : std::min<qsizetype>(plan.pageKeysBack, keys.size());
    QList<QSqlRecord> read;
    const auto keep = [&](const QSqlQuery &q) {
        read << q.record();
        return true;
    };
    if (!keys.isEmpty()) {
        const QVariantList distinct = DistinctKeys(keys);
        if (!reads.EveryRowThen({plan.keysRead.Statement(int(distinct.size())), plan.keysRead.Values(distinct)}, keep,
                                &page.error, nullptr))
            return false;
        QList<QSqlRecord> rows;
        if (PutInOrder(keys, read, plan.keysRead.keyField, plan.sortField, &rows)) {
            page.rows = rows.mid(before);
            return true;
        }
    }
    // Not the rows the keys said: the rows themselves, counted off alike.
    read.clear();
    if (!reads.EveryRowThen({plan.sql, plan.values}, keep, &page.error, nullptr))
        return false;
    if (plan.pageKeysReversed)
        std::reverse(read.begin(), read.end());
    page.rows = read.mid(plan.pageKeysReversed ? std::max<qsizetype>(0, read.size() - plan.pageRows)
                                               : std::min<qsizetype>(plan.pageKeysBack, read.size()));
    return true;
}

} // namespace

void PageReader::SetReadHook(std::function<void(int)> hook)
{
    g_readHook = std::move(hook);
}

PageReader::PageReader(QObject *owner, Deliver deliver) : owner_(owner), deliver_(std::move(deliver)) {}

PageReader::~PageReader()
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

void PageReader::Start(const PagePlan &plan, const DbConnectParams &params, const QList<BackgroundRead> &side)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        next_ = Job{plan, params, side, false};
    }
    cv_.notify_all();
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
}

void PageReader::CancelRunning()
{
    std::lock_guard<std::mutex> lock(m_);
    if (running_)
        running_->Cancel();
    if (next_)
        next_->cancelled = true;
}

void PageReader::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return stop_ || (!next_ && !running_); });
}

bool PageReader::Idle()
{
    std::lock_guard<std::mutex> lock(m_);
    return !next_ && !running_;
}

void PageReader::Hand(const PagePlan &plan, PageAnswer answer)
{
    // The owner outlives this thread (its destructor joins it), and Qt
    // drops a queued call whose context object is gone.
    QMetaObject::invokeMethod(
        owner_, [d = deliver_, plan, a = std::move(answer)] { d(plan, a); }, Qt::QueuedConnection);
}

// A new order: its first page as soon as the database has ordered it (a
// LIMIT: the least rows, not every row in order), then its last page, then
// every row's key (or the row) in that order and the figures; all in one
// snapshot.  The rows shown and the keys pressed meanwhile need neither.
void PageReader::ReadOrder(const Job &job, ReadCancel *cancel)
{
    // A first read that failed on a connection that no longer answers is
    // run once more on a fresh one before its failure is told.
    std::optional<PageAnswer> heldBack;
    ReadInOneSnapshot(job.params, [&](SnapshotReads &reads) {
        heldBack.reset();
        if (job.plan.keysOnly || ReadEnds(reads, job, cancel, heldBack))
            ReadKeys(reads, job, cancel, heldBack);
    }, cancel);
    if (heldBack)
        Hand(job.plan, std::move(*heldBack));
}

bool PageReader::ReadEnds(SnapshotReads &reads, const Job &job, ReadCancel *cancel,
                          std::optional<PageAnswer> &heldBack)
{
    const PagePlan &plan = job.plan;
    PageAnswer first;
    // The pages read before the keys come on another connection, later:
    // they count off the rows of this snapshot, as the keys do.
    if (!plan.keysSql.isEmpty()) {
        first.keyEnd = FirstValue(reads, {plan.keyEndSql, {}});
        // A page counted off from the end before the keys counts from this
        // snapshot's end: the count shown is older, and the rows a handheld
        // wrote since (a range of the key, cheap) stand between.
        const QVariant added = FirstValue(reads, {plan.addedSql, plan.addedValues});
        if (!added.isNull())
            first.added = added.toLongLong();
        if (job.params.kind == DbKind::Mssql)
            first.snapshot = FirstValue(reads, {QStringLiteral("SELECT pg_export_snapshot()"), {}}).toString();
    }
    first.ok = ReadEndPage(reads, plan.firstKeysSql, {plan.sql, plan.values}, plan, first, job.side);
    first.cancelled = cancel->Cancelled();
    if (!first.ok && !first.cancelled && reads.MayRunAgain()) {
        heldBack = std::move(first);
        return false;
    }
    const bool more = first.ok && first.rows.size() >= plan.pageRows && !plan.keysSql.isEmpty();
    Hand(plan, std::move(first));
    if (!more)
        return false;
    // Ctrl+End is the jump a clerk makes most: the last page follows the
    // first, before the keys.  Read beside them it took both twice as long
    // on two cores.
    if (plan.endSql.isEmpty())
        return true;
    if (g_readHook)
        g_readHook(-3);
    PageAnswer end;
    end.end = true;
    end.ok = ReadEndPage(reads, plan.endKeysSql, {plan.endSql, plan.endValues}, plan, end, {});
    end.cancelled = cancel->Cancelled();
    Hand(plan, std::move(end));
    return !cancel->Cancelled();
}

void PageReader::ReadKeys(SnapshotReads &reads, const Job &job, ReadCancel *cancel,
                          std::optional<PageAnswer> &heldBack)
{
    const PagePlan &plan = job.plan;
    if (g_readHook && !plan.keysOnly)
        g_readHook(-1);
    PageAnswer a;
    a.keys = true;
    auto order = std::make_shared<OrderKeys>();
    order->whole = !plan.keysRead.IsSet();
    // Five million keys grown by doubling held twice their room while they moved.
    if (!order->whole)
        order->ints.reserve(size_t(std::min(plan.expectRows + plan.expectRows / 16 + 1024, OrderKeys::kKeysMost)));
    const auto keep = [&](const QSqlQuery &q) {
        if (order->whole) {
            if (order->rows.size() >= OrderKeys::kRowsMost) {
                order->tooLong = true;
                return false;
            }
            const QSqlRecord r = q.record();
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
    // The greatest key of the keys' snapshot: the next order's count shown.
    a.keyEnd = FirstValue(reads, {plan.keyEndSql, {}});
    a.ok = reads.EveryRowThen({plan.keysSql, plan.keysValues}, keep, &a.error, &a.fields, job.side, {}, &a.side);
    a.cancelled = cancel->Cancelled();
    if (a.ok && !order->whole && !order->tooLong)
        order->FindTwins();
    a.order = std::move(order);
    if (!a.ok && !a.cancelled && plan.keysOnly && reads.MayRunAgain()) {
        heldBack = std::move(a);
        return;
    }
    Hand(plan, std::move(a));
}

void PageReader::Run()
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
        if (g_readHook)
            g_readHook(job.plan.order ? (job.plan.keysOnly ? -1 : -2) : job.plan.page);
        if (job.plan.order) {
            ReadOrder(job, cancel.get());
        } else if (!job.plan.pageKeysSql.isEmpty()) {
            PageAnswer a;
            ReadInOneSnapshot(job.params, [&](SnapshotReads &reads) {
                reads.Join(job.plan.snapshot);
                a = PageAnswer();
                a.ok = ReadPageByItsKeys(reads, job.plan, a);
            }, cancel.get());
            a.cancelled = cancel->Cancelled();
            Hand(job.plan, std::move(a));
        } else {
            PageAnswer a;
            const auto row = [&](const QSqlQuery &q) {
                a.rows << q.record();
                return true;
            };
            if (job.plan.first)
                a.ok = ReadEveryRowThen(job.params, {job.plan.sql, job.plan.values}, row, &a.error, &a.fields,
                                        job.side, [&] { return a.rows.size() < job.plan.pageRows; }, &a.side,
                                        cancel.get());
            else
                a.ok = ReadEveryRow(job.params, {job.plan.sql, job.plan.values, job.plan.locate}, row, &a.error,
                                    nullptr, cancel.get());
            a.cancelled = cancel->Cancelled();
            Hand(job.plan, std::move(a));
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            running_.reset();
        }
        cv_.notify_all();
    }
}

} // namespace vkt
