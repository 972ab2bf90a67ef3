// Hostile input over the terminal port: oversized frames, random bytes,
// quotes and wildcards and control bytes in every field, unknown kinds,
// missing fields, wrong server names and thousands of device ids.  The server
// must stay up, keep its memory bounded and go on serving a good terminal.
#include "core/gbk.h"
#include "core/terminal_frame.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray F = vkt::FieldMark;

QByteArray Talk(const QList<QByteArray> &fields) { return vkt::BuildFrame(fields.join(F), false); }

// The third field before the first frame mark is the acknowledged packet number. It is -1 when
// missing or not a number, so an empty reply never matches.
int AckNumber(const QByteArray &reply)
{
    const QList<QByteArray> fields = vkt::SplitAtMark(vkt::SplitAtMark(reply, vkt::FrameMark).value(0), F);
    bool ok = false;
    const int n = fields.value(2).toInt(&ok);
    return ok && fields.size() >= 3 ? n : -1;
}

int Exchange(QTcpSocket &c, const QByteArray &frame)
{
    c.write(frame);
    c.waitForBytesWritten(2000);
    QByteArray reply;
    // Reads until a frame mark has arrived, or 3 s pass with nothing new.
    while (vkt::SplitAtMark(reply, vkt::FrameMark).size() < 2 && c.waitForReadyRead(3000))
        reply += c.readAll();
    return AckNumber(reply);
}

// The Linux VmRSS line of /proc/<pid>/status, in KiB; -1 when unreadable.
long RssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

class BadInputTest : public QObject {
    Q_OBJECT
private slots:
    void serverSurvivesAndServes();
};

void BadInputTest::serverSurvivesAndServes()
{
    QTemporaryDir dir;
    QProcess host;
    host.start(VKT_TERMINAL_HOST, {QDir(dir.path()).filePath("bad.db")});
    QVERIFY(host.waitForStarted(5000));
    QVERIFY(host.waitForReadyRead(10000));
    // The host's first output line carries the port after a five-character prefix.
    const quint16 port = quint16(host.readLine().trimmed().mid(5).toUInt());

    QTcpSocket good;
    good.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(good.waitForConnected(3000));
    int packet = 21;
    auto goodLine = [&](int n) {
        const QByteArray field = "C" + QByteArray::number(packet).rightJustified(2, '0') + "RT,"
            + QStringLiteral("RK-G-CK001|G%1,1,t,01").arg(n).toLatin1() + "\r";
        // Packet 21 is acknowledged as 1; after that, n is acknowledged as n + 1 and 20 as 1, and
        // the next line sends the acknowledged number.
        const int expected = packet >= 20 ? 1 : packet + 1;
        const int got = Exchange(good, Talk({"talk-QW", "GOOD", field}));
        packet = expected;
        return got == expected;
    };
    QVERIFY(goodLine(0));
    const long baseKb = RssKb(host.processId());

    // A fixed seed makes every run send the same input.
    QRandomGenerator rng(7);
    const QList<QByteArray> nasty = {"'", "%", "_", "'; DROP TABLE RK; --", QByteArray("\x00\x01\x1f\x7f", 4), "\xff\xfe",
                                     "\r\n", "", "C", "C99", "hello", "QUERY", "PRINT", "QUERYINDEX"};
    int frames = 0;
    for (int round = 0; round < 10; ++round) {
        QTcpSocket bad;
        bad.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(bad.waitForConnected(3000));
        // Frames with hostile fields, from many device ids.
        for (int i = 0; i < 500; ++i) {
            // About one frame in four names the wrong server, "talk-XX".
            QList<QByteArray> fields{rng.bounded(4) ? QByteArray("talk-QW") : QByteArray("talk-XX"),
                                     "DEV" + QByteArray::number(round * 500 + i)};
            const int n = int(rng.bounded(5));
            for (int k = 0; k < n; ++k) {
                QByteArray v = nasty.at(int(rng.bounded(int(nasty.size()))));
                // Half the fields are wrapped in an upload-shaped field with a packet number from
                // 00 to 29.
                if (rng.bounded(2))
                    v = "C" + QByteArray::number(rng.bounded(30)).rightJustified(2, '0') + "RT,"
                        + QByteArray("RK-") + v + "-" + v + "|" + v + ",x," + v + "," + v + "\r";
                fields << v;
            }
            bad.write(Talk(fields));
            ++frames;
        }
        // Random bytes, then an oversized frame: the connection is dropped.
        QByteArray junk(4096, '\0');
        for (char &ch : junk)
            ch = char(rng.bounded(256));
        bad.write("talk" + junk);
        bad.write("talk-QW" + F + "X" + F + QByteArray(70 * 1024, 'A'));
        frames += 2;
        bad.waitForBytesWritten(3000);
        // The server should drop the connection; otherwise the loop goes on after 3 s.
        bad.waitForDisconnected(3000);
        // The good terminal is still served between the rounds.
        QVERIFY2(goodLine(round + 1), "the good terminal was not answered");
    }
    QCOMPARE(host.state(), QProcess::Running);
    const long endKb = RssKb(host.processId());
    qInfo("frames tried: %d, memory at the end: %ld KiB (after the first line: %ld KiB)", frames, endKb, baseKb);
    // Resident memory may grow by less than 200 MiB (200 × 1024 KiB) over all the rounds.
    QVERIFY(endKb < baseKb + 200 * 1024);
    host.kill();
    host.waitForFinished(3000);
}

QTEST_GUILESS_MAIN(BadInputTest)
#include "test_bad_input.moc"
