#pragma once
// Two linked pseudo-terminals made by socat, standing in for a serial cable to
// the receipt printer: what the printer port writes on A arrives on B.
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStandardPaths>
#include <QStringList>

namespace vkt::test {

class PtyPair {
public:
    PtyPair()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            return;
        proc_.start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"),
                                              QStringLiteral("pty,raw,echo=0"), QStringLiteral("pty,raw,echo=0")});
        if (!proc_.waitForStarted(5000))
            return;
        QByteArray err;
        QDeadlineTimer deadline(10000);
        while (!err.contains("starting data transfer loop") && !deadline.hasExpired()) {
            proc_.waitForReadyRead(200);
            err += proc_.readAllStandardError();
        }
        static const QRegularExpression pty(QStringLiteral("PTY is (\\S+)"));
        auto it = pty.globalMatch(QString::fromLocal8Bit(err));
        while (it.hasNext())
            names_ << it.next().captured(1);
    }
    ~PtyPair() { Stop(); }
    // Ends socat: the line is gone for both ends.
    void Stop()
    {
        proc_.terminate();
        proc_.waitForFinished(3000);
    }
    bool Ready() const { return names_.size() == 2; }
    QString A() const { return names_.value(0); }
    QString B() const { return names_.value(1); }

private:
    QProcess proc_;
    QStringList names_;
};

// Reads from the far end until `size` bytes came or five seconds passed.
inline QByteArray ReadBytes(QSerialPort &far, qsizetype size)
{
    QByteArray got;
    QDeadlineTimer deadline(5000);
    while (got.size() < size && !deadline.hasExpired()) {
        far.waitForReadyRead(50);
        got += far.readAll();
    }
    return got;
}

// Everything that arrives up to and including the marker.
inline QByteArray ReadThrough(QSerialPort &far, const QByteArray &marker)
{
    QByteArray got;
    QDeadlineTimer deadline(5000);
    while (!got.endsWith(marker) && !deadline.hasExpired()) {
        far.waitForReadyRead(50);
        got += far.readAll();
    }
    return got;
}

} // namespace vkt::test
