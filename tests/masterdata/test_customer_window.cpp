// The customer list, editor and import windows driven as a user would: the
// search as typed, the hint and the pick into the outbound entry, delete,
// the editor's checks and saves, the import and the export.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "app/main_menu_windows.h"
#include "core/list_frame_widget.h"
#include "core/spreadsheet_reader.h"
#include "masterdata/customer_editor_window.h"
#include "masterdata/customer_import_window.h"
#include "masterdata/customer_list_window.h"
#include "window_test_helpers.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <xlsxwriter.h>

using namespace vkt;
using vkt::test::BoxCatcher;
using vkt::test::WhileModal;

namespace
{
QStringList Numbers()
{
    QStringList out;
    for (int r = 0; r < Form43->DBGrid1->Source()->rowCount(); ++r)
        out << Form43->DBGrid1->Source()->Value(r, "客户编号").toString();
    return out;
}

// Sets the grid's own current row and the view's current index before a real mouse click at the
// cell's centre, so whatever reacts to the click sees the same row either way; column defaults to
// 1.
void ClickRow(int row, int column = 1)
{
    DataGrid *grid = Form43->DBGrid1;
    grid->SetCurrentRow(row);
    const QModelIndex index = grid->model()->index(row, column);
    grid->setCurrentIndex(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

// Chinese text typed key by key (keyClicks aborts on it).
void Type(QWidget *w, const QString &text)
{
    // Each character goes as one key event that carries its text with Qt::Key_unknown, so the
    // widget receives the text without a key code.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), {});
}
} // namespace

// QtTest runs the private slots in declaration order, with init() before each. Each test starts
// from the same three customers and the company-name search, but window state such as Form44's
// boxes carries over from one test to the next.
class CustomerWindowTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void columnsAndEntries();
    void searchAsTyped();
    void pickIntoTheOutboundEntry();
    void mainWindowListNeverPicks();
    void deleteBySuperAccountOnly();
    void editorNewRequiredAndDuplicate();
    void editorEditKeepsNumber();
    void contactKeysAndInitials();
    void importWindow();
    void largeImportBesideTheLoop();
    void exportEveryCustomer();
    void screenshots();

  private:
    // Holds the temporary data folder for the whole run; its settings are written before any
    // window is created.
    std::unique_ptr<test::TempDataFolder> folder_;
    // The outbound entry's number and company boxes, found once by object name; the pick tests set
    // and read them.
    QLineEdit *khbh_ = nullptr, *kh_ = nullptr;
};

void CustomerWindowTest::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    folder_->WriteSettings("[Sys]\nport=0\n");
    CreateAllWindows();
    QString error;
    // Failing to open the database stops the whole run with the error text, since every test reads
    // KH through Form1's connection.
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    // The outbound entry's two customer boxes.
    khbh_ = VktForm::FindControl<QLineEdit>("TForm5", "CK_khbh");
    kh_ = VktForm::FindControl<QLineEdit>("TForm5", "CK_kh");
    QVERIFY(khbh_ && kh_);
}

void CustomerWindowTest::init()
{
    // Every test starts from these three customers: C001 and D001 share 电器 in their company names,
    // and C002's stored initials XX do not match its contact, which editorEditKeepsNumber relies
    // on.
    QVERIFY(Form1->Db().Exec("DELETE FROM KH").Ok());
    for (const char *sql : {"INSERT INTO KH(客户编号,联系人,拼音码,公司名称,联系电话) VALUES('C001','张三','ZS','海尔电器','1')",
                            "INSERT INTO KH(客户编号,联系人,拼音码,公司名称,联系电话) VALUES('C002','李四','XX','美的集团','2')",
                            "INSERT INTO KH(客户编号,联系人,拼音码,公司名称,联系电话) VALUES('D001','王五','WW','格力电器','3')"})
        QVERIFY(Form1->Db().Exec(sql).Ok());
    // Employee 01 is the one the delete test finds allowed, and NOR is the mode in which a click
    // on a row picks nothing.
    Form1->CurrentEmployee = "01";
    Form1->CustomerPickMode = "NOR";
    // Both search boxes are emptied and the column is set to index 2 (公司名称). BitBtn1Click then
    // reloads the full list, because a column change alone does not search.
    Form43->Check_KH_bh->clear();
    Form43->Check_KH_bar->clear();
    Form43->ComboBox1->setCurrentIndex(2);
    Form43->BitBtn1Click();
    Form43->hide();
}

