/*
 * Exercises the small text helpers: FromGbk and ToGbk are compared byte for byte with Qt's own GBK
 * converter, SplitText cuts a text at one separator character, and WrapToWidth breaks text into
 * space-separated pieces by a byte width in pixels. WriteImportTemplates writes a spreadsheet and
 * a tab-text import template that are read back with the spreadsheet readers, and SharedTexts
 * hands back one shared copy of repeated texts until its pool is full.
 */
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/spreadsheet_export.h"
#include "core/spreadsheet_reader.h"
#include "core/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vkt;

class TextHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void wrap_data();
    void wrap();
    void templates_data();
    void templates();
    void templatesIntoMissingFolder();
    void sharedTexts();
    void gbkTextsStandAlone();
};

// Each text converts on its own: a text cut inside a character leaves
// nothing behind for the next one.
void TextHelpersTest::gbkTextsStandAlone()
{
    // 冰箱 is two GBK characters of two bytes each.
    const QByteArray name = ToGbk(QStringLiteral("冰箱"));
    QCOMPARE(name.size(), 4);
    QCOMPARE(FromGbk(name), QStringLiteral("冰箱"));
    // Three bytes end inside 箱; the first character still decodes whole.
    const QString cut = FromGbk(name.left(3));
    QCOMPARE(cut.left(1), QStringLiteral("冰"));
    QCOMPARE(FromGbk("AB"), QStringLiteral("AB"));
    // Starting one byte in is misaligned, so only a non-empty result is required.
    QCOMPARE(FromGbk(name.mid(1)).size() >= 1, true);
    // Decoding the same bytes again after the cut ones gives the same text, so nothing carries
    // over between calls.
    QCOMPARE(FromGbk(name), QStringLiteral("冰箱"));
    // A takes one byte and 冰 the first two bytes of the name.
    QCOMPARE(ToGbk(QStringLiteral("A冰")), QByteArray("A") + name.left(2));

    // Every ASCII character, the controls and NUL among them, and a text of
    // ASCII then one of GBK each way: as the converter makes them.
    QStringEncoder encoder("GBK");
    QStringDecoder decoder("GBK");
    QString ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii += QChar(c);
    // U+0080 is the first that is not ASCII: neither Latin-1's byte 0x80 nor the other way round.
    const QStringList texts = {ascii, QStringLiteral("RK-D1-CK001|P7,1,2024-01-05 10:00:00,01"), ascii + QStringLiteral("冰"),
                               QString(), QString(""), QString(QChar(0x80)), QStringLiteral("a") + QChar(0x80)};
    for (const QString &text : texts) {
        const QByteArray bytes = encoder.encode(text);
        QCOMPARE(ToGbk(text), bytes);
        QCOMPARE(ToGbk(text).isNull(), bytes.isNull());
        const QString back = decoder.decode(bytes);
        QCOMPARE(FromGbk(bytes), back);
        QCOMPARE(FromGbk(bytes).isNull(), back.isNull());
    }
    // Lone 0x80 bytes, alone and between ASCII, must decode as the converter decodes them.
    for (const QByteArray &bytes : {QByteArray("\x80"), QByteArray("a\x80"), QByteArray("\x7f\x80\x7f")})
        QCOMPARE(FromGbk(bytes), decoder.decode(bytes));
}

void TextHelpersTest::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("expected");

    // An empty text gives no parts at all, not one empty part; otherwise n separators give n+1
    // parts and nothing is trimmed.
    QTest::newRow("empty") << "" << "," << QStringList{};
    QTest::newRow("no separator") << "abc" << "," << QStringList{"abc"};
    QTest::newRow("three") << "a,b,c" << "," << QStringList{"a", "b", "c"};
    QTest::newRow("empty middle") << "a,,b" << "," << QStringList{"a", "", "b"};
    QTest::newRow("trailing separator") << "a,b," << "," << QStringList{"a", "b", ""};
    QTest::newRow("leading separator") << ",a" << "," << QStringList{"", "a"};
    QTest::newRow("separator only") << "," << "," << QStringList{"", ""};
    QTest::newRow("blanks kept") << " a, b " << "," << QStringList{" a", " b "};
    QTest::newRow("record head") << "RK-DH001-CK001" << "-" << QStringList{"RK", "DH001", "CK001"};
    QTest::newRow("tab") << "条码\t名称\t" << "\t" << QStringList{"条码", "名称", ""};
    // 億 and 東 end in the byte of "|" in GBK: they must stay whole.
    QTest::newRow("gbk trail byte equals separator") << "億|東|x" << "|" << QStringList{"億", "東", "x"};
}

void TextHelpersTest::split()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(QStringList, expected);
    // The list starts filled so the test shows SplitText replaces its contents instead of
    // appending.
    QStringList list{QStringLiteral("left over"), QStringLiteral("from before")};
    // Only the first character of the separator column is passed; the return value must equal the
    // number of parts.
    const int n = SplitText(text, list, separator.at(0));
    QCOMPARE(list, expected);
    QCOMPARE(n, int(expected.size()));
}

