// The inbound and outbound entry windows driven from the keyboard: keys typed
// into the grid (Chinese too), the cursor rules, the key filter, the saves
// with their questions and failures, the print choices and the till panel.
#include "app/all_windows.h"
#include "app/detail_print_windows.h"
#include "app/login_window.h"
#include "core/gbk.h"
#include "core/shared_state.h"
#include "core/shared_views.h"
#include "documents/detail_query_frame_widget.h"
#include "documents/inbound_entry_window.h"
#include "documents/inbound_query_window.h"
#include "documents/outbound_query_window.h"
#include "documents/outbound_entry_window.h"
#include "masterdata/product_chooser_window.h"
#include "core/list_frame_widget.h"
#include "db/paged_query_model.h"
#include <QComboBox>
#include "pty_pair.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableWidget>
#include <QtTest>

using namespace vkt;
using test::BoxCatcher;

namespace
{
// Maps a test kind to its window: exactly "in" gives Form3 and any other string gives Form5. The
// till cases pass "out" here and check CheckBox1 themselves, because the till is Form5 in scanning
// mode.
SalesEntryForm *Window(const QString &kind)
{
    return kind == "in" ? static_cast<SalesEntryForm *>(Form3) : static_cast<SalesEntryForm *>(Form5);
}

// Picks the key code that goes with each typed character. A digit, '.', a space or an ASCII letter
// gets its own code; 'b', for example, gives Key_A + ('B' - 'A') = Key_B. Anything else, such as
// each character of "电热壶", gets Key_unknown, so the window has to read such input from the event's
// text.
Qt::Key KeyOf(QChar c)
{
    if (c.isDigit())
        return Qt::Key(Qt::Key_0 + c.digitValue());
    if (c == '.')
        return Qt::Key_Period;
    if (c == ' ')
        return Qt::Key_Space;
    if (c.unicode() < 128 && c.isLetter())
        return Qt::Key(Qt::Key_A + (c.toUpper().unicode() - 'A'));
    return Qt::Key_unknown;
}

QWidget *Focus(SalesEntryForm *w)
{
    // The window's own focus child: the offscreen platform may not have
    // made the window active again after a hide and show.
    QWidget *f = w->focusWidget();
    // A null or hidden focus child falls back to the grid, so typed keys still reach sgPurDetail.
    return f && f->isVisible() ? f : w->sgPurDetail;
}

// Key by key into whatever has the focus, as a scanner or a person types.
void Type(SalesEntryForm *w, const QString &text)
{
    for (QChar c : text) {
        // One click (press and release) per character, carrying its text, so "电热壶" arrives as
        // three separate key events, as a scanner would send them.
        QTest::sendKeyEvent(QTest::Click, Focus(w), KeyOf(c), QString(c), Qt::NoModifier);
    }
}

void Enter(SalesEntryForm *w)
{
    // Return goes to the same target as typing, so it reaches whichever cell editor or panel edit
    // has the focus at that moment.
    QTest::keyClick(Focus(w), Qt::Key_Return);
}

// Steps: "t:<text>" types, "e" is Enter, "@r,c" puts the cursor there.
void Run(SalesEntryForm *w, const QStringList &steps)
{
    for (const QString &s : steps) {
        if (s == "e") {
            // A step that matches none of the three forms is skipped silently, so a mistyped step
            // shows up only in the compared grid.
            Enter(w);
        } else if (s.startsWith("t:")) {
            Type(w, s.mid(2));
        } else if (s.startsWith('@')) {
            // The step is written row first, as in "@1,4", and MoveCursor is given the column
            // first, so the two parts are passed in swapped order. Rows count from 1, as the
            // Cursor strings do.
            const QStringList rc = s.mid(1).split(',');
            // The grid takes the focus first so that the keys typed after the move land in it and
            // not in some edit of the header.
            w->sgPurDetail->setFocus();
            w->MoveCursor(rc[1].toInt(), rc[0].toInt());
        }
    }
}

QStringList Lines(SalesEntryForm *w)
{
    QStringList out;
    // Each grid row becomes its cells joined by '|', so a numbered row with four blank cells reads
    // "2||||". The outbound grid has seven columns and gives "2||||||".
    for (const EntryRow &r : w->Rows())
        out << r.join('|');
    return out;
}

QString Cursor(SalesEntryForm *w)
{
    // Row first, then column, in the same order as the "@" steps and the expected cursors such as
    // "2,1".
    return QStringLiteral("%1,%2").arg(w->CursorRow()).arg(w->CursorCol());
}
} // namespace

class SalesEntryWindowTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void shownEmpty();
    void typing_data();
    void typing();
    void productChooser_data();
    void productChooser();
    void inboundSave();
    void chosenCodeNotCut();
    void headerQuestion_data();
    void headerQuestion();
    void scanningSavesGetTwoNumbers();
    void failureKeepsTheGrid_data();
    void failureKeepsTheGrid();
    void outboundCustomer();
    void sharedLinesAfterSave_data();
    void sharedLinesAfterSave();
    void printChoices_data();
    void printChoices();
    void receiptBytes();
    void till_data();
    void till();
    void tillPanelLeftOpen_data();
    void tillPanelLeftOpen();
    void tillEmptyBarcode_data();
    void tillEmptyBarcode();
    void screenshots();

  private:
    void Show(SalesEntryForm *w);
    // Runs the SQL on Form1's connection and returns one '|'-joined string per row, in the
    // result's order.
    QStringList Dump(const QString &sql) { return test::DumpRows(Form1->Db(), sql); }
    // Owns the temporary data folder for the whole run. The settings and the database are created
    // in it in initTestCase.
    std::unique_ptr<test::TempDataFolder> folder_;
    // Filled by the print hooks that init installs and cleared before each test. printChoices
    // compares it in order.
    QStringList jobs_; // "kind:document"
};

