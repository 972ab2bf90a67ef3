// The fixed exports of the query windows, on statements such as the windows
// run: the tag's header and cells read back from the spreadsheet, columns
// left out by right, a comma kept in its cell, and a folder that cannot be
// written.
#include "core/ini_settings.h"
#include "core/query_export.h"
#include "core/shared_views.h"
#include "core/spreadsheet_reader.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;

using Rows = QVector<QStringList>;

namespace
{
// These are the captions handed to the export. The expected headers are built from them, so 品名
// heads the name column even though the table's column is 名称.
QStringList Captions()
{
    return {"条码", "品名", "货号", "规格", "型号", "进价", "售价", "单位", "备注一", "备注二", "备注三"};
}

// A right is either "show" or "unshow". Without the price right, 进价 goes (and for XSTJ, 成本 and
// 利润). Without the stock right, the PDTJ loss view loses 实际库存.
ExportSessionInfo Rights(bool price, bool stock)
{
    ExportSessionInfo info;
    info.columnCaptions = Captions();
    info.priceRight = price ? QStringLiteral("show") : QStringLiteral("unshow");
    info.stockRight = stock ? QStringLiteral("show") : QStringLiteral("unshow");
    return info;
}

// Every database kind is seeded with these same rows. P1's name holds a comma, and P2 leaves 规格,
// 型号, 单位 and the remarks null. Both P1 and P2 are in warehouse CK001 so the stock joins find them.
const QStringList kSeed = {
    "INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 进价, 售价, 单位, 备注一, 备注二, 备注三) VALUES "
    "('P1', '电冰箱,双门', 'BX-1', '200L', 'A', 1000, 1500, '台', 'r1', 'r2', 'r3')",
    "INSERT INTO JBZL (条码, 名称, 货号, 进价, 售价) VALUES ('P2', '洗衣机', 'XY-2', 800, 1200.5)",
    "INSERT INTO YG (员工编号, 员工姓名) VALUES ('07', '张三')",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'CK001', 12, 2, 10)",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P2', 'CK001', 3, 0, 3)",
    // P1 counted short, P2 counted over.
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 8, 'CK001')",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P2', 4, 'CK001')",
    "INSERT INTO YK (条码, 编码, 数量, 移库时间, 移库单号, 原仓库, 目的仓库, 员工编号) VALUES "
    "('P1', 'P1', 2, '2026-12-12 09:00:00', 'DH1', 'CK001', 'CK002', '07')",
    "INSERT INTO YD (条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号) VALUES ('P2', 5, 4, '2026-12-12 10:00:00', 'O1', "
    "'07')",
    "INSERT INTO XSTJ (出库单据, 成本, 销售额, 利润, 时间, 员工编号) VALUES "
    "('DH9', 1000, 1500, 500, '2026-12-12 11:00:00', '07')",
};

// Looks up a shared view's statement by its table tag, such as "KC".
QString View(const char *key)
{
    return ViewSqlTexts().value(QString::fromLatin1(key));
}
} // namespace

// initTestCase opens and seeds the databases once, and every data row of fixed and
// unwritableFolder uses them from then on.
class QueryExportTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void fixed_data();
    void fixed();
    void unwritableFolder_data();
    void unwritableFolder();

  private:
    // One seeded database per kind; each row picks its own with At(kind).
    test::FreshDatabases dbs_;
    // Each fixed row exports into its own subfolder here, so their files never meet.
    QTemporaryDir dir_;
};

void QueryExportTest::initTestCase()
{
    QString error;
    QVERIFY2(dbs_.Open(&error), qPrintable(error));
    // Every kind gets the same rows, so one expected table serves all kinds.
    for (const auto &[kind, db] : dbs_.All())
        QVERIFY2(test::RunStatements(*db, kSeed, &error), qPrintable(error));
}

