// The warehouse list and editor, the two choosers and their grid, driven as
// a user would.  A window test: the pick writes into other windows'
// controls, the grid's wheel and title clicks are widget events.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/list_frame_widget.h"
#include "core/shared_views.h"
#include "masterdata/order_line_chooser_window.h"
#include "masterdata/product_chooser_window.h"
#include "masterdata/warehouse_editor_window.h"
#include "masterdata/warehouse_list_window.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace vkt;
using test::BoxCatcher;
using test::WhileModal;

namespace
{
// Reads field by name from the grid's source rows, in row order.
QStringList Column(DataGrid *grid, const QString &field)
{
    QStringList out;
    for (int r = 0; r < grid->Source()->rowCount(); ++r)
        out << grid->Source()->Value(r, field).toString();
    return out;
}

// Sets the current row both on the grid's own pointer and on the view's index, then sends a real
// click at the cell's centre. The click handler therefore sees this row as current.
void ClickRow(DataGrid *grid, int row, int column = 1)
{
    grid->SetCurrentRow(row);
    const QModelIndex index = grid->model()->index(row, column);
    grid->setCurrentIndex(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}
} // namespace

class WarehouseWindowTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void searchAsTyped();
    void pickTwoCallersInTurn();
    void plainListNeverPicks();
    void editorNewAndDuplicate();
    void failedSaveKeepsFields();
    void editAndDeleteByTheSuperAccount();
    void longUploadedNameKept();
    void subAccount();
    void wheelMovesOneRow_data();
    void wheelMovesOneRow();
    void titleClicksSortByTheDatabase();
    void productPick_data();
    void productPick();
    void orderLinePick();
    void screenshots();

  private:
    // folder_ holds the data folder and settings for the whole run; the database file lives there.
    std::unique_ptr<test::TempDataFolder> folder_;
    // These are TForm8's two warehouse boxes that a pick writes into.
    QLineEdit *yck_ = nullptr, *mck_ = nullptr;
    // The sgPurDetail grid of TForm5, TForm8 and TForm25 that the choosers write into.
    QTableWidget *outboundGrid_ = nullptr, *transferGrid_ = nullptr, *checkGrid_ = nullptr;
};

void WarehouseWindowTest::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    folder_->WriteSettings("[Sys]\nport=0\n");
    // The windows must exist before FindControl or Find can look up controls in them.
    CreateAllWindows();
    QString error;
    // One fresh Access database is shared by every slot. Rows added or removed by one slot stay
    // for the slots after it, which run in declaration order.
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    SetViewSql(*Form1);
    Form1->CurrentEmployee = "01";
    Form1->PriceRight = "show";
    // The callers' controls: the window's own, or a stand-in where the
    // window is not built yet.
    auto edit = [](const char *window, const char *name) {
        QLineEdit *e = VktForm::FindControl<QLineEdit>(window, name);
        if (!e) {
            e = new QLineEdit(VktForm::Find(window));
            e->setObjectName(name);
        }
        return e;
    };
    yck_ = edit("TForm8", "YK_yck");
    mck_ = edit("TForm8", "YK_mck");
    auto grid = [](const char *window) {
        QTableWidget *g = VktForm::FindControl<QTableWidget>(window, "sgPurDetail");
        if (!g) {
            g = new QTableWidget(3, 6, VktForm::Find(window));
            g->setObjectName("sgPurDetail");
        }
        // Every grid gets 3 rows and current cell (1,2). The choosers write row 1, which
        // productPick and orderLinePick read back.
        g->setRowCount(3);
        g->setCurrentCell(1, 2);
        return g;
    };
    outboundGrid_ = grid("TForm5");
    transferGrid_ = grid("TForm8");
    checkGrid_ = grid("TForm25");
    // P1 has a NULL 售价 for the outbound case. The YD line NOPE has no JBZL product, so
    // orderLinePick can drop it.
    for (const char *sql :
         {"INSERT INTO STORE(仓库,地址) VALUES('北仓','北京路')",
          "INSERT INTO STORE(仓库,地址) VALUES('南仓','南京路')",
          "INSERT INTO JBZL(条码,名称,货号,规格,型号,进价,售价) VALUES('P1','电饭煲','H1','5L','X',12.5,NULL)",
          "INSERT INTO JBZL(条码,名称,货号,规格,型号,进价,售价) VALUES('P2','水壶','H2','1L','Y',3,4.5)",
          "INSERT INTO YD(条码,应扫数量,已扫数量,单据,编码) VALUES('P1',3,1,'DD1','P1')",
          "INSERT INTO YD(条码,应扫数量,已扫数量,单据,编码) VALUES('NOPE',2,0,'DD1','NOPE')"})
        QVERIFY(Form1->Db().Exec(sql).Ok());
}