void SalesEntryWindowTest::initTestCase()
{
    // The settings are written before CreateAllWindows, so the windows are created with them
    // already in the folder.
    folder_ = std::make_unique<test::TempDataFolder>();
    folder_->WriteSettings("[Sys]\nport=0\n");
    CreateAllWindows();
    QString error;
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    SetViewSql(*Form1);
    // Seeds three products that every test relies on, because init empties the document tables but
    // not JBZL. Their numbers appear in the expected grids: A costs 7 and sells at 15, B costs 4
    // and sells at 6, and 电热壶 costs 3 and sells at 5. The last one has a Chinese barcode.
    QVERIFY2(test::RunStatements(Form1->Db(),
                                 {"INSERT INTO JBZL(条码,名称,进价,售价) VALUES('A','电饭煲',7,15)",
                                  "INSERT INTO JBZL(条码,名称,进价,售价) VALUES('B','水壶',4,6)",
                                  "INSERT INTO JBZL(条码,名称,进价,售价) VALUES('电热壶','电热壶',3,5)"},
                                 &error),
             qPrintable(error));
}

void SalesEntryWindowTest::init()
{
    // Employee "01" turns up as 员工编号 in saved rows and as the person named on the printed receipt.
    Form1->CurrentEmployee = "01";
    Form1->PriceRight = "show";
    // Only the document and stock tables are emptied, so each test starts with no lines, stock or
    // XSTJ figures.
    QVERIFY(test::RunStatements(Form1->Db(), {"DELETE FROM RK", "DELETE FROM CK", "DELETE FROM KC",
                                              "DELETE FROM XSTJ"}));
    jobs_.clear();
    DetailPrintHooks hooks;
    // Print jobs are only recorded as "dialog:<number>" or "receipt:<number>", so nothing is
    // printed during the tests.
    hooks.dialog = [this](const DetailPrintJob &j) { jobs_ << "dialog:" + j.document; };
    hooks.receipt = [this](const DetailPrintJob &j) {
        jobs_ << "receipt:" + j.document;
        return QString();
    };
    SetDetailPrintHooks(hooks);
    // A previous test may have left a window in scanning mode, with another print choice or with
    // Button1 disabled after a save. Both windows are put back to CheckBox1 off, RadioButton1 and
    // an enabled Button1.
    for (SalesEntryForm *w : {Window("in"), Window("out")}) {
        w->CheckBox1->setChecked(false);
        w->RadioButton1->setChecked(true);
        w->Button1->setEnabled(true);
    }
    // The customer name and number are cleared, so outboundCustomer starts with no customer.
    Form5->CK_kh->clear();
    Form5->CK_khbh->clear();
}

void SalesEntryWindowTest::cleanup()
{
    // Hides every top-level window, including the chooser and the query windows, so the next Show
    // starts from a hidden window.
    for (QWidget *w : QApplication::topLevelWidgets())
        w->hide();
}

void SalesEntryWindowTest::Show(SalesEntryForm *w)
{
    // The hide before the show makes the window go through its showing again even if it is already
    // visible. shownEmpty depends on this to find a fresh single numbered row.
    w->hide();
    w->show();
    w->activateWindow();
    // The keyboard steps need an active window. A QVERIFY failure here returns only from Show, not
    // from the calling test.
    QVERIFY(QTest::qWaitForWindowActive(w));
}

void SalesEntryWindowTest::shownEmpty()
{
    for (const QString &kind : {"in", "out"}) {
        SalesEntryForm *w = Window(kind);
        Show(w);
        QCOMPARE(w->sgPurDetail->rowCount(), 1);
        QCOMPARE(w->Cell(0, 1), QString("1"));
        // An empty document totals ￥0. The number is "DH" plus more characters, 16 in all.
        QCOMPARE(w->TotailMoney->text(), QString("￥0"));
        QVERIFY(w->DocumentEdit->text().startsWith("DH"));
        QCOMPARE(w->DocumentEdit->text().size(), 16);
        // Column 2 is the column whose click opens the product chooser (see productChooser), and
        // its header is red with that hint.
        QCOMPARE(w->sgPurDetail->horizontalHeaderItem(2)->foreground().color(), QColor(Qt::red));
        QVERIFY(w->sgPurDetail->horizontalHeaderItem(2)->text().endsWith("（单击此列可选择商品）"));
    }
    // In the outbound grid, column 5 holds the purchase price (7 for A in the typing rows) and is
    // hidden. The sale price in column 3 stays visible, and the till panel starts hidden.
    QVERIFY(Form5->sgPurDetail->isColumnHidden(5));
    QVERIFY(!Form5->sgPurDetail->isColumnHidden(3));
    QVERIFY(Form5->Panel1->isHidden());
    // Without the price right, the inbound price column 3 is hidden. init sets "show" again for
    // the next test.
    Form1->PriceRight = "unshow";
    Show(Form3);
    QVERIFY(Form3->sgPurDetail->isColumnHidden(3));
}

