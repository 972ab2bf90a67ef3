#include "gateway.h"

#include "connection_settings.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QThread>
#include <QStringEncoder>
#include <algorithm>
#include <chrono>
#include <sqlite3.h>
#include <utility>

namespace vkt {

namespace {
QAtomicInt g_connectionCounter;

// A statement that assigns no transaction id: what a transaction that ran
// only these committed needs no look-up when COMMIT's answer is lost.
bool IsReadOnlyStatement(const QString &sql)
{
    const QStringView text = QStringView(sql).trimmed();
    for (const char *word : {"SELECT", "SAVEPOINT", "RELEASE", "ROLLBACK", "SET ", "SHOW"})
        if (text.startsWith(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

bool IsConnectionLoss(const QSqlError &e, DbKind kind)
{
    const QString code = e.nativeErrorCode();
    const QString text = e.text().toLower();
    if (kind == DbKind::Mssql) {
        if (e.type() == QSqlError::ConnectionError)
            return true;
        // SQLSTATE class 08 (connection exception) and the shutdown codes.
        if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P")))
            return true;
        return text.contains(QLatin1String("server closed the connection"))
            || text.contains(QLatin1String("no connection to the server"))
            || text.contains(QLatin1String("connection to server"))
            || text.contains(QLatin1String("terminating connection"))
            || text.contains(QLatin1String("could not connect"));
    }
    // SQLite reports every failed step as a connection error, so only its
    // result code tells: I/O error, cannot open, corrupt, not a database.
    bool ok = false;
    const int n = code.toInt(&ok) & 0xff;
    if (ok && (n == 10 || n == 11 || n == 14 || n == 26))
        return true;
    return text.contains(QLatin1String("driver not loaded")) || text.contains(QLatin1String("database not open"));
}

sqlite3 *SqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// A value Qt's SQLite driver would bind as NULL.
bool BindsNull(const QVariant &v)
{
    if (v.isNull())
        return true;
    if (v.typeId() == QMetaType::QString)
        return static_cast<const QString *>(v.constData())->isNull();
    if (v.typeId() == QMetaType::QByteArray)
        return static_cast<const QByteArray *>(v.constData())->isNull();
    return false;
}

// The kinds of value bound straight; any other takes Qt's path, which
// turns it into text its own way.
bool BindsStraight(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return true;
    default:
        return BindsNull(v);
    }
}
} // namespace

DbGateway::DbGateway(QObject *parent)
    : QObject(parent),
      name_(QStringLiteral("vkt_gateway_%1").arg(g_connectionCounter.fetchAndAddOrdered(1))),
      dialect_(SqlDialect::Create(DbKind::Access))
{
}

DbGateway::~DbGateway()
{
    Close();
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase DbGateway::Database() const { return QSqlDatabase::database(name_, false); }

bool DbGateway::Open(const DbConnectParams &params, QString *error)
{
    params_ = params;
    dialect_ = SqlDialect::Create(params.kind);
    translated_.clear();
    return Reopen(error);
}

bool DbGateway::Reopen(QString *error)
{
    Close();
    // The same handle is reused so that table models made on it stay valid.
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (!db.isValid() || db.driverName() != dialect_->QtDriver()) {
        db = QSqlDatabase();
        if (QSqlDatabase::contains(name_))
            QSqlDatabase::removeDatabase(name_);
        db = QSqlDatabase::addDatabase(dialect_->QtDriver(), name_);
    }
    SetConnectParams(db, params_);
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    if (params_.kind == DbKind::Access) {
        // A line acknowledged to a terminal must survive a power cut.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
            if (error)
                *error = q.lastError().text();
            db.close();
            return false;
        }
        if (params_.file != QLatin1String(":memory:")) {
            q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(backstopPages_));
            if (!beside_) {
                checkpointer_ = std::make_unique<SqliteCheckpointer>(params_.file);
                syncer_ = std::make_unique<WalSyncer>(params_.file, this);
            }
        }
        handle_ = SqliteHandle(db);
    } else {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SET client_min_messages TO warning"));
    }
    depth_ = 0;
    rollbackOnly_ = false;
    logLimit_ = -1;
    logFrames_ = -1;
    return true;
}

DbResult::DbResult(DbResult &&o) noexcept
    : number(o.number), errorText(std::move(o.errorText)), sql(std::move(o.sql)), query(std::move(o.query)),
      owner_(std::move(o.owner_)), cacheKey_(std::move(o.cacheKey_)), generation_(o.generation_), direct_(o.direct_),
      rowsAffected_(o.rowsAffected_), lastInsertId_(o.lastInsertId_), read_(o.read_), rows_(std::move(o.rows_)),
      columns_(std::move(o.columns_)), row_(o.row_), fetchedBy_(std::move(o.fetchedBy_))
{
    o.owner_.clear();
    o.cacheKey_.clear();
}

DbResult &DbResult::operator=(DbResult &&o) noexcept
{
    if (this != &o) {
        GiveBack();
        number = o.number;
        errorText = std::move(o.errorText);
        sql = std::move(o.sql);
        query = std::move(o.query);
        owner_ = std::move(o.owner_);
        cacheKey_ = std::move(o.cacheKey_);
        generation_ = o.generation_;
        direct_ = o.direct_;
        rowsAffected_ = o.rowsAffected_;
        lastInsertId_ = o.lastInsertId_;
        read_ = o.read_;
        rows_ = std::move(o.rows_);
        columns_ = std::move(o.columns_);
        row_ = o.row_;
        fetchedBy_ = std::move(o.fetchedBy_);
        o.owner_.clear();
        o.cacheKey_.clear();
    }
    return *this;
}

DbResult::~DbResult() { GiveBack(); }

QVariant DbResult::Value(const QString &column) const
{
    if (!read_)
        return query.value(column);
    // As a record finds its field: ignoring case.
    for (qsizetype i = 0; i < columns_.size(); ++i)
        if (columns_.at(i).compare(column, Qt::CaseInsensitive) == 0)
            return rows_.value(row_).value(i);
    return QVariant();
}

void DbResult::GiveBack()
{
    if (!owner_ || cacheKey_.isEmpty() || owner_->generation_ != generation_)
        return;
    query.finish();
    // A few hundred texts in normal use; a text built from varying parts must not grow the pool without end.
    if (owner_->idle_.size() > 1000 && !owner_->idle_.contains(cacheKey_))
        owner_->idle_.clear();
    QList<QSqlQuery> &pool = owner_->idle_[cacheKey_];
    if (pool.size() < 4)
        pool.append(std::move(query));
    owner_.clear();
    cacheKey_.clear();
}

void DbGateway::Close()
{
    ++generation_;
    idle_.clear();
    DropDirect();
    // What was committed without the disk is synced, and answered, first.
    syncer_.reset();
    commitWaitsForDisk_ = true;
    checkpointer_.reset();
    logFrames_ = -1;
    hooked_ = nullptr;
    if (QSqlDatabase::contains(name_)) {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen())
            db.close();
    }
    depth_ = 0;
    rollbackOnly_ = false;
}

QString DbGateway::CloseMergingLog()
{
    if (params_.kind != DbKind::Access || params_.file == QLatin1String(":memory:") || !IsOpen()) {
        Close();
        return {};
    }
    // What was committed without the disk is synced first; the
    // checkpointer's connection goes before the copy, which this one, the
    // last, makes whole.
    syncer_.reset();
    commitWaitsForDisk_ = true;
    checkpointer_.reset();
    QString why;
    {
        BriefBusyWait brief(*this, kExitCopyWaitMs);
        DbResult r = Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (!r.Ok())
            why = r.errorText;
        else if (r.Next() && r.Value(0).toInt() != 0)
            why = QStringLiteral("another connection reads or writes the database");
    }
    Close();
    // SQLite removes the log at the last close of the file in any process:
    // whether it went is what counts.
    if (!QFileInfo::exists(params_.file + QStringLiteral("-wal")))
        return {};
    return why.isEmpty() ? QStringLiteral("another program has the database open") : why;
}

bool DbGateway::IsOpen() const { return Database().isOpen(); }

void DbGateway::SetCommitWaitsForDisk(bool wait)
{
    // Inside a transaction someone else opened, its commit keeps waiting.
    const bool mayWait = syncer_ || (beside_ && params_.kind == DbKind::Access && params_.file != QLatin1String(":memory:"));
    if (!mayWait || wait == commitWaitsForDisk_ || (!wait && depth_ > 0))
        return;
    // The connection's setting, not a command of the program: not logged.
    // Twice a batch of uploads: its prepared form is kept.
    const QString sql = wait ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=NORMAL");
    DbResult r;
    QSqlError error;
    bool ok;
    if (handle_ && SqliteHandle(Database()) == handle_ && ExecDirect(sql, {}, r, &error) != DirectRun::NotTaken)
        ok = r.direct_;
    else
        ok = QSqlQuery(Database()).exec(sql);
    if (ok)
        commitWaitsForDisk_ = wait;
}

void DbGateway::WhenDurable(std::function<void(bool ok)> done)
{
    if (syncer_)
        syncer_->Request(std::move(done));
    else if (params_.kind == DbKind::Access && !params_.file.isEmpty() && params_.file != QLatin1String(":memory:"))
        // Closed meanwhile (a restore): a connection beside this one may have
        // committed without the disk wait; no log left means nothing confirmed.
        done(WalSyncer::SyncLog(params_.file));
    else
        done(true);
}

int DbGateway::OnLogCommit(void *gateway, sqlite3 *db, const char *name, int frames)
{
    auto *self = static_cast<DbGateway *>(gateway);
    self->logFrames_ = frames;
    // What SQLite's automatic checkpoint does, which this hook replaces;
    // but where the program's checkpointer thread runs, it is asked to copy
    // instead.  The log gets this long only past a long read beside (a
    // count of millions of lines) that kept every copy from it: copied here,
    // the whole of it would be in this commit, with every terminal waiting.
    if (frames >= self->backstopPages_ && !SqliteCheckpointer::Nudge(self->absoluteFile_))
        sqlite3_wal_checkpoint(db, name);
    return SQLITE_OK;
}

bool DbGateway::HookLog()
{
    sqlite3 *now = SqliteHandle(Database());
    if (logFrames_ >= 0 && now == hooked_)
        return true;
    if (!now)
        return false;
    QSqlQuery q(Database());
    if (!q.exec(QStringLiteral("PRAGMA page_size")) || !q.next())
        return false;
    logPageBytes_ = q.value(0).toInt() + 24; // a frame: its header, then the page
    q.finish();
    absoluteFile_ = QFileInfo(params_.file).absoluteFilePath();
    sqlite3_wal_hook(now, &DbGateway::OnLogCommit, this);
    hooked_ = now;
    logFrames_ = 0; // known from the next commit on
    lastHeld_ = -1;
    heldBack_ = false;
    batchGrowth_ = 0;
    return true;
}

void DbGateway::SetLogBackstopPages(int pages)
{
    backstopPages_ = pages;
    if (params_.kind != DbKind::Access || !IsOpen())
        return;
    if (logFrames_ < 0) {
        QSqlQuery q(Database());
        q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(pages));
    }
}

