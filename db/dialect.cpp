/*
 * Maps the program's one SQL text and its schema needs onto SQLite or PostgreSQL. Create picks one
 * of two private dialect classes by kind, and each answers the virtual questions with fixed SQL
 * fragments or queries. Translate is shared by both and rewrites a statement through the dialect's
 * own IdentityKeyType and VarCharType. It changes only text outside single-quoted literals, so a
 * quoted value holding TOP, brackets or varchar stays as typed.
 */
#include "dialect.h"

#include <QRegularExpression>

namespace vkt {

QString DbKindName(DbKind kind)
{
    return kind == DbKind::Mssql ? QStringLiteral("DB_MSSQL") : QStringLiteral("DB_ACCESS");
}

DbKind DbKindFromName(const QString &name)
{
    // Blanks around the name are ignored but case is not: "db_mssql" reads as DB_ACCESS, and so
    // does an empty name.
    return name.trimmed() == QLatin1String("DB_MSSQL") ? DbKind::Mssql : DbKind::Access;
}

namespace {

// Applies fn to the parts of sql outside single-quoted literals.
template <typename Fn>
QString OutsideLiterals(const QString &sql, Fn fn)
{
    QString out;
    QString chunk;
    bool inLiteral = false;
    for (int i = 0; i < sql.size(); ++i) {
        QChar c = sql.at(i);
        // A doubled quote inside a literal is an escaped quote: both are copied and the literal
        // goes on, so 'it''s' stays one literal. A literal that is never closed copies the rest of
        // the text unchanged.
        if (c == QLatin1Char('\'')) {
            if (!inLiteral) {
                out += fn(chunk);
                chunk.clear();
                inLiteral = true;
                out += c;
            } else {
                out += c;
                if (i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('\'')) {
                    out += sql.at(++i);
                } else {
                    inLiteral = false;
                }
            }
        } else if (inLiteral) {
            out += c;
        } else {
            chunk += c;
        }
    }
    // fn also gets the text after the last literal. It gets an empty part where two literals touch
    // or the text is empty, and Translate's replacements leave an empty part empty.
    out += fn(chunk);
    return out;
}

// The embedded file, kind DB_ACCESS, through Qt's QSQLITE driver.
class SqliteDialect final : public SqlDialect {
public:
    DbKind Kind() const override { return DbKind::Access; }
    QString QtDriver() const override { return QStringLiteral("QSQLITE"); }
    QString IdentityKeyType() const override { return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"); }
    QString RealType() const override { return QStringLiteral("REAL"); }
    QString TextType() const override { return QStringLiteral("TEXT"); }
    QString VarCharType(int size) const override { return QStringLiteral("VARCHAR(%1)").arg(size); }
    QString BoundedTextColumnsQuery() const override { return QString(); }
    QString TableObjectName(const QString &table) const override { return table; }
    QStringList CounterResetStatements(const QString &table) const override
    {
        Q_UNUSED(table);
        // Removing the table's row from sqlite_sequence makes AUTOINCREMENT go on from the largest
        // key still in the table, or from 1 when the table is empty.
        return {QStringLiteral("DELETE FROM sqlite_sequence WHERE name = '%1'").arg(table)};
    }
    QString IndexExistsQuery() const override
    {
        return QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
    }
    QString AnyTableQuery() const override
    {
        return QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1");
    }
    bool RebuildsForIdentityKey() const override { return true; }
    QString ForUpdate() const override { return QString(); }
    QString KeyLock() const override { return QString(); }
    QString KeyLocks(int) const override { return QString(); }
    QString WaitForWriters(const QString &) const override { return QString(); }
    QString ExcludeWriters(const QString &) const override { return QString(); }
    QString CaselessLike() const override { return QStringLiteral("LIKE"); }
    QString LikeOperand(const QString &column) const override { return column; }
    QString PatternNoEscape() const override { return QString(); }
    QString FewRows(const QString &condition) const override
    {
        // likelihood() with 0.001 tells SQLite's planner that about one row in a thousand meets
        // the condition, so it prefers that column's index. The value of the condition itself is
        // unchanged.
        return QStringLiteral("likelihood(%1, 0.001)").arg(condition);
    }
    bool ReadsOnBesideOtherStatements() const override { return true; }
    QString BeginReadSnapshot() const override { return QStringLiteral("BEGIN"); }
    bool NullsFirstAscending() const override { return true; }
    QString StableSum(const QString &expr) const override
    {
        // With kSumDecimals at 6, ROUND(SUM(qty), 6) turns a total of 0.6000000000000001 into 0.6.
        return QStringLiteral("ROUND(SUM(%1), %2)").arg(expr).arg(kSumDecimals);
    }
    QString ExactSum(const QString &expr) const override { return QStringLiteral("SUM(%1)").arg(expr); }
    QString RefreshStatistics(const QString &table) const override
    {
        Q_UNUSED(table);
        return QString();
    }
};

// The server kind, DB_MSSQL, through Qt's QPSQL driver.
class PostgresDialect final : public SqlDialect {
public:
    DbKind Kind() const override { return DbKind::Mssql; }
    QString QtDriver() const override { return QStringLiteral("QPSQL"); }
    QString IdentityKeyType() const override { return QStringLiteral("SERIAL PRIMARY KEY"); }
    QString RealType() const override { return QStringLiteral("DOUBLE PRECISION"); }
    QString TextType() const override { return QStringLiteral("TEXT"); }
    QString VarCharType(int size) const override
    {
        Q_UNUSED(size);
        return QStringLiteral("VARCHAR");
    }
    QString BoundedTextColumnsQuery() const override
    {
        return QStringLiteral("SELECT table_name, column_name FROM information_schema.columns "
                              "WHERE table_schema = current_schema() AND data_type = 'character varying' "
                              "AND character_maximum_length IS NOT NULL ORDER BY table_name, ordinal_position");
    }
    // Bare names fold to lower case in PostgreSQL; the table object quotes.
    QString TableObjectName(const QString &table) const override { return table.toLower(); }
    QStringList CounterResetStatements(const QString &table) const override
    {
        // setval with false makes the next key handed out 1. The table name is lowered to match
        // the folded name the table was created under.
        return {QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '编号'), 1, false)").arg(table.toLower())};
    }
    QString IndexExistsQuery() const override
    {
        // Index names fold to lower case as table names do, so the bound name is lowered before it
        // is compared.
        return QStringLiteral("SELECT 1 FROM pg_indexes WHERE indexname = lower(?)");
    }
    QString AnyTableQuery() const override
    {
        return QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() LIMIT 1");
    }
    bool RebuildsForIdentityKey() const override { return false; }
    QString ForUpdate() const override { return QStringLiteral(" FOR UPDATE"); }
    QString KeyLock() const override { return QStringLiteral("SELECT pg_advisory_xact_lock(?)"); }
    QString WaitForWriters(const QString &table) const override
    {
        // SHARE mode conflicts with the ROW EXCLUSIVE lock that INSERT, UPDATE and DELETE take. It
        // waits for open writers and keeps new ones out, yet two holders of it do not block each
        // other.
        return QStringLiteral("LOCK TABLE %1 IN SHARE MODE").arg(table);
    }
    QString ExcludeWriters(const QString &table) const override
    {
        // SHARE ROW EXCLUSIVE also conflicts with itself, so only one such transaction holds it at
        // a time.
        return QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(table);
    }
    // Each key is one VALUES row carrying its position, and ORDER BY v.n takes the locks in bind
    // order. For count 2 the text is SELECT pg_advisory_xact_lock(v.k) FROM (VALUES (0, CAST(? AS
    // BIGINT)), (1, CAST(? AS BIGINT))) AS v(n, k) ORDER BY v.n.
    QString KeyLocks(int count) const override
    {
        QStringList rows;
        for (int i = 0; i < count; ++i)
            rows << QStringLiteral("(%1, CAST(? AS BIGINT))").arg(i);
        return QStringLiteral("SELECT pg_advisory_xact_lock(v.k) FROM (VALUES %1) AS v(n, k) ORDER BY v.n")
            .arg(rows.join(QStringLiteral(", ")));
    }
    QString CaselessLike() const override { return QStringLiteral("ILIKE"); }
    QString LikeOperand(const QString &column) const override
    {
        return QStringLiteral("CAST(%1 AS TEXT)").arg(column);
    }
    QString PatternNoEscape() const override { return QStringLiteral(" ESCAPE ''"); }
    QString FewRows(const QString &condition) const override { return condition; }
    bool ReadsOnBesideOtherStatements() const override { return false; }
    bool NullsFirstAscending() const override { return false; }
    QString StableSum(const QString &expr) const override
    {
        return QStringLiteral("CAST(ROUND(CAST(SUM(%1) AS NUMERIC), %2) AS DOUBLE PRECISION)")
            .arg(expr)
            .arg(kSumDecimals);
    }
    QString ExactSum(const QString &expr) const override
    {
        return QStringLiteral("CAST(SUM(CAST(%1 AS NUMERIC)) AS DOUBLE PRECISION)").arg(expr);
    }
    // One statement: BEGIN and a SET TRANSACTION after it would be two trips.
    QString BeginReadSnapshot() const override
    {
        return QStringLiteral("START TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
    }
    // ANALYZE gathers the table's figures at once rather than when the background analysis comes
    // round.
    QString RefreshStatistics(const QString &table) const override { return QStringLiteral("ANALYZE ") + table; }
};

} // namespace

QString SqlDialect::Translate(const QString &sql) const
{
    static const QRegularExpression top(QStringLiteral("^(\\s*SELECT\\s+)TOP\\s+(\\d+)\\s+"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression identity(
        QStringLiteral("int\\s+IDENTITY\\s*\\(\\s*1\\s*,\\s*1\\s*\\)\\s+NOT\\s+NULL\\s+PRIMARY\\s+KEY"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bracket(QStringLiteral("\\[([^\\]\\[]+)\\]"));
    static const QRegularExpression varchar(QStringLiteral("\\bvarchar\\s*\\(\\s*(\\d+)\\s*\\)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression ddl(QStringLiteral("^\\s*(CREATE|ALTER)\\s"), QRegularExpression::CaseInsensitiveOption);
    const QString identityType = IdentityKeyType();
    // Only a statement starting with CREATE or ALTER has its varchar lengths changed. A varchar(n)
    // in a query, such as inside a CAST, keeps its length on both kinds.
    const bool tableText = ddl.match(sql).hasMatch();
    QString out = OutsideLiterals(sql, [&](QString part) {
        // The identity phrase is matched across blanks and case, so "int IDENTITY(1, 1) NOT NULL
        // PRIMARY KEY" becomes SERIAL PRIMARY KEY on PostgreSQL.
        part.replace(identity, identityType);
        if (tableText && part.contains(varchar)) {
            // A text column of a table takes what the kind's schema gives it.
            QString widened;
            qsizetype from = 0;
            // Each match is rebuilt by hand because its replacement is VarCharType of the captured
            // length. "varchar(20)" becomes VARCHAR(20) on SQLite and VARCHAR on PostgreSQL, and
            // the text between matches is copied unchanged.
            for (auto it = varchar.globalMatch(part); it.hasNext();) {
                const auto m = it.next();
                widened += part.mid(from, m.capturedStart() - from) + VarCharType(m.captured(1).toInt());
                from = m.capturedEnd();
            }
            part = widened + part.mid(from);
        }
        // A bracketed name without inner brackets loses them, so [Order] becomes Order.
        part.replace(bracket, QStringLiteral("\\1"));
        return part;
    });
    // TOP is found only at the very start and only followed by digits. Tracing "SELECT TOP 5 a
    // FROM t;": "TOP 5 " is dropped and the semicolon is taken off, giving "SELECT a FROM t LIMIT
    // 5;". Blanks at either end of the text are lost.
    auto m = top.match(out);
    if (m.hasMatch()) {
        const QString n = m.captured(2);
        out = m.captured(1) + out.mid(m.capturedEnd());
        QString trimmed = out.trimmed();
        bool semi = trimmed.endsWith(QLatin1Char(';'));
        if (semi)
            trimmed.chop(1);
        out = trimmed + QStringLiteral(" LIMIT ") + n + (semi ? QStringLiteral(";") : QString());
    }
    return out;
}

std::unique_ptr<SqlDialect> SqlDialect::Create(DbKind kind)
{
    // DB_MSSQL gets the PostgreSQL dialect; every other kind gets SQLite.
    if (kind == DbKind::Mssql)
        return std::make_unique<PostgresDialect>();
    return std::make_unique<SqliteDialect>();
}

} // namespace vkt
