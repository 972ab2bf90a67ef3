#include "statement_builder.h"

#include "dialect.h"

namespace vkt
{

FixedColumns::FixedColumns(std::initializer_list<const char *> names)
{
    for (const char *n : names)
        names_ << QString::fromUtf8(n);
}

QString EscapeLike(const QString &text)
{
    QString out;
    out.reserve(text.size() + 4);
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

StatementBuilder &StatementBuilder::Equals(const QString &column, const QVariant &value)
{
    conditions_ << column + QStringLiteral(" = ?");
    values_ << value;
    return *this;
}

StatementBuilder &StatementBuilder::Contains(const QString &column, const QString &text)
{
    conditions_ << dialect_.LikeOperand(column) + QLatin1Char(' ') + dialect_.CaselessLike() +
                       QStringLiteral(" ? ESCAPE '\\'");
    values_ << QString(QLatin1Char('%') + EscapeLike(text) + QLatin1Char('%'));
    return *this;
}

StatementBuilder &StatementBuilder::Pattern(const QString &column, const QString &pattern)
{
    conditions_ << dialect_.LikeOperand(column) + QLatin1Char(' ') + dialect_.CaselessLike() + QStringLiteral(" ?") +
                       dialect_.PatternNoEscape();
    values_ << pattern;
    return *this;
}

bool StatementBuilder::Contains(const FixedColumns &columns, int index, const QString &text)
{
    const QString column = columns.At(index);
    if (column.isEmpty())
        return false;
    Contains(column, text);
    return true;
}

bool StatementBuilder::Pattern(const FixedColumns &columns, int index, const QString &pattern)
{
    const QString column = columns.At(index);
    if (column.isEmpty())
        return false;
    Pattern(column, pattern);
    return true;
}

StatementBuilder &StatementBuilder::DayRange(const QString &column, const QDate &first, const QDate &last,
                                             bool spread)
{
    // A bare day sorts before every time of that day, and every time of the
    // last day sorts before "<last> 23:59:59".
    // Without statistics SQLite reads a short range's first page by walking
    // the whole table in key order until the page is full (a day of five
    // years: every line); told the range is narrow, it reads the day by its
    // index.  A long range stays as it is: walking stops early there, where
    // the index would read and sort most of the table.
    QString from = QStringLiteral("%1 >= ?").arg(column), to = QStringLiteral("%1 <= ?").arg(column);
    if (spread && first.daysTo(last) < kFewRowsDays) {
        from = dialect_.FewRows(from);
        to = dialect_.FewRows(to);
    }
    conditions_ << QStringLiteral("(%1 AND %2)").arg(from, to);
    values_ << first.toString(QStringLiteral("yyyy-MM-dd"))
            << last.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
    return *this;
}

QString StatementBuilder::Clause() const
{
    return conditions_.join(QStringLiteral(" AND "));
}

QString StatementBuilder::Where() const
{
    return conditions_.isEmpty() ? QString() : QStringLiteral(" WHERE ") + Clause();
}

} // namespace vkt
