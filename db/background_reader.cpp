#include "background_reader.h"

#include "connection_settings.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace vkt
{

namespace
{
QAtomicInt g_readerCounter;

bool SameConnection(const DbConnectParams &a, const DbConnectParams &b)
{
    return a.kind == b.kind && a.file == b.file && a.host == b.host && a.port == b.port && a.database == b.database &&
           a.user == b.user && a.password == b.password;
}

bool OpenReader(QSqlDatabase &db, const DbConnectParams &p, QString *error)
{
    SetConnectParams(db, p);
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    // This connection only reads, whatever a statement handed to it says.
    if (p.kind == DbKind::Access)
        q.exec(QStringLiteral("PRAGMA query_only=ON"));
    else
        q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
    return true;
}
} // namespace

BackgroundReader::BackgroundReader(QObject *deliverTo, Done done) : deliverTo_(deliverTo), done_(std::move(done)) {}

BackgroundReader::~BackgroundReader()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
        wanted_ = 0;
        next_.reset();
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool BackgroundReader::CanReadBeside(const DbConnectParams &params)
{
    return params.kind == DbKind::Mssql ||
           (!params.file.isEmpty() && !params.file.startsWith(QLatin1String(":memory:")) &&
            !params.file.startsWith(QLatin1String("file::memory:")));
}

void BackgroundReader::Start(quint64 job, const DbConnectParams &params, const QList<BackgroundRead> &reads)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        next_ = Job{job, params, reads};
        wanted_ = job;
        answers_.clear();
        answered_ = 0;
    }
    cv_.notify_all();
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
}

void BackgroundReader::Drop()
{
    std::lock_guard<std::mutex> lock(m_);
    next_.reset();
    wanted_ = 0;
    answers_.clear();
    answered_ = 0;
}

bool BackgroundReader::Wait(quint64 job)
{
    {
        std::unique_lock<std::mutex> lock(m_);
        if (job == 0 || wanted_ != job)
            return false;
        cv_.wait(lock, [&] { return answered_ == job || wanted_ != job || stop_; });
        if (answered_ != job)
            return false;
    }
    Deliver(job);
    return true;
}

void BackgroundReader::Deliver(quint64 job)
{
    QList<BackgroundAnswer> answers;
    {
        std::lock_guard<std::mutex> lock(m_);
        // Delivered once: by Wait or by the queued call, whichever comes first.
        if (wanted_ != job || answered_ != job)
            return;
        answers = std::move(answers_);
        answers_.clear();
        wanted_ = 0;
        answered_ = 0;
    }
    if (done_)
        done_(job, answers);
}

void BackgroundReader::Run()
{
    const QString name = QStringLiteral("vkt_reader_%1").arg(g_readerCounter.fetchAndAddOrdered(1));
    {
        QSqlDatabase db;
        DbConnectParams openFor;
        std::unique_ptr<SqlDialect> dialect;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return stop_ || next_.has_value(); });
                if (stop_)
                    break;
                job = std::move(*next_);
                next_.reset();
            }
            QList<BackgroundAnswer> answers;
            QString openError;
            if (!db.isValid() || !db.isOpen() || !SameConnection(openFor, job.params)) {
                if (db.isValid()) {
                    db.close();
                    db = QSqlDatabase();
                    QSqlDatabase::removeDatabase(name);
                }
                dialect = SqlDialect::Create(job.params.kind);
                db = QSqlDatabase::addDatabase(dialect->QtDriver(), name);
                openFor = job.params;
                if (!OpenReader(db, job.params, &openError) && openError.isEmpty())
                    openError = QStringLiteral("database not open");
            }
            for (const BackgroundRead &read : job.reads) {
                BackgroundAnswer a;
                {
                    std::lock_guard<std::mutex> lock(m_);
                    if (stop_ || wanted_ != job.number)
                        break; // superseded: the rest is not wanted
                }
                if (!openError.isEmpty()) {
                    a.error = openError;
                    answers << a;
                    continue;
                }
                QSqlQuery q(db);
                q.setForwardOnly(true);
                bool ok = q.prepare(dialect->Translate(read.sql));
                if (ok) {
                    for (int i = 0; i < read.values.size(); ++i)
                        q.bindValue(i, read.values.at(i));
                    ok = q.exec();
                }
                if (ok && q.next()) {
                    a.hasRow = true;
                    a.row = q.record();
                }
                ok = ok && !q.lastError().isValid();
                a.ok = ok;
                if (!ok)
                    a.error = q.lastError().text();
                answers << a;
            }
            // A reader that failed (its server gone, say) opens again for the next job.
            for (const BackgroundAnswer &a : answers)
                if (!a.ok && db.isValid()) {
                    db.close();
                    break;
                }
            bool post = false;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (!stop_ && wanted_ == job.number) {
                    answers_ = std::move(answers);
                    answered_ = job.number;
                    post = true;
                }
            }
            cv_.notify_all();
            // The owner outlives this thread (its destructor joins it), and
            // Qt drops a queued call whose context object is gone.
            if (post && deliverTo_)
                QMetaObject::invokeMethod(
                    deliverTo_, [this, n = job.number] { Deliver(n); }, Qt::QueuedConnection);
        }
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace vkt
