#pragma once
// The phone app's master-data downloads ("talkandroid", "request", kind) and
// its product lookup by barcode ("QUERYINDEX").  Every frame here carries XOR
// check digits and ends with a line feed, whatever sent the request.
//
// A download is taken from the database in one go, before its first frame
// goes out, and then sent by a DownloadSender of its connection: the count
// frame, the header frame and the first row at once, then one row per timer
// tick.  The handler returns at once, so other requests (also on the same
// connection) are served while rows are still going out; nothing pumps the
// event loop.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QTcpSocket;

namespace vkt {

class LoginSession;
struct RequestContext;

// The frames of one download of `kind` ("goods", "customer", "warehouse"):
// count frame, header frame, one frame per row.  Empty for any other kind.
// Throws RequestError when the table cannot be read.
QList<QByteArray> AppDownloadFrames(LoginSession &session, const QString &kind);

// The product lookup frame for a barcode, matched exactly as received.
QByteArray QueryIndexFrame(LoginSession &session, const QString &barcode);

// Request handlers (the server's OnAppDownload and OnQueryIndex hooks).
void SendAppDownload(LoginSession &session, RequestContext &rq);
void AnswerQueryIndex(LoginSession &session, RequestContext &rq);

// Writes queued download frames to one connection, paced: one frame per
// tick, and none while the socket still holds more than a high-water mark of
// unsent bytes.  A child of its socket, so it goes with it; it also stops
// when the connection closes.  Downloads asked for on the same connection
// queue up behind each other, so their rows never mix.
class DownloadSender : public QObject {
    Q_OBJECT
public:
    // The sender of a socket, made on first use.
    static DownloadSender *Of(QTcpSocket *socket);

    // Queues the frames of one download; the first `atOnce` of them are
    // written now when nothing is waiting ahead of them.
    void Enqueue(const QList<QByteArray> &frames, int atOnce);
    qsizetype Pending() const { return queue_.size() - next_; }

    static constexpr int kTickMs = 1;
    static constexpr qint64 kHighWater = 64 * 1024;

private:
    explicit DownloadSender(QTcpSocket *socket);
    void Tick();
    void Resume();
    void Stop();
    bool WriteOne();

    QPointer<QTcpSocket> socket_;
    QList<QByteArray> queue_;
    qsizetype next_ = 0;
    QTimer timer_;
};

} // namespace vkt
