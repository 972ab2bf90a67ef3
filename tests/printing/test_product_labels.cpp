// Product labels, byte for byte: written through the printer port into a
// pseudo-terminal pair and read back on the far end; a recording port where
// the run's order, a closed port or a failing write matters.
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/receipt_port.h"
#include "core/serial_printer.h"
#include "printing/product_labels.h"
#include "printing/report_layout.h"
#include "pty_printer.h"
#include "recording_port.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;
using test::RecordingPort;

namespace
{

using Product = QStringList; // the eleven fields, 条码 .. 备注三

// Builds one product's eleven fields in column order. Only the code, the name and the two prices
// vary; field 9 is always empty, which shows as an empty value in the defaults row.
Product P(const QString &code, const QString &name, const QString &purchase = QStringLiteral("1500"),
          const QString &sale = QStringLiteral("1999.5"))
{
    return {code, name, "BX-1", "300L", "BCD-300", purchase, sale, "台", "备一", "", "备三"};
}

// Expected bytes of one QR command: a fixed prefix, then the code length as low byte then high
// byte, then the code. For example 13 bytes give 0D 00 and 256 bytes give 00 01.
QByteArray Qr(const QByteArray &code)
{
    return QByteArray("\x1b\x33\x21\x1d\x6b\x61\x08\x04", 8) + char(code.size() % 256) + char(code.size() / 256) + code;
}

// Expected barcode block: a fixed prefix, one length byte, the code and CRLF. The single byte only
// fits codes up to 255 bytes.
QByteArray Bars(const QByteArray &code)
{
    return QByteArray("\x1d\x77\x02\x1d\x48\x32\x1d\x68\x40\x1d\x6b\x49", 12) + char(code.size()) + code + "\r\n";
}

// One text line as the printer receives it: caption, a colon, two spaces, the value and CRLF,
// encoded in GBK.
QByteArray Line(const QString &caption, const QString &value)
{
    return ToGbk(caption + QStringLiteral(":  ") + value + QStringLiteral("\r\n"));
}

// Three dash lines close every QR label.
const QByteArray kDashes("----\r\n----\r\n----\r\n");

// Turns products into the ProductRowsSource that the Search hook returns, with eleven captions in
// the same order as P's fields.
ProductRowsSource Source(const QList<Product> &products)
{
    ReportRows rows;
    rows.name = QStringLiteral("JBZL");
    rows.columns =
        QStringList{"条码", "名称", "货号", "规格", "型号", "进价", "售价", "单位", "备注一", "备注二", "备注三"};
    for (const Product &p : products)
        rows.rows << QVector<QVariant>(p.begin(), p.end());
    return ProductsFromRows(rows);
}

// A run that answers Yes and records what it was asked and told.
struct Run {
    // asked and told collect what Ask and Tell received. searches counts Search calls.
    // portOpenAtSearch keeps the port state seen by the last search.
    QStringList asked, told;
    int searches = 0;
    bool portOpenAtSearch = false;
    LabelRunResult result;

    // Runs RunLabelPrint with a fresh IniSettings, so it reads whatever Settings last wrote.
    // answer is what Ask returns, and priceRight is passed through as given.
    void Go(LabelKind kind, ReceiptPort &port, const QList<Product> &products,
            const QString &priceRight = QStringLiteral("show"), bool answer = true)
    {
        LabelPrintHooks hooks;
        // The hooks capture this Run, port and products by reference and record into the Run's
        // fields.
        hooks.Ask = [&](const QString &q) {
            asked << q;
            return answer;
        };
        hooks.Tell = [&](const QString &m) { told << m; };
        hooks.Search = [&]() {
            ++searches;
            portOpenAtSearch = port.IsOpen();
            return Source(products);
        };
        result = RunLabelPrint(kind, IniSettings(), port, priceRight, hooks);
    }
};

} // namespace

// One pseudo-terminal printer line is shared by all test functions, because it is opened in
// initTestCase rather than init. Each test must therefore leave nothing unread on the far end.
class ProductLabelsTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();

    void labels_data();
    void labels();
    void hundredProductsOneQuestion_data();
    void hundredProductsOneQuestion();
    void portClosed_data();
    void portClosed();
    void answerNo();
    void writeFailureStopsTheRun();
    void overlongCodesSkipped();
    void buildBarcodeCommand_data();
    void buildBarcodeCommand();
    void labelChoice_data();
    void labelChoice();

  private:
    void Settings(const QString &lines);
    std::unique_ptr<test::TempDataFolder> folder_;
    std::unique_ptr<test::PrinterOnPty> line_;
    QSerialPort *far_ = nullptr;
    SerialPrinter *printer_ = nullptr;
};

