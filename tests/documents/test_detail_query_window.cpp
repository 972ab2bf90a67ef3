// The inbound and outbound detail query windows driven as a user would:
// filters from the controls, the views, the status bar, the row into the
// filters, the export files, the delete and edit entries and the print's
// refusals and its one document.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/gbk.h"
#include "core/spreadsheet_reader.h"
#include "core/list_frame_widget.h"
#include "core/shared_state.h"
#include "core/shared_views.h"
#include "documents/inbound_query_window.h"
#include "documents/outbound_query_window.h"
#include "documents/record_edit.h"
#include "app/detail_print_windows.h"
#include "printing/inbound_print_info_dialog.h"
#include "printing/outbound_print_info_dialog.h"
#include "printing/report_preview_widget.h"
#include "printing/report_renderer.h"
#include "order_reads_held.h"
#include "pdf_text.h"
#include "pty_pair.h"
#include "window_test_helpers.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

using namespace vkt;

namespace
{
using test::BoxCatcher;

DetailQueryForm *Window(int kind)
{
    return kind == int(DocumentKind::Inbound) ? static_cast<DetailQueryForm *>(Form4)
                                              : static_cast<DetailQueryForm *>(Form6);
}

// Only the named filters ticked.
void Untick(DetailQueryForm *w)
{
    for (QCheckBox *c : {w->CheckBar, w->CheckCk, w->CheckDj, w->CheckBh, w->CheckNm, w->CheckDate})
        c->setChecked(false);
    w->RBtn_MX->setChecked(true);
    w->EnableDetailActions(true);
}

// The lines of the document BIG (goods in, or out), quantities 1..lines in
// the order added, listed by 查询 in their window on screen and counted; the
// window hidden and the lines deleted when it goes.
struct BigListed {
    explicit BigListed(int kind) : in(kind == int(DocumentKind::Inbound)), w(Window(kind)) {}
    ~BigListed()
    {
        w->hide();
        Form1->Db().Exec(in ? "DELETE FROM RK WHERE 入库单据 = 'BIG'" : "DELETE FROM CK WHERE 出库单据 = 'BIG'");
    }
    void List(int lines)
    {
        {
            DbTransaction tx(Form1->Db());
            for (int i = 0; i < lines; ++i)
                QVERIFY(Form1->Db()
                            .Exec(in ? "INSERT INTO RK(条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
                                       "VALUES('S-P2','P2',?,'2026-12-04 08:00:00','CK002','BIG','02')"
                                     : "INSERT INTO CK(条码,编码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号) "
                                       "VALUES('S-P2','P2',?,'2026-12-04 08:00:00','CK002','BIG','02',6,'K1')",
                                  {i + 1})
                            .Ok());
            QVERIFY(tx.Commit());
        }
        Untick(w);
        w->CheckDj->setChecked(true);
        w->Check_dj->setText("BIG");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->BitBtn1Click();
        QVERIFY(w->Rows->WaitUntilCounted());
        QTRY_COMPARE(w->DBGrid1->model()->rowCount(), lines);
    }
    const bool in;
    DetailQueryForm *const w;
};

QStringList Column(DetailQueryForm *w, const QString &field)
{
    QStringList out;
    for (int r = 0; r < w->Rows->rowCount(); ++r)
        out << w->Rows->Value(r, field).toString();
    out.sort();
    return out;
}
} // namespace

class DetailQueryWindowTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void created();
    void shownRights();
    void queryAndStatus_data();
    void queryAndStatus();
    void manyLinesCountedBeside();
    void queryAgainStartsAtTop_data();
    void queryAgainStartsAtTop();
    void newOrderWaitsSaid();
    void numbersInTheGrid_data();
    void numbersInTheGrid();
    void summaryDisablesDetailActions();
    void rowIntoFilters();
    void busyGuard();
    void exportFiles_data();
    void exportFiles();
    void exportRefusals();
    void deleteAndEdit();
    void print_data();
    void print();
    void printDocumentForEntryWindows();
    void receiptBytes_data();
    void printToPdf_data();
    void printToPdf();
    void receiptBytes();
    void textImportThroughTheWindow();
    void screenshots();

  private:
    std::unique_ptr<test::TempDataFolder> folder_;
    QList<DetailPrintJob> jobs_;
    QString jobKind_;
};

