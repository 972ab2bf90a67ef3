// The barcode rule's save: both keys written, the session's rule replaced at
// once, the numbers read back at the next start.
#include "core/barcode_cut.h"
#include "core/ini_settings.h"
#include "core/session.h"
#include "masterdata/barcode_rule.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;

class BarcodeRuleTest : public QObject
{
    Q_OBJECT
  private slots:
    void save_data();
    void save();
    void shownAsStored();
};

// cut and start are what is typed; lengthKey and startKey the numbers stored; barcode and code a
// scan and what the saved rule makes of it.
void BarcodeRuleTest::save_data()
{
    QTest::addColumn<QString>("cut");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("lengthKey");
    QTest::addColumn<QString>("startKey");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("code");
    // An empty cut and a blank start store 0 and 0, and the barcode comes back unchanged, blanks
    // included.
    QTest::newRow("both empty") << ""
                                << " "
                                << "0"
                                << "0"
                                << " 8812 "
                                << " 8812 ";
    // Skips none and takes 5: "6601271234567" gives "66012".
    QTest::newRow("skip 0 take 5") << "5"
                                   << "0"
                                   << "5"
                                   << "0"
                                   << "6601271234567"
                                   << "66012";
    // " 6 " is read as 6; skipping 4 of "20187412583334444" leaves "7412583334444", whose first 6
    // are "741258".
    QTest::newRow("skip 4 take 6") << " 6 "
                                   << "4"
                                   << "6"
                                   << "4"
                                   << "20187412583334444"
                                   << "741258";
    // A length of 0 takes the rest: "2018XY99" without its first 4 is "XY99".
    QTest::newRow("skip 4 take rest") << "0"
                                      << "4"
                                      << "0"
                                      << "4"
                                      << "2018XY99"
                                      << "XY99";
    // A start of 8 on an 8-character barcode leaves nothing to take, and the whole barcode is
    // used.
    QTest::newRow("skip past the end") << "2"
                                       << "8"
                                       << "2"
                                       << "8"
                                       << "2018XY99"
                                       << "2018XY99";
    // Text that is not a number is stored as 0 for both keys.
    QTest::newRow("not a number") << "5x"
                                  << "y"
                                  << "0"
                                  << "0"
                                  << "2018XY99"
                                  << "2018XY99";
    // -2 is stored as typed, but cuts like 0: "ABC123" past its first 3 gives "123".
    QTest::newRow("negative kept, cuts as 0") << "-2"
                                              << "3"
                                              << "-2"
                                              << "3"
                                              << "ABC123"
                                              << "123";
}

// File and session both start at 9 and 9, so a rule not replaced would show in the code check. The
// port key must survive the save.
void BarcodeRuleTest::save()
{
    QFETCH(QString, cut);
    QFETCH(QString, start);
    QFETCH(QString, lengthKey);
    QFETCH(QString, startKey);
    QFETCH(QString, barcode);
    QFETCH(QString, code);
    test::TempDataFolder folder;
    folder.WriteSettings("[Sys]\nLength=9\nSPBarStartNum=9\nport=10000\n");
    LoginSession session;
    session.BarcodeLength = 9;
    session.BarcodeStart = 9;
    IniSettings settings;
    const BarcodeRuleSave r = SaveBarcodeRule(settings, session, cut, start);
    QVERIFY(r.written);
    QCOMPARE(QString::number(r.length), lengthKey);
    QCOMPARE(QString::number(r.start), startKey);
    // At once, without a new login.
    QCOMPARE(session.BarcodeToCode(barcode), code);
    // A new start reads the same rule.
    IniSettings later;
    // A second IniSettings reads the file again, as a new start would.
    QCOMPARE(later.Read("Length"), lengthKey);
    QCOMPARE(later.Read("SPBarStartNum"), startKey);
    QCOMPARE(later.Read("port"), QString("10000"));
    QCOMPARE(ReadBarcodeLength(later), lengthKey.toInt());
    QCOMPARE(ReadBarcodeStart(later), startKey.toInt());
}

// The stored text is shown as it stands even when it is no number: the file's lower-case "length"
// key is read as the length, and a missing start shows "0".
void BarcodeRuleTest::shownAsStored()
{
    test::TempDataFolder folder;
    folder.WriteSettings("[Sys]\nlength=x5\n");
    const IniSettings settings;
    QCOMPARE(StoredBarcodeLength(settings), QString("x5"));
    QCOMPARE(StoredBarcodeStart(settings), QString("0"));
}

QTEST_MAIN(BarcodeRuleTest)
#include "test_barcode_rule.moc"
