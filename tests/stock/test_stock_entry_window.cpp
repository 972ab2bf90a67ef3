// The stocktake, transfer, order and order-check entry windows driven by keys:
// pos scans, Enter on a quantity, read-only columns, a pick from the chooser
// into the current row, the check's order number and Space, commits that
// fail or are declined, and the prints of a saved transfer and check.  Set
// VKT_KEEP_SHOTS to a folder to keep pictures of the four windows.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/list_frame_widget.h"
#include "core/shared_state.h"
#include "core/shared_views.h"
#include "masterdata/order_line_chooser_window.h"
#include "masterdata/product_chooser_window.h"
#include "pdf_text.h"
#include "printing/order_check_241_report_window.h"
#include "printing/order_check_print_info_dialog.h"
#include "printing/order_check_report_window.h"
#include "printing/report_preview_widget.h"
#include "printing/report_renderer.h"
#include "printing/transfer_241_report_window.h"
#include "printing/transfer_print_info_dialog.h"
#include "printing/transfer_report_window.h"
#include "stock/order_check_entry_window.h"
#include "stock/order_check_query_window.h"
#include "stock/order_entry_window.h"
#include "stock/stocktake_entry_window.h"
#include "stock/transfer_entry_window.h"
#include "stock/transfer_query_window.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QtTest>

using namespace vkt;
using test::BoxCatcher;

namespace
{

// Rows every test starts from. The doubled quote in 'Q''1' stores the barcode Q'1, and Q% holds a
// percent sign, so lookUps can show that neither character widens a search. O1 has one order line
// for P1, with 5 to scan and 1 scanned. The check tests read those back as "5" and "1". Employee
// 07 is the one whose number the saved rows carry.
const QStringList kSeed = {
    "INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 售价) VALUES ('P1', '电冰箱', 'BX-1', '大', 'M1', 1500)",
    "INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 售价) VALUES ('P2', '洗衣机', 'XY-2', '中', 'M2', 1200)",
    "INSERT INTO JBZL (条码, 名称, 货号) VALUES ('Q''1', '引号', 'Y')",
    "INSERT INTO JBZL (条码, 名称, 货号) VALUES ('Q%', '百分', 'B')",
    "INSERT INTO YG (员工编号, 员工姓名) VALUES ('07', '张三')",
    "INSERT INTO YD (条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号) VALUES ('P1', 5, 1, '2026-01-01 00:00:00', 'O1', "
    "'')",
};

// Finds the cell editor as the first visible QLineEdit in the grid's viewport, which skips editors
// hidden after earlier edits. Returns nullptr when no cell is being edited, and callers then send
// keys to the grid itself.
QWidget *Editor(QTableWidget *grid)
{
    for (QLineEdit *e : grid->viewport()->findChildren<QLineEdit *>())
        if (e->isVisible())
            return e;
    return nullptr;
}

// Keys as a scanner sends them: into the cell editor once one is open.
void Type(QTableWidget *grid, const QString &text)
{
    // The editor is looked up again for each character because the first key may be the one that
    // opens it. Letters and digits become their Qt key code through the upper-case code point,
    // since Qt::Key_A equals 'A'. Characters such as ' % . _ go as Key_unknown carrying only their
    // text.
    for (QChar ch : text) {
        QWidget *target = Editor(grid);
        const Qt::Key key = ch.isLetterOrNumber() ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, target ? target : grid, key, QString(ch), Qt::NoModifier);
    }
}

