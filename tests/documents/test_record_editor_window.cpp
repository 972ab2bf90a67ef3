// The record editor as its user meets it: who may open it, what each mode
// shows and hides (also after another mode), the quantity key filter, the
// price warning, the warehouse pick over the modal editor, and a save through
// the window.  The window is the subject here: the save's arithmetic is
// covered without it in test_record_edit.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/list_frame_widget.h"
#include "masterdata/warehouse_list_window.h"
#include "core/modal_widget.h"
#include "core/shared_views.h"
#include "documents/record_edit.h"
#include "documents/record_editor_window.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlRecord>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace vkt;

namespace {

// Runs f as soon as the event loop of a modal window runs.
void Soon(std::function<void()> f)
{
    // A zero-delay single shot fires on the next pass of whichever event loop is running,
    // including the one a modal Open starts. Scheduling it before the blocking call lets the test
    // act inside the dialog.
    QTimer::singleShot(0, qApp, std::move(f));
}

// Clicks one key per character: '\b' as Backspace, anything else by its Latin-1 code, so key
// strings must be ASCII.
void TypeKeys(QWidget *w, const QString &keys)
{
    for (QChar c : keys) {
        if (c == QLatin1Char('\b'))
            QTest::keyClick(w, Qt::Key_Backspace);
        else
            QTest::keyClick(w, c.toLatin1());
    }
}

} // namespace

// Every test drives the one editor created in initTestCase, and init resets the shared employee
// and warehouse picker before each test.
class TestRecordEditorWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void subAccountGetsNoWindow_data();
    void subAccountGetsNoWindow();
    void rowWithoutKeyOpensNothing();
    void modeRows_data();
    void modeRows();
    void modeRowsAfterAnotherMode();
    void quantityKeys_data();
    void quantityKeys();
    void priceWarning();
    void warehousePickReachesTheModalEditor();
    void realWarehouseListPicks();
    void saveThroughTheWindow();
    void longWarehouseKept();
    void screenshots();

private:
    QSqlRecord Row(const QString &mode);
    // Opens the editor on the row, runs inspect inside it and closes it.
    void OpenAndInspect(const QString &mode, const QSqlRecord &row, std::function<void()> inspect);
    // Temporary data folder holding the settings and the Access database for the whole run.
    std::unique_ptr<test::TempDataFolder> folder_;
};

// Creates the main window and the editor once and opens a fresh Access database on Form1's
// connection. It seeds one line of each kind (条码 69P1, 编码 P1), the JBZL row of P1 and a KC row.
void TestRecordEditorWindow::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    folder_->WriteSettings(QStringLiteral("[Sys]\nport=0\n"));
    // Both are created with new and kept for the whole run; the tests reach them as Form1 and
    // EditData.
    new TForm1;
    new TEditData;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    // A failing statement fails the test but, being inside the lambda, does not stop the inserts
    // that follow.
    auto exec = [](const QString &sql) { QVERIFY2(Form1->Db().Exec(sql).Ok(), qPrintable(sql)); };
    // The JBZL row gives P1 its name 冰箱 and the price 10 that every mode except outbound shows;
    // the outbound line carries its own 售价 12.
    exec("INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 进价, 售价) VALUES ('P1', '冰箱', 'H1', 'G1', 'X1', 7, 10)");
    exec("INSERT INTO RK (条码, 编码, 入库数量, 入库时间, 入库仓库, 入库单据, 员工编号) "
         "VALUES ('69P1', 'P1', 5, '2024-05-06 07:08:09', 'A', 'D1', '01')");
    exec("INSERT INTO CK (条码, 编码, 出库数量, 售价, 出库时间, 出库仓库, 出库单据, 员工编号) "
         "VALUES ('69P1', 'P1', 3, 12, '2024-05-06 07:08:09', 'A', 'D2', '01')");
    exec("INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号) "
         "VALUES ('69P1', 'P1', 4, 'A', 'D3', '2024-05-06 07:08:09', '01')");
    exec("INSERT INTO YK (条码, 编码, 数量, 原仓库, 目的仓库, 移库单号, 移库时间, 员工编号) "
         "VALUES ('69P1', 'P1', 5, 'A', 'C', 'D4', '2024-05-06 07:08:09', '01')");
    exec("INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'A', 20, 11, 9)");
    // An inbound line scanned without a product code and without a JBZL row.
    exec("INSERT INTO RK (条码, 入库数量, 入库时间, 入库仓库, 入库单据, 员工编号) "
         "VALUES ('NOCODE', 2, '2024-05-06 07:08:09', 'A', 'D5', '01')");
}

