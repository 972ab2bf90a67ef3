#pragma once
// A list's reads beside the event loop, one at a time, each on a read
// connection of its own (db/read_connections): the grid's pages, a new
// order's first page and then its keys.  Each answer is handed back through
// the owner's event queue; the answer of a read cut short comes, cancelled.
#include "background_reader.h"
#include "kept_order.h"

#include <QList>
#include <QObject>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vkt
{

// Where an index gives a title's order on the database file, or a cheaper
// read than the list's own (the lines alone, without a join a line): the
// rows whose title column has a value, as their key and that column
// (select, with the list's own values), in an order of that column and
// then the key.  The rows with no value stand before them in the ascending
// order, after them descending.
struct IndexedOrder {
    QString field;
    QString select;
    // The order is a sort of select's rows, not an index's: a page is
    // counted off by reading the sorted rows through to it, not by an
    // OFFSET (SQLite's sorter keeping half a million rows for one took
    // three times as long as sorting all of them).
    bool sorted = false;
    // Every row of the list (with no value too) as its key and field, while
    // the joins of the list add none, else none (a line listed twice): the
    // order's first and last pages and its keys are read from it, without
    // a join a row, where it gives rows (the database file).
    QString whole;
};

// How a page is read: its statement, the rows to drop from its start (rows
// of the neighbour read again), and whether it comes in reverse.
struct PagePlan {
    int page = -1;
    quint64 generation = 0;
    quint64 job = 0; // an order's: the order read it belongs to
    QString sql;
    QVariantList values;
    int skip = 0;
    bool reversed = false;
    QSqlRecord anchor; // the neighbour's row the page begins from; empty: counted off
    bool first = false; // a new result's or order's first page, with its fields (and side answers when short)
    int pageRows = 0;   // first: a first page shorter than this is the whole result
    // A jump's page counted off far from either end: only the order's
    // columns of its first row (and of the rows just before it) are counted
    // off; the page is then read from that row (Located).
    bool locate = false;
    int locateBack = 0;   // rows read before the page's first
    bool located = false; // read from a row a locate read found
    // An order read whole: its first page (sql, unless keysOnly), then the
    // key of every row in that order (keysSql; keysRead not set: the rows
    // themselves), with the side statements of that one snapshot.
    bool order = false;
    bool keysOnly = false;
    QString keysSql;
    QVariantList keysValues;
    ReadByKeys keysRead;
    int expectRows = 0; // the rows as last counted: room for their keys
    // Read after the first page, before the keys: the last page of the
    // order (endPage), from the end (endSql, in the reverse order).
    QString endSql;
    QVariantList endValues;
    int endPage = -1;
    // Set: the first page (the last: endKeysSql) is read as its rows' keys
    // and the title's column first, in order (same values), then its rows by
    // those keys (keysRead).
    QString firstKeysSql;
    QString endKeysSql;
    // An order's: read first in its snapshot, where a row written later
    // has a greater key (the database file): the greatest key then.
    QString keyEndSql;
    // An order's: its rows past the greatest key the count shown saw,
    // counted in its snapshot before its first page (empty: not known).
    QString addedSql;
    QVariantList addedValues;
    QString sortField;  // the order read (an order's), to know it when it comes
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    // Read by the keys of a kept order.
    bool byKeys = false;
    // A page of a new order before its keys are in: read as the keys and the
    // title's column of its rows, counted off (pageKeysSql, values), and of
    // the rows just before it (pageKeysBack, for a line listed twice under
    // one name); then its rows by those keys (keysRead, sortField).  Counted
    // off from the end (pageKeysReversed) the rows come in the reverse
    // order.  Where the rows by the keys are not the keys' (a value the
    // driver gives two ways), the rows themselves are counted off (sql).
    QString pageKeysSql;
    int pages = 1; // pages read together: the grid wanted a page and the one next to it
    int pageKeysBack = 0;
    bool pageKeysReversed = false;
    // pageKeysSql reads an IndexedOrder's rows: fewer than asked for, the
    // page reaches the rows with no value (or rows went): not read so.
    bool pageKeysByIndex = false;
    // pageKeysSql has no LIMIT and OFFSET (values pageKeysValues): its first
    // pageKeysSkip rows are passed over, and the page's read after them.
    qint64 pageKeysSkip = -1;
    QVariantList pageKeysValues;
    // Read in the order's snapshot, exported by its read while that still
    // runs (PostgreSQL); empty, or ended, in a snapshot of its own.
    QString snapshot;
};

struct PageAnswer {
    bool ok = false;
    QString error;
    bool cancelled = false; // cut short: no longer wanted
    QList<QSqlRecord> rows;
    QSqlRecord fields;            // a first page's, or the keys'
    QList<BackgroundAnswer> side; // a short first page's side answers, or the keys'
    bool keys = false;                // an order's keys (order), after its first page
    bool end = false;                 // an order's last page, in the reverse order (order)
    std::shared_ptr<OrderKeys> order; // keys: the order, read whole
    bool indexShort = false;          // pageKeysByIndex: fewer rows than the page needs, none read
    // An order's first page (and its keys): what its snapshot is known by to
    // the pages read before its keys: the greatest key then (keyEndSql;
    // null: not read), and the snapshot exported (PostgreSQL; empty: none).
    QVariant keyEnd;
    QString snapshot;
    // An order's first page: its rows written since the count shown (addedSql; -1: not read).
    qint64 added = -1;
};

class PageReader
{
  public:
    using Deliver = std::function<void(const PagePlan &plan, const PageAnswer &answer)>;
    // deliver is called on owner's thread, and not at all once owner is gone.
    PageReader(QObject *owner, Deliver deliver);
    ~PageReader();
    PageReader(const PageReader &) = delete;
    PageReader &operator=(const PageReader &) = delete;

    // Replaces a read that has not started.
    void Start(const PagePlan &plan, const DbConnectParams &params, const QList<BackgroundRead> &side = {});
    // Cuts the read under way short; its answer comes, cancelled.  So does
    // that of a read handed over that this thread has not taken up yet (a
    // drag's release just after its last move): it would run to its end.
    void CancelRunning();
    // Returns once no read waits or runs; their answers wait in the owner's queue.
    void WaitIdle();
    bool Idle();

    // Tests only: called on the reading thread just before a read: its page
    // number; -2 before a new order's first page, -3 before its last page,
    // -1 before its keys.
    static void SetReadHook(std::function<void(int page)> hook);

  private:
    struct Job {
        PagePlan plan;
        DbConnectParams params;
        QList<BackgroundRead> side;
        bool cancelled = false;
    };
    void Run();
    void Hand(const PagePlan &plan, PageAnswer answer);
    void ReadOrder(const Job &job, ReadCancel *cancel);
    // The order's first page, then its last: false when its keys are not
    // read after them (a short result, a failure, a cut).
    bool ReadEnds(SnapshotReads &reads, const Job &job, ReadCancel *cancel, std::optional<PageAnswer> &heldBack);
    void ReadKeys(SnapshotReads &reads, const Job &job, ReadCancel *cancel, std::optional<PageAnswer> &heldBack);

    QObject *const owner_;
    Deliver deliver_;
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<Job> next_;
    std::shared_ptr<ReadCancel> running_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace vkt
