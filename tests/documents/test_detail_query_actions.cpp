// The delete and import controls of the detail query windows as sequences of
// dialogs and work: rights, busy guards per kind, the order of question and
// guard, messages and re-queries.  The postings themselves are tested on both
// database kinds in test_line_deletion and test_line_import; here SQLite.
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/spreadsheet_export.h"
#include "db/gateway.h"
#include "documents/detail_query_actions.h"
#include "test_support.h"

#include <QFile>
#include <QtTest>
#include <utility>

using namespace vkt;

class DetailQueryActionsTest : public QObject {
    Q_OBJECT
  private slots:
    void actions_data();
    void actions();

  private:
    QTemporaryDir dir_;
};

void DetailQueryActionsTest::actions_data()
{
    QTest::addColumn<QString>("action"); // one, batch, sheet, text
    QTest::addColumn<int>("doc");
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QString>("syncMode");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("journal"); // a trailing "*" matches any rest
    QTest::addColumn<QString>("lines");       // RK and CK lines left

    const int in = int(DocumentKind::Inbound), out = int(DocumentKind::Outbound);
    const QString askOne = "ask:是否删除该条数据？", askBatch = "ask:是否确认删除 明细表中显示的 所有数据？";
    const QStringList batchDone{"requery", askBatch, "requery", "stock", "tell:删除成功，共删除 2 条"};
    const QStringList batchDoneOne{"requery", askBatch, "requery", "stock", "tell:删除成功，共删除 1 条"};
    auto row = [](const char *name, const char *action, int doc, const char *employee, const char *sync,
                  const char *key, bool yes, const QStringList &journal, const char *lines) {
        QTest::newRow(name) << QString(action) << doc << QString(employee) << QString(sync) << QString(key) << yes
                            << journal << QString(lines);
    };

    row("one: a sub-account is refused", "one", in, "02", "", "first", true,
        {"tell:当前登陆账号 没有删除的权限!"}, "2|1");
    row("one: no usable key, nothing asked", "one", in, "01", "", "0", true, {}, "2|1");
    row("one: answered No", "one", out, "01", "", "first", false, {askOne}, "2|1");
    row("one: deleted and re-queried", "one", out, "01", "", "first", true, {askOne, "requery"}, "2|0");
    row("one: no guard while the inbound push runs", "one", in, "01", "2", "first", true, {askOne, "requery"},
        "1|1");
    row("one: a line gone already is re-queried, no message", "one", in, "01", "", "999", true,
        {askOne, "requery"}, "2|1");

    row("batch: open to a sub-account", "batch", in, "02", "", "", true, batchDone, "0|1");
    row("batch: answered No after the re-query", "batch", in, "02", "", "", false, {"requery", askBatch}, "2|1");
    row("batch: inbound refused while the inbound push runs", "batch", in, "01", "2", "", true,
        {"tell:正在同步入库数据"}, "2|1");
    row("batch: outbound not held by the inbound push", "batch", out, "01", "2", "", true, batchDoneOne, "2|0");
    row("batch: outbound refused while the outbound push runs", "batch", out, "01", "3", "", true,
        {"tell:正在同步出库数据"}, "2|1");

    const QString inSheet = "ask:是否确认导入 入库单文件'入库导入.xls' ？";
    const QString inText = "ask:是否确认导入 入库单文件'入库导入.txt' ？";
    const QString outSheet = "ask:是否确认导入 出库单文件'出库导入.xls' ？";
    const QString outText = "ask:是否确认导入 出库单文件'出库导入.txt' ？";
    row("inbound sheet: the guard comes before the question", "sheet", in, "02", "2", "", true,
        {"tell:正在同步入库数据"}, "2|1");
    row("inbound text: the question, then the guard", "text", in, "02", "2", "", true,
        {inText, "tell:正在同步入库数据"}, "2|1");
    row("outbound sheet: the question, then the guard", "sheet", out, "02", "3", "", true,
        {outSheet, "tell:正在同步出库数据"}, "2|1");
    row("outbound text: the question, then the guard", "text", out, "02", "3", "", true,
        {outText, "tell:正在同步出库数据"}, "2|1");
    row("inbound sheet imported by a sub-account", "sheet", in, "02", "3", "", true,
        {inSheet, "progress:1", "progress:2", "stock", "tell:导入完成", "requery"}, "4|1");
    row("inbound text imported", "text", in, "02", "", "", true,
        {inText, "progress:1", "stock", "tell:导入完成", "requery"}, "3|1");
    row("outbound text imported", "text", out, "01", "2", "", true,
        {outText, "progress:1", "stock", "tell:导入完成", "requery"}, "2|2");
    row("import answered No", "text", out, "01", "", "", false, {outText}, "2|1");
    row("import of a missing file: a message, no re-query", "sheet", out, "01", "", "", true,
        {outSheet, "tell:*出库导入.xls*"}, "2|1");
}

