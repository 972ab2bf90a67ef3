// The serial receipt, byte for byte: written through the printer port into a
// pseudo-terminal pair and read back on the far end, and through a recording
// port where the grouping of the writes or a failing port matters.
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/serial_printer.h"
#include "pty_printer.h"
#include "recording_port.h"
#include "terminal/serial_receipt.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;
using test::RecordingPort;

namespace {

// Fixed clock passed to every WriteSerialReceipt call so the time line is reproducible. Head
// spells out the same moment as text, so changing one means changing the other.
const QDateTime kNow(QDate(2026, 12, 12), QTime(8, 30, 5));
// Thirty-two dashes. goldenBytes builds the same rule separately as raw bytes, so the width is
// pinned in both places.
const QString kRule(32, QLatin1Char('-'));
// Six CRLF pairs end every receipt, whether priced or not.
const QString kEnd = QStringLiteral("\r\n\r\n\r\n\r\n\r\n\r\n");

// Rows in the columns of the outbound view that the receipt reads.
ReportRows Lines(const QList<QVariantList> &rows)
{
    // Column order matters: Line fills values by position in this order, and the receipt's column
    // entries are 1-based indexes into it. So 1 is the barcode, 2 the name, 6 the purchase price,
    // 7 the sale price and 12 the quantity. The quantity column is found by its name, passed
    // separately to WriteSerialReceipt.
    ReportRows r;
    r.name = QStringLiteral("CK");
    r.columns = QStringList{"条码", "名称",   "货号",   "规格",   "型号",     "进价",    "售价",
                            "单位", "备注一", "备注二", "备注三", "出库数量", "员工编号"};
    for (const QVariantList &row : rows)
        r.rows << QVector<QVariant>(row.begin(), row.end());
    return r;
}

// barcode, name, purchase price, sale price, quantity, employee
QVariantList Line(const QVariant &code, const QVariant &name, const QVariant &purchase, const QVariant &sale,
                  const QVariant &qty, const QVariant &employee)
{
    // Positions 3 to 5 and 8 to 11 are fixed filler. A null and an empty string sit among the
    // remarks, so blank values of both kinds pass through every receipt.
    return {code, name, "HH-1", "300L", "BCD", purchase, sale, "台", "备一", QVariant(), "", qty, employee};
}

// The header ends with the rule and no line break, because each item line and the tail begin with
// their own CRLF.
QString Head(const QString &title, const QString &number)
{
    return title + QStringLiteral("\r\n单号：") + number + QStringLiteral("\r\n时间：2026-12-12 08:30:05\r\n") + kRule;
}

// Tail used when the price column is among the listed columns: rule, total, then the person taken
// from the last line's employee value.
QString Priced(const QString &total, const QString &person)
{
    return QStringLiteral("\r\n") + kRule + QStringLiteral("总  计：") + total + QStringLiteral("\r\n负责人：") +
           person + kEnd;
}

// Tail used when the price column is not listed, or the list is empty: no total line at all.
QString Unpriced(const QString &person)
{
    return QStringLiteral("\r\n") + kRule + QStringLiteral("负责人：") + person + kEnd;
}


} // namespace

// The pseudo-terminal is opened once and shared. Each test that writes through printer_ must read
// back exactly what it wrote, or the leftover bytes would lead the next test's read.
class TestSerialReceipt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void goldenBytes();
    void receipts_data();
    void receipts();
    void writesAreGrouped();
    void controlBytesNeverReachThePrinter();
    void refusedBeforeAnyByte_data();
    void refusedBeforeAnyByte();
    void stopsAtTheFault_data();
    void stopsAtTheFault();
    void priceRight_data();
    void priceRight();
    void settings_data();
    void settings();

private:
    // Owns the pseudo-terminal pair. far_ and printer_ point into it and stay valid only until
    // cleanupTestCase resets it.
    std::unique_ptr<test::PrinterOnPty> line_;
    QSerialPort *far_ = nullptr;
    SerialPrinter *printer_ = nullptr;
};

void TestSerialReceipt::initTestCase()
{
    line_ = std::make_unique<test::PrinterOnPty>();
    // Open returns an empty string on success and a reason otherwise. Only the missing-socat
    // reason skips; any other reason fails the run.
    const QString why = line_->Open();
    if (why == QLatin1String("no socat"))
        QSKIP("socat could not make a pseudo-terminal pair");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    far_ = line_->far.get();
    printer_ = &line_->printer;
}