void DetailQueryWindowTest::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    folder_->WriteSettings("[Sys]\nport=0\n");
    const QDir shipped(QStringLiteral(VKT_TEST_DATA_DIR "/../../PrintTemplate"));
    QDir().mkpath(folder_->File("PrintTemplate"));
    for (const QString &f : shipped.entryList({"*.vkr"}, QDir::Files))
        QVERIFY(QFile::copy(shipped.filePath(f), folder_->File("PrintTemplate/" + f)));
    CreateAllWindows();
    QString error;
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    SetViewSql(*Form1);
    const QStringList fixture = {
        "INSERT INTO JBZL(条码,名称,货号,进价,售价,备注一) VALUES('P1','电饭煲','H1',10,15,'r1')",
        "INSERT INTO JBZL(条码,名称,货号,进价,售价,备注一) VALUES('P2','水壶','H2',4,6,'x')",
        "INSERT INTO YG(员工编号,员工姓名,密码) VALUES('02','张三','')",
        "INSERT INTO KH(客户编号,联系人,公司名称) VALUES('K1','王','公司A')",
        "INSERT INTO KH(客户编号,联系人,公司名称) VALUES('K2','赵','公司B')",
        "INSERT INTO RK(条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
        "VALUES('S-P1','P1',2,'2026-12-01 08:00:00','CK001','A1','02')",
        "INSERT INTO RK(条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
        "VALUES('S-P1','P1',3,'2026-12-02 10:00:00','CK001','A1','02')",
        "INSERT INTO RK(条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
        "VALUES('S-P2','P2',5,'2026-12-03 11:00:00','CK002','A10','02')",
        "INSERT INTO CK(条码,编码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号) "
        "VALUES('S-P1','P1',1,'2026-12-01 09:00:00','CK001','A1','02',20,'K1')",
        "INSERT INTO CK(条码,编码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号) "
        "VALUES('S-P1','P1',2,'2026-12-02 09:00:00','CK001','A1','02',18,'K2')",
        "INSERT INTO CK(条码,编码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号) "
        "VALUES('S-P2','P2',3,'2026-12-03 10:00:00','CK002','A10','02',6.5,'K2')",
        "INSERT INTO KC(条码,入库数量,出库数量,仓库,库存) VALUES('P1',5,3,'CK001',2)",
    };
    QVERIFY2(test::RunStatements(Form1->Db(), fixture, &error), qPrintable(error));
    DetailPrintHooks hooks;
    hooks.dialog = [this](const DetailPrintJob &j) {
        jobKind_ = "dialog";
        jobs_ << j;
    };
    hooks.form58 = [this](const DetailPrintJob &j) {
        jobKind_ = "form58";
        jobs_ << j;
    };
    hooks.receipt = [this](const DetailPrintJob &j) {
        jobKind_ = "receipt";
        jobs_ << j;
        return QString();
    };
    SetDetailPrintHooks(hooks);
}

void DetailQueryWindowTest::init()
{
    Form1->CurrentEmployee = "01";
    Form1->PriceRight = "show";
    Shared().PeerPush.SyncMode = "0";
    jobs_.clear();
    jobKind_.clear();
    folder_->WriteSettings("[Sys]\nport=0\n");
}

void DetailQueryWindowTest::created()
{
    for (DetailQueryForm *w : {static_cast<DetailQueryForm *>(Form4), static_cast<DetailQueryForm *>(Form6)}) {
        QVERIFY(w->CheckDate->isChecked());
        QCOMPARE(w->Check_date1->date(), QDate::currentDate());
        QCOMPARE(w->Check_date2->date(), QDate::currentDate());
        QCOMPARE(w->ComboBox1->count(), 11);
        QCOMPARE(w->ComboBox1->currentIndex(), 0);
        QVERIFY(w->RBtn_MX->isChecked());
        QVERIFY(!w->DBGrid1->ColumnVisible("进价"));
        QVERIFY(w->BitBtn6->isHidden());
    }
    QCOMPARE(Form4->DBGrid1->model()->columnCount(), 17);
    QCOMPARE(Form6->DBGrid1->model()->columnCount(), 20);
    QCOMPARE(Form4->PrintPrinterIndex, 0);
    QCOMPARE(Form6->PrintPrinterIndex, -1);
    // The warehouse chooser writes into the controls by these names.
    QCOMPARE(Form4->findChild<QLineEdit *>("Check_RK_ck"), Form4->Check_RK_ck);
    QCOMPARE(Form6->findChild<QLineEdit *>("Check_CK_ck"), Form6->Check_CK_ck);
    QVERIFY(Form6->BitBtn4 && Form6->BitBtn4->isHidden());
}

void DetailQueryWindowTest::shownRights()
{
    Form1->CurrentEmployee = "02";
    Form4->show();
    QVERIFY(!Form4->N1->isEnabled() && !Form4->N2->isEnabled());
    QVERIFY(Form4->DBGrid1->ColumnVisible("进价"));
    Form4->hide();
    // The detail view offers them again; the handlers refuse a sub-account.
    Form4->EnableDetailActions(true);
    QVERIFY(Form4->N1->isEnabled());
}

void DetailQueryWindowTest::queryAndStatus_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("summary");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("status");
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    QTest::newRow("in detail") << in << false << "A1"
                               << "查询结果    总条数： 3        入库总数量： 10        总价：  70";
    QTest::newRow("in summary") << in << true << "A1"
                                << "查询结果    总条数： 2        入库总数量： 10        总价：  70";
    QTest::newRow("in nothing") << in << false << "Z"
                                << "查询结果    总条数： 0        入库总数量：         总价：  ";
    QTest::newRow("out detail") << out << false << "A10"
                                << "查询结果    总条数： 1        出库总数量： 3        总价：  19.5";
    QTest::newRow("out summary") << out << true << "A1"
                                 << "查询结果    总条数： 3        出库总数量： 6        总价：  75.5";
}

