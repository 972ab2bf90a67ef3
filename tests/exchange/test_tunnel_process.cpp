// The tunnel program's start with a stand-in in its place: its arguments
// and folder, a second press restarting only our copy, a copy of that name
// that is not ours left alone, the missing program, the refused account.
#include "core/ini_settings.h"
#include "exchange/tunnel_process.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>

using namespace vkt;

namespace
{

// One line of runs.txt in the program folder, as read by Runs: a process id, a folder and the
// arguments, separated by tabs.
struct Run {
    qint64 pid = 0;
    QString folder;
    QStringList args;
};

// Returns an empty list while runs.txt does not exist yet, which the tests treat as "nothing
// started". Empty lines are skipped; the first two fields are the id and the folder, and the rest
// are arguments.
QList<Run> Runs(const QString &folder)
{
    QList<Run> out;
    QFile f(QDir(folder).filePath("runs.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList parts = QString::fromUtf8(line).split('\t');
        Run r;
        r.pid = parts.takeFirst().toLongLong();
        r.folder = parts.takeFirst();
        r.args = parts;
        out << r;
    }
    return out;
}

// Signal 0 only tests whether the process exists and delivers nothing. Ids of 0 or less count as
// dead, since kill would then address a process group.
bool Alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

} // namespace

// init gives each test a new data folder whose settings hold QWname=old and FYQpw=oldpw, so a test
// can tell whether Press saved over them or left them alone.
class TunnelProcessTest : public QObject
{
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void argumentsAndFolder();
    void secondPressRestartsOnlyOurs();
    void refusedAccount_data();
    void refusedAccount();
    void incompleteInputStopsOnly();
    void missingProgram();