void CustomerWindowTest::columnsAndEntries()
{
    // Eleven search columns against twelve grid columns; index 0 is 联系人 and the selected index 2
    // is the one init() sets.
    QCOMPARE(Form43->ComboBox1->count(), 11);
    QCOMPARE(Form43->ComboBox1->itemText(0), QString("联系人"));
    QCOMPARE(Form43->ComboBox1->currentText(), QString("公司名称"));
    QVERIFY(!Form43->ComboBox1->isEditable());
    QCOMPARE(Form43->DBGrid1->model()->columnCount(), 12);
    QCOMPARE(Form43->DBGrid1->model()->headerData(11, Qt::Horizontal).toString(), QString("备注二"));
}

void CustomerWindowTest::searchAsTyped()
{
    Form43->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form43));
    Form43->Check_KH_bh->setFocus();
    // keyClicks works here because the number is ASCII; the list is already filtered after the
    // last key, and focus stays in the box.
    QTest::keyClicks(Form43->Check_KH_bh, "C001");
    QCOMPARE(Numbers(), QStringList{"C001"});
    QCOMPARE(Form43->focusWidget(), Form43->Check_KH_bh);
    // Backspace leaves C00 and % is typed after it, so C00% acts as a pattern: it matches C001 and
    // C002 but not D001.
    QTest::keyClick(Form43->Check_KH_bh, Qt::Key_Backspace);
    QTest::keyClicks(Form43->Check_KH_bh, "%");
    QCOMPARE(Numbers(), (QStringList{"C001", "C002"}));
    Form43->Check_KH_bh->clear();
    // Switching the column alone does not search.
    Type(Form43->Check_KH_bar, "电器");
    // Typing into the second box searches the selected column, 公司名称, where 电器 matches two rows.
    QCOMPARE(Numbers(), (QStringList{"C001", "D001"}));
    QCOMPARE(Form43->focusWidget(), Form43->Check_KH_bar);
    Form43->ComboBox1->setCurrentIndex(0);
    QCOMPARE(Numbers(), (QStringList{"C001", "D001"}));
    // Only BitBtn1Click reruns the search on 联系人, and no contact contains 电器.
    Form43->BitBtn1Click();
    QCOMPARE(Numbers(), QStringList{});
    // The quoted text is searched for as text: with 联系人 still selected no row matches, so the
    // quote does not widen the search.
    Form43->Check_KH_bar->setText("李' OR '1'='1");
    QCOMPARE(Numbers(), QStringList{});
    Form43->hide();
}

void CustomerWindowTest::pickIntoTheOutboundEntry()
{
    // Both boxes start as old, so the test can see that the pick overwrites them.
    khbh_->setText("old");
    kh_->setText("old");
    // In SELECT mode the list shows its ShowWarn hint and a click on a row is a pick.
    Form1->CustomerPickMode = "SELECT";
    Form43->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form43));
    QVERIFY(Form43->ShowWarn->isVisible());
    // Clicking column 4 rather than the number column still picks the whole row: C002 and its
    // company go into the boxes, the mode falls back to NOR and the list closes.
    ClickRow(1, 4);
    QCOMPARE(khbh_->text(), QString("C002"));
    QCOMPARE(kh_->text(), QString("美的集团"));
    QCOMPARE(Form1->CustomerPickMode, QString("NOR"));
    QVERIFY(!Form43->isVisible());
}

void CustomerWindowTest::mainWindowListNeverPicks()
{
    khbh_->setText("old");
    Form1->CustomerPickMode = "SELECT";
    // Opening the list through the menu entry with handler N33 resets SELECT to NOR. The hint then
    // stays hidden, and a click leaves the outbound box and the list as they were.
    for (const NavEntry &e : MenuEntries())
        if (QByteArray(e.handler) == "N33")
            OpenEntry(e, nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(Form43));
    QCOMPARE(Form1->CustomerPickMode, QString("NOR"));
    QVERIFY(!Form43->ShowWarn->isVisible());
    ClickRow(0);
    QCOMPARE(khbh_->text(), QString("old"));
    QVERIFY(Form43->isVisible());
    Form43->hide();
}