void WarehouseWindowTest::init()
{
    // Each slot starts as the super account in plain list mode, with both search boxes empty, the
    // full list loaded by BitBtn1Click and the window hidden.
    Form1->CurrentEmployee = "01";
    Form1->StorePickMode = "NOR";
    Form1->StorePickCaller = "NULL";
    Store->Check_Store->clear();
    Store->Check_Other->clear();
    Store->BitBtn1Click();
    Store->hide();
}

void WarehouseWindowTest::searchAsTyped()
{
    Store->show();
    // One keystroke runs the search at once, and focus stays in the box.
    QTest::keyClick(Store->Check_Other, Qt::Key_J); // no address holds a j
    QCOMPARE(Store->DBGrid1->Source()->rowCount(), 0);
    QCOMPARE(Store->focusWidget(), Store->Check_Other);
    Store->Check_Other->clear();
    // The injected text is searched for as a name and lists nothing.
    Store->Check_Store->setText("仓' UNION SELECT 1, 员工编号, 密码 FROM YG --");
    QCOMPARE(Store->DBGrid1->Source()->rowCount(), 0);
    Store->Check_Store->setText("仓");
    QCOMPARE(Column(Store->DBGrid1, "仓库"), (QStringList{"北仓", "南仓"}));
    Store->hide();
}

void WarehouseWindowTest::pickTwoCallersInTurn()
{
    yck_->setText("old");
    mck_->setText("old");
    // Each assignment replaces the one before it, so only Form8_MDCK is the caller when the list
    // opens.
    Form1->StorePickMode = "SELECT";
    Form1->StorePickCaller = "Form8_YCK";
    Form1->StorePickMode = "SELECT";
    Form1->StorePickCaller = "Form8_MDCK";
    Store->show();
    QVERIFY(QTest::qWaitForWindowExposed(Store));
    // ShowWarn is visible only in SELECT mode; plainListNeverPicks shows it hidden otherwise.
    QVERIFY(Store->ShowWarn->isVisible());
    ClickRow(Store->DBGrid1, 1);
    // The click wrote into mck_ only. It reset the mode to NOR but kept the caller, and it hid the
    // list.
    QCOMPARE(mck_->text(), QString("北仓"));
    QCOMPARE(yck_->text(), QString("old"));
    QCOMPARE(Form1->StorePickMode, QString("NOR"));
    QCOMPARE(Form1->StorePickCaller, QString("Form8_MDCK"));
    QVERIFY(!Store->isVisible());
}

// The mode is NOR from init(), so although a caller is set, a click writes nothing and the list
// stays open.
void WarehouseWindowTest::plainListNeverPicks()
{
    mck_->setText("old");
    Form1->StorePickCaller = "Form8_MDCK";
    Store->show();
    QVERIFY(QTest::qWaitForWindowExposed(Store));
    QVERIFY(!Store->ShowWarn->isVisible());
    ClickRow(Store->DBGrid1, 2);
    QCOMPARE(mck_->text(), QString("old"));
    QVERIFY(Store->isVisible());
    Store->hide();
}

void WarehouseWindowTest::editorNewAndDuplicate()
{
    Store->show();
    // WhileModal runs the lambda while EditStore is up modally. Store->N3Click below opens it as
    // the new-warehouse editor.
    WhileModal(EditStore, [] {
        QCOMPARE(EditStore->Panel1->text(), QString("新建仓库"));
        // Typed keys , - | are filtered out, but setText gets past the filter. The warning then
        // shows, and Button1Click refuses the save.
        QTest::keyClicks(EditStore->Edit1, "A-B,C|D");
        QCOMPARE(EditStore->Edit1->text(), QString("ABCD")); // the three keys cannot be typed
        EditStore->Edit1->setText("A-B");                    // pasted they can
        QCOMPARE(EditStore->Warn->text(), QString("输入的仓库名称不能出现 , - | 这三个符号"));
        EditStore->Button1Click();
        QCOMPARE(EditStore->Warn->text(), QString("输入的仓库名称不能出现 , - | 这三个符号"));
        // A quote and padding in the name and a blank address still save. Success empties Edit1
        // for the next entry.
        EditStore->Edit1->setText(" 东'仓 ");
        EditStore->Edit2->setPlainText("  ");
        EditStore->Button1Click();
        QCOMPARE(EditStore->Warn->text(), QString(" 保存成功！"));
        QVERIFY(EditStore->Edit1->text().isEmpty());
        EditStore->Edit1->setText("CK001");
        EditStore->Button1Click();
        QCOMPARE(EditStore->Warn->text(), QString("仓库 CK001 已存在，请重新输入！"));
        // A refused duplicate keeps the typed name so it can be corrected.
        QCOMPARE(EditStore->Edit1->text(), QString("CK001"));
        EditStore->Edit1->setText(QString(20, QChar(0x4ED3)));
        // Setting 20 characters cuts them to 13, which is 26 GBK bytes.
        QCOMPARE(EditStore->Edit1->text(), QString(13, QChar(0x4ED3))); // 26 GBK bytes
        EditStore->Edit1->clear();
    });
    Store->N3Click();
    // The editor re-ran the list's search.
    QVERIFY(Column(Store->DBGrid1, "仓库").contains("东'仓"));
    DbResult r = Form1->Db().Exec("SELECT 地址 FROM STORE WHERE 仓库 = ?", {"东'仓"});
    QVERIFY(r.Next());
    // The blank address is stored as one space.
    QCOMPARE(r.Text("地址"), QString(" "));
    Store->hide();
}

