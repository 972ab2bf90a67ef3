// The login and main windows through a PostgreSQL outage, on a server of the
// test's own that is stopped and started: the login stays painted while it
// waits for a server that does not answer and then names it; the status bar
// says the terminal port is closed while the database is gone, and that the
// server listens again once it is back.  A window test for the windows'
// wiring; with VKT_SCREENSHOT_DIR set it leaves a picture of each moment.
#include "app/login_window.h"
#include "app/main_window.h"
#include "core/connection_monitor.h"
#include "core/login.h"
#include "terminal/terminal_server.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace vkt;

namespace
{

void Picture(QWidget *w, const QString &name)
{
    const QString out = qEnvironmentVariable("VKT_SCREENSHOT_DIR");
    if (!out.isEmpty())
        QVERIFY(w->grab().save(QDir(out).filePath(name + QStringLiteral(".png"))));
}

const QString kLost = QStringLiteral("服务器未在监听：数据库无法连接，正在重试");
const QString kListening = QStringLiteral("服务器已经开启，正在监听...");

} // namespace

class DatabaseOutageWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::PgServer> pg_;
    std::unique_ptr<test::TempDataFolder> folder_;
    quint16 terminalPort_ = 0;

    void Settings(quint16 databasePort)
    {
        folder_->WriteSettings(QStringLiteral("[Sys]\nport=%1\nDbKind=DB_MSSQL\n服务器名称=127.0.0.1:%2\n"
                                              "数据库名称=outage\n登录名=postgres\n密码=\n")
                                   .arg(terminalPort_)
                                   .arg(databasePort));
    }

  private slots:
    void initTestCase()
    {
        if (!test::TestKinds().contains(DbKind::Mssql))
            QSKIP("no PostgreSQL");
        QString error;
        pg_ = test::OwnPgServer(QStringLiteral("outage"), {}, &error);
        QVERIFY2(pg_, qPrintable(error));
        folder_ = std::make_unique<test::TempDataFolder>();
        terminalPort_ = test::FreePort();
    }

    void cleanupTestCase()
    {
        folder_.reset();
        pg_.reset();
    }

    void outage()
    {
        // A server that does not answer: the login waits, painted, saying so.
        test::DeafPort deaf(test::DeafPort::DropsConnects);
        QVERIFY(deaf.Ok());
        Settings(deaf.Port());
        TForm1 login;
        TForm2 main;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        login.password->setText(QStringLiteral("604827"));
        QString shown;
        bool buttonOff = false;
        QTimer::singleShot(1500, &login, [&] {
            shown = login.warn->text();
            buttonOff = !login.BitBtn1->isEnabled();
            Picture(&login, QStringLiteral("login_connecting"));
        });
        {
            test::LoopStopMeter loop;
            login.BitBtn1Click();
            QVERIFY2(loop.LongestMs() < 1000, qPrintable(QString::number(loop.LongestMs())));
        }
        QCOMPARE(shown, QStringLiteral("正在连接数据库..."));
        QVERIFY(buttonOff);
        QVERIFY2(login.warn->text().startsWith(QStringLiteral("无法连接数据库服务器 127.0.0.1:%1（").arg(deaf.Port())),
                 qPrintable(login.warn->text()));
        QVERIFY(login.BitBtn1->isEnabled());
        QVERIFY(!login.LoggedIn);
        Picture(&login, QStringLiteral("login_unreachable"));

        // The server stopped: the same, at once.
        QVERIFY(pg_->Stop());
        Settings(quint16(pg_->Port()));
        login.BitBtn1Click();
        QVERIFY2(login.warn->text().startsWith(QStringLiteral("无法连接数据库服务器 127.0.0.1:%1（").arg(pg_->Port())),
                 qPrintable(login.warn->text()));
        Picture(&login, QStringLiteral("login_server_stopped"));

        QVERIFY(pg_->Start());
        login.BitBtn1Click();
        QVERIFY(login.LoggedIn);
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QVERIFY(main.ServerSocket1->IsListening());
        QCOMPARE(main.StatusText(0), kListening);

        // Down: the first statement that fails closes the port, and the status bar says so.
        QVERIFY(pg_->Stop());
        QVERIFY(!login.Db().Exec(QStringLiteral("SELECT 1")).Ok());
        QCOMPARE(login.DbConnected, 0);
        QVERIFY(!main.ServerSocket1->IsListening());
        QCOMPARE(main.StatusText(0), kLost);
        QVERIFY2(main.StatusPanels[0]->toolTip().contains(QStringLiteral("127.0.0.1:%1").arg(pg_->Port())),
                 qPrintable(main.StatusPanels[0]->toolTip()));
        QTest::qWait(100);
        Picture(&main, QStringLiteral("main_window_database_lost"));

        // Back: listening again within a few seconds, and saying so.
        QVERIFY(pg_->Start());
        QTRY_COMPARE_WITH_TIMEOUT(main.StatusText(0), kListening, 4 * ConnectionMonitor::kWatchMs + 5000);
        QVERIFY(main.ServerSocket1->IsListening());
        QCOMPARE(login.DbConnected, 1);
        QCOMPARE(main.StatusPanels[0]->toolTip(), QString());
        main.ServerInfoShowClick(); // the log with the reconnect's lines
        QTest::qWait(100);
        main.LogView->scrollToBottom();
        QTest::qWait(100);
        Picture(&main, QStringLiteral("main_window_database_back"));
        main.ServerInfoShowClick();
    }
};

QTEST_MAIN(DatabaseOutageWindowTest)
#include "test_database_outage_window.moc"