// subAccountGetsNoWindow switches to employee 07, and the pick tests install PickWarehouse.
// Resetting both here keeps one test's state out of the next.
void TestRecordEditorWindow::init()
{
    Form1->CurrentEmployee = QStringLiteral("01");
    EditData->PickWarehouse = nullptr;
}

// Queries the mode's view and returns its first row by 编号, which is the seeded line for each mode.
// A failed query or an empty result gives an empty record.
QSqlRecord TestRecordEditorWindow::Row(const QString &mode)
{
    DbResult r = Form1->Db().Exec(ViewSqlTexts().value(mode) + QStringLiteral(" ORDER BY ") + mode +
                                  QStringLiteral(".编号"));
    if (!r.Ok() || !r.Next())
        return {};
    return r.query.record();
}

// The inspection is scheduled before Open is called, because Open returns only once the editor has
// closed.
void TestRecordEditorWindow::OpenAndInspect(const QString &mode, const QSqlRecord &row, std::function<void()> inspect)
{
    bool ran = false;
    Soon([&] {
        ran = true;
        // inspect runs only when the editor is up; otherwise the callback just marks that it ran.
        if (EditData->isVisible()) {
            inspect();
            EditData->close();
        }
    });
    EditData->Open(mode, row, {});
    // ran is set only if an event loop turned before Open returned, as the modal editor's loop
    // does.
    QVERIFY(ran);
    QVERIFY(!EditData->isVisible());
}

// One row per editable mode; each must refuse employee 07.
void TestRecordEditorWindow::subAccountGetsNoWindow_data()
{
    QTest::addColumn<QString>("mode");
    for (const QString &m : {kEditInbound, kEditOutbound, kEditStocktake, kEditTransfer, kEditStock})
        QTest::newRow(qPrintable(m)) << m;
}

void TestRecordEditorWindow::subAccountGetsNoWindow()
{
    QFETCH(QString, mode);
    Form1->CurrentEmployee = QStringLiteral("07");
    QString boxText;
    bool editorShown = false;
    // Every 5 ms the poll accepts whichever message box is modal and records its text. It also
    // latches whether the editor ever became visible, since the refusal box blocks until answered.
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        editorShown = editorShown || EditData->isVisible();
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->accept();
        }
    });
    poll.start(5);
    bool requeried = false;
    // The route the query windows take.
    OpenRecordEditor(mode, Row(mode), [&] { requeried = true; });
    QCOMPARE(boxText, QStringLiteral("当前登陆账号 没有编辑的权限!"));
    QVERIFY(!editorShown);
    QVERIFY(!EditData->isVisible());
    // With nothing edited, the requery callback must not run.
    QVERIFY(!requeried);
}

