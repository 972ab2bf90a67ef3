// The stocktake statistics, the stock update dialog, the stock screen, the
// sales and profit query and the sale document window driven as a user
// would: status lines by right, the stock update's password and states,
// the stock list, delete and edit, the document's lines.  Set
// VKT_KEEP_SHOTS to a folder to keep pictures.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/password_check_dialog.h"
#include "core/shared_state.h"
#include "core/shared_views.h"
#include "db/paged_query_model.h"
#include "db/read_snapshot.h"
#include "documents/record_edit.h"
#include "reports/sale_document_window.h"
#include "reports/sales_profit_window.h"
#include "reports/stock_screen_window.h"
#include "stock/stock_update_dialog.h"
#include "stock/stocktake_statistics_window.h"
#include "core/list_frame_widget.h"
#include "order_reads_held.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QtTest>

using namespace vkt;
using test::BoxCatcher;
using test::DumpRows;

namespace
{

// The counted lines are P1 12 and P2 1 at CK001 and P3 2 at CK003; P3 has neither a product nor a
// stock row, P2 is stocked in two warehouses, and DH2's employee 99 has no employee row.
const QStringList kSeed = {
    "INSERT INTO JBZL (条码, 名称, 货号, 进价, 售价) VALUES ('P1', '电冰箱', 'BX-1', 1000, 1500)",
    "INSERT INTO JBZL (条码, 名称, 货号, 进价, 售价) VALUES ('P2', '洗衣机', 'XY-2', 800, 1200)",
    "INSERT INTO YG (员工编号, 员工姓名) VALUES ('07', '张三')",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'CK001', 12, 2, 10)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P2', 'CK001', 4, 1, 3)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P2', 'CK002', 0, 0, 6)",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 12, 'CK001')",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P2', 1, 'CK001')",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P3', 2, 'CK003')",
    "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES "
    "('DH1', 1800, 2700, 900, '2024-03-05 10:00:00', '07')",
    "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES "
    "('DH2', 800, 1100, 300, '2024-03-06 10:00:00', '99')",
    "INSERT INTO CK (条码, 编码, 出库数量, 出库时间, 出库仓库, 出库单据, 员工编号, 售价) VALUES "
    "('P1', 'P1', 1, '2024-03-05 10:00:00', 'CK001', 'DH1', '07', 1500)",
    "INSERT INTO CK (条码, 编码, 出库数量, 出库时间, 出库仓库, 出库单据, 员工编号, 售价) VALUES "
    "('P2', 'P2', 1, '2024-03-05 10:00:00', 'CK001', 'DH1', '07', 1200)",
    "INSERT INTO CK (条码, 编码, 出库数量, 出库时间, 出库仓库, 出库单据, 员工编号, 售价) VALUES "
    "('P2', 'P2', 1, '2024-03-06 10:00:00', 'CK001', 'DH2', '99', 1100)",
};

// All of KC in a fixed order, compared before and after the stock update.
const QString kStock = QStringLiteral("SELECT 条码, 仓库, 入库数量, 出库数量, 库存 FROM KC ORDER BY 条码, 仓库");

// The 库存 a grid's rows show for a product code and warehouse; "none"
// without such a row.
QString StockShown(PagedQueryModel *m, const QString &code, const QString &warehouse)
{
    // Every page is fetched first; otherwise a row beyond the loaded page would read as none.
    while (m->canFetchMore({}))
        m->fetchMore({});
    // QString::number of the double makes a stock of 1.0 read as 1.
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->Value(r, QStringLiteral("条码")).toString() == code &&
            m->Value(r, QStringLiteral("仓库")).toString() == warehouse)
            return QString::number(m->Value(r, QStringLiteral("库存")).toDouble());
    return QStringLiteral("none");
}

void Shot(QWidget *w, const QString &name)
{
    test::KeepShot(w, QStringLiteral("i32_") + name);
}

} // namespace