void DetailQueryWindowTest::queryAndStatus()
{
    QFETCH(int, kind);
    QFETCH(bool, summary);
    QFETCH(QString, document);
    DetailQueryForm *w = Window(kind);
    Untick(w);
    w->CheckDj->setChecked(true);
    w->Check_dj->setText(document);
    (summary ? w->RBtn_HZ : w->RBtn_MX)->setChecked(true);
    w->BitBtn1Click();
    QTEST(w->StatusBar1->text(), "status");
    QCOMPARE(w->RecordCountText, QString::number(w->Rows->rowCount()));
}

void DetailQueryWindowTest::numbersInTheGrid_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("column");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    QTest::newRow("inbound quantity, smallest fixed") << in << "入库数量" << 0.00001 << "0.00001";
    QTest::newRow("inbound quantity, below it") << in << "入库数量" << 0.000001 << "1E-6";
    QTest::newRow("inbound quantity, binary noise") << in << "入库数量" << 0.1 + 0.2 << "0.3";
    QTest::newRow("outbound price, smallest fixed") << out << "售价" << 0.00001 << "0.00001";
    QTest::newRow("outbound price, largest fixed") << out << "售价" << 999999999999999.0 << "999999999999999";
    QTest::newRow("outbound price, beyond it") << out << "售价" << 1e15 << "1E15";
    QTest::newRow("outbound quantity, whole") << out << "出库数量" << 3.0 << "3";
}

// The line grids write quantities and prices as the terminals get them
// ("1e-05", "1e+15" before).
void DetailQueryWindowTest::numbersInTheGrid()
{
    QFETCH(int, kind);
    QFETCH(QString, column);
    QFETCH(double, value);
    const bool in = kind == int(DocumentKind::Inbound);
    const QString table = in ? "RK" : "CK";
    QVERIFY(Form1->Db().Exec(in ? "INSERT INTO RK(条码,编码,入库数量,入库单据) VALUES('S-P1','P1',1,'NUM')"
                                : "INSERT INTO CK(条码,编码,出库数量,出库单据,售价) VALUES('S-P1','P1',1,'NUM',1)")
                .Ok());
    auto gone = qScopeGuard([&] { Form1->Db().Exec("DELETE FROM " + table + " WHERE " + (in ? "入库单据" : "出库单据") + " = 'NUM'"); });
    QVERIFY(Form1->Db().Exec("UPDATE " + table + " SET " + column + " = ? WHERE " + (in ? "入库单据" : "出库单据") +
                                 " = 'NUM'",
                             {value})
                .Ok());
    DetailQueryForm *w = Window(kind);
    Untick(w);
    w->CheckDj->setChecked(true);
    w->Check_dj->setText("NUM");
    w->BitBtn1Click();
    QAbstractItemModel *grid = w->DBGrid1->model();
    QCOMPARE(grid->rowCount(), 1);
    QTEST(grid->data(grid->index(0, w->DBGrid1->ColumnOf(column))).toString(), "shown");
}

// Past the first page the count and the totals come after the rows, read
// beside the event loop; a newer query's line is never overwritten by an
// older one's figures.
void DetailQueryWindowTest::manyLinesCountedBeside()
{
    const int lines = PagedQueryModel::kPageRows + 44;
    {
        DbTransaction tx(Form1->Db());
        for (int i = 0; i < lines; ++i)
            QVERIFY(Form1->Db()
                        .Exec("INSERT INTO RK(条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
                              "VALUES('S-P2','P2',1,'2026-12-04 08:00:00','CK002','BIG','02')")
                        .Ok());
        QVERIFY(tx.Commit());
    }
    DetailQueryForm *w = Form4;
    Untick(w);
    w->RBtn_MX->setChecked(true);
    w->CheckDj->setChecked(true);
    w->Check_dj->setText("BIG");
    w->BitBtn1Click();
    QCOMPARE(w->StatusBar1->text(), kCountingText);
    QCOMPARE(w->DBGrid1->model()->rowCount(), PagedQueryModel::kPageRows);
    const QString big = QString("查询结果    总条数： %1        入库总数量： %1        总价：  %2").arg(lines).arg(lines * 4);
    QTRY_COMPARE(w->StatusBar1->text(), big);
    QCOMPARE(w->DBGrid1->model()->rowCount(), lines);
    QCOMPARE(w->RecordCountText, QString::number(lines));
    test::KeepShot(w, "inbound-query-counted-beside");

    // The big query, then at once a small one: the small one's line stays.
    w->BitBtn1Click();
    w->Check_dj->setText("A10");
    w->BitBtn1Click();
    const QString small = "查询结果    总条数： 1        入库总数量： 5        总价：  20";
    QCOMPARE(w->StatusBar1->text(), small);
    QVERIFY(w->Rows->IsCounted());
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(w->StatusBar1->text(), small);
    QCOMPARE(w->Rows->rowCount(), 1);

    // A caller that needs the figures now (a print) waits for them.
    w->Check_dj->setText("BIG");
    w->BitBtn1Click();
    QVERIFY(w->Rows->WaitUntilCounted());
    QCOMPARE(w->TotalQuantityText, QString::number(lines));
    QCOMPARE(w->StatusBar1->text(), big);
    QVERIFY(Form1->Db().Exec("DELETE FROM RK WHERE 入库单据 = 'BIG'").Ok());
}

