// The entry windows' rules without a window: document numbers, the key
// filter, the total, the whole-document saves on both database kinds (merges,
// quantities, the re-pricing example, a failure on a middle row) and the
// till's receivable and change.
#include "commit_cut_proxy.h"
#include "documents/document_posting.h"
#include "documents/sales_entry.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vkt;

namespace
{
// Every save in this file stamps this fixed time, so the stored rows don't depend on the clock.
const QString kTime = QStringLiteral("2026-12-12 10:00:00");

// Identity barcode mapping: each row's barcode is also its product code, so a product's KC stock
// line carries the same barcode as its RK or CK line.
QString Same(const QString &b)
{
    return b;
}

// Barcodes "S-x" are cut to the product code "x".
QString Cut(const QString &b)
{
    return b.startsWith("S-") ? b.mid(2) : b;
}

// Inbound rows have five cells: barcode in cell 1, price in cell 3 (left empty here) and quantity
// in cell 4.
EntryRow In(const QString &barcode, const QString &quantity)
{
    return {"", barcode, "", "", quantity};
}

// Outbound rows have seven cells: barcode 1, price 3, quantity 4, cost 5 and the subtotal in cell
// 6, which the total fills in.
EntryRow Out(const QString &barcode, const QString &price, const QString &quantity, const QString &cost = {})
{
    return {"", barcode, "", price, quantity, cost, ""};
}

// Products A, B and C, with purchase prices 7, 4 and 2 and sale prices 15, 6 and 3; the cost
// figures expected below are built from the purchase prices.
QStringList Seed()
{
    return {"INSERT INTO JBZL(条码,名称,进价,售价) VALUES('A','电饭煲',7,15)",
            "INSERT INTO JBZL(条码,名称,进价,售价) VALUES('B','水壶',4,6)",
            "INSERT INTO JBZL(条码,名称,进价,售价) VALUES('C','台灯',2,3)"};
}

// Snapshot of the four tables a save writes. A refused or failed save must leave it unchanged. KC
// rows with a blank warehouse are left out of the snapshot.
QStringList Trace(DbGateway &db)
{
    QStringList all;
    all << test::DumpRows(db, "SELECT 条码,入库数量,入库单据,入库仓库 FROM RK ORDER BY 编号")
        << test::DumpRows(db, "SELECT 条码,出库数量,售价,客户编号,出库单据 FROM CK ORDER BY 编号")
        << test::DumpRows(db, "SELECT 条码,入库数量,出库数量,库存 FROM KC WHERE 仓库 <> '' ORDER BY 条码, 仓库")
        << test::DumpRows(db, "SELECT 出库单据,成本,销售额,利润 FROM XSTJ ORDER BY 出库单据");
    return all;
}
} // namespace

class SalesEntryTest : public QObject
{
    Q_OBJECT
  private slots:
    void documentNumbers_data();
    void documentNumbers();
    void keyFilter_data();
    void keyFilter();
    void total_data();
    void total();
    void inboundSave_data();
    void inboundSave();
    void outboundSave_data();
    void outboundSave();
    void failureLeavesNoTrace_data();
    void failureLeavesNoTrace();
    void receivableIsWhatTheSettleBooks_data();
    void receivableIsWhatTheSettleBooks();
    void change_data();
    void change();
    void tooLargeRefused_data();
    void tooLargeRefused();
    void outboundSaveWhoseCommitAnswerIsLost_data();
    void outboundSaveWhoseCommitAnswerIsLost();

  private:
    // Opens a fresh database of the row's kind in the temporary folder, seeded with the three
    // products and then the row's own statements.
    bool Open(DbGateway &db, int kind, const QStringList &more = {})
    {
        return test::OpenSeededDatabase(db, DbKind(kind), dir_.path(), Seed() + more);
    }
    // One folder serves every data row; Open reseeds the database each time, so rows don't see
    // each other's data.
    QTemporaryDir dir_;
};