  private:
    void InstallStandIn();
    std::unique_ptr<test::TempDataFolder> data_;
    // The skyhook folder inside the data folder, where TunnelRunner expects its program, as
    // argumentsAndFolder checks through Program().
    QString folder_;
};

void TunnelProcessTest::init()
{
    data_ = std::make_unique<test::TempDataFolder>();
    data_->WriteSettings("[Sys]\nQWname=old\nFYQpw=oldpw\n");
    folder_ = QDir(data_->Path()).filePath("skyhook");
}

void TunnelProcessTest::cleanup() { data_.reset(); }

void TunnelProcessTest::InstallStandIn()
{
    QVERIFY(QDir().mkpath(folder_));
    const QString program = QDir(folder_).filePath("skyhook");
    QVERIFY(QFile::copy(VKT_TUNNEL_STANDIN, program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
}

void TunnelProcessTest::argumentsAndFolder()
{
    InstallStandIn();
    TunnelRunner t;
    QCOMPARE(t.Program(), QDir(folder_).filePath("skyhook"));
    QSignalSpy started(&t, &TunnelRunner::Started);
    QSignalSpy messages(&t, &TunnelRunner::Message);
    // The spaces, quotes and ampersands show that each value arrives as one argument, trimmed but
    // otherwise intact, while the settings keep the values as typed.
    const TunnelInput in{QStringLiteral(" shop \"01\" & co "), QStringLiteral(" p&w 'x' "), QStringLiteral("10000"),
                         QStringLiteral("51778")};
    t.Press(in);
    // Started is emitted within Press, but the child writes runs.txt later, hence the QTRY wait.
    QCOMPARE(started.size(), 1);
    QCOMPARE(messages.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Runs(folder_).size(), 1, 30000);
    const Run r = Runs(folder_).first();
    QCOMPARE(QDir(r.folder).canonicalPath(), QDir(folder_).canonicalPath());
    QCOMPARE(r.args, (QStringList{"-acc", "shop \"01\" & co", "-pw", "p&w 'x'", "-vkt", "10000", "-sy", "51778",
                                  "-db", "1433"}));
    // Saved as typed.
    IniSettings ini;
    QCOMPARE(ini.Read("QWname"), in.account);
    QCOMPARE(ini.Read("FYQpw"), in.password);
}

void TunnelProcessTest::secondPressRestartsOnlyOurs()
{
    InstallStandIn();
    // A copy of that name that this program did not start.
    QProcess stranger;
    stranger.setWorkingDirectory(data_->Path());
    stranger.start(QDir(folder_).filePath("skyhook"), {"stranger"});
    QVERIFY(stranger.waitForStarted());

    QList<Run> runs;
    {
        TunnelRunner t;
        QSignalSpy ended(&t, &TunnelRunner::Ended);
        const TunnelInput in{"shop", "pw", "10000", "51778"};
        t.Press(in);
        QTRY_COMPARE_WITH_TIMEOUT(Runs(folder_).size(), 1, 30000);
        const qint64 first = Runs(folder_).first().pid;
        QVERIFY(Alive(first));
        t.Press(in); // stops ours without waiting here, then starts it again
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(Runs(folder_).size(), 2, 30000);
        runs = Runs(folder_);
        QVERIFY(runs.at(1).pid != first);
        // Press does not wait for the old copy, which may linger for a moment, so the check is
        // that it is gone or no longer the runner's process.
        QTRY_VERIFY_WITH_TIMEOUT(!Alive(first) || t.Process()->processId() != first, 30000);
        QCOMPARE(t.Process()->processId(), runs.at(1).pid);
        QCOMPARE(stranger.state(), QProcess::Running);
    }
    // Ours ends with the runner; the stranger survives.
    QTRY_VERIFY_WITH_TIMEOUT(!Alive(runs.at(1).pid), 30000);
    QCOMPARE(stranger.state(), QProcess::Running);
    stranger.kill();
    stranger.waitForFinished();
}

void TunnelProcessTest::refusedAccount_data()
{
    QTest::addColumn<QString>("account");
    QTest::newRow("QW") << "QW";
    QTest::newRow("blank") << "   ";
}

// For both "QW" and a blank name, Press gives one kTunnelBadAccount message and starts nothing. It
// leaves QWname reading "QW" and FYQpw empty, even when read with the default "x".
void TunnelProcessTest::refusedAccount()
{
    QFETCH(QString, account);
    InstallStandIn();
    TunnelRunner t;
    QSignalSpy messages(&t, &TunnelRunner::Message);
    t.Press({account, "pw", "10000", "51778"});
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), kTunnelBadAccount);
    IniSettings ini;
    QCOMPARE(ini.Read("QWname"), QString("QW"));
    QCOMPARE(ini.Read("FYQpw", "x"), QString());
    QCOMPARE(Runs(folder_).size(), 0);
}

// A blank password stops the running copy without starting a new one or giving any message.
void TunnelProcessTest::incompleteInputStopsOnly()
{
    InstallStandIn();
    TunnelRunner t;
    QSignalSpy ended(&t, &TunnelRunner::Ended);
    QSignalSpy messages(&t, &TunnelRunner::Message);
    t.Press({"shop", "pw", "10000", "51778"});
    QTRY_COMPARE_WITH_TIMEOUT(Runs(folder_).size(), 1, 30000);
    const qint64 first = Runs(folder_).first().pid;
    t.Press({"shop", "  ", "10000", "51778"}); // no password: stopped, nothing new, no message
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 30000);
    QCOMPARE(t.Process()->state(), QProcess::NotRunning);
    QTRY_VERIFY_WITH_TIMEOUT(!Alive(first), 30000);
    QCOMPARE(Runs(folder_).size(), 1);
    QCOMPARE(messages.size(), 0);
}

void TunnelProcessTest::missingProgram()
{
    TunnelRunner t;
    QSignalSpy messages(&t, &TunnelRunner::Message);
    QSignalSpy started(&t, &TunnelRunner::Started);
    t.Press({"shop", "pw", "10000", "51778"});
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), kTunnelMissing);
    QCOMPARE(started.size(), 0);
    IniSettings ini;
    QCOMPARE(ini.Read("QWname"), QString("old")); // the settings stay
}

QTEST_GUILESS_MAIN(TunnelProcessTest)
#include "test_tunnel_process.moc"