void Press(QTableWidget *grid, Qt::Key key)
{
    QWidget *target = Editor(grid);
    // Space carries the text " " and every other key carries "\r". The grid sees Enter and Return
    // alike as a carriage return.
    QTest::sendKeyEvent(QTest::Press, target ? target : grid, key,
                        key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r"), Qt::NoModifier);
    // Lets queued reactions, such as moving the current cell or showing a chooser or message box,
    // run before the caller checks anything.
    QCoreApplication::processEvents();
}

void Scan(QTableWidget *grid, const QString &barcode)
{
    Type(grid, barcode);
    Press(grid, Qt::Key_Return);
}

VktStockEntryForm *Window(const QString &name)
{
    // Any name other than "22", "8" or "11" falls through to the order check, Form25.
    return name == "22"   ? (VktStockEntryForm *)Form22
           : name == "8"  ? (VktStockEntryForm *)Form8
           : name == "11" ? (VktStockEntryForm *)Form11
                          : (VktStockEntryForm *)Form25;
}

QLineEdit *NumberOf(const QString &name)
{
    // The field holding each window's document or order number. Only the stocktake and transfer
    // numbers are checked against the DH pattern.
    return name == "22" ? Form22->Edit2 : name == "8" ? Form8->YK_dh : name == "11" ? Form11->Edit1 : Form25->Edit1;
}

// Chooses the product of the code in the open product chooser.
bool PickProduct(const QString &code)
{
    // Makes each chooser row current in turn and compares its 条码 value, then double-clicks the
    // first match as a user would. Returns false when no row has the code, so the caller's QVERIFY
    // fails instead of picking nothing.
    DataGrid *list = Form32->DBGrid1;
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        list->SetCurrentRow(r);
        if (list->CurrentValue("条码").toString() == code) {
            Form32->DBGrid1DblClick();
            return true;
        }
    }
    return false;
}

QList<ReportPreviewDialog *> Previews()
{
    // Collects every visible preview from all application widgets. prints expects exactly one, and
    // cleanup closes them so the next count starts at zero.
    QList<ReportPreviewDialog *> out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *p = qobject_cast<ReportPreviewDialog *>(w); p && p->isVisible())
            out << p;
    return out;
}

} // namespace