void QueryExportTest::fixed_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("select");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("price");
    QTest::addColumn<bool>("stock");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<Rows>("rows");

    const QString pdtj = View("PDTJ");
    // The key columns handed to the export; XSTJ's rows use 出库单据 instead.
    const QStringList id{"编号"};
    // Prices read back as "1000" and "1500", and the comma stays inside the name cell.
    const QStringList p1 = {"P1", "电冰箱,双门", "BX-1", "200L", "A", "1000", "1500", "台", "r1", "r2", "r3"};
    // p1 without "1000" at index 5, matching noPrice.
    const QStringList p1NoPrice = {"P1", "电冰箱,双门", "BX-1", "200L", "A", "1500", "台", "r1", "r2", "r3"};
    // P2's null columns come back as empty cells.
    const QStringList p2 = {"P2", "洗衣机", "XY-2", "", "", "800", "1200.5", "", "", "", ""};
    QStringList noPrice = Captions();
    // Index 5 of Captions is 进价, the one product column the price right hides.
    noPrice.removeAt(5);

    // The 实际库存 cells, 10 and 3, are KC's 库存 for each product, set beside the counted 8 and 4.
    test::KindRows("PDTJ summary, every right", QString("PDTJ"), QString("盘点汇总表"), pdtj, id, true, true,
                   Captions() + QStringList{"盘点库存", "实际库存", "仓库"},
                   Rows{p1 + QStringList{"8", "10", "CK001"}, p2 + QStringList{"4", "3", "CK001"}});
    // 8 < 10 keeps P1, while P2's 4 is above its 3, so only P1's row is exported. With no stock
    // right, the 实际库存 column is gone from both header and row.
    test::KindRows("PDTJ loss view, no stock right", QString("PDTJ"), QString("盘亏表"),
                   pdtj + " WHERE 盘点库存 < 库存 OR (盘点库存 < 0 AND 库存 IS NULL)", id, true, false,
                   Captions() + QStringList{"盘点库存", "仓库"}, Rows{p1 + QStringList{"8", "CK001"}});
    test::KindRows("KC, every right", QString("KC"), QString("库存表"), View("KC"), id, true, true,
                   Captions() + QStringList{"入库数量", "出库数量", "仓库", "库存"},
                   Rows{p1 + QStringList{"12", "2", "CK001", "10"}, p2 + QStringList{"3", "0", "CK001", "3"}});
    // Only 进价 goes; 售价 ("1500") stays in the row.
    test::KindRows("KC, no price right", QString("KC"), QString("库存表"), View("KC") + " WHERE KC.条码 = 'P1'", id,
                   false, true, noPrice + QStringList{"入库数量", "出库数量", "仓库", "库存"},
                   Rows{p1NoPrice + QStringList{"12", "2", "CK001", "10"}});
    // 员工姓名 "张三" is matched from YG through 员工编号 "07".
    test::KindRows("YK, no price right", QString("YK"), QString("移库表"), View("YK"), id, false, false,
                   noPrice + QStringList{"原仓库", "目的仓库", "数量", "移库时间", "员工编号", "员工姓名"},
                   Rows{p1NoPrice + QStringList{"CK001", "CK002", "2", "2026-12-12 09:00:00", "07", "张三"}});
    // YD's lines come from OrderLinesSelect, not from a shared view, and its header starts with 单据
    // before the product captions.
    test::KindRows("YD, every right", QString("YD"), QString("验单表"), OrderLinesSelect(), id, true, true,
                   QStringList{"单据"} + Captions() +
                       QStringList{"应扫数量", "已扫数量", "时间", "员工编号", "员工姓名"},
                   Rows{QStringList{"O1"} + p2 + QStringList{"5", "4", "2026-12-12 10:00:00", "07", "张三"}});
    test::KindRows("XSTJ, every right", QString("XSTJ"), QString("销售利润统计表"), View("XSTJ"),
                   QStringList{"出库单据"}, true, true,
                   QStringList{"出库单据", "成本", "销售额", "利润", "时间", "员工编号", "员工姓名"},
                   Rows{{"DH9", "1000", "1500", "500", "2026-12-12 11:00:00", "07", "张三"}});
    // Without the price right, 成本 and 利润 leave XSTJ, while 销售额 stays.
    test::KindRows("XSTJ, sub-account", QString("XSTJ"), QString("销售利润统计表"), View("XSTJ"),
                   QStringList{"出库单据"}, false, true,
                   QStringList{"出库单据", "销售额", "时间", "员工编号", "员工姓名"},
                   Rows{{"DH9", "1500", "2026-12-12 11:00:00", "07", "张三"}});
}