void CustomerWindowTest::deleteBySuperAccountOnly()
{
    Form43->show();
    {
        // Each block scopes its own BoxCatcher, built with the answer that block needs, and reads
        // the texts it collected. Employee 02 is refused before any question, so all three rows
        // remain.
        Form1->CurrentEmployee = "02";
        BoxCatcher boxes(QMessageBox::Yes);
        Form43->DBGrid1->SetCurrentRow(0);
        Form43->N1->trigger();
        QCOMPARE(boxes.texts, QStringList{"当前登陆账号 没有删除的权限!"});
        QCOMPARE(Numbers().size(), 3);
    }
    {
        Form1->CurrentEmployee = "01";
        // Employee 01 is asked first; answering No keeps every row.
        BoxCatcher boxes(QMessageBox::No);
        Form43->DBGrid1->SetCurrentRow(1);
        Form43->N1->trigger();
        QCOMPARE(boxes.texts, QStringList{"是否删除该条数据？"});
        QCOMPARE(Numbers().size(), 3);
    }
    {
        // With Yes the selected row 1, C002, goes and the list reloads to the two rows left.
        BoxCatcher boxes(QMessageBox::Yes);
        Form43->DBGrid1->SetCurrentRow(1);
        Form43->N1->trigger();
        QCOMPARE(Numbers(), (QStringList{"C001", "D001"}));
    }
    {
        // The search NONE empties the list, so with no row selected nothing asks and nothing is
        // deleted. The short wait gives any queued box time to appear, and KH is counted directly
        // because the list is empty.
        Form43->Check_KH_bh->setText("NONE");
        BoxCatcher boxes(QMessageBox::Yes);
        Form43->N1->trigger();
        QTest::qWait(20);
        QCOMPARE(boxes.texts, QStringList{});
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*) FROM KH"), QStringList{"2"});
    }
    Form43->hide();
}

void CustomerWindowTest::editorNewRequiredAndDuplicate()
{
    QStringList warns;
    // The checks run inside WhileModal, which is set up before the toolbar trigger below opens the
    // editor modally, so the lambda sees the open editor.
    WhileModal(Form44, [&]() {
        QCOMPARE(Form44->Panel1->text(), QString("新增客户资料"));
        // The label's trailing spaces are part of its text and are compared too.
        QCOMPARE(Form44->Label[3]->text(), QString("公司名称     "));
        // Each press with a required field still empty leaves one warning, and focus goes to the
        // number box after the first.
        Form44->Button1Click();
        warns << Form44->Warn->text();
        QCOMPARE(Form44->focusWidget(), Form44->Edit1);
        Form44->Edit1->setText("C002");
        // Although C002 already exists, the empty contact is reported first; the duplicate warning
        // comes only once number, contact and company are all filled.
        Form44->Button1Click();
        warns << Form44->Warn->text();
        Form44->Edit2->setText("孙七");
        Form44->Button1Click();
        warns << Form44->Warn->text();
        Form44->Edit4->setText("某店");
        Form44->Button1Click();
        warns << Form44->Warn->text();
        // The duplicate also turns the number box's base colour red.
        QCOMPARE(Form44->Edit1->palette().color(QPalette::Base), QColor(Qt::red));
        Form44->Edit1->setText("C003");
        // Editing the number clears the warning at once, before any press.
        QVERIFY(Form44->Warn->text().isEmpty());
        Form44->Button1Click();
        warns << Form44->Warn->text();
        // A successful save empties the boxes, the initials box included.
        QVERIFY(Form44->Edit1->text().isEmpty());
        QVERIFY(Form44->Edit3->text().isEmpty());
    });
    // The trigger opens the editor; the comparisons below run after it closes.
    Form43->ToolButton10->trigger();
    QCOMPARE(warns, (QStringList{"客户编号 不能为空！", "联系人 不能为空！", "公司名称 不能为空！",
                                 "客户编号C002 已存在，请重新输入！", " 保存成功！"}));
    // The new customer comes last in the reloaded list.
    QCOMPARE(Numbers(), (QStringList{"C001", "C002", "D001", "C003"}));
    // The initials SQ are stored for the contact 孙七, though no initials were typed.
    QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 联系人, 拼音码, 公司名称 FROM KH WHERE 客户编号 = 'C003'"),
             QStringList{"孙七|SQ|某店"});
}