void SalesEntryTest::documentNumbers_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("number");
    // With no previous number, the number is "DH" followed by the current time as yyyyMMddHHmmss.
    QTest::newRow("first") << "2026-12-12 10:00:05" << "" << "DH20261212100005";
    QTest::newRow("later second") << "2026-12-12 10:00:06" << "DH20261212100005" << "DH20261212100006";
    // A previous number equal to now's gives the next second, so two documents in one second still
    // get different numbers.
    QTest::newRow("same second takes the next") << "2026-12-12 10:00:05" << "DH20261212100005"
                                                << "DH20261212100006";
    // When the previous number is two seconds ahead of the clock, the result follows it (…07 gives
    // …08) instead of falling back to now.
    QTest::newRow("ahead of the clock stays ahead") << "2026-12-12 10:00:05" << "DH20261212100007"
                                                    << "DH20261212100008";
    // Adding one second to 23:59:59 on the last day rolls the number into the next year.
    QTest::newRow("over midnight") << "2026-12-31 23:59:59" << "DH20261231235959" << "DH20270101000000";
    // A previous number that is not in the time form is ignored, and the clock decides.
    QTest::newRow("a typed number is no guide") << "2026-12-12 10:00:05" << "DH001" << "DH20261212100005";
}

void SalesEntryTest::documentNumbers()
{
    QFETCH(QString, now);
    QFETCH(QString, last);
    QFETCH(QString, number);
    // Parses with the same pattern as kTime.
    QCOMPARE(NewDocumentNumber(QDateTime::fromString(now, "yyyy-MM-dd HH:mm:ss"), last), number);
}

void SalesEntryTest::keyFilter_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("digit into empty") << "" << "5" << true;
    QTest::newRow("point cannot start") << "" << "." << false;
    QTest::newRow("point after digit") << "12" << "." << true;
    QTest::newRow("second point") << "1.2" << "." << false;
    QTest::newRow("one decimal, digit ok") << "1.2" << "3" << true;
    // The whole cell text is judged, with no cursor position: once there are two decimals, any
    // further digit is refused.
    QTest::newRow("two decimals, no digit anywhere") << "1.25" << "3" << false;
    QTest::newRow("backspace always") << "1.25" << "\b" << true;
    QTest::newRow("letter") << "1" << "a" << false;
    QTest::newRow("minus") << "" << "-" << false;
    QTest::newRow("chinese") << "" << "电" << false;
    // The cell text is trimmed first, so "  " counts as empty and a point can't start it.
    QTest::newRow("blank cell text trimmed") << "  " << "." << false;
}

void SalesEntryTest::keyFilter()
{
    QFETCH(QString, cell);
    QFETCH(QString, key);
    QFETCH(bool, admitted);
    // Only the key's first character is passed.
    QCOMPARE(EntryKeyAdmitted(cell, key.at(0)), admitted);
}

