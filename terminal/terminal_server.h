#pragma once
// The terminal server (the main window's ServerSocket1): listens for handheld
// terminals, the phone app and peer servers, takes whole frames out of each
// connection's buffer, checks them and hands each request to the handler of
// its kind.  GUI-free: the main window owns it and shows Devices() in its
// ListBox1; the port dialog moves it with Listen().
//
// Dispatch of one frame, first match wins (words compared exactly):
//   1. field 0 "talkandroid" and field 1 "request"  -> Handlers.OnAppDownload
//   2. field 2 "QUERYINDEX"                         -> Handlers.OnQueryIndex
//   3. the talk path: the name between the first and second hyphen of field 0
//      must be ServerName; field 1 is the device id ("COMPUTER" becomes
//      address:port), registered on first contact; then by field 2:
//      "QUERY" -> OnQuery, "PRINT" -> OnPrint, anything else -> OnUpload.
// Rows 1 and 2 neither test the name nor register the sender.
//
// Handler hooks: later parts of the server plug in by assigning
//   server.Handlers.OnQuery = [&](vkt::RequestContext &rq) { ... rq.Reply(frame); };
// An unset hook does nothing.  A hook runs on the GUI thread inside the read
// event and must not pump the event loop.  An exception escaping a hook ends
// that request with a "Warn|" line in the communication log and no reply;
// the server goes on serving.  Nothing a remote party sends opens a box.
#include "core/barcode_cut.h" // TrimControl, the protocol's trim
#include "core/connection_monitor.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringListModel>
#include <functional>
#include <memory>
#include <stdexcept>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace vkt {

class LoginSession;

// What every request handler receives.
struct RequestContext {
    QByteArray frame;             // the whole request frame, GBK bytes
    QList<QByteArray> rawFields;  // the frame split at FieldMark, GBK bytes
    QStringList fields;           // the same fields decoded from GBK; fields[1] is
                                  // address:port for a "COMPUTER" peer
    bool fromApp = false;         // the frame begins "talkandroid": replies use XorChecksum
    QTcpSocket *socket = nullptr; // the connection that receives the replies
    int deviceIndex = -1;         // registry index (talk path only)
    QString deviceKey;            // field 1 trimmed as received (talk path only; "COMPUTER" stays)

    // Field i; a missing field throws, which ends the request with a log line.
    const QString &Field(int i) const;
    const QByteArray &RawField(int i) const;
    // Sends one reply frame on the request's connection at once (SendNow);
    // the outcome is ignored.
    void Reply(const QByteArray &replyFrame) const;
};

// An error a handler raises to end its request with a "Warn|" line.
struct RequestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using RequestHandler = std::function<void(RequestContext &)>;

struct TerminalHandlers {
    RequestHandler OnAppDownload; // phone-app master-data download
    RequestHandler OnQueryIndex;  // product lookup by barcode
    RequestHandler OnQuery;       // QUERY
    RequestHandler OnPrint;       // PRINT
    RequestHandler OnUpload;      // upload packet (any other field 2)
};

// The device registry: three lists with one index, entries in the order of
// first contact, never removed.  Found by id through a hash: a server that
// has met a hundred thousand ids answers as fast as a fresh one.  Entries
// are added only through Add().
struct DeviceRegistry {
    QStringList DeviceIds;
    QStringList NextPacketNo; // decimal text, "0" at registration
    QStringList DeviceState;  // "0" while new, "1" afterwards

    int IndexOf(const QString &id) const { return byId_.value(id, -1); }
    int Count() const { return int(DeviceIds.size()); }
    // Registers a new id and returns its index.
    int Add(const QString &id)
    {
        const int index = Count();
        DeviceIds << id;
        NextPacketNo << QStringLiteral("0");
        DeviceState << QStringLiteral("0");
        byId_.insert(id, index);
        return index;
    }

private:
    QHash<QString, int> byId_;
};

// Writes a reply at once: straight to the connection's descriptor while the
// socket holds nothing unsent, else behind what it holds, through the socket
// (so is whatever the kernel does not take now).  QTcpSocket::write only
// buffers and arms a write notifier; a flush sends it, but arming and
// disarming the notifier wake the event loop twice for every answer.  A
// failing connection is left to the socket, which reports it as before.
void SendNow(QTcpSocket *socket, const QByteArray &frame);

// The name a request's first field addresses: the text between its first and
// second hyphen, trimmed; empty when it has no hyphen.
QString AddressedServerName(const QString &field0);

