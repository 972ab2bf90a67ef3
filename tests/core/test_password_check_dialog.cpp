// The password re-check dialog as its caller uses it: shown modally, it
// leaves "Y" in Form2->PasswordVerified only after the right password.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "core/modal_widget.h"
#include "core/password_check_dialog.h"
#include "db/gateway.h"
#include "db/password_hash.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace vkt;

class TestPasswordCheckDialog : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void tries();
    void closedWithoutPassword();
    void modalForTheCaller();
    void askedAgainAfterRefusal_data();
    void askedAgainAfterRefusal();
    void secondTryInOneQuestion_data();
    void secondTryInOneQuestion();
    void cleanupTestCase();

  private:
    void Type(const QString &text);
    std::unique_ptr<test::TempDataFolder> folder_;
};

void TestPasswordCheckDialog::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    folder_->WriteSettings(test::FreePortSettings());
    new TForm1;
    new TForm2;
    new TTestPW;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    QVERIFY(Form1->Db()
                .Exec(QStringLiteral("INSERT INTO YG (员工编号, 员工姓名, 密码) VALUES (?, ?, ?)"),
                      {"07", "王五", HashPassword("Abc123")})
                .Ok());
    Form1->CurrentEmployee = QStringLiteral("07");
}

void TestPasswordCheckDialog::init()
{
    TestPW->hide();
    TestPW->PW->clear();
    Form2->PasswordVerified = QStringLiteral("Y"); // a verdict left from an earlier check
}

void TestPasswordCheckDialog::Type(const QString &text)
{
    TestPW->PW->setFocus();
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, TestPW->PW, Qt::Key_unknown, c, Qt::NoModifier);
}

void TestPasswordCheckDialog::tries()
{
    TestPW->show();
    QCOMPARE(Form2->PasswordVerified, QStringLiteral("N"));
    QCOMPARE(TestPW->Warn->text(), QStringLiteral("当前操作需要 验证账号密码，才能继续执行。"));
    QCOMPARE(TestPW->PW->echoMode(), QLineEdit::Password);
    QCOMPARE(TestPW->PW->maxLength(), 50);

    // Blank: the red message, still "N", still open.
    Type(QStringLiteral("   "));
    QTest::mouseClick(TestPW->Ok, Qt::LeftButton);
    QCOMPARE(TestPW->InputWarn->text(), QStringLiteral("密码不能为空！"));
    QCOMPARE(Form2->PasswordVerified, QStringLiteral("N"));
    QVERIFY(TestPW->isVisible());

    // Wrong: the message, and the refused text gone for the next try.
    TestPW->PW->clear();
    QCOMPARE(TestPW->InputWarn->text(), QString()); // any change clears the message
    Type(QStringLiteral("abc123"));
    QTest::mouseClick(TestPW->Ok, Qt::LeftButton);
    QCOMPARE(TestPW->InputWarn->text(), QStringLiteral("密码不对，请重新输入！"));
    QCOMPARE(TestPW->PW->text(), QString());
    QCOMPARE(Form2->PasswordVerified, QStringLiteral("N"));
    QVERIFY(TestPW->isVisible());

    // The first keystroke takes the red message away.
    Type(QStringLiteral(" "));
    QCOMPARE(TestPW->InputWarn->text(), QString());

    // Right, with blanks around it: "Y", the edit emptied, the dialog gone.
    TestPW->PW->clear();
    Type(QStringLiteral(" Abc123 "));
    QTest::keyClick(TestPW->PW, Qt::Key_Return);
    QCOMPARE(Form2->PasswordVerified, QStringLiteral("Y"));
    QCOMPARE(TestPW->PW->text(), QString());
    QVERIFY(!TestPW->isVisible());

    // The next showing starts from "N" again.
    TestPW->show();
    QCOMPARE(Form2->PasswordVerified, QStringLiteral("N"));
}

void TestPasswordCheckDialog::closedWithoutPassword()
{
    TestPW->show();
    Type(QStringLiteral("Abc123"));
    TestPW->close();
    QCOMPARE(Form2->PasswordVerified, QStringLiteral("N"));
    QVERIFY(!TestPW->isVisible());
}

void TestPasswordCheckDialog::modalForTheCaller()
{
    TestPW->Warn->setText(QStringLiteral("即将用盘点库存覆盖当前库存"));
    bool modal = false;
    QTimer::singleShot(20, [&]() {
        modal = QApplication::activeModalWidget() == TestPW;
        Type(QStringLiteral("Abc123"));
        QTest::mouseClick(TestPW->Ok, Qt::LeftButton);
    });
    ShowModal(TestPW);
    // ShowModal returns once the dialog is gone; the caller reads the verdict.
    QVERIFY(modal);
    QCOMPARE(Form2->PasswordVerified, QStringLiteral("Y"));
    QVERIFY(!TestPW->isVisible());
}