void CustomerWindowTest::editorEditKeepsNumber()
{
    Form43->DBGrid1->SetCurrentRow(1); // C002, whose stored initials differ from its contact's
    // 编号 is the row's own key, separate from the customer number.
    const QString oldKey = Form43->DBGrid1->CurrentValue("编号").toString();
    QString initials;
    bool locked = false;
    WhileModal(Form44, [&]() {
        QCOMPARE(Form44->Panel1->text(), QString("编辑客户资料"));
        QCOMPARE(Form44->Id->text(), oldKey);
        initials = Form44->Edit3->text();
        // The number box is disabled while an existing customer is edited.
        locked = !Form44->Edit1->isEnabled();
        Form44->Edit4->setText("美的电器");
        Form44->Button1Click();
        QCOMPARE(Form44->Warn->text(), QString(" 保存成功！"));
    });
    Form43->N2->trigger();
    // The editor showed the stored XX, not initials derived from 李四.
    QCOMPARE(initials, QString("XX"));
    QVERIFY(locked);
    // After closing, the editor is back to a blank new-customer state: the number box is enabled,
    // and Id and the contact are empty.
    QVERIFY(Form44->Edit1->isEnabled());
    QVERIFY(Form44->Id->text().isEmpty());
    QVERIFY(Form44->Edit2->text().isEmpty());
    // Only the company changed; contact, initials and phone keep their stored values.
    QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 联系人, 拼音码, 公司名称, 联系电话 FROM KH WHERE 客户编号 = 'C002'"),
             QStringList{"李四|XX|美的电器|2"});
    // The saved row's 编号 differs from the one the editor opened with, while 客户编号 stays C002.
    QVERIFY(test::DumpRows(Form1->Db(), "SELECT 编号 FROM KH WHERE 客户编号 = 'C002'") != QStringList{oldKey});
}

void CustomerWindowTest::contactKeysAndInitials()
{
    Form44->show();
    Form44->Edit2->setFocus();
    // Comma, minus and bar are dropped as they are typed, so only ab remains.
    QTest::keyClicks(Form44->Edit2, "a,-|b");
    QCOMPARE(Form44->Edit2->text(), QString("ab"));
    Form44->Edit2->clear();
    // Typing 张三 key by key fills the initials box with ZS.
    Type(Form44->Edit2, "张三");
    QCOMPARE(Form44->Edit3->text(), QString("ZS"));
    // Fifteen characters set in one call are cut to thirteen, so the limit also holds for text
    // that is not typed.
    Form44->Edit2->setText(QString(15, QChar(0x5F20)));
    QCOMPARE(Form44->Edit2->text(), QString(13, QChar(0x5F20)));
    Form44->Edit2->clear();
    Form44->hide();
}

void CustomerWindowTest::importWindow()
{
    QTemporaryDir dir;
    // AskFolder is replaced, so Button2Click writes the template into the temporary folder without
    // a dialog.
    Form45->AskFolder = [&]() { return dir.path(); };
    Form45->Button2Click();
    const QString tpl = QDir(dir.path()).filePath("客户资料导入模板.xlsx");
    QVERIFY(QFile::exists(tpl));
    WhileModal(Form45, [&]() {
        // Importing with no file chosen only asks for one.
        Form45->BitBtn1Click();
        QCOMPARE(Form45->Panel1->text(), QString("请先 选择 要导入的Excel文件！"));
        // AskFile returns the test's sample sheet; choosing it clears the prompt.
        Form45->AskFile = []() { return QStringLiteral(VKT_TEST_DATA_DIR "/customer_import.xls"); };
        Form45->Button1Click();
        QVERIFY(Form45->Panel1->text().isEmpty());
        Form45->BitBtn1Click();
        QCOMPARE(Form45->Panel1->text(), QString("导入完成"));
        // The status line says how the run ended, not that it runs still.
        QCOMPARE(Form45->StatusBar1->text(), QString("导入完成   条数： 2"));
        // The template holds the header alone: nothing is imported, and that is no failure.
        Form45->FileAddr->setText(tpl);
        Form45->BitBtn1Click();
        QCOMPARE(Form45->Panel1->text(), QString("导入完成"));
        QCOMPARE(Form45->StatusBar1->text(), QString("导入完成   条数： 0"));
        // A later import that fails shows no count of an earlier one.
        Form45->FileAddr->setText(dir.path() + "/none.xls");
        {
            // A missing file brings exactly one message box.
            BoxCatcher boxes;
            QTest::mouseClick(Form45->BitBtn1, Qt::LeftButton);
            QCOMPARE(boxes.texts.size(), 1);
        }
        QVERIFY(Form45->Panel1->text() != QString("导入完成"));
        QCOMPARE(Form45->StatusBar1->text(), QString("没有导入任何数据"));
        // BitBtn2Click closes the modal import window, which lets the trigger below return.
        Form45->BitBtn2Click();
    });
    // The trigger opens the import window; the checks below run after it closes.
    Form43->ToolButton2->trigger();
    // Closing resets the window: the path is gone and the prompt is back.
    QVERIFY(Form45->FileAddr->text().isEmpty());
    QCOMPARE(Form45->Panel1->text(), QString("请先 选择 要导入的Excel文件！"));
    // The order of the list reloaded after the imports is fixed here: C002, D001, C001, then 2002.
    QCOMPARE(Numbers(), (QStringList{"C002", "D001", "C001", "2002"}));
}

