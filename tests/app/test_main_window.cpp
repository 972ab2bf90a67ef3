// The main window as its user meets it: the show sequence over the settings
// file, the information panel, the saved log, the menu and navigation panel
// opening every window, the stock right, and the serial port buttons.  A
// window test because these are the window's own handlers and wiring.
#include "app/about_dialog.h"
#include "app/all_windows.h"
#include "core/comm_log.h"
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "app/login_window.h"
#include "app/main_menu_windows.h"
#include "app/main_window.h"
#include "core/main_window_settings.h"
#include "core/password_check_dialog.h"
#include "core/shared_state.h"
#include "core/startup.h"
#include "exchange/handheld_import_window.h"
#include "masterdata/product_list_window.h"
#include "printing/inbound_print_info_dialog.h"
#include "printing/print_settings_window.h"
#include "reports/stock_screen_window.h"
#include "stock/order_check_query_window.h"
#include "terminal/server_port_dialog.h"
#include "terminal/terminal_server.h"
#include "terminal/upload_packets.h"
#include "terminal/skipped_records.h"
#include "terminal/skipped_records_dialog.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTcpServer>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>
#include <memory>

using namespace vkt;

namespace
{

// Answers every message box that opens while it lives and keeps its text.
class BoxCatcher
{
  public:
    // Drives the main window (Form2) and the windows wired to it, through Qt Test slots that
    // QTEST_MAIN runs in declaration order against one set of global windows built once in
    // initTestCase. Most show-related slots call Prepare to stop the server, blank the fields and
    // rewrite configinfo.ini in a temporary data folder. They then call FormShow and compare
    // fields, status panels, stored settings and the texts of message boxes. A BoxCatcher alive
    // for the slot records and closes each QMessageBox, so handlers that pop boxes return instead
    // of blocking. Several slots set shared globals such as StockRight, TunnelProcess or the log
    // and put them back before returning.
    BoxCatcher()
    {
        // A 5 ms tick keeps the wait short; the tick also runs inside the nested event loop of a
        // box's exec(), which is how a box opened by a blocking call gets seen and closed.
        timer_.setInterval(5);
        // The lambda captures this; the timer is a member, so it stops with the catcher and never
        // fires on a destroyed object.
        QObject::connect(&timer_, &QTimer::timeout, [this]() {
            // activeModalWidget is null or some other dialog when no message box is up;
            // qobject_cast then yields null and the tick does nothing, so other modal windows are
            // left open.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
                // done(Ok) ends the box's exec with Ok, so code that asks a question sees Ok as
                // the answer.
                box->done(QMessageBox::Ok);
            }
        });
        timer_.start();
    }
    // Texts in the order the boxes appeared; tests compare the whole list or its last entry, and
    // clear it between phases.
    QStringList texts;

  private:
    QTimer timer_;
};

// Exports the log into the folder: the one file written after "保存成功", or empty.
QString ExportLog(const QString &folder, BoxCatcher &boxes)
{
    // Runs synchronously; the caller's catcher answers the success box while ExportLogTo waits on
    // it.
    Form2->ExportLogTo(folder);
    // QDir::Files leaves out "." , ".." and subfolders, so only written files count.
    const QStringList files = QDir(folder).entryList(QDir::Files);
    // Success needs exactly one box, reading 保存成功, and exactly one file; any earlier box already
    // in the catcher also counts as failure, so callers pass a fresh catcher.
    if (boxes.texts != QStringList{QStringLiteral("保存成功")} || files.size() != 1)
        return QString();
    return QDir(folder).filePath(files.first());
}

// The "<missing>" default lets a test tell a key absent from the ini from one written blank;
// showSequence rows expect "<missing>" for keys the show must not write.
QString Settings(const QString &key)
{
    return IniSettings().Read(key, QStringLiteral("<missing>"));
}

// Passed to Prepare to mean: delete configinfo.ini and write none, so the show runs with no
// settings file.
const QString kNone = QStringLiteral("<no file>");

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void showSequence_data();
    void showSequence();
    void takenPortIsTakenOnceFreed();
    void statusTextsFitTheirPanel_data();
    void statusTextsFitTheirPanel();
    void portChangeShownInConfigurationBox();
    void qtTextsInChinese();
    void logKeepsItsNewestLines();
    void serverNameWrittenTrimmed();
    void informationPanelToggles();
    void configurationBox();
    void logExport();
    void plainStocktakeExport();
    void menuAndPanelOpenEveryWindow_data();
    void menuAndPanelOpenEveryWindow();
    void stockRight_data();
    void stockRight();
    void handheldImportIsModal();
    void orderCheckQueryRestores();
    void serialPortButtons();
    void serverHandlersAndKeyboardMode();
    void shellConnectsWindows();
    void skippedUploadsShowInTheStatusBar();
    void screenshots();
    void trayIconWaitsForLogin();
    void exitPaths();

  private:
    void Prepare(const QString &ini);
    // The temporary data folder for the whole run, created in initTestCase and removed with the
    // test object.
    std::unique_ptr<test::TempDataFolder> folder_;
};

void TestMainWindow::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    // Settings with a free port, so the first show can listen without colliding with anything on
    // the machine.
    folder_->WriteSettings(test::FreePortSettings());
    // Builds the global windows (Form1, Form2, Form23 and the rest) that every slot below reaches
    // directly.
    CreateAllWindows();
    QVERIFY(Form1 && Form2);
    // A logged-in employee "01": the tray hint compared in showSequence is built from this code.
    Form1->CurrentEmployee = QStringLiteral("01");
    Form1->LoggedIn = true;
    // The address lookup is replaced so the IP field and everything after it do not depend on the
    // host's network.
    Form2->AddressLookup = []() { return LocalAddressResult{QStringLiteral("192.0.2.10"), QString()}; };
    BoxCatcher boxes;
    Form2->show();
    // The first show must finish, pop no box and leave the server listening; later slots assume
    // this state.
    QVERIFY(Form2->ShowSequenceDone());
    QCOMPARE(boxes.texts, QStringList());
    QVERIFY(Form2->ServerSocket1->IsListening());
}

// Every show in this test starts from blank fields and a silent server.
void TestMainWindow::Prepare(const QString &ini)
{
    // Stopped first so the next FormShow must start listening itself; a server still listening
    // from an earlier slot would pass the IsListening checks falsely.
    Form2->ServerSocket1->StopListening();
    // Cleared so every value read after a show was written by that show, not left from an earlier
    // one.
    for (QLineEdit *e : {Form2->PORT, Form2->Edit1, Form2->Edit_SHM, Form2->Edit_SHMpw, Form2->IP, Form2->SVNameShow,
                         Form2->SVIPShow, Form2->SVPortShow})
        e->clear();
    Form2->StatusPanels[0]->clear();
    // Panel 1 is reset to the bare label prefix; showSequence then checks the show replaced it
    // with Form1->VersionLabel.
    Form2->StatusPanels[1]->setText(QStringLiteral("版本号："));
    // "Y" here, so a complete show is visible by its change to "N"; an incomplete show leaves it
    // "Y".
    Form2->PasswordVerified = QStringLiteral("Y");
    // The old ini is always deleted; with kNone nothing is written back.
    QFile::remove(folder_->File(QStringLiteral("configinfo.ini")));
    if (ini != kNone)
        folder_->WriteSettings(ini);
}