void TestSerialReceipt::cleanupTestCase()
{
    // Closes both ends after the last test; far_ and printer_ dangle from here on.
    line_.reset();
}

// One receipt spelled out in bytes, so the GBK of the fixed texts is pinned too.
void TestSerialReceipt::goldenBytes()
{
    SerialPrinterPort port(*printer_);
    QString error;
    // No lines, and the price column is the only entry: the tail is priced with total 0 and an
    // empty person, because there is no last line to take an employee from.
    QVERIFY2(WriteSerialReceipt(port, "A", "D1", Lines({}), "出库数量", {"7"}, "7", &error, kNow), qPrintable(error));
    const QByteArray rule(32, '-');
    // Header, rule, then straight into CRLF plus rule since no item lines came between. The
    // escaped runs are the GBK bytes of the fixed labels.
    const QByteArray want = "A\r\n\xb5\xa5\xba\xc5\xa3\xba"
                            "D1\r\n\xca\xb1\xbc\xe4\xa3\xba"
                            "2026-12-12 08:30:05\r\n" +
                            rule + "\r\n" + rule +
                            "\xd7\xdc  \xbc\xc6\xa3\xba"
                            "0\r\n\xb8\xba\xd4\xf0\xc8\xcb\xa3\xba" +
                            QByteArray("\r\n\r\n\r\n\r\n\r\n\r\n");
    // ReadBytes takes exactly the expected count from the far end, so any extra bytes would
    // surface in a later test.
    QCOMPARE(test::ReadBytes(*far_, want.size()), want);
}

