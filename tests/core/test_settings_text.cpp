/*
 * Checks the settings reader and writer against configinfo.ini in a temporary data folder, along
 * with the GBK conversions and the number formatting and parsing used for settings text. In that
 * file only the [Sys] section is read, and keys match with ASCII case ignored. A write must keep
 * comments and other sections in place, give the file CRLF line endings and leave it closed to
 * group and others. The data-driven rows pin the edges of the general number form: fixed notation
 * from 0.00001 up to 15 integer digits, and E notation outside that range.
 */
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/number_format.h"
#include "test_support.h"

#include <QFile>
#include <QtTest>

using namespace vkt;

class SettingsTextTest : public QObject {
    Q_OBJECT
private slots:
    void readRules();
    void writeKeepsOtherLinesAndIsPrivate();
    void gbkFileStillLoads();
    void gbkRoundTrip();
    void general_data();
    void general();
    void fixed6();
    void parse_data();
    void parse();
};

void SettingsTextTest::readRules()
{
    test::TempDataFolder data;
    // The key appears twice: "port=1" sits in [Other] and "PORT=20000" in [Sys], so the read must
    // pick the [Sys] line despite the difference in case.
    data.WriteSettings(QStringLiteral("[Other]\nport=1\n[Sys]\nPORT=20000\nempty=\n服务器名称=db1\ncomma=a,b,c\n"));
    IniSettings ini;
    QCOMPARE(ini.Read("port", "10000"), QString("20000"));           // ASCII case ignored, other section not read
    QCOMPARE(ini.Read("missing", "dflt"), QString("dflt"));          // missing: default
    // An empty value is still a value: the default applies only when the key is absent.
    QCOMPARE(ini.Read("empty", "dflt"), QString());                  // present but empty: empty
    QCOMPARE(ini.Read("服务器名称"), QString("db1"));
    QCOMPARE(ini.Read("comma"), QString("a,b,c"));                   // no splitting at commas
}

