#pragma once
// The rows of a list window's statement, fetched from the database a page at
// a time as the grid asks for them: a million rows show at once and memory
// stays bounded.  The count comes from the database; sorting is ORDER BY,
// always ended by the statement's key columns so that pages never overlap.
// Exports, prints and pushes read the same rows in the same order through
// ForEachRow, which streams them.
//
// A window over a million lines turns on counting beside (SetCountsBeside):
// the first page shows at once, and the count and the window's other
// figures (its totals) are read on a connection of its own on another
// thread; the rows grow to the full count at most a quarter of a million a
// turn of the event loop, fewer while a step takes long (a view lays out
// each row it is told of), and Counted() comes once they have.  A newer query supersedes the figures of an older
// one, and a read it no longer wants is cut short.  The first page itself is
// read there too while the caller waits with the terminals served (a long
// filter's first page takes half a second on PostgreSQL).
//
// A page past the first is read from the last row of the page before it (or
// the first of the page after it, in reverse order), by its values in the
// model's order, so the last page costs what the first does; a page with no
// neighbour held is counted off from the nearer end of the rows.  With
// counting beside, the grid's page reads run beside the event loop too: a
// row whose page is not held shows empty until the page comes
// (dataChanged).  Record() and Value() read a missing page at once.
//
// A title click's new order is read beside, while the rows shown stay and
// the grid's pages of the order shown go on being read: first its first
// page (the database orders the rows for the least of them), shown as soon
// as it comes, then its rows' keys in that order (or, where several columns
// make a row's key, the rows themselves) with the count and the figures of
// that one snapshot; every later page in that order is read by its keys.
// Ordering a million joined lines by a column no index serves takes
// seconds; reading them by their keys takes what the first page does.  A
// summary keeps its own order's keys the same way, read with its count.
//
// A read beside that failed is tried again by itself: a page, while the
// grid shows it, after a second and then twice as long each time, up to
// half a minute; a count likewise, and after a new order's read failed the
// count and figures of the order shown.  Once the database answers again (a
// read of the program succeeds, or a trial connection gets in after one
// that did not: DatabaseReturnWatch), they are read at once.
// ReadRecovered() says when a read succeeds again.
//
// The plans of what to read are in page_plans.cpp, a kept order in
// kept_order, the reading thread in page_reader.
#include "background_reader.h"
#include "kept_order.h"
#include "page_reader.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlRecord>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace vkt
{

class DbGateway;

class PagedQueryModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    explicit PagedQueryModel(DbGateway &db, QObject *parent = nullptr);
    ~PagedQueryModel() override;

    // A SELECT without ORDER BY, its bound values, and the result columns
    // that identify a row.  Any sort is dropped.  False (and closed) when
    // the database refuses it; ErrorText() says why.
    // sideReads: statements whose first row is read with the count (the
    // window's totals), from the same snapshot of the database, wherever
    // they are read; SideAnswers() holds them once counted.
    // firstRows: where select cannot yield its first rows in key order
    // without reading all of them (a grouping), the same rows cut short: in
    // key order they begin with select's first N rows, N bound as its last
    // value.  The pages in key order are read from it.
    // byKeys: where several columns make a row's key, how a title click's
    // order reads its rows by a name of each (a summary's group); without
    // it such an order is kept as whole rows, up to kOrderRowsMost.
    // byIndex: the title columns whose order an index gives (the database
    // file only): a page of such an order before its keys are in is read
    // from it.
    // keyEnd: where a row written later has a greater key (a line's number;
    // on the database file always, its writes coming one at a time), a
    // statement whose first value is the greatest key now: a page of a new
    // order read before its keys counts off only the rows its keys' snapshot
    // held, and from that snapshot's end (the count shown, read with its
    // own greatest key, and the rows past that key).
    bool SetQuery(const QString &select, const QVariantList &values, const QStringList &keyFields,
                  const QList<BackgroundRead> &sideReads = {}, const QString &firstRows = {},
                  const ReadByKeys &byKeys = {}, const QList<IndexedOrder> &byIndex = {},
                  const QString &keyEnd = {});
    // Runs the statement again (after a change of the rows), keeping the
    // sort.  Counted beside, a title's order is read again beside as its
    // click read it (SortBy): the rows shown stay until it comes.
    bool Rerun();

    // Count (and read the side statements) beside the GUI thread's
    // connection when the result is longer than its first page.
    void SetCountsBeside(bool on) { countsBeside_ = on; }
    // False while the count is still being read: rowCount() is then the
    // rows shown so far.
    bool IsCounted() const { return counted_; }
    // Waits for a new order's first page, then for the count and the side
    // answers (a caller that needs the exact count now, and tests); false
    // when the model is closed.
    bool WaitUntilCounted();
    // The first rows of the side statements, in their order; a failed one
    // has ok false.
    const QList<BackgroundAnswer> &SideAnswers() const { return sideAnswers_; }
    void Close();
    bool IsOpen() const { return open_; }
    QString ErrorText() const { return error_; }

    // ORDER BY a result column; false when the model is closed or the
    // column is not one of the result's.  Counted beside, the new order is
    // read beside the event loop (ordering a million lines takes seconds):
    // the rows shown stay, and their pages go on being read, until its
    // first page comes (IsSorting); then the rows are reset to the new order,
    // keeping their count until its keys, count and figures come (Counted()
    // again).  A newer sort or query supersedes it; a failed read keeps the
    // order shown.  SortField() is the order shown.
    bool SortBy(const QString &field, Qt::SortOrder order);
    // A new order's first page is still being read beside.
    bool IsSorting() const { return sorting_; }
    // Waits until a new order (its first page, then its keys) has come and
    // is shown.
    void WaitUntilSorted();
    // A title's order is shown and its keys are being read beside.
    bool IsReadingKeys() const { return keysReading_; }
    // Its last page (and the page before it) is still being read, after its
    // first and before its keys; a dataChanged over their rows follows when
    // they come.
    bool IsReadingEnd() const { return endPending_ >= 0; }
    QString SortField() const { return sortField_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }
    // The row's page is held: it shows without a read (a row not held shows
    // empty until its page is read beside).
    bool Holds(int row) const;

    // The result's columns (names, no values).
    QSqlRecord Fields() const { return fields_; }
    int FieldIndex(const QString &field) const { return fields_.indexOf(field); }
    // The row's values; an empty record outside the rows.
    QSqlRecord Record(int row) const;
    QVariant Value(int row, const QString &field) const;
    // Every row in the model's order, read forward in one pass; fn returns
    // false to stop.  False when the statement failed or the rows broke off.
    bool ForEachRow(const std::function<bool(const QSqlRecord &)> &fn) const;
    // The statement as it runs, with its ORDER BY (for tests and prints).
    QString OrderedStatement() const;
    // ForEachRow's pass as a read for a connection of its own
    // (ReadEveryRow), to be read on another thread.
    BackgroundRead OrderedRead() const { return {OrderedStatement(), values_}; }
    // Whether that read sees what ForEachRow would: the model is open, no
    // transaction of the gateway holds rows another connection cannot see,
    // and the database is not one that lives in its one connection.
    bool CanReadBeside() const;
    const DbConnectParams &Params() const;
    const QVariantList &Values() const { return values_; }
    // The statement as set (no ORDER BY) and its key columns.
    const QString &Select() const { return select_; }
    const QStringList &KeyFields() const { return keyFields_; }

    // How a value shows in the grid (default: its text).
    void SetDisplayText(std::function<QString(const QVariant &)> fn);

    // Tests only: called on the reading thread just before a first page is
    // read beside, so a test can hold the read until its events were served.
    static void SetBesideReadHook(std::function<void()> hook);
    // Tests only: called on the reading thread just before the grid's page
    // (its number) is read beside, a new order's first page (-2) and its
    // keys (-1).
    static void SetPageReadHook(std::function<void(int page)> hook);
    // Tests only: the statements the pages were read by since the query was
    // set, in the order read (here or beside).
    const QStringList &PageReads() const { return pageReads_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  signals:
    // The count and the side answers are in, and the rows have grown to the
    // count (at once when they were read on the GUI thread's connection).
    void Counted();
    // A read beside failed (ErrorText() says why) and the rows shown stay as
    // they were, none read here: a new order's leaves the order shown (a
    // click reads it again), a page's shows empty until the grid wants it
    // again, the count's is read beside again after a while.
    void ReadFailed();
    // A read beside succeeded after one failed (ReadFailed): what the
    // failure showed can go.
    void ReadRecovered();

  public:
    static constexpr int kPageRows = 256;
    static constexpr int kPagesKept = 16;
    static constexpr int kPassRows = 2000; // a page of ForEachRow where results cannot stream
    static constexpr int kPagesWanted = 4; // pages the grid asked for that wait to be read beside
    static constexpr int kGrowRows = 250000; // the most rows a view is told of in one turn of the event loop
    static constexpr int kGrowRowsLeast = 25000; // the fewest, however slow a step was
    static constexpr qint64 kGrowStepNs = 4000000; // what one turn's growth may take
    static constexpr int kLocateFrom = 4 * kPageRows; // a page counted off this far from an end is located first
    static constexpr int kLocateBack = 16; // rows read before it, for twins of its first row
    static constexpr int kOrderKeysMost = OrderKeys::kKeysMost;
    static constexpr int kOrderValuesMost = OrderKeys::kValuesMost;
    static constexpr int kOrderRowsMost = OrderKeys::kRowsMost;
    static constexpr int kRecountMs = 1000;      // a failed count or page is read beside again after this,
    static constexpr int kRecountMostMs = 30000; // twice as long each time, up to this

    // The rows of the next growth step after one of rows took tookNs:
    // as many as fit kGrowStepNs at its pace, at most twice as many, within
    // kGrowRowsLeast and kGrowRows.
    static int NextGrowStep(int rows, qint64 tookNs);

  private:
    bool Run(bool recount);
    // Shows a first page (read beside, or here when readBeside is false)
    // and counts: the part of Run after the first page's read.  failedBeside:
    // the first page's read beside failed, and why; nothing is read here.
    bool ShowFirstPage(bool recount, bool readBeside, const QString &firstPage, const QVariantList &values,
                       const QSqlRecord &fields, QList<QSqlRecord> page, const QList<BackgroundAnswer> &sideBeside,
                       const QString &failedBeside = {});
    // No transaction of the gateway holds rows another connection cannot
    // see, and the database is not one that lives in its one connection.
    bool BesideSeesGateway() const;
    bool ReadsBeside() const;
    // A short first page is the whole result: then the side statements are
    // read there too, into *side (empty when they were not).
    bool ReadFirstPageBeside(const QString &sql, const QVariantList &values, QSqlRecord *fields,
                             QList<QSqlRecord> *page, QList<BackgroundAnswer> *side, QString *error) const;
    QList<BackgroundAnswer> ReadHere(const QList<BackgroundRead> &reads) const;
    void Answered(quint64 job, const QList<BackgroundAnswer> &answers);
    // The count, the side statements and the last row, read beside in one
    // snapshot; Answered() takes them.
    void CountBeside();
    // The rows grow (or shrink) to rows, a step a turn of the event loop
    // (growStep_ rows, sized by NextGrowStep); Counted() at the end where
    // countWhenGrown_ says so.
    void GrowTo(int rows);
    void GrowStep(bool whole);
    QString CountStatement() const;
    // The last row in the order, read with the count: a jump to the end
    // counts off from it.
    QString LastRowStatement() const;
    void KeepLastRow(const BackgroundAnswer &answer);
    // reversed: the exact reverse order, NULLs included.  wholeRow false:
    // the order's columns alone, without what orders twins under them.
    QString OrderBy(bool reversed = false, bool wholeRow = true) const;
    QString PageStatement(qint64 offset, int rows, QVariantList *values) const;
    // locate: a page counted off far from both ends is located first.
    PagePlan PlanPage(int page, bool byKey = true, bool locate = false) const;
    // The page from anchor (reversed: backwards), dropping the alike rows
    // at its start that belong to the page before.
    PagePlan KeyedPlan(int page, const QSqlRecord &anchor, int alike, bool reversed) const;
    // The grid's page of a new order before its keys are in, read by its
    // rows' keys; an empty plan where the order's keys are not read so.
    // byIndex: from the title's IndexedOrder, where it has one.
    // pages: that page and the ones after it, read together.
    PagePlan ByItsKeysPlan(int page, bool byIndex = true, int pages = 1) const;
    // The grid's pages of the order shown are read by their keys (ByItsKeysPlan).
    bool ReadsByItsKeys() const;
    // The page's read from what a locate read found; an empty plan when it
    // cannot say (rows gone since the count, or more twins than it read).
    PagePlan Located(const PagePlan &locate, const QList<QSqlRecord> &rows) const;
    // The columns of the order: the sort column, then the keys; ascending each.
    QList<QPair<QString, bool>> OrderColumns() const;
    // The same for another order (one read beside while this one shows).
    QList<QPair<QString, bool>> OrderColumnsOf(const QString &field, Qt::SortOrder order) const;
    QString OrderByOf(const QString &field, Qt::SortOrder order, bool reversed = false, bool wholeRow = true) const;
    // Rows at or past anchor in the order (reversed: at or before it).
    QString FromRow(const QSqlRecord &anchor, bool reversed, QVariantList *values) const;
    bool SameInOrder(const QSqlRecord &a, const QSqlRecord &b) const;
    // The page's rows from what plan's statement gave; false when the rows
    // dropped are not the neighbour's (a value that does not compare equal
    // to itself as bound): then the page is counted off instead.
    bool FinishPage(const PagePlan &plan, QList<QSqlRecord> *rows) const;
    // The grid wants page: it is read beside, and shown when it comes.
    void WantPage(int page) const;
    void ReadNextWanted() const;
    // Cuts the read under way short (whatever it reads): its page is read
    // again when it is wanted again.
    void CancelPageRead() const;
    void PageCame(const PagePlan &plan, PageAnswer answer);
    void FirstPageCame(const PagePlan &plan, const PageAnswer &answer);
    // An order's keys have come (a title click's, or a summary's own with
    // its count): the pages from now on are read by them, those held read
    // again by them when shown.
    void KeysCame(const PagePlan &plan, const PageAnswer &answer);
    // A new order's last page has come, before its keys, with the page
    // before it (EndRows).
    void EndCame(const PagePlan &plan, const PageAnswer &answer);
    // The rows a new order's end is read with, of rows: its last page and
    // the page before it, unless that is the first.
    static int EndRows(int rows);
    // A read beside succeeded: a failure shown goes, the next waits are short.
    void Succeeded();
    // A page whose read failed is asked for again after a while: the grid
    // reads it again if it shows it.
    void RetryFailedPages();
    void AskFailedPagesAgain();
    // A failed count is read beside again, when its query is still shown;
    // after a new order's read failed, the order shown's figures (refigure_).
    void Recount();
    // A title click's new order could not be read: the order shown stays,
    // the clerk is told, and its figures are read again (Recount).
    void OrderReadFailed(const QString &error);
    // Waits for the database to answer again while a failed read waits.
    void WatchForReturn();
    // The database answers again: what failed is read now.
    void DatabaseBack(const DbConnectParams &params);
    // A summary keeps its own order's keys, read with its count.
    bool KeepsOwnOrder() const;
    // The read of the own order's keys in place of the count.
    void ReadOwnOrderKeys();
    // A title click's order is kept (OrderKeys) rather than sorted again for
    // every page: a key column to read the rows by, or rows few enough.
    bool KeepsOrder() const;
    bool KeepsOrderOf(const QString &field) const;
    // The read of the order field, order: its first page, then (keys) its
    // rows' keys (or rows) in that order.
    PagePlan OrderPlan(const QString &field, Qt::SortOrder order, bool keys) const;
    // A new order's first (or, reversed, last) page as its keys and the
    // title's column, with a LIMIT; empty where a page is read whole.
    QString EndKeysStatement(const QString &field, Qt::SortOrder order, bool reversed) const;
    // What an order's keys (and its ends' keys) are read from: the list, or
    // its rows without their joins where an IndexedOrder gives them.
    QString KeysSource(const QString &field) const;
    // How the rows of some keys are read: the list's own ReadByKeys, or its
    // one key column; not set where several columns make the key.
    ReadByKeys KeysRead() const;
    // The column a kept order's rows are read and placed by.
    QString KeyField() const;
    // The page of a kept order: read by its keys, or taken from the rows kept.
    PagePlan KeyedOrderPlan(int page) const;
    QList<QSqlRecord> KeptRows(int page) const;
    // The rows read by the keys of page, put where the order has them; a
    // row gone since the order was read shows empty.
    QList<QSqlRecord> ArrangeByKeys(const OrderKeys &order, int page, const QList<QSqlRecord> &rows,
                                    const QSqlRecord &fields) const;
    // A page kept: its rows, and their display texts, made when it is first
    // shown: a grid's every paint asked for each cell's text again, numbers
    // formatted anew each time.
    struct KeptPage {
        QList<QSqlRecord> rows;
        QList<QStringList> texts; // empty until shown
        // Read before the order's keys came: shown until the page read by
        // them replaces it, once they have come.
        bool refresh = false;
    };
    // here: a page not held is read at once even when the grid's are read beside.
    KeptPage *Page(int page, bool here = true) const;
    // The page that holds row, or null outside the rows.
    KeptPage *PageOfRow(int row, bool here = true) const;
    KeptPage *Keep(int page, const QList<QSqlRecord> &rows) const;
    KeptPage *ReadPageHere(int page) const;
    void DropPages(); // the kept pages and their display texts
    QString Quoted(const QString &field) const;

    DbGateway &db_;
    QString select_;
    QString firstRows_;
    ReadByKeys byKeys_;
    QList<IndexedOrder> byIndex_;
    QString keyEnd_;
    QString KeyEndStatement() const; // keyEnd_ where it names the one key
    // A count's reads, in one snapshot: the count, the side reads, the last
    // row in the order, the greatest key; KeepCountEnds takes the last two.
    QList<BackgroundRead> CountReads() const;
    void KeepCountEnds(const QList<BackgroundAnswer> &answers);
    // The snapshot of the order shown while its keys are read, as its pages
    // read meanwhile know it: its greatest key (keyEnd_), or its name
    // (PostgreSQL's exported snapshot).
    QVariant orderKeyEnd_;
    QString orderSnapshot_;
    qint64 orderAdded_ = 0; // its rows past countKeyEnd_
    // The greatest key where the count shown was read (null: not known).
    QVariant countKeyEnd_;
    QVariantList values_;
    QStringList keyFields_;
    QString sortField_;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    bool open_ = false;
    int rows_ = 0;
    QSqlRecord fields_;
    QString error_;
    std::function<QString(const QVariant &)> displayText_;
    mutable QHash<int, KeptPage> pages_;
    mutable QList<int> recent_; // pages, most recently used last
    QList<BackgroundRead> sideReads_;
    QList<BackgroundAnswer> sideAnswers_;
    QSqlRecord lastRow_; // the last row in the order when counted; empty: unknown
    bool countsBeside_ = false;
    bool counted_ = true;
    // A new order's count, figures and last row are being read beside; the
    // count of the order before shows meanwhile.
    bool reanchoring_ = false;
    std::shared_ptr<const OrderKeys> order_; // the order's keys kept; null: pages read by the order's values
    quint64 generation_ = 0; // the query whose count is wanted
    bool waiting_ = false;   // a first page is being read beside
    bool stale_ = false;     // the rows shown are an older statement's
    bool sorting_ = false;   // a new order's first page is being read beside
    bool keysReading_ = false; // the order shown has its keys read beside
    QString pendingSortField_; // the order being read while sorting_
    Qt::SortOrder pendingSortOrder_ = Qt::AscendingOrder;
    mutable QSet<int> failedPages_; // pages whose read failed, asked for again after retryMs_
    int retryMs_ = 0;
    QTimer retryTimer_;            // the failed pages are asked for again
    quint64 retryGeneration_ = 0;  // of the query whose pages failed
    QTimer recountTimer_;          // a failed count is read again
    quint64 recountJob_ = 0;       // of the query whose count failed
    bool failureShown_ = false; // ReadFailed() said so, ReadRecovered() not yet
    quint64 orderJob_ = 0;      // the order read wanted (orderReader_'s)
    bool ownKeysFailed_ = false; // the own order's keys could not be read: counted as any list
    // A new order's read failed: the figures of the order shown are read
    // again, a failure of theirs waiting as a count's does.
    bool refigure_ = false;
    int endPending_ = -1;        // a new order's last page, read by the order's reader after its first
    int growTarget_ = -1;    // the rows are growing to this count; -1: not growing
    bool growQueued_ = false;
    int growStep_ = kGrowRows / 8; // rows of the next growth step
    bool countWhenGrown_ = false; // the count is in: Counted() once the rows have grown
    int recountMs_ = 0; // the wait before a failed count is read beside again
    std::unique_ptr<BackgroundReader> reader_;
    mutable QList<int> wanted_;    // pages the grid asked for, newest last
    mutable int readingPage_ = -1; // the page being read beside
    mutable int readingPages_ = 1; // and the pages after it read with it
    // A read by keys waits for the rest of the grid's paint: two pages it
    // wants side by side are counted off once.
    mutable bool gatherPosted_ = false;
    mutable bool readingCancelled_ = false; // and cut short
    mutable QStringList pageReads_;
    std::unique_ptr<PageReader> pageReader_;
    std::unique_ptr<PageReader> orderReader_; // a new order's reads, beside the pages of the order shown
};

} // namespace vkt
