#pragma once
// Reads that take seconds on a million lines (a list's count, its totals)
// run here, on a database connection of their own (db/read_connections,
// kept open between reads), so the event loop the windows and the terminal
// server share keeps turning.  The GUI thread's connection is never touched
// from here: SQLite's log lets a second connection read beside it,
// PostgreSQL gets a second session.  The reads of one job (a count and its
// totals) see one snapshot of the database.
//
// One job at a time: a newer job replaces one that has not started, one under
// way is cut short (a count of five million lines holds a reader and its
// snapshot for most of a minute), and the answer of a job that has been
// superseded is never delivered.
#include "dialect.h"
#include "gateway.h"
#include "read_connections.h"

#include <QList>
#include <QObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vkt
{

struct BackgroundRead {
    QString sql; // in the shared SQL form; translated for the kind
    QVariantList values;
    // Reads deep into its rows (an offset of half a million) for a few:
    // planned for reading them all (ReadEveryRow).
    bool deep = false;
};

// How a list reads some of its rows by their keys, where a key is no
// column of its statement to filter on (a summary's group of lines): the
// result column that names each row (a whole number), and the statement
// that reads the rows of a few such names.  The names are bound as
// "?, ?, …" between each two of its parts; values holds what each part
// binds, in order (one list a part).
struct ReadByKeys {
    QString keyField;
    QStringList parts;
    QList<QVariantList> values;
    bool IsSet() const { return !keyField.isEmpty(); }
    // The statement and its values for keys (no keys: no rows, the columns
    // all the same).
    QString Statement(int keys) const;
    QVariantList Values(const QVariantList &keys) const;
};

// The first row of a read; ok false with the driver's text when it failed.
struct BackgroundAnswer {
    bool ok = false;
    QString error;
    bool hasRow = false;
    QSqlRecord row; // names and values of the first row
};

// Every row of read, forward in one pass, on a read connection made from
// params (db/read_connections): whatever thread calls it waits, and no
// connection of its own is touched.  row sees the query on each row (its
// record() names the columns) and returns false to stop early.  False, with
// the driver's text in *error, when the connection or the statement failed
// or the rows broke off; stopping early is no failure.  *fields gets the
// result's columns (names, no values) even when there are no rows.
// cancel cuts the read short from another thread (a failure, kReadCancelledText).
bool ReadEveryRow(const DbConnectParams &params, const BackgroundRead &read,
                  const std::function<bool(const QSqlQuery &)> &row, QString *error = nullptr,
                  QSqlRecord *fields = nullptr, ReadCancel *cancel = nullptr);

// ReadEveryRow's pass, then, when thenWanted says so once the rows are in
// (none: always), the first row of each of then into *thenAnswers, all from
// one snapshot on the one connection: a short list's rows are its count, and
// its totals read after them must agree.  *thenAnswers stays empty when
// they were not read; a failed one has ok false.  The result is the pass's.
bool ReadEveryRowThen(const DbConnectParams &params, const BackgroundRead &read,
                      const std::function<bool(const QSqlQuery &)> &row, QString *error, QSqlRecord *fields,
                      const QList<BackgroundRead> &then, const std::function<bool()> &thenWanted,
                      QList<BackgroundAnswer> *thenAnswers, ReadCancel *cancel = nullptr);

// Reads one after another on one read connection, all in the snapshot the
// first one began: a new order's first page, its last page, then its keys.
// On SQLite a read keeps the log from being copied back past its snapshot;
// three long reads back to back, each in its own, went every time through
// the log the one before had kept, so each was slower than the one before.
class SnapshotReads
{
  public:
    // ReadEveryRowThen's pass and then-reads, in this snapshot.
    bool EveryRowThen(const BackgroundRead &read, const std::function<bool(const QSqlQuery &)> &row,
                      QString *error, QSqlRecord *fields, const QList<BackgroundRead> &then = {},
                      const std::function<bool()> &thenWanted = {}, QList<BackgroundAnswer> *thenAnswers = nullptr);
    // The first row of read, in this snapshot; MayRunAgain is left as it was.
    BackgroundAnswer FirstRow(const BackgroundRead &read);
    // Before the first read: the reads run in snapshot, one another
    // transaction exported and still holds open (PostgreSQL); where it has
    // ended, in a snapshot of their own.
    void Join(const QString &snapshot) { join_ = snapshot; }
    // The read just failed before it handed anything on, and none was read
    // before it: if the connection no longer answers, the reads run again
    // from the first on a fresh one, so a caller holds back this failure.
    bool MayRunAgain() const { return mayRunAgain_; }

  private:
    friend void RunReads(const DbConnectParams &, const std::function<void(SnapshotReads &)> &, ReadCancel *,
                         bool);
    SnapshotReads(QSqlDatabase *db, const SqlDialect &dialect, const QString &openError, bool snapshot)
        : db_(db), dialect_(dialect), openError_(openError), snapshot_(snapshot)
    {
    }
    void Begin();
    QSqlDatabase *db_;
    const SqlDialect &dialect_;
    QString openError_;
    bool snapshot_; // a single pass needs none
    QString join_;
    bool begun_ = false;
    bool failed_ = false;
    bool mayRunAgain_ = false;
    bool handedOn_ = false;
};

// Runs steps on a read connection made from params (as ReadEveryRow), its
// reads in one snapshot, ended when steps returns.  When the first read
// fails before it hands anything on and the connection no longer answers,
// steps runs once more on a fresh one (MayRunAgain was true).
void ReadInOneSnapshot(const DbConnectParams &params, const std::function<void(SnapshotReads &)> &steps,
                       ReadCancel *cancel = nullptr);

class BackgroundReader
{
  public:
    // Answers are delivered on deliverTo's thread, and not at all once it is gone.
    using Done = std::function<void(quint64 job, const QList<BackgroundAnswer> &answers)>;
    BackgroundReader(QObject *deliverTo, Done done);
    // Waits for the statement running, if any.
    ~BackgroundReader();
    BackgroundReader(const BackgroundReader &) = delete;
    BackgroundReader &operator=(const BackgroundReader &) = delete;

    // Whether a second connection sees what the gateway's sees: not for an
    // in-memory SQLite database, which lives in its one connection.
    static bool CanReadBeside(const DbConnectParams &params);

    // Starts job number job (numbers rise) on a connection made from params.
    void Start(quint64 job, const DbConnectParams &params, const QList<BackgroundRead> &reads);
    // Forgets the pending job and cuts short the one under way: its answer
    // is not delivered.
    void Drop();
    // Blocks until job is answered and delivers its answer now, on the
    // caller's thread; false when job is not the one pending.
    bool Wait(quint64 job);

  private:
    struct Job {
        quint64 number = 0;
        DbConnectParams params;
        QList<BackgroundRead> reads;
    };
    void Run();
    void Deliver(quint64 job);

    QObject *const deliverTo_; // owns this reader
    Done done_;
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<Job> next_;      // waiting to start
    std::shared_ptr<ReadCancel> running_; // the job under way
    quint64 wanted_ = 0;           // the job whose answer is still wanted; 0: none
    quint64 answered_ = 0;         // the job answers_ belong to
    QList<BackgroundAnswer> answers_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace vkt
