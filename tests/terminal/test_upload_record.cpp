/*
 * Checks how upload records are parsed: a dash-separated head before the first '|', then comma
 * fields after it. ReadUploadLine maps a record into an UploadLine, and SplitUploadRecord is
 * compared against a reference split that appends a separator. Base64Decode is tested on its own,
 * covering junk, padding, the GBK text it yields and its length limit. It is then tested again
 * through ReadUploadLine with decoding turned on.
 */
#include "core/gbk.h"
#include "terminal/upload_record.h"

#include <QtTest>

using namespace vkt;

// The data-driven slots pair each *_data table with a body that fetches its columns; QTest runs
// the body once per row.
class UploadRecordTest : public QObject {
    Q_OBJECT
private slots:
    void lineValues_data();
    void lineValues();
    void splitAsWithSeparatorAppended_data();
    void splitAsWithSeparatorAppended();
    void productRow();
    void base64_data();
    void base64();
    void base64Fields();
};

void UploadRecordTest::lineValues_data()
{
    QTest::addColumn<QString>("record");
    // kind|document|warehouse|target|customer|barcode|employee|time|qty|length|start
    QTest::addColumn<QString>("expected");
    QTest::newRow("inbound") << "RK-DH001-CK001|AB12345678,2,2024/01/05 10:00:00,01"
                             << "RK|DH001|CK001|||AB12345678|01|2024/01/05 10:00:00|2|0|0";
    // Comma field 6 becomes length and field 7 becomes start: AB12345678 is field 0, so "6" and
    // "2" land on the 6 and 2 in the expected text.
    QTest::newRow("cut fields") << "RK-DH001-CK001|AB12345678,2,2024/01/05 10:00:00,01,,,6,2"
                                << "RK|DH001|CK001|||AB12345678|01|2024/01/05 10:00:00|2|6|2";
    // With no fourth head item, an outbound record gets a fixed default customer name.
    QTest::newRow("outbound without customer") << "CK-DH002-CK001|X1,1,t,01"
                                               << "CK|DH002|CK001||普通客户|X1|01|t|1|0|0";
    // Head items are trimmed, so " K9 " is read as K9.
    QTest::newRow("outbound customer") << "CK-DH002-CK001- K9 |X1,1,t,01" << "CK|DH002|CK001||K9|X1|01|t|1|0|0";
    // For the YD kind, head item 1 is the document, and no warehouse is read.
    QTest::newRow("order check") << "YD-OR7|AB12345678,1,2024/01/05 10:00:00,01"
                                 << "YD|OR7||||AB12345678|01|2024/01/05 10:00:00|1|0|0";
    QTest::newRow("transfer") << "YK-D1-CK001-CK002|B,3,t,02" << "YK|D1|CK001|CK002||B|02|t|3|0|0";
    // A transfer without its target: the reading stops before the barcode.
    QTest::newRow("transfer short head") << "YK-D1|B,3,t,02" << "YK|D1|||||||3|0|0";
    // With no comma fields, quantity stays empty while length and start still default to "0".
    QTest::newRow("no bar") << "RK-DH001-CK001" << "RK|DH001|CK001|||||||0|0";
    QTest::newRow("no warehouse") << "RK-DH001|A,1,t,01" << "RK|DH001||||A|01|t|1|0|0";
    QTest::newRow("one comma field") << "RK-DH001-CK001|AB12345678" << "RK|DH001|CK001|||AB12345678||||0|0";
    // Blanks and tabs around head items and comma fields are trimmed.
    QTest::newRow("blanks trimmed") << "RK- DH001 - CK001 |\tAB ,2, t ,01 " << "RK|DH001|CK001|||AB|01|t|2|0|0";
    QTest::newRow("lower-case kind") << "rk-DH001-CK001|A,1,t,01" << "rk|DH001|CK001|||A|01|t|1|0|0";
    // Only the text between the first and second '|' is read as comma fields.
    QTest::newRow("second bar ignored") << "RK-D-W|A,1,t,01|B,2" << "RK|D|W|||A|01|t|1|0|0";
    // The text to type is read by the applier from comma field 1.
    QTest::newRow("keyboard") << "PS|ABC123" << "PS|||||||||0|0";
}

void UploadRecordTest::lineValues()
{
    QFETCH(QString, record);
    QFETCH(QString, expected);
    // False turns off Base64 decoding of the fields.
    const UploadLine l = ReadUploadLine(record, false);
    // Joining the eleven fields with '|' lets a single compare check them all and show the whole
    // line on failure.
    const QString got = QStringList{l.kind,     l.document, l.warehouse, l.targetWarehouse, l.customer, l.barcode,
                                    l.employee, l.time,     l.quantityText, l.lengthText, l.startText}
                            .join('|');
    QCOMPARE(got, expected);
}

void UploadRecordTest::splitAsWithSeparatorAppended_data()
{
    QTest::addColumn<QString>("record");
    QTest::newRow("null") << QString();
    QTest::newRow("empty") << QString("");
    const char *records[] = {"RK-DH001-CK001|AB12345678,2,2024/01/05 10:00:00,01",
                             "RK-D-W|A,1,t,01|B,2",
                             "RK-DH001-CK001",
                             "|",
                             "||",
                             "-",
                             "RK-|,",
                             "RK--X||,,",
                             "RK-D-W|",
                             ",|-",
                             "PS|ABC123",
                             "CK-单据-仓库- 客户 |条码,1,t,01,,,,"};
    for (const char *r : records)
        QTest::newRow(r) << QString::fromUtf8(r);
}

