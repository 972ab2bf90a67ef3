// The employee list, the rights window and the barcode rule dialog, driven as
// a user would.  A window test: the "01" buttons' state, the boxes emptied
// and focused, the key filter and the grid clicks are widget behaviour.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "window_test_helpers.h"
#include "core/barcode_cut.h"
#include "core/ini_settings.h"
#include "core/list_frame_widget.h"
#include "core/login.h"
#include "db/password_hash.h"
#include "masterdata/barcode_rule_dialog.h"
#include "masterdata/employee_list_window.h"
#include "masterdata/rights_window.h"
#include "test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace vkt;
using test::BoxCatcher;

namespace
{
// Reads one field from every row of the grid's source model as text, in the model's current row
// order, so a comparison also checks whatever search or sort the window applied last.
QStringList Column(DataGrid *grid, const QString &field)
{
    QStringList out;
    for (int r = 0; r < grid->Source()->rowCount(); ++r)
        out << grid->Source()->Value(r, field).toString();
    return out;
}

// The five buttons whose handlers need the "01" account: add (BitBtn2), delete (BitBtn3), the
// price right (Button1), the name (Button2) and the stock right (Button3). The password button
// BitBtn1 is left out, since a sub-account keeps it.
QList<QPushButton *> SuperButtons()
{
    return {Form15->BitBtn2, Form15->BitBtn3, Form15->Button1, Form15->Button2, Form15->Button3};
}
} // namespace

// QtTest runs the private slots in the order they are declared, and they share one database. Later
// slots rely on what earlier ones left: superAccount adds "20", deletes "0_" and renames "01", and
// employeeList expects exactly those rows.
class EmployeeRightsWindowTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void subAccountSeesOnlyThePassword();
    void superAccount();
    void addMismatchEmptiesRepeat();
    void employeeList();
    void barcodeRule_data();
    void barcodeRule();
    void barcodeRuleKeys();
    void screenshots();

  private:
    // A member so the temporary data folder, and the settings file every window reads, lasts until
    // the test object is destroyed; barcodeRuleKeys rewrites its settings midway.
    std::unique_ptr<test::TempDataFolder> folder_;
};

void EmployeeRightsWindowTest::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    // The settings file is written before CreateAllWindows, so windows that read settings on
    // creation find it.
    folder_->WriteSettings("[Sys]\nport=0\n");
    // The windows are created before the database is opened; Form1 owns the connection the other
    // windows use through Form1->Db().
    CreateAllWindows();
    QString error;
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    // "01" is never inserted, yet the grid later lists it, so the fresh database already holds it.
    // "0_" contains an underscore: deleting "0_" later must remove only that row, and the "0%"
    // search must not find it once it is gone. Every seeded employee's password is the hash of
    // "pw".
    for (const QString &n : {"07", "0_", "12"})
        QVERIFY(
            Form1->Db()
                .Exec("INSERT INTO YG (员工编号, 员工姓名, 密码) VALUES (?, ?, ?)", {n, "员工" + n, HashPassword("pw")})
                .Ok());
    // The list's query holds only number and name, keyed by 员工编号. employeeList counts exactly
    // these two fields and checks that the password column is absent.
    QVERIFY(Form1->OpenQuery(Form1->YG_ADOQuery, "SELECT 员工编号, 员工姓名 FROM YG", {}, {"员工编号"}));
}