void TestSerialReceipt::receipts_data()
{
    // An empty string yields an empty list, not a list with one empty entry; refusedBeforeAnyByte
    // shows the latter is refused.
    QTest::addColumn<QString>("columns"); // as stored, split at "*"
    QTest::addColumn<QString>("price");
    QTest::addColumn<QList<QVariantList>>("rows");
    QTest::addColumn<QString>("expected");

    const QString h = Head("青梧数据有限公司", "DH100");
    const QVariantList fridge = Line("6901", "电冰箱", 1500.0, 19.9, 3.0, "07");

    QTest::newRow("no lines, priced") << "1*2*7"
                                      << "7" << QList<QVariantList>{} << h + Priced("0", "");
    QTest::newRow("no lines, unpriced") << "1*2*6"
                                        << "7" << QList<QVariantList>{} << h + Unpriced("");
    // A price column prints the value padded to 17 columns, then value*quantity: 19.9 has 4
    // characters plus 13 spaces, and 19.9*3 adds 59.7 to the total.
    QTest::newRow("default outbound, total in double")
        << "1*2*7"
        << "7" << QList<QVariantList>{fridge}
        << h + "\r\n6901\r\n电冰箱\r\n19.9" + QString(13, ' ') + "19.9*3" + Priced("59.7", "07");
    // With no columns, lines print nothing, yet the person still comes from the last line.
    QTest::newRow("empty column list") << ""
                                       << "7" << QList<QVariantList>{fridge, fridge} << h + Unpriced("07");
    // With an empty list the price column is never parsed, so even a non-numeric price passes.
    QTest::newRow("empty list converts nothing") << ""
                                                 << "abc" << QList<QVariantList>{fridge} << h + Unpriced("07");
    // Column 6 printed as a plain column: 1500.0 appears as 1500, and the unpriced tail follows
    // because 7 is not listed.
    QTest::newRow("price column absent") << "1*2*6"
                                         << "7" << QList<QVariantList>{fridge}
                                         << h + "\r\n6901\r\n电冰箱\r\n1500" + Unpriced("07");
    // Each occurrence of column 7 prints in the price layout, but the total stays 59.7 rather than
    // 119.4.
    QTest::newRow("price column listed twice, counted once")
        << "7*2*7"
        << "7" << QList<QVariantList>{fridge}
        << h + "\r\n19.9" + QString(13, ' ') + "19.9*3\r\n电冰箱\r\n19.9" + QString(13, ' ') + "19.9*3" +
               Priced("59.7", "07");
    // Blanks around entries and around the price column are trimmed before they are read as
    // numbers.
    QTest::newRow("blanks around numbers")
        << " 2 * 7 "
        << " 7" << QList<QVariantList>{fridge}
        << h + "\r\n电冰箱\r\n19.9" + QString(13, ' ') + "19.9*3" + Priced("59.7", "07");
    // 19.9*3 + 1299*0.5 = 59.7 + 649.5 = 709.2, and the person is the second line's 08.
    QTest::newRow("two lines, last line's employee")
        << "2*7"
        << "7" << QList<QVariantList>{fridge, Line("6902", "洗衣机", 900.0, 1299.0, 0.5, "08")}
        << h + "\r\n电冰箱\r\n19.9" + QString(13, ' ') + "19.9*3" + "\r\n洗衣机\r\n1299" + QString(13, ' ') +
               "1299*0.5" + Priced("709.2", "08");
    // 0.1 is 3 characters plus 14 spaces, and 0.1*0.1 totals as 0.01 with no trailing binary
    // digits.
    QTest::newRow("fractions print short") << "7"
                                           << "7" << QList<QVariantList>{Line("1", "x", 0.0, 0.1, 0.1, "01")}
                                           << h + "\r\n0.1" + QString(14, ' ') + "0.1*0.1" + Priced("0.01", "01");
    // The name as price column: 16 bytes get one space, 17 and more none; a
    // text that is no number counts 0 towards the total.
    QTest::newRow("long value, 16 bytes")
        << "2"
        << "2" << QList<QVariantList>{Line("1", "双门冰箱BCD-300W", 0.0, 1.0, 2.0, "01")}
        << h + "\r\n双门冰箱BCD-300W 双门冰箱BCD-300W*2" + Priced("0", "01");
    // One more byte reaches 17, so the value runs straight into its repeat with no space.
    QTest::newRow("long value, 17 bytes")
        << "2"
        << "2" << QList<QVariantList>{Line("1", "双门冰箱BCD-300WX", 0.0, 1.0, 2.0, "01")}
        << h + "\r\n双门冰箱BCD-300WX双门冰箱BCD-300WX*2" + Priced("0", "01");
    // A value past 17 bytes is neither wrapped nor cut, and gets no padding.
    QTest::newRow("long value, 40 bytes")
        << "1*2"
        << "2"
        << QList<QVariantList>{Line("690123456789012345678901234567890", "超大容量双开门风冷无霜变频节能电冰箱", 0.0,
                                    1.0, 1.0, "01")}
        << h +
               "\r\n690123456789012345678901234567890\r\n超大容量双开门风冷无霜变频节能电冰箱超大容量双开门风冷无霜变频"
               "节能电冰箱*1" +
               Priced("0", "01");
    // Spaces are counted on the trimmed value; the value is printed as it is.
    QTest::newRow("value with blanks") << "2"
                                       << "2" << QList<QVariantList>{Line("1", " 12 ", 0.0, 1.0, 2.0, "01")}
                                       << h + "\r\n 12 " + QString(15, ' ') + " 12 *2" + Priced("24", "01");
    // Null price prints empty with all 17 spaces, null quantity prints as 0, and the total stays
    // 0.
    QTest::newRow("null price and quantity")
        << "7"
        << "7" << QList<QVariantList>{Line("1", "x", 0.0, QVariant(), QVariant(), "01")}
        << h + "\r\n" + QString(17, ' ') + "*0" + Priced("0", "01");
}

void TestSerialReceipt::receipts()
{
    QFETCH(QString, columns);
    QFETCH(QString, price);
    QFETCH(QList<QVariantList>, rows);
    QFETCH(QString, expected);
    QStringList list;
    // Split only when non-empty, matching the data column's rule.
    if (!columns.isEmpty())
        list = columns.split(QLatin1Char('*'));
    SerialPrinterPort port(*printer_);
    QString error;
    QVERIFY2(WriteSerialReceipt(port, "青梧数据有限公司", "DH100", Lines(rows), "出库数量", list, price, &error, kNow),
             qPrintable(error));
    const QByteArray want = ToGbk(expected);
    const QByteArray got = test::ReadBytes(*far_, want.size());
    // The decoded text is compared first, so a mismatch shows readable text before the raw byte
    // comparison.
    QCOMPARE(FromGbk(got), expected);
    QCOMPARE(got, want);
}