void TestMainWindow::showSequence_data()
{
    // "%FREE%" in a cell stands for a port test::FreePort returned; showSequence replaces both
    // markers before use.
    QTest::addColumn<QString>("ini"); // "%TAKEN%" stands for a port another program holds
    // Empty means the lookup succeeds; otherwise this string is returned as the lookup's error.
    QTest::addColumn<QString>("addressFailure");
    QTest::addColumn<bool>("mayBeBusy");  // the default port may be taken on this machine
    QTest::addColumn<QString>("message"); // the start of the box the show ends with, if any
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("account");
    // Expected text of Edit_SHMpw, read from FYQpw.
    QTest::addColumn<QString>("tunnelPassword");
    QTest::addColumn<QString>("status"); // status bar, first panel
    QTest::addColumn<QString>("ip");
    // The two printer columns are the stored PrinterIndex and PrinterPage after the show,
    // "<missing>" meaning never written.
    QTest::addColumn<QString>("printerIndex");
    QTest::addColumn<QString>("printerPage");

    // Named so the rows below read as the values they compare.
    const QString missing = QStringLiteral("<missing>");
    const QString listening = QStringLiteral("服务器已经开启，正在监听...");
    // With no file the show falls back to port 10000 and name "QW" and writes no printer keys;
    // mayBeBusy is set since 10000 may be in use on the machine.
    QTest::newRow("no settings file") << kNone << "" << true << ""
                                      << "10000"
                                      << "QW"
                                      << ""
                                      << "" << listening << "192.0.2.10" << missing << missing;
    // The QWname value fills both the name field and the account field.
    QTest::newRow("own server name") << "[Sys]\nport=%FREE%\nQWname=门店一\nFYQpw=pw1\n"
                                     << "" << false << ""
                                     << "%FREE%"
                                     << "门店一"
                                     << "门店一"
                                     << "pw1" << listening << "192.0.2.10" << missing << missing;
    // Blank and all-space printer keys are both written back as "-1"; set keys are left as they
    // are.
    QTest::newRow("blank printer keys") << "[Sys]\nport=%FREE%\nPrinterIndex=\nPrinterPage=  \n"
                                        << "" << false << ""
                                        << "%FREE%"
                                        << "QW"
                                        << ""
                                        << "" << listening << "192.0.2.10"
                                        << "-1"
                                        << "-1";
    QTest::newRow("set printer keys stay") << "[Sys]\nport=%FREE%\nPrinterIndex=1\nPrinterPage=3\n"
                                           << "" << false << ""
                                           << "%FREE%"
                                           << "QW"
                                           << ""
                                           << "" << listening << "192.0.2.10"
                                           << "1"
                                           << "3";
    // No server, but a whole window: the status bar says why, the box says
    // it in a sentence with the system's own words after it.
    QTest::newRow("port no number") << "[Sys]\nport=abc\nQWname=门店一\nPrinterIndex=\n"
                                    << "" << false
                                    << "配置文件中的端口“abc”不是整数，服务器没有开始监听。请在【通信端口设置】中重新设置端口。"
                                    << "abc"
                                    << "门店一"
                                    << "门店一"
                                    << "" << "服务器未在监听：端口“abc”不是整数" << "192.0.2.10"
                                    << "-1" << missing;
    // Chinese only, saying what is wrong: 0 is a whole number, but no port.
    QTest::newRow("port zero") << "[Sys]\nport=0\n"
                               << "" << false
                               << "配置文件中的端口“0”不在 1~65535 之间，服务器没有开始监听。请在【通信端口设置】中重新设置端口。"
                               << "0"
                               << "QW"
                               << ""
                               << "" << "服务器未在监听：端口“0”不在 1~65535 之间" << "192.0.2.10" << missing << missing;
    // The status names the taken port and the retry, checked further in takenPortIsTakenOnceFreed.
    QTest::newRow("port taken") << "[Sys]\nport=%TAKEN%\n"
                                << "" << false << "端口 %TAKEN% 已被其他程序占用，服务器没有开始监听。"
                                << "%TAKEN%"
                                << "QW"
                                << ""
                                << "" << "服务器未在监听：端口%TAKEN%被占用，每3秒重试" << "192.0.2.10" << missing
                                << missing;
    // The server listens, the address stays empty, steps after it are not done.
    QTest::newRow("address not found") << "[Sys]\nport=%FREE%\nPrinterIndex=\n"
                                       << kNoLocalAddress << false << kNoLocalAddress << "%FREE%"
                                       << "QW"
                                       << ""
                                       << "" << listening << ""
                                       << "" << missing;
    // As the row before; with both, the IP field stays empty and PrinterIndex, blank in the ini
    // above, is not rewritten to "-1" as in "port no number", so the printer step is one that
    // comes after the address.
    QTest::newRow("no host name") << "[Sys]\nport=%FREE%\n"
                                  << kNoHostName << false << kNoHostName << "%FREE%"
                                  << "QW"
                                  << ""
                                  << "" << listening << "" << missing << missing;
}