// Shown to a sub-account only the password group works; a "01" handler
// called anyway refuses and changes nothing.
void EmployeeRightsWindowTest::subAccountSeesOnlyThePassword()
{
    // "07" is not "01", so the window opens as a sub-account.
    Form1->CurrentEmployee = "07";
    // Only the stock right's row is stored, granted. The radio pairs then show both cases: a
    // missing row reads as hidden and a granted row as shown.
    QVERIFY(Form1->Db().Exec("INSERT INTO ZC (序列号, 注册码) VALUES (?, ?)", {kStockRightKey, kRightGranted}).Ok());
    Form15->show();
    for (QPushButton *b : SuperButtons())
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(Form15->BitBtn1->isEnabled());
    // No price row: 隐藏; the stock row holds the marker: 显示.
    QVERIFY(Form15->RadioButton2->isChecked());
    QVERIFY(Form15->RadioButton3->isChecked());
    // The own-password box masks its text.
    QCOMPARE(Form15->Edit1->echoMode(), QLineEdit::Password);

    // Snapshots of both tables, to prove that none of the direct handler calls below writes
    // anything.
    const QStringList before = test::DumpRows(Form1->Db(), "SELECT 员工编号, 员工姓名 FROM YG ORDER BY 员工编号");
    const QStringList zc = test::DumpRows(Form1->Db(), "SELECT * FROM ZC");
    // Records the text of each message box the handlers raise, in order, so the refusals can be
    // compared as one list.
    BoxCatcher boxes;
    // Each "01" handler is called directly, past its disabled button, with input that would
    // succeed for "01": a new number with matching passwords, an existing number to delete, a new
    // name, and the price right switched to shown.
    Form15->Edit3->setText("55");
    Form15->Edit7->setText("x");
    Form15->Edit4->setText("p");
    Form15->Edit5->setText("p");
    Form15->BitBtn2Click();
    Form15->Edit6->setText("12");
    Form15->BitBtn3Click();
    Form15->Edit8->setText("坏人");
    Form15->Button2Click();
    Form15->RadioButton1->setChecked(true);
    Form15->Button1Click();
    Form15->Button3Click();
    // Delete answers kNoDeleteRight and each of the other four answers kNoEditRight, in call
    // order: add, delete, rename, price right, stock right.
    QCOMPARE(boxes.texts, (QStringList{kNoEditRight, kNoDeleteRight, kNoEditRight, kNoEditRight, kNoEditRight}));
    QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 员工编号, 员工姓名 FROM YG ORDER BY 员工编号"), before);
    QCOMPARE(test::DumpRows(Form1->Db(), "SELECT * FROM ZC"), zc);

    // Its own password it may change; the hash reaches no box.
    Form15->Edit1->setText("neu ");
    Form15->Edit2->setText("neu");
    Form15->BitBtn1Click();
    QCOMPARE(boxes.texts.last(), QString("密码修改成功！"));
    DbResult r = Form1->Db().Exec("SELECT 密码 FROM YG WHERE 员工编号 = '07'");
    QVERIFY(r.Next());
    QVERIFY(VerifyPassword("neu", r.Text("密码")));
    // A stored hash starts with "$argon2"; no recorded box text may carry one.
    for (const QString &t : boxes.texts)
        QVERIFY(!t.contains("$argon2"));
    Form15->hide();
    // Empties ZC so superAccount starts with no right rows.
    QVERIFY(Form1->Db().Exec("DELETE FROM ZC").Ok());
}

void EmployeeRightsWindowTest::superAccount()
{
    // As "01", each of the five buttons must be enabled.
    Form1->CurrentEmployee = "01";
    Form15->show();
    for (QPushButton *b : SuperButtons())
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    // With no rows both read 隐藏.
    QVERIFY(Form15->RadioButton2->isChecked());
    QVERIFY(Form15->RadioButton4->isChecked());

    BoxCatcher boxes;
    // " 20 " is stored trimmed, since the grid then lists "20". The password holds a quote, which
    // must pass as a value and not break the insert.
    Form15->Edit3->setText(" 20 ");
    Form15->Edit7->setText("新人");
    Form15->Edit4->setText("a'b");
    Form15->Edit5->setText("a'b");
    // Real clicks this time: the buttons are enabled, so the click path and the handler are both
    // exercised.
    QTest::mouseClick(Form15->BitBtn2, Qt::LeftButton);
    QCOMPARE(boxes.texts.last(), QString("员工编号添加成功！"));
    QVERIFY(Column(Form13->DBGrid1, "员工编号").contains("20"));
    // The same number again hits the duplicate check, with the message box as the only effect.
    QTest::mouseClick(Form15->BitBtn2, Qt::LeftButton);
    QCOMPARE(boxes.texts.last(), QString("该员工编号已经存在，不可重复添加！"));

    // " 01 " trimmed is "01", which delete refuses outright.
    Form15->Edit6->setText(" 01 ");
    QTest::mouseClick(Form15->BitBtn3, Qt::LeftButton);
    QCOMPARE(boxes.texts.last(), QString("不能删除员工编号01"));
    // "0_" removes only itself; "01", "07" and "12" stay, so the code is matched exactly and not
    // as a LIKE pattern.
    Form15->Edit6->setText("0_");
    QTest::mouseClick(Form15->BitBtn3, Qt::LeftButton);
    QCOMPARE(boxes.texts.last(), QString("删除成功"));
    QCOMPARE(Column(Form13->DBGrid1, "员工编号"), (QStringList{"01", "07", "12", "20"}));
    // A second delete of "0_" finds no row.
    QTest::mouseClick(Form15->BitBtn3, Qt::LeftButton);
    QCOMPARE(boxes.texts.last(), QString("该员工编号不存在！"));

    // The new name lands on the first grid row, "01", which is the signed-in account.
    Form15->Edit8->setText("老板");
    QTest::mouseClick(Form15->Button2, Qt::LeftButton);
    QCOMPARE(boxes.texts.last(), QString("员工姓名设置成功！"));
    QCOMPARE(Column(Form13->DBGrid1, "员工姓名").first(), QString("老板"));

    // The price right is set to shown and then set again. The dump below still holds exactly one
    // price row, so setting it twice does not duplicate it.
    Form15->RadioButton1->setChecked(true);
    QTest::mouseClick(Form15->Button1, Qt::LeftButton);
    QCOMPARE(boxes.texts.last(), QString("设置成功"));
    QTest::mouseClick(Form15->Button1, Qt::LeftButton);
    // The stock right is set to hidden, which stores kRightDenied and not a deleted row.
    Form15->RadioButton4->setChecked(true);
    QTest::mouseClick(Form15->Button3, Qt::LeftButton);
    QCOMPARE(
        test::DumpRows(Form1->Db(), "SELECT 序列号, 注册码 FROM ZC ORDER BY 序列号"),
        (QStringList{QString(kPriceRightKey) + "|" + kRightGranted, QString(kStockRightKey) + "|" + kRightDenied}));
    // Read back at the next show.
    Form15->hide();
    // RadioButton2 is checked by hand while the window is hidden. RadioButton1 being checked after
    // show proves that show reloads the state from ZC rather than keeping the widgets' state.
    Form15->RadioButton2->setChecked(true);
    Form15->show();
    QVERIFY(Form15->RadioButton1->isChecked());
    QVERIFY(Form15->RadioButton4->isChecked());
    Form15->hide();
}