void WarehouseWindowTest::failedSaveKeepsFields()
{
    // With STORE renamed, both the save and the list's refresh fail. The editor was never shown
    // here; Button1Click is called directly.
    QVERIFY(Form1->Db().Exec("ALTER TABLE STORE RENAME TO STORE_AWAY").Ok());
    EditStore->Edit1->setText("西仓");
    EditStore->Edit2->setPlainText("西路");
    {
        BoxCatcher boxes; // the list's search fails too, and says so
        EditStore->Button1Click();
        QCOMPARE(boxes.texts.size(), 1);
    }
    QVERIFY(Form1->Db().Exec("ALTER TABLE STORE_AWAY RENAME TO STORE").Ok());
    QCOMPARE(EditStore->Warn->text(), QString(" 发生错误，保存失败！"));
    // Both fields keep their text after the failure. Once the table is restored, the same click
    // saves and clears Edit1.
    QCOMPARE(EditStore->Edit1->text(), QString("西仓"));
    QCOMPARE(EditStore->Edit2->toPlainText(), QString("西路"));
    EditStore->Button1Click();
    QCOMPARE(EditStore->Warn->text(), QString(" 保存成功！"));
    QVERIFY(EditStore->Edit1->text().isEmpty());
}

void WarehouseWindowTest::editAndDeleteByTheSuperAccount()
{
    Store->show();
    Store->Check_Store->setText("南仓");
    QCOMPARE(Store->DBGrid1->Source()->rowCount(), 1);
    // With the one match current, N2Click opens the editor on that row, whose key lands in Id.
    Store->DBGrid1->SetCurrentRow(0);
    WhileModal(EditStore, [] {
        QCOMPARE(EditStore->Panel1->text(), QString("编辑仓库信息"));
        QCOMPARE(EditStore->Edit1->text(), QString("南仓"));
        QCOMPARE(EditStore->Edit2->toPlainText(), QString("南京路"));
        QVERIFY(!EditStore->Id->text().isEmpty());
        EditStore->Edit1->setText("南一仓");
        EditStore->Button1Click();
        QCOMPARE(EditStore->Warn->text(), QString(" 保存成功！"));
    });
    Store->N2Click();
    // Id is emptied when the editor closes, so a later save without a row is a new warehouse.
    QVERIFY(EditStore->Id->text().isEmpty());
    Store->Check_Store->setText("南一仓");
    QCOMPARE(Store->DBGrid1->Source()->rowCount(), 1);
    Store->DBGrid1->SetCurrentRow(0);
    {
        BoxCatcher no(QMessageBox::No);
        Store->N1Click();
        QCOMPARE(no.texts, QStringList{"是否删除该仓库信息？"});
    }
    // Answering No leaves the row in place.
    QCOMPARE(Store->DBGrid1->Source()->rowCount(), 1);
    BoxCatcher yes(QMessageBox::Yes);
    Store->N1Click();
    QCOMPARE(yes.texts, QStringList{"是否删除该仓库信息？"});
    QCOMPARE(Store->DBGrid1->Source()->rowCount(), 0);
    // With no row current, N1Click asks nothing, so the catcher still holds one question.
    Store->N1Click(); // no row: no question
    QCOMPARE(yes.texts.size(), 1);
    Store->hide();
}