void SalesEntryTest::total_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<EntryRow>>("rows");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QList<EntryRow>>("after");
    const int in = int(EntryKind::Inbound), out = int(EntryKind::Outbound);
    // Rows with a barcode get price "0" and quantity "1" filled into their cells; the row without
    // a barcode keeps its blanks; cell 2's "x" is kept.
    QTest::newRow("inbound defaults on rows with a barcode")
        << in << QList<EntryRow>{{"1", "A", "x", "", ""}, {"2", "", "", "", ""}} << true << "0"
        << QList<EntryRow>{{"1", "A", "x", "0", "1"}, {"2", "", "", "", ""}};
    // 1.1 × 3 = 3.3, compared in QString::number form.
    QTest::newRow("inbound 1.1 at 3") << in << QList<EntryRow>{{"1", "A", "", "3", "1.1"}} << true << "3.3"
                                      << QList<EntryRow>{{"1", "A", "", "3", "1.1"}};
    // A: 10 × 2 = 20 goes into cell 6. B's empty quantity becomes "1", giving 2.5 × 1 = 2.5. Total
    // 20 + 2.5 = 22.5.
    QTest::newRow("outbound subtotals")
        << out << QList<EntryRow>{Out("A", "10", "2"), Out("B", "2.5", "")} << true << "22.5"
        << QList<EntryRow>{{"", "A", "", "10", "2", "", "20"}, {"", "B", "", "2.5", "1", "", "2.5"}};
    // A 13-digit scan that landed in the quantity cell exceeds the bound. The total is refused
    // with a row-1 message, and the cells stay untouched.
    QTest::newRow("EAN-13 in the quantity is too large")
        << out << QList<EntryRow>{Out("A", "10", "6901234567890")} << false << "数量过大"
        << QList<EntryRow>{Out("A", "10", "6901234567890")};
    // In the total, text that isn't a number stops with the not-a-number message rather than
    // becoming 1.
    QTest::newRow("pasted quantity stops") << out << QList<EntryRow>{Out("A", "10", "abc")} << false << ""
                                           << QList<EntryRow>{Out("A", "10", "abc")};
    // "1O" is a letter O, not a zero, so the price is no number.
    QTest::newRow("pasted price stops") << out << QList<EntryRow>{Out("A", "1O", "1")} << false << ""
                                        << QList<EntryRow>{Out("A", "1O", "1")};
}

void SalesEntryTest::total()
{
    QFETCH(int, kind);
    QFETCH(QList<EntryRow>, rows);
    QFETCH(bool, ok);
    QFETCH(QString, total);
    QFETCH(QList<EntryRow>, after);
    const EntryTotal t = UpdateEntryTotal(rows, EntryKind(kind));
    QCOMPARE(t.ok, ok);
    // On failure the total column holds the expected error text, and an empty one selects the
    // not-a-number message.
    if (ok)
        QCOMPARE(QString::number(t.total), total);
    else
        QVERIFY2(t.error.contains("第1行") && t.error.contains(total.isEmpty() ? "不是有效的数字" : total),
                 qPrintable(t.error));
    // Rows are compared afterwards: the update writes defaults and subtotals back into the
    // caller's rows, and leaves them as typed when it fails.
    QCOMPARE(rows, after);
}

void SalesEntryTest::inboundSave_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<QList<EntryRow>>("rows");
    QTest::addColumn<QStringList>("rk");
    QTest::addColumn<QStringList>("kc");
    // Lines already saved under document D1 in warehouse W, with no matching KC row, so KC
    // afterwards shows only what the save itself posted.
    const QString old1 = "INSERT INTO RK(条码,编码,入库数量,入库仓库,入库单据) VALUES('S-A','A',4,'W','D1')";
    const QString old2 = "INSERT INTO RK(条码,编码,入库数量,入库仓库,入库单据) VALUES('S-A','A',9,'W','D1')";
    // Each case is added once per database kind, tagged with the kind's name. Both S-A rows merge
    // into one RK line of 2 + 3 = 5; KC is keyed by the cut code A.
    test::KindRows("one barcode on two rows", QStringList{}, QList<EntryRow>{In("S-A", "2"), In("S-A", "3")},
                   QStringList{"S-A|5|D1|W"}, QStringList{"A|5|0|5"});
    // The saved line of 4 takes the new 2 and becomes 6; stock rises by just the 2 posted.
    test::KindRows("re-save merges", QStringList{old1}, QList<EntryRow>{In("S-A", "2")},
                   QStringList{"S-A|6|D1|W"}, QStringList{"A|2|0|2"});
    // Only the line with the lowest 编号 takes the 2 (4 becomes 6); the line of 9 stays as it was.
    test::KindRows("two existing lines: only the first changes", QStringList{old1, old2},
                   QList<EntryRow>{In("S-A", "2")}, QStringList{"S-A|6|D1|W", "S-A|9|D1|W"},
                   QStringList{"A|2|0|2"});
    // RK keeps each row's barcode, while KC merges by cut code: B = 0 + 1 (S-B) = 1 and C = 1 +
    // 1.1 (S-C) = 2.1.
    test::KindRows("quantities 0, 0.0, empty, abc, 1.1",
                   QStringList{},
                   QList<EntryRow>{In("A", "0"), In("B", "0.0"), In("C", ""), In("S-B", "abc"), In("S-C", "1.1")},
                   QStringList{"A|1|D1|W", "B|0|D1|W", "C|1|D1|W", "S-B|1|D1|W", "S-C|1.1|D1|W"},
                   QStringList{"A|1|0|1", "B|1|0|1", "C|2.1|0|2.1"});
    // Rows whose barcode is empty or only spaces post nothing, and the save still succeeds.
    test::KindRows("empty grid", QStringList{}, QList<EntryRow>{In("", "3"), In(" ", "")}, QStringList{},
                   QStringList{});
}