void ProductLabelsTest::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    line_ = std::make_unique<test::PrinterOnPty>();
    // An empty string means the pair is open; any other text is the reason it failed.
    const QString why = line_->Open();
    // Only the "no socat" reason skips the whole class; any other reason fails it.
    if (why == QLatin1String("no socat"))
        QSKIP("socat could not make a pseudo-terminal pair");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // far_ and printer_ point into line_ and stay valid until cleanupTestCase resets it.
    far_ = line_->far.get();
    printer_ = &line_->printer;
}

void ProductLabelsTest::cleanupTestCase()
{
    line_.reset();
}

// Writes the [Sys] header plus the given lines. An empty string gives a section with no keys,
// which the rows call never saved.
void ProductLabelsTest::Settings(const QString &lines)
{
    folder_->WriteSettings(QStringLiteral("[Sys]\n") + lines);
}

void ProductLabelsTest::labels_data()
{
    QTest::addColumn<QString>("settings"); // lines of [Sys]
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<QList<Product>>("products");
    QTest::addColumn<QByteArray>("want");
    // The kinds are stored as int so they go through QFETCH without a LabelKind metatype.
    const int qr = int(LabelKind::Qr), bar = int(LabelKind::Barcode);
    const QString show = QStringLiteral("show");
    const Product tv = P("6901234567892", "电视机");
    // code lists field numbers; codexls gives the captions in the same order.
    const QString six = QStringLiteral("code=0,1,6\ncodexls=条码,名称,售价\n");
    // The QR label prints only the first two entries of code as lines, so the 6 gives no line. The
    // barcode row below prints the code as bars and starts its lines at the second entry.
    QTest::newRow("QR 0,1,6") << six << qr << show << QList<Product>{tv}
                              << Qr("6901234567892") + Line("条码", "6901234567892") + Line("名称", "电视机") + kDashes;
    QTest::newRow("1-D 0,1,6") << six << bar << show << QList<Product>{tv}
                               << Bars("6901234567892") + Line("名称", "电视机") + Line("售价", "1999.5") + "\r\n\r\n";
    const QString none = QStringLiteral("code=0,1,-1\ncodexls=条码,名称,\n");
    // With -1 as the third entry neither kind prints a third line.
    QTest::newRow("QR 0,1,-1") << none << qr << show << QList<Product>{tv}
                               << Qr("6901234567892") + Line("条码", "6901234567892") + Line("名称", "电视机") +
                                      kDashes;
    QTest::newRow("1-D 0,1,-1") << none << bar << show << QList<Product>{tv}
                                << Bars("6901234567892") + Line("名称", "电视机") + "\r\n\r\n";
    // A 13-byte code: QR length bytes 0D 00, barcode length byte 0D.
    QTest::newRow("QR 13 bytes") << none << qr << show << QList<Product>{P("6901234567892", "A")}
                                 << QByteArrayLiteral("\x1b\x33\x21\x1d\x6b\x61\x08\x04\x0d\x00"
                                                      "6901234567892"
                                                      "\xcc\xf5\xc2\xeb:  6901234567892\r\n"
                                                      "\xc3\xfb\xb3\xc6:  A\r\n----\r\n----\r\n----\r\n");
    QTest::newRow("1-D 13 bytes") << none << bar << show << QList<Product>{P("6901234567892", "A")}
                                  << QByteArray("\x1d\x77\x02\x1d\x48\x32\x1d\x68\x40\x1d\x6b\x49\x0d"
                                                "6901234567892\r\n"
                                                "\xc3\xfb\xb3\xc6:  A\r\n\r\n\r\n");
    // Spaces around captions and values are trimmed: "  P7 " prints as P7 and " 88 " as 88.
    QTest::newRow("trimmed captions and values") << QStringLiteral("code=0,1,6\ncodexls= 条码 ,名称  ,售价 \n") << bar
                                                 << show << QList<Product>{P("  P7 ", " 冰箱 ", "1", " 88 ")}
                                                 << Bars("P7") + Line("名称", "冰箱") + Line("售价", "88") + "\r\n\r\n";
    // Never saved: fields 0..10 and an empty entry; the QR captions are
    // empty, the barcode's three captions run out after the second line.
    QTest::newRow("QR defaults") << QString() << qr << show << QList<Product>{tv}
                                 << Qr("6901234567892") + Line("", "6901234567892") + Line("", "电视机") + kDashes;
    QTest::newRow("1-D defaults") << QString() << bar << show << QList<Product>{tv}
                                  << Bars("6901234567892") + Line("", "电视机") + Line("", "BX-1") + Line("", "300L") +
                                         Line("", "BCD-300") + Line("", "1500") + Line("", "1999.5") + Line("", "台") +
                                         Line("", "备一") + Line("", "") + Line("", "备三") + "\r\n\r\n";
    // The entries 11, x and the empty one are dropped together with their captions, so 售价 still
    // pairs with 6.
    QTest::newRow("numbers outside 0..10 skipped")
        << QStringLiteral("code=0,1,11,x,,6\ncodexls=条码,名称,甲,乙,丙,售价\n") << bar << show << QList<Product>{tv}
        << Bars("6901234567892") + Line("名称", "电视机") + Line("售价", "1999.5") + "\r\n\r\n";
    // A 20-byte code is sent whole, length byte 14 hex.
    QTest::newRow("20-byte code whole") << none << bar << show << QList<Product>{P("12345678901234567890", "长码")}
                                        << Bars("12345678901234567890") + Line("名称", "长码") + "\r\n\r\n";
    // The length is counted in GBK bytes: 电视A is five bytes, not three characters.
    QTest::newRow("GBK code length") << none << qr << show << QList<Product>{P("电视A", "B")}
                                     << Qr(ToGbk("电视A")) + Line("条码", "电视A") + Line("名称", "B") + kDashes;
    const QString price = QStringLiteral("code=0,1,5\ncodexls=条码,名称,进价\n");
    // With "show" the purchase price (field 5) prints; with "unshow" its line is left out.
    QTest::newRow("purchase price shown")
        << price << bar << show << QList<Product>{tv}
        << Bars("6901234567892") + Line("名称", "电视机") + Line("进价", "1500") + "\r\n\r\n";
    QTest::newRow("purchase price hidden") << price << bar << "unshow" << QList<Product>{tv}
                                           << Bars("6901234567892") + Line("名称", "电视机") + "\r\n\r\n";
    // With code=5,1 the hidden purchase price removes the first QR line, and only the name line
    // remains.
    QTest::newRow("QR purchase price hidden")
        << QStringLiteral("code=5,1\ncodexls=进价,名称\n") << qr << "unshow" << QList<Product>{tv}
        << Qr("6901234567892") + Line("名称", "电视机") + kDashes;
    // A value a terminal stored may hold any byte: ESC p 0 t1 t2 would open the
    // cash drawer, so the text lines drop what is below 0x20.
    QTest::newRow("control bytes in a stored value")
        << six << bar << show << QList<Product>{P("6901234567892", "电\x1bp0\x19\x19视机\x7f")}
        << Bars("6901234567892") + Line("名称", "电p0视机") + Line("售价", "1999.5") + "\r\n\r\n";
    // Labels follow one another in product order, each ending as a single label does.
    QTest::newRow("two products in order") << six << qr << show << QList<Product>{P("A1", "甲"), P("B2", "乙")}
                                           << Qr("A1") + Line("条码", "A1") + Line("名称", "甲") + kDashes + Qr("B2") +
                                                  Line("条码", "B2") + Line("名称", "乙") + kDashes;
}

