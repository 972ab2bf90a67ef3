// The push window as its user meets it, through the shell: the peer fields
// and their settings, the buttons that open the data windows with their push
// buttons, a push from the transfer and inbound query windows to a fake peer
// with its messages and busy guard, and the lookup at a fake directory.
// A window test because the hand-over between the windows is the point.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/shared_views.h"
#include "core/terminal_frame.h"
#include "db/gateway.h"
#include "exchange/peer_directory.h"
#include "exchange/peer_push.h"
#include "exchange/peer_push_window.h"
#include "fake_peer.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace vkt;
using test::BoxCatcher;
using test::FakePeer;

namespace
{

QWidget *FormOf(const char *name)
{
    return VktForm::Find(name);
}

} // namespace

// The slots run in declaration order and share the windows made once in initTestCase, so each test
// hides the windows it shows and, where it changes SyncMode by hand, puts it back to "0" so that
// later pushes are not refused.
class TestPeerPushWindow : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void fieldsAndSettings();
    void buttonsOpenDataWindows_data();
    void buttonsOpenDataWindows();
    void transferPush();
    void inboundPushBusyAndEmpty();
    void runGuardsAndStop();
    void productDeleteGuarded();
    void peerDownAtStart();
    void lookup();
    void hiddenEntries();
    void screenshot();

  private:
    // The data folder whose settings IniSettings reads; it lives for the whole run, so settings
    // written in one test, such as DirectoryLookupHost in lookup, are still there for the tests
    // after it.
    std::unique_ptr<test::TempDataFolder> data_;
    // Holds the fresh Access-kind database that initTestCase opens and fills.
    QTemporaryDir db_;
};

void TestPeerPushWindow::initTestCase()
{
    data_ = std::make_unique<test::TempDataFolder>();
    data_->WriteSettings(QStringLiteral("[Sys]\nport=0\n"));
    CreateAllWindows();
    QVERIFY(Form1 && Form2 && Form38);
    Form1->PriceRight = QStringLiteral("show");
    QString error;
    // On failure, the error text from OpenFreshDatabase becomes the test's failure message.
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, db_.path(), &error), qPrintable(error));
    Form1->ViewSql = ViewSqlTexts();
    // Three transfer rows, YK1 to YK3, all under order DH9 from CK001 to CK002. transferPush
    // expects exactly these three records. No inbound rows are inserted, and
    // inboundPushBusyAndEmpty relies on that to get kPushNothing.
    for (int i = 1; i <= 3; ++i)
        QVERIFY(Form1->Db()
                    .Exec(QStringLiteral(
                              "INSERT INTO YK (条码, 编码, 数量, 移库时间, 移库单号, 原仓库, 目的仓库, 员工编号) "
                              "VALUES (?, ?, 1, '2024-01-05 10:00:00', 'DH9', 'CK001', 'CK002', '07')"),
                          {QStringLiteral("YK%1").arg(i), QStringLiteral("YK%1").arg(i)})
                    .Ok());
}

void TestPeerPushWindow::fieldsAndSettings()
{
    Form38->show();
    QCOMPARE(Form38->windowTitle(), QStringLiteral("进销存网络应用"));
    QCOMPARE(Form38->Edit1->text(), QStringLiteral("QW"));
    QCOMPARE(Form38->Edit2->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(Form38->Edit3->text(), QStringLiteral("10000"));
    QCOMPARE(Form38->Push().SyncMode, QStringLiteral("0"));
    QCOMPARE(Form38->Push().LookupState, QStringLiteral("1"));
    Form38->Edit2->setText(QStringLiteral(" 10.0.0.5 "));
    Form38->Edit1->setText(QStringLiteral("店二"));
    IniSettings ini;
    QCOMPARE(ini.Read("Server-QWIP"), QStringLiteral("10.0.0.5"));
    QCOMPARE(ini.Read("Server-QWname"), QStringLiteral("店二"));
    Form38->hide();
    Form38->show(); // filled again from the settings
    QCOMPARE(Form38->Edit2->text(), QStringLiteral("10.0.0.5"));
    // The stop button stays disabled while no run is in progress; runGuardsAndStop sees it enabled
    // in mid-run and clicks it.
    QVERIFY(!Form38->Button6->isEnabled());
    Form38->hide();
}

// Each row gives the button on Form38, the window it must open, the push button in that window and
// that button's caption. The stocktaking and transfer windows use BitBtn1 and BitBtn3, the others
// BitBtn6.
void TestPeerPushWindow::buttonsOpenDataWindows_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("push");
    QTest::addColumn<QString>("caption");
    QTest::newRow("products") << "Button5"
                              << "TForm14"
                              << "BitBtn6"
                              << "网络同步基本资料";
    QTest::newRow("inbound") << "Button1"
                             << "TForm4"
                             << "BitBtn6"
                             << "网络同步入库数据";
    QTest::newRow("outbound") << "Button2"
                              << "TForm6"
                              << "BitBtn6"
                              << "网络同步出库数据";
    QTest::newRow("stocktaking") << "Button3"
                                 << "TForm34"
                                 << "BitBtn1"
                                 << "网络同步盘点数据";
    QTest::newRow("transfer") << "Button4"
                              << "TForm9"
                              << "BitBtn3"
                              << "网络同步移库数据";
}