void SalesEntryWindowTest::typing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("scanning");
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("cursor");
    QTest::addColumn<QString>("total");
    // A, Enter, then 2 and Enter books two at the purchase price 7, so the total is 2 × 7 = ￥14,
    // and the cursor drops to the barcode column of the new row 2.
    QTest::newRow("in: barcode, quantity, next line")
        << "in" << false << "show" << QStringList{"t:A", "e", "t:2", "e"}
        << QStringList{"1|A|电饭煲|7|2", "2||||"} << "2,1" << "￥14";
    QTest::newRow("in: Chinese barcode, empty quantity gives 1")
        << "in" << false << "show" << QStringList{"t:电热壶", "e", "e"} << QStringList{"1|电热壶|电热壶|3|1", "2||||"}
        << "2,1" << "￥3";
    // "a.1.234" typed into the quantity cell keeps 1.23: the letter and the second point are
    // refused and only two decimals are kept. The total is 7 × 1.23 = ￥8.61.
    QTest::newRow("in: key filter of the quantity")
        << "in" << false << "show" << QStringList{"t:A", "e", "t:a.1.234", "e"}
        << QStringList{"1|A|电饭煲|7|1.23", "2||||"} << "2,1" << "￥8.61";
    // An unknown barcode leaves the name empty and the price 0, with no message box, so three of
    // it total ￥0.
    QTest::newRow("in: unknown barcode, price 0")
        << "in" << false << "show" << QStringList{"t:Z9", "e", "t:3", "e"} << QStringList{"1|Z9||0|3", "2||||"}
        << "2,1" << "￥0";
    QTest::newRow("in: no price right, no purchase price")
        << "in" << false << "unshow" << QStringList{"t:A", "e", "t:2", "e"} << QStringList{"1|A|电饭煲|0|2", "2||||"}
        << "2,1" << "￥0";
    // In inbound scanning mode, each Enter on a barcode books quantity 1 and opens the next row.
    // Enter on the empty row 3 still writes 1 and opens row 4. The total is 2 × 7 = ￥14.
    QTest::newRow("in: scans and Enter on an empty barcode")
        << "in" << true << "show" << QStringList{"t:A", "e", "t:A", "e", "e"}
        << QStringList{"1|A|电饭煲|7|1", "2|A|电饭煲|7|1", "3||||1", "4||||"} << "4,1" << "￥14";
    // After rows A and B, the cursor is put on row 1's quantity. Enter there skips the filled row
    // 2 and lands on row 3's barcode, the first blank row.
    QTest::newRow("in: Enter on a middle row goes two rows down")
        << "in" << false << "show" << QStringList{"t:A", "e", "t:1", "e", "t:B", "e", "@1,4", "e"}
        << QStringList{"1|A|电饭煲|7|1", "2|B|水壶|4|1", "3||||"} << "3,1" << "￥11";
    // A typed price of 12 replaces the sale price. The cost column is filled with 7, and the
    // subtotal is 12 × 2 = 24.
    QTest::newRow("out: price, quantity, subtotal")
        << "out" << false << "show" << QStringList{"t:A", "e", "t:12", "e", "t:2", "e"}
        << QStringList{"1|A|电饭煲|12|2|7|24", "2||||||"} << "2,1" << "￥24";
    // ".x5" typed into the price leaves 5, so the subtotal is 5 × 3 = 15. Typing 9 into the
    // subtotal cell at row 1, column 6 changes nothing.
    QTest::newRow("out: filter of the price, subtotal takes no key")
        << "out" << false << "show" << QStringList{"t:B", "e", "t:.x5", "e", "t:3", "e", "@1,6", "t:9", "e"}
        << QStringList{"1|B|水壶|5|3|4|15", "2||||||"} << "2,1" << "￥15";
    // In till mode each scan books one unit at the sale price 15, so two scans of A total ￥30.
    QTest::newRow("out: till scans")
        << "out" << true << "show" << QStringList{"t:A", "e", "t:A", "e"}
        << QStringList{"1|A|电饭煲|15|1|7|15", "2|A|电饭煲|15|1|7|15", "3||||||"} << "3,1" << "￥30";
}

void SalesEntryWindowTest::typing()
{
    QFETCH(QString, kind);
    QFETCH(bool, scanning);
    QFETCH(QString, priceRight);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, lines);
    QFETCH(QString, cursor);
    QFETCH(QString, total);
    Form1->PriceRight = priceRight;
    SalesEntryForm *w = Window(kind);
    // Scanning mode is set before Show, because the window's layout on showing may depend on it.
    w->CheckBox1->setChecked(scanning);
    Show(w);
    w->sgPurDetail->setFocus();
    BoxCatcher catcher;
    Run(w, steps);
    QCOMPARE(Lines(w), lines);
    QCOMPARE(Cursor(w), cursor);
    QCOMPARE(w->TotailMoney->text(), total);
    // Typing must never raise a message box, not even for an unknown barcode.
    QCOMPARE(catcher.texts, QStringList{});
    if (kind == "out")
        QCOMPARE(Form5->StatusBar1->text(), "总计:" + total.mid(1));
}

void SalesEntryWindowTest::productChooser_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<int>("column"); // the cell clicked
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("in, name column") << "in" << "show" << 2 << QStringList{"1|B|水壶|4|1"};
    QTest::newRow("in, price column") << "in" << "show" << 3 << QStringList{"1|B|水壶|4|1"};
    QTest::newRow("in, no price right: no purchase price")
        << "in" << "unshow" << 2 << QStringList{"1|B|水壶|0|1"};
    // With PriceRight "unshow", an outbound line is still filled with the sale price 6 and the
    // cost 4. Only the inbound purchase price is blanked to 0.
    QTest::newRow("out: sale price, and the cost hidden") << "out" << "unshow" << 2
                                                          << QStringList{"1|B|水壶|6|1|4|6"};
}

void SalesEntryWindowTest::productChooser()
{
    QFETCH(QString, kind);
    QFETCH(QString, priceRight);
    QFETCH(int, column);
    QFETCH(QStringList, lines);
    Form1->PriceRight = priceRight;
    SalesEntryForm *w = Window(kind);
    Show(w);
    // The chooser is searched by the field at ComboBox1 index 1 for "水壶" and must find exactly one
    // row before the pick is set up.
    Form32->ComboBox1->setCurrentIndex(1);
    Form32->Edit1->setText("水壶");
    Form32->BitBtn1Click();
    QCOMPARE(Form32->DBGrid1->Source()->rowCount(), 1);
    // The pick is arranged before the grid click that opens Form32. The click itself then brings
    // the chosen product into row 1.
    test::WhileModal(Form32, [] {
        Form32->DBGrid1->SetCurrentRow(0);
        Form32->DBGrid1DblClick();
    });
    QTableWidget *g = w->sgPurDetail;
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(0, column)).center());
    // ProductPickCaller records which window asked: "3" for Form3 and "5" for Form5.
    QCOMPARE(Form32->ProductPickCaller, kind == "in" ? QString("3") : QString("5"));
    QCOMPARE(Lines(w), lines);
    // After a pick the cursor waits on row 1's quantity column (4), whichever column was clicked.
    QCOMPARE(Cursor(w), QString("1,4"));
}