void TestMainWindow::showSequence()
{
    QFETCH(QString, ini);
    QFETCH(QString, addressFailure);
    QFETCH(bool, mayBeBusy);
    QFETCH(QString, message);
    QFETCH(QString, port);
    QFETCH(QString, status);
    // Port 0 lets the system choose; the squatter holds that port for the whole row, which makes
    // it the taken port.
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::Any, 0));
    const QString taken = QString::number(squatter.serverPort());
    const QString free = QString::number(test::FreePort());
    // Only these four columns carry the markers; the others are fetched with QTEST as written.
    for (QString *t : {&ini, &message, &port, &status}) {
        t->replace(QStringLiteral("%TAKEN%"), taken);
        t->replace(QStringLiteral("%FREE%"), free);
    }
    Prepare(ini);
    // The failure text is captured by value, so the lambda outlives the fetched variable safely
    // within this row.
    Form2->AddressLookup = [addressFailure]() {
        return addressFailure.isEmpty() ? LocalAddressResult{QStringLiteral("192.0.2.10"), QString()}
                                        : LocalAddressResult{QString(), addressFailure};
    };

    BoxCatcher boxes;
    // FormShow is called directly, so each row reruns the show sequence while the window stays
    // shown.
    Form2->FormShow();

    QCOMPARE(Form2->PORT->text(), port);
    QTEST(Form2->Edit1->text(), "name");
    QTEST(Form2->Edit_SHM->text(), "account");
    QTEST(Form2->Edit_SHMpw->text(), "tunnelPassword");
    // Only the "no settings file" row may land here, when port 10000 is held on this machine; then
    // only the box count, the status prefix and the IP are checked.
    if (mayBeBusy && !Form2->ServerSocket1->IsListening()) {
        // Another program holds port 10000: the status bar says so, and the
        // rest of the window is filled all the same.
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(Form2->StatusText(0).startsWith(QStringLiteral("服务器未在监听：")));
        QCOMPARE(Form2->IP->text(), QStringLiteral("192.0.2.10"));
        return;
    }
    // A row without a message expects no box at all; with one, exactly one box whose text starts
    // with it.
    QCOMPARE(boxes.texts.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QVERIFY2(boxes.texts.first().startsWith(message), qPrintable(boxes.texts.first()));
    // Whether the server should listen is read off the expected status: only the listening
    // sentence means it does.
    const bool listening = status == QStringLiteral("服务器已经开启，正在监听...");
    QCOMPARE(Form2->ServerSocket1->IsListening(), listening);
    QCOMPARE(Form2->StatusText(0), status);
    // Panel 1 must now equal the version label, replacing the prefix Prepare left.
    QCOMPARE(Form2->StatusText(1), Form1->VersionLabel);
    QTEST(Form2->IP->text(), "ip");
    QTEST(Settings("PrinterIndex"), "printerIndex");
    QTEST(Settings("PrinterPage"), "printerPage");

    // Readers of the shared members find usable values however far the show went.
    QCOMPARE(Form2->PageKinds.size(), 6);
    QCOMPARE(Form2->PageKinds.at(3), QStringLiteral("58mm POS 打印模板 (串口)"));
    QCOMPARE(Form2->HandheldFileNames,
             (QStringList{QStringLiteral("基本资料.TXT"), QStringLiteral("未传.TXT"), QStringLiteral("进销存.TXT")}));
    // complete means the address lookup succeeded, so the steps after it ran.
    const bool complete = addressFailure.isEmpty();
    QCOMPARE(Form2->PasswordVerified, complete ? QStringLiteral("N") : QStringLiteral("Y"));
    // After a complete show the configuration box mirrors IP and port; after an incomplete one it
    // keeps the blanks Prepare set.
    QCOMPARE(Form2->SVIPShow->text(), complete ? Form2->IP->text() : QString());
    QCOMPARE(Form2->SVPortShow->text(), complete ? Form2->PORT->text() : QString());
    if (complete) {
        QCOMPARE(Form2->SVNameShow->text(), Form2->Edit1->text());
        QCOMPARE(Form2->ServerSocket1->ServerName, Form2->Edit1->text());
        // The tray hint combines the version label and the logged-in employee "01" set in
        // initTestCase.
        QCOMPARE(Form2->TrayHint(), TrayHint(Form1->VersionLabel, QStringLiteral("01")));
    }
    // Saved only for rows that failed to listen yet completed: "port no number", "port zero" and
    // "port taken".
    if (!qEnvironmentVariableIsEmpty("VKT_SCREENSHOT_DIR") && !listening && complete) {
        // The window after a failed start, for a person to look at.
        Form2->raise();
        QTest::qWait(50);
        Form2->grab().save(QDir(qEnvironmentVariable("VKT_SCREENSHOT_DIR"))
                               .filePath(QStringLiteral("main_window_failed_start_%1.png").arg(QTest::currentDataTag())
                                             .replace(QLatin1Char(' '), QLatin1Char('_'))));
    }
}

// A port another program holds was left for good: it is tried again every
// few seconds, and taken once freed, the status bar saying so throughout.
void TestMainWindow::takenPortIsTakenOnceFreed()
{
    // Held in a unique_ptr so it can be destroyed halfway through, freeing the port.
    auto squatter = std::make_unique<QTcpServer>();
    QVERIFY(squatter->listen(QHostAddress::Any, 0));
    const QString port = QString::number(squatter->serverPort());
    Prepare(QStringLiteral("[Sys]\nport=%1\n").arg(port));
    BoxCatcher boxes;
    Form2->FormShow();
    QCOMPARE(Form2->StatusText(0), QStringLiteral("服务器未在监听：端口%1被占用，每3秒重试").arg(port));
    // The whole sentence, and the box's, in the panel's tooltip.
    QVERIFY2(Form2->StatusPanels[0]->toolTip().startsWith(
                 QStringLiteral("服务器未在监听：端口%1已被其他程序占用，每3秒重试一次。\n端口 %1 已被其他程序占用，服务器没有开始监听").arg(port)),
             qPrintable(Form2->StatusPanels[0]->toolTip()));
    QVERIFY(!Form2->ServerSocket1->IsListening());
    // Not listening yet retrying is the state the status text describes.
    QVERIFY(Form2->ServerSocket1->IsRetryingListen());
    // Destroying the squatter closes its socket and frees the port for the server's next retry.
    squatter.reset();
    // Four retry intervals leave room for a retry that fired just before the port was freed.
    QTRY_VERIFY_WITH_TIMEOUT(Form2->ServerSocket1->IsListening(), 4 * TerminalServer::kListenRetryMs);
    // The server takes the port from the settings, not a different one.
    QCOMPARE(Form2->ServerSocket1->Port(), quint16(port.toUInt()));
    QCOMPARE(Form2->StatusText(0), QStringLiteral("服务器已经开启，正在监听..."));
    // Once listening, the tooltip with the old failure is emptied.
    QCOMPARE(Form2->StatusPanels[0]->toolTip(), QString());
    QVERIFY(!Form2->ServerSocket1->IsRetryingListen());
}

void TestMainWindow::statusTextsFitTheirPanel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip"); // the start of the tooltip
    const QString box = QStringLiteral("端口 65535 无法打开……");
    // Each row carries the text and tooltip that the status function builds for the case.
    auto row = [](const char *name, const ServerStatus &s) { QTest::newRow(name) << s.text << s.tip; };
    row("listening", ListeningStatus());
    row("port no number", PortNotNumberStatus(QStringLiteral("端口“abc”不是整数"), QStringLiteral("配置文件中的端口“abc”不是整数……")));
    // The same box text is passed to every port failure so only the reason differs between rows.
    row("port taken", PortFailureStatus(QStringLiteral("65535"), QStringLiteral("已被其他程序占用"), 3, box));
    row("no rights", PortFailureStatus(QStringLiteral("65535"), QStringLiteral("没有使用权限"), 0, box));
    row("cannot open", PortFailureStatus(QStringLiteral("65535"),
                                         QStringLiteral("无法打开（The address is protected by the system）"), 0, box));
    row("database lost", DatabaseLostStatus(QStringLiteral("db.example.com:5432"), 2));
}

// Whatever the first status panel says fits its 300 pixels: the busy port's
// sentence was cut ("每3秒…"); the whole of it is in the tooltip.
void TestMainWindow::statusTextsFitTheirPanel()
{
    QFETCH(QString, text);
    QFETCH(QString, tip);
    QLabel *panel = Form2->StatusPanels[0];
    // The width the label can actually draw text in: its contents width less the margin on both
    // sides and the indent.
    const int room = panel->contentsRect().width() - 2 * panel->margin() - panel->indent();
    // On failure the message shows the text, its measured width and the room, so an overflow is
    // easy to size.
    QVERIFY2(panel->fontMetrics().horizontalAdvance(text) <= room,
             qPrintable(QStringLiteral("%1: %2 > %3").arg(text).arg(panel->fontMetrics().horizontalAdvance(text)).arg(room)));
    // The tooltip is checked only for the two rows whose whole sentence must survive there after
    // the panel text was cut.
    if (QTest::currentDataTag() == QLatin1String("port taken"))
        QVERIFY(tip.startsWith(QStringLiteral("服务器未在监听：端口65535已被其他程序占用，每3秒重试一次。\n") + QStringLiteral("端口 65535")));
    if (QTest::currentDataTag() == QLatin1String("cannot open"))
        QVERIFY(tip.startsWith(QStringLiteral("服务器未在监听：端口65535无法打开（The address is protected by the system）。")));
}

