#include "paged_query_model.h"

#include "beside_wait.h"
#include "database_return_watch.h"
#include "first_row_read.h"
#include "gateway.h"
#include "read_snapshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace vkt
{

namespace
{
std::function<void()> g_besideReadHook;
} // namespace

void PagedQueryModel::SetBesideReadHook(std::function<void()> hook)
{
    g_besideReadHook = std::move(hook);
}

void PagedQueryModel::SetPageReadHook(std::function<void(int)> hook)
{
    PageReader::SetReadHook(std::move(hook));
}

PagedQueryModel::PagedQueryModel(DbGateway &db, QObject *parent)
    : QAbstractTableModel(parent), db_(db),
      pageReader_(std::make_unique<PageReader>(this, [this](const PagePlan &plan, const PageAnswer &a) { PageCame(plan, a); })),
      orderReader_(std::make_unique<PageReader>(this, [this](const PagePlan &plan, const PageAnswer &a) { PageCame(plan, a); }))
{
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &PagedQueryModel::AskFailedPagesAgain);
    recountTimer_.setSingleShot(true);
    connect(&recountTimer_, &QTimer::timeout, this, &PagedQueryModel::Recount);
}

// The readers are joined here, while this object can still take their answers.
PagedQueryModel::~PagedQueryModel() = default;

bool PagedQueryModel::SetQuery(const QString &select, const QVariantList &values, const QStringList &keyFields,
                               const QList<BackgroundRead> &sideReads, const QString &firstRows,
                               const ReadByKeys &byKeys, const QList<IndexedOrder> &byIndex,
                               const QString &keyEnd)
{
    select_ = select;
    keyEnd_ = keyEnd;
    firstRows_ = firstRows;
    byKeys_ = byKeys;
    byIndex_ = byIndex;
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
    // The order asked for last: a click's still being read is read again.
    const QString field = sorting_ ? pendingSortField_ : sortField_;
    const Qt::SortOrder order = sorting_ ? pendingSortOrder_ : sortOrder_;
    // A title's order is read again as its click read it: beside, its keys
    // kept, the rows shown staying until it comes.
    if (open_ && !field.isEmpty() && !waiting_ && ReadsBeside() && (sorting_ || KeepsOrderOf(field)))
        return SortBy(field, order);
    sortField_ = field;
    sortOrder_ = order;
    return Run(true);
}