void SalesEntryTest::inboundSave()
{
    QFETCH(int, kind);
    QFETCH(QStringList, seed);
    QFETCH(QList<EntryRow>, rows);
    QFETCH(QStringList, rk);
    QFETCH(QStringList, kc);
    DbGateway db;
    QVERIFY(Open(db, kind, seed));
    // Header: document D1, warehouse W, no customer. Cut maps each barcode to the product code
    // used in KC.
    const EntrySaveResult r = SaveInboundEntry(db, nullptr, {"D1", "W", "", "01"}, rows, Cut, kTime);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(test::DumpRows(db, "SELECT 条码,入库数量,入库单据,入库仓库 FROM RK ORDER BY 编号"), rk);
    QCOMPARE(test::DumpRows(db, "SELECT 条码,入库数量,出库数量,库存 FROM KC WHERE 仓库 = 'W' ORDER BY 条码"), kc);
    // A successful save must not leave its transaction open.
    QVERIFY(!db.InTransaction());
}

void SalesEntryTest::outboundSave_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("till");
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<QString>("customer");
    QTest::addColumn<QList<EntryRow>>("rows");
    QTest::addColumn<QStringList>("ck");
    QTest::addColumn<QStringList>("xstj");
    // Already saved under D1: 4 of A at 10 for customer K1.
    const QString saved = "INSERT INTO CK(条码,编码,出库数量,售价,出库仓库,出库单据,客户编号) "
                          "VALUES('A','A',4,10,'W','D1','K1')";
    // 2 at 10, then 3 at 12: S = 20 + 36 + 2 × 2 = 60 = 5 × 12; C = 5 × 7.
    test::KindRows("worked re-pricing example", false, QStringList{}, QString("K1"),
                   QList<EntryRow>{Out("A", "10", "2"), Out("A", "12", "3")}, QStringList{"A|5|12|K1|D1"},
                   QStringList{"D1|35|60|25"});
    // The K1 line is left alone and K2 gets its own line. The figures cover only this save: cost
    // 7, sales 12, profit 5.
    test::KindRows("another customer gets its own line", false, QStringList{saved}, QString("K2"),
                   QList<EntryRow>{Out("A", "12", "1")}, QStringList{"A|4|10|K1|D1", "A|1|12|K2|D1"},
                   QStringList{"D1|7|12|5"});
    // The till adds the 1 to K1's line (4 + 1 = 5) and re-prices it to 12. S = 12 + (12 − 10) × 4
    // = 20, C = 7, profit 13.
    test::KindRows("the till merges whatever the customer", true, QStringList{saved}, QString("普通客户"),
                   QList<EntryRow>{Out("A", "12", "1")}, QStringList{"A|5|12|K1|D1"}, QStringList{"D1|7|20|13"});
    // Both scans land on one line of 2. S = 2 × 15 = 30, C = 2 × 7 = 14, profit 16.
    test::KindRows("two scans make one line of 2", true, QStringList{}, QString("普通客户"),
                   QList<EntryRow>{Out("A", "15", "1"), Out("A", "15", "1")}, QStringList{"A|2|15|普通客户|D1"},
                   QStringList{"D1|14|30|16"});
    // A's 0 is kept. B's price "x" becomes 0 and its empty quantity 1, and the typed cost 5
    // replaces B's purchase price 4: C = 5, S = 0, profit −5.
    test::KindRows("quantity 0, a cost typed, price no number", false, QStringList{}, QString("K1"),
                   QList<EntryRow>{Out("A", "10", "0"), Out("B", "x", "", "5")},
                   QStringList{"A|0|10|K1|D1", "B|1|0|K1|D1"}, QStringList{"D1|5|0|-5"});
    // The blank row posts no line, but the document's XSTJ row is still written, with zeros.
    test::KindRows("empty grid still makes the figures row", false, QStringList{}, QString("K1"),
                   QList<EntryRow>{Out("", "1", "1")}, QStringList{}, QStringList{"D1|0|0|0"});
}