void DbGateway::SizeLogFile(qint64 bytes, qint64 held, bool afresh)
{
    // The log file keeps its size when it starts afresh: the first commit
    // after that cuts it back to the limit set here.  Above its room, which
    // a stream passes by a batch before its copy: cut back every time, the
    // file was grown again block by block, and the cut itself (0.6 ms) was
    // in the first batch after the copy.
    const qint64 room = bytes + bytes / 4;
    if (afresh || logLimit_ < 0) {
        // Once a start afresh, after its cut.
        const QFileInfo wal(params_.file + QStringLiteral("-wal"));
        logFileBytes_ = wal.exists() ? wal.size() : 0;
    }
    logFileBytes_ = std::max(logFileBytes_, held);
    // A read beside that kept the log from starting afresh (the count of
    // five million lines, a minute) leaves a file of a gigabyte: cut back to
    // its room in one commit, that commit took 0.65 s with every terminal
    // waiting.  It is cut back a step at each start afresh instead.
    const qint64 want = std::max(room, logFileBytes_ - logCutStep_);
    if (want == logLimit_ || (!afresh && logLimit_ >= 0 && want > logLimit_ && want < logLimit_ + logCutStep_ / 4))
        return;
    QSqlQuery q(Database());
    q.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(want));
    logLimit_ = want;
}

