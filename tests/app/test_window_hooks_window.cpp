// What the shell wires between windows, clicked as a user would: the file
// imports of the order, order-check and stock windows, and the fixed exports
// of the stocktake statistics, stock screen and sales windows (the files read
// back).
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/list_frame_widget.h"
#include "core/shared_state.h"
#include "core/shared_views.h"
#include "core/spreadsheet_reader.h"
#include "db/paged_query_model.h"
#include "reports/sales_profit_window.h"
#include "reports/stock_screen_window.h"
#include "stock/order_check_entry_window.h"
#include "stock/order_entry_window.h"
#include "stock/stocktake_statistics_window.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace vkt;

namespace
{
// Joins a fixture name onto the test data folder fixed at build time; the macro and the literal
// concatenate at compile time, so the result is that folder, a slash, then the name.
QString Fixture(const QString &name)
{
    return QStringLiteral(VKT_TEST_DATA_DIR "/") + name;
}

// Runs a one-value query on the shared database and returns its first column as an int, or -1 when
// no row comes back, a value no COUNT(*) can give.
int Count(const QString &sql)
{
    DbResult r = Form1->Db().Exec(sql);
    return r.Next() ? r.Value(0).toInt() : -1;
}

// One product P1 with 10 in stock in CK001, a stocktake row for it and one sales row D1; the fixed
// exports look for P1, the product's name and D1 in the written files, and the comma in the name
// shows whether it survives as one cell.
const QStringList kSeed = {
    "INSERT INTO JBZL (条码, 名称, 进价, 售价) VALUES ('P1', '电水壶, 大', 20, 35)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'CK001', 10, 0, 10)",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 12, 'CK001')",
    "INSERT INTO XSTJ (出库单据, 时间, 销售额, 成本, 利润, 员工编号) VALUES "
    "('D1', '2026-12-01 09:00:00', 70, 40, 30, '01')",
};
} // namespace

class WindowHooksTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TempDataFolder> folder_;

  private slots:
    void initTestCase()
    {
        QString error;
        // The factory builds every window and hands back the login session; on failure StartDesk
        // leaves folder_ null and the reason in error.
        folder_ = test::StartDesk([]() -> LoginSession & { CreateAllWindows(); return *Form1; }, kSeed, &error);
        QVERIFY2(folder_, qPrintable(error));
    }

    // The order import must run before the check import, because the check import raises the
    // scanned quantity on the YD lines the order import wrote.
    void orderAndCheckImports()
    {
        // The fixtures are copied under the names the windows look for in the data folder;
        // QFile::copy refuses to overwrite, so each can be copied only once per run.
        QVERIFY(QFile::copy(Fixture("doc_import_order.txt"), folder_->File("订单.txt")));
        QVERIFY(QFile::copy(Fixture("doc_import_check.xls"), folder_->File("验单导入.xls")));
        Form11->show();
        QVERIFY(Form11->BitBtn1->isEnabled() && Form11->BitBtn2->isEnabled());
        {
            // The catcher answers every message box with Yes and records its text; its scope ends
            // here so the next step starts with an empty record.
            test::BoxCatcher boxes(QMessageBox::Yes);
            QTest::mouseClick(Form11->BitBtn1, Qt::LeftButton);
            QTRY_VERIFY2(boxes.texts.contains(QStringLiteral("导入完成")), qPrintable(boxes.texts.join('|')));
        }
        // A positive count proves the order file wrote lines; the check import below works on
        // them.
        const int orderLines = Count("SELECT COUNT(*) FROM YD");
        QVERIFY(orderLines > 0);
        Form25->show();
        QVERIFY(Form25->Button2->isEnabled() && Form25->Button3->isEnabled());
        // Lines already scanned before the check import, so a rise can be credited to that import
        // alone.
        const int scannedBefore = Count("SELECT COUNT(*) FROM YD WHERE 已扫数量 <> 0");
        {
            test::BoxCatcher boxes(QMessageBox::Yes);
            QTest::mouseClick(Form25->Button2, Qt::LeftButton);
            QTRY_VERIFY2(boxes.texts.contains(QStringLiteral("导入完成")), qPrintable(boxes.texts.join('|')));
        }
        QVERIFY(Count("SELECT COUNT(*) FROM YD WHERE 已扫数量 <> 0") > scannedBefore);
        QCOMPARE(Form25->StatusBar1->text(), QString());
    }

    // The stock import adds to KC; the stock screen's own grid shows the new rows.
    void stockImport()
    {
        QVERIFY(QFile::copy(Fixture("doc_import_stock.txt"), folder_->File("库存导入.txt")));
        Form12->show();
        // Loads the grid first, so the row count taken next is what the window showed before
        // importing.
        QVERIFY(Form12->BitBtn1Click());
        const int before = Form12->Query->rowCount();
        test::BoxCatcher boxes(QMessageBox::Yes);
        QTest::mouseClick(Form12->BitBtn4, Qt::LeftButton);
        QTRY_VERIFY(boxes.texts.contains(QStringLiteral("导入完成")));
        QVERIFY(Form12->Query->rowCount() > before);
        // The grid shows exactly as many rows as KC holds, not just the new ones.
        QCOMPARE(Form12->Query->rowCount(), Count("SELECT COUNT(*) FROM KC"));
    }

    // Each row gives the window number that picks a branch in fixedExports, the prefix of the file
    // name written, and one cell value the file must hold.
    void fixedExports_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("cell"); // a value the file must hold
        QTest::newRow("stocktake summary") << 7 << QStringLiteral("盘点汇总表") << QStringLiteral("P1");
        QTest::newRow("stock screen") << 12 << QStringLiteral("库存表") << QStringLiteral("电水壶, 大");
        QTest::newRow("sales and profit") << 21 << QStringLiteral("销售利润统计表") << QStringLiteral("D1");
    }

    // Each branch shows its window, swaps the folder chooser for one that returns the temporary
    // folder so no dialog opens, and picks that window's export button.
    void fixedExports()
    {
        QFETCH(int, window);
        QFETCH(QString, title);
        QFETCH(QString, cell);
        QTemporaryDir out;
        QPushButton *button = nullptr;
        if (window == 7) {
            Form7->show();
            Form7->RadioButton1->setChecked(true);
            Form7->ChooseFolder = [&] { return out.path(); };
            button = Form7->BitBtn2;
        } else if (window == 12) {
            Form12->show();
            Form12->ChooseFolder = [&] { return out.path(); };
            button = Form12->BitBtn3;
        } else {
            Form21->show();
            Form21->ChooseFolder = [&] { return out.path(); };
            button = Form21->BitBtn2;
        }
        QVERIFY(button->isEnabled());
        test::BoxCatcher boxes;
        QTest::mouseClick(button, Qt::LeftButton);
        // Exactly one message, the export-complete one; any warning or extra box fails the row.
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("导出完成")});
        // Only files named after the title and a dash count, and there must be exactly one.
        const QStringList files = QDir(out.path()).entryList({title + QStringLiteral("-*")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const SheetReadResult sheet = ReadSpreadsheet(QDir(out.path()).filePath(files.first()));
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        QVERIFY(!sheet.table.rows.isEmpty());
        bool found = false;
        // QStringList::contains matches whole cells, so a name split at its comma into two cells
        // would not be found.
        for (const QStringList &row : sheet.table.rows)
            found = found || row.contains(cell);
        // On failure the first row read back is printed to show what the file held.
        QVERIFY2(found, qPrintable(sheet.table.rows.value(0).join('|')));
    }
};

QTEST_MAIN(WindowHooksTest)
#include "test_window_hooks_window.moc"