void EmployeeRightsWindowTest::addMismatchEmptiesRepeat()
{
    Form1->CurrentEmployee = "01";
    Form15->show();
    // The focus check needs the window exposed and active before the handler runs.
    QVERIFY(QTest::qWaitForWindowExposed(Form15));
    Form15->activateWindow();
    BoxCatcher boxes;
    Form15->Edit3->setText("30");
    Form15->Edit7->setText("张三");
    Form15->Edit4->setText("one");
    Form15->Edit5->setText("two");
    // Passwords "one" and "two" differ. The handler shows one box, empties only the repeat box,
    // keeps the first, and inserts no row.
    Form15->BitBtn2Click();
    QCOMPARE(boxes.texts, QStringList{"两次输入的密码不一致，请重新输入"});
    QCOMPARE(Form15->Edit5->text(), QString());
    QCOMPARE(Form15->Edit4->text(), QString("one"));
    // The box took the activation; the repeat box is the window's focus.
    QCOMPARE(Form15->focusWidget(), static_cast<QWidget *>(Form15->Edit5));
    // No row for "30" may exist after the refused add.
    QVERIFY(test::DumpRows(Form1->Db(), "SELECT 员工编号 FROM YG WHERE 员工编号 = '30'").isEmpty());
    Form15->hide();
}