bool DbGateway::CheckpointWhenLogOver(qint64 bytes)
{
    if (params_.kind != DbKind::Access || depth_ > 0 || !IsOpen() || params_.file == QLatin1String(":memory:"))
        return false;
    // Once a batch: the log's size from the commit's own count, not from the
    // file system.
    if (!HookLog())
        return false;
    const qint64 held = 32 + qint64(logFrames_) * logPageBytes_;
    const bool afresh = lastHeld_ >= 0 && held < lastHeld_;
    if (lastHeld_ >= 0 && held > lastHeld_)
        batchGrowth_ = batchGrowth_ > 0 ? (3 * batchGrowth_ + held - lastHeld_) / 4 : held - lastHeld_;
    lastHeld_ = held;
    SizeLogFile(bytes, held, afresh);
    // The copy below stops every terminal's answer, and its two syncs cost
    // the same whatever it copies: the checkpointer copies the rest after
    // every batch until the last few batches before the limit, and then it
    // is left alone, so that its last copy has ended when the one below
    // starts (only one checkpoint runs at a time), which then copies only
    // those batches.  Its timer would start one there too, so it is asked to
    // keep off for a while; each batch asks again.
    if (held <= bytes)
        heldBack_ = false;
    else if (heldBack_) {
        // A read beside held the log back past its limit: what came meanwhile
        // is copied by the checkpointer thread once the read ends, not here
        // between two batches with every terminal waiting for all of it.
        // The first commit after that copy starts the log afresh.
        if (SqliteCheckpointer::Nudge(absoluteFile_))
            return false;
        heldBack_ = false; // nobody else copies: here it is
    }
    const qint64 leaveFrom = std::max(bytes / 4, bytes - kLeftBatches * batchGrowth_);
    if (held > bytes / 4 && held <= leaveFrom)
        SqliteCheckpointer::Nudge(absoluteFile_);
    else if (held > leaveFrom)
        SqliteCheckpointer::Leave(absoluteFile_);
    if (held <= bytes)
        return false;
    // The connection's upkeep, not a command of the program: not logged.
    QSqlQuery q(Database());
    if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) || !q.next())
        return false;
    if (q.value(0).toInt() != 0 && !std::exchange(copyWaited_, true)) {
        // A copy of the checkpointer's outlasted those batches (a slow disk,
        // or a long set's nudge): it is waited for, briefly and once until
        // the log starts afresh, rather than the log growing on until a batch
        // finds it done.
        q.finish();
        SqliteCheckpointer::WaitForCopies(absoluteFile_, std::chrono::milliseconds(copyWaitMs_));
        if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) || !q.next())
            return false;
    }
    // busy, frames in the log, frames copied
    const bool whole = q.value(0).toInt() == 0 && q.value(1).toInt() == q.value(2).toInt();
    // Not busy and not whole: a reader's snapshot holds the rest back.
    heldBack_ = q.value(0).toInt() == 0 && q.value(2).toInt() < q.value(1).toInt();
    q.finish();
    if (whole)
        copyWaited_ = false;
    return whole;
}

