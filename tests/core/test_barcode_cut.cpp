/*
 * Checks the barcode cut rule along three paths that must agree: the free function CutBarcode, a
 * LoginSession's BarcodeToCode and BarcodeToCodeWith, and the callable that BarcodeRule copies
 * out. The rule keeps part of a scanned barcode, from a start offset and for a length, both
 * counted in GBK bytes. The text variant shows that unreadable or negative numbers fall back to 0
 * without changing the session. The settings test reads Length and SPBarStartNum from an ini file
 * and checks what the read leaves in the file.
 */
#include "core/barcode_cut.h"
#include "core/ini_settings.h"
#include "core/session.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vkt;

namespace {
// The replacement character stands in the expected results wherever a byte cut splits a two-byte
// GBK character and keeps only half of it.
const QString kCut = QString(QChar(QChar::ReplacementCharacter));
}

class BarcodeCutTest : public QObject {
    Q_OBJECT
private slots:
    void cut_data();
    void cut();
    void cutWithTexts_data();
    void cutWithTexts();
    void sessionRuleCorrectsNegatives();
    void ruleCopyKeepsItsNumbers();
    void readSettings_data();
    void readSettings();
};

void BarcodeCutTest::cut_data()
{
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("expected");

    // A length and start of 0 mean no rule, so the barcode comes back untouched, outer blanks
    // included; the rows that do cut work on the trimmed text.
    QTest::newRow("no rule keeps blanks") << " 6901234567890 " << 0 << 0 << " 6901234567890 ";
    QTest::newRow("start 2") << "AB12345" << 0 << 2 << "12345";
    QTest::newRow("start 2 length 3") << "AB12345" << 3 << 2 << "123";
    QTest::newRow("length past the end") << "AB12345" << 10 << 2 << "12345";
    QTest::newRow("length only") << "12345678" << 4 << 0 << "1234";
    // A start at or past the end leaves nothing to cut, so the whole barcode returns untrimmed,
    // whatever the length.
    QTest::newRow("start at end") << "AB12345" << 0 << 7 << "AB12345";
    QTest::newRow("start past end") << "AB12345" << 3 << 8 << "AB12345";
    QTest::newRow("start past end keeps blanks") << " AB12345 " << 3 << 8 << " AB12345 ";
    QTest::newRow("cut from trimmed") << " AB12345 " << 0 << 2 << "12345";
    // Tabs and CR LF are trimmed like blanks before the cut.
    QTest::newRow("control chars trimmed") << "\tAB12345\r\n" << 0 << 2 << "12345";
    // A barcode that is empty or holds only blanks returns as it came, even with a rule set.
    QTest::newRow("blanks only") << "   " << 4 << 2 << "   ";
    QTest::newRow("empty") << "" << 4 << 2 << "";
    // Chinese text counts two bytes a character.
    QTest::newRow("gbk start in bytes") << "中文12345" << 0 << 5 << "2345";
    QTest::newRow("gbk length in bytes") << "中文12345" << 4 << 0 << "中文";
    QTest::newRow("gbk start at end in bytes") << "中文12" << 0 << 6 << "中文12";
    // Start 4 is past the four characters of “中文12” but inside its six bytes, so the cut lands on
    // “12”.
    QTest::newRow("gbk start beyond chars not bytes") << "中文12" << 0 << 4 << "12";
    // Start 1 length 3 takes bytes 1 to 3: the second half of “中”, which becomes kCut, then both
    // bytes of “文”.
    QTest::newRow("gbk cut inside a character") << "中文123" << 3 << 1 << kCut + "文";
    // Start 2 length 3 takes both bytes of “中” and the first byte of “文”, which becomes kCut.
    QTest::newRow("gbk end inside a character") << "AB中文" << 3 << 2 << "中" + kCut;
}

void BarcodeCutTest::cut()
{
    QFETCH(QString, barcode);
    QFETCH(int, length);
    QFETCH(int, start);
    QFETCH(QString, expected);
    QCOMPARE(CutBarcode(barcode, length, start), expected);

    // The same row runs through a session set to these numbers, and through the text form with the
    // numbers as decimal strings; both must match CutBarcode.
    LoginSession session;
    session.BarcodeLength = length;
    session.BarcodeStart = start;
    QCOMPARE(session.BarcodeToCode(barcode), expected);
    QCOMPARE(session.BarcodeToCodeWith(QString::number(length), QString::number(start), barcode), expected);
}

void BarcodeCutTest::cutWithTexts_data()
{
    QTest::addColumn<QString>("lengthText");
    QTest::addColumn<QString>("startText");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("expected");

    // A length text that is no integer counts as 0, so only the start applies: “AB12345” from byte
    // 2 gives “12345”.
    QTest::newRow("length not a number") << "abc" << "2" << "AB12345" << "12345";
    QTest::newRow("negative length, empty start") << "-3" << "" << "AB12345" << "AB12345";
    // A negative start counts as 0, so length 3 takes “AB1” from the first byte.
    QTest::newRow("negative start") << "3" << "-2" << "AB12345" << "AB1";
    QTest::newRow("texts with blanks") << " 3 " << " 2 " << "AB12345" << "123";
    QTest::newRow("zeros as the server passes") << "0" << "0" << " AB12345 " << " AB12345 ";
    // “2.5” is neither rounded nor truncated to 2: the length counts as 0, so the cut keeps
    // everything from byte 2.
    QTest::newRow("decimal is no integer") << "2.5" << "2" << "AB12345" << "12345";
}

