#pragma once
// Watches the shared connection: logs the outcome number of every command,
// marks the connection lost on a general failure, stops the terminal server
// and retries the connection every 60 s until it comes back.
#include "db/gateway.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace vkt {

class CommLog;
class LoginSession;

// What the monitor needs of the terminal server socket.
class TerminalListener {
public:
    virtual ~TerminalListener() = default;
    // Closes the listening socket and every terminal connection.  May be
    // called from inside a request handler: the close must not pull the
    // connection out from under it.
    virtual void StopListening() = 0;
    // Listens again on the port it holds.  Only a server that was started
    // after a login is restarted.
    virtual void RestartListening() = 0;
};

class ConnectionMonitor : public QObject {
    Q_OBJECT
public:
    ConnectionMonitor(LoginSession &session, DbGateway &db, CommLog &log, QObject *parent = nullptr);

    void SetListener(TerminalListener *listener) { listener_ = listener; }
    QTimer &TestConnect() { return timer_; }

    // The completion handler (ADOConnection1ExecuteComplete).
    void ExecuteComplete(int number, const QString &sql, const QString &errorText);
    // One tick of the reconnect timer (TestConnectTimer).  On a database
    // server it first knocks on the server's port without blocking; only a
    // port that answers is reconnected, so a host that is gone never holds
    // the event loop for the driver's connect timeout.
    void TestConnectTimer();
    // A reconnect attempt waits for its knock.
    bool ReconnectPending() const { return probe_ != nullptr; }
    // How long the knock waits for the port.
    static constexpr int kProbeTimeoutMs = 3000;

private:
    void EndProbe(bool reachable);
    void Reconnect();
    LoginSession &session_;
    DbGateway &db_;
    CommLog &log_;
    TerminalListener *listener_ = nullptr;
    QTimer timer_;
    QTcpSocket *probe_ = nullptr;
    QTimer probeTimeout_;
};

} // namespace vkt
