#include "paged_query_model.h"

#include "gateway.h"

#include <QSqlError>

namespace vkt
{

PagedQueryModel::PagedQueryModel(DbGateway &db, QObject *parent) : QAbstractTableModel(parent), db_(db) {}

bool PagedQueryModel::SetQuery(const QString &select, const QVariantList &values, const QStringList &keyFields)
{
    select_ = select;
    values_ = values;
    keyFields_ = keyFields;
    sortField_.clear();
    sortOrder_ = Qt::AscendingOrder;
    return Run();
}

bool PagedQueryModel::Rerun()
{
    return select_.isEmpty() ? false : Run();
}

void PagedQueryModel::Close()
{
    beginResetModel();
    open_ = false;
    rows_ = 0;
    fields_ = QSqlRecord();
    pages_.clear();
    recent_.clear();
    endResetModel();
}

QString PagedQueryModel::Quoted(const QString &field) const
{
    return QLatin1Char('"') + QString(field).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString PagedQueryModel::OrderedStatement() const
{
    QStringList order;
    if (!sortField_.isEmpty())
        order << Quoted(sortField_) +
                     (sortOrder_ == Qt::AscendingOrder ? QLatin1String(" ASC") : QLatin1String(" DESC"));
    for (const QString &k : keyFields_)
        if (k != sortField_)
            order << Quoted(k);
    QString sql = QStringLiteral("SELECT * FROM (") + select_ + QStringLiteral(") AS q");
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    return sql;
}

bool PagedQueryModel::Run()
{
    beginResetModel();
    open_ = false;
    rows_ = 0;
    pages_.clear();
    recent_.clear();
    error_.clear();
    DbResult count = db_.Exec(QStringLiteral("SELECT COUNT(*) FROM (") + select_ + QStringLiteral(") AS q"), values_);
    DbResult first;
    if (count.Ok() && count.Next()) {
        rows_ = count.Value(0).toInt();
        QVariantList v = values_;
        v << kPageRows;
        first = db_.Exec(OrderedStatement() + QStringLiteral(" LIMIT ?"), v, true);
    }
    if (!count.Ok() || !first.Ok()) {
        error_ = count.Ok() ? first.errorText : count.errorText;
        rows_ = 0;
        fields_ = QSqlRecord();
        endResetModel();
        return false;
    }
    fields_ = first.query.record();
    QList<QSqlRecord> page;
    while (first.Next())
        page << first.query.record();
    pages_.insert(0, page);
    recent_ << 0;
    open_ = true;
    endResetModel();
    return true;
}

bool PagedQueryModel::SortBy(const QString &field, Qt::SortOrder order)
{
    if (!open_ || fields_.indexOf(field) < 0)
        return false;
    sortField_ = field;
    sortOrder_ = order;
    return Run();
}

const QList<QSqlRecord> *PagedQueryModel::Page(int page) const
{
    auto it = pages_.constFind(page);
    if (it != pages_.constEnd()) {
        recent_.removeOne(page);
        recent_ << page;
        return &*it;
    }
    QVariantList v = values_;
    v << kPageRows << qint64(page) * kPageRows;
    DbResult r = db_.Exec(OrderedStatement() + QStringLiteral(" LIMIT ? OFFSET ?"), v, true);
    if (!r.Ok())
        return nullptr;
    QList<QSqlRecord> rows;
    while (r.Next())
        rows << r.query.record();
    while (recent_.size() >= kPagesKept)
        pages_.remove(recent_.takeFirst());
    recent_ << page;
    return &*pages_.insert(page, rows);
}

QSqlRecord PagedQueryModel::Record(int row) const
{
    if (!open_ || row < 0 || row >= rows_)
        return {};
    const QList<QSqlRecord> *page = Page(row / kPageRows);
    return page ? page->value(row % kPageRows) : QSqlRecord();
}

QVariant PagedQueryModel::Value(int row, const QString &field) const
{
    return Record(row).value(field);
}

bool PagedQueryModel::ForEachRow(const std::function<bool(const QSqlRecord &)> &fn) const
{
    if (!open_)
        return false;
    if (db_.Dialect().ReadsOnBesideOtherStatements()) {
        DbResult r = db_.Exec(OrderedStatement(), values_, true);
        if (!r.Ok())
            return false;
        while (r.Next())
            if (!fn(r.query.record()))
                return true;
        return !r.query.lastError().isValid();
    }
    // Here a streamed result is cut short by the next statement on its
    // connection, and fn may process events (the terminals post meanwhile):
    // the pass streams on a connection of its own.  Pages by OFFSET made a
    // long export slow down with every page.
    {
        DbGateway side;
        if (side.Open(db_.Params())) {
            DbResult r = side.Exec(OrderedStatement(), values_, true);
            if (!r.Ok())
                return false;
            while (r.Next())
                if (!fn(r.query.record()))
                    return true;
            return !r.query.lastError().isValid();
        }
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
    const QVariant v = Record(index.row()).value(index.column());
    if (displayText_)
        return displayText_(v);
    return v.isNull() ? QString() : v.toString();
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
