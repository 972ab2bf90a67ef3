/*
 * Talks to the peer address directory: it builds the lookup and registration frames, recognises a
 * whole reply among received bytes, and turns replies into kinds and user messages.
 * PeerDirectoryClient runs one exchange at a time on a single socket. Request connects, the
 * request bytes are written once the connection is up, and incoming bytes gather in buffer_ until
 * TakeDirectoryReply finds a whole reply. End stops the timer and aborts the socket before Replied
 * or Failed is emitted, so a handler may start the next request at once.
 */
#include "peer_directory.h"

#include "core/barcode_cut.h"
#include "core/gbk.h"
#include "core/terminal_frame.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

namespace vkt
{

QByteArray LookupRequest(const QString &serverName, const QString &account, const QString &password)
{
    // The peer name joins "talk-" without a field mark; account and password go out as GBK, with
    // the password untrimmed.
    return BuildFrame("talk-" + ToGbk(TrimControl(serverName)) + FieldMark + "search" + FieldMark + ToGbk(account)
                          + FieldMark + ToGbk(password),
                      false);
}

QByteArray RegisterRequest(const QString &account, const QString &password)
{
    return BuildFrame("talk" + FieldMark + "update" + FieldMark + ToGbk(TrimControl(account)) + FieldMark
                          + ToGbk(TrimControl(password)),
                      false);
}

QByteArray TakeDirectoryReply(const QByteArray &buffer)
{
    const qsizetype open = buffer.indexOf(FrameMark);
    if (open < 0)
        return QByteArray();
    // close is where the second FrameMark must start, two bytes after the first. Example:
    // "abc■12■rest" yields "abc■12■", while "abc■1" yields empty until more bytes arrive.
    const qsizetype close = open + FrameMark.size() + 2;
    if (buffer.size() < close + FrameMark.size() || buffer.mid(close, FrameMark.size()) != FrameMark)
        return QByteArray();
    return buffer.left(close + FrameMark.size());
}

LookupReply ReadLookupReply(const QByteArray &reply)
{
    LookupReply out;
    // A reply that fails its check digits keeps BadCheck, the default kind.
    if (CheckRequestDigits(reply, false) != CheckResult::Match)
        return out;
    const QByteArray first = SplitAtMark(reply, FrameMark).value(0);
    if (first.startsWith(ToGbk(QStringLiteral("未注册")))) {
        out.kind = LookupReply::NotRegistered;
        return out;
    }
    if (first.startsWith(ToGbk(QStringLiteral("密码错误")))) {
        out.kind = LookupReply::WrongPassword;
        return out;
    }
    // The address is the first piece without its closing field mark.
    QByteArray field = first;
    if (field.endsWith(FieldMark))
        field.chop(FieldMark.size());
    out.address = TrimControl(FromGbk(field));
    out.kind = IsValidPeerHost(out.address) ? LookupReply::Address : LookupReply::BadAddress;
    return out;
}

QString LookupReplyText(const LookupReply &reply)
{
    switch (reply.kind) {
    case LookupReply::Address:
        return QStringLiteral("IP同步成功");
    case LookupReply::NotRegistered:
        return QStringLiteral("该账号还没有在目录服务器注册，同步失败");
    case LookupReply::WrongPassword:
        return QStringLiteral("密码错误，同步失败");
    case LookupReply::BadCheck:
    case LookupReply::BadAddress:
        break;
    }
    return QStringLiteral("IP网络同步失败");
}

QString RegisterReplyText(const QByteArray &reply, bool *valid)
{
    // valid starts false, so every early return reports a failed check.
    if (valid)
        *valid = false;
    if (!reply.startsWith("talk") || CheckRequestDigits(reply, false) != CheckResult::Match)
        return QString();
    const QList<QByteArray> pieces = SplitAtMark(reply, FrameMark);
    // Requires exactly one reply body, a two-byte check part, and nothing after the closing mark.
    if (pieces.size() != 2 || pieces.at(1).size() != 2
        || reply.size() != pieces.at(0).size() + 2 + 2 * FrameMark.size())
        return QString();
    if (valid)
        *valid = true;
    static const QList<QPair<QByteArray, QString>> words = {
        {"registerok", QStringLiteral("注册成功")},
        {"registerexist", QStringLiteral("注册失败，此用户名已经存在")},
        {"updatefail", QStringLiteral("IP同步失败，请先注册该用户名")},
        {"updateok", QStringLiteral("IP同步成功")},
        {"updatepasswordok", QStringLiteral("密码修改成功")},
        {"updatepasswordfail", QStringLiteral("密码修改失败，请先该注册用户名")},
        {"passworderror", QStringLiteral("密码输入错误，请重新输入")},
        {"unknow", QStringLiteral("未知错误")},
    };
    // The word is the reply's second field. A known word gives its message; an unknown word gives
    // empty text with valid still true.
    const QByteArray word = SplitAtMark(reply, FieldMark).value(1).trimmed();
    for (const auto &w : words)
        if (w.first == word)
            return w.second;
    return QString();
}

bool IsValidPeerHost(const QString &text)
{
    // 253 is also the longest name the pattern accepts; QHostAddress takes IPv4 and IPv6 literals
    // before the name pattern is tried.
    if (text.isEmpty() || text.size() > 253)
        return false;
    QHostAddress a;
    if (a.setAddress(text))
        return true;
    // A host name: letters, digits and hyphens in dot-separated labels.
    static const QRegularExpression name(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    // Each label is 1 to 63 characters long and starts and ends with a letter or digit.
    return name.match(text).hasMatch();
}

PeerDirectoryClient::PeerDirectoryClient(QObject *parent) : QObject(parent), socket_(new QTcpSocket(this))
{
    // The time limit covers the whole exchange, connecting included, and fires once.
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        End();
        emit Failed(QStringLiteral("目录服务器没有应答"));
    });
    // The request goes out only once the connection is up; Request sets request_ before
    // connecting.
    connect(socket_, &QTcpSocket::connected, this, [this] { socket_->write(request_); });
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
        buffer_ += socket_->readAll();
        const QByteArray reply = TakeDirectoryReply(buffer_);
        if (!reply.isEmpty()) {
            End();
            emit Replied(reply);
        } else if (buffer_.size() > kMaxFrameBytes) {
            End();
            emit Failed(QStringLiteral("IP网络同步失败"));
        }
    });
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this] {
        // Errors after End are ignored; a peer that closes before replying lands here and is
        // reported as the directory being down.
        if (!busy_)
            return;
        End();
        emit Failed(kDirectoryDown);
    });
}

bool PeerDirectoryClient::Request(const QString &host, const QByteArray &request)
{
    // Any exchange still running is ended first, without a signal.
    Cancel();
    if (TrimControl(host).isEmpty())
        return false;
    busy_ = true;
    request_ = request;
    buffer_.clear();
    socket_->connectToHost(TrimControl(host), port);
    // port and timeoutMs are read at each request, so a change takes effect on the next one.
    limit_.start(timeoutMs);
    return true;
}

void PeerDirectoryClient::Cancel()
{
    if (busy_)
        End();
}

bool PeerDirectoryClient::Busy() const { return busy_; }

void PeerDirectoryClient::End()
{
    // busy_ goes false before the abort, so the error handler's guard ignores anything that
    // follows it.
    busy_ = false;
    limit_.stop();
    socket_->abort();
}

} // namespace vkt
