#include "paged_query_model.h"

#include "beside_wait.h"
#include "first_row_read.h"
#include "gateway.h"
#include "read_snapshot.h"

#include <QSqlError>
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

PagedQueryModel::PagedQueryModel(DbGateway &db, QObject *parent) : QAbstractTableModel(parent), db_(db) {}

// The reader is joined here, while this object can still take its answer.
PagedQueryModel::~PagedQueryModel() = default;

bool PagedQueryModel::SetQuery(const QString &select, const QVariantList &values, const QStringList &keyFields,
                               const QList<BackgroundRead> &sideReads, const QString &firstRows)
{
    select_ = select;
    firstRows_ = firstRows;
    values_ = values;
    keyFields_ = keyFields;
    sideReads_ = sideReads;
    sortField_.clear();
    sortOrder_ = Qt::AscendingOrder;
    return Run(true);
}

bool PagedQueryModel::Rerun()
{
    return select_.isEmpty() ? false : Run(true);
}

void PagedQueryModel::Close()
{
    ++generation_;
    if (reader_)
        reader_->Drop();
    beginResetModel();
    stale_ = false;
    open_ = false;
    rows_ = 0;
    counted_ = true;
    sideAnswers_.clear();
    fields_ = QSqlRecord();
    DropPages();
    endResetModel();
}

QString PagedQueryModel::Quoted(const QString &field) const
{
    return QLatin1Char('"') + QString(field).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString PagedQueryModel::OrderBy() const
{
    QStringList order;
    if (!sortField_.isEmpty())
        order << Quoted(sortField_) +
                     (sortOrder_ == Qt::AscendingOrder ? QLatin1String(" ASC") : QLatin1String(" DESC"));
    for (const QString &k : keyFields_)
        if (k != sortField_)
            order << Quoted(k);
    // A view's joins give a row twice under one key where the joined table
    // has a key twice (a product, a customer, an employee entered twice).
    // SQLite reads every page by one plan in one order; PostgreSQL may sort
    // each page's statement its own way, so that a page repeats one twin and
    // drops the other.  The whole row orders the twins there.
    if (!order.isEmpty() && db_.Kind() == DbKind::Mssql)
        order << QStringLiteral("q");
    return order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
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

QString PagedQueryModel::CountStatement() const
{
    return QStringLiteral("SELECT COUNT(*) FROM (") + select_ + QStringLiteral(") AS q");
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
                                          QList<QSqlRecord> *page, QList<BackgroundAnswer> *side) const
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
                nullptr, fields, sideReads, [&] { return page->size() < kPageRows; }, side);
        },
        QEventLoop::ExcludeUserInputEvents);
    return ok;
}