// Writes through the real serial printer and reads exactly want.size() bytes from the far end of
// the line.
void ProductLabelsTest::labels()
{
    QFETCH(QString, settings);
    QFETCH(int, kind);
    QFETCH(QString, priceRight);
    QFETCH(QList<Product>, products);
    QFETCH(QByteArray, want);
    Settings(settings);
    SerialPrinterPort port(*printer_);
    Run run;
    run.Go(LabelKind(kind), port, products, priceRight);
    // A run that succeeds tells the user nothing.
    QCOMPARE(run.told, QStringList());
    QCOMPARE(run.result.printed, products.size());
    QCOMPARE(test::ReadBytes(*far_, want.size()), want);
    // Nothing more came.
    far_->waitForReadyRead(100);
    QCOMPARE(far_->readAll(), QByteArray());
}

void ProductLabelsTest::hundredProductsOneQuestion_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("QR") << int(LabelKind::Qr);
    QTest::newRow("1-D") << int(LabelKind::Barcode);
}

// A hundred products lead to one question, one search and a byte stream that joins all hundred
// labels in order.
void ProductLabelsTest::hundredProductsOneQuestion()
{
    QFETCH(int, kind);
    Settings(QStringLiteral("code=0,1,-1\ncodexls=条码,名称,\n"));
    QList<Product> products;
    QByteArray want;
    for (int i = 0; i < 100; ++i) {
        // Codes run C000 to C099, zero-padded to three digits.
        const QString code = QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0'));
        products << P(code, QStringLiteral("商品%1").arg(i));
        want += kind == int(LabelKind::Qr)
                    ? Qr(code.toLatin1()) + Line("条码", code) + Line("名称", QStringLiteral("商品%1").arg(i)) + kDashes
                    : Bars(code.toLatin1()) + Line("名称", QStringLiteral("商品%1").arg(i)) + "\r\n\r\n";
    }
    SerialPrinterPort port(*printer_);
    Run run;
    run.Go(LabelKind(kind), port, products);
    // The question text depends on the label kind.
    QCOMPARE(run.asked, QStringList{kind == int(LabelKind::Qr) ? kQrLabelQuestion : kBarcodeLabelQuestion});
    QCOMPARE(run.searches, 1);
    QCOMPARE(run.result.printed, 100);
    QCOMPARE(test::ReadBytes(*far_, want.size()), want);
}