void DetailQueryActionsTest::actions()
{
    QFETCH(QString, action);
    QFETCH(int, doc);
    QFETCH(QString, employee);
    QFETCH(QString, syncMode);
    QFETCH(QString, key);
    QFETCH(bool, yes);
    QFETCH(QStringList, journal);
    QFETCH(QString, lines);

    DbGateway db;
    QVERIFY(test::OpenSeededDatabase(
        db, DbKind::Access, dir_.path(),
        {"INSERT INTO RK (条码, 编码, 入库数量, 入库仓库, 入库单据) VALUES ('b1', 'b1', 3, 'w1', 'D1')",
         "INSERT INTO RK (条码, 编码, 入库数量, 入库仓库, 入库单据) VALUES ('b1', 'b1', 5, 'w1', 'D1')",
         "INSERT INTO CK (条码, 编码, 出库数量, 售价, 出库仓库, 出库单据) VALUES ('b1', 'b1', 1, 10, 'w1', 'D1')",
         "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('b1', 'w1', 8, 1, 7)"}));
    test::TempDataFolder home;
    IniSettings settings(home.File("configinfo.ini"));
    QVERIFY(settings.Write("RKxls", "条码,入库数量,入库仓库,入库单据"));
    QVERIFY(ExportToExcel({"RK,b2,1,w1,D2", "RK,b3,2,w1,D2"}, home.File("入库导入.xls"), ExportSessionInfo(), settings)
                .Ok());
    for (const auto &[name, text] : {std::pair{"入库导入.txt", "条码\t入库数量\t入库仓库\t入库单据\r\nb4\t1\tw1\tD3\r\n"},
                                     std::pair{"出库导入.txt", "条码\t出库数量\t出库仓库\t出库单据\t售价\r\nb4\t1\tw1\tD3\t9\r\n"}}) {
        QFile f(home.File(QString::fromUtf8(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ToGbk(QString::fromUtf8(text)));
    }

    QStringList seen;
    DetailQueryUi ui;
    ui.ask = [&](const QString &q) {
        seen << "ask:" + q;
        // No transaction may be open while the user is asked.
        if (db.InTransaction())
            seen << "in transaction";
        return yes;
    };
    ui.tell = [&](const QString &t) { seen << "tell:" + t; };
    ui.requery = [&] { seen << "requery"; };
    ui.reopenStock = [&] { seen << "stock"; };
    ui.progress = [&](int n) { seen << QString("progress:%1").arg(n); };

    const DocumentKind kind = DocumentKind(doc);
    const QString table = kind == DocumentKind::Inbound ? "RK" : "CK";
    auto same = [](const QString &b) { return b; };
    if (action == "one") {
        const QString first = test::DumpRows(db, "SELECT MIN(编号) FROM " + table).value(0);
        RunOneLineDelete(db, kind, employee, key == "first" ? first : key, same, ui);
    } else if (action == "batch") {
        RunBatchDelete(db, kind, syncMode, "SELECT " + table + ".* FROM " + table + " ORDER BY 编号", {}, same, ui);
    } else {
        RunImportButton(db, kind, action == "sheet" ? ImportSource::Spreadsheet : ImportSource::Text, syncMode,
                        home.Path(), employee, same, ui);
    }

    QCOMPARE(seen.size(), journal.size());
    for (int i = 0; i < seen.size(); ++i) {
        const QString &want = journal.at(i);
        if (want.endsWith('*')) {
            const QStringList parts = want.chopped(1).split('*');
            QVERIFY2(seen.at(i).startsWith(parts.first()) && seen.at(i).contains(parts.last()),
                     qPrintable(seen.at(i)));
        } else {
            QCOMPARE(seen.at(i), want);
        }
    }
    QCOMPARE(test::DumpRows(db, "SELECT COUNT(*) FROM RK").value(0) + "|" +
                 test::DumpRows(db, "SELECT COUNT(*) FROM CK").value(0),
             lines);
    QVERIFY(!db.InTransaction());
}

QTEST_GUILESS_MAIN(DetailQueryActionsTest)
#include "test_detail_query_actions.moc"
