// The login window's wiring: keys, buttons, the close mark, dragging, and a
// look at it (a PNG in the build folder).
#include "app/login_window.h"
#include "app/main_window.h"
#include "core/spreadsheet_reader.h"
#include "db/schema.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

using namespace vkt;

// Tests the login window one case at a time. init builds a fresh data folder with settings and a
// new schema whose password is 604827, then shows a new TForm1 and waits until it is active.
// cleanup destroys the window before the folder. The cases drive the window through keys, mouse
// events and its click methods, and read back its fields. Cases that log in first rewrite the
// settings with a free terminal port and create a TForm2. Afterwards they destroy it and set the
// global Form2 to null. Modal dialogs raised inside a blocking call are answered by a timer that
// polls the active modal widget.
class LoginWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layout();
    void enterMovesThenLogsIn();
    void resetButton();
    void closeMarkAndDrag();
    void showsMainWindow();
    void importTemplates_data();
    void importTemplates();
    void refusedPostingsBox();
    void screenshot();

private:
    std::unique_ptr<test::TempDataFolder> folder_;
    std::unique_ptr<TForm1> form_;
};

void LoginWindowTest::init()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    // The inf2 key is what layout later reads back as Caption(2).
    folder_->WriteSettings(QStringLiteral("[Sys]\ninf2=品名\n"));
    DbGateway db;
    DbConnectParams p;
    p.file = folder_->File(QStringLiteral("VKT.db"));
    QVERIFY(db.Open(p));
    // The schema is created with the password the login cases type, and the gateway is closed
    // before the window is built.
    QVERIFY(CreateFreshSchema(db, QStringLiteral("604827")));
    db.Close();
    form_ = std::make_unique<TForm1>();
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void LoginWindowTest::cleanup()
{
    // The window goes first, while the folder it was built on still exists.
    form_.reset();
    folder_.reset();
}