// The port dialog moves the server; the configuration box shows the new port.
void TestMainWindow::portChangeShownInConfigurationBox()
{
    const QString first = QString::number(test::FreePort());
    // The server starts on one free port so a change to a second can be seen.
    Prepare(QStringLiteral("[Sys]\nport=%1\n").arg(first));
    Form2->AddressLookup = []() { return LocalAddressResult{QStringLiteral("192.0.2.10"), QString()}; };
    BoxCatcher boxes;
    Form2->FormShow();
    QVERIFY(Form2->ServerSocket1->IsListening());
    QCOMPARE(Form2->SVPortShow->text(), first);
    // A free port found by listening on port 0, then closed so the dialog's server can take it.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::Any, 0));
    const QString port = QString::number(probe.serverPort());
    probe.close();
    Form23->show();
    // The dialog reads its new port from Edit1; BitBtn1 applies it.
    Form23->Edit1->setText(port);
    QTest::mouseClick(Form23->BitBtn1, Qt::LeftButton);
    // The result box may come after event processing, so this waits up to 2 seconds for it.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 2000);
    QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("设置成功")), qPrintable(boxes.texts.join(QLatin1Char('|'))));
    // The move reaches the server, the PORT field and the configuration box alike.
    QCOMPARE(Form2->ServerSocket1->Port(), quint16(port.toInt()));
    QCOMPARE(Form2->PORT->text(), port);
    QCOMPARE(Form2->SVPortShow->text(), port);
    Form23->hide();
    if (!qEnvironmentVariableIsEmpty("VKT_SCREENSHOT_DIR")) {
        Form2->raise();
        QTest::qWait(50);
        Form2->grab().save(QDir(qEnvironmentVariable("VKT_SCREENSHOT_DIR")).filePath(QStringLiteral("main_window_port_changed.png")));
    }
}

// Qt's own buttons and file dialogs speak Chinese once the translation is in.
void TestMainWindow::qtTextsInChinese()
{
    // False when the Qt translations cannot be loaded; the message names the package that supplies
    // them.
    QVERIFY2(InstallChineseQtTexts(*qApp), "qt6-translations-l10n is not installed");
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("保存成功"),
                    QMessageBox::Ok | QMessageBox::Cancel, Form2);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    QCOMPARE(box.windowTitle(), QStringLiteral("提示"));
    QFileDialog files(Form2, QStringLiteral("Directory Name"), folder_->Path());
    // The non-native dialog is made of Qt widgets, so its buttons can be found as QPushButton
    // children.
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setFileMode(QFileDialog::Directory);
    QStringList buttons;
    for (QPushButton *b : files.findChildren<QPushButton *>())
        buttons << b->text();
    QVERIFY2(buttons.contains(QStringLiteral("取消")), qPrintable(buttons.join(QLatin1Char(','))));
    // The rest only saves images of the two dialogs for a person to look at.
    const QString out = qEnvironmentVariable("VKT_SCREENSHOT_DIR");
    if (out.isEmpty())
        return;
    box.show();
    QTest::qWait(100);
    box.grab().save(QDir(out).filePath(QStringLiteral("message_box.png")));
    box.hide();
    files.show();
    QTest::qWait(300);
    files.grab().save(QDir(out).filePath(QStringLiteral("file_dialog.png")));
    files.hide();
}

// The log keeps its newest lines; the export writes exactly those.
void TestMainWindow::logKeepsItsNewestLines()
{
    Form1->Log().Clear();
    // total is 20000 + 2500 = 22500 lines, numbered 0 to 22499.
    const int total = CommLog::kMaxLines + 2500;
    for (int i = 0; i < total; ++i)
        Form1->Log().Add(QStringLiteral("提示|%1").arg(i));
    // Pinned so the numbers below hold: 22500 added, 2500 oldest dropped.
    QCOMPARE(CommLog::kMaxLines, 20000);
    QCOMPARE(Form1->Log().Count(), 20000);
    QCoreApplication::processEvents(); // the view hears of a turn's lines at its end
    QCOMPARE(Form2->LogView->model()->rowCount(), 20000);
    QCOMPARE(Form1->Log().Line(0), QStringLiteral("提示|2500"));
    QCOMPARE(Form1->Log().Line(19999), QStringLiteral("提示|%1").arg(total - 1));
    QTemporaryDir dir;
    BoxCatcher boxes;
    const QString file = ExportLog(dir.path(), boxes);
    QVERIFY(!file.isEmpty());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // 20000 lines each ending in CRLF split on '\n' give 20001 pieces, the last one empty.
    QCOMPARE(lines.size(), 20001); // the last CRLF leaves an empty piece
    // Lines are written in GBK; splitting on '\n' leaves each piece's '\r' at its end.
    QCOMPARE(lines.first(), ToGbk(QStringLiteral("提示|2500\r")));
    // Cleared so later slots start with an empty log.
    Form1->Log().Clear();
}

void TestMainWindow::serverNameWrittenTrimmed()
{
    Prepare(test::FreePortSettings());
    // Setting the text alone writes the setting; no show or button is needed.
    Form2->Edit1->setText(QStringLiteral("  门店B  "));
    // The stored name and the server's name are trimmed, while the configuration box shows the
    // text as typed.
    QCOMPARE(Settings("QWname"), QStringLiteral("门店B"));
    QCOMPARE(Form2->SVNameShow->text(), QStringLiteral("  门店B  "));
    QCOMPARE(Form2->ServerSocket1->ServerName, QStringLiteral("门店B"));
}

void TestMainWindow::informationPanelToggles()
{
    const QString closed = QStringLiteral("↑单击此处 显示服务器配置信息  通信日志↑");
    const QString open = QStringLiteral("↓单击此处 隐藏服务器配置信息  通信日志↓");
    // The panel starts closed after the first show.
    QCOMPARE(Form2->SVisShow, QStringLiteral("NO"));
    QCOMPARE(Form2->ServerInfoShow->text(), closed);
    QCOMPARE(Form2->ServerInfo->height(), 0);

    // A record logged while the panel is closed: the log shows its end once opened.
    for (int i = 0; i < 300; ++i)
        Form2->REVLIST->Add(QStringLiteral("0"));
    Form2->REVLIST->Add(QStringLiteral("RK-D1-CK001|P1,1,2024-01-05 10:00:00,01"));
    Form2->REVLIST->ScrollToEnd();
    QCoreApplication::processEvents();

    QTest::mouseClick(Form2->ServerInfoShow, Qt::LeftButton);
    // The open panel is 464 pixels high; QTRY lets the layout settle first.
    QTRY_COMPARE(Form2->ServerInfo->height(), 464);
    QCOMPARE(Form2->SVisShow, QStringLiteral("YES"));
    QScrollBar *bar = Form2->LogView->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // Opening scrolls the log to its last line, the record added while closed.
    QTRY_COMPARE(bar->value(), bar->maximum());
    QCOMPARE(Form2->ServerInfoShow->text(), open);
    // The panel lies above the toggle and the status bar, which stay visible.
    QTRY_VERIFY(Form2->ServerInfo->geometry().bottom() < Form2->ServerInfoShow->geometry().top());
    // The status bar still ends within the window with the panel open.
    QVERIFY(Form2->StatusBar1->geometry().bottom() <= Form2->height());

    QTest::mouseClick(Form2->ServerInfoShow, Qt::LeftButton);
    // A second click closes it again and restores the flag and label.
    QTRY_COMPARE(Form2->ServerInfo->height(), 0);
    QCOMPARE(Form2->SVisShow, QStringLiteral("NO"));
    QCOMPARE(Form2->ServerInfoShow->text(), closed);
}