void DbGateway::NoteFailureWords(const QSqlError &error)
{
    const QString words = error.databaseText().trimmed();
    if (words.isEmpty())
        return;
    // A few recent failures are all a caller asks about.
    if (failureWords_.size() >= 64)
        failureWords_.clear();
    failureWords_.insert(error.text(), words);
}

QString DbGateway::DatabaseWords(const QString &errorText) const
{
    const auto words = failureWords_.constFind(errorText);
    return words != failureWords_.cend() ? *words : WithoutDriverWords(errorText);
}

QString WithoutDriverWords(const QString &errorText)
{
    // QSqlError::text(): the database's words, a blank (none after a line
    // break) and the driver's.  PostgreSQL's driver starts its own with "QPSQL: ".
    const qsizetype psql = errorText.lastIndexOf(QLatin1String("QPSQL: "));
    if (psql > 0) {
        const QString own = errorText.left(psql).trimmed();
        if (!own.isEmpty())
            return own;
    }
    // SQLite's driver words, in English and as the loaded translation says them.
    static const std::pair<const char *, const char *> sqliteWords[] = {
        {"QSQLiteResult", "Unable to fetch row"},
        {"QSQLiteResult", "Unable to execute statement"},
        {"QSQLiteResult", "Unable to execute multiple statements at a time"},
        {"QSQLiteResult", "Unable to bind parameters"},
        {"QSQLiteResult", "Parameter count mismatch"},
        {"QSQLiteResult", "Unable to reset statement"},
        {"QSQLiteResult", "No query"},
        {"QSQLiteDriver", "Unable to begin transaction"},
        {"QSQLiteDriver", "Unable to commit transaction"},
        {"QSQLiteDriver", "Unable to rollback transaction"},
    };
    for (const auto &[context, words] : sqliteWords) {
        for (const QString &driver : {QString::fromLatin1(words), QCoreApplication::translate(context, words)}) {
            if (driver.isEmpty() || !errorText.endsWith(driver))
                continue;
            const QString own = errorText.left(errorText.size() - driver.size()).trimmed();
            if (!own.isEmpty())
                return own;
        }
    }
    return errorText;
}

int DbGateway::Classify(const QSqlError &error) const
{
    if (!error.isValid() || error.type() == QSqlError::NoError)
        return kAdoOk;
    return IsConnectionLoss(error, params_.kind) ? kAdoEFail : kAdoStatementError;
}

void DbGateway::Report(const QSqlError &error, const QString &sql)
{
    const int n = Classify(error);
    if (n != kAdoOk) {
        lastErrorText_ = error.text();
        NoteFailureWords(error);
    }
    emit CommandCompleted(n, sql, n == kAdoOk ? QString() : error.text());
}

QVariant WithoutNul(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    QString text = value.toString();
    if (!text.contains(QChar(0)))
        return value;
    text.remove(QChar(0));
    return text;
}

void DbGateway::DropDirect()
{
    for (sqlite3_stmt *stmt : std::as_const(direct_))
        sqlite3_finalize(stmt);
    direct_.clear();
    notDirect_.clear();
    handle_ = nullptr;
}