// With a barcode rule "skip 1, take 4", a product picked in the chooser is
// booked under its own code; a barcode typed in the next row is still cut.
void SalesEntryWindowTest::chosenCodeNotCut()
{
    QVERIFY(test::RunStatements(Form1->Db(), {"INSERT INTO JBZL(条码,名称,进价,售价) VALUES('P001','冰箱',900,1200)"}));
    // Worked example of the rule: "XB" with start 1 and length 4 skips the 'X' and keeps "B". Cut
    // the same way, "P001" would become "001", which is why the picked code has to be left whole.
    Form1->BarcodeLength = 4;
    Form1->BarcodeStart = 1;
    Show(Form3);
    Form3->RK_ck->setText("W");
    Form32->ComboBox1->setCurrentIndex(1);
    Form32->Edit1->setText("冰箱");
    Form32->BitBtn1Click();
    QCOMPARE(Form32->DBGrid1->Source()->rowCount(), 1);
    test::WhileModal(Form32, [] {
        Form32->DBGrid1->SetCurrentRow(0);
        Form32->DBGrid1DblClick();
    });
    QTableWidget *g = Form3->sgPurDetail;
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(0, 2)).center());
    // Cell takes the column first, and row 1 is the first grid row.
    QCOMPARE(Form3->Cell(1, 1), QString("P001"));
    QCOMPARE(Form3->Cell(2, 1), QString("冰箱"));
    // Enter on the empty quantity books 1 and moves to row 2. "XB" is scanned there, and 2 becomes
    // its quantity.
    Run(Form3, {"e", "t:XB", "e", "t:2", "e"});
    {
        BoxCatcher catcher;
        Form3->Button1->click();
        QCOMPARE(catcher.texts, QStringList{"单据建立成功！"});
    }
    // The rule is cleared before the checks, so a failing QCOMPARE cannot leave it set for later
    // tests.
    Form1->BarcodeLength = 0;
    Form1->BarcodeStart = 0;
    // RK keeps the typed barcode "XB" in 条码 and the cut "B" in 编码. Stock in KC is kept under the
    // cut code.
    QCOMPARE(Dump("SELECT 条码,编码,入库数量 FROM RK ORDER BY 编号"), (QStringList{"P001|P001|1", "XB|B|2"}));
    QCOMPARE(Dump("SELECT 条码,库存 FROM KC WHERE 仓库 = 'W' ORDER BY 条码"), (QStringList{"B|2", "P001|1"}));
    // P001 is deleted because init never empties JBZL. Button2 clears the saved grid.
    QVERIFY(test::RunStatements(Form1->Db(), {"DELETE FROM JBZL WHERE 条码 = 'P001'"}));
    Form3->Button2->click();
}

void SalesEntryWindowTest::inboundSave()
{
    Show(Form3);
    Form3->RK_ck->setText("W");
    const QString number = Form3->RK_dj->text();
    Form3->sgPurDetail->setFocus();
    // Two lines of the same barcode (2 and 3) are entered, and the save is expected to merge them
    // into one RK row of 5.
    Run(Form3, {"t:A", "e", "t:2", "e", "t:A", "e", "t:3", "e"});
    const QStringList grid = Lines(Form3);
    {
        BoxCatcher catcher;
        Form3->Button1->click();
        QCOMPARE(catcher.texts, QStringList{"单据建立成功！"});
    }
    QCOMPARE(Dump("SELECT 条码,入库数量,入库单据,入库仓库,员工编号 FROM RK"), QStringList{"A|5|" + number + "|W|01"});
    QCOMPARE(Dump("SELECT 条码,库存 FROM KC WHERE 仓库 = 'W'"), QStringList{"A|5"});
    // Saved: the grid stays and cannot be saved again until "新建单据".
    QVERIFY(!Form3->Button1->isEnabled());
    QCOMPARE(Lines(Form3), grid);
    // click() on a disabled button does nothing, so RK still holds one row afterwards.
    Form3->Button1->click();
    QCOMPARE(Dump("SELECT 入库数量 FROM RK"), QStringList{"5"});
    Form3->Button2->click();
    QVERIFY(Form3->Button1->isEnabled());
    QCOMPARE(Lines(Form3), QStringList{"1||||"});
    // The comparison is a string one: the new document's number must sort after the saved one. The
    // warehouse is kept for the next document.
    QVERIFY(Form3->RK_dj->text() > number);
    QCOMPARE(Form3->RK_ck->text(), QString("W"));
}

void SalesEntryWindowTest::headerQuestion_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("warehouse");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("numberAfter");
    QTest::addColumn<QStringList>("saved");
    const QString inQ = "入库单号、仓库号，都不能为空，是否确认入库？";
    const QString outQ = "仓库号 默认为 CK001, 是否确认出库？";
    // Empty number and warehouse: the question is asked and the defaults DH001 and CK001 are
    // filled in. No stops before anything is written, but leaves the defaults in the edits.
    QTest::newRow("in: No leaves the defaults, writes nothing")
        << "in" << "" << "" << int(QMessageBox::No) << inQ << "DH001" << QStringList{};
    QTest::newRow("in: Yes saves under the defaults")
        << "in" << "" << "W" << int(QMessageBox::Yes) << inQ << "DH001" << QStringList{"A|DH001|W"};
    // The outbound question is asked even when only the number is empty. The empty number is kept,
    // and the row is saved with an empty 出库单据.
    QTest::newRow("out: an empty number is asked about and kept")
        << "out" << "" << "W" << int(QMessageBox::Yes) << outQ << "" << QStringList{"A||W"};
    QTest::newRow("out: No writes nothing") << "out" << "D1" << "" << int(QMessageBox::No) << outQ << "D1"
                                            << QStringList{};
}

void SalesEntryWindowTest::headerQuestion()
{
    QFETCH(QString, kind);
    QFETCH(QString, number);
    QFETCH(QString, warehouse);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QString, numberAfter);
    QFETCH(QStringList, saved);
    SalesEntryForm *w = Window(kind);
    Show(w);
    w->sgPurDetail->setFocus();
    Run(w, {"t:A", "e", "e"});
    w->DocumentEdit->setText(number);
    w->WarehouseEdit->setText(warehouse);
    // The catcher answers each message box with the row's button, so the first text is the header
    // question.
    BoxCatcher catcher{QMessageBox::StandardButton(answer)};
    w->Button1->click();
    QCOMPARE(catcher.texts.value(0), question);
    QCOMPARE(w->DocumentEdit->text(), numberAfter);
    if (warehouse.isEmpty())
        QCOMPARE(w->WarehouseEdit->text(), QString("CK001"));
    const QString sql = kind == "in" ? "SELECT 条码,入库单据,入库仓库 FROM RK" : "SELECT 条码,出库单据,出库仓库 FROM CK";
    QCOMPARE(Dump(sql), saved);
    if (kind == "out")
        QCOMPARE(Dump("SELECT COUNT(*) FROM XSTJ"), QStringList{saved.isEmpty() ? "0" : "1"});
}