void DetailQueryWindowTest::queryAgainStartsAtTop_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("in") << int(DocumentKind::Inbound);
    QTest::newRow("out") << int(DocumentKind::Outbound);
}

// 查询, Ctrl+End, 查询 again, in the window on screen: the new result's
// first row is current and painted at the top, and the keys move from it.
void DetailQueryWindowTest::queryAgainStartsAtTop()
{
    QFETCH(int, kind);
    const bool in = kind == int(DocumentKind::Inbound);
    const int lines = PagedQueryModel::kPageRows + 44;
    BigListed big(kind);
    big.List(lines);
    if (QTest::currentTestFailed())
        return;
    DetailQueryForm *w = big.w;
    DataGrid *g = w->DBGrid1;
    QScrollBar *bar = g->verticalScrollBar();
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(g->CurrentRow(), lines - 1);
    QVERIFY(bar->value() > 0);

    w->BitBtn1Click();
    QVERIFY(w->Rows->WaitUntilCounted());
    QTRY_COMPARE(g->model()->rowCount(), lines);
    QCoreApplication::processEvents();
    QCOMPARE(g->CurrentRow(), 0);
    QCOMPARE(bar->value(), 0);
    g->viewport()->repaint();
    QCOMPARE(g->indexAt(QPoint(1, 1)).row(), 0);
    QCOMPARE(g->CurrentValue(in ? "入库数量" : "出库数量").toInt(), 1);
    test::KeepShot(w, in ? "inbound-query-again-at-top" : "outbound-query-again-at-top");

    QTest::keyClick(g, Qt::Key_PageDown);
    QVERIFY(g->CurrentRow() > 0);
    QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(g->CurrentRow(), 0);
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(g->CurrentRow(), lines - 1);
}

// A title click over a few thousand lines, its end and keys held: Ctrl+End
// and Page Up wait for the end, the status line saying so; once it comes
// both are carried out, the rows painted, and the line shows the figures
// again.
void DetailQueryWindowTest::newOrderWaitsSaid()
{
    const int lines = PagedQueryModel::kPageRows * 12 + 5;
    BigListed big(int(DocumentKind::Inbound));
    big.List(lines);
    if (QTest::currentTestFailed())
        return;
    DetailQueryForm *w = big.w;
    DataGrid *g = w->DBGrid1;
    const QString figures = w->StatusBar1->text();
    QVERIFY2(figures.contains(QString::number(lines)), qPrintable(figures));

    test::ReadsHeld holds;
    const auto released = qScopeGuard([&] {
        holds.Release();
        w->Rows->WaitUntilSorted();
    });
    holds.end = holds.keys = true;
    g->TitleClick(g->ColumnOf("入库数量")); // ascending: the order the lines were added in
    QTRY_VERIFY(holds.seen & 4);
    QTRY_VERIFY(!w->Rows->IsSorting());
    QCOMPARE(w->StatusBar1->text(), figures); // its first rows in view: nothing waits
    g->setFocus();
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(g, Qt::Key_PageUp);
    QCOMPARE(g->CurrentRow(), 0);
    QCOMPARE(w->StatusBar1->text(), kOrderReadingText);
    test::KeepShot(w, "inbound-new-order-end-waits");
    test::KeepScreen("inbound-new-order-end-waits");

    holds.end = false;
    QTRY_VERIFY_WITH_TIMEOUT(g->CurrentRow() > lines - 40 && g->CurrentRow() < lines - 5, 10000);
    QTRY_COMPARE(w->StatusBar1->text(), figures);
    QCOMPARE(g->CurrentValue("入库数量").toInt(), g->CurrentRow() + 1);
    QVERIFY(w->Rows->IsReadingKeys());
    test::KeepShot(w, "inbound-new-order-end-came");
    holds.keys = false;
    QTRY_VERIFY_WITH_TIMEOUT(!w->Rows->IsReadingKeys(), 10000);
    QTRY_COMPARE(w->StatusBar1->text(), figures);
}

void DetailQueryWindowTest::summaryDisablesDetailActions()
{
    for (DetailQueryForm *w : {static_cast<DetailQueryForm *>(Form4), static_cast<DetailQueryForm *>(Form6)}) {
        w->RBtn_HZ->click();
        for (QWidget *b : {(QWidget *)w->Button1, (QWidget *)w->Button2, (QWidget *)w->BatchDelete})
            QVERIFY(!b->isEnabled());
        QVERIFY(!w->N1->isEnabled() && !w->N2->isEnabled());
        w->RBtn_MX->click();
        QVERIFY(w->BatchDelete->isEnabled() && w->N2->isEnabled());
    }
}