void TestMainWindow::configurationBox()
{
    // Visible here because the window is shown; the two buttons hide and show the box.
    QVERIFY(Form2->SVShow->isVisible());
    QTest::mouseClick(Form2->CloseSVShow, Qt::LeftButton);
    QVERIFY(!Form2->SVShow->isVisible());
    QTest::mouseClick(Form2->OpenSVShow, Qt::LeftButton);
    QVERIFY(Form2->SVShow->isVisible());
}

void TestMainWindow::logExport()
{
    Form1->Log().Clear();
    // Two lines give an exact expected file content below.
    Form1->Log().Add(QStringLiteral("提示|RK-DH20260101-CK001|6901234567890,1"));
    Form1->Log().Add(QStringLiteral("0"));
    QCoreApplication::processEvents(); // the view hears of a turn's lines at its end
    QCOMPARE(Form2->LogView->model()->rowCount(), 2);

    QTemporaryDir dir;
    BoxCatcher boxes;
    const QString file = ExportLog(dir.path(), boxes);
    QVERIFY(!file.isEmpty());
    const QString name = QFileInfo(file).fileName();
    // The name is 数据备份- followed by 14 digits and .txt.
    QVERIFY2(QRegularExpression(QStringLiteral("^数据备份-\\d{14}\\.txt$")).match(name).hasMatch(), qPrintable(name));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // GBK bytes with each line ending in CRLF, the last one included.
    QCOMPARE(f.readAll(), ToGbk(QStringLiteral("提示|RK-DH20260101-CK001|6901234567890,1\r\n0\r\n")));

    // A folder that cannot take the file: the error is shown, nothing else.
    Form2->ExportLogTo(dir.filePath(QStringLiteral("missing/folder")));
    // The catcher already holds the success box, so the error is the second.
    QCOMPARE(boxes.texts.size(), 2);
    QVERIFY(boxes.texts.last() != QStringLiteral("保存成功"));
}

void TestMainWindow::plainStocktakeExport()
{
    // The button is hidden unless hidden functions are asked for; its export
    // writes one file per record head.
    QVERIFY(Form2->BitBtn4->isHidden());
    QVERIFY(Form2->BitBtn3->isHidden());
    // The key is appended after the free-port settings, so it lands in the same section.
    Prepare(test::FreePortSettings() + QStringLiteral("ShowHiddenFunctions=1\n"));
    Form2->FormShow();
    QVERIFY(!Form2->BitBtn4->isHidden());
    QVERIFY(!Form2->BitBtn3->isHidden());
    // So is the menu entry "客户资料下载".
    QAction *customerDownload = Form2->findChild<QAction *>(QStringLiteral("N36"));
    QVERIFY(customerDownload);
    QCOMPARE(customerDownload->text(), QStringLiteral("客户资料下载"));
    QVERIFY(customerDownload->isVisible());
    // A show without the key hides the button and entry again, so the flag is read on every show.
    Prepare(test::FreePortSettings());
    Form2->FormShow();
    QVERIFY(Form2->BitBtn4->isHidden());
    QVERIFY(!customerDownload->isVisible());
    // Three records under two heads: the two PD-D1-CK001 records go into one file though not
    // adjacent, so two files are expected.
    Form2->ServerSocket1->PlainData = {QStringLiteral("PD-D1-CK001|A,1"), QStringLiteral("PD-D2-CK001|C,3"),
                                       QStringLiteral("PD-D1-CK001|B,2")};
    QTemporaryDir dir;
    BoxCatcher boxes;
    QVERIFY(Form2->ExportPlainStocktakeTo(dir.path()));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("保存成功")});
    // Sorted by name so the D1 file comes before the D2 file.
    QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 2);
    QVERIFY(files.at(0).startsWith(QStringLiteral("普通盘点-PD-D1-CK001-")));
    QVERIFY(files.at(1).startsWith(QStringLiteral("普通盘点-PD-D2-CK001-")));
    // A record without "|" stops the export with its message, and no "保存成功".
    Form2->ServerSocket1->PlainData << QStringLiteral("PD-D3");
    QVERIFY(!Form2->ExportPlainStocktakeTo(dir.path()));
    // The success box of the first export plus this error make two.
    QCOMPARE(boxes.texts.size(), 2);
    QVERIFY(boxes.texts.last() != QStringLiteral("保存成功"));
    Form2->ServerSocket1->PlainData.clear();
}

void TestMainWindow::menuAndPanelOpenEveryWindow_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<bool>("isMenu");
    // StockRight entries are covered by stockRight; Modal ones by handheldImportIsModal, since a
    // modal window would block trigger and the catcher closes only message boxes.
    for (const NavEntry &e : MenuEntries())
        if (e.how != OpenHow::StockRight && e.how != OpenHow::Modal)
            QTest::newRow(qPrintable(QStringLiteral("menu %1 %2").arg(e.handler, QString::fromUtf8(e.caption))))
                << QString::fromLatin1(e.handler) << true;
    for (const NavEntry &e : NavigationEntries())
        if (e.how != OpenHow::StockRight)
            QTest::newRow(qPrintable(QStringLiteral("panel %1 %2").arg(e.handler, QString::fromUtf8(e.caption))))
                << QString::fromLatin1(e.handler) << false;
}

