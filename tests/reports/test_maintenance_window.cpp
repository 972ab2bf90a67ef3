// The maintenance window as the user meets it: who may use it, which panels
// show, and what the clearing asks before it empties anything.  A window test
// because the questions, the password re-check and the refusals live in the
// window's handlers.  With VKT_SHOTS set to a folder it saves pictures of the
// window there.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "copy_write_gate.h"
#include "core/password_check_dialog.h"
#include "core/shared_state.h"
#include "reports/maintenance_window.h"
#include "test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace vkt;

namespace
{

// Answers the boxes the window opens: questions from a list (No when it runs
// out), the password dialog with a password or by closing it.
class Answerer : public QObject
{
  public:
    QStringList texts;
    QList<QMessageBox::StandardButton> answers;
    QString password; // empty: the dialog is closed
    int passwordAsked = 0;
    // Run before a question is answered, while it is up.
    std::function<void()> whileAsked;

    Answerer()
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, &Answerer::Tick);
        timer_.start();
    }

  private:
    void Tick()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            texts << box->text();
            // A click, not done(): the static question returns the button clicked.
            if ((box->standardButtons() & QMessageBox::Yes) && whileAsked) {
                timer_.stop();
                const auto once = std::exchange(whileAsked, nullptr);
                once();
                timer_.start();
            }
            if (box->standardButtons() & QMessageBox::Yes)
                box->button(answers.isEmpty() ? QMessageBox::No : answers.takeFirst())->click();
            else
                box->button(QMessageBox::Ok)->click();
        } else if (w == TestPW && TestPW->isVisible()) {
            ++passwordAsked;
            if (password.isEmpty()) {
                TestPW->close();
            } else {
                TestPW->PW->setText(password);
                TestPW->OkClick();
            }
        }
    }
    QTimer timer_;
};

} // namespace

class TestMaintenanceWindow : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void layout();
    void hiddenPanels();
    void subAccountRefused();
    void nothingTicked();
    void clearing_data();
    void clearing();
    void exitDuringJob_data();
    void exitDuringJob();
    void cleanupTestCase();

  private:
    int Count(const QString &table);
    void Shot(const QString &name);
    std::unique_ptr<test::TempDataFolder> folder_;
};

void TestMaintenanceWindow::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    folder_->WriteSettings(QStringLiteral("[Sys]\nport=0\n"));
    new TForm1;
    new TTestPW;
    new TForm16;
    ConnectWindows();
    QString error;
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    Form1->DbConnected = 1;
}

void TestMaintenanceWindow::init()
{
    Form16->hide();
    folder_->WriteSettings(QStringLiteral("[Sys]\nport=0\n"));
    Form1->CurrentEmployee = QStringLiteral("01");
    for (QCheckBox *c : Form16->findChildren<QCheckBox *>())
        c->setChecked(false);
    QVERIFY(Form1->Db().Exec(QStringLiteral("DELETE FROM RK")).Ok());
    QVERIFY(Form1->Db().Exec(QStringLiteral("INSERT INTO RK (条码, 入库数量) VALUES ('A', 1)")).Ok());
}

