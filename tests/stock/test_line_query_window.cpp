// The stocktake, transfer and order-check query windows driven as a user
// would: filters and totals in the status line, the rights of a sub-account,
// the quick views, prints of one document (through the dialogs, to PDF),
// deletes and edits.  Set VKT_KEEP_SHOTS to a folder to keep pictures.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/shared_state.h"
#include "core/schema_upgrade.h"
#include "core/shared_views.h"
#include "db/paged_query_model.h"
#include "documents/record_edit.h"
#include "printing/order_check_241_report_window.h"
#include "printing/order_check_print_info_dialog.h"
#include "printing/order_check_report_window.h"
#include "printing/report_preview_widget.h"
#include "printing/report_renderer.h"
#include "printing/stocktake_241_report_window.h"
#include "printing/stocktake_print_info_dialog.h"
#include "printing/stocktake_report_window.h"
#include "printing/transfer_241_report_window.h"
#include "printing/transfer_print_info_dialog.h"
#include "printing/transfer_report_window.h"
#include "stock/order_check_query_window.h"
#include "stock/stocktake_query_window.h"
#include "stock/transfer_query_window.h"
#include "pdf_text.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace vkt;
using test::BoxCatcher;

namespace
{


// Gathers every visible report preview in the application, so a test can count the previews a
// print opened and cleanup can close them before the next test.
QList<ReportPreviewDialog *> Previews()
{
    QList<ReportPreviewDialog *> out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *p = qobject_cast<ReportPreviewDialog *>(w); p && p->isVisible())
            out << p;
    return out;
}


// The same text form as the 盘点时间, 移库时间 and 时间 values written by Lines(), so the seeded lines fall
// inside the date filter, which starts ticked on today.
QString Today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// Two products and employee "07", so query rows can show product names and an employee name beside
// each line.
const QStringList kSeed = {
    "INSERT INTO JBZL (条码, 名称, 货号, 进价, 售价) VALUES ('P1', '电冰箱', 'BX-1', 1000, 1500)",
    "INSERT INTO JBZL (条码, 名称, 货号, 进价, 售价) VALUES ('P2', '洗衣机', 'XY-2', 800, 1200)",
    "INSERT INTO YG (员工编号, 员工姓名) VALUES ('07', '张三')",
};

// Each tuple writes one line with the same document, barcode and quantity to PD, YK and YD. This
// gives three rows per table, A1 with P1 5 and P2 2.5 and A10 with P1 1. The quantities total 8.5,
// and A1 alone gives 7.5.
QStringList Lines()
{
    const QString t = Today() + QStringLiteral(" 09:00:00");
    QStringList out;
    // Documents A1 (two lines) and A10 (one).
    for (const auto &[doc, code, q] : {std::tuple{"A1", "P1", 5.0}, {"A1", "P2", 2.5}, {"A10", "P1", 1.0}}) {
        out << QStringLiteral("INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号) VALUES "
                              "('%1', '%1', %2, 'CK001', '%3', '%4', '07')")
                   .arg(code)
                   .arg(q)
                   .arg(doc, t);
        out << QStringLiteral("INSERT INTO YK (条码, 编码, 数量, 移库时间, 移库单号, 原仓库, 目的仓库, 员工编号) VALUES "
                              "('%1', '%1', %2, '%4', '%3', 'CK001', 'CK002', '07')")
                   .arg(code)
                   .arg(q)
                   .arg(doc, t);
        // 已扫数量 is written as 应扫数量 minus 1, so no order line is fully scanned. The scanned amounts
        // are 4, 1.5 and 0, which total 5.5 (and also 5.5 for A1 alone).
        out << QStringLiteral("INSERT INTO YD (条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号) VALUES "
                              "('%1', %2, %2 - 1, '%4', '%3', '07')")
                   .arg(code)
                   .arg(q)
                   .arg(doc, t);
    }
    // Baselines for deletes(): counted stock 12 for P1, and stock 10 in CK001 and 7 in CK002,
    // which deleting the one-unit A10 lines moves to 11, 11 and 6.
    out << "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 12, 'CK001')"
        << "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'CK001', 0, 0, 10)"
        << "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'CK002', 0, 0, 7)";
    return out;
}

} // namespace

class LineQueryWindowTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TempDataFolder> folder_;

  private slots:
    // Every window and dialog is made before ConnectWindows, and the database is opened and seeded
    // before any window runs a query. The settings' PD3, YK3 and YD3 titles come back as expected
    // text in the printed PDFs.
    void initTestCase()
    {
        folder_ = std::make_unique<test::TempDataFolder>();
        // Both page settings hold values that printOneDocument expects the print dialogs to read
        // as page kind 0.
        folder_->WriteSettings(QStringLiteral("[Sys]\nPD3=盘点标题公司\nYK3=移库标题公司\nYD3=验单标题公司\n"
                                              "YDPrinterPage=6\nPDPrinterPage=x\n"));
        new TForm1();
        new TForm9();
        new TForm10();
        new TForm34();
        new TYKprint();
        new TForm29();
        new TYDprint();
        new TForm31();
        new TPDprint();
        new TForm36();
        new TPDprint241_2();
        new TYKprint241_2();
        new TYDprint241_2();
        ConnectWindows();
        Shared().PageKinds = {"A4", "241-2", "A5", "80mm", "58mm", "58mm2"};
        QString error;
        QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
        Form1->ViewSql = ViewSqlTexts();
        Form1->ColumnCaptions[0] = QStringLiteral("商品条码");
        QVERIFY2(test::RunStatements(Form1->Db(), kSeed + Lines(), &error), qPrintable(error));
        // Employee "01" holds the rights the later deletes and edits need; subAccount switches to
        // "07", and cleanup restores "01".
        Form1->CurrentEmployee = QStringLiteral("01");
        Form1->PriceRight = QStringLiteral("unshow");
        for (VktForm *w : {(VktForm *)Form34, (VktForm *)Form9, (VktForm *)Form10}) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
    }

    // Runs after every test function, so a preview or print dialog left open by one test, or a
    // changed employee, does not leak into the next.
    void cleanup()
    {
        for (ReportPreviewDialog *p : Previews())
            p->close();
        for (VktForm *d : {(VktForm *)Form29, (VktForm *)Form31, (VktForm *)Form36})
            d->hide();
        Form1->CurrentEmployee = QStringLiteral("01");
    }

    // The date box starts ticked on today; the status line counts and totals.
    void stocktakeQuery()
    {
        // The stocktake window was shown in initTestCase with no query yet, so these are the
        // starting values.
        QVERIFY(Form34->CheckPDdate->isChecked());
        QCOMPARE(Form34->Check_PD_date1->date(), QDate::currentDate());
        QCOMPARE(Form34->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("商品条码"));
        Form34->Button1Click();
        // Three seeded PD lines, all dated today, with 5 + 2.5 + 1 = 8.5 counted in total.
        QCOMPARE(Form34->StatusBar1->text(), QStringLiteral("查询结果    总条数： 3        盘点总库存： 8.5"));
        QCOMPARE(Form34->TotalQuantityText, QStringLiteral("8.5"));
        test::KeepShot(Form34, QStringLiteral("stocktake-query"));
        // A quote in a whole-value filter changes no statement: it finds nothing.
        Form34->CheckPDck->setChecked(true);
        // The whole text, quote included, is compared as a single warehouse value. No warehouse
        // has that name, so the count is 0 and the total is empty.
        Form34->Check_PD_ck->setText(QStringLiteral("CK001' OR '1'='1"));
        Form34->Button1Click();
        QCOMPARE(Form34->StatusBar1->text(), QStringLiteral("查询结果    总条数： 0        盘点总库存： "));
        Form34->CheckPDck->setChecked(false);
    }

    // Past the first page the count and the total come after the rows, read
    // beside the event loop; the print's check waits for them.
    void stocktakeCountedBeside()
    {
        // Ten rows more than one page, so the count and total cannot come from the first fetch
        // alone.
        const int lines = PagedQueryModel::kPageRows + 10;
        {
            DbTransaction tx(Form1->Db());
            for (int i = 0; i < lines; ++i)
                QVERIFY(Form1->Db()
                            .Exec("INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号) VALUES "
                                  "('P2', 'P2', 1, 'CK001', 'BIG', ?, '07')",
                                  {Today() + QStringLiteral(" 10:00:00")})
                            .Ok());
            QVERIFY(tx.Commit());
        }
        Form34->CheckPDdj->setChecked(true);
        Form34->Check_PD_dj->setText(QStringLiteral("BIG"));
        Form34->Button1Click();
        // Right after the click only the first page is loaded and the status line shows the
        // counting text. QTRY_COMPARE then spins the event loop until the count arrives.
        QCOMPARE(Form34->StatusBar1->text(), kCountingText);
        QCOMPARE(Form34->DBGrid1->model()->rowCount(), PagedQueryModel::kPageRows);
        const QString status = QStringLiteral("查询结果    总条数： %1        盘点总库存： %1").arg(lines);
        // Every added line has quantity 1, so the count and the total are both equal to lines.
        QTRY_COMPARE(Form34->StatusBar1->text(), status);
        QCOMPARE(Form34->DBGrid1->model()->rowCount(), lines);
        QCOMPARE(Form34->TotalQuantityText, QString::number(lines));
        Form34->CheckPDdj->setChecked(false);
        // Removes the extra lines so later tests see only the three seeded documents again.
        QVERIFY(Form1->Db().Exec("DELETE FROM PD WHERE 单号 = 'BIG'").Ok());
    }

    void transferQuery()
    {
        Form9->CheckBox7->setChecked(true);
        Form9->Edit6->setText(QStringLiteral("A1"));
        // The document filter "A1" also matches A10: three rows and 8.5, the same as the whole
        // table.
        Form9->BitBtn1Click();
        QCOMPARE(Form9->StatusBar1->text(), QStringLiteral("查询结果    总条数： 3        总数量： 8.5"));
        // A click on a row copies its values into the filters.
        Form9->Edit2->clear();
        // Row 1 is the A1 line for P2 in CK001, so the click fills Edit2 with its warehouse and
        // Edit1 with its barcode. Edit2 is cleared first so the value is known to come from the
        // click.
        Form9->DBGrid1->SetCurrentRow(1);
        const QModelIndex index = Form9->DBGrid1->model()->index(1, 1);
        QTest::mouseClick(Form9->DBGrid1->viewport(), Qt::LeftButton, {}, Form9->DBGrid1->visualRect(index).center());
        QCOMPARE(Form9->Edit2->text(), QStringLiteral("CK001"));
        QCOMPARE(Form9->Edit1->text(), QStringLiteral("P2"));
        test::KeepShot(Form9, QStringLiteral("transfer-query"));
    }

    // A login again (the same steps as the first) leaves the transfer grid
    // without rows it cannot show: before a query no blank lines.
    void transferGridAfterLogin()
    {
        QString warning;
        // Repeats the upgrade step of a login; hiding and showing the window then runs the show
        // path again over the upgraded database.
        QVERIFY2(RunSchemaUpgrade(*Form1, &warning), qPrintable(warning));
        Form9->hide();
        Form9->show();
        PagedQueryModel *lines = Form9->DBGrid1->Source();
        // Fetches every page so that each loaded row, not just the first page, is checked for a
        // barcode.
        while (lines->canFetchMore({}))
            lines->fetchMore({});
        for (int r = 0; r < lines->rowCount(); ++r)
            QVERIFY2(!lines->Value(r, QStringLiteral("条码")).toString().isEmpty(), qPrintable(QString::number(r)));
        test::KeepShot(Form9, QStringLiteral("i51_transfer_after_login"));
        // Order lines come back with their products at the login too.
        PagedQueryModel *orders = Form10->DBGrid1->Source();
        QVERIFY(orders->rowCount() > 0);
        QCOMPARE(orders->Value(0, QStringLiteral("名称")).toString().isEmpty(), false);
    }

    // The quick views cover all orders and leave the totals of the main query.
    void quickFiltersLeaveTheMembers()
    {
        // Document A10 alone: one line with 应扫 1 and 已扫 0.
        Form10->CheckBox2->setChecked(true);
        Form10->Edit2->setText(QStringLiteral("A10"));
        Form10->BitBtn1Click();
        QCOMPARE(Form10->StatusBar1->text(),
                 QStringLiteral("查询结果    总条数： 1            应扫总数量： 1        已扫总数量：  0"));
        Form10->BitBtn3Click(); // 应扫=已扫: none, every line is one short
        QCOMPARE(Form10->StatusBar1->text(), QStringLiteral("查询结果    总条数： 0    应扫总数量：     已扫总数量： "));
        // The all-orders view shows all three lines (8.5 to scan, 5.5 scanned). ExpectedTotalText
        // and ScannedTotalText still hold A10's 1 and 0 from the main query.
        Form10->BitBtn4Click();
        QCOMPARE(Form10->StatusBar1->text(),
                 QStringLiteral("查询结果    总条数： 3    应扫总数量： 8.5    已扫总数量： 5.5"));
        QCOMPARE(Form10->ExpectedTotalText, QStringLiteral("1"));
        QCOMPARE(Form10->ScannedTotalText, QStringLiteral("0"));
        // The product columns come from the scanned barcode.
        QCOMPARE(Form10->DBGrid1->Source()->Value(0, QStringLiteral("名称")).toString(), QStringLiteral("电冰箱"));
        test::KeepShot(Form10, QStringLiteral("order-check-query"));
    }

    void subAccount()
    {
        // Employee "07" is not "01"; FormShow re-applies the rights, disabling N1 and N2 on the
        // stocktake window and hiding the 进价 column.
        Form1->CurrentEmployee = QStringLiteral("07");
        Form34->FormShow();
        QVERIFY(!Form34->N1->isEnabled());
        QVERIFY(!Form34->N2->isEnabled());
        QVERIFY(!Form34->DBGrid1->ColumnVisible(QStringLiteral("进价")));
        // The chooser's price guard, in the stocktake query too.
        for (VktLineQueryForm *w : {(VktLineQueryForm *)Form34, (VktLineQueryForm *)Form9, (VktLineQueryForm *)Form10}) {
            // The stocktake window names its barcode tick and text differently from the other two
            // windows, so they are looked up by the name each window uses.
            auto *tick = w->GroupBox1->findChild<QCheckBox *>(w == Form34 ? "CheckPDbar" : "CheckBox1");
            auto *text = w->GroupBox1->findChild<QLineEdit *>(w == Form34 ? "Check_PD_bar" : "Edit1");
            tick->setChecked(true);
            // At index 5 the barcode tick is disabled and cleared, even though it was just
            // checked, and its text is hidden; index 1 brings both back. Index 0 leaves the
            // chooser as it was.
            w->ComboBox1->setCurrentIndex(5);
            QVERIFY(!tick->isEnabled());
            QVERIFY(!tick->isChecked());
            QVERIFY(text->isHidden());
            w->ComboBox1->setCurrentIndex(1);
            QVERIFY(tick->isEnabled());
            QVERIFY(!text->isHidden());
            w->ComboBox1->setCurrentIndex(0);
        }
        // The transfer and order-check queries keep the items; the handlers refuse.
        QVERIFY(Form9->N1->isEnabled());
        // Catches the four refusal boxes in order: delete and edit on the transfer window, then
        // delete on order check and on stocktake. The YK count staying at 3 shows that no delete
        // ran.
        BoxCatcher boxes;
        Form9->DBGrid1->SetCurrentRow(0);
        Form9->N1Click();
        Form9->N2Click();
        Form10->DBGrid1->SetCurrentRow(0);
        Form10->N1Click();
        Form34->N1Click();
        QCOMPARE(boxes.texts, QStringList({kNoDeleteRight, kNoEditRight, kNoDeleteRight, kNoDeleteRight}));
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*) FROM YK"), QStringList{"3"});
    }

    void printRefusedWithoutNumber()
    {
        BoxCatcher boxes;
        Form34->CheckPDdj->setChecked(true);
        // A number made only of spaces is refused in the same way as an empty one.
        Form34->Check_PD_dj->setText(QStringLiteral("   "));
        Form34->Button3Click();
        // With its document tick cleared, the transfer print has no number; order check keeps its
        // tick but has an empty field. Neither print dialog opens.
        Form9->CheckBox7->setChecked(false);
        Form9->Button1Click();
        Form10->CheckBox2->setChecked(true);
        Form10->Edit2->clear();
        Form10->Button1Click();
        QCOMPARE(boxes.texts, QStringList({StocktakeNeedsDocumentText(), TransferNeedsDocumentText(),
                                           OrderCheckNeedsDocumentText()}));
        QVERIFY(!Form36->isVisible() && !Form29->isVisible() && !Form31->isVisible());
    }

    // While stocktake or transfer lines are pushed, their windows' guarded
    // buttons refuse and the grid keeps the rows being pushed.
    void busyPush()
    {
        // Records the row count of a normal query, so the refused query below can be shown to have
        // left the grid unchanged.
        Form9->BitBtn1Click();
        const int rows = Form9->DBGrid1->Source()->rowCount();
        // SyncMode "5" makes the transfer window refuse both the query and the print with
        // 正在同步移库数据. "4" makes stocktake refuse with 正在同步盘点数据. The mode is reset to "0" before the
        // comparisons, so a failing check cannot leave it set.
        Shared().PeerPush.SyncMode = QStringLiteral("5");
        Form9->CheckBox7->setChecked(true);
        Form9->Edit6->setText(QStringLiteral("nothing"));
        BoxCatcher boxes;
        Form9->BitBtn1Click();
        Form9->Button1Click();
        Shared().PeerPush.SyncMode = QStringLiteral("4");
        Form34->Button3Click();
        Shared().PeerPush.SyncMode = QStringLiteral("0");
        QCOMPARE(boxes.texts, QStringList({"正在同步移库数据", "正在同步移库数据", "正在同步盘点数据"}));
        // The refused query had a filter ("nothing") that matches no line, yet the row count is
        // unchanged, so the query never ran.
        QCOMPARE(Form9->DBGrid1->Source()->rowCount(), rows);
        QVERIFY(!Form29->isVisible() && !Form36->isVisible());
    }

    // "A1" prints A1 alone beside A10; "A" matches both and prints nothing.
    void printOneDocument_data()
    {
        QTest::addColumn<QString>("window");
        // When true, the window is hidden and PrintDocument is called directly instead of going
        // through the filter and button.
        QTest::addColumn<bool>("hidden"); // through PrintDocument while hidden
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("stocktake") << "34" << false << QStringList{"盘点标题公司", "P1", "P2", "7.5"};
        QTest::newRow("transfer") << "9" << false << QStringList{"移库标题公司", "P1", "P2", "7.5", "CK002"};
        QTest::newRow("transfer hidden") << "9" << true << QStringList{"移库标题公司", "7.5"};
        QTest::newRow("order check") << "10" << false << QStringList{"验单标题公司", "P1", "P2", "7.5", "5.5"};
        QTest::newRow("order check hidden") << "10" << true << QStringList{"验单标题公司", "7.5", "5.5"};
    }
    // Each row first tries "A", which matches both A1 and A10 and must give one box and no dialog.
    // It then prints "A1", fills the dialog's Edit1, opens a preview of A1's two lines, exports it
    // to PDF and looks for the expected text.
    void printOneDocument()
    {
        QFETCH(QString, window);
        QFETCH(bool, hidden);
        QFETCH(QStringList, expected);
        VktStockPrintInfoForm *dialog = window == "34" ? (VktStockPrintInfoForm *)Form36
                                        : window == "9" ? (VktStockPrintInfoForm *)Form29
                                                        : (VktStockPrintInfoForm *)Form31;
        // Sets the document filter the way each window needs before its print button; the hidden
        // rows skip the filter and call PrintDocument on a hidden window.
        auto print = [&](const QString &number) {
            if (window == "34") {
                Form34->CheckPDdj->setChecked(true);
                Form34->Check_PD_dj->setText(number);
                Form34->Button3Click();
            } else if (window == "9") {
                if (hidden) {
                    Form9->hide();
                    Form9->PrintDocument(number);
                } else {
                    Form9->CheckBox7->setChecked(true);
                    Form9->Edit6->setText(number);
                    Form9->Button1Click();
                }
            } else if (hidden) {
                Form10->hide();
                Form10->PrintDocument(number);
            } else {
                Form10->CheckBox2->setChecked(true);
                Form10->Edit2->setText(number);
                Form10->Button1Click();
            }
        };
        {
            BoxCatcher boxes;
            print(QStringLiteral("A"));
            QCOMPARE(boxes.texts.size(), 1);
            QVERIFY(!dialog->isVisible());
        }
        print(QStringLiteral("A1"));
        QVERIFY(dialog->isVisible());
        if (hidden)
            QVERIFY((window == "9" ? (QWidget *)Form9 : (QWidget *)Form10)->isMinimized());
        QCOMPARE(dialog->PrintPageKind, 0); // "x" and 6 read as 0
        dialog->Edit1->setText(QStringLiteral("门店调拨"));
        dialog->Button1Click();
        const QList<ReportPreviewDialog *> previews = Previews();
        QCOMPARE(previews.size(), 1);
        // A1 has two lines (P1 and P2), so the preview's data holds two rows, not the three that
        // "A" would match.
        QCOMPARE(previews.first()->Report().data.Rows().Count(), 2);
        const QString pdf = folder_->File(QStringLiteral("print-%1.pdf").arg(QTest::currentDataTag()).replace(' ', '-'));
        QString error;
        QVERIFY2(ExportReportPdf(previews.first()->Report(), pdf, &error), qPrintable(error));
        test::Keep(pdf, QStringLiteral("line-query-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'),
                        true);
        const QString text = test::PdfText(pdf);
        for (const QString &e : expected)
            QVERIFY2(text.contains(e), qPrintable(e + QStringLiteral(" not in: ") + text));
        // Guards against a prefix match: A10's line must not be in the printed document.
        QVERIFY(!text.contains(QStringLiteral("A10")));
        if (hidden)
            (window == "9" ? (QWidget *)Form9 : (QWidget *)Form10)->showNormal();
    }

    // Deletes by "01": the counted stock and the stock move back.
    void deletes()
    {
        // Answers Yes to each confirmation, and the three delete prompts are counted at the end.
        BoxCatcher yes(QMessageBox::Yes);
        Form34->CheckPDdj->setChecked(true);
        Form34->Check_PD_dj->setText(QStringLiteral("A10"));
        Form34->Button1Click();
        QCOMPARE(Form34->DBGrid1->Source()->rowCount(), 1);
        Form34->DBGrid1->SetCurrentRow(0);
        Form34->N1Click();
        // Deleting the A10 stocktake line of quantity 1 takes P1's counted stock from 12 down to
        // 11.
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 盘点库存 FROM PDTJ WHERE 条码 = 'P1'"), QStringList{"11"});
        QCOMPARE(Form34->DBGrid1->Source()->rowCount(), 0);

        Form9->CheckBox7->setChecked(true);
        Form9->Edit6->setText(QStringLiteral("A10"));
        Form9->BitBtn1Click();
        Form9->DBGrid1->SetCurrentRow(0);
        Form9->N1Click();
        // Deleting the one-unit A10 transfer from CK001 to CK002 reverses it: CK001 goes from 10
        // to 11 and CK002 from 7 to 6.
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 仓库, 库存 FROM KC WHERE 条码 = 'P1' ORDER BY 仓库"),
                 QStringList({"CK001|11", "CK002|6"}));

        Form10->CheckBox2->setChecked(true);
        Form10->Edit2->setText(QStringLiteral("A10"));
        Form10->BitBtn1Click();
        Form10->DBGrid1->SetCurrentRow(0);
        Form10->N1Click();
        // Three YD lines less the A10 one leaves 2.
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*) FROM YD"), QStringList{"2"});
        QCOMPARE(yes.texts.count(QStringLiteral("是否删除该条数据？")), 3);
    }

    // "编辑" opens the record editor in the window's mode; its save re-runs the query.
    void edits()
    {
        QStringList modes;
        std::function<void()> requery;
        // Replaces the record editor with a recorder of the mode and the row's barcode. It keeps
        // the requery callback so the test can run it as a save would.
        SetRecordEditOpener([&](const QString &mode, const QSqlRecord &row, std::function<void()> again) {
            modes << mode + QLatin1Char(':') + row.value(QStringLiteral("条码")).toString();
            requery = std::move(again);
        });
        // CheckPDdj is still ticked from deletes(); with A10's line deleted, "A1" now matches only
        // A1's lines, and row 0 is P1.
        Form34->Check_PD_dj->setText(QStringLiteral("A1"));
        Form34->Button1Click();
        Form34->DBGrid1->SetCurrentRow(0);
        Form34->N2Click();
        Form9->Edit6->setText(QStringLiteral("A1"));
        Form9->BitBtn1Click();
        Form9->DBGrid1->SetCurrentRow(1);
        Form9->N2Click();
        QCOMPARE(modes, QStringList({"PD:P1", "YK:P2"}));
        // The status line is cleared first, so the 查询结果 text seen afterwards can only come from
        // the requery.
        Form9->StatusBar1->clear();
        requery();
        QVERIFY(Form9->StatusBar1->text().startsWith(QStringLiteral("查询结果")));
        // Puts back the default opener so the recording lambda, which captures locals of this
        // test, is not called once they are gone.
        SetRecordEditOpener({});
    }
};

// Qt Test runs the private slots in the order they are declared. Later tests rely on earlier ones,
// for example edits() on the filter ticked and the rows deleted in deletes().
QTEST_MAIN(LineQueryWindowTest)
#include "test_line_query_window.moc"