// A row with a null 编号 has no key to save to, so Open must return without showing anything. No
// callback is scheduled, so a modal editor would hang the test.
void TestRecordEditorWindow::rowWithoutKeyOpensNothing()
{
    QSqlRecord row = Row(kEditInbound);
    row.setNull(QStringLiteral("编号"));
    EditData->Open(kEditInbound, row, {}); // would block if it showed the editor
    QVERIFY(!EditData->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
}

// Expected texts per mode, in the widget orders named on each column.
void TestRecordEditorWindow::modeRows_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("labels");  // Label8 .. Label11
    QTest::addColumn<QStringList>("fields");  // Edit6, Edit8 .. Edit11, SPBarStr
    QTest::addColumn<bool>("employee");       // Label7, Edit7 shown
    QTest::addColumn<bool>("target");         // Label12, Edit12, SearchStore2 shown
    QTest::addColumn<bool>("chooser");        // SearchStore shown
    // RK, PD and YK show the JBZL price 10, while CK shows its line's 售价 12. Only YK shows the
    // target row (C) with its chooser.
    QTest::addRow("RK") << kEditInbound << "入库数据编辑" << QStringList{"入库时间", "入库单据", "入库仓库", "入库数量"}
                        << QStringList{"10", "2024-05-06 07:08:09", "D1", "A", "5", "P1"} << true << false << true;
    QTest::addRow("CK") << kEditOutbound << "出库数据编辑" << QStringList{"出库时间", "出库单据", "出库仓库", "出库数量"}
                        << QStringList{"12", "2024-05-06 07:08:09", "D2", "A", "3", "P1"} << true << false << true;
    QTest::addRow("PD") << kEditStocktake << "盘点数据编辑" << QStringList{"盘点时间", "盘点单号", "盘点仓库", "盘点库存"}
                        << QStringList{"10", "2024-05-06 07:08:09", "D3", "A", "4", "P1"} << true << false << true;
    QTest::addRow("YK") << kEditTransfer << "移库数据编辑" << QStringList{"移库时间", "移库单据", "原仓库", "移库数量"}
                        << QStringList{"10", "2024-05-06 07:08:09", "D4", "A", "5", "P1"} << true << true << true;
    // The product code field is not filled for a stock row: it keeps what it had.
    QTest::addRow("KC") << kEditStock << "库存数据编辑" << QStringList{"入库数量", "出库数量", "仓库", "库存"}
                        << QStringList{"10", "20", "11", "A", "9", "kept"} << false << false << false;
}

// SPBarStr is preset to "kept" so a stock row, which never fills it, can be told apart from the
// modes that do.
void TestRecordEditorWindow::modeRows()
{
    QFETCH(QString, mode);
    QFETCH(QString, title);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, fields);
    QFETCH(bool, employee);
    QFETCH(bool, target);
    QFETCH(bool, chooser);
    EditData->SPBarStr->setText(QStringLiteral("kept"));
    OpenAndInspect(mode, Row(mode), [&] {
        QCOMPARE(EditData->Title->text(), title);
        QCOMPARE(EditData->Label1->text(), QStringLiteral("条码     "));
        QCOMPARE(EditData->Label6->text(), QStringLiteral("售价     "));
        // A stock row is keyed by product code, so its 条码 field shows P1; the lines show their
        // scanned 69P1.
        QCOMPARE(EditData->Edit1->text(), mode == kEditStock ? QStringLiteral("P1") : QStringLiteral("69P1"));
        QCOMPARE(EditData->Edit2->text(), QStringLiteral("冰箱"));
        QCOMPARE((QStringList{EditData->Label8->text(), EditData->Label9->text(), EditData->Label10->text(),
                              EditData->Label11->text()}),
                 labels);
        QCOMPARE((QStringList{EditData->Edit6->text(), EditData->Edit8->text(), EditData->Edit9->text(),
                              EditData->Edit10->text(), EditData->Edit11->text(), EditData->SPBarStr->text()}),
                 fields);
        QCOMPARE(EditData->Id->text(), QStringLiteral("1"));
        QCOMPARE(!EditData->Edit7->isHidden(), employee);
        QCOMPARE(!EditData->Label7->isHidden(), employee);
        QCOMPARE(!EditData->Edit12->isHidden(), target);
        QCOMPARE(!EditData->Label12->isHidden(), target);
        QCOMPARE(!EditData->SearchStore2->isHidden(), target);
        QCOMPARE(!EditData->SearchStore->isHidden(), chooser);
        // The warehouse field is read-only in every mode and changes only through the choosers.
        QVERIFY(EditData->Edit10->isReadOnly());
        // The product's price is shown, not written, except on an outbound line.
        QCOMPARE(EditData->Edit6->isReadOnly(), mode != kEditOutbound);
        if (target) {
            QCOMPARE(EditData->Label12->text(), QStringLiteral("目的仓库"));
            QCOMPARE(EditData->Edit12->text(), QStringLiteral("C"));
        }
        // The starting texts are those shown.
        QCOMPARE(EditData->OldWarehouse, fields[3]);
        // The remembered starting quantity and price must equal the shown texts; the save later
        // takes them as its starting texts.
        QCOMPARE(EditData->OldQuantity, fields[4]);
        QCOMPARE(EditData->OldPrice, fields[0]);
        // The quantity field must hold the focus on opening.
        QCOMPARE(EditData->focusWidget(), static_cast<QWidget *>(EditData->Edit11));
    });
}

