/*
 * Runs database reads on connections obtained through UseReadConnection in two ways: a batch of
 * first-row reads (ReadAll), driven by BackgroundReader's worker thread, or full row passes plus
 * follow-up reads grouped in one snapshot (SnapshotReads, through RunReads). FirstRowOn and
 * EveryRowOn do the statement work. On the DbKind::Mssql kind inside a begun snapshot, a failed
 * read rolls the transaction back, and the callers then clear begun_ or set ended so it is not
 * ended twice. BackgroundReader keeps one pending job in next_ and the running job's cancel handle
 * in running_, both under m_, and hands the answer of the job still in wanted_ to done_ at most
 * once.
 */
#include "background_reader.h"

#include "read_connections.h"
#include "read_snapshot.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace vkt
{

namespace
{
// A statement prepared, bound and run forward only; false when refused.
bool RunRead(QSqlQuery &q, const SqlDialect &dialect, const BackgroundRead &read)
{
    // Forward only lets the driver drop rows already read instead of keeping them for seeking
    // back; callers only ever call next().
    q.setForwardOnly(true);
    if (!q.prepare(dialect.Translate(read.sql)))
        return false;
    // Values bind by position, so read.values must follow the order of the statement's ? marks.
    for (int i = 0; i < read.values.size(); ++i)
        q.bindValue(i, WithoutNul(read.values.at(i)));
    return q.exec();
}

// A read's first row on db.
// A read that failed inside a snapshot's transaction on PostgreSQL (cut
// short, say) ends it before its statement is let go: the statement's
// release in the aborted transaction failed, and the statement stayed
// prepared on the server ("Unable to free statement").
void EndAbortedSnapshot(QSqlDatabase &db, QSqlQuery &q)
{
    q.finish();
    // The rollback runs on a fresh query on the same connection, and its result is not checked.
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
}

BackgroundAnswer FirstRowOn(QSqlDatabase &db, const SqlDialect &dialect, const BackgroundRead &read,
                            bool endOnFailure = false)
{
    BackgroundAnswer a;
    QSqlQuery q(db);
    const bool ok = RunRead(q, dialect, read);
    // Only the first row is fetched; a read that succeeds with no rows is ok with hasRow false.
    if (ok && q.next()) {
        a.hasRow = true;
        a.row = q.record();
    }
    // exec can succeed and the first fetch still fail, so ok also needs lastError to be clear.
    a.ok = ok && !q.lastError().isValid();
    if (!a.ok)
        a.error = q.lastError().text();
    // Callers pass endOnFailure true only while they hold a begun snapshot on the DbKind::Mssql
    // kind.
    if (!a.ok && endOnFailure)
        EndAbortedSnapshot(db, q);
    return a;
}

// Every row of read on db, handed to row; *handedOn once one was.
bool EveryRowOn(QSqlDatabase &db, const SqlDialect &dialect, const BackgroundRead &read,
                const std::function<bool(const QSqlQuery &)> &row, QString *why, QSqlRecord *fields, bool *handedOn,
                bool endOnFailure = false)
{
    // PostgreSQL plans a LIMIT as if its rows came early: an offset half a
    // million lines deep into a joined view went by nested loops, three
    // times what hash joins take.  The setting lasts the read's own
    // transaction, which a read cut short cannot leave behind.
    const bool deep = read.deep && dialect.Kind() == DbKind::Mssql && db.transaction();
    // db.transaction() is called only when the first two tests hold, and deep needs it to succeed;
    // on any other kind, or when no transaction begins, the read runs plain.
    if (deep) {
        QSqlQuery set(db);
        set.exec(QStringLiteral("SET LOCAL enable_nestloop = off"));
    }
    QSqlQuery q(db);
    bool ok = RunRead(q, dialect, read);
    if (ok && fields)
        *fields = q.record();
    bool stopped = false;
    // handedOn is set before row runs, so a callback that returns false on the first row still
    // counts as having handed one on.
    while (ok && !stopped && q.next()) {
        *handedOn = true;
        stopped = !row(q);
    }
    // A loop ended by next() returning false may be the end or a broken fetch; only a loop the
    // callback did not stop checks lastError.
    if (ok && !stopped && q.lastError().isValid())
        ok = false;
    if (!ok)
        *why = q.lastError().text();
    // The deep read's own transaction is rolled back whether or not it succeeded: it only read and
    // carried the SET LOCAL.
    if (deep) {
        q.finish();
        db.rollback();
    } else if (!ok && endOnFailure) {
        EndAbortedSnapshot(db, q);
    }
    return ok;
}

QList<BackgroundAnswer> ReadAll(const DbConnectParams &params, const QList<BackgroundRead> &reads,
                                const std::function<bool()> &wanted, ReadCancel *cancel)
{
    QList<BackgroundAnswer> answers;
    // The lambda's result, failed, is handed back to UseReadConnection.
    UseReadConnection(params, [&](QSqlDatabase *db, const SqlDialect &dialect, const QString &openError) {
        // Nothing is delivered before every read is done: a second try
        // starts over.
        answers.clear();
        bool failed = false;
        // The count and the totals shown with it: one snapshot.
        const bool snapshot = db && reads.size() > 1 && BeginReadSnapshot(*db, dialect);
        bool ended = false; // by a failed read
        for (const BackgroundRead &read : reads) {
            // wanted is asked before each read, so a superseded job stops between reads and keeps
            // the answers already made.
            if (!wanted())
                break; // superseded: the rest is not wanted
            // Without a connection each read still gets an answer carrying the open error, so
            // answers keeps one entry per read.
            if (!db) {
                BackgroundAnswer a;
                a.error = openError;
                answers << a;
                continue;
            }
            if (!answers.isEmpty())
                BetweenSnapshotReads();
            // Example: a count and a totals read on the Mssql kind; the count fails, its
            // transaction is rolled back and ended turns true, so the totals run outside it and
            // EndReadSnapshot is skipped.
            const bool pg = snapshot && !ended && dialect.Kind() == DbKind::Mssql;
            answers << FirstRowOn(*db, dialect, read, pg);
            failed = failed || !answers.constLast().ok;
            ended = ended || (pg && failed);
        }
        // Committed only when every read succeeded, otherwise ended with false.
        if (snapshot && !ended)
            EndReadSnapshot(*db, !failed);
        return failed;
    }, cancel);
    return answers;
}
} // namespace

void RunReads(const DbConnectParams &params, const std::function<void(SnapshotReads &)> &steps, ReadCancel *cancel,
              bool snapshot);

// Example: parts {"SELECT … WHERE g IN (", ") ORDER BY n"} and keys 3 give "SELECT … WHERE g IN
// (?, ?, ?) ORDER BY n"; the names go only between parts.
QString ReadByKeys::Statement(int keys) const
{
    QString names;
    names.reserve(keys * 3);
    for (int i = 0; i < keys; ++i)
        names += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    // With no keys the list becomes "IN (NULL)", which matches no row but still yields the
    // columns.
    if (keys == 0)
        names = QStringLiteral("NULL");
    QString sql;
    for (qsizetype p = 0; p < parts.size(); ++p) {
        if (p > 0)
            sql += names;
        sql += parts.at(p);
    }
    return sql;
}

// Example: parts of size 2, values {{a}, {b}} and keys {7, 9} give {a, 7, 9, b}; a part without an
// entry in values adds nothing.
QVariantList ReadByKeys::Values(const QVariantList &keys) const
{
    QVariantList out;
    for (qsizetype p = 0; p < parts.size(); ++p) {
        if (p > 0)
            out << keys;
        out << values.value(p);
    }
    return out;
}

bool ReadEveryRow(const DbConnectParams &params, const BackgroundRead &read,
                  const std::function<bool(const QSqlQuery &)> &row, QString *error, QSqlRecord *fields,
                  ReadCancel *cancel)
{
    // No then-reads: an empty list, no thenWanted and no thenAnswers.
    return ReadEveryRowThen(params, read, row, error, fields, {}, {}, nullptr, cancel);
}

bool ReadEveryRowThen(const DbConnectParams &params, const BackgroundRead &read,
                      const std::function<bool(const QSqlQuery &)> &row, QString *error, QSqlRecord *fields,
                      const QList<BackgroundRead> &then, const std::function<bool()> &thenWanted,
                      QList<BackgroundAnswer> *thenAnswers, ReadCancel *cancel)
{
    bool ok = false;
    // A single pass asks for no snapshot; EveryRowThen still begins one when then-reads are
    // wanted.
    RunReads(params, [&](SnapshotReads &reads) {
        ok = reads.EveryRowThen(read, row, error, fields, then, thenWanted, thenAnswers);
    }, cancel, false);
    return ok;
}

bool SnapshotReads::EveryRowThen(const BackgroundRead &read, const std::function<bool(const QSqlQuery &)> &row,
                                 QString *error, QSqlRecord *fields, const QList<BackgroundRead> &then,
                                 const std::function<bool()> &thenWanted, QList<BackgroundAnswer> *thenAnswers)
{
    // Reset on every call, so only this call's failure can ask for another run.
    mayRunAgain_ = false;
    if (thenAnswers)
        thenAnswers->clear();
    if (!db_) {
        if (error)
            *error = openError_;
        return false;
    }
    // The then-reads must see what the pass saw, so they force a snapshot even when none was asked
    // for.
    if (snapshot_ || (thenAnswers && !then.isEmpty()))
        Begin();
    BackgroundRead plain = read;
    if (begun_)
        plain.deep = false; // its own transaction would end the snapshot
    QString why;
    bool handedOn = false;
    // Only a begun snapshot on the Mssql kind is rolled back on failure.
    const bool pg = begun_ && dialect_.Kind() == DbKind::Mssql;
    const bool ok = EveryRowOn(*db_, dialect_, plain, row, &why, fields, &handedOn, pg);
    if (!ok && pg)
        begun_ = false; // ended with the failed read
    // Example: a first pass that fails before any row gives true; a failure after rows, or after
    // an earlier pass that succeeded (even with no rows), gives false.
    mayRunAgain_ = !ok && !handedOn && !handedOn_;
    handedOn_ = handedOn_ || handedOn || ok;
    failed_ = failed_ || !ok;
    // An empty thenWanted counts as yes; the then-reads run only after a pass that succeeded.
    if (ok && thenAnswers && !then.isEmpty() && (!thenWanted || thenWanted())) {
        BetweenSnapshotReads();
        for (const BackgroundRead &r : then) {
            *thenAnswers << FirstRowOn(*db_, dialect_, r);
            failed_ = failed_ || !thenAnswers->constLast().ok;
        }
    }
    // A success clears *error, so a stale message never survives it.
    if (error)
        *error = ok ? QString() : why;
    return ok;
}

BackgroundAnswer SnapshotReads::FirstRow(const BackgroundRead &read)
{
    if (!db_) {
        BackgroundAnswer a;
        a.error = openError_;
        return a;
    }
    // The snapshot begins with the first read that needs it, and later calls reuse it.
    Begin();
    const bool pg = begun_ && dialect_.Kind() == DbKind::Mssql;
    BackgroundAnswer a = FirstRowOn(*db_, dialect_, read, pg);
    if (!a.ok && pg)
        begun_ = false; // ended with the failed read
    failed_ = failed_ || !a.ok;
    return a;
}

void SnapshotReads::Begin()
{
    if (begun_)
        return;
    // If BeginReadSnapshot refuses, begun_ stays false and the next Begin tries again.
    begun_ = BeginReadSnapshot(*db_, dialect_);
    if (!begun_ || join_.isEmpty())
        return;
    QSqlQuery q(*db_);
    // Single quotes in join_ are doubled so it stays one SQL string literal.
    if (q.exec(QStringLiteral("SET TRANSACTION SNAPSHOT '") + QString(join_).replace(QLatin1Char('\''), QLatin1String("''")) +
               QLatin1Char('\'')))
        return;
    // The transaction that exported it has ended: a snapshot of their own.
    EndReadSnapshot(*db_, false);
    begun_ = BeginReadSnapshot(*db_, dialect_);
}

void RunReads(const DbConnectParams &params, const std::function<void(SnapshotReads &)> &steps, ReadCancel *cancel,
              bool snapshot)
{
    UseReadConnection(params, [&](QSqlDatabase *db, const SqlDialect &dialect, const QString &openError) {
        // Each attempt gets fresh SnapshotReads state, so a second run starts from the first read.
        SnapshotReads reads(db, dialect, openError, snapshot);
        steps(reads);
        // Only a snapshot still begun is ended; a read that failed has already ended its own.
        if (reads.begun_)
            EndReadSnapshot(*db, !reads.failed_);
        // A second run is asked for only when a connection opened and MayRunAgain held.
        return db && reads.mayRunAgain_;
    }, cancel);
}

void ReadInOneSnapshot(const DbConnectParams &params, const std::function<void(SnapshotReads &)> &steps,
                       ReadCancel *cancel)
{
    RunReads(params, steps, cancel, true);
}

BackgroundReader::BackgroundReader(QObject *deliverTo, Done done) : deliverTo_(deliverTo), done_(std::move(done)) {}

BackgroundReader::~BackgroundReader()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        // wanted_ 0 makes Run's wanted check fail, so no answer of the running job is posted.
        stop_ = true;
        wanted_ = 0;
        next_.reset();
        if (running_)
            running_->Cancel();
    }
    // Notified outside the lock, this wakes Run's wait and any Wait so they see stop_.
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool BackgroundReader::CanReadBeside(const DbConnectParams &params)
{
    // Example: "/data/log.db" can be read beside; ":memory:" and "file::memory:?cache=shared"
    // cannot.
    return params.kind == DbKind::Mssql ||
           (!params.file.isEmpty() && !params.file.startsWith(QLatin1String(":memory:")) &&
            !params.file.startsWith(QLatin1String("file::memory:")));
}