void TestMainWindow::menuAndPanelOpenEveryWindow()
{
    QFETCH(QString, handler);
    QFETCH(bool, isMenu);
    // The same list the row came from; if two entries share a handler, the last one is used.
    const auto &list = isMenu ? MenuEntries() : NavigationEntries();
    const NavEntry *entry = nullptr;
    for (const NavEntry &e : list)
        if (QLatin1String(e.handler) == handler)
            entry = &e;
    QVERIFY(entry);
    // The entry hands back the window it opens.
    QWidget *w = entry->window();
    QVERIFY(w);
    // Hidden first, so visibility after the click shows the handler opened it.
    w->hide();
    // A stand-in for the window's peer-push button, visible before each opening.
    QWidget *peer = nullptr;
    // For HidePeerPush entries the window's peer button is found by name, or created under that
    // name, and made visible before each opening.
    if (entry->how == OpenHow::HidePeerPush) {
        peer = w->findChild<QWidget *>(QString::fromLatin1(entry->peerButton));
        if (!peer)
            peer = new QPushButton(QStringLiteral("网络同步"), w);
        peer->setObjectName(QString::fromLatin1(entry->peerButton));
        peer->setVisible(true);
    }
    // Both pick modes start at SELECT, so a handler that resets one to NOR shows at the end.
    Form1->CustomerPickMode = QStringLiteral("SELECT");
    Form1->StorePickMode = QStringLiteral("SELECT");

    // Opening twice brings the same window to the front; nothing is duplicated.
    for (int round = 0; round < 2; ++round) {
        if (isMenu) {
            auto *action = Form2->MainMenu1->findChild<QAction *>(handler);
            QVERIFY2(action, qPrintable(handler));
            // The caption is checked once, and only for entries that have one.
            if (round == 0 && *entry->caption)
                QCOMPARE(action->text(), QString::fromUtf8(entry->caption));
            action->trigger();
        } else {
            auto *button = Form2->MianShow->findChild<QPushButton *>(handler);
            QVERIFY2(button, qPrintable(handler));
            QCOMPARE(button->text(), QString::fromUtf8(entry->caption));
            // CKDB_Key opens on a press of either button: right in the first round, left in the
            // second.
            if (handler == QLatin1String("CKDB_Key"))
                QTest::mousePress(button, round == 0 ? Qt::RightButton : Qt::LeftButton); // opens on any press
            else
                QTest::mouseClick(button, Qt::LeftButton);
        }
        // The window title names which window failed to open.
        QVERIFY2(w->isVisible(), qPrintable(w->windowTitle()));
        if (peer)
            QVERIFY(!peer->isVisible());
        // Shown again so the second round also sees the opening hide it.
        if (peer)
            peer->setVisible(true);
    }
    // Only CustomerList entries set the customer mode to NOR, only StoreList entries the store
    // mode; every other entry leaves SELECT.
    QCOMPARE(Form1->CustomerPickMode,
             entry->how == OpenHow::CustomerList ? QStringLiteral("NOR") : QStringLiteral("SELECT"));
    QCOMPARE(Form1->StorePickMode, entry->how == OpenHow::StoreList ? QStringLiteral("NOR") : QStringLiteral("SELECT"));
    w->hide();
}

void TestMainWindow::stockRight_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("opens");
    // Each right is tried from the menu entry and from the panel's block.
    for (bool menu : {true, false}) {
        const char *where = menu ? "menu 库存管理" : "block 仓库管理";
        QTest::newRow(qPrintable(QStringLiteral("%1, right show").arg(where))) << menu << "show" << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, right unshow").arg(where))) << menu << "unshow" << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, no right read").arg(where))) << menu << "" << false;
        // "Show" differs from "show" only in case, and does not open: the comparison is
        // case-sensitive.
        QTest::newRow(qPrintable(QStringLiteral("%1, other case").arg(where))) << menu << "Show" << false;
    }
}

void TestMainWindow::stockRight()
{
    QFETCH(bool, fromMenu);
    QFETCH(QString, right);
    QFETCH(bool, opens);
    // Hidden first so visibility afterwards comes from this opening.
    Form12->hide();
    Form1->StockRight = right;
    BoxCatcher boxes;
    if (fromMenu) {
        auto *action = Form2->MainMenu1->findChild<QAction *>(QStringLiteral("N3"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("库存管理"));
        // The entry has no submenu, so triggering it opens directly.
        QVERIFY(!action->menu());
        action->trigger();
    } else {
        QTest::mouseClick(Form2->MianShow->findChild<QPushButton *>(QStringLiteral("CKGL_Key")), Qt::LeftButton);
    }
    QCOMPARE(Form12->isVisible(), opens);
    // A denied right pops exactly one box and leaves the window closed; a granted one pops none.
    QCOMPARE(boxes.texts, opens ? QStringList() : QStringList{QStringLiteral("您没有权限查看库存！")});
    Form12->hide();
    // Restored so later slots find the stock right granted.
    Form1->StockRight = QStringLiteral("show");
}

void TestMainWindow::handheldImportIsModal()
{
    bool wasModal = false;
    // trigger blocks while the modal window runs, so the check runs from a 20 ms timer inside its
    // event loop.
    QTimer::singleShot(20, [&]() {
        wasModal = UploadData->isVisible() && UploadData->isModal() && QApplication::activeModalWidget() == UploadData;
        // Closing ends the modal loop and lets trigger return.
        UploadData->close();
    });
    Form2->MainMenu1->findChild<QAction *>(QStringLiteral("N34"))->trigger();
    // trigger() returns only once the modal window has gone.
    QVERIFY(wasModal);
    QVERIFY(!UploadData->isVisible());
    // Not modal after closing, so a later plain show of the window is not modal.
    QVERIFY(!UploadData->isModal());
}

void TestMainWindow::orderCheckQueryRestores()
{
    // Minimized first; the menu entry must bring it back to normal.
    Form10->showMinimized();
    QVERIFY(Form10->isMinimized());
    Form2->MainMenu1->findChild<QAction *>(QStringLiteral("N19"))->trigger();
    QVERIFY(Form10->isVisible());
    QVERIFY(!Form10->isMinimized());
    Form10->hide();
}

void TestMainWindow::serialPortButtons()
{
    BoxCatcher boxes;
    // "关闭" before any opening: the button can be pressed and says so.
    QVERIFY(Form2->BitBtn2->isEnabled());
    // Closing before any opening shows a box whose text starts with a newline.
    Form2->BitBtn2->click();
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("\n串口未打开！")});

    // An empty list: "打开" tries an empty name.
    Form2->ComboBox1->clear();
    Form2->BitBtn1Click();
    QCOMPARE(boxes.texts.last(), QStringLiteral("\n打开端口失败\n端口被占用"));
    // The handle reads -1 after a failed opening and 0 after closing, as checked further below.
    QCOMPARE(Form2->SerialPrinterHandle.Handle(), -1);
    QVERIFY(Form2->BitBtn1->isEnabled());
    // After a failed opening both buttons are as they were.
    QVERIFY(Form2->BitBtn2->isEnabled());
    Form2->BitBtn2->click();
    QCOMPARE(boxes.texts.last(), QStringLiteral("\n串口未打开！"));
    boxes.texts.clear();

    // The rest needs a pair of linked pseudo-terminals from socat.
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        QSKIP("socat is not installed");
    QProcess socat;
    // Two pty endpoints joined together; -d -d makes socat write their names and its start to
    // standard error.
    socat.start(QStringLiteral("socat"), {"-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"});
    QVERIFY(socat.waitForStarted());
    QByteArray err;
    QDeadlineTimer deadline(10000);
    // Standard error is read until socat reports the transfer loop or 10 seconds pass.
    while (!err.contains("starting data transfer loop") && !deadline.hasExpired()) {
        socat.waitForReadyRead(200);
        err += socat.readAllStandardError();
    }
    QStringList ptys;
    // Each "PTY is <path>" line gives one endpoint; exactly two are expected.
    auto it = QRegularExpression(QStringLiteral("PTY is (\\S+)")).globalMatch(QString::fromLocal8Bit(err));
    while (it.hasNext())
        ptys << it.next().captured(1);
    QCOMPARE(ptys.size(), 2);

    // The far endpoint receives whatever is written to the near one.
    QSerialPort far(ptys.at(1));
    QVERIFY(far.open(QIODevice::ReadOnly));
    // The port's controls sit in the information panel.
    Form2->ServerInfoShowClick();
    QTRY_VERIFY(Form2->BitBtn1->height() > 0 && Form2->BitBtn1->isVisible());
    // The second entry is a path that does not exist; selecting it later shows it is never opened.
    Form2->ComboBox1->addItems({ptys.at(0), QStringLiteral("/dev/vkt-no-such-port")});
    Form2->ComboBox1->setCurrentIndex(0);
    QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
    QVERIFY(Form2->SerialPrinterHandle.IsOpen());
    // An open port disables "打开" and enables "关闭".
    QVERIFY(!Form2->BitBtn1->isEnabled());
    QVERIFY(Form2->BitBtn2->isEnabled());
    // Choosing another port has no effect on the open one.
    Form2->ComboBox1->setCurrentIndex(1);
    // Receipt text is sent as GBK bytes.
    const QByteArray bytes = ToGbk(QStringLiteral("出库小票\r\n"));
    QVERIFY(Form2->SerialPrinterHandle.Write(bytes));
    QByteArray got;
    QDeadlineTimer readDeadline(5000);
    // Bytes may arrive in pieces, so reading continues until all have come or 5 seconds pass.
    while (got.size() < bytes.size() && !readDeadline.hasExpired()) {
        far.waitForReadyRead(100);
        got += far.readAll();
    }
    QCOMPARE(got, bytes);
    QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
    QCOMPARE(Form2->SerialPrinterHandle.Handle(), 0);
    QVERIFY(Form2->BitBtn1->isEnabled());
    QVERIFY(!Form2->BitBtn2->isEnabled());
    // No box appeared since the list was cleared before socat started.
    QCOMPARE(boxes.texts.size(), 0);
    // Closes the panel opened above.
    Form2->ServerInfoShowClick();
    socat.terminate();
    socat.waitForFinished();
}

