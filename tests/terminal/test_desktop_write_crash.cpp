// The desktop's long writes while a terminal uploads, in the server's own
// process (vkt_terminal_host, which takes them on its standard input):
// - after 数据备份, or a 数据恢复 refused for a bad file, a reader from
//   outside (an admin's sqlite3) must not take the log from under the server:
//   every line acknowledged afterwards is there after a SIGKILL;
// - SIGKILL during the backup, the restore, the stock update and a transfer
//   window's save: the database opens sound, every acknowledged line is there
//   once, KC is what the lines imply, and a write is there whole or not at all.
// VKT_CRASH_KILLS sets the kills per case (10).
#include "core/gbk.h"
#include "core/terminal_frame.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <map>
#include <set>
#include <thread>

namespace
{

QByteArray Packet(int no, int line)
{
    const QByteArray f = vkt::FieldMark;
    const QByteArray field = "C" + QByteArray::number(no).rightJustified(2, '0') + "RT," +
                             vkt::ToGbk(QStringLiteral("RK-D%1-CK001|B%1,1,2024-01-05 10:00:00,01").arg(line)) + "\r";
    return vkt::BuildFrame("talk-QW" + f + "T1" + f + field, false);
}

int AckNumber(const QByteArray &reply)
{
    const QList<QByteArray> fields =
        vkt::SplitAtMark(vkt::SplitAtMark(reply, vkt::FrameMark).value(0), vkt::FieldMark);
    bool ok = false;
    const int n = fields.value(2).toInt(&ok);
    return ok && fields.size() >= 3 ? n : -1;
}

// A terminal that uploads numbered lines, one packet at a time, and remembers
// which were acknowledged.
struct Terminal {
    QTcpSocket socket;
    std::set<int> acked;
    int line = 0;
    int packetNo = 21;
    QByteArray lastReply; // the answer that was no acknowledgement of the line sent

    bool Connect(quint16 port)
    {
        socket.abort();
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    // False once the host stops answering (killed); the line is sent again later.
    bool SendOne()
    {
        socket.write(Packet(packetNo, line));
        if (!socket.waitForBytesWritten(2000))
            return false;
        QByteArray reply;
        while (vkt::SplitAtMark(reply, vkt::FrameMark).size() < 2 && socket.waitForReadyRead(3000))
            reply += socket.readAll();
        const int expected = packetNo >= 20 ? 1 : packetNo + 1;
        if (AckNumber(reply) != expected) {
            lastReply = reply;
            return false;
        }
        acked.insert(line++);
        packetNo = expected;
        return true;
    }
};

// The host process with its command line on standard input.
struct Host {
    QProcess process;
    quint16 port = 0;