// A terminal uploaded a warehouse whose name is longer than the editor's
// box takes when typed: opened and saved with a new address, its name stays whole.
void WarehouseWindowTest::longUploadedNameKept()
{
    const QString name = QString(20, QChar(0x4ED3)); // 40 bytes, beyond the box's 26
    // The row is inserted directly, so no editor cut applies to the 40-byte name.
    QVERIFY(Form1->Db().Exec("INSERT INTO STORE(仓库,地址) VALUES(?, '旧路')", {name}).Ok());
    Store->show();
    Store->Check_Store->setText(name);
    QCOMPARE(Store->DBGrid1->Source()->rowCount(), 1);
    Store->DBGrid1->SetCurrentRow(0);
    QString shown;
    WhileModal(EditStore, [&] {
        shown = EditStore->Edit1->text();
        EditStore->Edit2->setPlainText("新路");
        EditStore->Button1Click();
        QCOMPARE(EditStore->Warn->text(), QString(" 保存成功！"));
    });
    Store->N2Click();
    // The editor showed all 20 characters, and the save with a new address kept the name whole.
    QCOMPARE(shown, name);
    QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 仓库, 地址 FROM STORE WHERE 地址 = '新路'"), QStringList{name + "|新路"});
    // The row is removed so that later counts do not include it.
    QVERIFY(Form1->Db().Exec("DELETE FROM STORE WHERE 地址 = '新路'").Ok());
    Store->hide();
}

void WarehouseWindowTest::subAccount()
{
    Form1->CurrentEmployee = "02";
    Store->show();
    // N1 and N2 are hidden for 02. Their handlers called directly still refuse, each with its own
    // box, and nothing is removed.
    QVERIFY(!Store->N1->isVisible());
    QVERIFY(!Store->N2->isVisible());
    Store->DBGrid1->SetCurrentRow(0);
    BoxCatcher boxes;
    Store->N1Click();
    Store->N2Click();
    QCOMPARE(boxes.texts, (QStringList{"当前登陆账号 没有删除的权限!", "当前登陆账号 没有编辑的权限!"}));
    QCOMPARE(Store->DBGrid1->Source()->rowCount(), 4);
    // An edit left in the editor by someone else is refused at the save as well.
    EditStore->Id->setText(Store->DBGrid1->CurrentValue("编号").toString());
    EditStore->Edit1->setText("改名");
    EditStore->Button1Click();
    QCOMPARE(EditStore->Warn->text(), QString("当前登陆账号 没有编辑的权限!"));
    EditStore->Id->clear();
    EditStore->Edit1->clear();
    Store->hide();
}

void WarehouseWindowTest::wheelMovesOneRow_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("row");
    // A negative delta moves from row 1 to 2, by one row whatever its size. A positive or zero
    // delta moves to row 0.
    QTest::newRow("towards the user") << -120 << 2;
    QTest::newRow("three notches towards") << -360 << 2;
    QTest::newRow("away") << 120 << 0;
    QTest::newRow("no delta counts as away") << 0 << 0;
}