void TestMainWindow::serverHandlersAndKeyboardMode()
{
    const TerminalHandlers &h = Form2->ServerSocket1->Handlers;
    // The shell sets all five terminal handlers.
    QVERIFY(h.OnAppDownload && h.OnQueryIndex && h.OnQuery && h.OnPrint && h.OnUpload);
    QVERIFY(Form2->Uploads());
    Form2->CheckBox1->setChecked(true);
    // CheckBox1 sets the upload applier's KeyboardMode both ways.
    QVERIFY(Form2->Uploads()->Applier.KeyboardMode);
    Form2->CheckBox1->setChecked(false);
    QVERIFY(!Form2->Uploads()->Applier.KeyboardMode);
}

// With VKT_SCREENSHOT_DIR set, the window is saved with the information
// panel closed and open, for a person to look at.
// What a window reaches of another it is handed by the shell; the shared
// state is the one the main window shows.
void TestMainWindow::shellConnectsWindows()
{
    // The port dialog drives the very server object the main window owns.
    QCOMPARE(Form23->Server, Form2->ServerSocket1);
    const QString port = Form2->PORT->text();
    // The dialog's port callback writes into the PORT field; the old text is put back afterwards.
    QVERIFY(Form23->PortMoved);
    Form23->PortMoved(QStringLiteral("12345"));
    QCOMPARE(Form2->PORT->text(), QStringLiteral("12345"));
    Form2->PORT->setText(port);
    QVERIFY(Form27->PreviewA4 && Form27->Preview241);
    QVERIFY(PrintSet->EditTemplate);

    const QStringList printers = Form2->PrinterNames;
    auto list = PrintSet->ListPrinters;
    // The printer list is swapped for a one-name list so its path can be traced.
    PrintSet->ListPrinters = [] { return QStringList{QStringLiteral("Kyocera")}; };
    PrintSet->FormShow();
    // Showing the print settings pushes the list into the main window and into the shared state.
    QCOMPARE(Form2->PrinterNames, QStringList{QStringLiteral("Kyocera")});
    QCOMPARE(vkt::Shared().PrinterNames, QStringList{QStringLiteral("Kyocera")});
    // Both the callback and the window's list are restored for later slots.
    PrintSet->ListPrinters = list;
    Form2->PrinterNames = printers;
    // Same address: the shared state holds the window's serial printer, not a copy.
    QCOMPARE(&vkt::Shared().SerialPrinterHandle, &Form2->SerialPrinterHandle);
    QCOMPARE(vkt::Shared().Session, static_cast<vkt::LoginSession *>(Form1));
}

// An uploaded record kept in SKIPREC instead of applied: the third status
// panel counts them from the table, the latest in its tip, from the show and
// after each batch that kept one.
void TestMainWindow::skippedUploadsShowInTheStatusBar()
{
    QTemporaryDir dir;
    QString error;
    // A fresh Access database in a temporary folder, so the skipped table starts empty.
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), vkt::DbKind::Access, dir.path(), &error), qPrintable(error));
    // Closes the database however the slot ends, including a failed check's early return.
    auto closeAfter = qScopeGuard([] { Form1->Db().Close(); });
    QLabel *panel = Form2->findChild<QLabel *>(QStringLiteral("SkippedRecords"));
    QVERIFY(panel);
    QVERIFY(Form2->Uploads()->TellSkipped);
    // With no skipped records the panel's text and tooltip are both empty.
    Form2->Uploads()->TellSkipped();
    QCOMPARE(panel->text(), QString());
    QCOMPARE(panel->toolTip(), QString());
    // One skipped record: device HT-01, packet 7, its raw line, the database error and the time.
    QVERIFY(vkt::StoreSkippedRecord(Form1->Db(), {QStringLiteral("HT-01"), 7, QStringLiteral("RK-D1-CK001|1234567890,1,t,01"),
                                                 false, QStringLiteral("value too long for type character varying(5)"),
                                                 QStringLiteral("2024-01-05 10:00:00")}));
    Form2->Uploads()->TellSkipped();
    QCOMPARE(panel->text(), QStringLiteral("跳过1"));
    // The tip line shows time, device, packet number padded to two digits ("07") and the raw line.
    QVERIFY2(panel->toolTip().contains(QStringLiteral("2024-01-05 10:00:00  设备 HT-01  包 07：RK-D1-CK001|1234567890,1,t,01")),
             qPrintable(panel->toolTip()));
    // The reworded tip, as the clerk sees it over the panel.
    if (const QString shots = qEnvironmentVariable("VKT_SCREENSHOT_DIR"); !shots.isEmpty()) {
        QToolTip::showText(panel->mapToGlobal(QPoint(0, 0)), panel->toolTip(), panel);
        QTest::qWait(100);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                QVERIFY(w->grab().save(QDir(shots).filePath(QStringLiteral("skipped_panel_tip.png"))));
        QToolTip::hideText();
    }
    // A count of any size is shown whole in the panel's 50 pixels.
    for (int n : {999, 1000, 123456}) {
        vkt::SkippedSummary many;
        many.ok = true;
        many.count = n;
        emit Form2->SkippedWatch()->Changed(many);
        QCOMPARE(panel->text(), QStringLiteral("跳过%1").arg(n));
        QCOMPARE(panel->width(), 50);
        QVERIFY2(panel->fontMetrics().horizontalAdvance(panel->text()) <= panel->width(), qPrintable(panel->text()));
    }
    // Re-reading the table brings back the real count of 1.
    Form2->Uploads()->TellSkipped();
    QCOMPARE(panel->text(), QStringLiteral("跳过1"));
    const QString out = qEnvironmentVariable("VKT_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        Form2->raise();
        QTest::qWait(100);
        QVERIFY(Form2->grab().save(QDir(out).filePath(QStringLiteral("main_window_skipped.png"))));
    }
    // The tip also carries the advice text.
    QVERIFY(panel->toolTip().contains(vkt::kSkippedAdvice));

    // A click opens the list of every record, with the password question
    // of the maintenance window behind its delete.
    QTest::mouseClick(panel, Qt::LeftButton);
    vkt::SkippedRecordsDialog *list = Form2->SkippedList();
    QVERIFY(list);
    QVERIFY(list->isVisible());
    // The list holds the one record stored above.
    QCOMPARE(list->Rows().size(), 1);
    QCOMPARE(list->Rows().first().deviceId, QStringLiteral("HT-01"));
    QVERIFY(list->CheckPassword);
    list->close();

    // Entered by hand and deleted from the table by other hands: the timer's
    // look brings the panel back to its normal look.
    vkt::DbGateway outside;
    QVERIFY2(outside.Open(Form1->Db().Params(), &error), qPrintable(error));
    QVERIFY(outside.Exec(QStringLiteral("DELETE FROM SKIPREC")).Ok());
    outside.Close();
    // The watch checks the table at least once a minute.
    QVERIFY(Form2->SkippedWatch()->Timer().interval() <= 60000);
    QSignalSpy changed(Form2->SkippedWatch(), &vkt::SkippedRecordsWatch::Changed);
    Form2->SkippedWatch()->Check();
    // The result comes as a signal, so this waits up to 10 seconds for it.
    QVERIFY(changed.wait(10000));
    QCOMPARE(panel->text(), QString());
    QCOMPARE(panel->toolTip(), QString());
    // An empty panel drops the clickable cursor and looks as before.
    QCOMPARE(panel->cursor().shape(), Qt::ArrowCursor);
    // An empty panel opens nothing.
    QTest::mouseClick(panel, Qt::LeftButton);
    // The list closed above stays closed.
    QVERIFY(!list->isVisible());
}