    bool Start(const QString &db)
    {
        process.start(QStringLiteral(VKT_TERMINAL_HOST), {db});
        if (!process.waitForStarted(5000))
            return false;
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        const QByteArray hello = process.readLine().trimmed();
        port = quint16(hello.mid(5).toUInt());
        return hello.startsWith("PORT ");
    }
    void Send(const QByteArray &command)
    {
        process.write(command + '\n');
        process.waitForBytesWritten(1000);
    }
    // The host's answer to the command sent last: "DONE ..." or "FAILED ...".
    QByteArray Answer(int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (!process.canReadLine() && !deadline.hasExpired()) {
            if (process.state() != QProcess::Running) {
                process.waitForFinished(1000); // what it wrote before it died
                break;
            }
            process.waitForReadyRead(100);
        }
        return process.readLine().trimmed();
    }
    void Kill()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

// A connection of this process to the file: the outside reader.
class Outside
{
  public:
    explicit Outside(const QString &file)
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        d.setDatabaseName(file);
        d.open();
    }
    ~Outside()
    {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase Db() const { return QSqlDatabase::database(name_, false); }
    // One value of one statement; an invalid value when it failed.
    QVariant Value(const QString &sql) const
    {
        QSqlQuery q(Db());
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    bool Exec(const QString &sql) const
    {
        QSqlQuery q(Db());
        return q.exec(sql);
    }

  private:
    QString name_ = QStringLiteral("outside");
};

// Sound, every acknowledged line once, and KC as the uploaded lines imply.
void CheckUploads(const QString &file, const std::set<int> &acked)
{
    Outside o(file);
    QVERIFY(o.Db().isOpen());
    QCOMPARE(o.Value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QSqlQuery q(o.Db());
    QVERIFY(q.exec(QStringLiteral("SELECT 条码, COUNT(*) FROM RK GROUP BY 条码")));
    std::set<QString> inRk;
    while (q.next()) {
        QCOMPARE(q.value(1).toInt(), 1);
        inRk.insert(q.value(0).toString());
    }
    int lost = 0;
    QStringList which;
    for (int n : acked)
        if (!inRk.count(QStringLiteral("B%1").arg(n))) {
            ++lost;
            which << QStringLiteral("B%1").arg(n);
        }
    QVERIFY2(lost == 0, qPrintable(QStringLiteral("%1 of %2 acknowledged lines lost: %3")
                                       .arg(lost)
                                       .arg(acked.size())
                                       .arg(which.join(QLatin1Char(' ')))));
    QCOMPARE(o.Value(QStringLiteral("SELECT COUNT(*) FROM KC WHERE 条码 LIKE 'B%' AND (库存 <> 1 OR 入库数量 <> 1)"))
                 .toInt(),
             0);
    QCOMPARE(o.Value(QStringLiteral("SELECT COUNT(*) FROM KC WHERE 条码 LIKE 'B%'")).toInt(),
             o.Value(QStringLiteral("SELECT COUNT(*) FROM RK")).toInt());
}

// The lines of RK in the keeps of the databases the restores replaced (each
// VKT.db.before-restore-* beside live).
std::set<QString> LinesBeforeRestore(const QString &live)
{
    std::set<QString> lines;
    const QFileInfo info(live);
    const QStringList keeps =
        info.dir().entryList({info.fileName() + QStringLiteral(".before-restore-*")}, QDir::Files);
    for (const QString &k : keeps) {
        if (k.endsWith(QLatin1String("-wal")) || k.endsWith(QLatin1String("-shm")) ||
            k.endsWith(QLatin1String("-journal")))
            continue;
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("keep"));
            d.setDatabaseName(info.dir().filePath(k));
            d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (d.open()) {
                QSqlQuery q(d);
                if (q.exec(QStringLiteral("SELECT 条码 FROM RK")))
                    while (q.next())
                        lines.insert(q.value(0).toString());
            }
            d.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("keep"));
    }
    return lines;
}

// A backup folder whose database holds a marker product.
bool MakeBackupFolder(const QString &live, const QString &folder, const QString &marker)
{
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("VKT.db"));
    if (!QFile::copy(live, file))
        return false;
    Outside o(file);
    return o.Exec(QStringLiteral("INSERT INTO JBZL (条码, 名称) VALUES ('MARK', '%1')").arg(marker)) &&
           o.Exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
}

} // namespace

class DesktopWriteCrashTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void outsideReaderAfterMaintenance_data();
    void outsideReaderAfterMaintenance();
    void killedDuringDesktopWrite_data();
    void killedDuringDesktopWrite();

  private:
    QTemporaryDir dir_;
    QString fresh_; // a database with every table, made once by the host
};

void DesktopWriteCrashTest::initTestCase()
{
    fresh_ = QDir(dir_.path()).filePath(QStringLiteral("fresh.db"));
    Host h;
    QVERIFY(h.Start(fresh_));
    h.process.terminate();
    h.process.waitForFinished(5000);
    Outside o(fresh_);
    QVERIFY(o.Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
}

void DesktopWriteCrashTest::outsideReaderAfterMaintenance_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("intoDataFolder");
    QTest::addColumn<bool>("rawBytes"); // the bad file: random bytes, else random letters
    QTest::newRow("backup") << QByteArray("BACKUP") << QByteArray("DONE") << false << false;
    // The folder dialog opens on the data folder: the copy's name is the database's own.
    QTest::newRow("backup into the data folder") << QByteArray("BACKUP") << QByteArray("FAILED") << true << false;
    QTest::newRow("restore of a bad file") << QByteArray("RESTORE") << QByteArray("FAILED") << false << false;
    QTest::newRow("restore of random bytes") << QByteArray("RESTORE") << QByteArray("FAILED") << false << true;
    QTest::newRow("restore from the data folder") << QByteArray("RESTORE") << QByteArray("") << true << false;
}