DbGateway::DirectRun DbGateway::ExecDirect(const QString &text, const QVariantList &values, DbResult &r,
                                           QSqlError *error, bool few)
{
    for (const QVariant &v : values)
        if (!BindsStraight(v))
            return DirectRun::NotTaken;
    sqlite3_stmt *stmt = direct_.value(text);
    if (!stmt) {
        // A text refused for its rows may still come here to be read whole.
        if (notDirect_.contains(text) && !few)
            return DirectRun::NotTaken;
        const void *tail = nullptr;
        if (sqlite3_prepare16_v2(handle_, text.utf16(), int(text.size() * sizeof(QChar)), &stmt, &tail) != SQLITE_OK) {
            // Qt's path prepares it again and reports the error as it always did.
            sqlite3_finalize(stmt);
            return DirectRun::NotTaken;
        }
        const qsizetype used = (static_cast<const QChar *>(tail) - text.constData());
        // Rows to read (unless few), a second statement in the text, the
        // wrong number of values: Qt's path, which reads the rows or reports
        // the fault.
        if (!stmt || (!few && sqlite3_column_count(stmt) > 0) || !QStringView(text).mid(used).trimmed().isEmpty()
            || sqlite3_bind_parameter_count(stmt) != values.size()) {
            sqlite3_finalize(stmt);
            if (notDirect_.size() > 2000)
                notDirect_.clear();
            notDirect_.insert(text);
            return DirectRun::NotTaken;
        }
        if (direct_.size() > 1000) {
            DropDirect();
            handle_ = SqliteHandle(Database());
        }
        direct_.insert(text, stmt);
    } else if (sqlite3_bind_parameter_count(stmt) != values.size() || (!few && sqlite3_column_count(stmt) > 0)) {
        return DirectRun::NotTaken;
    }
    int rc = SQLITE_OK;
    // In the file's own encoding: bound as UTF-16, each text was converted
    // by SQLite in a buffer of its own (an allocation under its lock, and a
    // free) at every step; converted by Qt one by one, each took an
    // allocation of ours.  All of them go into one buffer, made big enough
    // first.  A text with a NUL in it binds without it, as everywhere.
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    qsizetype room = 0;
    for (const QVariant &v : values)
        if (v.typeId() == QMetaType::QString)
            room += utf8.requiredSpace(static_cast<const QString *>(v.constData())->size());
    if (utf8_.size() < size_t(room))
        utf8_.resize(size_t(room));
    char *next = utf8_.data();
    for (int i = 0; i < values.size() && rc == SQLITE_OK; ++i) {
        const QVariant &v = values.at(i);
        if (BindsNull(v)) {
            rc = sqlite3_bind_null(stmt, i + 1);
            continue;
        }
        switch (v.typeId()) {
        case QMetaType::QString: {
            const QStringView str = *static_cast<const QString *>(v.constData());
            char *const from = next;
            qsizetype start = 0;
            // The NULs found by a plain loop: QStringView::indexOf took 100
            // instructions for each of the short texts a set binds by the 100,000.
            const auto nulFrom = [&str](qsizetype at) -> qsizetype {
                const auto found = std::find(str.cbegin() + at, str.cend(), QChar(0));
                return found == str.cend() ? -1 : qsizetype(found - str.cbegin());
            };
            for (qsizetype nul; (nul = nulFrom(start)) >= 0; start = nul + 1)
                next = utf8.appendToBuffer(next, str.mid(start, nul - start));
            next = utf8.appendToBuffer(next, str.mid(start));
            if (utf8.hasError()) {
                // An unpaired surrogate: written as Qt's own conversion of the
                // text writes it ('?', shorter than the encoder's U+FFFD).
                const QByteArray bytes = QString(str.toString()).remove(QChar(0)).toUtf8();
                next = std::copy(bytes.cbegin(), bytes.cend(), from);
                utf8.resetState();
            }
            // An empty text is bound as one, not as NULL: never a null pointer.
            rc = sqlite3_bind_text(stmt, i + 1, next > from ? from : "", int(next - from), SQLITE_STATIC);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray *bytes = static_cast<const QByteArray *>(v.constData());
            rc = sqlite3_bind_blob(stmt, i + 1, bytes->constData(), int(bytes->size()), SQLITE_STATIC);
            break;
        }
        case QMetaType::Int:
        case QMetaType::Bool:
            rc = sqlite3_bind_int(stmt, i + 1, v.toInt());
            break;
        case QMetaType::UInt:
        case QMetaType::LongLong:
            rc = sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
            break;
        default: // Double
            rc = sqlite3_bind_double(stmt, i + 1, v.toDouble());
            break;
        }
    }
    const int width = sqlite3_column_count(stmt);
    if (few) {
        r.read_ = true;
        for (int c = 0; c < width; ++c)
            r.columns_ << QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_name16(stmt, c)));
    }
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (!few)
                continue;
            // The values as Qt's driver gives them.
            QVariantList row;
            row.reserve(width);
            for (int c = 0; c < width; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    row << QVariant(qlonglong(sqlite3_column_int64(stmt, c)));
                    break;
                case SQLITE_FLOAT:
                    row << QVariant(sqlite3_column_double(stmt, c));
                    break;
                case SQLITE_BLOB:
                    row << QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, c)),
                                               sqlite3_column_bytes(stmt, c)));
                    break;
                case SQLITE_NULL:
                    row << QVariant(QMetaType::fromType<QString>());
                    break;
                default: {
                    const void *chars = sqlite3_column_text16(stmt, c);
                    row << QVariant(QString(static_cast<const QChar *>(chars), sqlite3_column_bytes16(stmt, c) / 2));
                    break;
                }
                }
            }
            r.rows_ << std::move(row);
        }
    }
    const bool done = rc == SQLITE_DONE;
    if (done) {
        r.direct_ = true;
        r.rowsAffected_ = sqlite3_changes(handle_);
        r.lastInsertId_ = sqlite3_last_insert_rowid(handle_);
    } else {
        r.rows_.clear();
        // As Qt's driver words a failed step.
        *error = QSqlError(QStringLiteral("Unable to fetch row"),
                           QString::fromUtf16(static_cast<const char16_t *>(sqlite3_errmsg16(handle_))),
                           QSqlError::ConnectionError, QString::number(rc));
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // An import's many-row statement does not keep its megabytes for ever.
    if (utf8_.size() > size_t(1) << 20)
        std::vector<char>().swap(utf8_);
    return done ? DirectRun::Done : DirectRun::Failed;
}