// Registers itself as the connection monitor's listener on construction.
class TerminalServer : public QObject, public TerminalListener {
    Q_OBJECT
public:
    explicit TerminalServer(LoginSession &session, QObject *parent = nullptr);
    ~TerminalServer() override;

    // Starts listening on the port, or moves to it (closing every connection).
    // On failure the old port, if any, keeps listening and `error` says why.
    // Port 0 picks a free port (tests); Port() then tells which.
    bool Listen(quint16 port, QString *error = nullptr);
    // Why the last Listen failed, in words for the user, after "端口n" ("已被其他程序占用").
    QString ListenFailureReason() const { return listenFailure_; }
    quint16 Port() const { return port_; }
    bool IsListening() const;

    // A port held by another program: Listen is tried again every
    // kListenRetryMs until it succeeds (ListenRetrySucceeded), another
    // Listen succeeds, or StopListening.
    static constexpr int kListenRetryMs = 3000;
    void RetryListen(quint16 port);
    bool IsRetryingListen() const;

    // The connection monitor's stop and restart.  Safe inside a request
    // handler: connections are closed after the running request returns.
    void StopListening() override;
    void RestartListening() override;

    QString ServerName; // the trimmed [Sys] QWname; the main window sets it

    TerminalHandlers Handlers;
    DeviceRegistry Registry;
    // Plain (not real-time) upload packets kept in memory until exported.
    QStringList PlainData;
    // The ids of the registry for ListBox1 ("已连接的手持设备MAC:").  New ids
    // reach it together, at most every kDeviceListPublishMs: a list view lays
    // out all its rows whenever rows come, and a server that has met a
    // hundred thousand ids must not do that for every new one.
    static constexpr int kDeviceListPublishMs = 500;
    QStringListModel *Devices() { return &devices_; }

    int ConnectionCount() const { return int(conns_.size()); }

signals:
    void DeviceRegistered(const QString &id);
    void ListenRetrySucceeded();

private:
    struct Connection {
        QByteArray buffer;
        bool trailerMayLead = false;
        bool closing = false;
    };

    void Attach(QTcpServer *server);
    void OnNewConnection();
    void OnAcceptError(QTcpServer *server);
    // The last descriptor is taken: the listener rests (one Warn line) until
    // a connection closes or a descriptor is free again.
    void PauseAtDescriptorLimit(QTcpServer *server);
    void ResumeAccepting();
    void OnReadyRead(QTcpSocket *socket);
    void OnDisconnected(QTcpSocket *socket);
    void HandleFrame(QTcpSocket *socket, const QByteArray &frame);
    void Dispatch(RequestContext &rq);
    void Run(const RequestHandler &handler, RequestContext &rq);
    bool ReplyConnectionAlive(RequestContext &rq);
    void CloseConnection(QTcpSocket *socket);
    void CloseAllConnections();
    void FinishDeferred();

    LoginSession &session_;
    std::unique_ptr<QTcpServer> server_;
    quint16 port_ = 0;
    bool started_ = false; // Listen succeeded once: the monitor may restart it
    QString listenFailure_;
    QHash<QTcpSocket *, Connection> conns_;
    void PublishDevices();

    QStringListModel devices_;
    QStringList newDevices_;   // registered, not yet in devices_
    QTimer *devicePublish_ = nullptr;
    int depth_ = 0;            // > 0 while a request is being handled
    bool stopPending_ = false; // StopListening called inside a request
    QTimer *listenRetry_ = nullptr;
    quint16 retryPort_ = 0;
    bool retryHeld_ = false; // StopListening paused the retry; RestartListening resumes it
    bool acceptPaused_ = false; // out of descriptors: waits for a connection to close
    bool acceptWarned_ = false; // the pause was logged (once until descriptors are free again)
    QTimer *acceptRetry_ = nullptr; // looks again for a free descriptor while paused
};

// The port dialog's "设置": the trimmed text must be a whole number from 1 to
// 65535 that the server can listen on; only then it is written to [Sys] port.
struct PortApplyResult {
    bool ok = false;
    bool moved = false; // the server listens on the new port (also when storing failed)
    QString port;  // the trimmed text, as stored
    QString error; // why it was refused
};
class IniSettings;
PortApplyResult ApplyServerPort(const QString &text, TerminalServer &server, IniSettings &settings);

} // namespace vkt
