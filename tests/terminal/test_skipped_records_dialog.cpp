// The list of skipped records the "跳过N" panel opens: it shows every record
// newest first, and its delete takes the chosen rows only after the password
// question of the maintenance window: after a wrong password, or none,
// nothing is deleted.  A window test: the question is the real dialog.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/password_check_dialog.h"
#include "terminal/skipped_records_dialog.h"
#include "window_test_helpers.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolTip>
#include <QtTest>

using namespace vkt;

namespace
{
// Answers the boxes (the question with Yes) and the password dialog: types
// password once, and closes the dialog when that was refused (noting why).
class Answerer : public QObject
{
  public:
    QStringList texts;
    QString password; // empty: the dialog is closed untyped
    // Else typed key by key, as a user types, one try after each refusal.
    QStringList typed;
    QStringList refusals;
    int passwordAsked = 0;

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
            box->button(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok)->click();
        } else if (w == TestPW && TestPW->isVisible() && (!typed.isEmpty() || tries_ > 0)) {
            if (tries_ > 0 && TestPW->InputWarn->text().isEmpty()) {
                TestPW->close(); // the last try taken: nothing more to type
                return;
            }
            if (tries_ > 0)
                refusals << TestPW->InputWarn->text();
            if (typed.isEmpty()) {
                TestPW->close();
                return;
            }
            ++tries_;
            if (tries_ == 1)
                ++passwordAsked;
            TestPW->PW->setFocus();
            for (const QChar c : typed.takeFirst())
                QTest::sendKeyEvent(QTest::KeyAction::Click, TestPW->PW, Qt::Key_unknown, c, Qt::NoModifier);
            QTest::keyClick(TestPW->PW, Qt::Key_Return);
        } else if (w == TestPW && TestPW->isVisible()) {
            if (!TestPW->InputWarn->text().isEmpty()) {
                refusals << TestPW->InputWarn->text();
                TestPW->PW->clear();
                TestPW->close();
            } else if (TestPW->PW->text().isEmpty() && !password.isEmpty()) {
                ++passwordAsked;
                TestPW->PW->setText(password);
                TestPW->OkClick();
            } else {
                ++passwordAsked;
                TestPW->close();
            }
        }
    }
    QTimer timer_;
    int tries_ = 0;
};
} // namespace

class SkippedRecordsDialogTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void deleteAfterThePassword_data();
    void deleteAfterThePassword();
    void messageCellTip();

  private:
    std::unique_ptr<test::TempDataFolder> folder_;
};

void SkippedRecordsDialogTest::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    folder_->WriteSettings(QStringLiteral("[Sys]\nport=0\n"));
    new TForm1;
    new TTestPW;
}

void SkippedRecordsDialogTest::deleteAfterThePassword_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("list");
}

