#include "connection_monitor.h"

#include "comm_log.h"
#include "session.h"

namespace vkt {

ConnectionMonitor::ConnectionMonitor(LoginSession &session, DbGateway &db, CommLog &log, QObject *parent)
    : QObject(parent), session_(session), db_(db), log_(log)
{
    timer_.setInterval(60000);
    connect(&timer_, &QTimer::timeout, this, &ConnectionMonitor::TestConnectTimer);
    connect(&db_, &DbGateway::CommandCompleted, this, &ConnectionMonitor::ExecuteComplete);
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
    if (session_.DbConnected != 0)
        return;
    timer_.stop();
    log_.Add(QStringLiteral("Warn|Try To Reconnect ..."));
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