void PagedQueryModel::Close()
{
    ++generation_;
    ++orderJob_;
    growTarget_ = -1;
    countWhenGrown_ = false;
    if (reader_)
        reader_->Drop();
    orderReader_->CancelRunning();
    sorting_ = false;
    keysReading_ = false;
    endPending_ = -1;
    refigure_ = false;
    failedPages_.clear();
    retryTimer_.stop();
    recountTimer_.stop();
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

void PagedQueryModel::KeepLastRow(const BackgroundAnswer &answer)
{
    lastRow_ = answer.ok && answer.hasRow ? answer.row : QSqlRecord();
}

QList<BackgroundRead> PagedQueryModel::CountReads() const
{
    QList<BackgroundRead> reads{{CountStatement(), values_}};
    reads << sideReads_;
    if (!OrderColumns().isEmpty())
        reads << BackgroundRead{LastRowStatement(), values_};
    if (!KeyEndStatement().isEmpty())
        reads << BackgroundRead{KeyEndStatement(), {}};
    return reads;
}

void PagedQueryModel::KeepCountEnds(const QList<BackgroundAnswer> &answers)
{
    // After the count and the side reads: the last row, then the greatest key.
    qsizetype at = 1 + sideReads_.size();
    KeepLastRow(OrderColumns().isEmpty() ? BackgroundAnswer() : answers.value(at++));
    const BackgroundAnswer end = answers.value(at);
    countKeyEnd_ = !KeyEndStatement().isEmpty() && end.ok && end.hasRow ? end.row.value(0) : QVariant();
}

QString PagedQueryModel::KeyEndStatement() const
{
    return !byKeys_.IsSet() && keyFields_.size() == 1 ? keyEnd_ : QString();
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
    ++orderJob_;
    if (reader_)
        reader_->Drop();
    orderReader_->CancelRunning();
    sorting_ = false;
    keysReading_ = false;
    endPending_ = -1;
    ownKeysFailed_ = false;
    orderKeyEnd_.clear();
    orderSnapshot_.clear();
    orderAdded_ = 0;
    refigure_ = false;
    failedPages_.clear();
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
        if (readBeside)
            DatabaseReturnWatch::Instance().Answered(db_.Params());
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
        countKeyEnd_ = QVariant();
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
    if (keepCount && page.size() >= kPageRows) {
        // The new order shows with the kept count at once: a Ctrl+End
        // pressed as its first rows come goes to its end, not to where the
        // rows had grown to (the grid's view holds only the rows on screen,
        // whatever their count).  The order's keys, when they are read,
        // bring its count and figures; else they are read again, with the
        // new order's last row.
        rows_ = std::max(int(page.size()), keptRows);
        counted_ = true;
        if (!keysReading_) {
            reanchoring_ = true;
            CountBeside();
        }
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
        if (!keysReading_)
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
        // The count and the side reads are in: the rest of a count's reads.
        KeepCountEnds(QList<BackgroundAnswer>(1 + sideReads_.size()) + ReadHere(CountReads().mid(1 + sideReads_.size())));
        countedHere = true;
    }
    if (snapshot)
        snapshot->End(std::all_of(sideAnswers_.begin(), sideAnswers_.end(),
                                  [](const BackgroundAnswer &a) { return a.ok; }));
    open_ = true;
    endResetModel();
    if (countedHere)
        emit Counted();
    return true;
}

void PagedQueryModel::CountBeside()
{
    if (!ownKeysFailed_ && !order_ && KeepsOwnOrder()) {
        ReadOwnOrderKeys();
        return;
    }
    if (!reader_)
        reader_ = std::make_unique<BackgroundReader>(
            this, [this](quint64 job, const QList<BackgroundAnswer> &a) { Answered(job, a); });
    reader_->Start(generation_, db_.Params(), CountReads());
}

void PagedQueryModel::Answered(quint64 job, const QList<BackgroundAnswer> &answers)
{
    if (job != generation_ || (counted_ && !reanchoring_) || !open_)
        return;
    BackgroundAnswer count = answers.value(0);
    if (!count.ok && reanchoring_ && !refigure_) {
        // The figures of the order before stay; the end is counted off
        // unanchored, as before any count.
        reanchoring_ = false;
        return;
    }
    if (count.ok && reanchoring_ && order_) {
        // Read again after a new order's read failed, over an order kept
        // by its keys: its count and figures are those its keys were read
        // with, the snapshot of its rows.  The database answers again.
        reanchoring_ = false;
        refigure_ = false;
        recountMs_ = 0;
        Succeeded();
        return;
    }
    reanchoring_ = false;
    if (count.ok) {
        recountMs_ = 0;
        refigure_ = false;
        Succeeded();
        sideAnswers_ = answers.mid(1, sideReads_.size());
        KeepCountEnds(answers);
        while (sideAnswers_.size() < sideReads_.size())
            sideAnswers_ << BackgroundAnswer{false, QStringLiteral("not read"), false, {}};
    } else if (!answers.isEmpty() && ReadsBeside()) {
        // Failed beside (its connection lost twice, say): not read here,
        // where a count of a million lines holds the loop and the handhelds.
        // The rows shown so far stay; the count is read beside again after a
        // while, longer each time the database does not answer.
        error_ = count.error;
        failureShown_ = true;
        recountMs_ = std::clamp(recountMs_ * 2, kRecountMs, kRecountMostMs);
        recountJob_ = job;
        recountTimer_.start(recountMs_);
        WatchForReturn();
        emit ReadFailed();
        return;
    } else {
        // The reader could not read (its connection refused, say) and a
        // caller waits for the count (WaitUntilCounted), or a transaction
        // of the gateway now holds rows another connection cannot see: the
        // figures are read here after all rather than left unknown, in one
        // snapshot too.
        DbReadSnapshot snapshot(db_);
        const QList<BackgroundAnswer> here = ReadHere(CountReads());
        snapshot.End(std::all_of(here.begin(), here.end(), [](const BackgroundAnswer &a) { return a.ok; }));
        count = here.value(0);
        if (!count.ok)
            error_ = count.error;
        sideAnswers_ = here.mid(1, sideReads_.size());
        KeepCountEnds(here);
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
    if (waiting_ || !ReadsBeside()) {
        sortField_ = field;
        sortOrder_ = order;
        return Run(false);
    }
    // Ordering a million lines by a column without an index takes seconds:
    // the new order is read beside on a reader of its own, and the rows
    // shown stay, their pages read as any page, until its first page comes.
    ++orderJob_;
    pendingSortField_ = field;
    pendingSortOrder_ = order;
    sorting_ = true;
    keysReading_ = false; // an order's keys still read: that order is left
    endPending_ = -1;
    PagePlan plan = OrderPlan(field, order, KeepsOrderOf(field));
    plan.job = orderJob_;
    const int rows = growTarget_ >= 0 ? growTarget_ : rows_;
    if (!plan.keysSql.isEmpty() && rows > kPageRows) {
        // The last page as the count saw it, from the end as it is now (as
        // a jump to the end is before the order's last row is known).
        plan.endPage = (rows - 1) / kPageRows;
        plan.endValues = values_;
        plan.endValues << EndRows(rows);
        plan.endSql = QStringLiteral("SELECT * FROM (") + select_ + QStringLiteral(") AS q") +
                      OrderByOf(field, order, true) + QStringLiteral(" LIMIT ?");
        plan.endKeysSql = EndKeysStatement(field, order, true);
    }
    if (pageReads_.size() < 256)
        pageReads_ << (plan.firstKeysSql.isEmpty() ? plan.sql : plan.firstKeysSql);
    orderReader_->CancelRunning();
    orderReader_->Start(plan, db_.Params(), sideReads_);
    return true;
}

void PagedQueryModel::WaitUntilSorted()
{
    // The order's answers (its first page, then its keys) wait in this
    // object's queue once its reader is idle: taken now.
    for (int i = 0; i < 4 && (sorting_ || keysReading_); ++i) {
        orderReader_->WaitIdle();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}

void PagedQueryModel::FirstPageCame(const PagePlan &plan, const PageAnswer &answer)
{
    if (!sorting_ || plan.job != orderJob_ || !open_)
        return; // superseded
    sorting_ = false;
    if (!answer.ok) {
        // Not read here (ordering a million lines held the loop and the
        // handhelds) nor left closed: the order shown stays, with its rows
        // and count, and the clerk is told; a click on a title reads the new
        // order again.
        OrderReadFailed(answer.error);
        return;
    }
    Succeeded();
    refigure_ = false; // of the order before
    sortField_ = plan.sortField;
    sortOrder_ = plan.sortOrder;
    // The pages and the count of the order before are not wanted any more.
    ++generation_;
    if (reader_)
        reader_->Drop();
    CancelPageRead();
    failedPages_.clear();
    // A short first page is the whole result: no keys follow.
    keysReading_ = !plan.keysSql.isEmpty() && answer.rows.size() >= kPageRows;
    endPending_ = keysReading_ ? plan.endPage : -1;
    orderKeyEnd_ = answer.keyEnd;
    orderSnapshot_ = answer.snapshot;
    orderAdded_ = std::max<qint64>(0, answer.added);
    // A short result's side reads that were refused say so in its side
    // answers, as a count's do.
    QVariantList v;
    const QString firstPage = PageStatement(0, kPageRows, &v);
    ShowFirstPage(false, true, firstPage, v, answer.fields, answer.rows, answer.side);
}

int PagedQueryModel::EndRows(int rows)
{
    const int end = (rows - 1) / kPageRows;
    // The page before, unless it is the first (shown already): a Page Up
    // from the end crossed into it with its rows empty until read.
    return rows - end * kPageRows + (end >= 2 ? kPageRows : 0);
}

void PagedQueryModel::EndCame(const PagePlan &plan, const PageAnswer &answer)
{
    if (plan.job != orderJob_ || !open_ || sorting_ || plan.endPage != endPending_)
        return; // superseded, or its keys came first
    endPending_ = -1;
    const int page = plan.endPage;
    const int count = growTarget_ >= 0 ? growTarget_ : rows_;
    const int first = count - EndRows(count); // the page before's first row, or the end's
    // Lines gone since the count: the rows do not end the pages; the grid
    // reads them when it shows them, as any page.
    const bool fits = answer.ok && answer.rows.size() == count - first && page == (count - 1) / kPageRows;
    if (fits && keysReading_) {
        QList<QSqlRecord> rows = answer.rows;
        std::reverse(rows.begin(), rows.end());
        if (pageReads_.size() < 256)
            pageReads_ << (plan.endKeysSql.isEmpty() ? plan.endSql : plan.endKeysSql);
        for (int p = first / kPageRows; p <= page; ++p) {
            const auto held = pages_.constFind(p);
            if (held == pages_.cend() || held->refresh) // read again by the keys once they come, when shown
                Keep(p, rows.mid(p * kPageRows - first, kPageRows))->refresh = true;
        }
        Succeeded();
    }
    // Said even when the rows end before the pages: a Ctrl+End waits for them.
    if (rows_ > 0 && fields_.count() > 0)
        emit dataChanged(index(std::clamp(first, 0, rows_ - 1), 0),
                         index(std::min((page + 1) * kPageRows, rows_) - 1, fields_.count() - 1), {Qt::DisplayRole});
}

void PagedQueryModel::ReadOwnOrderKeys()
{
    ++orderJob_;
    PagePlan plan = OrderPlan(QString(), Qt::AscendingOrder, true);
    plan.job = orderJob_;
    plan.keysOnly = true;
    keysReading_ = true;
    orderReader_->CancelRunning();
    orderReader_->Start(plan, db_.Params(), sideReads_);
}

void PagedQueryModel::KeysCame(const PagePlan &plan, const PageAnswer &answer)
{
    if (!keysReading_ || plan.job != orderJob_ || !open_ || plan.sortField != sortField_)
        return; // superseded
    keysReading_ = false;
    if (std::exchange(endPending_, -1) >= 0 && rows_ > 0 && fields_.count() > 0) {
        // The last pages did not come (their read failed): the grid asks for them again.
        const int first = std::min(rows_ - 1, std::max(0, plan.endPage - 1) * kPageRows);
        emit dataChanged(index(first, 0), index(rows_ - 1, fields_.count() - 1), {Qt::DisplayRole});
    }
    if (!answer.ok || !answer.order || answer.order->tooLong) {
        // The order shown pages by its values, as a longer one always does;
        // its count, figures and last row are read as any list's (a failed
        // count is read again after a while).
        if (!answer.ok) {
            error_ = answer.error;
            failureShown_ = true;
            emit ReadFailed();
            // Its words stay until the figures are read: a failed read of
            // them is read again as a count's is.
            refigure_ = true;
        }
        if (plan.keysOnly)
            ownKeysFailed_ = true;
        reanchoring_ = counted_ && !countWhenGrown_;
        CountBeside();
        return;
    }
    Succeeded();
    order_ = answer.order;
    sideAnswers_ = answer.side;
    countKeyEnd_ = answer.keyEnd; // the count is the keys' now
    reanchoring_ = false;
    pageReads_.clear();
    // The pages held were read before the keys, in another snapshot: each
    // shows until the page read by the keys replaces it.
    for (auto it = pages_.begin(); it != pages_.end(); ++it) {
        if (order_->whole) {
            it->rows = KeptRows(it.key());
            it->texts.clear();
            it->refresh = false;
        } else {
            it->refresh = true;
        }
    }
    const int size = order_->Size();
    if (size != rows_ || growTarget_ >= 0) {
        // Counted() once the rows have grown to the order's.
        counted_ = false;
        countWhenGrown_ = true;
        GrowTo(size);
    } else {
        counted_ = true;
        emit Counted();
    }
    if (rows_ > 0 && fields_.count() > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, fields_.count() - 1), {Qt::DisplayRole});
}

void PagedQueryModel::Succeeded()
{
    retryMs_ = 0;
    // Another list that waits for the database reads what failed now.
    DatabaseReturnWatch::Instance().Answered(db_.Params());
    if (!std::exchange(failureShown_, false))
        return;
    error_.clear();
    emit ReadRecovered();
}

void PagedQueryModel::RetryFailedPages()
{
    // Pages of an older query waiting: those of this one take their place.
    if (retryTimer_.isActive() && retryGeneration_ == generation_)
        return;
    retryMs_ = std::clamp(retryMs_ * 2, kRecountMs, kRecountMostMs);
    retryGeneration_ = generation_;
    retryTimer_.start(retryMs_);
    WatchForReturn();
}

void PagedQueryModel::AskFailedPagesAgain()
{
    const QSet<int> pages = std::exchange(failedPages_, {});
    if (retryGeneration_ != generation_ || !open_ || fields_.count() == 0)
        return;
    // A page the grid shows is painted again, and so asked for again.
    for (int page : pages) {
        const int first = page * kPageRows;
        const int last = std::min(first + kPageRows, rows_) - 1;
        if (first <= last)
            emit dataChanged(index(first, 0), index(last, fields_.count() - 1), {Qt::DisplayRole});
    }
}

void PagedQueryModel::Recount()
{
    if (recountJob_ != generation_ || !open_)
        return;
    if (counted_ || countWhenGrown_) {
        // The figures of the order shown, after a new order's read failed:
        // read again with the rows shown staying.
        if (!refigure_)
            return;
        reanchoring_ = true;
    }
    CountBeside();
}

void PagedQueryModel::OrderReadFailed(const QString &error)
{
    error_ = error;
    failureShown_ = true;
    emit ReadFailed();
    // Nothing of the order shown failed, yet its words stay until a read
    // succeeds: the order shown's count and figures are read again after a
    // while, and at once when the database answers again.  The new order
    // is read again at the next click.  A count under way does so itself.
    if ((!counted_ && !countWhenGrown_) || !ReadsBeside())
        return;
    refigure_ = true;
    recountMs_ = std::clamp(recountMs_ * 2, kRecountMs, kRecountMostMs);
    recountJob_ = generation_;
    recountTimer_.start(recountMs_);
    WatchForReturn();
}

void PagedQueryModel::WatchForReturn()
{
    DatabaseReturnWatch &watch = DatabaseReturnWatch::Instance();
    connect(&watch, &DatabaseReturnWatch::Back, this, &PagedQueryModel::DatabaseBack, Qt::UniqueConnection);
    watch.Wait(this, db_.Params(), [this] { return retryTimer_.isActive() || recountTimer_.isActive(); });
}

void PagedQueryModel::DatabaseBack(const DbConnectParams &params)
{
    if (!(params == db_.Params()) || (!retryTimer_.isActive() && !recountTimer_.isActive()))
        return;
    // Its failure is over: the words go, and what failed is read now
    // rather than at the end of a wait of up to half a minute.  A read
    // that fails again says so again.
    const bool pages = retryTimer_.isActive(), count = recountTimer_.isActive();
    retryMs_ = 0;
    recountMs_ = 0;
    retryTimer_.stop();
    recountTimer_.stop();
    if (std::exchange(failureShown_, false)) {
        error_.clear();
        emit ReadRecovered();
    }
    if (pages)
        AskFailedPagesAgain();
    if (count)
        Recount();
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
        // Read before the order's keys came: shown until read again by them;
        // a caller that wants the row now reads it now.
        if (it->refresh && order_ && !here && ReadsBeside())
            WantPage(page);
        if (it->refresh && order_ && here) {
            if (KeptPage *now = ReadPageHere(page))
                return now;
        }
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
    if (readingPage_ >= 0 && page >= readingPage_ && page < readingPage_ + readingPages_ && !readingCancelled_)
        return;
    // A page far from the one wanted now was wanted for a place the grid has
    // left (a drag of the scroll bar passes thousands of rows a move): it is
    // not read, and a read of one under way is cut short, so that the rows
    // where the grid stops are read next.
    const auto far = [page](int other) { return std::abs(other - page) > 1; };
    wanted_.removeIf(far);
    if (readingPage_ >= 0 && far(readingPage_) && far(readingPage_ + readingPages_ - 1))
        CancelPageRead();
    wanted_.removeOne(page);
    wanted_ << page;
    while (wanted_.size() > kPagesWanted)
        wanted_.removeFirst();
    if (!ReadsByItsKeys()) {
        ReadNextWanted();
        return;
    }
    // Before a new order's keys each page read is counted off into the
    // order, seconds over a million lines: the rows the grid paints across
    // a page's edge are asked for in one paint, and read in one count.
    if (gatherPosted_)
        return;
    gatherPosted_ = true;
    QMetaObject::invokeMethod(
        const_cast<PagedQueryModel *>(this),
        [this] {
            gatherPosted_ = false;
            ReadNextWanted();
        },
        Qt::QueuedConnection);
}

void PagedQueryModel::CancelPageRead() const
{
    pageReader_->CancelRunning();
    readingCancelled_ = true;
}

void PagedQueryModel::ReadNextWanted() const
{
    if (readingPage_ >= 0)
        return;
    while (!wanted_.isEmpty()) {
        const int page = wanted_.takeLast();
        const auto held = pages_.constFind(page);
        if ((held != pages_.cend() && !(held->refresh && order_)) || qint64(page) * kPageRows >= rows_)
            continue;
        // Being read by the new order's reader, after its first page: shown when it comes.
        if (endPending_ >= 0 && (page == endPending_ || page == endPending_ - 1) && held == pages_.cend())
            continue;
        // The newest first: after a jump the page shown at the bottom is
        // asked for last, and the one above it is then read from its key.
        PagePlan plan = PlanPage(page, true, true);
        if (!plan.pageKeysSql.isEmpty()) {
            // Read by its keys: a page beside it wanted too comes in the same read.
            for (const int other : {page - 1, page + 1}) {
                if (other < 0 || !wanted_.contains(other) || pages_.contains(other) ||
                    (endPending_ >= 0 && (other == endPending_ || other == endPending_ - 1)))
                    continue;
                PagePlan both = ByItsKeysPlan(std::min(page, other), true, 2);
                if (both.pages == 2) {
                    wanted_.removeOne(other);
                    plan = std::move(both);
                }
                break;
            }
        }
        readingPage_ = plan.page;
        readingPages_ = std::max(1, plan.pages);
        readingCancelled_ = false;
        if (pageReads_.size() < 256)
            pageReads_ << (plan.pageKeysSql.isEmpty() ? plan.sql : plan.pageKeysSql);
        pageReader_->Start(plan, db_.Params());
        return;
    }
}

void PagedQueryModel::PageCame(const PagePlan &plan, PageAnswer answer)
{
    if (plan.order) {
        if (answer.keys)
            KeysCame(plan, answer);
        else if (answer.end)
            EndCame(plan, answer);
        else
            FirstPageCame(plan, answer);
        return;
    }
    if (readingPage_ == plan.page) {
        readingPage_ = -1;
        readingPages_ = 1;
    }
    const auto held = pages_.constFind(plan.page);
    const bool wanted = held == pages_.cend() || (held->refresh && order_);
    if (!answer.cancelled && plan.generation == generation_ && open_ && !stale_ && wanted &&
        qint64(plan.page) * kPageRows < rows_) {
        // Located, or found not to be: the page itself is read next, beside.
        PagePlan next;
        bool refresh = false;
        if (answer.ok && answer.indexShort) {
            // Past the rows the index gives: read by the order's own sort.
            next = order_ ? PlanPage(plan.page) : ByItsKeysPlan(plan.page, false, plan.pages);
        } else if (order_ && !plan.byKeys) {
            // Read by the order's values before its keys came: shown until
            // it is read again by them; a jump's locate is read by them now.
            if (!answer.ok || plan.locate || !FinishPage(plan, &answer.rows))
                next = PlanPage(plan.page);
            refresh = true;
        } else if (plan.locate) {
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
            readingPages_ = std::max(1, next.pages);
            readingCancelled_ = false;
            if (pageReads_.size() < 256)
                pageReads_ << next.sql;
            pageReader_->Start(next, db_.Params());
            return;
        }
        if (answer.ok && answer.indexShort) {
            ReadNextWanted(); // no rows read: the grid asks for the page again
            return;
        }
        if (!answer.ok) {
            // Failed beside (its connection lost twice, say): not read here,
            // where an OFFSET over half a million lines held the loop and
            // the handhelds for seconds.  The page stays unread, empty (or
            // as it was read before), and is asked for again after a while.
            error_ = answer.error;
            failureShown_ = true;
            for (int i = 0; i < std::max(1, plan.pages); ++i)
                failedPages_.insert(plan.page + i);
            emit ReadFailed();
            RetryFailedPages();
            ReadNextWanted();
            return;
        }
        Succeeded();
        const int pages = std::max(1, plan.pages);
        for (int i = 0; i < pages; ++i) {
            const auto kept = i == 0 ? held : pages_.constFind(plan.page + i);
            if (kept == pages_.cend() || (!refresh && (i == 0 || (kept->refresh && order_))))
                Keep(plan.page + i, pages == 1 ? answer.rows : answer.rows.mid(i * kPageRows, kPageRows))->refresh =
                    refresh;
        }
        const int first = plan.page * kPageRows;
        const int last = std::min(first + pages * kPageRows, rows_) - 1;
        if (fields_.count() > 0)
            emit dataChanged(index(first, 0), index(last, fields_.count() - 1), {Qt::DisplayRole});
    }
    ReadNextWanted();
}

PagedQueryModel::KeptPage *PagedQueryModel::PageOfRow(int row, bool here) const
{
    return open_ && row >= 0 && row < rows_ ? Page(row / kPageRows, here) : nullptr;
}

bool PagedQueryModel::Holds(int row) const
{
    return open_ && row >= 0 && row < rows_ && (pages_.contains(row / kPageRows) || (order_ && order_->whole));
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