void TestPeerPushWindow::buttonsOpenDataWindows()
{
    QFETCH(QString, button);
    QFETCH(QString, form);
    QFETCH(QString, push);
    QFETCH(QString, caption);
    // FormOf takes a const char*, and the window names are plain ASCII, so toLatin1 keeps them
    // unchanged.
    QWidget *w = FormOf(form.toLatin1().constData());
    QVERIFY(w);
    // Hiding the window first means that isVisible afterwards proves the click on Form38 showed
    // it.
    w->hide();
    auto *b = Form38->findChild<QPushButton *>(button);
    QVERIFY(b);
    b->click();
    QVERIFY(w->isVisible());
    auto *p = w->findChild<QPushButton *>(push);
    QVERIFY(p);
    QCOMPARE(p->text(), caption);
    QVERIFY(p->isVisible());
    QVERIFY(p->isEnabled());
    w->hide();
}

void TestPeerPushWindow::transferPush()
{
    // The fake peer listens on its own local port, and that port goes into Edit3, so the push
    // reaches it instead of a real peer.
    FakePeer peer;
    Form38->show();
    Form38->Edit1->setText("QW");
    Form38->Edit2->setText("127.0.0.1");
    Form38->Edit3->setText(QString::number(peer.Port()));
    Form38->Button4->click();
    QWidget *w = FormOf("TForm9");
    auto *push = w->findChild<QPushButton *>("BitBtn3");
    auto *grid = w->findChild<QWidget *>("DBGrid1");
    // Answers Yes to the confirmation box and records the text of every box shown while it lives.
    BoxCatcher boxes(QMessageBox::Yes);
    push->click();
    // On timeout the failure message lists the box texts joined by '/' and then the number of
    // records the peer got, so a stalled run shows how far it came.
    QTRY_VERIFY2_WITH_TIMEOUT(boxes.texts.size() == 2,
                              qPrintable(boxes.texts.join('/') + QString::number(peer.Records().size())), 30000);
    QCOMPARE(boxes.texts, (QStringList{kPushAsk, QStringLiteral("移库数据同步完成")}));
    QCOMPARE(peer.Records().size(), 3);
    // One record per YK row, each starting with the order number and the two warehouses of
    // initTestCase followed by the row's barcode.
    for (const QByteArray &r : peer.Records())
        QVERIFY2(r.startsWith("YK-DH9-CK001-CK002|YK"), r.constData());
    // A finished run leaves the mode back at "0", SyncCount equal to the number of records sent,
    // the grid enabled again and the status bar empty.
    QCOMPARE(Form38->Push().SyncMode, QStringLiteral("0"));
    QCOMPARE(Form38->Push().SyncCount, 3);
    QVERIFY(grid->isEnabled());
    QCOMPARE(Form38->StatusBar1->text(), QString());
    w->hide();
}

void TestPeerPushWindow::inboundPushBusyAndEmpty()
{
    FakePeer peer;
    Form38->Edit3->setText(QString::number(peer.Port()));
    Form38->Button1->click();
    QWidget *w = FormOf("TForm4");
    auto *push = w->findChild<QPushButton *>("BitBtn6");
    {
        // A run of another kind in progress: refused, also for the inbound start.
        Form38->Push().SyncMode = QStringLiteral("3");
        // With another mode already set, the start is refused with kPushBusy before anything is
        // read or sent.
        BoxCatcher boxes(QMessageBox::Yes);
        push->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 30000);
        QCOMPARE(boxes.texts.first(), kPushBusy);
        // Restored at once, so the next block and the later tests can start a run.
        Form38->Push().SyncMode = QStringLiteral("0");
    }
    {
        // No inbound lines in the database.
        BoxCatcher boxes(QMessageBox::Yes);
        push->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 30000);
        QCOMPARE(boxes.texts.first(), kPushNothing);
    }
    // Neither refusal sends anything to the peer.
    QCOMPARE(peer.Records().size(), 0);
    w->hide();
}