void SettingsTextTest::writeKeepsOtherLinesAndIsPrivate()
{
    test::TempDataFolder data;
    data.WriteSettings(QStringLiteral("; note\n[Sys]\nport=1\n[Other]\nx=y\n"));
    IniSettings ini;
    // Written as "Port", it replaces the existing "port=1" line rather than adding a second key.
    QVERIFY(ini.Write("Port", "2"));
    QVERIFY(ini.Write("新键", "值\n两行"));
    IniSettings again;
    QCOMPARE(again.Read("port"), QString("2"));
    // A newline in the written value comes back as a single space, so a value stays on one line.
    QCOMPARE(again.Read("新键"), QString("值 两行"));
    QFile f(data.File("configinfo.ini"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY(text.contains("; note"));
    // The rewritten file uses CRLF line endings, and the untouched [Other] section survives
    // intact.
    QVERIFY(text.contains("[Other]\r\nx=y"));
    // The new key goes into [Sys], ahead of the section that follows it.
    QVERIFY(text.indexOf("新键") < text.indexOf("[Other]"));
    const auto perms = QFile::permissions(data.File("configinfo.ini"));
    QVERIFY(perms & QFileDevice::ReadOwner);
    // After a write, only the owner may read the file: every group and other read and write bit is
    // cleared.
    QCOMPARE(int(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                          | QFileDevice::WriteOther)),
             0);
}

void SettingsTextTest::gbkFileStillLoads()
{
    test::TempDataFolder data;
    QFile f(data.File("configinfo.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is written in GBK rather than UTF-8, and reading must still decode the Chinese
    // value.
    f.write(ToGbk(QStringLiteral("[Sys]\r\ninf1=商品条码\r\n")));
    f.close();
    QCOMPARE(IniSettings().Read("inf1"), QString("商品条码"));
}

void SettingsTextTest::gbkRoundTrip()
{
    const QString s = QStringLiteral("条码□■AB12");
    const QByteArray b = ToGbk(s);
    // Each CJK character and each box symbol takes two GBK bytes, and each ASCII character takes
    // one: 4×2 + 4 = 12.
    QCOMPARE(b.size(), 2 + 2 + 2 + 2 + 4);
    QCOMPARE(b.left(4), QByteArray("\xcc\xf5\xc2\xeb"));
    QCOMPARE(FromGbk(b), s);
    // GbkLength counts GBK bytes, not characters: 2 + 2 + 1 = 5.
    QCOMPARE(GbkLength(QStringLiteral("家电A")), 5);
}

void SettingsTextTest::general_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("int") << 5.0 << "5";
    QTest::newRow("half") << 2.5 << "2.5";
    // Outside the fixed range the form is mantissa, "E" and a bare exponent, with no plus sign and
    // no padded exponent digits.
    QTest::newRow("tiny") << 1e-6 << "1E-6";
    // 3 × 19.9 is not exactly 59.7 as a double, but rounding to 15 significant digits restores
    // 59.7.
    QTest::newRow("sum") << 3 * 19.9 << "59.7";
    QTest::newRow("neg") << -12.25 << "-12.25";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("big") << 123456789012345.0 << "123456789012345";
    QTest::newRow("huge") << 1e20 << "1E20";
    // 15 significant digits are kept, here fifteen threes after the point.
    QTest::newRow("third") << 1.0 / 3 << "0.333333333333333";
    // The float's widening error shows up within the 15 digits kept.
    QTest::newRow("single-precision tenth") << double(0.1f) << "0.100000001490116";
    // The ends of the fixed form: from 0.00001 up to 15 integer digits.
    QTest::newRow("lowest fixed") << 0.00001 << "0.00001";
    QTest::newRow("five hundred-thousandths") << 0.00005 << "0.00005";
    QTest::newRow("negative small") << -0.0000123 << "-0.0000123";
    QTest::newRow("just below the lowest") << 0.0000099 << "9.9E-6";
    QTest::newRow("tiny negative") << -2.5e-7 << "-2.5E-7";
    QTest::newRow("far below") << 1e-300 << "1E-300";
    QTest::newRow("15 integer digits") << 999999999999999.0 << "999999999999999";
    // Rounding to 15 digits carries this value up to 1000000000000000, which has 16 integer
    // digits, so it switches to E form.
    QTest::newRow("rounds up to 16 digits") << 999999999999999.9 << "1E15";
    QTest::newRow("16 integer digits") << 1e15 << "1E15";
    // In E form the mantissa is also cut to 15 significant digits.
    QTest::newRow("16 digits, 15 kept") << 1.23456789012346e16 << "1.23456789012346E16";
    QTest::newRow("negative huge") << -1.5e20 << "-1.5E20";
    QTest::newRow("far above") << 1e300 << "1E300";
    QTest::newRow("fraction with 15 digits") << 1234.56789012345 << "1234.56789012345";
    QTest::newRow("whole with trailing zeros") << 120000.0 << "120000";
}

void SettingsTextTest::general()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FormatGeneral(value), text);
}

void SettingsTextTest::fixed6()
{
    // Always six decimals, padded with zeros.
    QCOMPARE(FormatFixed6(2.5), QString("2.500000"));
    QCOMPARE(FormatFixed6(-1), QString("-1.000000"));
}

void SettingsTextTest::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "12" << true << 12.0;
    QTest::newRow("leading zeros") << "0070" << true << 70.0;
    QTest::newRow("15 digits") << "999999999999999" << true << 999999999999999.0;
    // Parsing accepts 16 integer digits even though formatting moves to E form at that size.
    QTest::newRow("16 digits") << "1234567890123456" << true << 1234567890123456.0;
    // Only ASCII digits count as a number.
    QTest::newRow("fullwidth digits") << "１２" << false << 0.0;
    // Surrounding blanks are ignored.
    QTest::newRow("blanks") << " 2.5 " << true << 2.5;
    QTest::newRow("exp") << "1E-6" << true << 1e-6;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("text") << "abc" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    // The comma is never a decimal separator, and hex and "inf" are refused.
    QTest::newRow("comma") << "1,5" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
}

void SettingsTextTest::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    double v = 0;
    QCOMPARE(ParseNumber(text, &v), ok);
    // The value is compared only when parsing succeeds; after a failure its contents are not
    // checked.
    if (ok)
        QCOMPARE(v, value);
}

QTEST_GUILESS_MAIN(SettingsTextTest)
#include "test_settings_text.moc"