void TestPasswordCheckDialog::askedAgainAfterRefusal_data()
{
    QTest::addColumn<bool>("closedByEscape");
    QTest::newRow("Escape") << true;
    QTest::newRow("closed") << false;
}

// As the maintenance window, the skipped records and the stock update ask:
// a refused try, the question closed, then asked again: it starts empty, so
// the right password alone is what is checked.
void TestPasswordCheckDialog::askedAgainAfterRefusal()
{
    QFETCH(bool, closedByEscape);
    QString warnAfterRefusal, textAfterRefusal;
    QTimer::singleShot(0, [&]() {
        Type(QStringLiteral("111111"));
        QTest::keyClick(TestPW->PW, Qt::Key_Return);
        warnAfterRefusal = TestPW->InputWarn->text();
        textAfterRefusal = TestPW->PW->text();
        test::KeepShot(TestPW, QStringLiteral("password_question_refused"));
        if (closedByEscape)
            QTest::keyClick(TestPW->PW, Qt::Key_Escape);
        else
            TestPW->close();
    });
    QVERIFY(!AskPasswordAgain(QStringLiteral("删除跳过记录需要验证账号密码，才能继续执行。")));
    QCOMPARE(warnAfterRefusal, QStringLiteral("密码不对，请重新输入！"));
    QCOMPARE(textAfterRefusal, QString());
    QVERIFY(!TestPW->isVisible());

    QString textWhenAsked = QStringLiteral("?"), warnWhenAsked = QStringLiteral("?");
    QTimer::singleShot(0, [&]() {
        textWhenAsked = TestPW->PW->text();
        warnWhenAsked = TestPW->InputWarn->text();
        test::KeepShot(TestPW, QStringLiteral("password_question_asked_again"));
        Type(QStringLiteral("Abc123"));
        QTest::keyClick(TestPW->PW, Qt::Key_Return);
        if (TestPW->isVisible())
            TestPW->close(); // refused: the check below says so
    });
    QVERIFY(AskPasswordAgain(QStringLiteral("删除跳过记录需要验证账号密码，才能继续执行。")));
    QCOMPARE(textWhenAsked, QString());
    QCOMPARE(warnWhenAsked, QString());
    QCOMPARE(Form2->PasswordVerified, QStringLiteral("Y"));
}

void TestPasswordCheckDialog::secondTryInOneQuestion_data()
{
    QTest::addColumn<QString>("firstTry");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("wrong") << QStringLiteral("111111") << QStringLiteral("密码不对，请重新输入！");
    QTest::newRow("blank") << QStringLiteral("  ") << QStringLiteral("密码不能为空！");
}

// Within one question, as the maintenance window, the stock update and the
// skipped records' delete ask: a refused try, then the right password typed
// as a user types it after the red message.  It replaces the refused text
// (not added to it), so the second try is taken.
void TestPasswordCheckDialog::secondTryInOneQuestion()
{
    QFETCH(QString, firstTry);
    QFETCH(QString, refusal);
    QString warnAfterRefusal;
    bool stillAsking = false;
    QTimer::singleShot(0, [&]() {
        Type(firstTry);
        QTest::keyClick(TestPW->PW, Qt::Key_Return);
        warnAfterRefusal = TestPW->InputWarn->text();
        stillAsking = TestPW->isVisible();
        test::KeepShot(TestPW, QStringLiteral("password_question_second_try_") + QTest::currentDataTag());
        Type(QStringLiteral("Abc123"));
        QTest::keyClick(TestPW->PW, Qt::Key_Return);
        if (TestPW->isVisible())
            TestPW->close(); // refused again: the check below says so
    });
    QVERIFY(AskPasswordAgain(QStringLiteral("数据恢复会替换当前数据库，需要验证账号密码，才能继续执行。")));
    QCOMPARE(warnAfterRefusal, refusal);
    QVERIFY(stillAsking);
    QCOMPARE(Form2->PasswordVerified, QStringLiteral("Y"));
    QVERIFY(!TestPW->isVisible());
}

void TestPasswordCheckDialog::cleanupTestCase()
{
    delete TestPW;
    delete Form2;
    delete Form1;
}

QTEST_MAIN(TestPasswordCheckDialog)
#include "test_password_check_dialog.moc"