void TestPeerPushWindow::runGuardsAndStop()
{
    FakePeer peer;
    // The answer callback returns no frames, so the run stays open and the guards can be checked
    // in mid-run.
    peer.answer = [](int, int) { return QList<QByteArray>{}; }; // never answers
    Form38->Edit3->setText(QString::number(peer.Port()));
    Form38->Button4->click();
    QWidget *w = FormOf("TForm9");
    auto *grid = w->findChild<QWidget *>("DBGrid1");
    BoxCatcher boxes(QMessageBox::Yes);
    w->findChild<QPushButton *>("BitBtn3")->click();
    // The transfer push here sets mode "5"; while it is in that mode the grid is locked and the
    // stop button is enabled.
    QTRY_COMPARE_WITH_TIMEOUT(Form38->Push().SyncMode, QStringLiteral("5"), 30000);
    QVERIFY(!grid->isEnabled());
    QVERIFY(Form38->Button6->isEnabled());
    // Waits until the peer has got a frame, so the run is really sending before the guards are
    // tried.
    QTRY_VERIFY_WITH_TIMEOUT(!peer.frames.isEmpty(), 30000);
    // The window's own query is refused while its lines are pushed; a second start too.
    w->findChild<QPushButton *>("BitBtn1")->click();
    w->findChild<QPushButton *>("BitBtn3")->click();
    // Three boxes: the confirmation answered Yes, the refusal of the window's own query, and
    // kPushBusy for the second start.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 3, 30000);
    QCOMPARE(boxes.texts.mid(1), (QStringList{QStringLiteral("正在同步移库数据"), kPushBusy}));
    Form38->Button6->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 4, 30000);
    // Stopping shows the text PushEndText builds for mode "5", a cancelled end and the numbers 0
    // and 3. It then resets the mode, unlocks the grid and disables the stop button again.
    QCOMPARE(boxes.texts.last(), PushEndText("5", PeerPushClient::End::Cancelled, 0, 3));
    QCOMPARE(Form38->Push().SyncMode, QStringLiteral("0"));
    QVERIFY(grid->isEnabled());
    QVERIFY(!Form38->Button6->isEnabled());
    w->hide();
}

// With mode "1" set by hand, the product window's N1Click slot is called by name and
// synchronously. It must show only the one refusal box, and the BoxCatcher here is given no
// answer.
void TestPeerPushWindow::productDeleteGuarded()
{
    Form38->Push().SyncMode = QStringLiteral("1");
    BoxCatcher boxes;
    QMetaObject::invokeMethod(FormOf("TForm14"), "N1Click", Qt::DirectConnection);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("正在同步基本资料")});
    Form38->Push().SyncMode = QStringLiteral("0");
}

void TestPeerPushWindow::peerDownAtStart()
{
    // test::FreePort supplies a port with nothing listening, so the connection fails right after
    // the confirmation box.
    Form38->Edit3->setText(QString::number(test::FreePort()));
    Form38->Button4->click();
    QWidget *w = FormOf("TForm9");
    auto *grid = w->findChild<QWidget *>("DBGrid1");
    BoxCatcher boxes(QMessageBox::Yes);
    w->findChild<QPushButton *>("BitBtn3")->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, 30000);
    QCOMPARE(boxes.texts.last(), kPushConnectFailed);
    QCOMPARE(Form38->Push().SyncMode, QStringLiteral("0"));
    // A failed start leaves no trace: the mode is back at "0" and the grid is enabled.
    QVERIFY(grid->isEnabled());
    w->hide();
}