void SalesEntryWindowTest::scanningSavesGetTwoNumbers()
{
    Form3->CheckBox1->setChecked(true);
    Show(Form3);
    BoxCatcher catcher;
    for (int i = 0; i < 2; ++i) {
        // The grid has to get the focus again each pass, because the message box after a save
        // takes it.
        Form3->sgPurDetail->setFocus();
        Run(Form3, {"t:A", "e"});
        Form3->Button1->click();
        // Scanning mode starts the next document at once.
        QVERIFY(Form3->Button1->isEnabled());
        QCOMPARE(Lines(Form3), QStringList{"1||||"});
    }
    QCOMPARE(catcher.texts, QStringList({"单据建立成功！", "单据建立成功！"}));
    const QStringList numbers = Dump("SELECT 入库单据 FROM RK ORDER BY 编号");
    QCOMPARE(numbers.size(), 2);
    QVERIFY2(numbers[0] != numbers[1], qPrintable(numbers.join(' ')));
    // After two saves the edit already holds a third number, different from the last one saved.
    QVERIFY(Form3->RK_dj->text() != numbers[1]);
}

void SalesEntryWindowTest::failureKeepsTheGrid_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("table");
    // Each row names the table that gets the failing trigger: a document's line table, or the KC
    // stock table.
    QTest::newRow("in, line") << "in" << "RK";
    QTest::newRow("in, stock") << "in" << "KC";
    QTest::newRow("out, line") << "out" << "CK";
    QTest::newRow("till, line") << "till" << "CK";
}

void SalesEntryWindowTest::failureKeepsTheGrid()
{
    QFETCH(QString, kind);
    QFETCH(QString, table);
    const bool till = kind == "till";
    SalesEntryForm *w = Window(till ? "out" : kind);
    // "till" is Form5 in scanning mode. There Button1 opens the settle panel, and the save happens
    // only on the keys in press.
    w->CheckBox1->setChecked(till);
    Show(w);
    w->WarehouseEdit->setText("W");
    w->sgPurDetail->setFocus();
    // Two lines, A then B. Till needs one Enter per scan, inbound needs barcode and quantity, and
    // outbound needs barcode, price and quantity.
    if (till)
        Run(w, {"t:A", "e", "t:B", "e"});
    else if (kind == "in")
        Run(w, {"t:A", "e", "e", "t:B", "e", "e"});
    else
        Run(w, {"t:A", "e", "e", "e", "t:B", "e", "e", "e"});
    const QStringList grid = Lines(w);
    QVERIFY(test::RunStatements(Form1->Db(), test::FailTrigger(DbKind::Access, table, "INSERT", "NEW.条码 = 'B'")));
    auto press = [&] {
        w->Button1->click();
        if (till) {
            QTest::keyClick(Form5->Edit2, Qt::Key_Return);
            QTest::keyClick(Form5->Edit3, Qt::Key_Return);
        }
    };
    {
        BoxCatcher catcher;
        press();
        QCOMPARE(catcher.texts.size(), 1);
        // One message box, naming the failed row "第2行" and carrying the trigger's text.
        QVERIFY2(catcher.texts[0].contains("第2行") && catcher.texts[0].contains("injected"),
                 qPrintable(catcher.texts[0]));
    }
    QCOMPARE(Dump("SELECT COUNT(*) FROM RK"), QStringList{"0"});
    QCOMPARE(Dump("SELECT COUNT(*) FROM CK"), QStringList{"0"});
    QCOMPARE(Dump("SELECT COUNT(*) FROM KC"), QStringList{"0"});
    QCOMPARE(Dump("SELECT COUNT(*) FROM XSTJ"), QStringList{"0"});
    // Only the two filled lines are compared; the grid and Button1 stay ready for a retry, and the
    // till panel stays up.
    QCOMPARE(Lines(w).mid(0, 2), grid.mid(0, 2));
    QVERIFY(w->Button1->isEnabled());
    if (till)
        QVERIFY(Form5->Panel1->isVisible());
    QVERIFY(test::RunStatements(Form1->Db(), {"DROP TRIGGER injected_failure"}));
    {
        BoxCatcher catcher;
        press();
    }
    const QString sql = kind == "in" ? "SELECT 条码,入库数量 FROM RK ORDER BY 编号" : "SELECT 条码,出库数量 FROM CK ORDER BY 编号";
    // With the trigger dropped, the same press saves both lines, one of each at quantity 1.
    QCOMPARE(Dump(sql), QStringList({"A|1", "B|1"}));
}

void SalesEntryWindowTest::outboundCustomer()
{
    Show(Form5);
    Form5->CK_ck->setText("W");
    // A name typed without choosing a customer leaves CK_khbh empty.
    Form5->CK_kh->setText("typed, not chosen");
    Form5->sgPurDetail->setFocus();
    Run(Form5, {"t:A", "e", "e", "t:2", "e"});
    BoxCatcher catcher;
    Form5->Button1->click();
    QCOMPARE(catcher.texts, QStringList{"单据建立成功！"});
    // On saving, the empty customer number, and the typed name too, are replaced by "普通客户", and CK
    // stores that as 客户编号.
    QCOMPARE(Form5->CK_khbh->text(), QString("普通客户"));
    QCOMPARE(Form5->CK_kh->text(), QString("普通客户"));
    QCOMPARE(Dump("SELECT 条码,出库数量,售价,客户编号 FROM CK"), QStringList{"A|2|15|普通客户"});
    // Two of A cost 2 × 7 = 14, sell for 2 × 15 = 30 and leave a profit of 16.
    QCOMPARE(Dump("SELECT 成本,销售额,利润,员工编号 FROM XSTJ"), QStringList{"14|30|16|01"});
    // There is no inbound stock, so the sale takes KC for A down to -2.
    QCOMPARE(Dump("SELECT 库存 FROM KC"), QStringList{"-2"});
    QVERIFY(!Form5->Button1->isEnabled());
    // The customer chosen goes with the next document; "新建单据" keeps it.
    Form5->Button3->click();
    QCOMPARE(Form5->CK_khbh->text(), QString("普通客户"));
    QCOMPARE(Form5->StatusBar1->text(), QString());
}

void SalesEntryWindowTest::sharedLinesAfterSave_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("inbound") << "in";
    QTest::newRow("outbound") << "out";
}

