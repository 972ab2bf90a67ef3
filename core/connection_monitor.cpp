#include "connection_monitor.h"

#include "comm_log.h"
#include "session.h"
#include "db/connect_trial.h"
#include "db/database_return_watch.h"

#include <QTcpSocket>
#include <utility>

namespace vkt {

ConnectionMonitor::ConnectionMonitor(LoginSession &session, DbGateway &db, CommLog &log, QObject *parent)
    : QObject(parent), session_(session), db_(db), log_(log)
{
    timer_.setInterval(60000);
    connect(&timer_, &QTimer::timeout, this, &ConnectionMonitor::TestConnectTimer);
    watch_.setInterval(kWatchMs);
    connect(&watch_, &QTimer::timeout, this, [this] {
        if (session_.DbConnected != 0)
            watch_.stop();
        else if (!ReconnectPending())
            Attempt(false);
    });
    connect(&db_, &DbGateway::CommandCompleted, this, &ConnectionMonitor::ExecuteComplete);
    probeTimeout_.setSingleShot(true);
    probeTimeout_.setInterval(kProbeTimeoutMs);
    connect(&probeTimeout_, &QTimer::timeout, this, [this]() { EndProbe(false); });
}

void ConnectionMonitor::ExecuteComplete(int number, const QString &sql, const QString &errorText)
{
    Q_UNUSED(errorText);
    session_.LastAdoError = number;
    log_.Add(QString::number(number));
    if (number == kAdoEFail) {
        log_.Add(QStringLiteral("Warn|ADOConnection Error: ") + QString::number(number));
        MarkLost();
    } else if (number == kAdoStatementError) {
        log_.Add(QStringLiteral("Warn|SQLExecuteFail:") + sql);
    }
}

void ConnectionMonitor::MarkLost()
{
    if (session_.DbConnected != 1)
        return;
    session_.DbConnected = 0;
    timer_.start();
    if (listener_ && db_.Kind() == DbKind::Mssql)
        watch_.start();
    if (listener_ && session_.LoggedIn)
        listener_->StopListening();
    emit ConnectionLost();
}

void ConnectionMonitor::TestConnectTimer()
{
    if (session_.DbConnected != 0)
        return;
    if (ReconnectPending()) {
        // The watch's knock or trial is out: it becomes this tick's attempt.
        if (!attemptLogged_) {
            attemptLogged_ = true;
            timer_.stop();
            log_.Add(QStringLiteral("Warn|Try To Reconnect ..."));
        }
        return;
    }
    Attempt(true);
}

void ConnectionMonitor::Attempt(bool logged)
{
    attemptLogged_ = logged;
    if (logged) {
        timer_.stop();
        log_.Add(QStringLiteral("Warn|Try To Reconnect ..."));
    }
    if (db_.Kind() != DbKind::Mssql) {
        Reconnect();
        return;
    }
    // The host name is looked up and the port knocked on in the background.
    probe_ = new QTcpSocket(this);
    connect(probe_, &QTcpSocket::connected, this, [this]() { EndProbe(true); });
    connect(probe_, &QTcpSocket::errorOccurred, this, [this]() { EndProbe(false); });
    probeTimeout_.start();
    probe_->connectToHost(db_.Params().host, quint16(db_.Params().port));
}

void ConnectionMonitor::EndProbe(bool reachable)
{
    if (!probe_)
        return;
    probeTimeout_.stop();
    QTcpSocket *probe = std::exchange(probe_, nullptr);
    probe->disconnect(this);
    probe->abort();
    probe->deleteLater();
    if (!reachable) {
        Failed();
        return;
    }
    // The port answers; whether the database takes a login (not still
    // starting up, the user and database there) is found out beside the loop.
    trial_ = new ConnectTrial(db_.Params(), kTrialTimeoutMs, this);
    connect(trial_, &ConnectTrial::Finished, this, [this](bool ok) { EndTrial(ok); });
    trial_->Start();
}

void ConnectionMonitor::EndTrial(bool ok)
{
    if (!trial_)
        return;
    std::exchange(trial_, nullptr)->deleteLater();
    if (!ok) {
        Failed();
        return;
    }
    Reconnect();
}

void ConnectionMonitor::Failed()
{
    if (!std::exchange(attemptLogged_, false))
        return; // the watch's: the ticks go on as they were
    log_.Add(QStringLiteral("Warn|Reconnect Field ..."));
    timer_.start();
}

void ConnectionMonitor::Reconnect()
{
    if (!std::exchange(attemptLogged_, false)) {
        // The watch found the server back: logged as the tick that finds it.
        timer_.stop();
        log_.Add(QStringLiteral("Warn|Try To Reconnect ..."));
    }
    QString error;
    if (!db_.Reopen(&error)) {
        log_.Add(QStringLiteral("Warn|Reconnect Field ..."));
        timer_.start();
        return;
    }
    log_.Add(QStringLiteral("Warn|Reconnect OK ..."));
    session_.DbConnected = 1;
    watch_.stop();
    // The lists whose reads failed meanwhile read them now.
    DatabaseReturnWatch::Instance().Answered(db_.Params());
    // Before a login there is no terminal server to bring back.
    if (listener_ && session_.LoggedIn)
        listener_->RestartListening();
    emit Reconnected();
}

} // namespace vkt