void EmployeeRightsWindowTest::employeeList()
{
    // Showing the list opens its grid on the two-field query loaded in initTestCase.
    Form13->show();
    // Only the two columns, never the password.
    QCOMPARE(Form13->DBGrid1->Source()->Fields().count(), 2);
    // The status bar shows the count text for however many rows the grid holds.
    QCOMPARE(Form13->StatusBar1->text(), RowCountText(Form13->DBGrid1->Source()->rowCount()));
    // "0" finds nothing, because no number equals "0". "0%" finds "01" and "07", so a typed % acts
    // as a pattern. "0_" would match too, but superAccount deleted it.
    Form13->Edit1->setText("0");
    QTest::mouseClick(Form13->BitBtn2, Qt::LeftButton);
    QCOMPARE(Column(Form13->DBGrid1, "员工编号"), QStringList());
    QCOMPARE(Form13->StatusBar1->text(), RowCountText(0));
    Form13->Edit1->setText("0%");
    QTest::mouseClick(Form13->BitBtn2, Qt::LeftButton);
    QCOMPARE(Column(Form13->DBGrid1, "员工编号"), (QStringList{"01", "07"}));
    QCOMPARE(Form13->StatusBar1->text(), RowCountText(2));
    // A click copies the number into the box and searches nothing.
    Form13->DBGrid1->SetCurrentRow(1);
    Form13->DBGrid1CellClick();
    // The grid's row 1 is "07" after the "0%" search.
    QCOMPARE(Form13->Edit1->text(), QString("07"));
    QCOMPARE(Column(Form13->DBGrid1, "员工编号").size(), 2);
    // One flag for both columns: ascending, descending, then the other
    // column in the direction the flag says.
    Form13->Edit1->clear();
    // An empty box lists all four employees again before the sort clicks.
    Form13->BitBtn2Click();
    Form13->DBGrid1->TitleClick(0);
    QCOMPARE(Column(Form13->DBGrid1, "员工编号"), (QStringList{"01", "07", "12", "20"}));
    Form13->DBGrid1->TitleClick(0);
    QCOMPARE(Column(Form13->DBGrid1, "员工编号"), (QStringList{"20", "12", "07", "01"}));
    // A third click, on the name column, flips the shared flag back to ascending instead of
    // starting that column fresh.
    Form13->DBGrid1->TitleClick(1);
    QCOMPARE(Form13->DBGrid1->Source()->SortOrder(), Qt::AscendingOrder);
    QCOMPARE(Form13->DBGrid1->Source()->SortField(), QString("员工姓名"));
    Form13->hide();
}

void EmployeeRightsWindowTest::barcodeRule_data()
{
    // CutNum is how many characters to take and StartNum how many to skip. The "Shown" columns are
    // what the boxes hold after saving.
    QTest::addColumn<QString>("cut");   // CutNum typed
    QTest::addColumn<QString>("start"); // StartNum typed
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("cutShown");
    QTest::addColumn<QString>("startShown");
    // Skip 0 and take 5 of 7788160363833: the first five characters, 77881.
    QTest::newRow("skip 0 take 5") << "5"
                                   << "0"
                                   << "7788160363833"
                                   << "77881"
                                   << "5"
                                   << "0";
    // Skip the four characters 2019, then take six: 512345. The rest, 9876543, is dropped.
    QTest::newRow("skip 4 take 6") << "6"
                                   << "4"
                                   << "20195123459876543"
                                   << "512345"
                                   << "6"
                                   << "4";
    // A take of 0 means the rest after the skipped part: 2019ABCDEF minus 2019 leaves ABCDEF.
    QTest::newRow("skip 4 take rest") << "0"
                                      << "4"
                                      << "2019ABCDEF"
                                      << "ABCDEF"
                                      << "0"
                                      << "4";
    // Nothing skipped and nothing limited: the barcode is its own code.
    QTest::newRow("both 0") << "0"
                            << "0"
                            << "2019ABCDEF"
                            << "2019ABCDEF"
                            << "0"
                            << "0";
    // A skip of 12 past a 10-character barcode returns the barcode whole, not an empty code.
    QTest::newRow("skip past the end") << "3"
                                       << "12"
                                       << "2019ABCDEF"
                                       << "2019ABCDEF"
                                       << "3"
                                       << "12";
    // Six skipped leaves four characters. A take of 9 clips to what is there: CDEF.
    QTest::newRow("take more than left") << "9"
                                         << "6"
                                         << "2019ABCDEF"
                                         << "CDEF"
                                         << "9"
                                         << "6";
    // Empty boxes are shown back as 0 and cut as 0 and 0, so the barcode stays whole.
    QTest::newRow("both empty") << ""
                                << ""
                                << "2019ABCDEF"
                                << "2019ABCDEF"
                                << "0"
                                << "0";
    // Only pasting brings these; a negative number is kept and cuts as 0.
    QTest::newRow("pasted negative") << "-3"
                                     << "2"
                                     << "AB12345"
                                     << "12345"
                                     << "-3"
                                     << "2";
    // "x5" is no number, so the box shows 0 and the cut takes the rest after 2: 12345.
    QTest::newRow("pasted text") << "x5"
                                 << "2"
                                 << "AB12345"
                                 << "12345"
                                 << "0"
                                 << "2";
}

