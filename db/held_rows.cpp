/*
 * Wraps rows already read into a QSqlResult so that a QSqlQuery over them acts as an active,
 * scrollable SELECT, and reads such rows on a separate read connection while the caller's event
 * loop keeps turning. ReadHeldRowsBeside fills a HeldRows through ReadEveryRow inside
 * RunBesideEventLoop. HeldRowsQuery then hands that HeldRows to a HeldResult, which answers data,
 * fetch and record from memory and never runs a statement.
 */
#include "held_rows.h"

#include "background_reader.h"
#include "beside_wait.h"

#include <QSqlResult>

namespace vkt
{

namespace
{

class HeldResult : public QSqlResult
{
  public:
    HeldResult(const QSqlDriver *driver, const QString &sql, HeldRows held, const QVariantList &values)
        : QSqlResult(driver), held_(std::move(held))
    {
        // The text and the bound values are kept only so that the query reports them back to
        // whoever reopens the model; reset returns false, so they are never executed.
        setQuery(sql);
        for (int i = 0; i < values.size(); ++i)
            bindValue(i, values.at(i), QSql::In);
        setSelect(true);
        setForwardOnly(false);
        setActive(true);
        // Starts before the first row, as a freshly run query would, so data() returns an invalid
        // QVariant until a fetch moves at() into range.
        setAt(QSql::BeforeFirstRow);
    }

  protected:
    QVariant data(int i) override { return Valid() ? held_.rows.at(at()).value(i) : QVariant(); }
    bool isNull(int i) override { return data(i).isNull(); }
    bool reset(const QString &) override { return false; } // held rows run no statement
    bool fetch(int i) override
    {
        // An index outside the held rows fails without moving; on no rows, fetchLast asks for -1
        // and so fails too.
        if (i < 0 || i >= held_.rows.size())
            return false;
        setAt(i);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(int(held_.rows.size()) - 1); }
    int size() override { return int(held_.rows.size()); }
    int numRowsAffected() override { return -1; }
    QSqlRecord record() const override { return held_.fields; }

  private:
    bool Valid() const { return at() >= 0 && at() < held_.rows.size(); }

    HeldRows held_;
};

} // namespace

QSqlQuery HeldRowsQuery(const QSqlDriver *driver, const QString &sql, HeldRows held, const QVariantList &values)
{
    return QSqlQuery(new HeldResult(driver, sql, std::move(held), values));
}

bool ReadHeldRowsBeside(const DbConnectParams &params, const QString &sql, const QVariantList &values, HeldRows *held,
                        QString *error)
{
    bool ok = false;
    HeldRows read;
    RunBesideEventLoop(
        [&] {
            ok = ReadEveryRow(
                params, {sql, values},
                [&](const QSqlQuery &q) {
                    // Each row takes as many values as read.fields names, the record that
                    // ReadEveryRow fills through its last argument.
                    const int columns = read.fields.count();
                    QVariantList row;
                    row.reserve(columns);
                    for (int c = 0; c < columns; ++c)
                        row << q.value(c);
                    read.rows << std::move(row);
                    return true;
                },
                error, &read.fields);
        },
        QEventLoop::ExcludeUserInputEvents);
    // *held is assigned only on success, so a failed read leaves the caller's rows as they were.
    if (ok)
        *held = std::move(read);
    return ok;
}

} // namespace vkt