// After a save with "不打印" the shared lines of the kind hold the saved
// document's lines, not the whole view (a million lines in a busy shop, read
// on the event loop's thread); the sales figures are the paged view.  Set
// aside and opened again (a restore does so), they are the same lines.
void SalesEntryWindowTest::sharedLinesAfterSave()
{
    QFETCH(QString, kind);
    const bool in = kind == "in";
    SalesEntryForm *w = Window(kind);
    // The OLD rows sit in the same tables, so loading the whole view instead of the saved document
    // would show them among the expected lines.
    QVERIFY(test::RunStatements(Form1->Db(), {"INSERT INTO RK(条码,入库单据,入库时间) VALUES('B','OLD','2026-01-01')",
                                              "INSERT INTO CK(条码,出库单据,出库时间) VALUES('B','OLD','2026-01-01')",
                                              "INSERT INTO XSTJ(出库单据,成本,销售额,利润) VALUES('OLD',1,2,1)"}));
    Show(w);
    w->WarehouseEdit->setText("W");
    const QString number = w->DocumentEdit->text();
    w->sgPurDetail->setFocus();
    Run(w, in ? QStringList{"t:B", "e", "t:2", "e", "t:A", "e", "t:3", "e"}
              : QStringList{"t:B", "e", "e", "t:2", "e", "t:A", "e", "e", "t:3", "e"});
    {
        BoxCatcher catcher;
        w->Button1->click();
        QCOMPARE(catcher.texts, QStringList{"单据建立成功！"});
    }
    test::KeepShot(w, in ? "inbound_entry_saved" : "outbound_entry_saved");
    QSqlQueryModel *lines = in ? Form1->RK_ADOQuery : Form1->CK_ADOQuery;
    const QString document = in ? "入库单据" : "出库单据";
    const QString quantity = in ? "入库数量" : "出库数量";
    auto shown = [&] {
        QStringList out;
        // Fetches every batch, so rowCount counts the whole result rather than only the first
        // page.
        while (lines->canFetchMore())
            lines->fetchMore();
        for (int r = 0; r < lines->rowCount(); ++r) {
            const QSqlRecord row = lines->record(r);
            out << QStringList{row.value("条码").toString(), row.value(quantity).toString(), row.value(document).toString(),
                               row.value("名称").toString()}
                       .join('|');
        }
        return out;
    };
    // Two lines, in grid order B then A, both under the new number.
    const QStringList expected{"B|2|" + number + "|水壶", "A|3|" + number + "|电饭煲"};
    QCOMPARE(shown(), expected);
    if (!in) {
        // Waits until the paged XSTJ view has counted its rows, then checks that it runs the
        // shared view SQL and holds both the OLD document and the new one.
        QVERIFY(Form1->XSTJ_ADOQuery->WaitUntilCounted());
        QCOMPARE(Form1->XSTJ_ADOQuery->Select(), Form1->ViewSql.value("XSTJ"));
        QCOMPARE(Form1->XSTJ_ADOQuery->rowCount(), 2);
        QStringList documents{Form1->XSTJ_ADOQuery->Value(0, "出库单据").toString(),
                              Form1->XSTJ_ADOQuery->Value(1, "出库单据").toString()};
        QStringList both{number, "OLD"};
        both.sort();
        QCOMPARE(documents, both); // in document order
    }
    const QList<LoginSession::ParkedModel> parked = Form1->ParkOpenModels();
    // Parking empties the lines model, and reopening must return the same two lines.
    QCOMPARE(lines->rowCount(), 0);
    QString error;
    QVERIFY2(Form1->ReopenModels(parked, &error), qPrintable(error));
    QCOMPARE(shown(), expected);
}

void SalesEntryWindowTest::printChoices_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QStringList>("jobs"); // with "#" for the saved number
    // choice selects RadioButton1 to RadioButton4: 2 records a receipt, 3 a dialog job, and 4 a
    // receipt and then a dialog job. "#" stands for the saved number.
    for (const QString kind : {"in", "out", "till"}) {
        QTest::newRow(qPrintable(kind + ": 打印小票")) << kind << 2 << QStringList{"receipt:#"};
        QTest::newRow(qPrintable(kind + ": 打印单据")) << kind << 3 << QStringList{"dialog:#"};
        QTest::newRow(qPrintable(kind + ": both")) << kind << 4 << QStringList{"receipt:#", "dialog:#"};
    }
}

void SalesEntryWindowTest::printChoices()
{
    QFETCH(QString, kind);
    QFETCH(int, choice);
    QFETCH(QStringList, jobs);
    const bool till = kind == "till";
    SalesEntryForm *w = Window(till ? "out" : kind);
    w->CheckBox1->setChecked(till);
    Show(w);
    // Both query windows start from the normal state, so isMinimized below reflects this save
    // alone.
    for (QWidget *q : {(QWidget *)Form4, (QWidget *)Form6})
        q->setWindowState(Qt::WindowNoState);
    // An older document in the same query window's reach is never printed.
    QVERIFY(test::RunStatements(Form1->Db(), {"INSERT INTO RK(条码,入库单据,入库时间) VALUES('B','OLD','2026-01-01')",
                                              "INSERT INTO CK(条码,出库单据,出库时间) VALUES('B','OLD','2026-01-01')"}));
    w->WarehouseEdit->setText("W");
    const QString number = w->DocumentEdit->text();
    w->sgPurDetail->setFocus();
    Run(w, {"t:A", "e", "e"});
    QRadioButton *radios[] = {w->RadioButton1, w->RadioButton2, w->RadioButton3, w->RadioButton4};
    radios[choice - 1]->setChecked(true);
    BoxCatcher catcher;
    w->Button1->click();
    if (till) {
        QTest::keyClick(Form5->Edit2, Qt::Key_Return);
        // Space in Edit3 settles like Return, as in the till rows.
        QTest::keyClick(Form5->Edit3, Qt::Key_Space);
    }
    QCOMPARE(catcher.texts, QStringList{});
    jobs.replaceInStrings("#", number);
    QCOMPARE(jobs_, jobs);
    // The query window gets the one document's filter; the till leaves it
    // where it was (hidden here), the entries show it minimised.
    auto *query = static_cast<DetailQueryForm *>(kind == "in" ? (QWidget *)Form4 : (QWidget *)Form6);
    QVERIFY(query->CheckDj->isChecked());
    // The query window for the kind (Form4 for inbound, Form6 otherwise) is filtered by the saved
    // number through CheckDj and Check_dj.
    QCOMPARE(query->Check_dj->text(), number);
    QCOMPARE(query->isVisible(), !till);
    QCOMPARE(query->isMinimized(), !till);
}