// A large sheet is read and written beside the event loop: the loop turns
// while the file is read (before the first row is in), the counts rise, a
// second press starts nothing, and closing stops it after whole rows.
void CustomerWindowTest::largeImportBesideTheLoop()
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("many.xlsx");
    // 2000 rows are many enough for the loop to turn during the import.
    const int rows = 2000;
    {
        lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Sheet1");
        // The header comes from CustomerColumnNames. Each row then holds a padded number, contact
        // and company, e.g. r = 7 gives L00007 through arg(r, 5, 10, '0').
        for (int c = 0; c < Form1->CustomerColumnNames.size(); ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), Form1->CustomerColumnNames.at(c).toUtf8().constData(), nullptr);
        for (int r = 1; r <= rows; ++r) {
            worksheet_write_string(ws, lxw_row_t(r), 0, QString("L%1").arg(r, 5, 10, QChar('0')).toUtf8().constData(),
                                   nullptr);
            worksheet_write_string(ws, lxw_row_t(r), 1, "联系人", nullptr);
            worksheet_write_string(ws, lxw_row_t(r), 3, "公司", nullptr);
        }
        // workbook_close writes the file; a failure here stops the test before any import is
        // tried.
        QCOMPARE(workbook_close(wb), LXW_NO_ERROR);
    }
    // The running status line is this prefix followed by the row count so far.
    const QString counting = QStringLiteral("正在导入...   条数： ");
    WhileModal(Form45, [&]() {
        Form45->FileAddr->setText(path);
        int ticksBeforeFirstRow = 0;
        bool closeAtFirstCount = false;
        QStringList shown;
        // A zero-interval timer fires whenever the event loop turns. It counts turns before any
        // status text, records each new text once, and presses start again while the button is
        // disabled.
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            const QString t = Form45->StatusBar1->text();
            if (t.isEmpty())
                ++ticksBeforeFirstRow;
            else if (shown.value(shown.size() - 1) != t)
                shown << t;
            if (!Form45->BitBtn1->isEnabled())
                Form45->BitBtn1Click(); // a second press: nothing starts
            // Once: the list read afresh after the import serves this
            // timer too, when nothing runs any more.
            if (closeAtFirstCount && !t.isEmpty()) {
                closeAtFirstCount = false;
                Form45->BitBtn2Click();
            }
        });
        watch.start(0);
        // click() returns only when the import ends, so every tick counted so far happened during
        // it.
        Form45->BitBtn1->click();
        // Taken as soon as the click returns, before later ticks can add more texts.
        const QStringList during = shown; // the counts seen while it ran
        QVERIFY(ticksBeforeFirstRow > 0);
        QCOMPARE(Form45->Panel1->text(), QString("导入完成"));
        QCOMPARE(Form45->StatusBar1->text(), "导入完成   条数： " + QString::number(rows));
        test::KeepShot(Form45, "customer_import_large");
        int last = 0;
        // Every count seen must be a running status, rise strictly and stay within 2000; a repeat
        // such as 500 after 500 would fail.
        for (const QString &t : during) {
            QVERIFY2(t.startsWith(counting), qPrintable(t));
            const int count = t.mid(counting.size()).toInt();
            QVERIFY2(count > last && count <= rows, qPrintable(t));
            last = count;
        }
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*) FROM KH WHERE 客户编号 LIKE 'L%'"),
                 QStringList{QString::number(rows)});
        // The start button is enabled again once the import ends.
        QVERIFY(Form45->BitBtn1->isEnabled());

        // Closed while it runs: it stops after whole rows, and the window
        // stays to say how many.
        QVERIFY(Form1->Db().Exec("DELETE FROM KH WHERE 客户编号 LIKE 'L%'").Ok());
        // This time the timer closes the window at the first status text, while the import is
        // running; the timer stops only after the click returns.
        closeAtFirstCount = true;
        Form45->BitBtn1->click();
        watch.stop();
        const QString message = Form45->Panel1->text();
        QVERIFY2(message.startsWith("导入已取消，已导入 "), qPrintable(message));
        // The count is the text between the prefix and the message's last two characters.
        const QString done = message.mid(QString("导入已取消，已导入 ").size()).chopped(2);
        // Some but not all rows went in, and KH holds exactly the number of L rows that the
        // message states.
        QVERIFY2(done.toInt() > 0 && done.toInt() < rows, qPrintable(message));
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*) FROM KH WHERE 客户编号 LIKE 'L%'"), QStringList{done});
        QCOMPARE(Form45->StatusBar1->text(), "导入已取消   条数： " + done);
        // A close during a run stops the run but leaves the window open.
        QVERIFY(Form45->isVisible());
        test::KeepShot(Form45, "customer_import_stopped");
        // Closed again, now that nothing runs: it goes, emptied.
        Form45->BitBtn2Click();
        QVERIFY(!Form45->isVisible());
        // Either an empty Panel1 or the file prompt counts as emptied.
        QVERIFY(Form45->Panel1->text().isEmpty() || Form45->Panel1->text() == QString("请先 选择 要导入的Excel文件！"));
    });
    // The trigger opens the window that WhileModal drives; by the check below it is closed again.
    Form43->ToolButton2->trigger();
    QVERIFY(!Form45->isVisible());
}

