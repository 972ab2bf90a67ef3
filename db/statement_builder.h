#pragma once
// The WHERE part of the list and query windows' statements.  A window adds
// its conditions in its own fixed order; the builder joins them with AND and
// keeps every value bound.  Column names come from code: written there, or
// taken by index from a fixed list (a drop-down entry), never from what the
// user typed.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>

namespace vkt
{

class SqlDialect;

// A fixed list of column names, picked by the index of a drop-down entry.
class FixedColumns
{
  public:
    FixedColumns(std::initializer_list<const char *> names);
    explicit FixedColumns(QStringList names) : names_(std::move(names)) {}
    // The column at index; empty when the index is out of range.
    QString At(int index) const { return names_.value(index); }
    int Size() const { return int(names_.size()); }
    const QStringList &Names() const { return names_; }

  private:
    QStringList names_;
};

// Escapes \, % and _ for a LIKE with ESCAPE '\', so the text matches itself.
QString EscapeLike(const QString &text);

class StatementBuilder
{
  public:
    explicit StatementBuilder(const SqlDialect &dialect) : dialect_(dialect) {}

    // column = ?: a whole value (a warehouse, an employee, a key from a row,
    // a file or a terminal); exact and case-sensitive.
    StatementBuilder &Equals(const QString &column, const QVariant &value);
    // A "contains" search: the typed text matches only itself, anywhere in
    // the column, ASCII case ignored.
    StatementBuilder &Contains(const QString &column, const QString &text);
    // A pattern typed on purpose: % and _ stay wildcards, ASCII case ignored.
    StatementBuilder &Pattern(const QString &column, const QString &pattern);
    // The same two with the column chosen by index; an index outside the list
    // adds nothing and returns false.
    bool Contains(const FixedColumns &columns, int index, const QString &text);
    bool Pattern(const FixedColumns &columns, int index, const QString &pattern);
    // The days first..last of a time column stored as "yyyy-MM-dd HH:mm:ss"
    // (or as a bare day), compared as text.
    // spread: the table's lines spread over the years (document lines), so
    // that a range of fewer days than kFewRowsDays is marked as few lines
    // (SqlDialect::FewRows).  A stocktake's lines crowd on its evening.
    StatementBuilder &DayRange(const QString &column, const QDate &first, const QDate &last, bool spread = true);
    static constexpr int kFewRowsDays = 31;

    bool IsEmpty() const { return conditions_.isEmpty(); }
    // The conditions joined by " AND "; empty when there is none.
    QString Clause() const;
    // " WHERE " and the clause, or nothing.
    QString Where() const;
    // select + Where().
    QString Statement(const QString &select) const { return select + Where(); }
    const QVariantList &Values() const { return values_; }

  private:
    const SqlDialect &dialect_;
    QStringList conditions_;
    QVariantList values_;
};

} // namespace vkt
