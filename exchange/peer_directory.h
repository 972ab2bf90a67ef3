#pragma once
// The directory of peer addresses (TCP port 50000): a server registers its
// address under an account and password, a pushing server looks it up.  The
// directory is an outside service that speaks the terminal frame with CRC
// check digits; its hosts are settings ([Sys] DirectoryLookupHost and
// DirectoryRegisterHost), empty until the user names one.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

namespace vkt
{

constexpr quint16 kDirectoryPort = 50000;

// talk-<peer name>□search□<account>□<password>□■dd■: the password as typed.
QByteArray LookupRequest(const QString &serverName, const QString &account, const QString &password);
// talk□update□<account>□<password>□■dd■: both trimmed.
QByteArray RegisterRequest(const QString &account, const QString &password);

// A whole reply at the front of the buffer: everything up to the first
// FrameMark, two bytes and FrameMark.  Empty while the reply is not whole.
QByteArray TakeDirectoryReply(const QByteArray &buffer);

struct LookupReply {
    enum Kind { Address, NotRegistered, WrongPassword, BadCheck, BadAddress };
    Kind kind = BadCheck;
    QString address; // Address: the peer's address, trimmed
};
LookupReply ReadLookupReply(const QByteArray &reply);
// The message the user reads for a lookup reply.
QString LookupReplyText(const LookupReply &reply);

// The message of a registration reply's word; empty for a reply that fails
// its checks or a word outside the table.  `valid` tells the two apart.
QString RegisterReplyText(const QByteArray &reply, bool *valid = nullptr);

// A host name or an address that can go into the peer address field.
bool IsValidPeerHost(const QString &text);

inline const QString kDirectoryDown = QStringLiteral("同步失败，服务器没有开启");

// One request to the directory at a time: connect, send, wait for a whole
// reply or the time limit.
class PeerDirectoryClient : public QObject
{
    Q_OBJECT
  public:
    explicit PeerDirectoryClient(QObject *parent = nullptr);
    int timeoutMs = 10000;
    quint16 port = kDirectoryPort;

    // false (and "同步失败，服务器没有开启" is the text to show) when there is
    // no host to ask.
    bool Request(const QString &host, const QByteArray &request);
    void Cancel();
    bool Busy() const;

  signals:
    void Replied(const QByteArray &reply);
    void Failed(const QString &why); // not reachable, closed without a reply, or silent

  private:
    void End();
    QTcpSocket *socket_;
    QTimer limit_;
    QByteArray request_, buffer_;
    bool busy_ = false;
};

} // namespace vkt