// Header, one write per line (also an empty one), tail.
void TestSerialReceipt::writesAreGrouped()
{
    // RecordingPort keeps each write as its own entry, so the grouping of output into calls can be
    // checked.
    RecordingPort port;
    const ReportRows rows = Lines({Line("1", "a", 0.0, 2.0, 1.0, "01"), Line("2", "b", 0.0, 3.0, 1.0, "01")});
    QVERIFY(WriteSerialReceipt(port, "T", "N", rows, "出库数量", {"1"}, "7", nullptr, kNow));
    // Four writes: header, one per line, tail. Each line write starts with CRLF and carries only
    // its barcode.
    QCOMPARE(port.writes.size(), 4);
    QCOMPARE(port.writes.at(1), QByteArray("\r\n1"));
    QCOMPARE(port.writes.at(2), QByteArray("\r\n2"));
    port.writes.clear();
    // With no columns, each line still gets its own write, but that write is empty.
    QVERIFY(WriteSerialReceipt(port, "T", "N", rows, "出库数量", {}, "7", nullptr, kNow));
    QCOMPARE(port.writes.size(), 4);
    QCOMPARE(port.writes.at(1), QByteArray());
}

// A document number a terminal sent and the values it stored earlier can hold
// any byte; ESC p 0 t1 t2 would open the cash drawer.  Only the layout's own
// line breaks go out below 0x20.
void TestSerialReceipt::controlBytesNeverReachThePrinter()
{
    // ESC, 'p', NUL and two further control bytes.
    const QString kick = QStringLiteral("\x1bp") + QChar(0) + QStringLiteral("\x19\x19");
    RecordingPort port;
    // The name also carries DEL (0x7F), which is filtered as well.
    const ReportRows rows = Lines({Line("69" + kick + "01", "冰" + kick + "箱\x7f", 0.0, 2.0, 1.0, "0" + kick + "7")});
    QVERIFY(WriteSerialReceipt(port, "T" + kick, "NO" + kick + "X", rows, "出库数量", {"1", "2", "7"}, "7", nullptr,
                               kNow));
    const QString got = FromGbk(port.writes.join());
    QString layout = got;
    // Once the layout's CRLFs are removed, every remaining character must be printable and not
    // DEL.
    layout.remove(QStringLiteral("\r\n"));
    for (const QChar c : layout)
        QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7F, qPrintable(QString::number(c.unicode(), 16)));
    // Only the control bytes are dropped; the printable 'p' of the sequence stays where it was.
    QVERIFY(got.startsWith(QStringLiteral("Tp\r\n单号：NOpX\r\n")));
    QVERIFY(got.contains(QStringLiteral("\r\n69p01\r\n冰p箱\r\n")));
    QVERIFY(got.contains(QStringLiteral("负责人：0p7\r\n")));
}

void TestSerialReceipt::refusedBeforeAnyByte_data()
{
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("price");
    // Each row is refused up front: a non-numeric entry, an empty entry, a non-numeric price
    // column and an empty price column.
    QTest::newRow("entry no number") << QStringList{"1", "x"} << "7";
    QTest::newRow("empty entry") << QStringList{"1", "2", ""} << "7";
    QTest::newRow("price column no number") << QStringList{"1", "2", "7"} << "七";
    QTest::newRow("price column empty") << QStringList{"1"} << "";
}

void TestSerialReceipt::refusedBeforeAnyByte()
{
    QFETCH(QStringList, columns);
    QFETCH(QString, price);
    SerialPrinterPort port(*printer_);
    QString error;
    // The refusal must come before the header is written.
    QVERIFY(!WriteSerialReceipt(port, "T", "N", Lines({Line("1", "a", 0.0, 2.0, 1.0, "01")}), "出库数量", columns,
                                price, &error, kNow));
    QVERIFY(!error.isEmpty());
    // Nothing came before the marker.
    QVERIFY(printer_->Write("#END#"));
    QCOMPARE(test::ReadThrough(*far_, "#END#"), QByteArray("#END#"));
}

void TestSerialReceipt::stopsAtTheFault_data()
{
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("quantityColumn");
    QTest::addColumn<int>("failFrom");
    QTest::addColumn<int>("written"); // writes that went out before the stop
    // failFrom -1 never fails the port. Entry 12 and entry 0 are rejected while the first line is
    // built, after the header went out, so one write is recorded.
    QTest::newRow("column 12 at the first line") << QStringList{"1", "12"} << "出库数量" << -1 << 1;
    QTest::newRow("column 0") << QStringList{"0"} << "出库数量" << -1 << 1;
    // The quantity column is looked up by name; a name absent from the report stops the receipt at
    // the first line.
    QTest::newRow("no quantity column") << QStringList{"1"} << "入库数量" << -1 << 1;
    // failFrom is the index of the first failing write, and the failing write itself is not
    // recorded: 0 leaves none, 2 leaves header and first line.
    QTest::newRow("header write fails") << QStringList{"1"} << "出库数量" << 0 << 0;
    QTest::newRow("second line fails") << QStringList{"1"} << "出库数量" << 2 << 2;
    QTest::newRow("tail fails") << QStringList{"1"} << "出库数量" << 3 << 3;
}

