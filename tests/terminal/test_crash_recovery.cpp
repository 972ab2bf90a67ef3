// A terminal uploads numbered lines while the server is killed (SIGKILL) at
// random moments and started again.  Every acknowledged line must be in the
// database exactly once, no line may be half-posted, and the database must
// stay sound.
#include "core/gbk.h"
#include "core/terminal_frame.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <functional>
#include <set>
#include <thread>

namespace {

// With a data-set number, a data set started again under it is checked
// record by record against what was taken.
QByteArray Packet(int no, int line, const QByteArray &dataSet = {})
{
    const QByteArray f = vkt::FieldMark;
    const QByteArray field = "C" + QByteArray::number(no).rightJustified(2, '0') + "RT,"
        + vkt::ToGbk(QStringLiteral("RK-D%1-CK001|B%1,1,2024-01-05 10:00:00,01").arg(line)) + "\r";
    return vkt::BuildFrame("talk-QW" + f + "T1" + f + field + (dataSet.isEmpty() ? QByteArray() : f + dataSet), false);
}

int AckNumber(const QByteArray &reply)
{
    const QList<QByteArray> fields = vkt::SplitAtMark(vkt::SplitAtMark(reply, vkt::FrameMark).value(0), vkt::FieldMark);
    bool ok = false;
    const int n = fields.value(2).toInt(&ok);
    return ok && fields.size() >= 3 ? n : -1;
}

} // namespace

class CrashRecoveryTest : public QObject {
    Q_OBJECT
private slots:
    void acknowledgedLinesSurviveKills();
    void acknowledgedLinesSurviveKillsWithDialogsOpen();
    void killBetweenCommitAndSyncTakesEachLineOnce();
};

namespace {

// Rounds of: start the host, upload numbered lines, kill it at a random
// moment (the last round is not killed and ends the stream).  beforeUploads
// runs once the host listens.  Then every acknowledged line must be in the
// database exactly once, no line half-posted, the database sound.
void KillRounds(const QString &db, int kills, const QProcessEnvironment &env,
                const std::function<void()> &beforeUploads = {})
{
    QRandomGenerator rng(20261212);
    std::set<int> acked;
    int line = 0;      // the line being sent
    int packetNo = 21; // its packet number
    int survived = 0;
    int sentFrames = 0;

    for (int round = 0; round <= kills; ++round) {
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(VKT_TERMINAL_HOST, {db});
        QVERIFY(host.waitForStarted(5000));
        QVERIFY(host.waitForReadyRead(10000));
        const QByteArray hello = host.readLine().trimmed();
        QVERIFY2(hello.startsWith("PORT "), hello.constData());
        const quint16 port = quint16(hello.mid(5).toUInt());
        if (beforeUploads)
            beforeUploads();

        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(c.waitForConnected(5000));
        std::thread killer;
        if (round < kills) {
            const int delayMs = 20 + int(rng.bounded(250));
            const qint64 pid = host.processId();
            killer = std::thread([pid, delayMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                ::kill(pid_t(pid), SIGKILL);
            });
        }
        for (int sent = 0; round < kills || sent < 30; ++sent) {
            // A 21 starts a data set and is always new unless it names its
            // data set: the first line, killed between its commit and its
            // answer, would rightly go in twice without the number.
            c.write(Packet(packetNo, line, packetNo > 20 ? QByteArray("KILLS-1") : QByteArray()));
            ++sentFrames;
            if (!c.waitForBytesWritten(2000))
                break;
            QByteArray reply;
            while (vkt::SplitAtMark(reply, vkt::FrameMark).size() < 2 && c.waitForReadyRead(2000))
                reply += c.readAll();
            const int expected = packetNo >= 20 ? 1 : packetNo + 1;
            if (AckNumber(reply) != expected)
                break; // the host died (or did not answer): send the same packet again after the restart
            acked.insert(line);
            ++line;
            packetNo = expected;
        }
        if (killer.joinable()) {
            killer.join();
            ++survived;
        }
        host.kill();
        host.waitForFinished(5000);
    }
    QVERIFY(acked.size() > 0);

    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "check");
        d.setDatabaseName(db);
        QVERIFY(d.open());
        QSqlQuery q(d);
        QVERIFY(q.exec("PRAGMA integrity_check"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("ok"));
        // Every line exactly once at most, every acknowledged one present.
        QVERIFY(q.exec("SELECT 条码, COUNT(*) FROM RK GROUP BY 条码"));
        std::set<QString> inRk;
        while (q.next()) {
            QVERIFY2(q.value(1).toInt() == 1, qPrintable(q.value(0).toString() + " more than once"));
            inRk.insert(q.value(0).toString());
        }
        for (int n : acked)
            QVERIFY2(inRk.count(QStringLiteral("B%1").arg(n)), qPrintable(QStringLiteral("line %1 lost").arg(n)));
        // No line without its stock movement, no movement without its line.
        QVERIFY(q.exec("SELECT COUNT(*) FROM KC WHERE 库存 <> 1 OR 入库数量 <> 1"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QVERIFY(q.exec("SELECT (SELECT COUNT(*) FROM KC), (SELECT COUNT(*) FROM RK), "
                       "(SELECT COUNT(*) FROM RK WHERE 编码 NOT IN (SELECT 条码 FROM KC))"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), q.value(1).toInt());
        QCOMPARE(q.value(2).toInt(), 0);
        qInfo("kills survived: %d, frames sent: %d, lines acknowledged: %d, lines in RK: %d", survived, sentFrames,
              int(acked.size()), q.value(1).toInt());
        d.close();
    }
    QSqlDatabase::removeDatabase("check");
}

} // namespace

void CrashRecoveryTest::acknowledgedLinesSurviveKills()
{
    const int kills = qEnvironmentVariableIntValue("VKT_CRASH_KILLS") > 0 ? qEnvironmentVariableIntValue("VKT_CRASH_KILLS") : 20;
    QTemporaryDir dir;
    KillRounds(QDir(dir.path()).filePath("crash.db"), kills, QProcessEnvironment::systemEnvironment());
}

// The same with a list open on a long result and a file dialog shown on
// the data folder in the server, while another program opens and closes
// the database before the uploads: the server keeps its locks, so that
// program does not take the log away under it.
void CrashRecoveryTest::acknowledgedLinesSurviveKillsWithDialogsOpen()
{
    QTemporaryDir dir;
    const QString db = QDir(dir.path()).filePath("VKT.db");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VKT_HOST_DESK"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    KillRounds(db, 8, env, [db] {
        // Another program: opens, reads, closes.
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other_program");
            other.setDatabaseName(db);
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec("SELECT COUNT(*) FROM RK"));
            other.close();
        }
        QSqlDatabase::removeDatabase("other_program");
        QVERIFY2(QFile::exists(db + "-wal"), "the server's log was taken away under it");
    });
}