void DetailQueryWindowTest::rowIntoFilters()
{
    Untick(Form4);
    Form4->ComboBox1->setCurrentIndex(1);
    Form4->CheckDj->setChecked(true);
    Form4->Check_dj->setText("A10");
    Form4->BitBtn1Click();
    Form4->Check_nm->setText("kept");
    Form4->DBGrid1->SetCurrentRow(0);
    Form4->DBGrid1CellClick();
    QCOMPARE(Form4->Check_ck->text(), QString("CK002"));
    QCOMPARE(Form4->Check_bar->text(), QString("水壶"));
    QCOMPARE(Form4->Check_bh->text(), QString("02"));
    QCOMPARE(Form4->Check_nm->text(), QString("张三"));
    // The summary lacks the employee: those boxes stay as they were.
    Form4->RBtn_HZ->setChecked(true);
    Form4->BitBtn1Click();
    Form4->Check_nm->setText("kept");
    Form4->DBGrid1->SetCurrentRow(0);
    Form4->DBGrid1CellClick();
    QCOMPARE(Form4->Check_nm->text(), QString("kept"));
    QCOMPARE(Form4->Check_dj->text(), QString("A10"));
    Form4->RBtn_MX->setChecked(true);
}

void DetailQueryWindowTest::busyGuard()
{
    Shared().PeerPush.SyncMode = "2";
    Untick(Form4);
    Untick(Form6);
    Form4->Rows->Close();
    {
        BoxCatcher boxes;
        Form4->BitBtn1Click();
        QCOMPARE(boxes.texts, QStringList{"正在同步入库数据"});
        QVERIFY(!Form4->Rows->IsOpen());
    }
    // Another kind's push does not block this window.
    Form6->BitBtn1Click();
    QVERIFY(Form6->Rows->IsOpen());
}

void DetailQueryWindowTest::exportFiles_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("expected"); // the text file, or "sheet:<rows>"
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    QTest::newRow("comma") << in << "RK=0,1,4\nsep=0\n" << "A10" << "S-P2,5,A10\r\n";
    QTest::newRow("semicolon") << in << "RK=0,1,4\nsep=1\n" << "A10" << "S-P2;5;A10\r\n";
    QTest::newRow("tab") << in << "RK=0,1,4\nsep=2\n" << "A10" << "S-P2\t5\tA10\r\n";
    QTest::newRow("blank") << in << "RK=0,1,4\nsep=3\n" << "A10" << "S-P2 5 A10\r\n";
    QTest::newRow("own") << in << "RK=0,1,4\nsep=9\nsepother=##\n" << "A10" << "S-P2##5##A10\r\n";
    QTest::newRow("empty query, empty file") << in << "RK=0,1\n" << "Z" << "";
    QTest::newRow("outbound customer") << out << "CK=0,7,9,15\n" << "A10" << "S-P2,K2,公司B,6.5\r\n";
    QTest::newRow("spreadsheet") << out << "CK=0,1\ntype=1\nCKxls=条码,数量\n" << "A10" << "sheet:S-P2|3";
    QTest::newRow("empty spreadsheet not written") << out << "CK=0,1\ntype=1\n" << "Z" << "sheet:";
}

void DetailQueryWindowTest::exportFiles()
{
    QFETCH(int, kind);
    QFETCH(QString, settings);
    QFETCH(QString, document);
    QFETCH(QString, expected);
    folder_->WriteSettings("[Sys]\n" + settings);
    QTemporaryDir out;
    DetailQueryForm *w = Window(kind);
    Untick(w);
    w->CheckDj->setChecked(true);
    w->Check_dj->setText(document);
    w->ChooseFolder = [&] { return out.path(); };
    BoxCatcher boxes;
    w->BitBtn2Click();
    QCOMPARE(boxes.texts, QStringList{"导出完成"});
    const QString stem = kind == int(DocumentKind::Inbound) ? "入库明细-*" : "出库明细-*";
    const QStringList files = QDir(out.path()).entryList({stem}, QDir::Files);
    if (expected.startsWith("sheet:")) {
        const QString row = expected.mid(6);
        QCOMPARE(files.size(), row.isEmpty() ? 0 : 1);
        if (row.isEmpty())
            return;
        QVERIFY(files.first().endsWith(".xlsx"));
        // Read back: the captions of the kind, then the row.
        const SheetReadResult sheet = ReadSpreadsheet(QDir(out.path()).filePath(files.first()));
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        QCOMPARE(sheet.table.header.mid(0, 2), (QStringList{"条码", "数量"}));
        QCOMPARE(sheet.table.rows.size(), 1);
        QCOMPARE(sheet.table.rows.first().join('|'), row);
        return;
    }
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().endsWith(".TXT"));
    QFile f(QDir(out.path()).filePath(files.first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(FromGbk(f.readAll()), expected);
}

void DetailQueryWindowTest::exportRefusals()
{
    QTemporaryDir out;
    Form1->PriceRight = "unshow";
    folder_->WriteSettings("[Sys]\nRK=0, 11\nCK=0,14\n");
    for (DetailQueryForm *w : {static_cast<DetailQueryForm *>(Form4), static_cast<DetailQueryForm *>(Form6)}) {
        Untick(w);
        w->ChooseFolder = [&] { return out.path(); };
        BoxCatcher boxes;
        w->BitBtn2Click();
        QCOMPARE(boxes.texts, QStringList{"您没有权限导出进价，请修改导出格式！"});
    }
    // The summary lacks the time: refused before a file is written.
    Form1->PriceRight = "show";
    folder_->WriteSettings("[Sys]\n");
    Untick(Form4);
    Form4->RBtn_HZ->setChecked(true);
    BoxCatcher boxes;
    Form4->BitBtn2Click();
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts.first().contains("入库时间"));
    QVERIFY(QDir(out.path()).isEmpty());
    Form4->RBtn_MX->setChecked(true);
}