void SalesEntryWindowTest::receiptBytes()
{
    test::PtyPair pty;
    // The test is skipped when no pseudo-terminal pair is available.
    if (!pty.Ready())
        QSKIP("socat could not make a pseudo-terminal pair");
    // The far end of the pair reads what the window writes to the serial printer opened on the
    // near end.
    QSerialPort far(pty.B());
    QVERIFY(far.open(QIODevice::ReadOnly));
    QString error;
    QCOMPARE(Shared().SerialPrinterHandle.Open(pty.A(), &error), SerialPrinter::OpenResult::Opened);
    ConnectDetailPrints();
    Show(Form5);
    Form5->CK_ck->setText("W");
    const QString number = Form5->CK_dj->text();
    Form5->sgPurDetail->setFocus();
    Run(Form5, {"t:A", "e", "e", "t:2", "e"});
    // RadioButton2 is the receipt choice, the same index 2 as in printChoices.
    Form5->RadioButton2->setChecked(true);
    BoxCatcher catcher;
    Form5->Button1->click();
    // The lines are joined by CRLF between 32-dash rules. The item line is the price 15, 15
    // spaces, then "15*2". The second rule runs straight into the total 30, and five empty CRLFs
    // close the receipt.
    const QString expected = "青梧数据有限公司\r\n单号：" + number + "\r\n时间：T\r\n" + QString(32, '-') +
                             "\r\nA\r\n电饭煲\r\n15" + QString(15, ' ') + "15*2\r\n" + QString(32, '-') +
                             "总  计：30\r\n负责人：01\r\n\r\n\r\n\r\n\r\n\r\n";
    // Reads exactly as many bytes as the GBK form of the expected text.
    const QByteArray got = test::ReadBytes(far, ToGbk(expected).size());
    // The printer is closed before the comparison, so a failing QCOMPARE leaves no open port for
    // later tests.
    Shared().SerialPrinterHandle.Close();
    QString text = FromGbk(got);
    // The printed time changes on every run, so a "yyyy-MM-dd hh:mm:ss" stamp is replaced by "T"
    // before the comparison.
    text.replace(QRegularExpression("时间：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"), "时间：T");
    QCOMPARE(text, expected);
    QCOMPARE(catcher.texts, QStringList{});
}

void SalesEntryWindowTest::till_data()
{
    QTest::addColumn<int>("settleKey");
    QTest::newRow("Enter settles") << int(Qt::Key_Return);
    QTest::newRow("Space settles like Enter") << int(Qt::Key_Space);
}

void SalesEntryWindowTest::till()
{
    QFETCH(int, settleKey);
    Form5->CheckBox1->setChecked(true);
    Show(Form5);
    // On showing in till mode the warehouse defaults to CK001.
    QCOMPARE(Form5->CK_ck->text(), QString("CK001"));
    const QString number = Form5->CK_dj->text();
    Form5->sgPurDetail->setFocus();
    Run(Form5, {"t:A", "e", "t:A", "e"});
    BoxCatcher catcher;
    Form5->Button1->click();
    QVERIFY(Form5->Panel1->isVisible());
    // The panel opens with the amount due, 2 × 15 = 30, and puts the focus in Edit2 for the amount
    // paid.
    QCOMPARE(Form5->Edit1->text(), QString("30"));
    QCOMPARE(Form5->focusWidget(), Form5->Edit2);
    // "单据修改" goes back to the grid and writes nothing; "确定" opens it again.
    Form5->Button2->click();
    QVERIFY(Form5->Panel1->isHidden());
    Form5->Button1->click();
    // Return on an empty Edit2 reads it as 0 and shows the change 0 - 30 = -30 in Edit3. Nothing
    // is posted until the settle key in Edit3.
    QTest::keyClick(Form5->Edit2, Qt::Key_Return);
    QCOMPARE(Form5->Edit2->text(), QString("0"));
    QCOMPARE(Form5->Edit3->text(), QString("-30"));
    QCOMPARE(Dump("SELECT COUNT(*) FROM CK"), QStringList{"0"});
    Form5->Edit2->setText("50");
    // With 50 paid, Space recalculates the change as 50 - 30 = 20.
    QTest::keyClick(Form5->Edit2, Qt::Key_Space);
    QCOMPARE(Form5->Edit3->text(), QString("20"));
    QTest::keyClick(Form5->Edit3, Qt::Key(settleKey));
    QCOMPARE(catcher.texts, QStringList{});
    // The two scans of A are posted as one CK row of quantity 2 under the customer "普通客户".
    QCOMPARE(Dump("SELECT 条码,出库数量,售价,出库单据,客户编号 FROM CK"),
             QStringList{"A|2|15|" + number + "|普通客户"});
    QCOMPARE(Dump("SELECT 成本,销售额 FROM XSTJ"), QStringList{"14|30"});
    // The next sale at once.
    QVERIFY(Form5->Panel1->isHidden());
    QCOMPARE(Lines(Form5), QStringList{"1||||||"});
    QCOMPARE(Form5->TotailMoney->text(), QString("￥0"));
    // The grid and the total are cleared for the next sale, while the status bar keeps the last
    // sale's total of 30.
    QCOMPARE(Form5->StatusBar1->text(), QString("总计:30"));
    QVERIFY(Form5->CK_dj->text() != number);
    QVERIFY(Form5->Button1->isEnabled());
}

void SalesEntryWindowTest::tillPanelLeftOpen_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<QStringList>("ck");
    QTest::addColumn<QStringList>("kc");
    QTest::addColumn<QStringList>("xstj");
    QTest::newRow("till mode off and the regular save: the grid posted once")
        << "regular save" << QStringList{"A|2"} << QStringList{"A|-2"} << QStringList{"14|30"};
    QTest::newRow("a new document: nothing left to settle")
        << "new document" << QStringList{} << QStringList{} << QStringList{};
}