DbResult DbGateway::Exec(const QString &sql, const QVariantList &values) { return Run(sql, values, true, false); }

DbResult DbGateway::Exec(const QString &sql, const QVariantList &values, bool forwardOnly)
{
    return Run(sql, values, forwardOnly, false);
}

DbResult DbGateway::ExecFew(const QString &sql, const QVariantList &values) { return Run(sql, values, true, true); }

DbResult DbGateway::Run(const QString &sql, const QVariantList &values, bool forwardOnly, bool few)
{
    DbResult r;
    r.sql = sql;
    QSqlDatabase db = Database();
    if (!db.isOpen()) {
        r.number = kAdoEFail;
        r.errorText = QStringLiteral("database not open");
        emit CommandCompleted(r.number, sql, r.errorText);
        return r;
    }
    auto cached = translated_.constFind(sql);
    if (cached == translated_.cend()) {
        if (translated_.size() > 2000)
            translated_.clear();
        cached = translated_.insert(sql, dialect_->Translate(sql));
    }
    const QString text = *cached;
    if (depth_ > 0 && !wrote_ && params_.kind == DbKind::Mssql)
        wrote_ = !IsReadOnlyStatement(sql);
    bool ok;
    QSqlError directError;
    DirectRun direct = DirectRun::NotTaken;
    if (forwardOnly && handle_) {
        if (SqliteHandle(db) == handle_)
            direct = ExecDirect(text, values, r, &directError, few);
        else
            // Closed and opened again behind the gateway's back: the kept
            // statements belong to a connection that is gone.  They are
            // finalized all the same, else that connection never lets go of
            // its file.
            DropDirect();
    }
    // SQLite runs one statement of a text either way, so a text without
    // values is prepared once too; PostgreSQL keeps its simple form for them.
    if (direct != DirectRun::NotTaken) {
        ok = direct == DirectRun::Done;
    } else if (values.isEmpty() && !(forwardOnly && params_.kind == DbKind::Access)) {
        r.query = QSqlQuery(db);
        r.query.setForwardOnly(forwardOnly);
        ok = r.query.exec(text);
    } else {
        QList<QSqlQuery> *pool = forwardOnly ? &idle_[text] : nullptr;
        if (pool && !pool->isEmpty()) {
            r.query = pool->takeLast();
            ok = true;
        } else {
            r.query = QSqlQuery(db);
            r.query.setForwardOnly(forwardOnly);
            ok = r.query.prepare(text);
        }
        if (ok) {
            for (int i = 0; i < values.size(); ++i)
                r.query.bindValue(i, WithoutNul(values.at(i)));
            ok = r.query.exec();
            if (forwardOnly) {
                r.owner_ = this;
                r.cacheKey_ = text;
                r.generation_ = generation_;
            }
        }
    }
    if (ok && few && !r.read_) {
        // Qt's path: read whole here too, so the result holds nothing open.
        const QSqlRecord record = r.query.record();
        for (int c = 0; c < record.count(); ++c)
            r.columns_ << record.fieldName(c);
        while (r.query.next()) {
            QVariantList row;
            row.reserve(record.count());
            for (int c = 0; c < record.count(); ++c)
                row << r.query.value(c);
            r.rows_ << std::move(row);
        }
        if (r.query.lastError().isValid()) {
            // A row that failed to come (PostgreSQL streams them: a deadlock
            // among rows locked as read) ends the loop like the last one;
            // the rows are cut short, so the statement failed.
            r.rows_.clear();
            r.columns_.clear();
            ok = false;
        } else {
            r.query.finish();
            r.read_ = true;
        }
    }
    lastFailureBusy_ = false;
    lastFailureStaleRead_ = false;
    if (ok && !r.read_ && params_.kind == DbKind::Mssql && r.query.isSelect())
        r.fetchedBy_ = this;
    if (!ok) {
        const QSqlError error = direct == DirectRun::Failed ? directError : r.query.lastError();
        if (params_.kind == DbKind::Access) {
            bool isNumber = false;
            const int code = error.nativeErrorCode().toInt(&isNumber);
            // SQLITE_BUSY_SNAPSHOT: a read left open on this connection holds
            // an older snapshot than another connection's commit.  Nobody
            // else holds a lock; waiting for one would wait for ever.
            lastFailureStaleRead_ = isNumber && code == kSqliteBusySnapshot;
            // SQLITE_BUSY, SQLITE_LOCKED and their other extended codes:
            // another connection holds the lock.
            lastFailureBusy_ = isNumber && !lastFailureStaleRead_ && ((code & 0xff) == 5 || (code & 0xff) == 6);
            // SQLITE_NOMEM, SQLITE_READONLY, SQLITE_IOERR, SQLITE_FULL: the
            // file or the machine, not the statement.
            const int primary = code & 0xff;
            if (isNumber && (primary == 7 || primary == 8 || primary == 10 || primary == 13))
                ++environmentFailures_;
        } else {
            CountServerFailure(error);
        }
        r.number = Classify(error);
        if (r.number == kAdoOk)
            r.number = kAdoStatementError;
        r.errorText = error.text();
        NoteFailureWords(error);
    }
    if (!r.Ok()) {
        lastErrorText_ = r.errorText;
        if (depth_ > 0 && firstFailureText_.isEmpty())
            firstFailureText_ = r.errorText;
        ++failures_;
    }
    emit CommandCompleted(r.number, sql, r.errorText);
    return r;
}