void ProductLabelsTest::portClosed_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("searches"); // QR checks the port first, the barcode after its search
    QTest::newRow("QR") << int(LabelKind::Qr) << 0;
    QTest::newRow("1-D") << int(LabelKind::Barcode) << 1;
}

// A closed recording port gets the connect message and no write. Then a real printer that was
// never opened gives kLabelPortClosed and nothing on the line.
void ProductLabelsTest::portClosed()
{
    QFETCH(int, kind);
    QFETCH(int, searches);
    Settings(QString());
    RecordingPort port;
    port.open = false;
    Run run;
    run.Go(LabelKind(kind), port, {P("A1", "甲")});
    // The QR run says this before searching; the barcode run says it after one search.
    QCOMPARE(run.told, QStringList{QStringLiteral("请先连接打印机（打开串口）")});
    QCOMPARE(run.searches, searches);
    QVERIFY(port.writes.isEmpty());
    // The real port closed: not a byte on the line either.
    SerialPrinter closed;
    SerialPrinterPort closedPort(closed);
    Run again;
    again.Go(LabelKind(kind), closedPort, {P("A1", "甲")});
    QCOMPARE(again.told, QStringList{kLabelPortClosed});
    far_->waitForReadyRead(100);
    QCOMPARE(far_->readAll(), QByteArray());
}

// When Ask returns false the run stops after its single question, before any search, message or
// write.
void ProductLabelsTest::answerNo()
{
    RecordingPort port;
    Run run;
    run.Go(LabelKind::Qr, port, {P("A1", "甲")}, QStringLiteral("show"), false);
    QCOMPARE(run.asked.size(), 1);
    QCOMPARE(run.searches, 0);
    QVERIFY(run.told.isEmpty());
    QVERIFY(port.writes.isEmpty());
}

// The third label's write fails: the run stops there and says which product.
void ProductLabelsTest::writeFailureStopsTheRun()
{
    Settings(QString());
    RecordingPort port;
    // Only two writes are recorded and two labels are counted, so the run stopped at the third
    // product.
    port.failFrom = 2;
    Run run;
    run.Go(LabelKind::Barcode, port, {P("A1", "甲"), P("B2", "乙"), P("C3", "丙"), P("D4", "丁")});
    QCOMPARE(port.writes.size(), 2);
    QCOMPARE(run.result.printed, 2);
    QCOMPARE(run.told.size(), 1);
    // The message names the product by its position, 3, and by its code, C3, and also contains "3
    // of".
    QVERIFY2(run.told.first().contains(QStringLiteral("第 3 个商品（C3）")), qPrintable(run.told.first()));
    QVERIFY(run.told.first().contains(QStringLiteral("3 of")));
}