// Opens modes one after another, so whatever one mode shows, hides or styles must be undone by the
// next.
void TestRecordEditorWindow::modeRowsAfterAnotherMode()
{
    // After a transfer line: no target row for an inbound line.
    OpenAndInspect(kEditTransfer, Row(kEditTransfer), [] { QVERIFY(!EditData->Edit12->isHidden()); });
    OpenAndInspect(kEditInbound, Row(kEditInbound), [] {
        QVERIFY(EditData->Edit12->isHidden());
        QVERIFY(EditData->Label12->isHidden());
        QVERIFY(EditData->SearchStore2->isHidden());
    });
    // After a stock row: the chooser and the employee row are back.
    OpenAndInspect(kEditStock, Row(kEditStock), [] {
        QVERIFY(EditData->SearchStore->isHidden());
        // A stock row gives the warehouse field a white style. The outbound line opened next must
        // drop that style and show its chooser and the employee row again, with the 员工编号 label.
        QVERIFY(EditData->Edit10->styleSheet().contains("white"));
    });
    OpenAndInspect(kEditOutbound, Row(kEditOutbound), [] {
        QVERIFY(!EditData->SearchStore->isHidden());
        QVERIFY(!EditData->Edit7->isHidden());
        QVERIFY(!EditData->Label7->isHidden());
        QVERIFY(!EditData->Edit10->styleSheet().contains("white"));
        QCOMPARE(EditData->Label7->text(), QStringLiteral("员工编号"));
    });
}

// start is the field's text before typing, keys the characters clicked, result what the field must
// then hold.
void TestRecordEditorWindow::quantityKeys_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("result");
    // At most two decimals: the 9 after 1.25 is dropped.
    QTest::newRow("third decimal refused") << "" << "1.259" << "1.25";
    QTest::newRow("second point refused") << "" << "1.2.5" << "1.25";
    // A point is refused as the first character, and also after nothing but blanks.
    QTest::newRow("point in an empty field refused") << "" << ".5" << "5";
    QTest::newRow("point after blanks refused") << "  " << "." << "  ";
    QTest::newRow("minus refused") << "" << "-3" << "3";
    QTest::newRow("letters refused") << "" << "2a" << "2";
    // Two backspaces remove "5" and "2" from 1.25, leaving "1.".
    QTest::newRow("backspace always works") << "" << "1.25\b\b" << "1.";
}

void TestRecordEditorWindow::quantityKeys()
{
    QFETCH(QString, start);
    QFETCH(QString, keys);
    QFETCH(QString, result);
    // Shown without a modal loop, so show returns and the keys can be typed directly.
    EditData->show();
    EditData->Edit11->setText(start);
    EditData->Edit11->setFocus();
    TypeKeys(EditData->Edit11, keys);
    QCOMPARE(EditData->Edit11->text(), result);
    EditData->close();
}