void DbGateway::CountServerFailure(const QSqlError &error)
{
    const QString state = error.nativeErrorCode();
    // deadlock_detected, serialization_failure, lock_not_available
    // (a lock_timeout ran out: another writer held the row)
    if (state == QLatin1String("40P01") || state == QLatin1String("40001") || state == QLatin1String("55P03"))
        ++transientFailures_;
    // insufficient_resources, disk_full, out_of_memory,
    // too_many_connections; read_only_sql_transaction (a standby);
    // operator intervention (a cancel, a shutdown); system errors
    // (I/O).  The server's state, not the statement's.
    else if (state == QLatin1String("53000") || state == QLatin1String("53100")
             || state == QLatin1String("53200") || state == QLatin1String("53300")
             || state == QLatin1String("25006") || state.startsWith(QLatin1String("57"))
             || state.startsWith(QLatin1String("58")))
        ++environmentFailures_;
}

void DbGateway::NoteFetchFailure(DbResult &r)
{
    const QSqlError error = r.query.lastError();
    CountServerFailure(error);
    r.number = Classify(error);
    if (r.number == kAdoOk)
        r.number = kAdoStatementError;
    r.errorText = error.text();
    NoteFailureWords(error);
    lastErrorText_ = r.errorText;
    ++failures_;
    emit CommandCompleted(r.number, r.sql, r.errorText);
}

bool DbResult::Next()
{
    if (read_)
        return ++row_ < rows_.size();
    if (query.next())
        return true;
    // PostgreSQL streams a query's rows: a row that failed to come (a lock
    // a locking read waited for in vain, a deadlock) ends the rows like the
    // last one.  The statement failed, counted as any other failure.
    if (fetchedBy_ && query.lastError().isValid())
        fetchedBy_->NoteFetchFailure(*this);
    fetchedBy_.clear();
    return false;
}

void DbGateway::SetBusyWait(int ms)
{
    if (params_.kind != DbKind::Access || !IsOpen())
        return;
    // What the pragma does, without a statement to prepare twice a batch.
    if (handle_ && SqliteHandle(Database()) == handle_) {
        sqlite3_busy_timeout(handle_, ms);
        return;
    }
    QSqlQuery q(Database());
    q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms));
}

bool DbGateway::ExecAll(const QStringList &statements)
{
    DbTransaction tx(*this);
    if (!tx.Active())
        return false;
    for (const QString &s : statements)
        if (!Exec(s).Ok())
            return false;
    return tx.Commit();
}