void BarcodeCutTest::cutWithTexts()
{
    QFETCH(QString, lengthText);
    QFETCH(QString, startText);
    QFETCH(QString, barcode);
    QFETCH(QString, expected);
    LoginSession session;
    QCOMPARE(session.BarcodeToCodeWith(lengthText, startText, barcode), expected);
    // The texts apply to this call only, and the session's own numbers stay at 0.
    QCOMPARE(session.BarcodeLength, 0);
    QCOMPARE(session.BarcodeStart, 0);
}

void BarcodeCutTest::sessionRuleCorrectsNegatives()
{
    LoginSession session;
    session.BarcodeLength = -1;
    session.BarcodeStart = -4;
    // A blank barcode returns before the rule is looked at.
    QCOMPARE(session.BarcodeToCode(QStringLiteral("  ")), QStringLiteral("  "));
    QCOMPARE(session.BarcodeLength, -1);
    QCOMPARE(session.BarcodeStart, -4);

    QCOMPARE(session.BarcodeToCode(QStringLiteral(" AB12345 ")), QStringLiteral(" AB12345 "));
    // A barcode that reaches the rule resets the session's negative numbers to 0, and with both at
    // 0 the barcode returns untouched.
    QCOMPARE(session.BarcodeLength, 0);
    QCOMPARE(session.BarcodeStart, 0);
}

// What an import takes to its thread: the rule of the moment it started,
// whatever the session's numbers become while it runs.
void BarcodeCutTest::ruleCopyKeepsItsNumbers()
{
    LoginSession session;
    session.BarcodeLength = 4;
    session.BarcodeStart = 2;
    // BarcodeRule copies the session's length and start into the callable it returns, so the later
    // reset leaves it cutting 4 bytes from byte 2.
    const auto rule = session.BarcodeRule();
    session.BarcodeLength = 0;
    session.BarcodeStart = 0;
    QCOMPARE(rule(QStringLiteral("AB12345")), QStringLiteral("1234"));
    QCOMPARE(rule(QStringLiteral("  ")), QStringLiteral("  "));
    // A rule taken after the reset has no cut and returns the barcode as it is.
    QCOMPARE(session.BarcodeRule()(QStringLiteral("AB12345")), QStringLiteral("AB12345"));
    session.BarcodeLength = -1;
    session.BarcodeStart = -4;
    // A rule taken while the numbers are negative treats them as 0 and leaves the barcode
    // untouched, blanks included.
    QCOMPARE(session.BarcodeRule()(QStringLiteral(" AB12345 ")), QStringLiteral(" AB12345 "));
}

void BarcodeCutTest::readSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("stored"); // the key's value afterwards; "<none>" when absent

    // The same eight rows are built for both keys, and each row name starts with the key.
    for (const QString key : {QStringLiteral("Length"), QStringLiteral("SPBarStartNum")}) {
        const QByteArray k = key.toUtf8();
        // When the value is missing, empty, blank or not a number, the reader returns 0 and the
        // file then holds 0 for the key; a negative number is returned and kept as it is.
        QTest::newRow(k + " absent") << key << "[Sys]\r\nPort=10000\r\n" << 0 << "0";
        QTest::newRow(k + " no file") << key << QString() << 0 << "0";
        QTest::newRow(k + " empty") << key << "[Sys]\r\n" + key + "=\r\n" << 0 << "0";
        QTest::newRow(k + " blank") << key << "[Sys]\r\n" + key + "=  \r\n" << 0 << "0";
        QTest::newRow(k + " not a number") << key << "[Sys]\r\n" + key + "=x5\r\n" << 0 << "0";
        QTest::newRow(k + " number") << key << "[Sys]\r\n" + key + "=7\r\n" << 7 << "7";
        QTest::newRow(k + " negative kept") << key << "[Sys]\r\n" + key + "=-4\r\n" << -4 << "-4";
        // A lowercase section and key are still found, so the lookup ignores case.
        QTest::newRow(k + " other case") << key << "[sys]\r\n" + key.toLower() + "=3\r\n" << 3 << "3";
    }
}

void BarcodeCutTest::readSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, ini);
    QFETCH(int, expected);
    QFETCH(QString, stored);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("configinfo.ini"));
    // A null ini text writes no file at all, which the “no file” rows need; an empty text would
    // still create one.
    if (!ini.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini.toUtf8());
    }
    IniSettings settings(path);
    // Only Length goes to ReadBarcodeLength, and every other key is read as the start.
    const int got = key == QLatin1String("Length") ? ReadBarcodeLength(settings) : ReadBarcodeStart(settings);
    QCOMPARE(got, expected);
    // A second IniSettings on the same path makes the check see what the first read left in the
    // file.
    IniSettings reread(path);
    QCOMPARE(TrimControl(reread.Read(key, QStringLiteral("<none>"))), stored);
}

QTEST_GUILESS_MAIN(BarcodeCutTest)
#include "test_barcode_cut.moc"