bool PagedQueryModel::Run(bool recount)
{
    // Whatever an older query still counts is not wanted any more.
    ++generation_;
    if (reader_)
        reader_->Drop();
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
        readBeside = ReadFirstPageBeside(firstPage, v, &fields, &page, &sideBeside);
        waiting_ = false;
        if (generation_ != mine)
            return true; // a newer query is shown already
        // A refused read is run here again: its error is the gateway's.
        // So is a short result whose side reads were refused: its rows and
        // the side reads here again, together.
        const bool sideOk = page.size() >= kPageRows ||
                            (sideBeside.size() == sideReads_.size() &&
                             std::all_of(sideBeside.begin(), sideBeside.end(),
                                         [](const BackgroundAnswer &a) { return a.ok; }));
        if (!readBeside || !sideOk) {
            readBeside = false;
            fields = QSqlRecord();
            page.clear();
        }
    }
    // A new order of the same rows keeps their count.
    const bool keepCount = !recount && open_ && counted_;
    const int keptRows = rows_;
    beginResetModel();
    stale_ = false;
    open_ = false;
    rows_ = 0;
    DropPages();
    error_.clear();
    if (!keepCount) {
        counted_ = true;
        sideAnswers_.clear();
    }
    // Read here, the count (a short first page's rows, or the count
    // statement) and the side statements come from one snapshot.
    std::optional<DbReadSnapshot> snapshot;
    if (!readBeside && !keepCount && !sideReads_.isEmpty())
        snapshot.emplace(db_);
    if (readBeside) {
        fields_ = fields;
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
    if (keepCount) {
        rows_ = keptRows;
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
        if (!reader_)
            reader_ = std::make_unique<BackgroundReader>(
                this, [this](quint64 job, const QList<BackgroundAnswer> &a) { Answered(job, a); });
        QList<BackgroundRead> reads{{CountStatement(), values_}};
        reads << sideReads_;
        reader_->Start(generation_, db_.Params(), reads);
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

void PagedQueryModel::Answered(quint64 job, const QList<BackgroundAnswer> &answers)
{
    if (job != generation_ || counted_ || !open_)
        return;
    BackgroundAnswer count = answers.value(0);
    if (count.ok) {
        sideAnswers_ = answers.mid(1);
        while (sideAnswers_.size() < sideReads_.size())
            sideAnswers_ << BackgroundAnswer{false, QStringLiteral("not read"), false, {}};
    } else {
        // The reader could not read (its connection refused, say): the
        // figures are read here after all rather than left unknown, in one
        // snapshot too.
        DbReadSnapshot snapshot(db_);
        const QList<BackgroundAnswer> here = ReadHere(QList<BackgroundRead>{{CountStatement(), values_}} + sideReads_);
        snapshot.End(std::all_of(here.begin(), here.end(), [](const BackgroundAnswer &a) { return a.ok; }));
        count = here.value(0);
        if (!count.ok)
            error_ = count.error;
        sideAnswers_ = here.mid(1);
    }
    counted_ = true;
    if (count.ok && count.hasRow)
        GrowTo(count.row.value(0).toInt());
    emit Counted();
}

void PagedQueryModel::GrowTo(int rows)
{
    if (rows > rows_) {
        beginInsertRows({}, rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    } else if (rows < rows_) {
        // Lines deleted between the first page and the count.
        beginRemoveRows({}, rows, rows_ - 1);
        rows_ = rows;
        endRemoveRows();
    }
}

bool PagedQueryModel::WaitUntilCounted()
{
    if (!open_)
        return false;
    if (!counted_ && reader_)
        reader_->Wait(generation_);
    if (!counted_) // the answer was lost: read it here
        Answered(generation_, {});
    return counted_;
}

bool PagedQueryModel::SortBy(const QString &field, Qt::SortOrder order)
{
    if (!open_ || fields_.indexOf(field) < 0)
        return false;
    sortField_ = field;
    sortOrder_ = order;
    return Run(false);
}

void PagedQueryModel::DropPages()
{
    pages_.clear();
    recent_.clear();
}

void PagedQueryModel::SetDisplayText(std::function<QString(const QVariant &)> fn)
{
    displayText_ = std::move(fn);
    for (KeptPage &p : pages_)
        p.texts.clear();
}

PagedQueryModel::KeptPage *PagedQueryModel::Page(int page) const
{
    auto it = pages_.find(page);
    if (it != pages_.end()) {
        recent_.removeOne(page);
        recent_ << page;
        return &*it;
    }
    if (stale_)
        return nullptr;
    QVariantList v;
    const QString sql = PageStatement(qint64(page) * kPageRows, kPageRows, &v);
    DbResult r = db_.Exec(sql, v, true);
    if (!r.Ok())
        return nullptr;
    QList<QSqlRecord> rows;
    while (r.Next())
        rows << r.query.record();
    while (recent_.size() >= kPagesKept)
        pages_.remove(recent_.takeFirst());
    recent_ << page;
    return &*pages_.insert(page, {rows, {}});
}

PagedQueryModel::KeptPage *PagedQueryModel::PageOfRow(int row) const
{
    return open_ && row >= 0 && row < rows_ ? Page(row / kPageRows) : nullptr;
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
    KeptPage *page = PageOfRow(row);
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