// No tail after a fault, and the fault is reported.
void TestSerialReceipt::stopsAtTheFault()
{
    QFETCH(QStringList, columns);
    QFETCH(QString, quantityColumn);
    QFETCH(int, failFrom);
    QFETCH(int, written);
    RecordingPort port;
    port.failFrom = failFrom;
    const ReportRows rows = Lines({Line("1", "a", 0.0, 2.0, 1.0, "01"), Line("2", "b", 0.0, 3.0, 1.0, "01")});
    QString error;
    QVERIFY(!WriteSerialReceipt(port, "T", "N", rows, quantityColumn, columns, "7", &error, kNow));
    QVERIFY(!error.isEmpty());
    QCOMPARE(port.writes.size(), written);

    // An unknown column on a document without lines is never reached.
    if (failFrom < 0) {
        port.writes.clear();
        QVERIFY(WriteSerialReceipt(port, "T", "N", Lines({}), quantityColumn, columns, "7", &error, kNow));
        QCOMPARE(port.writes.size(), 2); // header and tail
    }
}

void TestSerialReceipt::priceRight_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("refused");
    // As the rows show, the check refuses whenever the column text contains the character 6
    // anywhere, even inside 16, and the right is not exactly "show". An empty right counts as not
    // shown.
    QTest::newRow("inbound default, unshow") << "1*2*6"
                                             << "unshow" << true;
    QTest::newRow("inbound default, show") << "1*2*6"
                                           << "show" << false;
    QTest::newRow("no 6, unshow") << "1*2*7"
                                  << "unshow" << false;
    QTest::newRow("6 inside a number") << "1*16"
                                       << "unshow" << true;
    QTest::newRow("rights never read") << "6"
                                       << "" << true;
    QTest::newRow("no 6, rights never read") << "1*2"
                                             << "" << false;
}

void TestSerialReceipt::priceRight()
{
    QFETCH(QString, columns);
    QFETCH(QString, right);
    QFETCH(bool, refused);
    QCOMPARE(ReceiptRefusedByPriceRight(columns, right), refused);
}

void TestSerialReceipt::settings_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("want"); // columns, price, title
    // Keys live under [Sys]: RK1 to RK3 for inbound and CK1 to CK3 for outbound, holding columns,
    // price column and title. Absent keys fall back to the defaults shown.
    QTest::newRow("inbound defaults") << "" << int(ReceiptKind::RK) << QStringList{"1*2*6", "7", "青梧数据有限公司"};
    QTest::newRow("outbound defaults") << "" << int(ReceiptKind::CK) << QStringList{"1*2*7", "7", "青梧数据有限公司"};
    // Values come back as stored; the title keeps its surrounding blanks.
    QTest::newRow("outbound set") << "CK1=2*7\nCK2=7\nCK3= 家电城 \n"
                                  << int(ReceiptKind::CK) << QStringList{"2*7", "7", " 家电城 "};
    // Keys that are present but empty give empty strings, not the defaults.
    QTest::newRow("present but empty") << "RK1=\nRK2=\nRK3=\n" << int(ReceiptKind::RK) << QStringList{"", "", ""};
}

void TestSerialReceipt::settings()
{
    QFETCH(QString, ini);
    QFETCH(int, kind);
    QFETCH(QStringList, want);
    // The test relies on IniSettings() reading the settings file that WriteSettings puts in this
    // temporary folder.
    test::TempDataFolder folder;
    folder.WriteSettings(QStringLiteral("[Sys]\n") + ini);
    const ReceiptSettings s = ReadReceiptSettings(IniSettings(), ReceiptKind(kind));
    QCOMPARE((QStringList{s.columns, s.priceColumn, s.title}), want);
}

// No GUI application is created. The moc include is required because Q_OBJECT is declared in this
// .cpp.
QTEST_GUILESS_MAIN(TestSerialReceipt)
#include "test_serial_receipt.moc"