void SalesEntryTest::outboundSave()
{
    QFETCH(int, kind);
    QFETCH(bool, till);
    QFETCH(QStringList, seed);
    QFETCH(QString, customer);
    QFETCH(QList<EntryRow>, rows);
    QFETCH(QStringList, ck);
    QFETCH(QStringList, xstj);
    DbGateway db;
    QVERIFY(Open(db, kind, seed));
    // A copy taken before the save, because the save writes into rows; the loop below compares the
    // two.
    const QList<EntryRow> typed = rows;
    const EntrySaveResult r = SaveOutboundEntry(db, nullptr, {"D1", "W", customer, "01"}, rows, Same, till, kTime);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(test::DumpRows(db, "SELECT 条码,出库数量,售价,客户编号,出库单据 FROM CK ORDER BY 编号"), ck);
    QCOMPARE(test::DumpRows(db, "SELECT 出库单据,成本,销售额,利润 FROM XSTJ"), xstj);
    // The cost cells show the purchase price the save took.
    for (int i = 0; i < rows.size(); ++i)
        if (!typed[i][1].isEmpty() && typed[i][5].isEmpty())
            QVERIFY(!rows[i][5].isEmpty());
    // The tag is the kind's name, "/", then the case name. With no stock row seeded, selling 5
    // leaves the stock at −5, so it may go below zero.
    if (QTest::currentDataTag() == QByteArray(DbKindName(DbKind(kind)).toUtf8() + "/worked re-pricing example"))
        QCOMPARE(test::DumpRows(db, "SELECT 库存 FROM KC WHERE 条码 = 'A' AND 仓库 = 'W'"), QStringList{"-5"});
}

void SalesEntryTest::failureLeavesNoTrace_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("condition");
    // A trigger refuses the insert that matches the condition. Row 2 is barcode B, so row 1 has
    // already been written when the save fails.
    test::KindRows("inbound, line of row 2", QString("in"), QString("RK"), QString("NEW.条码 = 'B'"));
    test::KindRows("inbound, stock of row 2", QString("in"), QString("KC"), QString("NEW.条码 = 'B'"));
    test::KindRows("outbound, line of row 2", QString("out"), QString("CK"), QString("NEW.条码 = 'B'"));
    test::KindRows("outbound, stock of row 2", QString("out"), QString("KC"), QString("NEW.条码 = 'B'"));
    // XSTJ is written once per document, so this failure carries no row number.
    test::KindRows("outbound, the figures", QString("out"), QString("XSTJ"), QString("NEW.出库单据 = 'D1'"));
    test::KindRows("till, line of row 2", QString("till"), QString("CK"), QString("NEW.条码 = 'B'"));
}