// Cases run in order against one Access database, and later cases count on the rows earlier ones
// leave: the stock update changes KC, and the counted lines are emptied before the stock screen
// cases.
class StockFiguresWindowTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TempDataFolder> folder_;

  private slots:
    // The windows are created and wired before the database opens; column caption 0 set here is
    // what the grids later show as their first header.
    void initTestCase()
    {
        folder_ = std::make_unique<test::TempDataFolder>();
        new TForm1();
        new TForm7();
        new TForm12();
        new TForm21();
        new TForm24();
        new TUpdataINVSelect();
        new TTestPW();
        ConnectWindows();
        QString error;
        QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
        Form1->ViewSql = ViewSqlTexts();
        Form1->ColumnCaptions[0] = QStringLiteral("商品条码");
        QVERIFY2(test::RunStatements(Form1->Db(), kSeed, &error), qPrintable(error));
        // Employee 01 with both rights is the state each case starts from.
        Form1->CurrentEmployee = QStringLiteral("01");
        Form1->PriceRight = QStringLiteral("show");
        Form1->StockRight = QStringLiteral("show");
    }

    // Restores the employee and both rights after every case, so a case that drops a right does
    // not leak it into the next.
    void cleanup()
    {
        Form1->CurrentEmployee = QStringLiteral("01");
        Form1->PriceRight = QStringLiteral("show");
        Form1->StockRight = QStringLiteral("show");
    }

    void statistics()
    {
        Form7->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form7));
        QVERIFY(Form7->BitBtn2->isEnabled()); // the shell wires the export
        // All three counted lines: 12+1+2=15 counted; book stock 10 for P1 and 3 for P2 at CK001
        // and none for P3, so 13.
        QVERIFY(Form7->BitBtn1Click());
        QCOMPARE(Form7->StatusBar1->text(),
                 QStringLiteral("查询结果    总条数： 3        盘点总库存： 15        实际总库存：  13"));
        QCOMPARE(Form7->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("商品条码"));
        // Column 12 of the grid is captioned 实际库存.
        QCOMPARE(Form7->DBGrid1->model()->headerData(12, Qt::Horizontal).toString(), QStringLiteral("实际库存"));
        QVERIFY(Form7->DBGrid1->ColumnVisible(QStringLiteral("库存")));
        Form7->RadioButton3->setChecked(true);
        // This option leaves only P2 at CK001: counted 1, book stock 3.
        QVERIFY(Form7->BitBtn1Click());
        QCOMPARE(Form7->StatusBar1->text(),
                 QStringLiteral("查询结果    总条数： 1        盘点总库存： 1        实际总库存：  3"));
        Form7->RadioButton1->setChecked(true);
        Form7->BitBtn1Click();
        Shot(Form7, QStringLiteral("TForm7"));
        // Without the stock right: no book total, no stock column.
        Form1->StockRight = QStringLiteral("unshow");
        // FormShow applies the dropped stock right before the next query.
        Form7->FormShow();
        Form7->RadioButton4->setChecked(true);
        QVERIFY(Form7->BitBtn1Click());
        // Without the right the text ends after 盘点总库存： with no book total.
        QCOMPARE(Form7->StatusBar1->text(), QStringLiteral("查询结果    总条数： 1        盘点总库存： "));
        QVERIFY(!Form7->DBGrid1->ColumnVisible(QStringLiteral("库存")));
    }

    // The count and the totals of the status line from one snapshot: a
    // counted line committed between them is in neither, and in both the
    // next time.
    void statisticsCountWithTotals()
    {
        Form7->RadioButton1->setChecked(true);
        const DbConnectParams params = Form1->Db().Params();
        // The later cases count on the seed's lines.
        const auto unpost = qScopeGuard([] { Form1->Db().Exec("DELETE FROM PDTJ WHERE 条码 = 'P4'"); });
        // Counts the inserts that actually committed inside the hook.
        int posted = 0;
        // The hook runs between the count read and the totals read; a separate connection set
        // beside commits line P4 with a count of 5 there.
        SetBetweenSnapshotReadsHook([&] {
            DbGateway terminal;
            terminal.SetBeside(true);
            if (terminal.Open(params) &&
                terminal.Exec("INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P4', 5, 'CK004')").Ok())
                ++posted;
        });
        const bool ran = Form7->BitBtn1Click();
        // Cleared before any check, so a failing check cannot leave the hook set for later cases.
        SetBetweenSnapshotReadsHook({});
        QVERIFY(ran);
        QCOMPARE(posted, 1);
        // The first run neither counts P4 nor adds its 5.
        QCOMPARE(Form7->StatusBar1->text(),
                 QStringLiteral("查询结果    总条数： 3        盘点总库存： 15        实际总库存：  13"));
        QVERIFY(Form7->BitBtn1Click());
        // The next run sees 4 lines and 15+5=20; P4 has no stock row, so the book total stays 13.
        QCOMPARE(Form7->StatusBar1->text(),
                 QStringLiteral("查询结果    总条数： 4        盘点总库存： 20        实际总库存：  13"));
    }

    void stockUpdateRefusals()
    {
        // Employee 07 is refused with a box and the dialog must stay hidden.
        Form1->CurrentEmployee = QStringLiteral("07");
        {
            BoxCatcher boxes;
            Form7->UpdataINVClick();
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("当前登陆账号 无权限 操作库存更新 !")});
        }
        QVERIFY(!UpdataINVSelect->isVisible());
    }

    // The password cancelled changes nothing and may be retried; the run
    // ends "更新完成" with its count and cannot start again.
    void stockUpdate()
    {
        const QStringList before = DumpRows(Form1->Db(), kStock);
        // The stock screen shows every stock row before the update.
        Form12->KCbar->setChecked(false);
        // Both filters off so the screen lists every stock row.
        Form12->KCck->setChecked(false);
        QVERIFY(Form12->BitBtn1Click());
        // Before the update, P2 at CK001 shows its book stock 3.
        QCOMPARE(StockShown(Form12->Query, "P2", "CK001"), QStringLiteral("3"));
        // This choice must arrive in the dialog as Select02.
        Form7->RadioButton2->setChecked(true);
        QStringList reasons;
        int answers = 0;
        // The first password request answers no, every later one yes; reasons records each
        // request's reason.
        UpdataINVSelect->CheckPassword = [&](const QString &reason) {
            reasons << reason;
            return ++answers > 1;
        };
        bool ran = false;
        test::WhileModal(UpdataINVSelect, [&]() {
            ran = true;
            QVERIFY(UpdataINVSelect->Select02->isChecked());
            // The dialog shows the same book and counted totals as the statistics, 13 and 15.
            QCOMPARE(UpdataINVSelect->STINV->text(), QStringLiteral("13"));
            QCOMPARE(UpdataINVSelect->PDINV->text(), QStringLiteral("15"));
            QCOMPARE(UpdataINVSelect->Store->text(), QStringLiteral("所有已盘点仓库(不包括未盘商品)"));
            Shot(UpdataINVSelect, QStringLiteral("TUpdataINVSelect"));
            // The refused password changes nothing, leaves OK enabled and shows no warning.
            UpdataINVSelect->OKClick();
            QCOMPARE(DumpRows(Form1->Db(), kStock), before);
            QVERIFY(UpdataINVSelect->OK->isEnabled());
            QVERIFY(UpdataINVSelect->Warn->isHidden());
            // Accepted: all three counted lines are written, so 3/3.
            UpdataINVSelect->OKClick();
            QCOMPARE(UpdataINVSelect->Warn->text(), QStringLiteral("盘点库存（实盘库存）更新完成：3/3"));
            QCOMPARE(UpdataINVSelect->OK->text(), QStringLiteral("更新完成"));
            QVERIFY(!UpdataINVSelect->OK->isEnabled());
            Shot(UpdataINVSelect, QStringLiteral("TUpdataINVSelect_done"));
            // The finished run cannot restart: no third password request, answers stays 2.
            UpdataINVSelect->OKClick(); // a second run does not start
            QCOMPARE(answers, 2);
        });
        // Returns only after the modal dialog has closed.
        Form7->UpdataINVClick();
        QVERIFY(ran);
        // After the run the statistics fall back to the first option.
        QVERIFY(Form7->RadioButton1->isChecked());
        QCOMPARE(reasons.value(0), kStockUpdateReason);
        // Each counted line sets 库存 to its count: P1 and P2 at CK001 become 12 and 1, P2 at CK002
        // stays 6, and P3 at CK003 is added with no in and out quantities.
        QCOMPARE(DumpRows(Form1->Db(), kStock),
                 (QStringList{"P1|CK001|12|2|12", "P2|CK001|4|1|1", "P2|CK002|0|0|6", "P3|CK003|NULL|NULL|2"}));
        // The statistics and the stock screen show the stock as updated.
        QCOMPARE(StockShown(Form7->PDTJ_Query, "P2", "CK001"), QStringLiteral("1"));
        QCOMPARE(StockShown(Form7->PDTJ_Query, "P3", "CK003"), QStringLiteral("2"));
        QCOMPARE(StockShown(Form12->Query, "P2", "CK001"), QStringLiteral("1"));
        QCOMPARE(StockShown(Form12->Query, "P3", "CK003"), QStringLiteral("2"));
        Shot(Form7, QStringLiteral("TForm7_after_update"));
        // Closed, the dialog is ready for the next run from the statistics.
        QVERIFY(UpdataINVSelect->OK->isEnabled());
        QCOMPARE(UpdataINVSelect->OK->text(), QStringLiteral("开始更新"));
    }

    // While the update runs (here held at the write lock by another
    // connection) closing the dialog and pressing again start nothing and
    // stop nothing: the run ends whole, once, and the dialog closes then.
    void stockUpdateClosedDuringRun()
    {
        // P1's count is set to 20 so the held run's write can be seen afterwards.
        QVERIFY(test::RunStatements(Form1->Db(), {"UPDATE PDTJ SET 盘点库存 = 20 WHERE 条码 = 'P1'"}));
        DbGateway blocker;
        QString error;
        QVERIFY2(blocker.Open(Form1->Db().Params(), &error), qPrintable(error));
        // The blocker opens its own connection and begins a transaction.
        QVERIFY(blocker.Begin());
        int asked = 0;
        // The password is always accepted; asked counts the requests.
        UpdataINVSelect->CheckPassword = [&](const QString &) { return ++asked > 0; };
        UpdataINVSelect->Start(QStringLiteral("0"), QStringLiteral("0"));
        UpdataINVSelect->show();
        bool during = false;
        // The zero-delay timer fires while the outer OKClick is still running, as the checks on
        // "正在更新" require.
        QTimer::singleShot(0, UpdataINVSelect, [&] {
            during = true;
            QVERIFY(!UpdataINVSelect->close());
            QVERIFY(UpdataINVSelect->isVisible());
            QVERIFY(!UpdataINVSelect->OK->isEnabled());
            QCOMPARE(UpdataINVSelect->OK->text(), QStringLiteral("正在更新"));
            Shot(UpdataINVSelect, QStringLiteral("TUpdataINVSelect_running"));
            // A second press during the run must not ask for the password again.
            UpdataINVSelect->OKClick();
            QCOMPARE(asked, 1);
            // Rolling back the blocker lets the run go on and finish.
            blocker.Rollback();
        });
        // Returns only after the run has ended and the dialog has closed.
        UpdataINVSelect->OKClick();
        QVERIFY(during);
        QCOMPARE(asked, 1);
        QVERIFY(!UpdataINVSelect->isVisible());
        QCOMPARE(UpdataINVSelect->OK->text(), QStringLiteral("开始更新"));
        QVERIFY(UpdataINVSelect->OK->isEnabled());
        // P1 now holds 20, the rest as after the earlier update.
        QCOMPARE(DumpRows(Form1->Db(), kStock),
                 (QStringList{"P1|CK001|12|2|20", "P2|CK001|4|1|1", "P2|CK002|0|0|6", "P3|CK003|NULL|NULL|2"}));
    }

    void stockUpdateNothingCounted()
    {
        // With no counted lines the update is refused before the dialog opens.
        QVERIFY(test::RunStatements(Form1->Db(), {"DELETE FROM PDTJ"}));
        BoxCatcher boxes;
        Form7->UpdataINVClick();
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("盘点库存（实盘库存）为空，请盘点仓库后 再执行此操作！")});
        QVERIFY(!UpdataINVSelect->isVisible());
    }

    void stockScreen()
    {
        Form12->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form12));
        // Caption 0 set in initTestCase shows here too; column 1 is 库存.
        QCOMPARE(Form12->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("商品条码"));
        QCOMPARE(Form12->DBGrid1->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("库存"));
        for (QPushButton *b : {Form12->BitBtn2, Form12->BitBtn3, Form12->BitBtn4})
            QVERIFY(b->isEnabled()); // the shell wires the imports and the export
        Form12->KCbar->setChecked(true);
        // Field index 1 with 洗衣 picks both P2 rows by name: in 4+0, out 1+0, stock 1+6=7 after the
        // update, cost 7×800=5600, value 7×1200=8400.
        Form12->ComboBox1->setCurrentIndex(1);
        Form12->KC_bar->setText(QStringLiteral("洗衣"));
        QVERIFY(Form12->BitBtn1Click());
        QCOMPARE(Form12->StatusBar1->text(),
                 QStringLiteral("查询结果    总条数： 2    入库总数量： 4    出库总数量： 1    总库存： 7"
                                "        总成本： 5600    总金额： 8400"));
        Form12->KCbar->setChecked(false);
        QVERIFY(Form12->BitBtn1Click());
        Shot(Form12, QStringLiteral("TForm12"));
        // A sub-account without prices: no cost, no delete or edit.
        Form1->CurrentEmployee = QStringLiteral("07");
        Form1->PriceRight = QStringLiteral("unshow");
        Form12->FormShow();
        // The delete entry N1 is disabled for this sub-account.
        QVERIFY(!Form12->N1->isEnabled());
        QVERIFY(!Form12->DBGrid1->ColumnVisible(QStringLiteral("进价")));
        Form12->BitBtn1Click();
        QVERIFY(!Form12->StatusBar1->text().contains(QStringLiteral("总成本")));
        {
            BoxCatcher boxes;
            // Called directly, the delete still refuses with kNoDeleteRight.
            Form12->N1Click();
            QCOMPARE(boxes.texts, QStringList{kNoDeleteRight});
        }
        // Without the stock right every handler refuses.
        Form1->StockRight = QStringLiteral("unshow");
        {
            BoxCatcher boxes;
            // The query handler returns false after its refusal box.
            QVERIFY(!Form12->BitBtn1Click());
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("您没有权限查看库存！")});
        }
    }

    void stockScreenWarehousePick()
    {
        bool shown = false;
        // Replaces the warehouse list window so only the call is seen.
        Form12->ShowWarehouseList = [&]() { shown = true; };
        Form12->SpeedButton1Click();
        QVERIFY(shown);
        QCOMPARE(Form1->StorePickMode, QStringLiteral("SELECT"));
        QCOMPARE(Form1->StorePickCaller, QStringLiteral("Form12"));
        // Reset so later picks do not run in select mode.
        Form1->StorePickMode = QStringLiteral("NOR");
    }

    void stockList()
    {
        QTemporaryDir dir;
        // Only CK002, whose single row is P2 with a stock of 6.
        Form12->KCck->setChecked(true);
        Form12->KC_ck->setText(QStringLiteral("CK002"));
        // The folder comes with a trailing '/', and the file still lands at path + /DRKC.txt.
        Form12->ChooseFolder = [&]() { return dir.path() + QStringLiteral("/"); };
        {
            BoxCatcher boxes;
            Form12->Button1Click();
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("导出成功")});
        }
        QFile file(dir.path() + QStringLiteral("/DRKC.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("P2,6,CK002\r\n\r\n"));
        // Cancelled: nothing written, nothing said.
        Form12->ChooseFolder = []() { return QString(); };
        BoxCatcher boxes;
        Form12->Button1Click();
        QVERIFY(boxes.texts.isEmpty());
    }

    void stockDeleteAndEdit()
    {
        Form12->KCck->setChecked(true);
        Form12->KC_ck->setText(QStringLiteral("CK002"));
        QVERIFY(Form12->BitBtn1Click());
        QString mode;
        QString code;
        // The stub records the mode and the row's code, then calls again, the refresh the screen
        // passes in.
        SetRecordEditOpener([&](const QString &m, const QSqlRecord &row, std::function<void()> again) {
            mode = m;
            code = row.value(QStringLiteral("条码")).toString();
            again();
        });
        // Edits the current row, the only CK002 row, P2.
        Form12->N2Click();
        SetRecordEditOpener({});
        QCOMPARE(mode, kEditStock);
        QCOMPARE(code, QStringLiteral("P2"));
        {
            // The catcher answers Yes to the confirmation.
            BoxCatcher boxes(QMessageBox::Yes);
            Form12->N1Click();
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否删除该条数据？")});
        }
        QCOMPARE(DumpRows(Form1->Db(), QStringLiteral("SELECT COUNT(*) FROM KC WHERE 仓库 = 'CK002'")),
                 QStringList{"0"});
        // The grid is empty after the delete, so the screen has refreshed.
        QCOMPARE(Form12->Query->rowCount(), 0);
        // The warehouse filter is turned off for the cases after this one.
        Form12->KCck->setChecked(false);
    }

    // Hooks set by the shell enable their buttons at the next show.
    // A whole shop's stock: the first page shows at once with the counting
    // line, the count and the sums come from beside the event loop, and they
    // are the ones the database gives for every row, not for the page.
    void stockScreenCountsBeside()
    {
        QString error;
        // Adds 300 rows Z1 to Z300 at CK009 through a recursive query, enough to exceed one page.
        QVERIFY2(test::RunStatements(Form1->Db(),
                                     {"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) WITH RECURSIVE n(i) AS "
                                      "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                      "SELECT 'Z' || i, 'CK009', 2, 1, 1 FROM n"},
                                     &error),
                 qPrintable(error));
        Form12->show();
        Form12->KCbar->setChecked(false);
        Form12->KCck->setChecked(false);
        const int all = DumpRows(Form1->Db(), "SELECT COUNT(*) FROM KC").value(0).toInt();
        QVERIFY(all > PagedQueryModel::kPageRows);
        QVERIFY(Form12->BitBtn1Click());
        // At once: the counting text and exactly one page of rows.
        QCOMPARE(Form12->StatusBar1->text(), kCountingText);
        QCOMPARE(Form12->Query->rowCount(), PagedQueryModel::kPageRows);
        QVERIFY(Form12->Query->WaitUntilCounted());
        QCOMPARE(Form12->Query->rowCount(), all);
        // The sums are read again on their own from the screen's statements and must match what
        // the screen shows.
        const QStringList sums = ReadFigureTotals(Form1->Db(), Form12->Statements(), StockScreenTotals());
        QCOMPARE(Form12->TotalTexts, sums);
        QCOMPARE(Form12->StatusBar1->text(), StockScreenStatus(all, sums, true));
        QVERIFY(Form12->StatusBar1->text().contains(QStringLiteral("入库总数量： ") + sums.value(0)));
        // The Z rows are removed for the later cases.
        QVERIFY2(test::RunStatements(Form1->Db(), {"DELETE FROM KC WHERE 条码 LIKE 'Z%'"}, &error), qPrintable(error));
    }

    // A title click over a whole shop's stock, its keys coming while the
    // rows dragged to are still read (held here): the figures the keys bring
    // are written under the wait's word, which stays until the rows come.
    void stockScreenWordOverKeysFigures()
    {
        QString error;
        // 3000 rows, so reading the keys and the pages takes long enough to be held.
        QVERIFY2(test::RunStatements(Form1->Db(),
                                     {"INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) WITH RECURSIVE n(i) AS "
                                      "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                      "SELECT 'Z' || i, 'CK009', 2, 1, 1 FROM n"},
                                     &error),
                 qPrintable(error));
        // The guard deletes the Z rows even when a check fails.
        const auto deleted =
            qScopeGuard([] { test::RunStatements(Form1->Db(), {"DELETE FROM KC WHERE 条码 LIKE 'Z%'"}); });
        Form12->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form12));
        Form12->KCbar->setChecked(false);
        Form12->KCck->setChecked(false);
        QVERIFY(Form12->BitBtn1Click());
        PagedQueryModel *m = Form12->Query;
        QVERIFY(m->WaitUntilCounted());
        const QString figures = Form12->StatusBar1->text();
        // Before the sort the status line carries the full count.
        QVERIFY2(figures.contains(QString::number(m->rowCount())), qPrintable(figures));
        DataGrid *g = Form12->DBGrid1;

        test::ReadsHeld holds;
        // Releases both holds and waits for the sort, so a failing check leaves no read blocked.
        const auto released = qScopeGuard([&] {
            holds.Release();
            m->WaitUntilSorted();
        });
        holds.keys = true;
        // A click on the 库存 title sorts the whole set.
        g->TitleClick(g->ColumnOf("库存"));
        // Waits until the sort is past its first stage and the held key read has been reached; the
        // keys are then still being read.
        QTRY_VERIFY_WITH_TIMEOUT(!m->IsSorting() && !m->IsReadingEnd() && (holds.seen & 2), 10000);
        QVERIFY(m->IsReadingKeys());
        holds.pages = true;
        // Dragged to the middle, the top row is one not yet read, and the status shows the wait's
        // word.
        g->verticalScrollBar()->setValue(g->verticalScrollBar()->maximum() / 2);
        const int top = g->rowAt(0);
        QVERIFY(!m->Holds(top));
        QCOMPARE(Form12->StatusBar1->text(), kOrderReadingText);

        // The keys come in while that row is still missing; their figures must not replace the
        // word.
        holds.keys = false;
        QTRY_VERIFY_WITH_TIMEOUT(!m->IsReadingKeys(), 10000);
        QVERIFY(!m->Holds(top));
        QCOMPARE(Form12->StatusBar1->text(), kOrderReadingText);
        // Once the pages are released the row loads and the status returns to the figures from
        // before the click.
        holds.pages = false;
        QTRY_VERIFY_WITH_TIMEOUT(m->Holds(top), 10000);
        QTRY_COMPARE(Form12->StatusBar1->text(), figures);
    }

    void hookButtons()
    {
        // Saved so the wired hooks can be put back at the end.
        const std::function<void()> wiredExport = Form12->BitBtn3Click, wiredImport = Form12->BitBtn2Click;
        int runs = 0;
        Form12->BitBtn3Click = [&]() { ++runs; };
        Form12->BitBtn2Click = {};
        // FormShow enables a button only when its hook is set: the export yes, the import no.
        Form12->FormShow();
        QVERIFY(Form12->BitBtn3->isEnabled());
        QVERIFY(!Form12->BitBtn2->isEnabled());
        Form12->BitBtn3->click();
        QCOMPARE(runs, 1);
        Form12->BitBtn3Click = wiredExport;
        Form12->BitBtn2Click = wiredImport;
        // Restored and shown again so the later cases see the wired buttons.
        Form12->FormShow();
    }

    void sales()
    {
        Form21->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form21));
        // Both sales: 1800+800=2600, 2700+1100=3800, 900+300=1200.
        QVERIFY(Form21->BitBtn1Click());
        QCOMPARE(Form21->StatusBar1->text(),
                 QStringLiteral("查询结果    总条数： 2        总成本： 2600        总销售额：  3800        总利润： 1200"));
        QVERIFY(Form21->DBGrid1->ColumnVisible(QStringLiteral("利润")));
        Shot(Form21, QStringLiteral("TForm21"));
        // The double click lists the document's own lines.
        Form21->DBGrid1->SetCurrentRow(0);
        // Row 0 may be either document, so the line count is checked for both.
        const QString document = Form21->DBGrid1->CurrentValue(QStringLiteral("出库单据")).toString();
        Form21->DBGrid1DblClick();
        QVERIFY(Form24->isVisible());
        QCOMPARE(Form24->windowTitle(), QStringLiteral("销售单据：") + document);
        // DH1 has two outgoing lines, DH2 one.
        QCOMPARE(Form24->Query->rowCount(), document == QLatin1String("DH1") ? 2 : 1);
        QVERIFY(QTest::qWaitForWindowExposed(Form24));
        QCOMPARE(Form24->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("商品条码"));
        Shot(Form24, QStringLiteral("TForm24"));
        Form24->hide();
        // A sub-account: the count and the sales total, no profit column.
        Form1->PriceRight = QStringLiteral("unshow");
        // Hiding and showing again applies the dropped price right to the columns.
        Form21->hide();
        Form21->show();
        QVERIFY(!Form21->DBGrid1->ColumnVisible(QStringLiteral("利润")));
        QVERIFY(!Form21->DBGrid1->ColumnVisible(QStringLiteral("成本")));
        Form21->CheckBox4->setChecked(true);
        Form21->Edit4->setText(QStringLiteral("张三"));
        // 张三 finds DH1 only, since DH2's employee has no name: count 1, sales 2700.
        QVERIFY(Form21->BitBtn1Click());
        QCOMPARE(Form21->StatusBar1->text(), QStringLiteral("查询结果    总条数： 1        总销售额：  2700"));
        // The name filter is turned off for whatever runs next.
        Form21->CheckBox4->setChecked(false);
    }
};

QTEST_MAIN(StockFiguresWindowTest)
#include "test_stock_figures_window.moc"