// The server is killed after its batches committed and before the sync that
// would have released their answers: nothing was answered, and when the
// terminal sends the same packets to the server started again, each line is
// taken once (the data set's stored records answer them as resends), and the
// stream goes on.
void CrashRecoveryTest::killBetweenCommitAndSyncTakesEachLineOnce()
{
    QTemporaryDir dir;
    const QString db = QDir(dir.path()).filePath("VKT.db");
    // Starts the host and connects the terminal to it.
    auto start = [&db](QProcess &host, bool holdSync, QTcpSocket &c) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (holdSync)
            env.insert(QStringLiteral("VKT_HOST_HOLD_SYNC"), QStringLiteral("1"));
        host.setProcessEnvironment(env);
        host.start(VKT_TERMINAL_HOST, {db});
        if (!host.waitForStarted(5000) || !host.waitForReadyRead(10000))
            return false;
        const QByteArray hello = host.readLine().trimmed();
        if (!hello.startsWith("PORT "))
            return false;
        c.connectToHost(QHostAddress::LocalHost, quint16(hello.mid(5).toUInt()));
        return c.waitForConnected(5000);
    };
    auto send = [](QTcpSocket &c, const QByteArray &frame) {
        c.write(frame);
        QByteArray reply;
        while (vkt::SplitAtMark(reply, vkt::FrameMark).size() < 2 && c.waitForReadyRead(5000))
            reply += c.readAll();
        return AckNumber(reply);
    };
    auto rkLines = [&db] {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "count");
        d.setDatabaseName(db);
        int n = -1;
        if (d.open()) {
            QSqlQuery q(d);
            if (q.exec("SELECT COUNT(*) FROM RK") && q.next())
                n = q.value(0).toInt();
            q.finish();
            d.close();
        }
        d = QSqlDatabase();
        QSqlDatabase::removeDatabase("count");
        return n;
    };
    // The packets of the first lines, sent ahead of their answers.
    const QList<int> numbers{21, 1, 2};
    QByteArray ahead;
    for (int i = 0; i < numbers.size(); ++i)
        ahead += Packet(numbers[i], i, "S1");
    {
        QProcess host;
        QTcpSocket c;
        QVERIFY(start(host, true, c));
        c.write(ahead);
        QVERIFY(c.waitForBytesWritten(2000));
        // Committed, one batch or more, and nothing answered.
        QTRY_COMPARE_WITH_TIMEOUT(rkLines(), 3, 10000);
        QVERIFY(!c.waitForReadyRead(300));
        host.kill();
        host.waitForFinished(5000);
    }
    QProcess host;
    QTcpSocket c;
    QVERIFY(start(host, false, c));
    // The terminal sends its unanswered packets again, one by one.
    for (int i = 0; i < numbers.size(); ++i)
        QCOMPARE(send(c, Packet(numbers[i], i, "S1")), i + 1);
    QCOMPARE(send(c, Packet(3, 3, "S1")), 4);
    host.kill();
    host.waitForFinished(5000);
    QCOMPARE(rkLines(), 4);
}

QTEST_GUILESS_MAIN(CrashRecoveryTest)
#include "test_crash_recovery.moc"