void TestRecordEditorWindow::priceWarning()
{
    // Only an outbound line's price is written, so only there it is typed.
    OpenAndInspect(kEditOutbound, Row(kEditOutbound), [] {
        // Only the outbound price field is writable (see modeRows), so the warning is tested
        // there.
        EditData->Edit6->clear();
        EditData->Edit6->setFocus();
        TypeKeys(EditData->Edit6, "12a");
        // A price that is not a number shows the warning and turns the field yellow; backspacing
        // to "12" clears both.
        QCOMPARE(EditData->Warn->text(), QStringLiteral("售价 只能填数字！"));
        QVERIFY(EditData->Edit6->styleSheet().contains("yellow"));
        TypeKeys(EditData->Edit6, "\b");
        QCOMPARE(EditData->Warn->text(), QString());
        QVERIFY(!EditData->Edit6->styleSheet().contains("yellow"));
    });
    // Once the editor is closed, no warning is left in Warn.
    QCOMPARE(EditData->Warn->text(), QString());
}

// Puts a plain modal widget with one button in place of the shell's chooser. It checks that the
// chooser, modal over the modal editor, takes the click, and that the pick lands in the field of
// the button pressed.
void TestRecordEditorWindow::warehousePickReachesTheModalEditor()
{
    // A stand-in for the warehouse list, shown modally over the modal editor.
    QWidget chooser;
    auto *pickRow = new QPushButton(QStringLiteral("W9"), &chooser);
    QString picked;
    QString callerSeen;
    QObject::connect(pickRow, &QPushButton::clicked, [&] {
        picked = pickRow->text();
        chooser.hide();
    });
    // Records the caller together with Form1's pick mode and caller as seen during the pick. It
    // then shows the chooser modally and returns the text of the button clicked inside it.
    EditData->PickWarehouse = [&](const QString &caller) {
        callerSeen = caller + QLatin1Char('/') + Form1->StorePickMode + QLatin1Char('/') + Form1->StorePickCaller;
        picked.clear();
        Soon([&] {
            // The chooser, not the editor, takes the click.
            QCOMPARE(QApplication::activeModalWidget(), &chooser);
            QTest::mouseClick(pickRow, Qt::LeftButton);
        });
        // ShowModal returns once the click handler hides the chooser.
        ShowModal(&chooser);
        return picked;
    };
    OpenAndInspect(kEditTransfer, Row(kEditTransfer), [&] {
        QTest::mouseClick(EditData->SearchStore2, Qt::LeftButton);
        // The target button calls as EditData2 and the source button as EditData; each sets the
        // pick mode to SELECT while picking.
        QCOMPARE(callerSeen, QStringLiteral("EditData2/SELECT/EditData2"));
        QCOMPARE(EditData->Edit12->text(), QStringLiteral("W9"));
        QCOMPARE(EditData->Edit10->text(), QStringLiteral("A"));
        // The second pick puts W8 into the source field only; the target's W9 and the quantity 5
        // stay.
        pickRow->setText(QStringLiteral("W8"));
        QTest::mouseClick(EditData->SearchStore, Qt::LeftButton);
        QCOMPARE(callerSeen, QStringLiteral("EditData/SELECT/EditData"));
        QCOMPARE(EditData->Edit10->text(), QStringLiteral("W8"));
        QCOMPARE(EditData->Edit12->text(), QStringLiteral("W9"));
        QCOMPARE(EditData->Edit11->text(), QStringLiteral("5"));
        // After the picks, the pick mode is back to NOR.
        QCOMPARE(Form1->StorePickMode, QStringLiteral("NOR"));
    });
}