void SalesEntryTest::failureLeavesNoTrace()
{
    QFETCH(int, kind);
    QFETCH(QString, save);
    QFETCH(QString, table);
    QFETCH(QString, condition);
    DbGateway db;
    QVERIFY(Open(db, kind));
    QString error;
    // The trigger's error text contains "injected"; it is dropped below as injected_failure.
    QVERIFY2(test::RunStatements(db, test::FailTrigger(DbKind(kind), table, "INSERT", condition), &error),
             qPrintable(error));
    // Snapshot taken after the trigger exists, so the comparison covers only what the save did.
    const QStringList before = Trace(db);
    // The same three-row document each time, so the retry can be checked against it.
    auto press = [&] {
        if (save == "in")
            return SaveInboundEntry(db, nullptr, {"D1", "W", "", "01"}, {In("A", "1"), In("B", "2"), In("C", "3")},
                                    Same, kTime);
        QList<EntryRow> rows = {Out("A", "15", "1"), Out("B", "6", "2"), Out("C", "3", "3")};
        return SaveOutboundEntry(db, nullptr, {"D1", "W", "K1", "01"}, rows, Same, save == "till", kTime);
    };
    const EntrySaveResult r = press();
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains("injected"), qPrintable(r.error));
    // Only row-level failures can name a row.
    if (table != "XSTJ") {
        QCOMPARE(r.failedRow, 2);
        QVERIFY2(r.error.contains("第2行"), qPrintable(r.error));
    }
    // Row 1 was written before row 2 failed, yet nothing remains: the document posts all or
    // nothing.
    QCOMPARE(Trace(db), before);
    QVERIFY(!db.InTransaction());

    // Once the fault is gone the next press posts the document once.
    QVERIFY(test::RunStatements(
        db, {"DROP TRIGGER injected_failure" + QString(DbKind(kind) == DbKind::Mssql ? " ON " + table : "")}));
    const EntrySaveResult again = press();
    QVERIFY2(again.ok, qPrintable(again.error));
    // After the fault is gone, every line posts exactly once, with no leftover from the failed
    // press.
    QCOMPARE(again.linesPosted, 3);
    if (save == "in") {
        QCOMPARE(test::DumpRows(db, "SELECT 条码,入库数量 FROM RK ORDER BY 编号"), QStringList({"A|1", "B|2", "C|3"}));
    } else {
        QCOMPARE(test::DumpRows(db, "SELECT 条码,出库数量 FROM CK ORDER BY 编号"), QStringList({"A|1", "B|2", "C|3"}));
        // C = 1×7 + 2×4 + 3×2 = 21 and S = 15 + 12 + 9 = 36.
        QCOMPARE(test::DumpRows(db, "SELECT 成本,销售额 FROM XSTJ"), QStringList{"21|36"});
    }
}

void SalesEntryTest::receivableIsWhatTheSettleBooks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<QList<EntryRow>>("rows");
    QTest::addColumn<double>("receivable");
    // Already saved under D1: 2 of A at 10 for customer K9, which the till merges into whatever
    // the customer.
    const QString saved = "INSERT INTO CK(条码,编码,出库数量,售价,出库仓库,出库单据,客户编号) "
                          "VALUES('A','A',2,10,'W','D1','K9')";
    // 2 × 15 = 30.
    test::KindRows("two scans", QStringList{}, QList<EntryRow>{Out("A", "15", "1"), Out("A", "15", "1")}, 30.0);
    // 3 × 12 = 36, plus the 2 saved units re-priced from 10 to 12 = 4, so 40 is due.
    test::KindRows("saved line of another price and customer", QStringList{saved},
                   QList<EntryRow>{Out("A", "12", "3")}, 40.0);
    // 20 + 36, plus 2 × (12 − 10) = 4, gives 60, as in the worked example.
    test::KindRows("two rows of two prices", QStringList{}, QList<EntryRow>{Out("A", "10", "2"), Out("A", "12", "3")},
                   60.0);
    // The empty price becomes 0 and the empty quantity 1, so 0 is due.
    test::KindRows("empty quantity and price", QStringList{}, QList<EntryRow>{Out("B", "", "")}, 0.0);
}

