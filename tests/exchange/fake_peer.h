#pragma once
// What the peer push tests share: rows made of named values, acknowledgement
// frames, and a fake peer that answers each frame as a script says.
#include "core/terminal_frame.h"
#include "exchange/peer_push.h"

#include <QSqlField>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

namespace vkt::test
{

inline QSqlRecord Row(const QList<QPair<QString, QVariant>> &values)
{
    QSqlRecord r;
    for (const auto &v : values) {
        QSqlField f(v.first, v.second.metaType());
        f.setValue(v.second);
        r.append(f);
    }
    return r;
}

inline QByteArray Ack(int n, const QByteArray &id = "127.0.0.1:5000")
{
    return BuildFrame("talk" + FieldMark + id + FieldMark + QByteArray::number(n).rightJustified(2, '0'), false);
}

class FakePeer : public QObject
{
  public:
    QList<int> numbers;       // the packet number of every frame received
    QList<QByteArray> frames; // every frame received
    // The chunks to write for the frame with packet number p (the n-th frame);
    // by default the acknowledgement naming the next number.
    std::function<QList<QByteArray>(int p, int n)> answer = [](int p, int) {
        return QList<QByteArray>{Ack(NextPushSeq(p))};
    };

    FakePeer()
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                    *buffer += s->readAll();
                    for (;;) {
                        const FrameTake t = TakeFrame(*buffer);
                        if (t.status != FrameTake::Ok)
                            return;
                        buffer->remove(0, t.bytesUsed);
                        frames << t.frame;
                        const int p = SplitAtMark(t.frame, FieldMark).value(2).mid(1, 2).toInt();
                        numbers << p;
                        for (const QByteArray &chunk : answer(p, int(frames.size()))) {
                            s->write(chunk);
                            s->flush();
                            s->waitForBytesWritten(1000);
                        }
                    }
                });
            }
        });
    }
    quint16 Port() const { return server_.serverPort(); }

    // The records received, each resend folded into one.
    QList<QByteArray> Records() const
    {
        QList<QByteArray> out;
        for (const QByteArray &f : frames) {
            const QByteArray record = SplitAtMark(f, FieldMark).value(2).mid(6);
            if (out.isEmpty() || out.last() != record)
                out << record;
        }
        return out;
    }

  private:
    QTcpServer server_;
};

} // namespace vkt::test