void CustomerWindowTest::exportEveryCustomer()
{
    QTemporaryDir dir;
    // AskFolder is replaced, so the export writes into the temporary folder without a dialog.
    Form43->AskFolder = [&]() { return dir.path(); };
    Form43->Check_KH_bh->setText("C001"); // the file still holds every customer
    BoxCatcher boxes;
    Form43->ToolButton5->trigger();
    QCOMPARE(boxes.texts, QStringList{"导出完成"});
    // Exactly one file matches the name pattern, with a suffix after 客户资料-.
    const QStringList files = QDir(dir.path()).entryList({"客户资料-*.xlsx"});
    QCOMPARE(files.size(), 1);
    const SheetReadResult back = ReadSpreadsheet(QDir(dir.path()).filePath(files.first()));
    QVERIFY(back.ok);
    // Three rows come back, as many as KH holds, though the list shows only C001.
    QCOMPARE(back.table.rows.size(), 3);
    // The export leaves no status text behind.
    QVERIFY(Form43->StatusBar1->text().isEmpty());
}

void CustomerWindowTest::screenshots()
{
    // The test runs only when VKT_SHOTS names a folder; otherwise it is skipped.
    const QString dir = qEnvironmentVariable("VKT_SHOTS");
    if (dir.isEmpty())
        QSKIP("VKT_SHOTS not set");
    // Shows the widget, waits until it is exposed and 50 ms more for painting, then saves a PNG
    // under the given name.
    auto shoot = [&](QWidget *w, const QString &name) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTest::qWait(50);
        QVERIFY(w->grab().save(dir + "/" + name + ".png"));
    };
    shoot(Form43, "TForm43_plain");
    Form43->hide();
    // SELECT mode shows the chooser form of the list with its hint.
    Form1->CustomerPickMode = "SELECT";
    shoot(Form43, "TForm43_chooser");
    Form43->hide();
    // Two presses leave a warning in the editor's shot: the first lacks the company, and the
    // second uses C001, which already exists.
    Form44->Panel1->setText("新增客户资料");
    Form44->Edit1->setText("C009");
    Form44->Edit2->setText("孙七");
    Form44->Button1Click();
    Form44->Edit1->setText("C001");
    Form44->Edit2->setText("孙七");
    Form44->Edit4->setText("某店");
    Form44->Button1Click();
    shoot(Form44, "TForm44");
    Form44->hide();
    // The import window is staged with a path and a running count, though nothing is imported.
    Form45->FileAddr->setText("/home/shop/客户.xlsx");
    Form45->StatusBar1->setText("正在导入...   条数： 12");
    shoot(Form45, "TForm45");
    Form45->hide();
}

QTEST_MAIN(CustomerWindowTest)
#include "test_customer_window.moc"