void BackgroundReader::Start(quint64 job, const DbConnectParams &params, const QList<BackgroundRead> &reads)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        // A job still waiting to start is replaced, not queued behind.
        next_ = Job{job, params, reads};
        if (running_)
            running_->Cancel();
        wanted_ = job;
        // An answer already made for an earlier job is thrown away so it cannot be delivered as
        // this one's.
        answers_.clear();
        answered_ = 0;
    }
    cv_.notify_all();
    // The worker thread starts with the first Start and then serves every later job.
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
}

void BackgroundReader::Drop()
{
    std::lock_guard<std::mutex> lock(m_);
    next_.reset();
    if (running_)
        running_->Cancel();
    wanted_ = 0;
    answers_.clear();
    answered_ = 0;
}

bool BackgroundReader::Wait(quint64 job)
{
    {
        std::unique_lock<std::mutex> lock(m_);
        // Only the job currently wanted can be waited for.
        if (job == 0 || wanted_ != job)
            return false;
        cv_.wait(lock, [&] { return answered_ == job || wanted_ != job || stop_; });
        // Woken by stop_ or by a newer job, Wait returns false and delivers nothing.
        if (answered_ != job)
            return false;
    }
    Deliver(job);
    return true;
}

void BackgroundReader::Deliver(quint64 job)
{
    QList<BackgroundAnswer> answers;
    {
        std::lock_guard<std::mutex> lock(m_);
        // Delivered once: by Wait or by the queued call, whichever comes first.
        if (wanted_ != job || answered_ != job)
            return;
        answers = std::move(answers_);
        // Cleared after the move so the list has a known empty state.
        answers_.clear();
        wanted_ = 0;
        answered_ = 0;
    }
    // done_ runs outside the lock, so it may call Start or Drop.
    if (done_)
        done_(job, answers);
}

void BackgroundReader::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [&] { return stop_ || next_.has_value(); });
            if (stop_)
                break;
            job = std::move(*next_);
            next_.reset();
            // A fresh cancel handle per job, set under the lock so Start, Drop and the destructor
            // can cut it short.
            running_ = std::make_shared<ReadCancel>();
        }
        // ReadAll runs without the lock; its wanted check takes it only briefly.
        const QList<BackgroundAnswer> answers = ReadAll(
            job.params, job.reads,
            [&] {
                std::lock_guard<std::mutex> lock(m_);
                return !stop_ && wanted_ == job.number;
            },
            running_.get());
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(m_);
            running_.reset();
            // The answer is kept only if no Start, Drop or destructor superseded the job
            // meanwhile.
            if (!stop_ && wanted_ == job.number) {
                answers_ = answers;
                answered_ = job.number;
                post = true;
            }
        }
        // Wakes a Wait blocked on this job, which then delivers on its own thread.
        cv_.notify_all();
        // The owner outlives this thread (its destructor joins it), and Qt
        // drops a queued call whose context object is gone.
        if (post)
            QMetaObject::invokeMethod(
                deliverTo_, [this, n = job.number] { Deliver(n); }, Qt::QueuedConnection);
    }
}

} // namespace vkt