// The settle panel is no dialog: the window's buttons work while it is up,
// and neither may leave it over a grid it would post again or an empty one.
void SalesEntryWindowTest::tillPanelLeftOpen()
{
    QFETCH(QString, then);
    QFETCH(QStringList, ck);
    QFETCH(QStringList, kc);
    QFETCH(QStringList, xstj);
    Form5->CheckBox1->setChecked(true);
    Show(Form5);
    Form5->sgPurDetail->setFocus();
    Run(Form5, {"t:A", "e", "t:A", "e"});
    BoxCatcher catcher;
    Form5->Button1->click();
    QVERIFY(Form5->Panel1->isVisible());
    if (then == "regular save") {
        // click(), unlike setChecked, goes through the checkbox's click handling, which leaves
        // till mode while the panel is still showing.
        Form5->CheckBox1->click();
        QVERIFY(!Form5->CheckBox1->isChecked());
        Form5->Button1->click();
        QVERIFY(!Form5->Button1->isEnabled());
        QCOMPARE(catcher.texts, QStringList{"单据建立成功！"});
    } else {
        // Button3 starts a new document and must neither post the grid nor raise a message box.
        Form5->Button3->click();
        QCOMPARE(catcher.texts, QStringList{});
    }
    QVERIFY(Form5->Panel1->isHidden());
    // The settle's keys reach the panel's edits all the same: they post nothing.
    Form5->Edit2->setText("50");
    // The panel's edits still take the settle keys after it is hidden, and the checks below show
    // that they post nothing more.
    QTest::keyClick(Form5->Edit2, Qt::Key_Return);
    QTest::keyClick(Form5->Edit3, Qt::Key_Return);
    QCOMPARE(Dump("SELECT 条码,SUM(出库数量) FROM CK GROUP BY 条码"), ck);
    QCOMPARE(Dump("SELECT 条码,库存 FROM KC"), kc);
    QCOMPARE(Dump("SELECT 成本,销售额 FROM XSTJ"), xstj);
}

void SalesEntryWindowTest::tillEmptyBarcode_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("cursor");
    QTest::addColumn<QString>("receivable");
    QTest::addColumn<QStringList>("ck");
    // The receivable is the sum of the coded lines only: 15, or 15 + 6 = 21 with B.
    QTest::newRow("Return on the first, empty row, then a scan")
        << QStringList{"e", "t:A", "e"} << QStringList{"1|A|电饭煲|15|1|7|15", "2||||||"} << "2,1" << "15"
        << QStringList{"A|1"};
    QTest::newRow("Return twice after a scan, then the next scan")
        << QStringList{"t:A", "e", "e", "e", "t:B", "e"}
        << QStringList{"1|A|电饭煲|15|1|7|15", "2|B|水壶|6|1|4|6", "3||||||"} << "3,1" << "21"
        << QStringList{"A|1", "B|1"};
    // Two spaces stay in the barcode cell as typed, but that row is neither booked nor charged,
    // and no new row opens.
    QTest::newRow("blanks are no barcode")
        << QStringList{"t:A", "e", "t:  ", "e", "e"}
        << QStringList{"1|A|电饭煲|15|1|7|15", "2|  |||||"} << "2,1" << "15" << QStringList{"A|1"};
}

// A barcode cell with nothing in it is no unit: Return there neither books
// one nor opens a row, so the next scan lands in it, and the settle posts and
// charges only the lines that have a code.
void SalesEntryWindowTest::tillEmptyBarcode()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, lines);
    QFETCH(QString, cursor);
    QFETCH(QString, receivable);
    QFETCH(QStringList, ck);
    Form5->CheckBox1->setChecked(true);
    Show(Form5);
    Form5->sgPurDetail->setFocus();
    BoxCatcher catcher;
    Run(Form5, steps);
    QCOMPARE(Lines(Form5), lines);
    QCOMPARE(Cursor(Form5), cursor);
    QCOMPARE(Form5->TotailMoney->text(), "￥" + receivable);
    // Keeps an image of the grid as it stands before the settle.
    test::KeepShot(Form5, "i68_till_empty_barcode");
    Form5->Button1->click();
    QVERIFY(Form5->Panel1->isVisible());
    QCOMPARE(Form5->Edit1->text(), receivable);
    QTest::keyClick(Form5->Edit2, Qt::Key_Return);
    QTest::keyClick(Form5->Edit3, Qt::Key_Return);
    QCOMPARE(catcher.texts, QStringList{});
    QCOMPARE(Dump("SELECT 条码,出库数量 FROM CK ORDER BY 条码"), ck);
    QCOMPARE(Dump("SELECT 销售额 FROM XSTJ"), QStringList{receivable});
}

void SalesEntryWindowTest::screenshots()
{
    Form1->PriceRight = "show";
    Show(Form3);
    Form3->RK_ck->setText("CK001");
    Form3->sgPurDetail->setFocus();
    // Fills both windows, including the quantity 1.5 for 电热壶 and a typed price of 14.5, only to
    // have realistic grids in the kept images.
    Run(Form3, {"t:A", "e", "t:2", "e", "t:电热壶", "e", "t:1.5", "e", "t:B", "e"});
    test::KeepShot(Form3, "i22_inbound_entry");
    Show(Form5);
    Form5->CK_ck->setText("CK001");
    Form5->CK_kh->setText("公司A");
    Form5->CK_khbh->setText("K1");
    Form5->sgPurDetail->setFocus();
    Run(Form5, {"t:A", "e", "t:14.5", "e", "t:2", "e", "t:B", "e", "e", "t:3", "e"});
    test::KeepShot(Form5, "i22_outbound_entry");
    Form5->CheckBox1->setChecked(true);
    // Switching on till mode and pressing Button1 opens the settle panel. Return after a payment
    // of 100 fills in the change before the panel is shot.
    Form5->Button1->click();
    Form5->Edit2->setText("100");
    QTest::keyClick(Form5->Edit2, Qt::Key_Return);
    QVERIFY(Form5->Panel1->isVisible());
    test::KeepShot(Form5, "i22_settle_panel");
    // Button2 closes the panel without posting. init turns till mode off again for the next test.
    Form5->Button2->click();
}

QTEST_MAIN(SalesEntryWindowTest)
#include "test_sales_entry_window.moc"