// One length byte holds 255: a longer code is left out, the rest print, and
// one message at the end names every code left out.
void ProductLabelsTest::overlongCodesSkipped()
{
    Settings(QStringLiteral("code=0,1,-1\ncodexls=条码,名称,\n"));
    // long1 is 256 ASCII bytes and long2 is 130 two-byte GBK characters; fits is exactly 255
    // bytes, the most one length byte holds.
    const QString long1(256, QLatin1Char('7')), long2 = QString(130, QChar(0x7535)); // 260 GBK bytes
    const QString fits(255, QLatin1Char('8'));
    RecordingPort port;
    Run run;
    // The skipped codes come first and third, so the labels printed are fits and A1.
    run.Go(LabelKind::Barcode, port, {P(long1, "甲"), P(fits, "乙"), P(long2, "丙"), P("A1", "丁")});
    QCOMPARE(run.result.printed, 2);
    QCOMPARE(port.writes.size(), 2);
    // The first write is the 255-byte label, with length byte FF.
    QCOMPARE(port.writes.at(0), Bars(fits.toLatin1()) + Line("名称", "乙") + "\r\n\r\n");
    // Skipped codes are listed in input order.
    QCOMPARE(run.result.skippedCodes, (QStringList{long1, long2}));
    QCOMPARE(run.told.size(), 1);
    QVERIFY(run.told.first().contains(long1) && run.told.first().contains(long2));
    // The QR code has two length bytes: the same codes print there.
    RecordingPort qrPort;
    Run qr;
    qr.Go(LabelKind::Qr, qrPort, {P(long1, "甲")});
    QCOMPARE(qr.result.printed, 1);
    // A 256-byte code gets the QR length bytes 00 01.
    QVERIFY(qrPort.writes.first().startsWith(Qr(long1.toLatin1())));
    QVERIFY(qr.told.isEmpty());
}

void ProductLabelsTest::buildBarcodeCommand_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("want");
    QTest::newRow("13") << QByteArray("6901234567892")
                        << QByteArray("\x1d\x6b\x49\x0d"
                                      "6901234567892");
    QTest::newRow("20, not cut at 16") << QByteArray("ABCDEFGHIJKLMNOPQRST")
                                       << QByteArray("\x1d\x6b\x49\x14"
                                                     "ABCDEFGHIJKLMNOPQRST");
    // The size 4 is given because the zero length byte would end a const char* string.
    QTest::newRow("empty") << QByteArray() << QByteArray("\x1d\x6b\x49\x00", 4);
}

void ProductLabelsTest::buildBarcodeCommand()
{
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, want);
    // In every row the second argument appears as the third byte of the result.
    const QByteArray cmd = BuildBarcodeCommand(code, 0x49);
    QCOMPARE(cmd, want);
    // The result is always the three-byte prefix, one length byte and the code.
    QCOMPARE(cmd.size(), code.size() + 4);
}

// Only the third entry of code is parsed. A missing or non-numeric third entry gives -1, and
// "0,1,2,3" gives 2.
void ProductLabelsTest::labelChoice_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("choice");
    QTest::newRow("default") << "0,1,2,3" << 2;
    QTest::newRow("saved 6") << "0,1,6" << 6;
    QTest::newRow("saved none") << "0,1,-1" << -1;
    QTest::newRow("short") << "0,1" << -1;
    QTest::newRow("not a number") << "0,1,x" << -1;
}

void ProductLabelsTest::labelChoice()
{
    QFETCH(QString, code);
    QFETCH(int, choice);
    QCOMPARE(LabelChoiceFromCode(code), choice);
    // Each row starts from an empty [Sys], so nothing from the previous row is carried over.
    Settings(QString());
    IniSettings ini;
    QVERIFY(SaveLabelChoice(ini, choice, QStringLiteral(" 零售价 ")));
    IniSettings back;
    // The choice is saved as "0,1," plus its number, and the caption is trimmed before it is
    // written to codexls.
    QCOMPARE(back.Read(QStringLiteral("code")), QStringLiteral("0,1,") + QString::number(choice));
    QCOMPARE(back.Read(QStringLiteral("codexls")), QStringLiteral("条码,名称,零售价"));
    QCOMPARE(ReadLabelChoice(back), choice);
}

// QTEST_MAIN runs every private slot. The moc include is needed because the Q_OBJECT class is
// defined in this .cpp.
QTEST_MAIN(ProductLabelsTest)
#include "test_product_labels.moc"
