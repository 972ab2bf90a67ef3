// The port dialog as the user drives it: the window, because the stored
// value, the shown value and the message box all belong to the click.
#include "core/ini_settings.h"
#include "core/session.h"
#include "terminal/server_port_dialog.h"
#include "terminal/terminal_server.h"
#include "test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace vkt;

class TestServerPortDialog : public QObject {
    Q_OBJECT

    // Clicks "设置" and returns the text of the box it opens (closing it).
    static QString ClickAndReadBox(TForm23 &dialog, QMessageBox::Icon *icon)
    {
        QString text;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&]() {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text = box->text();
                *icon = box->icon();
                box->accept();
            }
        });
        poll.start(10);
        QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
        return text;
    }

private slots:
    void showsTheStoredPort_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no port") << "[Sys]\n" << "10000";
        QTest::newRow("stored as is") << "[Sys]\nport=12345\n" << "12345";
    }
    void showsTheStoredPort()
    {
        QFETCH(QString, settings);
        QFETCH(QString, shown);
        test::TempDataFolder folder;
        folder.WriteSettings(settings);
        TForm23 dialog;
        dialog.show();
        QCOMPARE(dialog.Edit1->text(), shown);
    }

    void applies_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::newRow("blanks around a free port") << " %1 " << true;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("above 65535") << "70000" << false;
        QTest::newRow("in use") << "" << false;
    }
    void applies()
    {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        test::TempDataFolder folder;
        LoginSession session;
        session.DbConnected = 1;
        TerminalServer server(session);
        QVERIFY(server.Listen(0));
        const quint16 oldPort = server.Port();
        folder.WriteSettings(QStringLiteral("[Sys]\nport=%1\n").arg(oldPort));
        QTcpServer squatter;
        quint16 wanted = 0;
        if (typed.isEmpty()) {
            QVERIFY(squatter.listen(QHostAddress::Any, 0));
            typed = QString::number(squatter.serverPort());
        } else if (ok) {
            // A port nobody holds now: a fixed one may be another run's.
            wanted = test::FreePort();
            QVERIFY(wanted != 0);
            typed = typed.arg(wanted);
        }

        TForm23 dialog;
        dialog.Server = &server;
        dialog.show();
        QCOMPARE(dialog.Edit1->text(), QString::number(oldPort));
        dialog.Edit1->setText(typed);
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        const QString box = ClickAndReadBox(dialog, &icon);

        IniSettings ini;
        QVERIFY(server.IsListening());
        if (ok) {
            QCOMPARE(icon, QMessageBox::Information);
            QVERIFY(box.startsWith(QStringLiteral("设置成功\n盘点机里边的端口必须也设置成同一个\n")));
            QVERIFY(box.endsWith(QStringLiteral("\n服务器连接设置\n端口设置")));
            QCOMPARE(ini.Read(QStringLiteral("port")), QString::number(wanted));
            QCOMPARE(server.Port(), wanted);
        } else {
            QCOMPARE(icon, QMessageBox::Warning);
            QVERIFY(!box.isEmpty());
            QCOMPARE(ini.Read(QStringLiteral("port")), QString::number(oldPort));
            QCOMPARE(server.Port(), oldPort);
        }
        QVERIFY(dialog.isVisible()); // the dialog stays open after the message

        if (!qEnvironmentVariableIsEmpty("VKT_SCREENSHOT_DIR") && ok)
            dialog.grab().save(qEnvironmentVariable("VKT_SCREENSHOT_DIR") + QStringLiteral("/server_port_dialog.png"));
    }
};

QTEST_MAIN(TestServerPortDialog)
#include "test_server_port_dialog.moc"