int TestMaintenanceWindow::Count(const QString &table)
{
    DbResult r = Form1->Db().Exec(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return r.Next() ? r.Value(0).toInt() : -1;
}

void TestMaintenanceWindow::Shot(const QString &name)
{
    const QString dir = qEnvironmentVariable("VKT_SHOTS");
    if (dir.isEmpty())
        return;
    QTest::qWait(100);
    QVERIFY(Form16->grab().save(QDir(dir).filePath(name)));
}

void TestMaintenanceWindow::layout()
{
    Form16->show();
    QCOMPARE(Form16->windowTitle(), QStringLiteral("数据维护"));
    QCOMPARE(Form16->size(), QSize(544, 339));
    QCOMPARE(Form16->GroupBox3->title(), QStringLiteral("数据清空"));
    QCOMPARE(Form16->BitBtn3->text(), QStringLiteral("数据清空"));
    const QList<QPair<int, QString>> boxes = {
        {1, "基本资料表"}, {2, "入库明细表"}, {3, "出库明细表"}, {7, "库存表"},         {4, "盘点明细表、盘点统计表"},
        {5, "移库明细表"}, {6, "验单明细表"}, {8, "员工表"},     {9, "销售利润统计表"}, {11, "客户资料表"}};
    for (const auto &b : boxes) {
        QCheckBox *c = Form16->CheckBoxes[b.first];
        QCOMPARE(c->text(), b.second);
        QVERIFY(c->isVisible());
        QVERIFY(!c->isChecked());
    }
    QCOMPARE(Form16->CheckBoxes[10]->text(), QStringLiteral("盘点统计表"));
    QVERIFY(!Form16->CheckBoxes[10]->isVisible());
    QVERIFY(!Form16->GroupBox1->isVisible());
    QVERIFY(!Form16->GroupBox2->isVisible());
    for (QPushButton *b : {Form16->BitBtn1, Form16->BitBtn2, Form16->BitBtn3})
        QVERIFY(b->isEnabled());
    // Ticks stay from one showing to the next.
    Form16->CheckBoxes[5]->setChecked(true);
    Shot(QStringLiteral("maintenance_window.png"));
    Form16->hide();
    Form16->show();
    QVERIFY(Form16->CheckBoxes[5]->isChecked());
}

void TestMaintenanceWindow::hiddenPanels()
{
    folder_->WriteSettings(QStringLiteral("[Sys]\nport=0\nShowHiddenFunctions=1\n"));
    Form16->show();
    QVERIFY(Form16->GroupBox1->isVisible());
    QVERIFY(Form16->GroupBox2->isVisible());
    QVERIFY(Form16->CheckBoxes[10]->isVisible());
    QCOMPARE(Form16->GroupBox1->title(), QStringLiteral("数据备份"));
    QCOMPARE(Form16->GroupBox2->title(), QStringLiteral("数据恢复"));
    QCOMPARE(Form16->BitBtn1->text(), QStringLiteral("数据备份"));
    QCOMPARE(Form16->BitBtn2->text(), QStringLiteral("数据恢复"));
    // Everything inside the fixed client area.
    for (QWidget *w : {static_cast<QWidget *>(Form16->GroupBox1), static_cast<QWidget *>(Form16->GroupBox2),
                       static_cast<QWidget *>(Form16->GroupBox3)})
        QVERIFY(QRect(QPoint(), Form16->size()).contains(w->geometry()));
    Form16->CheckBoxes[2]->setChecked(true);
    Shot(QStringLiteral("maintenance_window_all_panels.png"));

    // A backup from the window, run on its worker thread.
    QTemporaryDir backups;
    Form16->ChooseFolder = [&]() { return backups.path(); };
    Answerer answers;
    QSignalSpy done(Form16, &TForm16::JobFinished);
    Form16->BitBtn1->click();
    QVERIFY(done.wait(20000));
    QCOMPARE(Form16->LastResult.message, QStringLiteral("备份成功"));
    QCOMPARE(QDir(backups.path()).entryList(QDir::Files).size(), 1);
    QTRY_COMPARE(answers.texts, QStringList{QStringLiteral("备份成功")});
    QVERIFY(Form16->BitBtn1->isEnabled());

    // And back: a question, the password, then the restore.
    QVERIFY(Form1->Db().Exec(QStringLiteral("DELETE FROM RK")).Ok());
    answers.texts.clear();
    answers.answers = {QMessageBox::Yes};
    answers.password = QStringLiteral("604827");
    Form16->BitBtn2->click();
    QVERIFY(Form16->Busy());
    QVERIFY(!Form16->BitBtn2->isEnabled());
    QVERIFY(done.wait(20000));
    QTRY_COMPARE(answers.texts.size(), 2);
    QVERIFY(answers.texts.at(0).contains(QStringLiteral("替换当前数据库")));
    QVERIFY2(answers.texts.at(1).startsWith(QStringLiteral("恢复成功\n恢复前的数据库保存为 ")),
             qPrintable(answers.texts.at(1)));
    QCOMPARE(answers.passwordAsked, 1);
    QCOMPARE(Count(QStringLiteral("RK")), 1);
    QVERIFY(Form16->BitBtn2->isEnabled());
}

void TestMaintenanceWindow::subAccountRefused()
{
    Form1->CurrentEmployee = QStringLiteral("07");
    Form16->show();
    for (QPushButton *b : {Form16->BitBtn1, Form16->BitBtn2, Form16->BitBtn3})
        QVERIFY(!b->isEnabled());
    int folderAsked = 0;
    Form16->ChooseFolder = [&]() {
        ++folderAsked;
        return QDir::tempPath();
    };
    Form16->CheckBoxes[2]->setChecked(true);
    Answerer answers;
    answers.answers = {QMessageBox::Yes, QMessageBox::Yes};
    answers.password = QStringLiteral("604827");
    // The handlers refuse on their own, whatever the buttons say.
    Form16->BitBtn3Click();
    Form16->BitBtn1Click();
    Form16->BitBtn2Click();
    const QString refusal = QStringLiteral("当前登陆账号 没有数据维护的权限!");
    QCOMPARE(answers.texts, (QStringList{refusal, refusal, refusal}));
    QCOMPARE(answers.passwordAsked, 0);
    QCOMPARE(folderAsked, 0);
    QCOMPARE(Count(QStringLiteral("RK")), 1);
}

void TestMaintenanceWindow::nothingTicked()
{
    Form16->show();
    Answerer answers;
    Form16->BitBtn3->click();
    QCOMPARE(answers.texts, QStringList{QStringLiteral("清空完成")});
    QCOMPARE(answers.passwordAsked, 0);
    QCOMPARE(Count(QStringLiteral("RK")), 1);
}

void TestMaintenanceWindow::clearing_data()
{
    QTest::addColumn<int>("question"); // the answer to the question
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("left"); // RK rows afterwards
    QTest::addColumn<QString>("last");
    QTest::newRow("cleared") << int(QMessageBox::Yes) << "604827" << 1 << 0 << "清空完成";
    QTest::newRow("question declined") << int(QMessageBox::No) << "604827" << 0 << 1 << "";
    QTest::newRow("password cancelled") << int(QMessageBox::Yes) << "" << 1 << 1 << "";
}

// Ticked tables are named in a question, then the password is checked.
void TestMaintenanceWindow::clearing()
{
    QFETCH(int, question);
    QFETCH(QString, password);
    QFETCH(int, asked);
    QFETCH(int, left);
    QFETCH(QString, last);
    Form16->show();
    Form16->CheckBoxes[2]->setChecked(true);
    Form16->CheckBoxes[9]->setChecked(true);
    Answerer answers;
    answers.answers = {QMessageBox::StandardButton(question)};
    answers.password = password;
    Form16->BitBtn3->click();
    QVERIFY(!answers.texts.isEmpty());
    QVERIFY(answers.texts.first().contains(QStringLiteral("入库明细表")));
    QVERIFY(answers.texts.first().contains(QStringLiteral("销售利润统计表")));
    QVERIFY(!answers.texts.first().contains(QStringLiteral("库存表")));
    QCOMPARE(answers.passwordAsked, asked);
    QCOMPARE(Count(QStringLiteral("RK")), left);
    QCOMPARE(answers.texts.size(), last.isEmpty() ? 1 : 2);
    if (!last.isEmpty())
        QCOMPARE(answers.texts.last(), last);
    if (asked)
        QCOMPARE(Shared().PasswordVerified, password.isEmpty() ? QStringLiteral("N") : QStringLiteral("Y"));
}

void TestMaintenanceWindow::exitDuringJob_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<int>("answer");
    QTest::newRow("backup, 否") << false << int(QMessageBox::No);
    QTest::newRow("restore, 是") << true << int(QMessageBox::Yes);
}