void SalesEntryTest::receivableIsWhatTheSettleBooks()
{
    QFETCH(int, kind);
    QFETCH(QStringList, seed);
    QFETCH(QList<EntryRow>, rows);
    QFETCH(double, receivable);
    DbGateway db;
    QVERIFY(Open(db, kind, seed));
    // Computing the receivable must write nothing; the snapshot is checked afterwards.
    const QStringList before = Trace(db);
    const EntryHeader header{"D1", "W", "普通客户", "01"};
    const TillReceivable r = ComputeTillReceivable(db, header, rows, Same);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.amount, receivable);
    QCOMPARE(Trace(db), before);
    const EntrySaveResult saved = SaveOutboundEntry(db, nullptr, header, rows, Same, true, kTime);
    QVERIFY2(saved.ok, qPrintable(saved.error));
    // The amount due shown at the till must equal the sales the save books.
    QCOMPARE(saved.figures.sales, receivable);
}

void SalesEntryTest::change_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("change");
    // In every row the amount due is "30".
    QTest::newRow("exact") << "30" << true << "30" << 0.0;
    QTest::newRow("more") << "50" << true << "50" << 20.0;
    // A blank amount received is shown as "0", and the change is 0 − 30 = −30.
    QTest::newRow("empty gives 0 and a negative change") << "  " << true << "0" << -30.0;
    // "5元" is no number: the text is kept as shown, and no change is checked.
    QTest::newRow("no number") << "5元" << false << "5元" << 0.0;
}

void SalesEntryTest::change()
{
    QFETCH(QString, received);
    QFETCH(bool, ok);
    QFETCH(QString, shown);
    QFETCH(double, change);
    const TillChange c = ComputeTillChange(received, "30");
    QCOMPARE(c.ok, ok);
    QCOMPARE(c.received, shown);
    if (ok)
        QCOMPARE(c.change, change);
}

void SalesEntryTest::tooLargeRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("till");
    QTest::addColumn<QList<EntryRow>>("rows");
    QTest::addColumn<QString>("told");
    const int in = int(EntryKind::Inbound), out = int(EntryKind::Outbound);
    // The message is the row, the bound's text, then the figure as typed inside full-width
    // parentheses.
    test::KindRows("inbound EAN-13 as quantity", in, false, QList<EntryRow>{In("A", "2"), In("B", "6901234567890")},
                   QString("第2行数量过大（6901234567890）"));
    // The blank middle row still counts in the numbering, so B is row 3. "1e13" parses as a number
    // but exceeds the bound.
    test::KindRows("outbound quantity", out, false,
                   QList<EntryRow>{Out("A", "10", "1"), Out("", "", ""), Out("B", "6", "1e13")},
                   QString("第3行数量过大（1e13）"));
    // The price is checked against a bound too, not only the quantity.
    test::KindRows("outbound price", out, false, QList<EntryRow>{Out("A", "99999999999999", "1")},
                   QString("第1行价格过大（99999999999999）"));
    // On the till path the receivable is refused with the same message before any save.
    test::KindRows("till settle", out, true, QList<EntryRow>{Out("A", "10", "6901234567890")},
                   QString("第1行数量过大（6901234567890）"));
}

// A figure beyond the bound is no "not a number" that becomes 1: the save
// refuses the document, naming the row, and posts nothing.
void SalesEntryTest::tooLargeRefused()
{
    QFETCH(int, kind);
    QFETCH(int, entry);
    QFETCH(bool, till);
    QFETCH(QList<EntryRow>, rows);
    QFETCH(QString, told);
    DbGateway db;
    QVERIFY(Open(db, kind));
    const QStringList before = Trace(db);
    const EntryHeader header{"D1", "W", "K1", "01"};
    EntrySaveResult r;
    if (EntryKind(entry) == EntryKind::Inbound) {
        r = SaveInboundEntry(db, nullptr, header, rows, Same, kTime);
    } else {
        if (till) {
            // The receivable is computed before saving, as the till does when settling.
            const TillReceivable receivable = ComputeTillReceivable(db, header, rows, Same);
            QVERIFY(!receivable.ok);
            QVERIFY2(receivable.error.startsWith(told), qPrintable(receivable.error));
        }
        r = SaveOutboundEntry(db, nullptr, header, rows, Same, till, kTime);
    }
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(told), qPrintable(r.error));
    // Nothing was posted, and the snapshot below confirms no table changed.
    QCOMPARE(r.linesPosted, 0);
    QCOMPARE(Trace(db), before);
    QVERIFY(!db.InTransaction());
}

