// One running copy per data folder: a second start on the same folder is
// refused while the first runs, and a copy killed outright leaves a lock
// file behind that never blocks the next start.  The first copy is a real
// process (vkt_lock_holder) so that its death is a real SIGKILL.
#include "core/startup.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using namespace vkt;

class TestSingleCopy : public QObject {
    Q_OBJECT

    // Starts a copy on the folder and returns once it has said what it got.
    static QString StartCopy(QProcess &p, const QString &folder)
    {
        p.start(QStringLiteral(VKT_LOCK_HOLDER), {folder});
        if (!p.waitForStarted(10000))
            return QStringLiteral("not started");
        while (!p.canReadLine() && p.state() == QProcess::Running)
            p.waitForReadyRead(10000);
        if (!p.canReadLine())
            p.waitForFinished(10000);
        return QString::fromUtf8(p.readLine()).trimmed();
    }

private slots:
    void secondStart_data()
    {
        QTest::addColumn<QString>("first");  // what becomes of the first copy
        QTest::addColumn<bool>("sameFolder");
        QTest::addColumn<bool>("refused");
        QTest::newRow("first copy running") << "running" << true << true;
        QTest::newRow("first copy killed") << "killed" << true << false;
        QTest::newRow("other data folder") << "running" << false << false;
    }
    void secondStart()
    {
        QFETCH(QString, first);
        QFETCH(bool, sameFolder);
        QFETCH(bool, refused);
        QTemporaryDir data, other;
        QProcess copy;
        QCOMPARE(StartCopy(copy, data.path()), QStringLiteral("LOCKED"));
        QVERIFY(QFile::exists(QDir(data.path()).filePath(kInstanceLockName)));
        if (first == QLatin1String("killed")) {
            ::kill(pid_t(copy.processId()), SIGKILL);
            QVERIFY(copy.waitForFinished(10000));
            // The killed copy could not clean up: its lock file stays.
            QVERIFY(QFile::exists(QDir(data.path()).filePath(kInstanceLockName)));
        }

        const QString folder = sameFolder ? data.path() : other.path();
        QString error;
        std::unique_ptr<QLockFile> lock = TakeInstanceLock(folder, &error);
        QCOMPARE(!lock, refused);
        QCOMPARE(error, refused ? kAlreadyRunning : QString());
        // One of the two holds the folder now: a start in another process says so and ends.
        QProcess second;
        QCOMPARE(StartCopy(second, folder), QStringLiteral("REFUSED ") + kAlreadyRunning);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);

        copy.kill();
        copy.waitForFinished(10000);
    }
};

QTEST_GUILESS_MAIN(TestSingleCopy)
#include "test_single_copy.moc"