void DesktopWriteCrashTest::outsideReaderAfterMaintenance()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    QFETCH(bool, intoDataFolder);
    QFETCH(bool, rawBytes);
    QTemporaryDir work;
    const QString live = QDir(work.path()).filePath(QStringLiteral("VKT.db"));
    QVERIFY(QFile::copy(fresh_, live));
    const QString folder = intoDataFolder ? work.path() : QDir(work.path()).filePath(QStringLiteral("backup"));
    QVERIFY(QDir().mkpath(folder));
    if (!intoDataFolder) {
        QFile junk(QDir(folder).filePath(QStringLiteral("VKT.db")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        for (int i = 0; i < 64; ++i) {
            if (rawBytes) {
                QByteArray bytes(4096, Qt::Uninitialized);
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
                junk.write(bytes);
            } else {
                junk.write(QByteArray::number(QRandomGenerator::global()->generate64(), 36).repeated(16));
            }
        }
    }
    Host h;
    QVERIFY(h.Start(live));
    Terminal t;
    QVERIFY(t.Connect(h.port));
    QVERIFY(t.SendOne()); // the server's connection is in use
    h.Send(command + ' ' + QFile::encodeName(folder));
    const QByteArray got = h.Answer();
    QVERIFY2(got.startsWith(answer), got.constData());
    QVERIFY(t.Connect(h.port)); // a restore closes the terminals' connections
    {
        // The admin's look at the file; as the last reader it would checkpoint and delete the log.
        Outside o(live);
        QCOMPARE(o.Value(QStringLiteral("SELECT COUNT(*) FROM RK")).toInt() >= 0, true);
    }
    for (int i = 0; i < 50; ++i)
        QVERIFY(t.SendOne());
    h.Kill();
    CheckUploads(live, t.acked);
}

void DesktopWriteCrashTest::killedDuringDesktopWrite_data()
{
    QTest::addColumn<QByteArray>("write");
    QTest::newRow("backup") << QByteArray("BACKUP");
    QTest::newRow("restore") << QByteArray("RESTORE");
    QTest::newRow("stock update") << QByteArray("STOCKUPDATE");
    QTest::newRow("transfer save") << QByteArray("TRANSFER");
}

void DesktopWriteCrashTest::killedDuringDesktopWrite()
{
    QFETCH(QByteArray, write);
    const int kills =
        qEnvironmentVariableIntValue("VKT_CRASH_KILLS") > 0 ? qEnvironmentVariableIntValue("VKT_CRASH_KILLS") : 10;
    QTemporaryDir work;
    const QString live = QDir(work.path()).filePath(QStringLiteral("VKT.db"));
    QVERIFY(QFile::copy(fresh_, live));
    const QString folders[2] = {QDir(work.path()).filePath(QStringLiteral("a")),
                                QDir(work.path()).filePath(QStringLiteral("b"))};
    const int counted = 300;
    {
        Outside o(live);
        QVERIFY(o.Db().transaction());
        QSqlQuery q(o.Db());
        // Products the stock update counts and the transfer moves; the terminal uploads others.
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO KC (条码, 仓库, 库存, 入库数量, 出库数量) VALUES (?, 'CK001', ?, 0, 0)")));
        for (int i = 0; i < counted; ++i) {
            q.addBindValue(QStringLiteral("S%1").arg(i));
            q.addBindValue(0);
            QVERIFY(q.exec());
        }
        for (int i = 0; i < 10; ++i) {
            q.addBindValue(QStringLiteral("T%1").arg(i));
            q.addBindValue(1000);
            QVERIFY(q.exec());
        }
        QVERIFY(o.Db().commit());
    }
    QVERIFY(QDir().mkpath(folders[0]));
    if (write == "RESTORE") {
        QVERIFY(MakeBackupFolder(live, folders[0], QStringLiteral("A")));
        QVERIFY(MakeBackupFolder(live, folders[1], QStringLiteral("B")));
    }
    QRandomGenerator rng(20261213);
    Terminal t;
    std::set<int> mustHave; // acknowledged lines the database must still hold
    std::set<QString> rolledBack; // lines a restore took back
    QString marker;         // the backup restored last, empty for the first database
    int done = 0, cut = 0;
    for (int round = 0; round <= kills; ++round) {
        if (write == "STOCKUPDATE") {
            // Every round counts a new figure, so a half-done update shows as two figures.
            Outside o(live);
            QVERIFY(o.Exec(QStringLiteral("DELETE FROM PDTJ")));
            QVERIFY(o.Exec(QStringLiteral("INSERT INTO PDTJ (条码, 仓库, 盘点库存) SELECT 条码, 仓库, %1 FROM KC "
                                          "WHERE 条码 LIKE 'S%'")
                               .arg(round + 1)));
        }
        Host h;
        QVERIFY(h.Start(live));
        QVERIFY(t.Connect(h.port));
        // A restore keeps the device's packet sequence, so the terminal goes on;
        // were it the backup's, the server would ask the device to start again
        // ("00"), which this terminal does not do: nothing would be owed then.
        if (!t.SendOne())
            QVERIFY2(write == "RESTORE" && AckNumber(t.lastReply) == 0, t.lastReply.toHex().constData());
        QByteArray command = write;
        if (write == "BACKUP")
            command += ' ' + QFile::encodeName(folders[0]);
        else if (write == "RESTORE")
            command += ' ' + QFile::encodeName(folders[marker == QLatin1String("A") ? 1 : 0]);
        else if (write == "STOCKUPDATE")
            command += " 2";
        else
            command += " DH" + QByteArray::number(round) + " CK001 CK002 T0 T1 T2 T3 T4 T5 T6 T7 T8 T9";
        h.Send(command);
        std::thread killer;
        if (round < kills) {
            const int delayMs = 5 + int(rng.bounded(200));
            const qint64 pid = h.process.processId();
            killer = std::thread([pid, delayMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                ::kill(pid_t(pid), SIGKILL);
            });
        }
        // A restore closes the terminals' connections: they connect again.
        for (int sent = 0, reconnects = 0; round < kills || sent < 20; ++sent) {
            if (t.SendOne())
                continue;
            if (h.process.state() != QProcess::Running || ++reconnects > 3 || !t.Connect(h.port))
                break;
        }
        if (killer.joinable())
            killer.join();
        const QByteArray answer = h.Answer(round < kills ? 1000 : 30000);
        if (answer.startsWith("DONE"))
            ++done;
        else
            ++cut;
        if (round == kills)
            QVERIFY2(answer.startsWith("DONE"), answer.constData());
        h.Kill();

        {
        Outside o(live);
        QVERIFY(o.Db().isOpen());
        QCOMPARE(o.Value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        if (write == "RESTORE") {
            const QVariant now = o.Value(QStringLiteral("SELECT 名称 FROM JBZL WHERE 条码 = 'MARK'"));
            const QString m = now.isValid() ? now.toString() : QString();
            QCOMPARE(o.Value(QStringLiteral("SELECT COUNT(*) FROM JBZL")).toInt(), m.isEmpty() ? 0 : 1);
            if (m != marker) {
                // The restored database: what it held at the backup, and the lines acknowledged since the swap.
                marker = m;
                mustHave.clear();
                for (int n : t.acked)
                    if (o.Value(QStringLiteral("SELECT COUNT(*) FROM RK WHERE 条码 = 'B%1'").arg(n)).toInt() == 1)
                        mustHave.insert(n);
                t.acked = mustHave;
                // A line the server took before the restore stopped it, whose
                // answer the stop cut off, is answered as taken when sent again
                // (the conversation goes on), though the restore took it back
                // with every line since the backup: a keep of a database
                // replaced holds it.
                const std::set<QString> before = LinesBeforeRestore(live);
                rolledBack.clear();
                for (const QString &line : before)
                    if (o.Value(QStringLiteral("SELECT COUNT(*) FROM RK WHERE 条码 = '%1'").arg(line)).toInt() == 0)
                        rolledBack.insert(line);
            }
            for (const QString &line : rolledBack)
                t.acked.erase(line.mid(1).toInt());
        }
        if (write == "STOCKUPDATE") {
            QSqlQuery q(o.Db());
            QVERIFY(q.exec(QStringLiteral("SELECT 库存, COUNT(*) FROM KC WHERE 条码 LIKE 'S%' GROUP BY 库存")));
            QVERIFY(q.next());
            QCOMPARE(q.value(1).toInt(), counted);
            QVERIFY2(!q.next(), "an update cut in half");
        }
        if (write == "TRANSFER") {
            QSqlQuery q(o.Db());
            QVERIFY(q.exec(QStringLiteral("SELECT 移库单号, COUNT(*) FROM YK GROUP BY 移库单号")));
            while (q.next())
                QCOMPARE(q.value(1).toInt(), 10);
            QVERIFY(q.exec(QStringLiteral(
                "SELECT k.条码, SUM(k.库存), SUM(CASE WHEN k.仓库 = 'CK002' THEN k.库存 ELSE 0 END), "
                "(SELECT COUNT(*) FROM YK WHERE YK.编码 = k.条码) FROM KC AS k WHERE k.条码 LIKE 'T%' GROUP BY k.条码")));
            int products = 0;
            while (q.next()) {
                ++products;
                QCOMPARE(q.value(1).toDouble(), 1000.0);
                QCOMPARE(q.value(2).toInt(), q.value(3).toInt());
            }
            QCOMPARE(products, 10);
        }
        }
        CheckUploads(live, t.acked);
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("%s: %d kills, %d writes finished, %d cut short, %d lines acknowledged", write.constData(), kills, done, cut,
          int(t.acked.size()));
}

QTEST_GUILESS_MAIN(DesktopWriteCrashTest)
#include "test_desktop_write_crash.moc"