void TextHelpersTest::wrap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bytePixels");
    QTest::addColumn<QString>("expected");

    // Ten Chinese characters, each taking two bytes of width, twelve pixels at six pixels a byte.
    const QString ten = QStringLiteral("一二三四五六七八九十");
    QTest::newRow("fits") << "ABCDEFGHIJKLMNOP" << 100 << 6 << "ABCDEFGHIJKLMNOP";
    // Ten single-byte letters at six pixels fill 60 exactly and stay whole.
    QTest::newRow("exactly fits") << "ABCDEFGHIJ" << 60 << 6 << "ABCDEFGHIJ";
    QTest::newRow("single byte") << "ABCDEFGHIJKLMNOPQRST" << 60 << 6 << "ABCDEFGHI JKLMNOPQR ST";
    QTest::newRow("double byte") << ten << 60 << 6 << "一二三四五 六七八九十";
    // The leading A shifts every break, yet no Chinese character is cut in half.
    QTest::newRow("mixed never splits a character") << "A" + ten << 60 << 6 << "A一二三四 五六七八九 十";
    QTest::newRow("first piece takes all") << "一二" << 20 << 6 << "一二 ";
    // Even a width below one byte gives each character its own piece, so the text is never lost.
    QTest::newRow("narrower than a byte ends") << "AB中" << 5 << 6 << "A B 中 ";
    QTest::newRow("empty") << "" << 0 << 6 << "";
}

void TextHelpersTest::wrap()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, bytePixels);
    QFETCH(QString, expected);
    QCOMPARE(WrapToWidth(text, width, bytePixels), expected);
}

void TextHelpersTest::templates_data()
{
    QTest::addColumn<QString>("priceRight");
    QTest::newRow("price right") << "show";
    QTest::newRow("no price right") << "unshow";
}

void TextHelpersTest::templates()
{
    QFETCH(QString, priceRight);
    QTemporaryDir dir;
    IniSettings settings(dir.filePath(QStringLiteral("configinfo.ini")));
    ExportSessionInfo info;
    info.columnCaptions = {"商品条码", "名称", "货号", "规格", "型号", "进价", "售价", "单位", "备注一", "备注二", "产地"};
    info.priceRight = priceRight;

    const TemplatesResult r = WriteImportTemplates(dir.path(), info, settings);
    QVERIFY2(r.ok, qPrintable(r.message));
    // Both templates are written into the given folder under fixed names, the sheet first in the
    // written list.
    const QString sheet = dir.filePath(QStringLiteral("商品资料导入模板.xlsx"));
    const QString text = dir.filePath(QStringLiteral("商品资料导入模板.txt"));
    QCOMPARE(r.written, (QStringList{sheet, text}));

    // The text template, byte for byte.
    QFile f(text);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The text template is GBK, with all eleven captions joined by tabs and ended by CRLF,
    // whatever the price right.
    QCOMPARE(f.readAll(), ToGbk(info.columnCaptions.join(QLatin1Char('\t')) + QStringLiteral("\r\n")));

    // Both read back as import files with no data: the text with all
    // eleven captions, the spreadsheet without 进价 unless the price right.
    QStringList sheetCaptions = info.columnCaptions;
    if (priceRight != QLatin1String("show"))
        sheetCaptions.removeAt(5);
    const SheetReadResult backSheet = ReadSpreadsheet(sheet), backText = ReadTabText(text);
    for (const SheetReadResult &back : {backSheet, backText}) {
        QVERIFY2(back.ok, qPrintable(back.error));
        QCOMPARE(back.table.rows.size(), 0);
    }
    QCOMPARE(backSheet.table.header, sheetCaptions);
    QCOMPARE(backText.table.header, info.columnCaptions);
}

void TextHelpersTest::templatesIntoMissingFolder()
{
    QTemporaryDir dir;
    IniSettings settings(dir.filePath(QStringLiteral("configinfo.ini")));
    ExportSessionInfo info;
    info.columnCaptions = QStringList(11, QStringLiteral("c"));
    const QString missing = dir.filePath(QStringLiteral("gone"));
    // The writer does not create the folder: both files fail, both names appear in the message,
    // and the folder still does not exist afterwards.
    const TemplatesResult r = WriteImportTemplates(missing, info, settings);
    QVERIFY(!r.ok);
    QVERIFY(r.written.isEmpty());
    QVERIFY(r.message.contains(QStringLiteral("商品资料导入模板.xlsx")));
    QVERIFY(r.message.contains(QStringLiteral("商品资料导入模板.txt")));
    QVERIFY(!QDir(missing).exists());
}

// A text met again comes back as the first copy, its characters shared;
// past the pool's size texts go through unchanged.
void TextHelpersTest::sharedTexts()
{
    SharedTexts pool;
    // Built at run time, so the two equal texts sit in separate buffers, as the next line
    // confirms.
    const QString first = QString("CK") + QString::number(1);
    const QString again = QString("CK") + QString::number(1);
    QVERIFY(first.constData() != again.constData());
    // The first time it is met a text comes back in its own buffer and is kept.
    QCOMPARE(pool.Take(first).constData(), first.constData());
    const QString taken = pool.Take(again);
    QCOMPARE(taken, again);
    QCOMPARE(taken.constData(), first.constData());
    // Five thousand more texts go in; since 4999 was met in the loop and is not handed back as
    // that copy, the pool took at most 5000 texts.
    for (int i = 0; i < 5000; ++i)
        QCOMPARE(pool.Take(QString::number(i)), QString::number(i));
    const QString late = QString::number(4999);
    QCOMPARE(pool.Take(late).constData(), late.constData()); // not kept: the pool was full
}

// A main without a GUI; the moc include builds the meta-object code for the class in this file.
QTEST_GUILESS_MAIN(TextHelpersTest)
#include "test_text_helpers.moc"