void DetailQueryWindowTest::deleteAndEdit()
{
    QString mode;
    QSqlRecord row;
    std::function<void()> requery;
    SetRecordEditOpener([&](const QString &m, const QSqlRecord &r, std::function<void()> q) {
        mode = m;
        row = r;
        requery = q;
    });
    Untick(Form6);
    Form6->CheckDj->setChecked(true);
    Form6->Check_dj->setText("A10");
    Form6->BitBtn1Click();
    Form6->DBGrid1->SetCurrentRow(0);
    Form6->N2Click();
    QCOMPARE(mode, QString("CK"));
    QCOMPARE(row.value("出库单据").toString(), QString("A10"));
    QVERIFY(requery);
    {
        Form1->CurrentEmployee = "02";
        BoxCatcher boxes;
        mode.clear();
        Form6->N2Click();
        Form6->N1Click();
        QCOMPARE(boxes.texts, (QStringList{"当前登陆账号 没有编辑的权限!", "当前登陆账号 没有删除的权限!"}));
        QVERIFY(mode.isEmpty());
    }
    Form1->CurrentEmployee = "01";
    Untick(Form4);
    Form4->CheckDj->setChecked(true);
    Form4->Check_dj->setText("A10");
    Form4->BitBtn1Click();
    Form4->DBGrid1->SetCurrentRow(0);
    {
        BoxCatcher boxes(QMessageBox::Yes);
        Form4->N1Click();
        QCOMPARE(boxes.texts, QStringList{"是否删除该条数据？"});
    }
    QCOMPARE(Form4->Rows->rowCount(), 0);
    QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*) FROM RK WHERE 入库单据 = 'A10'"), QStringList{"0"});
    // Put the line back for the other tests.
    QString error;
    QVERIFY(test::RunStatements(Form1->Db(),
                                {"INSERT INTO RK(条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
                                 "VALUES('S-P2','P2',5,'2026-12-03 11:00:00','CK002','A10','02')"},
                                &error));
}

void DetailQueryWindowTest::print_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<QString>("syncMode");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("job"); // "<hook> <document> <rows>" or empty
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    const QString needDocIn = "只能按照单据打印，请先填写单据号！（可进入【系统维护】>【打印设置】>【入库单打印设置】中设置打印属性）";
    const QString needDocOut = "只能按照单据打印，请先填写单据号！（可进入【系统维护】>【打印设置】>【出库单打印设置】中设置打印属性）";
    using L = QStringList;
    QTest::newRow("in busy first") << in << "" << "unshow" << "2" << false << "" << L{"正在同步入库数据"} << "";
    QTest::newRow("in document before price") << in << "" << "unshow" << "0" << false << "A1" << L{needDocIn} << "";
    QTest::newRow("in empty document") << in << "" << "show" << "0" << true << "  " << L{needDocIn} << "";
    QTest::newRow("in price right") << in << "" << "unshow" << "0" << true << "A1" << L{"您没有权限打印出进价"} << "";
    QTest::newRow("in two documents, none exact") << in << "" << "show" << "0" << true << "A" << L{needDocIn} << "";
    QTest::newRow("in A1 beside A10") << in << "" << "show" << "0" << true << "A1" << L{} << "dialog A1 2";
    QTest::newRow("in page 2 the 58 mm form") << in << "RKPrinterPage=2\n" << "show" << "0" << true << "A10" << L{}
                                              << "form58 A10 1";
    QTest::newRow("in page 3 the receipt") << in << "RKPrinterPage=3\n" << "show" << "0" << true << "A10" << L{}
                                           << "receipt A10 1";
    QTest::newRow("in page 9 is A4") << in << "RKPrinterPage=9\n" << "show" << "0" << true << "A10" << L{}
                                     << "dialog A10 1";
    QTest::newRow("out no price refusal") << out << "" << "unshow" << "0" << true << "A1" << L{} << "dialog A1 2";
    QTest::newRow("out page 2 is a template") << out << "CKPrinterPage=2\n" << "show" << "0" << true << "A1" << L{}
                                              << "dialog A1 2";
    QTest::newRow("out inbound push no block") << out << "" << "show" << "2" << true << "A10" << L{} << "dialog A10 1";
    QTest::newRow("out busy") << out << "" << "show" << "3" << true << "A10" << L{"正在同步出库数据"} << "";
    QTest::newRow("out partial of two") << out << "" << "show" << "0" << true << "A" << L{needDocOut} << "";
}