// The program's end while a backup or restore runs: the question names the
// job and says it will be stopped.  The job ends while the question is up
// (held at its first write until then): its outcome waits for the answer,
// so no restore swaps in under it.  否: the outcome is handled then; 是:
// nothing of the job stays and the database is as it was.
void TestMaintenanceWindow::exitDuringJob()
{
    QFETCH(bool, restore);
    QFETCH(int, answer);
    folder_->WriteSettings(QStringLiteral("[Sys]\nport=0\nShowHiddenFunctions=1\n"));
    Form16->show();
    QTemporaryDir backups;
    Form16->ChooseFolder = [&]() { return backups.path(); };
    Answerer answers;
    if (restore) {
        // A backup of an empty RK, to restore from.
        QVERIFY(Form1->Db().Exec(QStringLiteral("DELETE FROM RK")).Ok());
        QSignalSpy done(Form16, &TForm16::JobFinished);
        Form16->BitBtn1->click();
        QVERIFY(done.wait(20000));
        QTRY_COMPARE(answers.texts, QStringList{QStringLiteral("备份成功")});
        QVERIFY(Form1->Db().Exec(QStringLiteral("INSERT INTO RK (条码, 入库数量) VALUES ('A', 1)")).Ok());
        answers.texts.clear();
        answers.answers = {QMessageBox::Yes};
        answers.password = QStringLiteral("604827");
    }
    const QStringList dataFiles = QDir(folder_->Path()).entryList(QDir::Files | QDir::Hidden);
    const QStringList backupFiles = QDir(backups.path()).entryList(QDir::Files | QDir::Hidden);

    test::CopyWriteGate gate;
    (restore ? Form16->BitBtn2 : Form16->BitBtn1)->click();
    QVERIFY(gate.WaitReached());
    QVERIFY(Form16->Busy());
    answers.texts.clear();
    answers.answers = {QMessageBox::StandardButton(answer)};
    int rowsWhileAsked = -1;
    bool endWaited = false;
    answers.whileAsked = [&] {
        gate.Open();
        endWaited = QTest::qWaitFor([] { return Form16->EndWaiting(); }, 20000);
        rowsWhileAsked = Count(QStringLiteral("RK"));
    };
    const bool stopped = Form16->StopForExit(Form16);
    QCOMPARE(stopped, answer == QMessageBox::Yes);
    QVERIFY(endWaited);
    QCOMPARE(rowsWhileAsked, 1); // not swapped in under the question
    QVERIFY(!answers.texts.isEmpty());
    const QString question = answers.texts.first();
    QVERIFY2(question.contains(restore ? QStringLiteral("数据恢复正在进行") : QStringLiteral("数据备份正在进行")),
             qPrintable(question));
    QVERIFY2(question.contains(restore ? QStringLiteral("停止数据恢复") : QStringLiteral("停止数据备份")),
             qPrintable(question));
    QVERIFY2(question.contains(restore ? QStringLiteral("当前数据库保持不变") : QStringLiteral("备份没有完成")),
             qPrintable(question));
    if (answer == QMessageBox::No) {
        // The backup's outcome, shown after the answer; the job ran to its end.
        QTRY_COMPARE(answers.texts, (QStringList{question, QStringLiteral("备份成功")}));
        QVERIFY(!Form16->Busy());
        QCOMPARE(QDir(backups.path()).entryList(QDir::Files | QDir::Hidden), QStringList{BackupFileName(Form1->Db().Params())});
    } else {
        // Stopped: no outcome shown, the checked copy gone, the database as it was.
        QVERIFY(!Form16->Busy());
        QTest::qWait(50);
        QCOMPARE(answers.texts, QStringList{question});
        QCOMPARE(QDir(folder_->Path()).entryList(QDir::Files | QDir::Hidden), dataFiles);
        QCOMPARE(QDir(backups.path()).entryList(QDir::Files | QDir::Hidden), backupFiles);
        QCOMPARE(Count(QStringLiteral("RK")), 1);
    }
    Form16->ChooseFolder = nullptr;
}

void TestMaintenanceWindow::cleanupTestCase()
{
    Form1->Db().Close();
}

QTEST_MAIN(TestMaintenanceWindow)
#include "test_maintenance_window.moc"
