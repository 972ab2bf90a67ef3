// How a list's pages are read: the order's columns, a page from its
// neighbour's row, counted off from the nearer end, located first far from
// both, or read by the keys of a kept order.
#include "paged_query_model.h"

#include "gateway.h"

#include <algorithm>

namespace vkt
{

QString PagedQueryModel::Quoted(const QString &field) const
{
    return QLatin1Char('"') + QString(field).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QList<QPair<QString, bool>> PagedQueryModel::OrderColumns() const
{
    return OrderColumnsOf(sortField_, sortOrder_);
}

QList<QPair<QString, bool>> PagedQueryModel::OrderColumnsOf(const QString &field, Qt::SortOrder order) const
{
    QList<QPair<QString, bool>> columns;
    if (!field.isEmpty())
        columns << qMakePair(field, order == Qt::AscendingOrder);
    for (const QString &k : keyFields_)
        if (k != field)
            columns << qMakePair(k, true);
    return columns;
}

QString PagedQueryModel::OrderBy(bool reversed, bool wholeRow) const
{
    return OrderByOf(sortField_, sortOrder_, reversed, wholeRow);
}

QString PagedQueryModel::OrderByOf(const QString &field, Qt::SortOrder sort, bool reversed, bool wholeRow) const
{
    QStringList order;
    const auto columns = OrderColumnsOf(field, sort);
    for (int i = 0; i < columns.size(); ++i) {
        const bool ascending = columns.at(i).second != reversed;
        // The key columns have always gone without ASC.
        order << Quoted(columns.at(i).first) +
                     (ascending ? (i == 0 && !field.isEmpty() ? QLatin1String(" ASC") : QLatin1String())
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

PagePlan PagedQueryModel::KeyedPlan(int page, const QSqlRecord &anchor, int alike,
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

PagePlan PagedQueryModel::PlanPage(int page, bool byKey, bool locate) const
{
    if (order_)
        return KeyedOrderPlan(page);
    // The grid's page of a new order whose keys are still being read.
    if (locate) {
        PagePlan byItsKeys = ByItsKeysPlan(page);
        if (!byItsKeys.pageKeysSql.isEmpty())
            return byItsKeys;
    }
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

bool PagedQueryModel::ReadsByItsKeys() const
{
    const QString key = keyFields_.value(0);
    return !order_ && keysReading_ && counted_ && !byKeys_.IsSet() && keyFields_.size() == 1 && !sortField_.isEmpty() &&
           sortField_ != key;
}

PagePlan PagedQueryModel::ByItsKeysPlan(int page, bool byIndex, int pages) const
{
    // A page read from its neighbour's row by the order's values sorts the
    // whole rows past that row; counted off and located, it sorted the
    // order's columns, then again the whole rows: over a million lines, with
    // the order's keys read beside, a drag to the middle showed nothing for
    // seconds.  Its rows' keys and the title's column, counted off, go
    // through one sort of what the order's keys read sorts too (on the file
    // the products' index alone), and the rows are then read by their keys.
    PagePlan plan;
    const QString key = keyFields_.value(0);
    if (!ReadsByItsKeys() || qint64(page) * kPageRows >= rows_)
        return plan;
    plan.page = page;
    plan.pages = std::max(1, pages);
    plan.generation = generation_;
    const qint64 start = qint64(page) * kPageRows;
    const qint64 end = std::min<qint64>(start + qint64(plan.pages) * kPageRows, rows_);
    plan.pages = int((end - start + kPageRows - 1) / kPageRows);
    plan.pageRows = int(end - start);
    plan.pageKeysBack = int(std::min<qint64>(start, kLocateBack));
    // Counted off from the nearer end, as the end's page was.
    plan.pageKeysReversed = page > 0 && rows_ - end < start;
    const QString q = QStringLiteral(" FROM (") + select_ + QStringLiteral(") AS q");
    const auto indexed = std::find_if(byIndex_.cbegin(), byIndex_.cend(),
                                      [&](const IndexedOrder &o) { return o.field == sortField_; });
    if (byIndex && indexed != byIndex_.cend() && db_.Kind() == DbKind::Access) {
        // The rows with no value stand first ascending, last descending:
        // the rest are counted off from the other end.  A sort of a million
        // lines counted off to the middle took seconds more than all of
        // them sorted; these walk an index, or are read through their sort.
        plan.pageKeysByIndex = true;
        plan.pageKeysReversed = sortOrder_ == Qt::AscendingOrder;
    }
    plan.values = values_;
    // Read on another connection, later than the order's keys: lines a
    // handheld wrote since would move every row counted off past them.  On
    // PostgreSQL the page is read in the order's own snapshot while its
    // read lasts; on the file only the rows up to the greatest key that
    // snapshot saw are counted (its writes come one at a time, each line's
    // key greater than any before).
    QString bound;
    if (orderKeyEnd_.isValid() && !orderKeyEnd_.isNull()) {
        // Not the key's own order to read by (the "+"): a filter's index
        // reads fewer lines than a walk of the keys up to the bound.
        bound = QStringLiteral("+") + Quoted(key) + QStringLiteral(" <= ?");
        plan.values << orderKeyEnd_;
    }
    plan.snapshot = orderSnapshot_;
    // From the end of the order's snapshot, past the count shown by the rows
    // written since that count.
    plan.values << plan.pageRows + plan.pageKeysBack
                << (plan.pageKeysReversed ? rows_ + orderAdded_ - end : start - plan.pageKeysBack);
    const QString limit = OrderBy(plan.pageKeysReversed, false) + QStringLiteral(" LIMIT ? OFFSET ?");
    const QString columns = QStringLiteral("SELECT ") + Quoted(key) + QStringLiteral(", ") + Quoted(sortField_);
    const QString where = bound.isEmpty() ? QString() : QStringLiteral(" WHERE ") + bound;
    if (plan.pageKeysByIndex && indexed->sorted) {
        plan.pageKeysSql = columns + QStringLiteral(" FROM (") + indexed->select + QStringLiteral(") AS q") + where +
                           OrderBy(plan.pageKeysReversed, false);
        plan.pageKeysValues = plan.values.mid(0, plan.values.size() - 2);
        plan.pageKeysSkip = plan.values.constLast().toLongLong();
    } else if (plan.pageKeysByIndex) {
        plan.pageKeysSql = columns + QStringLiteral(" FROM (") + indexed->select + QStringLiteral(") AS q") + where + limit;
    }
    if (plan.pageKeysByIndex) {
        // The same rows whole, where the keys do not find their rows.
        plan.sql = QStringLiteral("SELECT *") + q + QStringLiteral(" WHERE ") + Quoted(sortField_) +
                   QStringLiteral(" IS NOT NULL") + (bound.isEmpty() ? QString() : QStringLiteral(" AND ") + bound) +
                   OrderBy(plan.pageKeysReversed) + QStringLiteral(" LIMIT ? OFFSET ?");
    } else {
        plan.pageKeysSql = columns + q + where + limit;
        plan.sql = QStringLiteral("SELECT *") + q + where + OrderBy(plan.pageKeysReversed) + QStringLiteral(" LIMIT ? OFFSET ?");
    }
    plan.keysRead = KeysRead();
    plan.sortField = sortField_;
    plan.sortOrder = sortOrder_;
    return plan;
}

PagePlan PagedQueryModel::Located(const PagePlan &locate, const QList<QSqlRecord> &rows) const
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

bool PagedQueryModel::KeepsOrder() const
{
    return KeepsOrderOf(sortField_);
}

bool PagedQueryModel::KeepsOrderOf(const QString &field) const
{
    if (field.isEmpty() || keyFields_.isEmpty() || !ReadsBeside())
        return false;
    // In its key's own order a list is read by the key's index already.
    return byKeys_.IsSet() || !(keyFields_.size() == 1 && field == keyFields_.constFirst());
}

bool PagedQueryModel::KeepsOwnOrder() const
{
    // A summary's rows are groups of lines: a page far from the first in
    // their own order groups every line before it.  Their names in that
    // order cost what their count does.
    return sortField_.isEmpty() && byKeys_.IsSet() && ReadsBeside();
}

PagePlan PagedQueryModel::OrderPlan(const QString &field, Qt::SortOrder order, bool keys) const
{
    PagePlan plan;
    plan.page = 0;
    plan.generation = generation_;
    plan.order = true;
    plan.pageRows = kPageRows;
    plan.sortField = field;
    plan.sortOrder = order;
    plan.values = values_;
    plan.values << kPageRows;
    plan.sql = QStringLiteral("SELECT * FROM (") + select_ + QStringLiteral(") AS q") + OrderByOf(field, order) +
               QStringLiteral(" LIMIT ?");
    if (!keys)
        return plan;
    plan.expectRows = growTarget_ >= 0 ? growTarget_ : rows_;
    plan.keysValues = values_;
    plan.keysRead = KeysRead();
    plan.keyEndSql = KeyEndStatement();
    if (!plan.keyEndSql.isEmpty() && countKeyEnd_.isValid() && !countKeyEnd_.isNull()) {
        // The key's own range: few rows, whatever the list's size.
        plan.addedSql = QStringLiteral("SELECT COUNT(*) FROM (") + select_ + QStringLiteral(") AS q WHERE ") +
                        Quoted(keyFields_.constFirst()) + QStringLiteral(" > ?");
        plan.addedValues = values_;
        plan.addedValues << countKeyEnd_;
    }
    if (plan.keysRead.IsSet()) {
        // Only the key and what orders it go through the sort.
        plan.keysSql = QStringLiteral("SELECT ") + Quoted(plan.keysRead.keyField) + QStringLiteral(" FROM (") +
                       KeysSource(field) + QStringLiteral(") AS q") + OrderByOf(field, order, false, false);
        plan.firstKeysSql = EndKeysStatement(field, order, false);
    } else {
        plan.keysSql = QStringLiteral("SELECT * FROM (") + select_ + QStringLiteral(") AS q") + OrderByOf(field, order);
    }
    return plan;
}

QString PagedQueryModel::EndKeysStatement(const QString &field, Qt::SortOrder order, bool reversed) const
{
    // SQLite joins each line with its product by a lookup: a sort of whole
    // rows reads a product's row for every line, a sort of the key and the
    // title's column only the product's index (two to one over a million
    // lines by 名称, where the index holds the name).  PostgreSQL joins the
    // products in one pass; its first pages came within a second already.
    // The title's column tells apart the rows of a line listed twice.
    if (db_.Kind() != DbKind::Access || byKeys_.IsSet() || keyFields_.size() != 1 || field.isEmpty() ||
        field == keyFields_.constFirst())
        return {};
    return QStringLiteral("SELECT ") + Quoted(keyFields_.constFirst()) + QStringLiteral(", ") + Quoted(field) +
           QStringLiteral(" FROM (") + KeysSource(field) + QStringLiteral(") AS q") +
           OrderByOf(field, order, reversed, false) + QStringLiteral(" LIMIT ?");
}

QString PagedQueryModel::KeysSource(const QString &field) const
{
    const auto indexed = std::find_if(byIndex_.cbegin(), byIndex_.cend(),
                                      [&](const IndexedOrder &o) { return o.field == field; });
    if (db_.Kind() != DbKind::Access || indexed == byIndex_.cend() || indexed->whole.isEmpty() ||
        byKeys_.IsSet() || keyFields_.size() != 1)
        return select_;
    // The rows without their joins, or, where those would give a row twice,
    // the list's own (the same values, once); one of the two is empty.
    const QString columns =
        QStringLiteral("SELECT ") + Quoted(keyFields_.constFirst()) + QStringLiteral(", ") + Quoted(field);
    return columns + QStringLiteral(" FROM (") + indexed->whole + QStringLiteral(") AS w UNION ALL ") + columns +
           QStringLiteral(" FROM (") + select_ + QStringLiteral(") AS v WHERE NOT EXISTS (SELECT 1 FROM (") +
           indexed->whole + QStringLiteral(") AS w1)");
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

PagePlan PagedQueryModel::KeyedOrderPlan(int page) const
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
    return order_->Rows(page * kPageRows, page * kPageRows + kPageRows, fields_);
}

QList<QSqlRecord> PagedQueryModel::ArrangeByKeys(const OrderKeys &order, int page, const QList<QSqlRecord> &rows,
                                                 const QSqlRecord &fields) const
{
    return order.Arrange(page * kPageRows, page * kPageRows + kPageRows, rows, fields, KeyField(), sortField_,
                         sortOrder_ == Qt::AscendingOrder);
}

} // namespace vkt