void DetailQueryWindowTest::print()
{
    QFETCH(int, kind);
    QFETCH(QString, settings);
    QFETCH(QString, priceRight);
    QFETCH(QString, syncMode);
    QFETCH(bool, ticked);
    QFETCH(QString, document);
    QFETCH(QStringList, boxes);
    QFETCH(QString, job);
    folder_->WriteSettings("[Sys]\n" + settings);
    Form1->PriceRight = priceRight;
    Shared().PeerPush.SyncMode = syncMode;
    DetailQueryForm *w = Window(kind);
    Untick(w);
    w->CheckDj->setChecked(ticked);
    w->Check_dj->setText(document);
    BoxCatcher catcher;
    w->BitBtn3Click();
    QCOMPARE(catcher.texts, boxes);
    if (job.isEmpty()) {
        QVERIFY(jobs_.isEmpty());
        return;
    }
    QCOMPARE(jobs_.size(), 1);
    const DetailPrintJob &j = jobs_.first();
    QCOMPARE(QString("%1 %2 %3").arg(jobKind_, j.document).arg(j.rows->rowCount()), job);
    QCOMPARE(j.printerIndex, -1);
    const QString docField = kind == int(DocumentKind::Inbound) ? "入库单据" : "出库单据";
    QStringList docs = Column(w, docField);
    docs.removeDuplicates();
    QCOMPARE(docs, QStringList{j.document});
}

void DetailQueryWindowTest::printDocumentForEntryWindows()
{
    Untick(Form6);
    Form6->CheckCk->setChecked(true);
    Form6->Check_ck->setText("somewhere else");
    Form6->PrintDocument("A1");
    QVERIFY(Form6->isMinimized());
    QVERIFY(!Form6->CheckCk->isChecked() && !Form6->CheckDate->isChecked());
    QCOMPARE(jobs_.size(), 1);
    QCOMPARE(jobs_.first().document, QString("A1"));
    jobs_.clear();
    Form6->PrintReceipt("A10");
    QCOMPARE(jobKind_, QString("receipt"));
    QCOMPARE(jobs_.first().rows->rowCount(), 1);
    Form6->hide();
}

void DetailQueryWindowTest::receiptBytes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("summary");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("expected"); // the receipt, its time as "T"
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    const QString head = "青梧数据有限公司\r\n单号：A10\r\n时间：T\r\n" + QString(32, '-');
    const QString six = "\r\n\r\n\r\n\r\n\r\n\r\n";
    QTest::newRow("in defaults") << in << "RKPrinterPage=3\n" << false << true << ""
                                 << head + "\r\nS-P2\r\n水壶\r\n4\r\n" + QString(32, '-') + "负责人：02" + six;
    QTest::newRow("in RK2 6 prices the purchase price")
        << in << "RKPrinterPage=3\nRK2=6\n" << false << true << ""
        << head + "\r\nS-P2\r\n水壶\r\n4" + QString(16, ' ') + "4*5\r\n" + QString(32, '-') +
               "总  计：20\r\n负责人：02" + six;
    QTest::newRow("in summary: person in charge empty")
        << in << "RKPrinterPage=3\n" << true << true << ""
        << head + "\r\nP2\r\n水壶\r\n4\r\n" + QString(32, '-') + "负责人：" + six;
    QTest::newRow("out defaults") << out << "CKPrinterPage=3\nCK3=店\n" << false << true << ""
                                  << "店\r\n单号：A10\r\n时间：T\r\n" + QString(32, '-') +
                                         "\r\nS-P2\r\n水壶\r\n6.5" + QString(14, ' ') + "6.5*3\r\n" +
                                         QString(32, '-') + "总  计：19.5\r\n负责人：02" + six;
    QTest::newRow("closed port writes nothing") << in << "RKPrinterPage=3\n" << false << false
                                                << "请先连接打印机（打开串口）" << "";
    QTest::newRow("column outside the table writes nothing")
        << in << "RKPrinterPage=3\nRK1=1*12\n" << false << true << "*" << "";
    QTest::newRow("outbound purchase price without the right")
        << out << "CKPrinterPage=3\nCK1=1*6\nPriceRight=unshow\n" << false << true << "您没有权限打印出进价" << "";
}

void DetailQueryWindowTest::receiptBytes()
{
    QFETCH(int, kind);
    QFETCH(QString, settings);
    QFETCH(bool, summary);
    QFETCH(bool, open);
    QFETCH(QString, box);
    QFETCH(QString, expected);
    test::PtyPair pty;
    if (!pty.Ready())
        QSKIP("socat could not make a pseudo-terminal pair");
    QSerialPort far(pty.B());
    QVERIFY(far.open(QIODevice::ReadOnly));
    if (open) {
        QString error;
        QCOMPARE(Shared().SerialPrinterHandle.Open(pty.A(), &error), SerialPrinter::OpenResult::Opened);
    }
    const DetailPrintHooks saved = DetailPrintHooksNow();
    ConnectDetailPrints();
    folder_->WriteSettings("[Sys]\n" + settings);
    if (settings.contains("PriceRight=unshow"))
        Form1->PriceRight = "unshow";
    DetailQueryForm *w = Window(kind);
    Untick(w);
    (summary ? w->RBtn_HZ : w->RBtn_MX)->setChecked(true);
    w->CheckDj->setChecked(true);
    w->Check_dj->setText("A10");
    BoxCatcher catcher;
    w->BitBtn3Click();
    SetDetailPrintHooks(saved);
    w->RBtn_MX->setChecked(true);
    if (box.isEmpty())
        QCOMPARE(catcher.texts, QStringList{});
    else if (box == "*")
        QCOMPARE(catcher.texts.size(), 1);
    else
        QCOMPARE(catcher.texts, QStringList{box});
    QByteArray got;
    if (expected.isEmpty()) {
        QTest::qWait(100);
        got = far.readAll();
    } else {
        got = test::ReadBytes(far, ToGbk(expected).size());
    }
    Shared().SerialPrinterHandle.Close();
    QString text = FromGbk(got);
    text.replace(QRegularExpression("时间：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"), "时间：T");
    QCOMPARE(text, expected);
}