void SkippedRecordsDialogTest::deleteAfterThePassword()
{
    QFETCH(int, kind);
    QString error;
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind(kind), folder_->Path(), &error), qPrintable(error));
    auto closeAfter = qScopeGuard([] { Form1->Db().Close(); });
    Form1->CurrentEmployee = QStringLiteral("01");
    const QStringList devices = {"HT-01", "HT-02", "HT-03"};
    for (int i = 0; i < devices.size(); ++i)
        QVERIFY(StoreSkippedRecord(Form1->Db(), {devices.at(i), i + 1,
                                                 QStringLiteral("RK-D%1-CK001|69012345678%1,1,2024-01-05 10:00:00,01").arg(i),
                                                 false,
                                                 i == 1 ? QStringLiteral("refused by test Unable to fetch row")
                                                        : QStringLiteral("value too long for type character varying(5)"),
                                                 QStringLiteral("2024-01-05 10:0%1:00").arg(i)}));
    SkippedRecordsDialog list(Form1->Db());
    list.CheckPassword = AskPasswordAgain;
    int deleted = 0;
    list.Deleted = [&] { ++deleted; };
    list.Reload();
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(list.Grid->rowCount(), 3);
    QCOMPARE(list.Grid->item(0, 1)->text(), QStringLiteral("HT-03")); // newest first
    QCOMPARE(list.CountLabel->text(), QStringLiteral("共 3 条。"));
    QVERIFY(list.Advice->text().contains(kSkippedAdvice));
    // The database's words, without the driver's that a record kept before still holds.
    QCOMPARE(list.Grid->item(1, 5)->text(), QStringLiteral("refused by test"));
    QCOMPARE(list.Grid->horizontalHeaderItem(4)->text(), QStringLiteral("上传原文"));

    const QString shots = qEnvironmentVariable("VKT_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        QVERIFY(list.grab().save(QDir(shots).filePath(QStringLiteral("skipped_records_%1.png").arg(kind))));

    // The newest and the oldest chosen.
    auto choose = [&] {
        list.Grid->clearSelection();
        for (int row : {0, 2})
            list.Grid->selectionModel()->select(list.Grid->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    auto stored = [] {
        return test::DumpRows(Form1->Db(), QStringLiteral("SELECT DeviceId FROM SKIPREC ORDER BY Id"));
    };
    {
        // A wrong password, then the dialog closed: nothing goes.
        choose();
        Answerer a;
        a.password = QStringLiteral("wrong");
        list.DeleteClick();
        QCOMPARE(a.passwordAsked, 1);
        QCOMPARE(a.refusals, QStringList{QStringLiteral("密码不对，请重新输入！")});
        QVERIFY2(a.texts.value(0).contains(QStringLiteral("将删除所选的 2 条跳过记录")), qPrintable(a.texts.join('|')));
        QCOMPARE(stored(), (QStringList{"HT-01", "HT-02", "HT-03"}));
        QCOMPARE(deleted, 0);
    }
    {
        // The dialog closed without a password: nothing goes either.
        choose();
        Answerer a;
        list.DeleteClick();
        QCOMPARE(a.passwordAsked, 1);
        QCOMPARE(stored(), (QStringList{"HT-01", "HT-02", "HT-03"}));
        QCOMPARE(deleted, 0);
    }
    {
        // The super account's password: exactly the two chosen go.
        choose();
        Answerer a;
        a.password = QStringLiteral("604827");
        list.DeleteClick();
        QCOMPARE(a.passwordAsked, 1);
        QCOMPARE(a.refusals, QStringList());
        QCOMPARE(stored(), QStringList{"HT-02"});
        QCOMPARE(deleted, 1);
        QCOMPARE(list.Grid->rowCount(), 1);
        QCOMPARE(list.Grid->item(0, 1)->text(), QStringLiteral("HT-02"));
        QCOMPARE(list.CountLabel->text(), QStringLiteral("共 1 条。"));
    }
    {
        // Nothing chosen: told so, no password asked.
        list.Grid->clearSelection();
        Answerer a;
        list.DeleteClick();
        QCOMPARE(a.passwordAsked, 0);
        QCOMPARE(a.texts, QStringList{QStringLiteral("请先选中要删除的记录。")});
        QCOMPARE(stored(), QStringList{"HT-02"});
    }
    {
        // A wrong password, then the right one typed in the same question:
        // the refused one is gone from the field, the second try is taken.
        list.Grid->selectRow(0);
        Answerer a;
        a.typed = {QStringLiteral("wrong"), QStringLiteral("604827")};
        list.DeleteClick();
        QCOMPARE(a.passwordAsked, 1);
        QCOMPARE(a.refusals, QStringList{QStringLiteral("密码不对，请重新输入！")});
        QCOMPARE(stored(), QStringList());
        QCOMPARE(deleted, 2);
    }
    list.close();
}

// The 数据库消息 column is narrow: a message that does not fit is read whole
// in the cell's tip, shown where the pointer rests on the cell.
void SkippedRecordsDialogTest::messageCellTip()
{
    QString error;
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    auto closeAfter = qScopeGuard([] { Form1->Db().Close(); });
    const QString message =
        QStringLiteral("ERROR:  触发器拒绝：入库数量不能为负数，请核对后重新上传\n"
                       "CONTEXT:  PL/pgSQL function rk_check_quantity() line 4 at RAISE\n(P0001)");
    QVERIFY(StoreSkippedRecord(Form1->Db(), {QStringLiteral("HT-01"), 3, QStringLiteral("RK-D1-CK001|6901,-1,t,01"),
                                             false, message, QStringLiteral("2024-01-05 10:00:00")}));
    SkippedRecordsDialog list(Form1->Db());
    list.Reload();
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QRect cell = list.Grid->visualRect(list.Grid->model()->index(0, 5));
    QVERIFY(!cell.isEmpty());
    // Narrower than the message: the cell alone does not show it.
    QVERIFY(list.Grid->fontMetrics().horizontalAdvance(message.section(QLatin1Char('\n'), 0, 0)) > cell.width());
    QCursor::setPos(list.Grid->viewport()->mapToGlobal(cell.center()));
    QHelpEvent help(QEvent::ToolTip, cell.center(), list.Grid->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list.Grid->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), message);
    test::KeepScreen(QStringLiteral("skipped_records_message_tip"));
    QToolTip::hideText();
    list.close();
}

QTEST_MAIN(SkippedRecordsDialogTest)
#include "test_skipped_records_dialog.moc"
