#include "connection_monitor.h"

#include "comm_log.h"
#include "session.h"

#include <QTcpSocket>
#include <utility>

namespace vkt {

ConnectionMonitor::ConnectionMonitor(LoginSession &session, DbGateway &db, CommLog &log, QObject *parent)
    : QObject(parent), session_(session), db_(db), log_(log)
{
    timer_.setInterval(60000);
    connect(&timer_, &QTimer::timeout, this, &ConnectionMonitor::TestConnectTimer);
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
        if (session_.DbConnected == 1) {
            session_.DbConnected = 0;
            timer_.start();
            if (listener_ && session_.LoggedIn)
                listener_->StopListening();
        }
    } else if (number == kAdoStatementError) {
        log_.Add(QStringLiteral("Warn|SQLExecuteFail:") + sql);
    }
}

void ConnectionMonitor::TestConnectTimer()
{
    if (session_.DbConnected != 0 || probe_)
        return;
    timer_.stop();
    log_.Add(QStringLiteral("Warn|Try To Reconnect ..."));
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
        log_.Add(QStringLiteral("Warn|Reconnect Field ..."));
        timer_.start();
        return;
    }
    Reconnect();
}

void ConnectionMonitor::Reconnect()
{
    QString error;
    if (!db_.Reopen(&error)) {
        log_.Add(QStringLiteral("Warn|Reconnect Field ..."));
        timer_.start();
        return;
    }
    log_.Add(QStringLiteral("Warn|Reconnect OK ..."));
    session_.DbConnected = 1;
    // Before a login there is no terminal server to bring back.
    if (listener_ && session_.LoggedIn)
        listener_->RestartListening();
}

} // namespace vkt