bool DbGateway::Begin()
{
    if (depth_ > 0) {
        ++depth_;
        return true;
    }
    const QString begin = params_.kind == DbKind::Access ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
    if (!Exec(begin).Ok())
        return false;
    depth_ = 1;
    savepoints_ = 0;
    firstFailureText_.clear();
    rollbackOnly_ = false;
    wrote_ = false;
    lastCommitUnknown_ = false;
    return true;
}

bool DbGateway::Commit()
{
    if (depth_ <= 0)
        return false;
    if (--depth_ > 0)
        return !rollbackOnly_;
    if (rollbackOnly_) {
        Exec(QStringLiteral("ROLLBACK"));
        rollbackOnly_ = false;
        return false;
    }
    lastCommitUnknown_ = false;
    // PostgreSQL: the id of a transaction that wrote, so that a COMMIT whose
    // answer is lost with the connection can be looked up afterwards.  A
    // transaction that only read has none and needs no question.
    qint64 xid = 0;
    if (wrote_) {
        wrote_ = false;
        DbResult id = ExecFew(QStringLiteral("SELECT txid_current_if_assigned()"));
        if (!id.Ok()) {
            // PostgreSQL answers COMMIT in a transaction that a failed
            // statement ended with a plain "ROLLBACK", no error: a failure
            // its caller missed (a locking read whose row failed to come is
            // seen only by a fetch) would be told committed.  Nothing is
            // kept, whichever way the question failed.  The caller hears
            // of the failure that ended it, not of the question's.
            const QString ended = firstFailureText_;
            Exec(QStringLiteral("ROLLBACK"));
            if (!ended.isEmpty())
                lastErrorText_ = ended;
            return false;
        }
        if (id.Next() && !id.Value(0).isNull())
            xid = id.Value(0).toLongLong();
    }
    const DbResult commit = Exec(QStringLiteral("COMMIT"));
    if (commit.Ok())
        return true;
    if (xid != 0 && commit.number == kAdoEFail) {
        // The server may have committed before the connection went: asked
        // on a connection of its own.
        const QString status = CommitStatus(xid);
        if (status == QLatin1String("committed"))
            return true;
        lastCommitUnknown_ = status != QLatin1String("aborted");
        return false;
    }
    // A failed COMMIT leaves nothing applied; make sure the transaction is gone.
    Exec(QStringLiteral("ROLLBACK"));
    return false;
}

QString DbGateway::CommitStatus(qint64 xid)
{
    const QString side = name_ + QStringLiteral("_commit_status");
    QString status;
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(Database(), side);
        if (db.open()) {
            for (int tries = 0; tries < 20; ++tries) {
                QSqlQuery q(db);
                if (!q.prepare(QStringLiteral("SELECT txid_status(?)")))
                    break;
                q.addBindValue(xid);
                if (!q.exec() || !q.next())
                    break;
                status = q.value(0).toString();
                if (status != QLatin1String("in progress"))
                    break;
                QThread::msleep(50); // the cut-off backend is still ending its transaction
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(side);
    return status;
}

void DbGateway::Rollback()
{
    if (depth_ <= 0)
        return;
    if (--depth_ > 0) {
        rollbackOnly_ = true;
        return;
    }
    rollbackOnly_ = false;
    wrote_ = false;
    Exec(QStringLiteral("ROLLBACK"));
}

bool DbGateway::BeginSavepoint(SavepointToken *token)
{
    if (depth_ <= 0)
        return false;
    token->level = ++savepoints_;
    token->name = QStringLiteral("vkt_sp%1").arg(token->level);
    token->depth = depth_;
    token->outerRollbackOnly = rollbackOnly_;
    if (!Exec(QStringLiteral("SAVEPOINT ") + token->name).Ok()) {
        savepoints_ = token->level - 1;
        return false;
    }
    rollbackOnly_ = false;
    return true;
}

bool DbGateway::ReleaseSavepoint(const SavepointToken &token)
{
    if (depth_ != token.depth || rollbackOnly_) {
        RollbackSavepoint(token);
        return false;
    }
    const bool ok = Exec(QStringLiteral("RELEASE SAVEPOINT ") + token.name).Ok();
    savepoints_ = token.level - 1;
    rollbackOnly_ = token.outerRollbackOnly || !ok;
    // What failed inside it is undone with it.
    if (ok)
        firstFailureText_.clear();
    return ok;
}

void DbGateway::RollbackSavepoint(const SavepointToken &token)
{
    // Nested transactions left open inside the savepoint end with it.
    if (depth_ > token.depth)
        depth_ = token.depth;
    const bool ok = Exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + token.name).Ok()
        && Exec(QStringLiteral("RELEASE SAVEPOINT ") + token.name).Ok();
    savepoints_ = token.level - 1;
    rollbackOnly_ = token.outerRollbackOnly || !ok;
    // What failed inside it is undone with it.
    if (ok)
        firstFailureText_.clear();
}

} // namespace vkt