void LoginWindowTest::layout()
{
    QCOMPARE(form_->size(), QSize(450, 350));
    QVERIFY(form_->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(form_->name->text(), QStringLiteral("01"));
    QCOMPARE(form_->password->echoMode(), QLineEdit::Password);
    QCOMPARE(form_->BitBtn1->text(), QStringLiteral("登    录"));
    QCOMPARE(form_->BitBtn2->text(), QStringLiteral("重    置"));
    QCOMPARE(form_->SystemInfo->text(), QStringLiteral("  版本号：VKT-8.3.3.7 家电版"));
    QCOMPARE(form_->Caption(2), QStringLiteral("品名"));
    QCOMPARE(form_->DbConnected, 0);
    QVERIFY(!form_->LoggedIn);
    // Every control lies inside the window.
    for (QWidget *w : form_->findChildren<QWidget *>())
        QVERIFY2(form_->rect().contains(QRect(w->mapTo(form_.get(), QPoint(0, 0)), w->size())),
                 qPrintable(w->objectName()));
}

void LoginWindowTest::enterMovesThenLogsIn()
{
    form_->name->setFocus();
    // Return in the name edit only moves focus; no login is tried, so the warning stays empty.
    QTest::keyClick(form_->name, Qt::Key_Return);
    QVERIFY(form_->password->hasFocus());
    QVERIFY(form_->warn->text().isEmpty());

    // Enter in the password edit is the login button.
    QTest::keyClick(form_->password, Qt::Key_Return);
    // An empty password is refused before any match is tried, and focus stays in the password
    // edit.
    QCOMPARE(form_->warn->text(), QStringLiteral("密码不能为空！"));
    QVERIFY(form_->password->hasFocus());

    QTest::keyClicks(form_->password, QStringLiteral("nope"));
    // The keypad's Enter acts like Return.
    QTest::keyClick(form_->password, Qt::Key_Enter);
    QCOMPARE(form_->warn->text(), QStringLiteral("密码与用户名不匹配，请重新输入！"));
    QVERIFY(form_->isVisible());

    form_->password->clear();
    QTest::keyClicks(form_->password, QStringLiteral("604827"));
    QTest::keyClick(form_->password, Qt::Key_Return);
    // A match clears the warning, takes the employee from the default name "01" and hides the
    // login window.
    QVERIFY(form_->warn->text().isEmpty());
    QVERIFY(form_->LoggedIn);
    QCOMPARE(form_->CurrentEmployee, QStringLiteral("01"));
    QVERIFY(!form_->isVisible());
}

void LoginWindowTest::resetButton()
{
    QTest::keyClicks(form_->password, QStringLiteral("abc"));
    // Reset empties both edits and focuses the name. The following click, with both edits empty,
    // reports the name, so the name is checked before the password.
    QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
    QVERIFY(form_->name->text().isEmpty());
    QVERIFY(form_->password->text().isEmpty());
    QVERIFY(form_->name->hasFocus());
    QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
    QCOMPARE(form_->warn->text(), QStringLiteral("用户名不能为空！"));
    QVERIFY(form_->name->hasFocus());
}

void LoginWindowTest::closeMarkAndDrag()
{
    QVERIFY(!form_->closeMark->autoFillBackground());
    auto hover = [](QWidget *w, QPoint at) {
        // A move with no button pressed is a hover. The close mark fills its background while
        // hovered and clears it when the pointer is over Panel3.
        QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    hover(form_->closeMark, QPoint(5, 5));
    QVERIFY(form_->closeMark->autoFillBackground());
    hover(form_->Panel3, QPoint(100, 30));
    QVERIFY(!form_->closeMark->autoFillBackground());

    const QPoint before = form_->pos();
    // Press at (100,30) and move to (140,50) with the left button held: the window must move by
    // (140-100, 50-30) = (40,20).
    QTest::mousePress(form_->Panel3, Qt::LeftButton, {}, QPoint(100, 30));
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 50), form_->Panel3->mapToGlobal(QPointF(140, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->Panel3, &move);
    QTest::mouseRelease(form_->Panel3, Qt::LeftButton, {}, QPoint(140, 50));
    QCOMPARE(form_->pos(), before + QPoint(40, 20));
}

void LoginWindowTest::showsMainWindow()
{
    // The main window comes after the login window, as at start-up; its
    // terminal server gets a port nobody else uses.
    QTcpServer probe;
    // Listening on port 0 lets the system pick an unused port; it is closed so the main window's
    // terminal server can take it.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    folder_->WriteSettings(QStringLiteral("[Sys]\nport=%1\n").arg(port));
    form_.reset();
    form_ = std::make_unique<TForm1>();
    auto main = std::make_unique<TForm2>();
    form_->show();
    // The tray hint is read through the global Form2, before any login.
    QCOMPARE(Form2->TrayHint(), QStringLiteral("进销存服务器\n版本号：VKT-8.3.3.7 家电版"));

    // Blanks around the password are ignored: " 604827 " logs in.
    form_->password->setText(QStringLiteral(" 604827 "));
    form_->BitBtn1Click();
    QVERIFY(form_->LoggedIn);
    QVERIFY(Form2->isVisible());
    QVERIFY(!form_->isVisible());
    main.reset();
    // The global still pointed at the destroyed window; clearing it keeps later cases from
    // reaching it.
    Form2 = nullptr;
}

void LoginWindowTest::importTemplates_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<int>("sheetCaptions");
    // Cancel writes nothing. With the price right "show" the sheet has all eleven captions; with
    // "unshow" it has ten, without 进价.
    QTest::newRow("cancelled") << true << "show" << 0;
    QTest::newRow("price right: eleven") << false << "show" << 11;
    QTest::newRow("no price right: ten") << false << "unshow" << 10;
}

// The folder is asked for with its caption; cancelling writes nothing.
void LoginWindowTest::importTemplates()
{
    QFETCH(bool, cancel);
    QFETCH(QString, priceRight);
    QFETCH(int, sheetCaptions);
    form_->ColumnCaptions = {"条码", "品名", "货号", "规格", "型号", "进价", "售价", "单位", "备注一", "备注二", "备注三"};
    form_->PriceRight = priceRight;
    const QString target = folder_->File(QStringLiteral("下载"));
    QVERIFY(QDir().mkpath(target));
    QString caption;
    QTimer answer;
    // WriteImportTemplates blocks in the dialog's own loop, so a 10 ms timer finds the dialog from
    // inside it. It stops on the first hit so it answers only once.
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, [&]() {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        caption = dialog->windowTitle();
        if (cancel) {
            dialog->reject();
        } else {
            dialog->setDirectory(target);
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, as its OK button
        }
    });
    answer.start();
    const bool written = form_->WriteImportTemplates();
    QCOMPARE(caption, QStringLiteral("请选择 下载路径"));
    QCOMPARE(written, !cancel);
    const QString sheet = QDir(target).filePath(QStringLiteral("商品资料导入模板.xlsx"));
    const QString text = QDir(target).filePath(QStringLiteral("商品资料导入模板.txt"));
    if (cancel) {
        // A cancelled choice leaves the target folder empty.
        QVERIFY(QDir(target).isEmpty());
        return;
    }
    const SheetReadResult back = ReadSpreadsheet(sheet);
    QVERIFY2(back.ok, qPrintable(back.error));
    QCOMPARE(back.table.header.size(), sheetCaptions);
    QCOMPARE(back.table.header.contains(QStringLiteral("进价")), sheetCaptions == 11);
    // The text template keeps all eleven captions whatever the price right.
    QCOMPARE(ReadTabText(text).table.header, form_->ColumnCaptions);
}