// PostgreSQL: the connection goes at COMMIT.  What the user is told must be
// what is stored: a save told "not saved" is pressed again, and had it been
// stored it would be posted twice.
void SalesEntryTest::outboundSaveWhoseCommitAnswerIsLost_data()
{
    QTest::addColumn<bool>("reachesServer"); // the COMMIT gets to the server, which commits
    QTest::addColumn<bool>("serverAfter");   // the server can be asked afterwards
    QTest::addColumn<QString>("told");       // "": saved; else the message's start
    // The server committed but the client lost the answer. Asking the server afterwards shows it
    // stored, so the save reports success.
    QTest::newRow("committed, answer lost") << true << true << "";
    // The COMMIT never reached the server, so the user is told it is not saved.
    QTest::newRow("COMMIT never arrives") << false << true << "保存失败，整张单据未保存";
    // The server committed but can't be asked afterwards, so the user is told the outcome is
    // unknown.
    QTest::newRow("committed, server out of reach after") << true << false << CommitUnknownText();
}

void SalesEntryTest::outboundSaveWhoseCommitAnswerIsLost()
{
    QFETCH(bool, reachesServer);
    QFETCH(bool, serverAfter);
    QFETCH(QString, told);
    // Runs only when the kind named Mssql is among the test kinds; the skip message names
    // PostgreSQL.
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    DbGateway direct;
    // Seeds 10 of A in stock in W, so the final stock shows how many sales posted.
    QVERIFY(Open(direct, int(DbKind::Mssql), {"INSERT INTO KC(条码,入库数量,出库数量,仓库,库存) VALUES('A',10,0,'W',10)"}));
    // The proxy listens on its own port and forwards to the server's. The desk connects through
    // it, while direct bypasses it and sees what is really stored.
    test::CommitCutProxy proxy(direct.Params().port);
    DbGateway desk;
    QString error;
    QVERIFY2(proxy.Open(desk, direct.Params(), &error), qPrintable(error));
    const EntryHeader header{"D1", "W", "K1", "01"};
    auto press = [&] {
        QList<EntryRow> rows = {Out("A", "15", "2")};
        return SaveOutboundEntry(desk, nullptr, header, rows, Same, false, kTime);
    };
    // Sets whether the cut COMMIT reaches the server and whether the server can be reached
    // afterwards.
    proxy.Arm(reachesServer, serverAfter);
    const EntrySaveResult first = press();
    // The connection was cut exactly once.
    QCOMPARE(proxy.cut.load(), 1);
    // The direct connection tells whether the first press was really stored.
    const bool stored = test::DumpRows(direct, "SELECT COUNT(*) FROM CK") == QStringList{"1"};
    QCOMPARE(stored, reachesServer);
    QCOMPARE(first.ok, told.isEmpty());
    if (!first.ok)
        QVERIFY2(first.error.startsWith(told), qPrintable(first.error));
    // Told "not saved", the user presses again; told it is not known, the
    // user looks first and finds it stored.
    if (!first.ok && !stored) {
        // Clears refuseAfterCut before the desk reopens, so the second press gets through.
        proxy.refuseAfterCut = false;
        QVERIFY2(desk.Reopen(&error), qPrintable(error));
        QVERIFY(press().ok);
    }
    // Whichever way the first press ended, 2 are sold exactly once, and the stock goes 10 − 2 = 8.
    QCOMPARE(test::DumpRows(direct, "SELECT SUM(出库数量) FROM CK"), QStringList{"2"});
    QCOMPARE(test::DumpRows(direct, "SELECT 库存 FROM KC WHERE 条码 = 'A' AND 仓库 = 'W'"), QStringList{"8"});
}

QTEST_GUILESS_MAIN(SalesEntryTest)
#include "test_sales_entry.moc"
