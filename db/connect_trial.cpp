/*
 * Opens a throwaway connection on a thread of its own and reports through Finished whichever comes
 * first: the open's outcome or the deadline_ timer. End reports at most once per run and drops
 * outcome_, so an answer the thread brings later is ignored. TryConnectBeside wraps one trial in a
 * local event loop.
 */
#include "connect_trial.h"

#include "connection_settings.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>
#include <algorithm>

namespace vkt
{

namespace
{
// Each trial's connection gets its own name, so trials whose threads still run after being given
// up do not clash.
QAtomicInt g_trialCounter;
}

struct ConnectTrial::Outcome {
    bool ok = false;
    QString error;
};

ConnectTrial::ConnectTrial(const DbConnectParams &params, int timeoutMs, QObject *parent)
    : QObject(parent), params_(params), timeoutMs_(timeoutMs)
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { End(false, TimeoutText(timeoutMs_)); });
}

ConnectTrial::~ConnectTrial() = default;

QString ConnectTrial::TimeoutText(int timeoutMs)
{
    // Milliseconds are rounded up to whole seconds: 1500 gives 2, 1000 gives 1.
    return QStringLiteral("连接超时：%1秒内没有应答").arg((timeoutMs + 999) / 1000);
}

void ConnectTrial::Start()
{
    if (running_)
        return;
    running_ = true;
    // Shared with the thread, so a thread given up on still writes into an Outcome that exists.
    auto outcome = std::make_shared<Outcome>();
    outcome_ = outcome;
    const DbConnectParams params = params_;
    // The driver's own limit ends the thread near the deadline (libpq waits
    // at least 2 s).
    const int seconds = std::max(2, (timeoutMs_ + 999) / 1000);
    QThread *job = QThread::create([params, outcome, seconds] {
        const QString name = QStringLiteral("vkt_trial_%1").arg(g_trialCounter.fetchAndAddOrdered(1));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(SqlDialect::Create(params.kind)->QtDriver(), name);
            SetConnectParams(db, params);
            // This replaces the 8-second connect_timeout that SetConnectParams set.
            if (params.kind == DbKind::Mssql)
                db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(seconds));
            outcome->ok = db.open();
            if (!outcome->ok)
                outcome->error = db.lastError().text();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    // A thread given up on ends later by itself and is deleted then.
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    connect(job, &QThread::finished, this, [this, outcome] {
        // An answer from a thread whose trial already ended (by deadline or a newer Start) no
        // longer matches outcome_ and is dropped.
        if (outcome_ == outcome)
            End(outcome->ok, outcome->error);
    });
    deadline_.start(timeoutMs_);
    job->start();
}

void ConnectTrial::End(bool ok, const QString &error)
{
    if (!running_)
        return;
    // Cleared before the signal, so a slot may Start another trial.
    running_ = false;
    deadline_.stop();
    outcome_.reset();
    emit Finished(ok, error);
}

bool TryConnectBeside(const DbConnectParams &params, int timeoutMs, QString *error,
                      QEventLoop::ProcessEventsFlags flags)
{
    ConnectTrial trial(params, timeoutMs);
    QEventLoop wait;
    bool ok = false;
    QObject::connect(&trial, &ConnectTrial::Finished, &wait, [&](bool good, const QString &why) {
        ok = good;
        if (error)
            *error = why;
        wait.quit();
    });
    trial.Start();
    // The loop runs only while the trial is under way.
    if (trial.Running())
        wait.exec(flags);
    return ok;
}

} // namespace vkt