// Rows of one stock key that cannot be merged: after the login a box says
// that terminal postings are refused until the database is mended.
void LoginWindowTest::refusedPostingsBox()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    folder_->WriteSettings(QStringLiteral("[Sys]\nport=%1\n").arg(port));
    {
        DbGateway db;
        DbConnectParams p;
        p.file = folder_->File(QStringLiteral("VKT.db"));
        QVERIFY(db.Open(p));
        // Dropping the key index lets two KC rows share the key (P1, CK001). The trigger aborts
        // every delete on KC, so the two rows cannot be merged.
        QVERIFY(db.Exec(QStringLiteral("DROP INDEX ix_kc_key")).Ok());
        QVERIFY(db.Exec(QStringLiteral("INSERT INTO KC (条码, 仓库, 库存) VALUES ('P1', 'CK001', 1), ('P1', 'CK001', 2)")).Ok());
        QVERIFY(db.Exec(QStringLiteral("CREATE TRIGGER keep_kc BEFORE DELETE ON KC BEGIN SELECT RAISE(ABORT, 'kept'); END"))
                    .Ok());
        db.Close();
    }
    form_.reset();
    form_ = std::make_unique<TForm1>();
    auto main = std::make_unique<TForm2>();
    form_->show();
    QString text;
    QTimer poll;
    // The box is modal inside BitBtn1Click, so a 50 ms poll captures its text, saves a picture and
    // accepts it so the login can go on.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            text = box->text();
            box->grab().save(QStringLiteral(VKT_BUILD_DIR "/login_refusal_box.png"));
            box->accept();
        }
    });
    poll.start(50);
    form_->password->setText(QStringLiteral("604827"));
    form_->BitBtn1Click();
    poll.stop();
    QVERIFY(form_->LoggedIn);
    QVERIFY(Form2->isVisible());
    // The box must name the table with its key columns and say that postings are refused.
    QVERIFY2(text.contains(QStringLiteral("KC (条码, 仓库)")) && text.contains(QStringLiteral("拒收")), qPrintable(text));
    main.reset();
    Form2 = nullptr;
}

void LoginWindowTest::screenshot()
{
    // A warning and three masked characters, so the picture shows the window in use.
    form_->warn->setText(QStringLiteral("密码与用户名不匹配，请重新输入！"));
    QTest::keyClicks(form_->password, QStringLiteral("abc"));
    const QString file = QStringLiteral(VKT_BUILD_DIR "/login_window.png");
    QVERIFY(form_->grab().save(file));
}

QTEST_MAIN(LoginWindowTest)
#include "test_login_window.moc"