// All test functions share one set of windows and one database made in initTestCase, so rows and
// window state carry over in declared order. spaceConfirms and chosenCodeNotCut delete what they
// post for that reason.
class StockEntryWindowTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TempDataFolder> folder_;

    // Shown afresh: one empty row, pos mode as asked, no order number.
    void Fresh(const QString &name, bool pos)
    {
        VktStockEntryForm *w = Window(name);
        // The pos box is set while the window is hidden, before show.
        w->hide();
        w->CheckBox1->setChecked(pos);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Re-enabled by hand because a successful check or print leaves the confirm button
        // disabled, as checkSpace and prints assert.
        w->Button1->setEnabled(true);
        // O1 matches the seeded order line, so check lookups find expected and scanned quantities.
        // checkWithoutOrder clears it again.
        if (name == "25")
            Form25->Edit1->setText("O1");
        if (name == "8") {
            // Both transfer fields get a warehouse code. prints looks for CK002 in the transfer
            // PDF.
            Form8->YK_yck->setText("CK001");
            Form8->YK_mck->setText("CK002");
        }
        // Keys sent by Type and Press reach the grid only when it has focus.
        w->sgPurDetail->setFocus();
    }

  private slots:
    void initTestCase()
    {
        folder_ = std::make_unique<test::TempDataFolder>();
        // These titles are what prints expects to find at the top of the transfer and check PDFs.
        folder_->WriteSettings(QStringLiteral("[Sys]\nYK3=移库标题公司\nYD3=验单标题公司\n"));
        new TForm1();
        new TForm8();
        new TForm9();
        new TForm10();
        new TForm11();
        new TForm22();
        new TForm25();
        new TForm32();
        new TForm33();
        new TYKprint();
        new TForm29();
        new TYDprint();
        new TForm31();
        new TYKprint241_2();
        new TYDprint241_2();
        // Runs after every window exists, since the windows are reached only through the Form
        // pointers used below.
        ConnectWindows();
        Shared().PageKinds = {"A4", "241-2", "A5", "80mm", "58mm", "58mm2"};
        QString error;
        QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
        Form1->ViewSql = ViewSqlTexts();
        // Shows up as the second column header that layout expects, "商品条码".
        Form1->ColumnCaptions[0] = QStringLiteral("商品条码");
        QVERIFY2(test::RunStatements(Form1->Db(), kSeed, &error), qPrintable(error));
        // Set with surrounding spaces on purpose, yet checkSpace and stocktakeCommit expect the
        // saved employee number to read "07".
        Form1->CurrentEmployee = QStringLiteral(" 07 ");
    }

    void cleanup()
    {
        // Runs after each test so a preview, print dialog or chooser left open cannot pass a later
        // isVisible check.
        for (ReportPreviewDialog *p : Previews())
            p->close();
        for (VktForm *w : {(VktForm *)Form29, (VktForm *)Form31, (VktForm *)Form32, (VktForm *)Form33})
            w->hide();
    }

    // The frame as each window lays it out.
    void layout_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QSize>("size");
        // The wide gap and bracketed hint are part of the expected header text, which must match
        // exactly.
        const QString name = QStringLiteral("名称        （单击此列可选择商品）");
        QTest::newRow("stocktake") << "22" << QStringList{"序号", "商品条码", name, "货号", "数量"} << QSize(800, 500);
        QTest::newRow("transfer") << "8" << QStringList{"序号", "商品条码", name, "货号", "规格", "型号", "数量"}
                                  << QSize(800, 500);
        QTest::newRow("order") << "11" << QStringList{"序号", "商品条码", name, "售价", "数量"} << QSize(824, 568);
        QTest::newRow("check") << "25" << QStringList{"序号", "商品条码", name, "应扫数量", "已扫数量", "验单数量"}
                               << QSize(810, 600);
    }
    void layout()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, headers);
        QFETCH(QSize, size);
        Fresh(window, false);
        VktStockEntryForm *w = Window(window);
        // Each window has its own fixed size: 800×500 for stocktake and transfer, 824×568 for the
        // order and 810×600 for the check.
        QCOMPARE(w->size(), size);
        QStringList shown;
        for (int c = 0; c < w->sgPurDetail->columnCount(); ++c)
            shown << w->sgPurDetail->horizontalHeaderItem(c)->text();
        QCOMPARE(shown, headers);
        // Only the name column header is red, marking it as the column that opens a chooser.
        QCOMPARE(w->sgPurDetail->horizontalHeaderItem(2)->foreground().color(), QColor(Qt::red));
        QCOMPARE(w->sgPurDetail->rowCount(), 1);
        // The first column is the 序号, so the single empty row after showing is numbered "1".
        QCOMPARE(w->Cell(0, 1), QStringLiteral("1"));
        const QString number = NumberOf(window)->text();
        if (window == "22" || window == "8")
            QVERIFY2(QRegularExpression("^DH\\d{14}$").match(number).hasMatch(), qPrintable(number));
        test::KeepShot(w, QStringLiteral("i30_%1").arg(QTest::currentDataTag()));
    }

    // Three pos scans: quantities 1, 1, 1, an empty row 4 and the cursor in
    // its barcode cell.
    void posScans()
    {
        Fresh("22", true);
        // The stocktake's Edit1 already holds CK001 after showing, with nothing typed into it.
        QCOMPARE(Form22->Edit1->text(), QStringLiteral("CK001"));
        QTableWidget *g = Form22->sgPurDetail;
        Scan(g, "P1");
        Scan(g, "P2");
        Scan(g, "P1");
        // Cell takes column first and then a row one above the grid's own row. After three scans
        // the grid has 4 rows, Cell(0, 4) is "4" and currentRow() is 3. RememberedRow follows the
        // Cell numbering.
        QCOMPARE(g->rowCount(), 4);
        for (int r = 1; r <= 3; ++r)
            QCOMPARE(Form22->Cell(4, r), QStringLiteral("1"));
        QCOMPARE(Form22->Cell(1, 2), QStringLiteral("P2"));
        QCOMPARE(Form22->Cell(2, 2), QStringLiteral("洗衣机"));
        QCOMPARE(Form22->Cell(3, 2), QStringLiteral("XY-2"));
        // The empty fourth row gets a 序号 but no barcode.
        QCOMPARE(Form22->Cell(1, 4), QString());
        QCOMPARE(Form22->Cell(0, 4), QStringLiteral("4"));
        QCOMPARE(g->currentRow(), 3);
        QCOMPARE(g->currentColumn(), 1);
        QCOMPARE(Form22->RememberedRow, 4);
        test::KeepShot(Form22, QStringLiteral("i30_stocktake_scanned"));
    }

    // Enter on the quantity of row 2 of 5 adds row 6 and lands on row 3.
    void enterOnQuantity_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("quantity");
        // The column each window takes a quantity in, matching its headers. The transfer's 数量 is
        // index 6 and the check's 验单数量 index 5.
        QTest::newRow("stocktake") << "22" << 4;
        QTest::newRow("transfer") << "8" << 6;
        QTest::newRow("order") << "11" << 4;
        QTest::newRow("check") << "25" << 5;
    }
    void enterOnQuantity()
    {
        QFETCH(QString, window);
        QFETCH(int, quantity);
        Fresh(window, true);
        VktStockEntryForm *w = Window(window);
        QTableWidget *g = w->sgPurDetail;
        // In pos mode each scan gets quantity 1 and a new row, so four scans leave 5 rows.
        for (const char *b : {"P1", "P2", "P1", "P2"})
            Scan(g, b);
        QCOMPARE(g->rowCount(), 5);
        // With pos off, Enter in a quantity cell moves on instead of counting a scan.
        w->CheckBox1->setChecked(false);
        // Grid row 1 is Cell row 2. Typing 7 there and pressing Enter writes "7". It adds row 6
        // even though rows 3 to 5 already exist, and moves to the barcode of grid row 2, which is
        // Cell row 3.
        g->setCurrentCell(1, quantity);
        Type(g, "7");
        Press(g, Qt::Key_Return);
        QCOMPARE(w->Cell(quantity, 2), QStringLiteral("7"));
        QCOMPARE(g->rowCount(), 6);
        QCOMPARE(w->Cell(0, 6), QStringLiteral("6"));
        QCOMPARE(g->currentRow(), 2);
        QCOMPARE(g->currentColumn(), 1);
        // Without pos mode a barcode goes on to its quantity.
        g->setCurrentCell(5, 1);
        Scan(g, "P2");
        QCOMPARE(g->currentRow(), 5);
        QCOMPARE(g->currentColumn(), quantity);
        QCOMPARE(w->Cell(quantity, 6), QString());
        QCOMPARE(g->rowCount(), 6);
    }

    // Enter in a read-only column changes nothing but the remembered cell;
    // no editor opens there.
    void readOnlyColumn()
    {
        Fresh("8", true);
        QTableWidget *g = Form8->sgPurDetail;
        Scan(g, "P1");
        QString tag;
        auto chooser = Form8->ShowProductChooser;
        // Swapped for a lambda that only records the tag, so entering the chooser column opens no
        // chooser. The real hook is put back before the checks.
        Form8->ShowProductChooser = [&tag](const QString &t) { tag = t; };
        // Column 4 is the transfer's 规格, one of the chooser columns, and entering it reports the
        // caller tag "8".
        g->setCurrentCell(0, 4);
        QCOMPARE(tag, QStringLiteral("8")); // a chooser column
        Type(g, "x");
        QVERIFY(!Editor(g));
        Press(g, Qt::Key_Return);
        Form8->ShowProductChooser = chooser;
        QCOMPARE(g->rowCount(), 2);
        // Still P1's 规格 from the seed, and still 2 rows: the ignored "x" and the Enter changed
        // nothing.
        QCOMPARE(Form8->Cell(4, 1), QStringLiteral("大"));
        QCOMPARE(g->currentRow(), 0);
        QCOMPARE(g->currentColumn(), 4);
        QCOMPARE(Form8->RememberedColumn, 4);
        // Remembered values use Cell numbering, so grid row 0 shows as row 1.
        QCOMPARE(Form8->RememberedRow, 1);
    }

    // A pick in row 3 writes row 3 only: no row added, the quantity kept.
    void pickWritesCurrentRow()
    {
        Fresh("22", true);
        QTableWidget *g = Form22->sgPurDetail;
        for (const char *b : {"P1", "P1", "P1", "P1"})
            Scan(g, b);
        // Grid row 2, Cell row 3, name column. Entering it shows the product chooser with the
        // stocktake as caller.
        g->setCurrentCell(2, 2);
        QVERIFY(Form32->isVisible());
        QCOMPARE(Form32->ProductPickCaller, QStringLiteral("22"));
        QVERIFY(PickProduct("P2"));
        QVERIFY(!Form32->isVisible());
        // The pick replaced barcode and name in Cell row 3 only. It added no row and kept that
        // row's quantity of 1.
        QCOMPARE(g->rowCount(), 5);
        for (int r = 1; r <= 4; ++r) {
            QCOMPARE(Form22->Cell(1, r), QString(r == 3 ? "P2" : "P1"));
            QCOMPARE(Form22->Cell(2, r), QString(r == 3 ? "洗衣机" : "电冰箱"));
            QCOMPARE(Form22->Cell(4, r), QStringLiteral("1"));
        }
    }

    // The check's order-line chooser writes barcode, name and both quantities.
    void orderLinePick()
    {
        Fresh("25", false);
        // The check's name column opens its order-line chooser, which lists at least the seeded O1
        // line.
        Form25->sgPurDetail->setCurrentCell(0, 2);
        QVERIFY(Form33->isVisible());
        QVERIFY(Form33->DBGrid1->model()->rowCount() >= 1);
        Form33->DBGrid1->SetCurrentRow(0);
        Form33->DBGrid1DblClick();
        QCOMPARE(Form25->Cell(1, 1), QStringLiteral("P1"));
        QCOMPARE(Form25->Cell(2, 1), QStringLiteral("电冰箱"));
        // The seeded 应扫数量 5 and 已扫数量 1 are copied into columns 3 and 4 with the barcode and name.
        QCOMPARE(Form25->Cell(3, 1), QStringLiteral("5"));
        QCOMPARE(Form25->Cell(4, 1), QStringLiteral("1"));
    }

    // The check needs its order number before Enter does anything.
    void checkWithoutOrder()
    {
        Fresh("25", true);
        Form25->Edit1->clear();
        QTableWidget *g = Form25->sgPurDetail;
        BoxCatcher boxes;
        Scan(g, "P1");
        // With the number cleared, the scan brings only the required-number message. No name is
        // looked up and no quantity or row is added.
        QCOMPARE(boxes.texts, QStringList{kOrderNumberRequired});
        QCOMPARE(g->rowCount(), 1);
        QCOMPARE(Form25->Cell(2, 1), QString());
        QCOMPARE(Form25->Cell(5, 1), QString());
    }

    // A miss leaves the cells empty ("0" and "0" on the check); a barcode
    // holding ' or % finds only itself.
    void lookUps_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QStringList>("cells");
        // A miss keeps the typed barcode but fills nothing. The order's Q% has no 售价 in the seed,
        // so that cell stays empty.
        QTest::newRow("stocktake miss") << "22"
                                        << "NOPE" << QStringList{"", ""};
        QTest::newRow("stocktake quote") << "22"
                                         << "Q'1" << QStringList{"引号", "Y"};
        QTest::newRow("order percent") << "11"
                                       << "Q%" << QStringList{"百分", ""};
        // A bare % or a barcode with _ finds no product, although P1 and P2 would match them as
        // LIKE patterns.
        QTest::newRow("order percent alone") << "11"
                                             << "%" << QStringList{"", ""};
        QTest::newRow("transfer underscore") << "8"
                                             << "P_" << QStringList{"", "", "", ""};
        QTest::newRow("check line") << "25"
                                    << "P1" << QStringList{"电冰箱", "5", "1"};
        // P2 is a product but not on order O1, so the check shows no name and 0 for both order
        // quantities.
        QTest::newRow("check miss") << "25"
                                    << "P2" << QStringList{"", "0", "0"};
    }
    void lookUps()
    {
        QFETCH(QString, window);
        QFETCH(QString, barcode);
        QFETCH(QStringList, cells);
        Fresh(window, true);
        VktStockEntryForm *w = Window(window);
        Scan(w->sgPurDetail, barcode);
        // The barcode cell keeps what was scanned even when nothing is found.
        QCOMPARE(w->Cell(1, 1), barcode);
        QStringList shown;
        // Compares the cells from column 2 on, as many as the row lists: the name and whatever
        // follows it in that window.
        for (int c = 2; c < 2 + cells.size(); ++c)
            shown << w->Cell(c, 1);
        QCOMPARE(shown, cells);
    }

    // Space commits the check while the confirm button is enabled, once.
    void checkSpace()
    {
        Fresh("25", false);
        QTableWidget *g = Form25->sgPurDetail;
        // Outside pos mode the scan moves to the quantity column, so the typed 3 lands in 验单数量.
        Scan(g, "P1");
        Type(g, "3");
        BoxCatcher boxes;
        Press(g, Qt::Key_Space);
        QCOMPARE(boxes.texts, QStringList{"验单成功！"});
        QVERIFY(!Form25->Button1->isEnabled());
        // The button is now disabled, so a second Space neither commits nor shows a box.
        Press(g, Qt::Key_Space);
        QCOMPARE(boxes.texts.size(), 1);
        // The saved 已扫数量 is the seeded 1 plus the 3 just entered, which gives 4. The employee is
        // 07 without its spaces.
        QCOMPARE(test::DumpRows(Form1->Db(),
                                "SELECT 应扫数量, 已扫数量, 员工编号 FROM YD WHERE 条码 = 'P1' AND 单据 = 'O1'"),
                 QStringList{"5|4|07"});
        QCOMPARE(Form25->Cell(5, 1), QStringLiteral("3"));
        // New check: the button again, the number cleared.
        Form25->Button4->click();
        QVERIFY(Form25->Button1->isEnabled());
        QCOMPARE(Form25->Edit1->text(), QString());
        QCOMPARE(Form25->sgPurDetail->rowCount(), 1);
    }

    // Space confirms where the hint line says so: the stocktake and the
    // order entry as the order check; the transfer's hint names no Space.
    void spaceConfirms_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("done"); // the commit's message, empty for none
        QTest::newRow("stocktake") << "22" << "盘点成功！";
        QTest::newRow("order") << "11" << "订单添加成功！";
        QTest::newRow("transfer") << "8" << "";
    }

    void spaceConfirms()
    {
        QFETCH(QString, window);
        QFETCH(QString, done);
        Fresh(window, false);
        VktStockEntryForm *w = Window(window);
        // The hint text mentions Space exactly when Space commits. For the transfer both are
        // false.
        QVERIFY(w->HintLine->text().contains("空格键确认") == !done.isEmpty());
        // The stocktake and the order get the fields their commits need, so a commit gives its
        // success box instead of a question.
        if (window == "22")
            Form22->Edit1->setText("CK001");
        if (window == "11")
            Form11->Edit1->setText("OS1");
        QTableWidget *g = w->sgPurDetail;
        Scan(g, "P1");
        Type(g, "2");
        BoxCatcher boxes;
        Press(g, Qt::Key_Space);
        QCOMPARE(boxes.texts, done.isEmpty() ? QStringList{} : QStringList{done});
        // After a successful commit the confirm button is disabled. The transfer's Space does
        // nothing, so its button stays enabled.
        QCOMPARE(w->Button1->isEnabled(), done.isEmpty());
        test::KeepShot(w, QStringLiteral("i51_space_%1").arg(QTest::currentDataTag()));
        // The tests after this one start from the seeded lines.
        QVERIFY(test::RunStatements(Form1->Db(), {"DELETE FROM PD", "DELETE FROM PDTJ",
                                                  "DELETE FROM YD WHERE 单据 = 'OS1'"}));
    }

    // A declined question leaves the defaults in the fields and posts nothing;
    // a pos commit starts the next document with a fresh number.
    void stocktakeCommit()
    {
        Fresh("22", true);
        QTableWidget *g = Form22->sgPurDetail;
        // With both fields cleared, the commit first asks the header question.
        Form22->Edit2->clear();
        Form22->Edit1->clear();
        Scan(g, "P1");
        {
            // Answering No fills in the default number and warehouse and posts nothing. The scope
            // ends the catcher before the next one.
            BoxCatcher no(QMessageBox::No);
            Form22->Button1->click();
            QCOMPARE(no.texts, QStringList{kStocktakeHeaderQuestion});
        }
        QCOMPARE(Form22->Edit2->text(), kDefaultNumber);
        QCOMPARE(Form22->Edit1->text(), kDefaultWarehouse);
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*) FROM PD"), QStringList{"0"});
        Form22->Edit2->setText("D7");
        BoxCatcher boxes;
        Form22->Button1->click();
        QCOMPARE(boxes.texts, QStringList{"盘点成功！"});
        // Edit1 is not changed after the default fills it, so the saved CK001 is that default. The
        // quantity is the pos scan's 1.
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 条码, 盘点库存, 仓库, 单号, 员工编号 FROM PD"),
                 QStringList{"P1|1|CK001|D7|07"});
        // A pos commit leaves one empty row, an enabled button and a new DH number.
        QCOMPARE(g->rowCount(), 1);
        QVERIFY(Form22->Button1->isEnabled());
        const QString first = Form22->Edit2->text();
        QVERIFY(first.startsWith("DH"));
        Form22->Button2->click();
        QVERIFY(Form22->Edit2->text() != first); // never the same number twice
    }

    // A failure leaves nothing; the grid and the button wait for the retry,
    // which posts each line once.
    void failureKeepsGrid()
    {
        Fresh("11", true);
        Form11->Edit1->setText("O9");
        QTableWidget *g = Form11->sgPurDetail;
        // B1 to B5 are not in the product table, yet each scan still adds a row. This gives five
        // order lines and six rows.
        for (const char *b : {"B1", "B2", "B3", "B4", "B5"})
            Scan(g, b);
        QString error;
        // A trigger makes the insert of B3 fail. The message box must carry its text "injected".
        QVERIFY2(test::RunStatements(Form1->Db(), test::FailTrigger(DbKind::Access, "YD", "INSERT", "NEW.条码 = 'B3'"),
                                     &error),
                 qPrintable(error));
        {
            BoxCatcher boxes;
            Form11->Button1->click();
            QCOMPARE(boxes.texts.size(), 1);
            QVERIFY2(boxes.texts.first().contains("injected"), qPrintable(boxes.texts.first()));
        }
        // No line of O9 was kept, not even B1 and B2, which come before B3. A failed commit posts
        // nothing.
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*) FROM YD WHERE 单据 = 'O9'"), QStringList{"0"});
        QVERIFY(Form11->Button1->isEnabled());
        // The grid, number and button are left as they were so the same document can be sent
        // again.
        QCOMPARE(g->rowCount(), 6);
        QCOMPARE(Form11->Edit1->text(), QStringLiteral("O9"));
        Form1->Db().Exec("DROP TRIGGER injected_failure");
        BoxCatcher boxes;
        Form11->Button1->click();
        QCOMPARE(boxes.texts, QStringList{"订单添加成功！"});
        // The retry posts the five lines once each, each with 应扫数量 1, so the sum is 5 and nothing
        // is left from the failed attempt.
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*), SUM(应扫数量) FROM YD WHERE 单据 = 'O9'"),
                 QStringList{"5|5"});
    }

    // With a barcode rule "skip 1, take 2", a product picked in the chooser
    // moves stock under its own code; a scanned barcode is still cut.
    void chosenCodeNotCut()
    {
        Fresh("8", false);
        // Skip 1, take 2: the scanned "XP1" becomes "P1", which is why the name 电冰箱 is found.
        Form1->BarcodeLength = 2;
        Form1->BarcodeStart = 1;
        QTableWidget *g = Form8->sgPurDetail;
        Form8->YK_dh->setText("D9");
        Scan(g, "XP1");
        QCOMPARE(Form8->Cell(2, 1), QStringLiteral("电冰箱"));
        Type(g, "2");
        Press(g, Qt::Key_Return);
        // Cell row 2, the name column, opens the product chooser, and P2 is picked there.
        g->setCurrentCell(1, 2);
        QVERIFY(Form32->isVisible());
        QVERIFY(PickProduct("P2"));
        // Column 6 is the transfer quantity, set directly for the chosen row.
        Form8->SetCell(6, 2, "3");
        {
            // Catches the commit's box without checking its text.
            BoxCatcher boxes;
            Form8->Button1->click();
        }
        // The rule is switched off before the checks, so a failing comparison, which returns
        // early, cannot leave it on for later tests.
        Form1->BarcodeLength = 0;
        Form1->BarcodeStart = 0;
        // The scanned line keeps XP1 as 条码 and the cut P1 as 编码. The chosen line keeps P2 in both,
        // not cut to "2".
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 条码, 编码, 数量 FROM YK WHERE 移库单号 = 'D9' ORDER BY 编号"),
                 (QStringList{"XP1|P1|2", "P2|P2|3"}));
        // No stock under the cut "2" that no product has.
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*) FROM KC WHERE 条码 = '2'"), QStringList{"0"});
        // Two rows exist under P2 and none under the cut "2".
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*) FROM KC WHERE 条码 = 'P2'"), QStringList{"2"});
        // Removes this document's rows so later counts such as COUNT(*) FROM YK in
        // transferRowRefused start at zero.
        QVERIFY(test::RunStatements(Form1->Db(), {"DELETE FROM YK WHERE 移库单号 = 'D9'"}));
    }

    // A transfer quantity that is no number refuses the document by its row.
    void transferRowRefused()
    {
        Fresh("8", false);
        QTableWidget *g = Form8->sgPurDetail;
        Scan(g, "P1");
        // "2.5" is accepted as a quantity, since the refusal names row 2 and prints finds 2.5 in
        // the PDF.
        Type(g, "2.5");
        Press(g, Qt::Key_Return);
        Scan(g, "P2"); // its quantity left empty
        BoxCatcher boxes;
        Form8->Button1->click();
        // Row 2's empty quantity refuses the whole document. The message names that row and its
        // empty text, and nothing is written.
        QCOMPARE(boxes.texts, QStringList{EntryQuantityRefusal(2, QString())});
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*) FROM YK"), QStringList{"0"});
        QVERIFY(Form8->Button1->isEnabled());
    }

    // A saved transfer and check print through their query windows: no
    // success box, the print dialog of that document, a PDF with its lines.
    void prints_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("transfer") << "8" << QStringList{"移库标题公司", "P1", "2.5", "CK002"};
        QTest::newRow("check") << "25" << QStringList{"验单标题公司", "P2", "2"};
    }
    void prints()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, expected);
        Fresh(window, false);
        VktStockEntryForm *w = Window(window);
        QTableWidget *g = w->sgPurDetail;
        if (window == "8") {
            Form8->YK_dh->setText("T-PRINT");
            Scan(g, "P1");
            Type(g, "2.5");
            // RadioButton2 sends the commit on to printing. Leaving RadioButton1 checked again at
            // the end restores the default for later tests.
            Form8->RadioButton2->setChecked(true);
        } else {
            Form25->Edit1->setText("O-PRINT");
            Scan(g, "P2");
            Type(g, "2");
            Form25->RadioButton2->setChecked(true);
        }
        Press(g, Qt::Key_Return);
        BoxCatcher boxes;
        w->Button1->click();
        // Printing replaces the success box, so none appears.
        QCOMPARE(boxes.texts, QStringList());
        VktStockPrintInfoForm *dialog =
            window == "8" ? (VktStockPrintInfoForm *)Form29 : (VktStockPrintInfoForm *)Form31;
        QVERIFY(dialog->isVisible());
        // The query window behind the print is minimized while the print dialog is up. It is
        // restored at the end.
        QVERIFY((window == "8" ? (QWidget *)Form9 : (QWidget *)Form10)->isMinimized());
        dialog->Button1Click();
        const QList<ReportPreviewDialog *> previews = Previews();
        QCOMPARE(previews.size(), 1);
        // The preview holds exactly the one line just saved.
        QCOMPARE(previews.first()->Report().data.Rows().Count(), 1);
        const QString pdf = folder_->File(QStringLiteral("entry-%1.pdf").arg(window));
        QString error;
        // Exporting to PDF and reading its text checks the title from the settings, the barcode,
        // the quantity and, for the transfer, the warehouse CK002.
        QVERIFY2(ExportReportPdf(previews.first()->Report(), pdf, &error), qPrintable(error));
        test::Keep(pdf, QStringLiteral("i30_print_") + QTest::currentDataTag(), true);
        const QString text = test::PdfText(pdf);
        for (const QString &e : expected)
            QVERIFY2(text.contains(e), qPrintable(e + QStringLiteral(" not in: ") + text));
        // The saved document leaves the confirm button disabled, as a successful commit does.
        QVERIFY(!w->Button1->isEnabled());
        (window == "8" ? (QWidget *)Form9 : (QWidget *)Form10)->showNormal();
        if (window == "8")
            Form8->RadioButton1->setChecked(true);
        else
            Form25->RadioButton1->setChecked(true);
    }
};

// The test functions run in declared order, which matters because they share windows and database
// rows.
QTEST_MAIN(StockEntryWindowTest)
#include "test_stock_entry_window.moc"
