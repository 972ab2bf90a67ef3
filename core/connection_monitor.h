#pragma once
// Watches the shared connection: logs the outcome number of every command,
// marks the connection lost on a general failure, stops the terminal server
// and retries the connection every 60 s until it comes back.  A database
// server's port is also knocked on every few seconds meanwhile, so the
// terminals are answered again soon after a restart of the database.
#include "db/gateway.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace vkt {

class ConnectTrial;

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
    // The terminal server, once the main window made it (a restore stops and restarts it).
    TerminalListener *Listener() const { return listener_; }
    QTimer &TestConnect() { return timer_; }

    // The completion handler (ADOConnection1ExecuteComplete).
    void ExecuteComplete(int number, const QString &sql, const QString &errorText);
    // The connection is gone (a general failure, or a restore that could not
    // open the database again): DbConnected 0, the terminal server stopped,
    // the reconnects started, ConnectionLost.  Nothing when already lost.
    void MarkLost();
    // One tick of the reconnect timer (TestConnectTimer).  On a database
    // server it first knocks on the server's port without blocking, then
    // opens a trial connection beside the event loop; only a server that let
    // the trial in is reconnected, so a host that is gone, or a port that
    // takes the connection and never answers, never holds the event loop for
    // the driver's connect timeout.
    void TestConnectTimer();
    // A reconnect attempt (the tick's or the watch's) is under way.
    bool ReconnectPending() const { return probe_ != nullptr || trial_ != nullptr; }
    // How long the knock waits for the port.
    static constexpr int kProbeTimeoutMs = 3000;
    // How long the trial connection may take.
    static constexpr int kTrialTimeoutMs = 5000;

    // While a database server is lost, its port is knocked on this often
    // (the watch).  A knock that is answered is followed by the trial, and a
    // trial that gets in by the reconnect, logged as a tick's; a knock or a
    // trial that fails is not logged, the ticks go on every 60 s.  Only a
    // monitor with a terminal server watches: a writing thread's own
    // connection is opened again by its next batch.
    static constexpr int kWatchMs = 2000;
    QTimer &Watch() { return watch_; }

signals:
    // DbConnected went from 1 to 0 (the terminal server was stopped).
    void ConnectionLost();
    // The monitor connected again (the terminal server was restarted).
    void Reconnected();

private:
    // logged: the tick's attempt, with its log lines and the 60 s timer;
    // otherwise the watch's, silent until it connects.
    void Attempt(bool logged);
    void EndProbe(bool reachable);
    void EndTrial(bool ok);
    void Failed();
    void Reconnect();
    LoginSession &session_;
    DbGateway &db_;
    CommLog &log_;
    TerminalListener *listener_ = nullptr;
    QTimer timer_;
    QTimer watch_;
    QTcpSocket *probe_ = nullptr;
    QTimer probeTimeout_;
    ConnectTrial *trial_ = nullptr;
    bool attemptLogged_ = false;
};

} // namespace vkt