// The shell's chooser: the real warehouse list, modal over the modal editor,
// picks into the field of the button pressed.
void TestRecordEditorWindow::realWarehouseListPicks()
{
    // Uses the real warehouse list, created if no earlier test did so, with STORE reduced to the
    // single warehouse W7.
    if (!Store)
        new TStore;
    Form1->Db().Exec(QStringLiteral("DELETE FROM STORE"));
    Form1->Db().Exec(QStringLiteral("INSERT INTO STORE (仓库, 地址) VALUES ('W7', ' ')"));
    // ConnectWindows must install a picker on the editor.
    ConnectWindows();
    QVERIFY(EditData->PickWarehouse);
    // Runs inside the list's modal loop: checks the list is the active modal widget, presses
    // BitBtn1, selects the first row and clicks it to pick.
    auto pickFirst = [] {
        Soon([] {
            const bool onTop = QApplication::activeModalWidget() == static_cast<QWidget *>(Store);
            Store->BitBtn1Click();
            QAbstractItemModel *rows = Store->DBGrid1->model();
            // On failure the list is closed first, so its modal loop ends and the test fails
            // instead of waiting forever.
            if (!onTop || !rows || rows->rowCount() == 0) {
                Store->close(); // never leave the test waiting on the list
                QFAIL("the warehouse list is not up with its rows");
            }
            Store->DBGrid1->setCurrentIndex(rows->index(0, 0));
            Store->DBGrid1CellClick();
        });
    };
    // The pick is scheduled before SearchStore2 is pressed, because pressing it opens the list
    // modally.
    OpenAndInspect(kEditTransfer, Row(kEditTransfer), [&] {
        pickFirst();
        QTest::mouseClick(EditData->SearchStore2, Qt::LeftButton);
        QCOMPARE(EditData->Edit12->text(), QStringLiteral("W7"));
        // Picking the target leaves the source A untouched and hides the list again.
        QCOMPARE(EditData->Edit10->text(), QStringLiteral("A"));
        QVERIFY(!Store->isVisible());
        QCOMPARE(Form1->StorePickMode, QStringLiteral("NOR"));
    });
}

// Saves the NOCODE line, which has no 编码 and no JBZL row, through Button1: first with the quantity
// cleared, then with 6.
void TestRecordEditorWindow::saveThroughTheWindow()
{
    // The line without 编码 keeps its stock under its 条码; without a JBZL
    // row it has no price, and an inbound save does not need one.
    DbResult r = Form1->Db().Exec(ViewSqlTexts().value("RK") + QStringLiteral(" WHERE RK.条码 = 'NOCODE'"));
    QVERIFY(r.Next());
    const QSqlRecord row = r.query.record();
    int requeries = 0;
    QString refusal;
    bool stillOpen = false;
    Soon([&] {
        // The product code field falls back to the 条码, and the price stays empty without a JBZL
        // row.
        QCOMPARE(EditData->SPBarStr->text(), QStringLiteral("NOCODE"));
        QCOMPARE(EditData->Edit6->text(), QString());
        EditData->Edit11->setText(QString());
        QTest::mouseClick(EditData->Button1, Qt::LeftButton);
        // The refusal is read from Warn, and the editor must still be open after it.
        refusal = EditData->Warn->text();
        stillOpen = EditData->isVisible();
        EditData->Edit11->setText(QStringLiteral("6"));
        QTest::mouseClick(EditData->Button1, Qt::LeftButton);
        if (EditData->isVisible())
            EditData->close();
    });
    // The requery callback must run exactly once, for the one successful save.
    EditData->Open(kEditInbound, row, [&] { ++requeries; });
    QCOMPARE(refusal, QStringLiteral("【数量】不能为空！不允许保存！"));
    QVERIFY(stillOpen);
    QCOMPARE(requeries, 1);
    // After the save, the editor's key and quantity fields are empty.
    QVERIFY(EditData->Id->text().isEmpty());
    QVERIFY(EditData->Edit11->text().isEmpty());
    // The stock is kept under 条码 NOCODE in A. No KC row existed, so the delta 6 - 2 = 4 creates
    // one with 4 in and 4 in stock.
    DbResult kc = Form1->Db().Exec("SELECT 入库数量, 库存 FROM KC WHERE 条码 = 'NOCODE' AND 仓库 = 'A'");
    QVERIFY(kc.Next());
    QCOMPARE(kc.Value(0).toDouble(), 4.0);
    QCOMPARE(kc.Value(1).toDouble(), 4.0);
    // A second press after the save finds nothing to write.
    QTest::mouseClick(EditData->Button1, Qt::LeftButton);
    // With the key emptied, a further press is refused as empty data.
    QCOMPARE(EditData->Warn->text(), QStringLiteral("空数据，无法修改！"));
    // Cleared so this warning does not carry into later tests.
    EditData->Warn->clear();
}

