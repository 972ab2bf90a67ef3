// The handheld files' line order and the product field table.
#include "core/gbk.h"
#include "core/product_lines.h"

#include <QtTest>

using namespace vkt;

// Only compare reads a data table (compare_data's rows); sort and fieldNames check one fixed case
// each.
class ProductLinesTest : public QObject
{
    Q_OBJECT
  private slots:
    void compare_data();
    void compare();
    void sort();
    void fieldNames();
};

void ProductLinesTest::compare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign"); // of the comparison of a with b
    // Trimming leaves "b" against "a", so a sorts after b and the sign is 1.
    QTest::newRow("blanks do not count") << "  b" << "a  " << 1;
    QTest::newRow("a beginning sorts first") << "A" << "AB" << -1;
    QTest::newRow("digit before Chinese") << "9号" << "电饭煲" << -1;
    QTest::newRow("only blanks differ") << " 电饭煲\t" << "电饭煲  " << 0;
    // The carriage return, newline and \x01 at the ends are cut like blanks, leaving "X" against
    // "X".
    QTest::newRow("control characters trimmed") << "\r\nX\x01" << "X" << 0;
    // Bytes are compared as they are: 'a' (0x61) is above 'B' (0x42), so the sign is 1.
    QTest::newRow("no case folding") << "a" << "B" << 1;
    // By GBK bytes, not by Unicode: 啊 (B0A1) before 一 (D2BB), though U+4E00 < U+554A.
    QTest::newRow("GBK byte order") << "一" << "啊" << 1;
    // Both trim to nothing, so they compare equal.
    QTest::newRow("both empty") << "" << "   " << 0;
}

void ProductLinesTest::compare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const QStringList list{a, b};
    // Only the sign of a comparison is fixed, so any result is folded to -1, 0 or 1; for example 5
    // becomes 1.
    const auto sgn = [](int v) { return (v > 0) - (v < 0); };
    QCOMPARE(sgn(CompareTrimmedLines(list, 0, 1)), sign);
    // Swapping the two indexes must flip the sign.
    QCOMPARE(sgn(CompareTrimmedLines(list, 1, 0)), -sign);
    // The byte-string overload must agree with the list-and-index form.
    QCOMPARE(sgn(CompareTrimmedLines(ToGbk(a), ToGbk(b))), sign);
}

void ProductLinesTest::sort()
{
    QStringList lines{"电饭煲", "  b", "a  ", "AB", "A", "9号"};
    SortTrimmedLines(lines);
    // Lines are ordered by their trimmed text but keep their blanks. The digit byte 0x39 comes
    // before the letters, and upper case comes before lower case. "电饭煲" goes last because a GBK
    // double-byte character's lead byte is above every ASCII byte.
    QCOMPARE(lines, (QStringList{"9号", "A", "AB", "a  ", "  b", "电饭煲"}));
}

void ProductLinesTest::fieldNames()
{
    QCOMPARE(ProductFieldNames(), (QStringList{"条码", "名称", "货号", "规格", "型号", "进价", "售价", "单位", "备注一",
                                               "备注二", "备注三"}));
}

QTEST_GUILESS_MAIN(ProductLinesTest)
#include "test_product_lines.moc"
