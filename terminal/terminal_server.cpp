#include "terminal_server.h"

#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/session.h"
#include "core/terminal_frame.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace vkt {

namespace {

// Dotted decimal also when the dual-stack listener reports ::ffff:a.b.c.d.
QString PeerAddressText(const QTcpSocket *socket)
{
    const QHostAddress a = socket->peerAddress();
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : a.toString();
}

// A field as text.  GBK keeps the bytes below 0x80 as ASCII, and most
// fields are nothing else (names, numbers, barcodes): those are taken as they
// are, without the converter's call.
QString FieldText(const QByteArray &field)
{
    for (const char c : field)
        if (uchar(c) >= 0x80)
            return FromGbk(field);
    return QString::fromLatin1(field);
}

// Sets a flag for the life of a scope, also when the scope is left by an exception.
struct DepthGuard {
    int &depth;
    explicit DepthGuard(int &d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

namespace {
[[noreturn]] void MissingField(int i)
{
    throw RequestError(QStringLiteral("List index out of bounds (%1)").arg(i).toStdString());
}
} // namespace

const QString &RequestContext::Field(int i) const
{
    if (i < 0 || i >= fields.size())
        MissingField(i);
    return fields.at(i);
}

const QByteArray &RequestContext::RawField(int i) const
{
    if (i < 0 || i >= rawFields.size())
        MissingField(i);
    return rawFields.at(i);
}

void RequestContext::Reply(const QByteArray &replyFrame) const
{
    SendNow(socket, replyFrame);
}

void SendNow(QTcpSocket *socket, const QByteArray &frame)
{
    if (!socket)
        return;
    qsizetype sent = 0;
    const qintptr fd = socket->socketDescriptor();
    if (fd >= 0 && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0) {
        while (sent < frame.size()) {
            const ssize_t n = ::send(int(fd), frame.constData() + sent, size_t(frame.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break; // full, or failing: the socket takes the rest
        }
    }
    if (sent < frame.size())
        socket->write(frame.constData() + sent, frame.size() - sent);
}

namespace {

// The name in place: every request is checked against it.
QStringView AddressedNameIn(QStringView field0)
{
    // Piece 1 of field0 + "-" cut at every hyphen, without cutting it all.
    const qsizetype first = field0.indexOf(QLatin1Char('-'));
    if (first < 0)
        return {};
    const qsizetype second = field0.indexOf(QLatin1Char('-'), first + 1);
    QStringView name = second < 0 ? field0.sliced(first + 1) : field0.sliced(first + 1, second - first - 1);
    // Control characters and blanks at both ends go, as TrimControl drops them.
    while (!name.isEmpty() && name.front().unicode() <= 32)
        name = name.sliced(1);
    while (!name.isEmpty() && name.back().unicode() <= 32)
        name.chop(1);
    return name;
}

} // namespace

QString AddressedServerName(const QString &field0)
{
    return AddressedNameIn(field0).toString();
}

TerminalServer::TerminalServer(LoginSession &session, QObject *parent) : QObject(parent), session_(session)
{
    session_.Monitor().SetListener(this);
}

TerminalServer::~TerminalServer()
{
    session_.Monitor().SetListener(nullptr);
    for (auto it = conns_.cbegin(); it != conns_.cend(); ++it) {
        it.key()->disconnect(this);
        it.key()->abort();
        delete it.key();
    }
    conns_.clear();
}

bool TerminalServer::IsListening() const
{
    return server_ && server_->isListening();
}

void TerminalServer::Attach(QTcpServer *server)
{
    acceptPaused_ = false;
    connect(server, &QTcpServer::newConnection, this, &TerminalServer::OnNewConnection);
    connect(server, &QTcpServer::acceptError, this, [this, server] { OnAcceptError(server); });
}

namespace
{

// No descriptor can be had now: an accept would fail and, as Qt takes that
// failure for a passing one, leave the listener readable, so the event loop
// would spin on it for as long as the connections are held.
bool OutOfDescriptors()
{
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        return false;
    }
    return errno == EMFILE || errno == ENFILE;
}

} // namespace

void TerminalServer::OnAcceptError(QTcpServer *server)
{
    if (server != server_.get())
        return;
    if (OutOfDescriptors()) {
        PauseAtDescriptorLimit(server);
        return;
    }
    // Descriptors are there: a passing failure.
    server->pauseAccepting();
    acceptPaused_ = true;
    QTimer::singleShot(10, this, [this] { ResumeAccepting(); });
}

void TerminalServer::PauseAtDescriptorLimit(QTcpServer *server)
{
    server->pauseAccepting();
    acceptPaused_ = true;
    if (!acceptRetry_) {
        // A descriptor freed elsewhere (a file, a socket that lingers) is noticed too.
        acceptRetry_ = new QTimer(this);
        acceptRetry_->setSingleShot(true);
        acceptRetry_->setInterval(1000);
        connect(acceptRetry_, &QTimer::timeout, this, [this] { ResumeAccepting(); });
    }
    acceptRetry_->start();
    if (!std::exchange(acceptWarned_, true))
        session_.Log().Add(
            QStringLiteral("Warn|Cannot accept connections (no file descriptor left, %1 open): waiting for one to close")
                .arg(conns_.size()));
}

void TerminalServer::ResumeAccepting()
{
    if (!acceptPaused_ || !server_)
        return;
    if (OutOfDescriptors()) {
        PauseAtDescriptorLimit(server_.get());
        return;
    }
    acceptPaused_ = false;
    server_->resumeAccepting();
}

bool TerminalServer::Listen(quint16 port, QString *error)
{
    auto fresh = std::make_unique<QTcpServer>();
    const bool samePort = IsListening() && port != 0 && port == port_;
    if (samePort) {
        // The port is ours: let it go before taking it again.
        server_->close();
    }
    listenFailure_.clear();
    if (!fresh->listen(QHostAddress::Any, port)) {
        if (error)
            *error = fresh->errorString();
        switch (fresh->serverError()) {
        case QAbstractSocket::AddressInUseError:
            listenFailure_ = QStringLiteral("已被其他程序占用");
            break;
        case QAbstractSocket::SocketAccessError:
            listenFailure_ = QStringLiteral("没有使用权限");
            break;
        default:
            listenFailure_ = QStringLiteral("无法打开（%1）").arg(fresh->errorString());
            break;
        }
        if (samePort)
            server_->listen(QHostAddress::Any, port_);
        return false;
    }
    if (server_)
        server_->close();
    CloseAllConnections();
    server_ = std::move(fresh);
    Attach(server_.get());
    port_ = server_->serverPort();
    started_ = true;
    retryHeld_ = false;
    if (listenRetry_)
        listenRetry_->stop();
    return true;
}

void TerminalServer::RetryListen(quint16 port)
{
    if (!listenRetry_) {
        listenRetry_ = new QTimer(this);
        listenRetry_->setInterval(kListenRetryMs);
        connect(listenRetry_, &QTimer::timeout, this, [this] {
            if (Listen(retryPort_))
                emit ListenRetrySucceeded();
        });
    }
    retryPort_ = port;
    listenRetry_->start();
}

bool TerminalServer::IsRetryingListen() const
{
    return listenRetry_ && listenRetry_->isActive();
}

void TerminalServer::StopListening()
{
    retryHeld_ = retryHeld_ || IsRetryingListen();
    if (listenRetry_)
        listenRetry_->stop();
    if (server_)
        server_->close();
    if (depth_ > 0)
        stopPending_ = true; // the running request keeps its connection until it returns
    else
        CloseAllConnections();
}

void TerminalServer::RestartListening()
{
    // A port another program held at the start is waited for again.
    if (std::exchange(retryHeld_, false)) {
        listenRetry_->start();
        return;
    }
    if (!started_)
        return;
    StopListening();
    retryHeld_ = false;
    QString error;
    if (!Listen(port_, &error)) {
        session_.Log().Add(QStringLiteral("Warn|") + error);
        // Taken meanwhile by another program: tried again as at the start.
        RetryListen(port_);
    }
}

void TerminalServer::OnNewConnection()
{
    auto *server = qobject_cast<QTcpServer *>(sender());
    if (!server)
        return;
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        socket->setParent(nullptr); // ours now, not the listener's: the listener may be replaced
        // Bounds what one read can pile up before the frame cap is checked.
        socket->setReadBufferSize(2 * kMaxFrameBytes);
        conns_.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { OnReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() { OnDisconnected(socket); });
    }
    // That accept may have taken the last descriptor: the next would fail.
    if (server == server_.get() && OutOfDescriptors())
        PauseAtDescriptorLimit(server);
    else
        acceptWarned_ = false;
}

void TerminalServer::OnDisconnected(QTcpSocket *socket)
{
    if (!conns_.remove(socket))
        return;
    socket->disconnect(this);
    socket->close(); // its descriptor is free now, not when deleted
    socket->deleteLater();
    ResumeAccepting();
}

void TerminalServer::CloseConnection(QTcpSocket *socket)
{
    if (!conns_.remove(socket))
        return;
    socket->disconnect(this);
    // Replies already written still go out before the close.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    ResumeAccepting();
}

void TerminalServer::CloseAllConnections()
{
    const QList<QTcpSocket *> sockets = conns_.keys();
    for (QTcpSocket *s : sockets)
        CloseConnection(s);
}

void TerminalServer::FinishDeferred()
{
    if (depth_ == 0 && stopPending_) {
        stopPending_ = false;
        CloseAllConnections();
    }
}

void TerminalServer::OnReadyRead(QTcpSocket *socket)
{
    auto it = conns_.find(socket);
    if (it == conns_.end())
        return;
    if (session_.DbConnected == 0) {
        // Taken and dropped, so the same bytes are not reported again.
        session_.Log().Add(QStringLiteral("Warn|Database Connect Failed"));
        socket->readAll();
        it->buffer.clear();
        it->trailerMayLead = false;
        return;
    }
    // What the socket holds, in one read (readAll reads on until a read
    // comes back empty).
    it->buffer += socket->read(socket->bytesAvailable());
    {
        DepthGuard guard(depth_);
        for (;;) {
            it = conns_.find(socket);
            if (it == conns_.end() || stopPending_ || session_.DbConnected == 0)
                break;
            const FrameTake take = TakeFrame(it->buffer, it->trailerMayLead);
            if (take.status == FrameTake::Bad) {
                // Say whose bytes were dropped and what they looked like:
                // a terminal that is cut off otherwise leaves no trace.
                session_.Log().Add(QStringLiteral("Warn|Connection %1:%2 closed, %3 (%4 bytes): %5")
                                       .arg(PeerAddressText(socket))
                                       .arg(socket->peerPort())
                                       .arg(QLatin1String(take.why))
                                       .arg(it->buffer.size())
                                       .arg(BytesForLog(it->buffer)));
                CloseConnection(socket);
                break;
            }
            it->buffer.remove(0, take.bytesUsed);
            if (take.status == FrameTake::Incomplete) {
                if (take.bytesUsed > 0)
                    it->trailerMayLead = false;
                break;
            }
            it->trailerMayLead = take.bytesUsed == take.frame.size();
            HandleFrame(socket, take.frame);
        }
    }
    FinishDeferred();
}

void TerminalServer::HandleFrame(QTcpSocket *socket, const QByteArray &frame)
{
    RequestContext rq;
    rq.frame = frame;
    rq.socket = socket;
    rq.fromApp = IsAppRequest(frame);
    if (CheckRequestDigits(frame, rq.fromApp) != CheckResult::Match) {
        session_.Log().Add(QStringLiteral("Warn|校验失败"));
        return;
    }
    rq.rawFields = SplitAtMark(frame, FieldMark);
    rq.fields.reserve(rq.rawFields.size());
    for (const QByteArray &f : rq.rawFields)
        rq.fields << FieldText(f);
    try {
        Dispatch(rq);
    } catch (const std::exception &e) {
        session_.Log().Add(QStringLiteral("Warn|") + QString::fromUtf8(e.what()));
    } catch (...) {
        session_.Log().Add(QStringLiteral("Warn|请求处理失败"));
    }
}

bool TerminalServer::ReplyConnectionAlive(RequestContext &rq)
{
    if (rq.socket && conns_.contains(rq.socket) && rq.socket->state() == QAbstractSocket::ConnectedState)
        return true;
    session_.Log().Add(QStringLiteral("Warn|失去联系"));
    return false;
}

void TerminalServer::Run(const RequestHandler &handler, RequestContext &rq)
{
    if (handler)
        handler(rq);
}

void TerminalServer::Dispatch(RequestContext &rq)
{
    // Request words are compared on the bytes as received.
    const QString &field0 = rq.Field(0);
    if (rq.RawField(0) == "talkandroid" && rq.RawField(1) == "request") {
        if (ReplyConnectionAlive(rq))
            Run(Handlers.OnAppDownload, rq);
        return;
    }
    if (rq.RawField(2) == "QUERYINDEX") {
        if (ReplyConnectionAlive(rq))
            Run(Handlers.OnQueryIndex, rq);
        return;
    }

    if (AddressedNameIn(field0) != ServerName)
        return;
    rq.deviceKey = TrimControl(rq.Field(1));
    if (rq.RawField(1) == "COMPUTER") {
        // A peer server: every connection of it is a device of its own.
        rq.fields[1] = PeerAddressText(rq.socket) + QLatin1Char(':') + QString::number(rq.socket->peerPort());
        rq.rawFields[1] = ToGbk(rq.fields[1]);
    }
    const QString &id = rq.fields.at(1);
    rq.deviceIndex = Registry.IndexOf(id);
    if (rq.deviceIndex < 0) {
        rq.deviceIndex = Registry.Add(id);
        newDevices_ << id;
        if (!devicePublish_) {
            devicePublish_ = new QTimer(this);
            devicePublish_->setSingleShot(true);
            devicePublish_->setInterval(kDeviceListPublishMs);
            connect(devicePublish_, &QTimer::timeout, this, &TerminalServer::PublishDevices);
        }
        if (!devicePublish_->isActive())
            devicePublish_->start();
        emit DeviceRegistered(id);
    }

    if (!ReplyConnectionAlive(rq))
        return;
    const QByteArray &word = rq.rawFields.at(2);
    if (word == "QUERY")
        Run(Handlers.OnQuery, rq);
    else if (word == "PRINT")
        Run(Handlers.OnPrint, rq);
    else
        Run(Handlers.OnUpload, rq);
}

void TerminalServer::PublishDevices()
{
    if (newDevices_.isEmpty())
        return;
    const int row = devices_.rowCount();
    devices_.insertRows(row, int(newDevices_.size()));
    for (int i = 0; i < newDevices_.size(); ++i)
        devices_.setData(devices_.index(row + i), newDevices_.at(i));
    newDevices_.clear();
}

PortApplyResult ApplyServerPort(const QString &text, TerminalServer &server, IniSettings &settings)
{
    PortApplyResult r;
    r.port = TrimControl(text);
    bool digitsOnly = !r.port.isEmpty();
    for (QChar c : r.port)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool ok = false;
    const int port = digitsOnly ? r.port.toInt(&ok) : 0;
    if (!ok || port < 1 || port > 65535) {
        r.error = QStringLiteral("端口必须是 1~65535 之间的整数");
        return r;
    }
    QString why;
    if (!server.Listen(quint16(port), &why)) {
        r.error = QStringLiteral("端口 %1 %2").arg(r.port, server.ListenFailureReason());
        return r;
    }
    r.moved = true;
    if (!settings.Write(QStringLiteral("port"), r.port)) {
        r.error = QStringLiteral("端口已打开，但无法保存到配置文件");
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace vkt