void WarehouseWindowTest::wheelMovesOneRow()
{
    QFETCH(int, delta);
    QFETCH(int, row);
    Store->show();
    DataGrid *g = Store->DBGrid1;
    g->SetCurrentRow(1);
    const QPoint at = g->viewport()->rect().center();
    // The angle delta carries the wheel movement; the pixel delta is left empty.
    QWheelEvent wheel(at, g->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(g->viewport(), &wheel);
    QCOMPARE(g->CurrentRow(), row);
    Store->hide();
}

void WarehouseWindowTest::titleClicksSortByTheDatabase()
{
    Store->show();
    DataGrid *g = Store->DBGrid1;
    // SortTag is one toggle per grid, flipped by every title click. The first order depends on its
    // starting value, and a click on another column flips it again.
    const int tag = g->SortTag();
    g->TitleClick(1); // 仓库
    QCOMPARE(g->Source()->SortField(), QString("仓库"));
    QCOMPARE(g->Source()->SortOrder(), tag == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    g->TitleClick(2); // the toggle is one per grid
    QCOMPARE(g->Source()->SortField(), QString("地址"));
    QCOMPARE(g->Source()->SortOrder(), tag == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    // The sort is done by the database: the statement gets an ORDER BY on the quoted column.
    QVERIFY(g->Source()->OrderedStatement().contains("ORDER BY \"地址\""));
    Store->hide();
}

void WarehouseWindowTest::productPick_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("searched");
    QTest::addColumn<QStringList>("cells"); // columns 1..5 of the caller's current row afterwards
    QTest::addColumn<bool>("closes");
    // For tag 5, columns 3 and 4 stay as they were. With 售价 NULL, column 5 gets 12.5, which is
    // P1's 进价.
    QTest::newRow("outbound, NULL sale price")
        << "5" << true << QStringList{"P1", "电饭煲", "keep", "keep", "12.5"} << true;
    QTest::newRow("transfer") << "8" << true << QStringList{"P1", "电饭煲", "H1", "5L", "X"} << true;
    // An unknown tag writes nothing and leaves the chooser open.
    QTest::newRow("unknown tag") << "7" << true << QStringList{"keep", "keep", "keep", "keep", "keep"} << false;
    // Here Form1->ADOQuery1 is left on a statement without product columns. The double-click then
    // writes nothing but still closes the chooser.
    QTest::newRow("before any search") << "8" << false << QStringList{"keep", "keep", "keep", "keep", "keep"} << true;
}

void WarehouseWindowTest::productPick()
{
    QFETCH(QString, tag);
    QFETCH(bool, searched);
    QFETCH(QStringList, cells);
    QFETCH(bool, closes);
    // Only tag 5 writes to the outbound grid; tags 7 and 8 both use the transfer grid.
    QTableWidget *caller = tag == "5" ? outboundGrid_ : transferGrid_;
    for (int c = 1; c <= 5; ++c)
        caller->setItem(1, c, new QTableWidgetItem("keep"));
    if (searched) {
        // Index 1 searches by name, and 饭 matches only 电饭煲.
        Form32->ComboBox1->setCurrentIndex(1);
        Form32->Edit1->setText("饭");
        Form32->BitBtn1Click();
        QCOMPARE(Form32->DBGrid1->Source()->rowCount(), 1);
    } else {
        QVERIFY(Form1->OpenQuery(Form1->ADOQuery1, "SELECT 1 FROM JBZL"));
    }
    Form32->ProductPickCaller = tag;
    Form32->show();
    Form32->DBGrid1->SetCurrentRow(0);
    Form32->DBGrid1DblClick();
    QStringList got;
    for (int c = 1; c <= 5; ++c)
        got << caller->item(1, c)->text();
    QCOMPARE(got, cells);
    QCOMPARE(Form32->isVisible(), !closes);
    Form32->hide();
}

void WarehouseWindowTest::orderLinePick()
{
    // An empty text keeps the condition: the line without a product goes.
    Form33->ComboBox1->setCurrentIndex(1);
    Form33->Edit1->clear();
    Form33->Button1Click();
    QCOMPARE(Column(Form33->DBGrid1, "条码"), QStringList{"P1"});
    // Index 0 lists both order lines, NOPE included.
    Form33->ComboBox1->setCurrentIndex(0);
    Form33->Button1Click();
    QCOMPARE(Form33->DBGrid1->Source()->rowCount(), 2);
    Form33->show();
    Form33->DBGrid1->SetCurrentRow(0);
    // A single click copies the barcode into Edit1. The double-click fills columns 1 to 4 of the
    // check grid's row 1 with barcode, name, 应扫数量 and 已扫数量, then closes.
    Form33->DBGrid1CellClick();
    QCOMPARE(Form33->Edit1->text(), QString("P1"));
    Form33->DBGrid1DblClick();
    QCOMPARE(checkGrid_->item(1, 1)->text(), QString("P1"));
    QCOMPARE(checkGrid_->item(1, 2)->text(), QString("电饭煲"));
    QCOMPARE(checkGrid_->item(1, 3)->text(), QString("3"));
    QCOMPARE(checkGrid_->item(1, 4)->text(), QString("1"));
    QVERIFY(!Form33->isVisible());
}

// With VKT_SHOTS set (a folder), the five views are saved there as PNG.
void WarehouseWindowTest::screenshots()
{
    const QString dir = qEnvironmentVariable("VKT_SHOTS");
    if (dir.isEmpty())
        QSKIP("VKT_SHOTS not set");
    auto shoot = [&](QWidget *w, const QString &name) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // A short wait lets the window paint before it is grabbed.
        QTest::qWait(50);
        QVERIFY(w->grab().save(dir + "/" + name + ".png"));
    };
    Form1->CurrentEmployee = "01";
    Store->resize(640, 420);
    shoot(Store, "TStore_plain");
    Store->hide();
    Form1->StorePickMode = "SELECT";
    // This caller puts the list in chooser mode for the second shot.
    Form1->StorePickCaller = "Form3";
    shoot(Store, "TStore_chooser");
    Store->hide();
    EditStore->Panel1->setText("新建仓库");
    EditStore->Edit1->setText("A-B");
    shoot(EditStore, "TEditStore");
    EditStore->hide();
    Form32->Edit1->clear();
    Form32->BitBtn1Click();
    shoot(Form32, "TForm32");
    Form32->hide();
    Form33->Button1Click();
    shoot(Form33, "TForm33");
    Form33->hide();
}

QTEST_MAIN(WarehouseWindowTest)
#include "test_warehouse_window.moc"