// Rows and header match one for one, whatever the rights leave out; the
// file is named by the title and the stamp.
void QueryExportTest::fixed()
{
    QFETCH(int, kind);
    QFETCH(QString, tag);
    QFETCH(QString, title);
    QFETCH(QString, select);
    QFETCH(QStringList, keys);
    QFETCH(bool, price);
    QFETCH(bool, stock);
    QFETCH(QStringList, header);
    QFETCH(Rows, rows);
    // The folder is named by kind and tag, with commas made underscores. For example, kind 1 with
    // tag "KC, every right" gives "1-KC_ every right".
    const QString folder = dir_.filePath(QString("%1-%2").arg(kind).arg(QTest::currentDataTag()).replace(',', '_'));
    QVERIFY(QDir().mkpath(folder));
    const ExportSessionInfo info = Rights(price, stock);
    // The fixed stamp 2026-12-12 09:08:07 becomes the "-20261212090807" in the file name checked
    // below.
    const ListExport what = FixedExport(tag, title, folder, QDateTime({2026, 12, 12}, {9, 8, 7}), info);
    // The rights are already applied here: there are as many fields as header cells.
    QCOMPARE(what.fields.size(), header.size());
    // The settings of the detail exports change nothing here.
    IniSettings settings(folder + "/configinfo.ini");
    settings.WriteMany({{"type", "0"}, {"sep", "1"}, {"PDxls", "x,y"}});
    const ExportResult r = ExportQueryRows(dbs_.At(kind), select, {}, keys, what, info, settings);
    QCOMPARE(ExportOutcomeText(r), QString("导出完成"));
    QCOMPARE(r.path, folder + "/" + title + "-20261212090807.xlsx");
    // Reading the file back is what proves each cell, the comma included, sits in its own column.
    const SheetReadResult read = ReadSpreadsheet(r.path);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.table.header, header);
    QCOMPARE(read.table.rows, rows);
}

void QueryExportTest::unwritableFolder_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("KC");
}

// A folder that cannot take the file: the reason, no file, never "导出完成".
void QueryExportTest::unwritableFolder()
{
    QFETCH(int, kind);
    // A plain file takes the place where the export's folder should be, so no file can be created
    // under it.
    QFile blocker(dir_.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ExportSessionInfo info = Rights(true, true);
    // The folder handed over is the blocking file itself.
    const ListExport what = FixedExport("KC", "库存表", dir_.filePath("blocker"), QDateTime::currentDateTime(), info);
    const ExportResult r =
        ExportQueryRows(dbs_.At(kind), View("KC"), {}, {"编号"}, what, info, IniSettings(dir_.filePath("none.ini")));
    QCOMPARE(r.status, ExportStatus::Failed);
    QVERIFY(ExportOutcomeText(r) != "导出完成");
    // The message names the path that failed.
    QVERIFY(r.message.contains("blocker"));
    // A failed export leaves no file behind.
    QVERIFY(!QFileInfo(r.path).exists());

    // A statement the database refuses says so too.
    const ExportResult bad = ExportQueryRows(dbs_.At(kind), "SELECT * FROM NOSUCH", {}, {"编号"}, what, info,
                                             IniSettings(dir_.filePath("none.ini")));
    // The same export and rights are used with only the statement changed, so this failure comes
    // from the database alone.
    QCOMPARE(bad.status, ExportStatus::Failed);
    QVERIFY(!bad.message.isEmpty());
}

QTEST_GUILESS_MAIN(QueryExportTest)
#include "test_query_export.moc"