void EmployeeRightsWindowTest::barcodeRule()
{
    QFETCH(QString, cut);
    QFETCH(QString, start);
    QFETCH(QString, barcode);
    QFETCH(QString, code);
    QFETCH(QString, cutShown);
    QFETCH(QString, startShown);
    SetSPBarLen->show();
    // setText bypasses the key filter, as a paste would, so negative and non-digit text reaches
    // the save.
    SetSPBarLen->CutNum->setText(cut);
    SetSPBarLen->StartNum->setText(start);
    BoxCatcher boxes;
    QTest::mouseClick(SetSPBarLen->Button1, Qt::LeftButton);
    // Each save answers with exactly one box.
    QCOMPARE(boxes.texts, QStringList{"设置成功"});
    QCOMPARE(SetSPBarLen->CutNum->text(), cutShown);
    QCOMPARE(SetSPBarLen->StartNum->text(), startShown);
    // Form1's cut uses the saved rule immediately, without a restart.
    QCOMPARE(Form1->BarcodeToCode(barcode), code);
    // A fresh IniSettings reads the file back. Length is written as the integer of the shown text,
    // so "" stores "0" and "-3" stores "-3". SPBarStartNum is written as the shown text.
    const IniSettings after;
    QCOMPARE(after.Read("Length"), QString::number(cutShown.toInt()));
    QCOMPARE(after.Read("SPBarStartNum"), startShown);
    SetSPBarLen->hide();
}

// Typing: digits only, Enter in CutNum moves to StartNum, Enter there saves;
// the keys hold for the next start as the login reads them.
void EmployeeRightsWindowTest::barcodeRuleKeys()
{
    // The settings now hold Length=7 and no start, so the dialog must open showing 7 and 0.
    folder_->WriteSettings("[Sys]\nport=0\nLength=7\n");
    SetSPBarLen->show();
    QVERIFY(QTest::qWaitForWindowExposed(SetSPBarLen));
    SetSPBarLen->activateWindow();
    QCOMPARE(SetSPBarLen->CutNum->text(), QString("7"));
    QCOMPARE(SetSPBarLen->StartNum->text(), QString("0"));
    SetSPBarLen->CutNum->clear();
    SetSPBarLen->StartNum->clear();
    SetSPBarLen->CutNum->setFocus();
    // Of "a-3 x" only the digit survives: letters, the minus sign and the space are all filtered
    // out.
    QTest::keyClicks(SetSPBarLen->CutNum, "a-3 x");
    QCOMPARE(SetSPBarLen->CutNum->text(), QString("3"));
    QTest::keyClick(SetSPBarLen->CutNum, Qt::Key_Return);
    // QTRY_COMPARE polls, since the focus move may land after the key event returns.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(SetSPBarLen->StartNum));
    QTest::keyClicks(SetSPBarLen->StartNum, "123");
    // "123" typed ends as "12": StartNum keeps the first two digits.
    QCOMPARE(SetSPBarLen->StartNum->text(), QString("12"));
    SetSPBarLen->StartNum->setText("2");
    BoxCatcher boxes;
    QTest::keyClick(SetSPBarLen->StartNum, Qt::Key_Return);
    QCOMPARE(boxes.texts, QStringList{"设置成功"});
    // With 3 to take and 2 to skip, AB12345 gives 123.
    QCOMPARE(Form1->BarcodeToCode("AB12345"), QString("123"));
    SetSPBarLen->hide();
    // A new start reads the rule back.
    QCOMPARE(ReadBarcodeLength(), 3);
    QCOMPARE(ReadBarcodeStart(), 2);
}

void EmployeeRightsWindowTest::screenshots()
{
    // Runs only when VKT_SHOTS names a folder; otherwise the slot is skipped and the suite is
    // unaffected.
    const QString dir = qEnvironmentVariable("VKT_SHOTS");
    if (dir.isEmpty())
        QSKIP("VKT_SHOTS not set");
    // Shows the window, waits until it is exposed and 50 ms more for painting, grabs it to a PNG
    // named after the window, and hides it again.
    auto shoot = [&](QWidget *w, const QString &name) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTest::qWait(50);
        QVERIFY(w->grab().save(dir + "/" + name + ".png"));
        w->hide();
    };
    // As "01", so the rights window is captured with its five buttons enabled. The list is
    // searched with an empty box first, so it shows every employee.
    Form1->CurrentEmployee = "01";
    Form13->Edit1->clear();
    Form13->BitBtn2Click();
    shoot(Form13, "TForm13");
    shoot(Form15, "TForm15_01");
    Form1->CurrentEmployee = "07";
    shoot(SetSPBarLen, "TSetSPBarLen");
}

QTEST_MAIN(EmployeeRightsWindowTest)
#include "test_employee_rights_window.moc"