void UploadRecordTest::splitAsWithSeparatorAppended()
{
    // The split appends one empty item to each list, as splitting the text
    // with a separator appended did; empty items are empty, not null (a
    // null text binds as NULL).
    QFETCH(QString, record);
    // Appending the separator before splitting always leaves one empty item at the end: "RK-D-W|"
    // splits into "RK-D-W", "", "".
    const QStringList parts = (record + QLatin1Char('|')).split(QLatin1Char('|'));
    const QStringList head = (parts.at(0) + QLatin1Char('-')).split(QLatin1Char('-'));
    // parts.size() > 2 only when the record has its own '|'. "RK-DH001-CK001" gives two parts, so
    // its comma text stays null.
    const QString commaText = parts.size() > 2 ? parts.at(1) : QString();
    const QStringList fields = (commaText + QLatin1Char(',')).split(QLatin1Char(','));
    const SplitRecord got = SplitUploadRecord(record);
    // QCOMPARE treats null and empty QStrings as equal, so the null flags are compared separately.
    auto nulls = [](const QStringList &l) {
        QList<bool> n;
        for (const QString &s : l)
            n << s.isNull();
        return n;
    };
    QCOMPARE(got.head, head);
    QCOMPARE(nulls(got.head), nulls(head));
    QCOMPARE(got.kind, head.at(0));
    QCOMPARE(got.kind.isNull(), head.at(0).isNull());
    QCOMPARE(got.commaText, commaText);
    QCOMPARE(got.commaText.isNull(), commaText.isNull());
    QCOMPARE(got.fields, fields);
    QCOMPARE(nulls(got.fields), nulls(fields));
}

void UploadRecordTest::productRow()
{
    // UD records are read as product rows taken from the comma fields.
    const UploadLine l = ReadUploadLine("UD|AB12345678,Pen,,,,1.5,2.5,pcs,,,", false);
    QCOMPARE(l.productValues,
             QStringList({"AB12345678", "Pen", "", "", "", "1.5", "2.5", "pcs", "", "", ""}));
    const UploadLine shortRow = ReadUploadLine("UD|AB", false);
    // A short row is padded to eleven product values.
    QCOMPARE(shortRow.productValues.size(), 11);
    QCOMPARE(shortRow.productValues.at(0), QString("AB"));
    QCOMPARE(shortRow.productValues.at(10), QString());
}

void UploadRecordTest::base64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << "QUIxMjM=" << true << "AB123";
    // A blank in the input is read as '+', so a '+' that became a blank in transit still decodes.
    QTest::newRow("blank for plus") << QString::fromLatin1(QByteArray("+/8=").toBase64()).replace('+', ' ') << true
                                    << "+/8=";
    QTest::newRow("gbk") << QString::fromLatin1(ToGbk("仓库一").toBase64()) << true << "仓库一";
    // Characters outside the Base64 alphabet, including the newline, are skipped rather than
    // failing the decode.
    QTest::newRow("junk skipped") << "QU!Ix\nMj#M=" << true << "AB123";
    // "QUIx" decodes to AB1; the two leftover characters "Mj" do not form a full group and are
    // dropped.
    QTest::newRow("unfinished group dropped") << "QUIxMj" << true << "AB1";
    // The decoded bytes are cut at the first zero byte.
    QTest::newRow("zero ends text") << QString::fromLatin1(QByteArray("AB\0CD", 5).toBase64()) << true << "AB";
    // 1368 characters would decode to 1026 bytes, which is rejected; 1364 characters decode to
    // 1023 bytes and are accepted.
    QTest::newRow("too long") << QString(1368, 'A') << false << "";
    QTest::newRow("just fits") << QString(1364, 'Q') << true << QString();
}

void UploadRecordTest::base64()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, decoded);
    QString out;
    QCOMPARE(Base64Decode(text, &out), ok);
    // A null expected text means only the return value is checked.
    if (ok && !decoded.isNull())
        QCOMPARE(out, decoded);
}

void UploadRecordTest::base64Fields()
{
    // 200 bytes encode to 268 Base64 characters, so the barcode is long both before and after
    // decoding.
    const QString bar = QString::fromLatin1(QByteArray(200, 'X').toBase64());
    const QString rec = QStringLiteral("RK-%1-CK001|%2,2,2024/01/05,%3")
                            .arg(QString::fromLatin1(ToGbk("单1").toBase64()), bar,
                                 QString::fromLatin1(QByteArray("01").toBase64()));
    const UploadLine l = ReadUploadLine(rec, true);
    QCOMPARE(l.document, QString("单1"));
    QCOMPARE(l.barcode, QString(150, 'X'));          // cut to 150 bytes
    QCOMPARE(l.employee, QString("01"));
    QCOMPARE(l.time, QString("2024/01/05"));          // never decoded
    QString ck001;
    Base64Decode("CK001", &ck001);
    QCOMPARE(l.warehouse, ck001);                     // not Base64, decoded all the same
    // Without decoding, the 200-character barcode comes through whole, so the 150 cut applies only
    // to decoded text.
    QCOMPARE(ReadUploadLine(QStringLiteral("RK-D-W|%1,1").arg(QString(200, 'Y')), false).barcode, QString(200, 'Y'));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(UploadRecordTest)
#include "test_upload_record.moc"