void TestMainWindow::screenshots()
{
    const QString out = qEnvironmentVariable("VKT_SCREENSHOT_DIR");
    if (out.isEmpty())
        QSKIP("VKT_SCREENSHOT_DIR not set");
    // Two log lines so the open panel's log is not empty in the image.
    Form1->Log().Add(QStringLiteral("提示|已连接：HT-01"));
    Form1->Log().Add(QStringLiteral("Warn|Database Connect Failed"));
    Form2->raise();
    QTest::qWait(100);
    QVERIFY(Form2->grab().save(QDir(out).filePath(QStringLiteral("main_window_closed.png"))));
    // Open for one image and closed again, so the window is left as it was.
    Form2->ServerInfoShowClick();
    QTest::qWait(100);
    QVERIFY(Form2->grab().save(QDir(out).filePath(QStringLiteral("main_window_open.png"))));
    Form2->ServerInfoShowClick();
    for (QWidget *w : {static_cast<QWidget *>(TestPW), static_cast<QWidget *>(Form39)}) {
        w->show();
        QTest::qWait(100);
        // Each image is named after the window's class.
        QVERIFY(w->grab().save(QDir(out).filePath(w->metaObject()->className() + QStringLiteral(".png"))));
        w->hide();
    }
}

void TestMainWindow::trayIconWaitsForLogin()
{
    // Hidden and logged out, so any showing must come from the handlers below.
    Form2->hide();
    Form1->LoggedIn = false;
    Form2->MianTrayIconClick();
    Form2->N38Click();
    // Neither the tray click nor N38Click shows the window while nobody is logged in.
    QVERIFY(!Form2->isVisible());
    Form1->LoggedIn = true;
    Form2->MianTrayIconClick();
    QVERIFY(Form2->isVisible());
}

// Both ways out post a product row still being edited; only the window's
// close stops the tunnel program, and only the one this program started.
void TestMainWindow::exitPaths()
{
    QString error;
    // A fresh database in the data folder, holding the JBZL product table.
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    auto *model = new QSqlTableModel(Form14, Form1->Db().Database());
    model->setTable(QStringLiteral("JBZL"));
    // Manual submit keeps an inserted row pending until something posts it.
    model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    QVERIFY(model->select());
    auto *grid = new QTableView(Form14);
    // The grid carries the object name DBGrid1; the checks after each exit show its pending row
    // was posted.
    grid->setObjectName(QStringLiteral("DBGrid1"));
    grid->setModel(model);
    auto addRow = [&](const QString &code) {
        QSqlRecord rec = model->record();
        rec.setValue(QStringLiteral("条码"), code);
        rec.setValue(QStringLiteral("名称"), QStringLiteral("电饭煲"));
        QVERIFY(model->insertRecord(-1, rec));
        QVERIFY(model->isDirty());
    };
    // Reads the stored name for a barcode, or an empty string when no row has it.
    auto stored = [&](const QString &code) {
        DbResult r = Form1->Db().Exec(QStringLiteral("SELECT 名称 FROM JBZL WHERE 条码 = ?"), {code});
        return r.Next() ? r.Value(0).toString() : QString();
    };

    // Two sleep processes: only tunnel is handed to the window, so stranger shows that other
    // processes are left alone.
    QProcess tunnel, stranger;
    tunnel.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    stranger.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(tunnel.waitForStarted() && stranger.waitForStarted());
    Form2->TunnelProcess = &tunnel;

    // The tray's "退出": the row is saved, the login window closes, the tunnel runs on.
    Form1->show();
    addRow(QStringLiteral("6900000000011"));
    // The tray's exit posts the row and hides the login window but leaves the tunnel running.
    Form2->N39Click();
    QCOMPARE(stored(QStringLiteral("6900000000011")), QStringLiteral("电饭煲"));
    QVERIFY(!model->isDirty());
    QVERIFY(!Form1->isVisible());
    QCOMPARE(tunnel.state(), QProcess::Running);

    // The window's close: saved as well, and our tunnel program stopped.
    Form1->show();
    addRow(QStringLiteral("6900000000028"));
    // Closing the window posts the row too and stops the tunnel process it was given.
    Form2->close();
    QCOMPARE(stored(QStringLiteral("6900000000028")), QStringLiteral("电饭煲"));
    QVERIFY(!Form1->isVisible());
    QCOMPARE(tunnel.state(), QProcess::NotRunning);
    QCOMPARE(stranger.state(), QProcess::Running);
    // Stopped here, and the pointer cleared so the window holds no pointer to the local QProcess
    // after the slot.
    stranger.kill();
    stranger.waitForFinished();
    Form2->TunnelProcess = nullptr;
}

// Creates the QApplication the windows need and runs the slots in order.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