void DetailQueryWindowTest::printToPdf_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<QStringList>("shown"); // texts the PDF holds
    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    const QStringList lines{"A1", "S-P1", "电饭煲"};
    QTest::newRow("A4") << in << 0 << lines;
    QTest::newRow("241-2") << in << 1 << lines;
    QTest::newRow("A5") << in << 4 << lines;
    QTest::newRow("58 mm") << in << 2 << QStringList{"A1", "电饭煲", "50", "XXX省"};
    QTest::newRow("outbound A4 template") << out << 0 << QStringList{"A1", "电饭煲"};
}

void DetailQueryWindowTest::printToPdf()
{
    QFETCH(int, kind);
    QFETCH(int, pageKind);
    QFETCH(QStringList, shown);
    const bool in = kind == int(DocumentKind::Inbound);
    const DetailPrintHooks saved = DetailPrintHooksNow();
    ConnectDetailPrints();
    folder_->WriteSettings(QString("[Sys]\n%1PrinterPage=%2\n").arg(in ? "RK" : "CK").arg(pageKind));
    DetailQueryForm *w = Window(kind);
    Untick(w);
    w->CheckDj->setChecked(true);
    w->Check_dj->setText("A1");
    {
        BoxCatcher catcher;
        w->BitBtn3Click();
        QCOMPARE(catcher.texts, QStringList{});
    }
    SetDetailPrintHooks(saved);
    if (!in) {
        QVERIFY(Form26->isVisible());
        Form26->Button1->click();
        QVERIFY2(Form26->LastError().isEmpty(), qPrintable(Form26->LastError()));
    } else if (pageKind != 2) {
        QVERIFY(Form27->isVisible());
        Form27->Button1->click();
    }
    ReportPreviewDialog *preview = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<ReportPreviewDialog *>(w); p && p->isVisible())
            preview = p;
    QVERIFY(preview);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("print.pdf");
    QString error;
    QVERIFY2(ExportReportPdf(preview->Report(), pdf, &error), qPrintable(error));
    preview->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QString text = test::PdfText(pdf);
    for (const QString &t : shown)
        QVERIFY2(text.contains(t), qPrintable(t + " not in: " + text));
    QVERIFY2(!text.contains("A10"), qPrintable(text));
    const QString dirShots = qEnvironmentVariable("VKT_SHOTS");
    if (!dirShots.isEmpty())
        QFile::copy(pdf, dirShots + QString("/%1_print_kind%2.pdf").arg(in ? "TForm4" : "TForm6").arg(pageKind));
}

// The text import through the window: the question answered, the lines
// posted, the query run again; with VKT_SHOTS a picture of the window after it.
void DetailQueryWindowTest::textImportThroughTheWindow()
{
    QFile f(folder_->File(QStringLiteral("入库导入.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ToGbk(QStringLiteral("条码\t入库数量\t入库仓库\t入库单据\r\nIMP-1\t4\tCK001\tIMPDOC\r\n")));
    f.close();
    Untick(Form4);
    Form4->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(Form4));
    {
        test::BoxCatcher boxes(QMessageBox::Yes);
        Form4->Button2Click();
        QVERIFY2(boxes.texts.contains(QStringLiteral("导入完成")), qPrintable(boxes.texts.join('|')));
    }
    DbResult r = Form1->Db().Exec(QStringLiteral("SELECT 入库数量 FROM RK WHERE 入库单据 = 'IMPDOC'"));
    QVERIFY(r.Next());
    QCOMPARE(r.Value(0).toDouble(), 4.0);
    const QString dir = qEnvironmentVariable("VKT_SHOTS");
    if (!dir.isEmpty()) {
        QTest::qWait(50);
        QVERIFY(Form4->grab().save(dir + "/TForm4_after_import.png"));
    }
    Form4->hide();
}

void DetailQueryWindowTest::screenshots()
{
    const QString dir = qEnvironmentVariable("VKT_SHOTS");
    if (dir.isEmpty())
        QSKIP("VKT_SHOTS not set");
    for (DetailQueryForm *w : {static_cast<DetailQueryForm *>(Form4), static_cast<DetailQueryForm *>(Form6)}) {
        const QString name = w == Form4 ? "TForm4" : "TForm6";
        for (bool summary : {false, true}) {
            Untick(w);
            (summary ? w->RBtn_HZ : w->RBtn_MX)->click();
            w->showNormal();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            w->BitBtn1Click();
            QTest::qWait(50);
            QVERIFY(w->grab().save(dir + "/" + name + (summary ? "_summary" : "_detail") + ".png"));
        }
        w->hide();
    }
}

QTEST_MAIN(DetailQueryWindowTest)
#include "test_detail_query_window.moc"