void TestRecordEditorWindow::longWarehouseKept()
{
    // Uploads take warehouse names longer than the chooser's: the field holds
    // the whole name, so a quantity edit moves the stock of that warehouse.
    const QString longName = QStringLiteral("华东区第一配送中心北门临时周转仓库二号库位货架区东侧第三排");
    // The name exceeds 26 characters; the field must still show it whole.
    QVERIFY(longName.size() > 26);
    // The RK line and its KC row are stored under the long name with quantity 2.
    QVERIFY(Form1->Db()
                .Exec("INSERT INTO RK (条码, 编码, 入库数量, 入库时间, 入库仓库, 入库单据, 员工编号) "
                      "VALUES ('LONG', 'LONG', 2, '2024-05-06 07:08:09', ?, 'D6', '01')",
                      {longName})
                .Ok());
    QVERIFY(Form1->Db().Exec("INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('LONG', ?, 2, 0, 2)",
                             {longName})
                .Ok());
    DbResult r = Form1->Db().Exec(ViewSqlTexts().value("RK") + QStringLiteral(" WHERE RK.条码 = 'LONG'"));
    QVERIFY(r.Next());
    const QSqlRecord row = r.query.record();
    QString shown;
    // Inside the editor: records the warehouse shown, types 3 and presses save.
    Soon([&] {
        shown = EditData->Edit10->text();
        EditData->Edit11->setText(QStringLiteral("3"));
        QTest::mouseClick(EditData->Button1, Qt::LeftButton);
        if (EditData->isVisible())
            EditData->close();
    });
    EditData->Open(kEditInbound, row, {});
    QCOMPARE(shown, longName);
    // RK keeps the long name at 3, and KC holds a single row under that name moved by 1 to 3|3, so
    // no row under a shortened name appears.
    QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 入库数量, 入库仓库 FROM RK WHERE 条码 = 'LONG'"),
             QStringList{"3|" + longName});
    QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 仓库, 入库数量, 库存 FROM KC WHERE 条码 = 'LONG'"),
             QStringList{longName + "|3|3"});
}

void TestRecordEditorWindow::screenshots()
{
    // Pictures for people to look at: VKT_SHOTS=<folder> under a real display.
    const QString folder = qEnvironmentVariable("VKT_SHOTS");
    // Skipped unless VKT_SHOTS names a folder.
    if (folder.isEmpty())
        QSKIP("VKT_SHOTS not set");
    for (const QString &mode : {kEditInbound, kEditOutbound, kEditStocktake, kEditTransfer, kEditStock}) {
        OpenAndInspect(mode, Row(mode), [&] {
            // Filling "12a" makes the outbound picture show the price warning.
            if (mode == kEditOutbound)
                EditData->Edit6->setText(QStringLiteral("12a"));
            // Waits 200 ms so the window is painted before grab.
            QTest::qWait(200);
            QVERIFY(EditData->grab().save(QDir(folder).filePath("record_editor_" + mode + ".png")));
        });
    }
}

// With QApplication included, QTEST_MAIN creates the QApplication the windows need.
QTEST_MAIN(TestRecordEditorWindow)
#include "test_record_editor_window.moc"