void TestPeerPushWindow::lookup()
{
    // The fake directory answers one address, split in two writes.
    QTcpServer dir;
    QVERIFY(dir.listen(QHostAddress::LocalHost));
    QByteArray received;
    // Bytes from each connection accumulate in received until TakeDirectoryReply gives a non-empty
    // result, and only then is the answer sent. It goes out as the first 5 bytes, a flush, then
    // the rest, so the window must join an answer that is split across reads.
    connect(&dir, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *s = dir.nextPendingConnection();
        connect(s, &QTcpSocket::readyRead, s, [s, &received] {
            received += s->readAll();
            if (TakeDirectoryReply(received).isEmpty())
                return;
            const QByteArray reply = BuildFrame("192.168.7.9", false);
            s->write(reply.left(5));
            s->flush();
            s->write(reply.mid(5));
        });
    });
    // Only the port is set here; the host comes from the settings, which at first name none.
    Form38->Directory().port = dir.serverPort();
    Form38->show();
    Form38->Edit1->setText(QStringLiteral(" 店二 "));
    // Replaces the account dialog, answering with padded values. The request checked below keeps
    // those spaces, while the name from Edit1 arrives trimmed.
    Form38->AskAccount = [](QString *a, QString *p) {
        *a = QStringLiteral(" acc ");
        *p = QStringLiteral(" pw ");
        return true;
    };
    {
        // No directory named in the settings: nothing is asked.
        BoxCatcher boxes;
        // With no DirectoryLookupHost in the settings, the lookup stops at kDirectoryDown and
        // sends nothing.
        Form38->BitBtn1->click();
        QCOMPARE(boxes.texts, QStringList{kDirectoryDown});
    }
    IniSettings().Write("DirectoryLookupHost", "127.0.0.1");
    {
        BoxCatcher boxes;
        Form38->BitBtn1->click();
        // LookupState is "0" while the request is in flight and returns to "1" once the answer has
        // been handled.
        QCOMPARE(Form38->Push().LookupState, QStringLiteral("0"));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 30000);
        QCOMPARE(boxes.texts.first(), QStringLiteral("IP同步成功"));
        QCOMPARE(received, LookupRequest(QStringLiteral("店二"), QStringLiteral(" acc "), QStringLiteral(" pw ")));
        QCOMPARE(Form38->Edit2->text(), QStringLiteral("192.168.7.9"));
        // The address found is both shown in Edit2 and saved as Server-QWIP.
        QCOMPARE(IniSettings().Read("Server-QWIP"), QStringLiteral("192.168.7.9"));
        QCOMPARE(Form38->Push().LookupState, QStringLiteral("1"));
    }

    // A directory that never answers: the lookup ends after its time limit.
    QTcpServer silent;
    // This server accepts connections but never writes. The 200 ms limit ends the lookup quickly
    // with one box, and the earlier address in Edit2 is left unchanged.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    Form38->Directory().port = silent.serverPort();
    Form38->Directory().timeoutMs = 200;
    BoxCatcher later;
    Form38->BitBtn1->click();
    QTRY_COMPARE_WITH_TIMEOUT(later.texts.size(), 1, 30000);
    QCOMPARE(Form38->Push().LookupState, QStringLiteral("1"));
    QCOMPARE(Form38->Edit2->text(), QStringLiteral("192.168.7.9"));
    Form38->hide();
}

void TestPeerPushWindow::hiddenEntries()
{
    BoxCatcher boxes; // the main window's word on its port
    // FormShow is called again after the setting changes because the hidden entries are only shown
    // or hidden there.
    Form2->FormShow();
    auto *entry = Form2->MainMenu1->findChild<QAction *>("N30");
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("进销存网络应用"));
    QVERIFY(!entry->isVisible());
    QVERIFY(Form2->BitBtn5->isHidden());
    IniSettings().Write("ShowHiddenFunctions", "1");
    Form2->FormShow();
    QVERIFY(entry->isVisible());
    QVERIFY(!Form2->BitBtn5->isHidden());
    // Reset to "0", so the setting does not carry over into later runs that share the folder.
    IniSettings().Write("ShowHiddenFunctions", "0");
    Form2->hide();
}

void TestPeerPushWindow::screenshot()
{
    // Fills the window with sample values and a status text for the saved shot, then clears the
    // status and hides the window.
    Form38->show();
    Form38->Edit1->setText("QW");
    Form38->Edit2->setText("192.168.1.20");
    Form38->Edit3->setText("10000");
    Form38->StatusBar1->setText(QStringLiteral("发送数据： 12"));
    test::KeepShot(Form38, QStringLiteral("i36_peer_push_window"));
    Form38->StatusBar1->clear();
    Form38->hide();
}

QTEST_MAIN(TestPeerPushWindow)
#include "test_peer_push_window.moc"
