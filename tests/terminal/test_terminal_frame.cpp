// The frame codec on bytes: checksums, builders, the mark split, the check of
// received digits and taking frames off a connection buffer.
#include "core/gbk.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_server.h"

#include <QTest>

using namespace vkt;

Q_DECLARE_METATYPE(vkt::FrameTake::Status)
Q_DECLARE_METATYPE(vkt::CheckResult)

namespace {
const QByteArray F = FieldMark;
const QByteArray M = FrameMark;

QByteArray Hex(const char *hex) { return QByteArray::fromHex(hex); }

// A well-formed request frame with CRC digits.
QByteArray Req(const QByteArray &payload) { return BuildFrame(payload, false); }
} // namespace

class TestTerminalFrame : public QObject {
    Q_OBJECT
private slots:
    void checksums_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("crc");
        QTest::addColumn<int>("xorSum");
        QTest::newRow("check value") << QByteArray("123456789") << 0x31C3 << int('1' ^ '2' ^ '3' ^ '4' ^ '5' ^ '6' ^ '7' ^ '8' ^ '9');
        QTest::newRow("empty") << QByteArray() << 0 << 0;
        QTest::newRow("abc") << QByteArray("abc") << 0x9DD6 << 0x60;
    }
    void checksums()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, crc);
        QFETCH(int, xorSum);
        QCOMPARE(int(Crc16Xmodem(bytes)), crc);
        QCOMPARE(int(XorChecksum(bytes)), xorSum);
    }

    // The table-driven CRC against a plain bitwise CRC-16/XMODEM.
    void crcMatchesBitwise()
    {
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        for (int len = 0; len <= all.size(); len += 17) {
            const QByteArray b = all.left(len);
            quint16 crc = 0;
            for (char c : b) {
                crc ^= quint16(quint8(c)) << 8;
                for (int k = 0; k < 8; ++k)
                    crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
            }
            QCOMPARE(Crc16Xmodem(b), crc);
        }
    }

    void buildFrame_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("useXor");
        QTest::addColumn<bool>("line");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("talk, crc, leading zero") << QByteArray("talk") << false << false
                                                 << Hex("74616c6ba1f5a1f63034a1f6");
        const QByteArray t9 = "talk" + F + "T9" + F + "05";
        QTest::newRow("T9 crc") << t9 << false << false << t9 + F + M + "82" + M;
        QTest::newRow("T9 xor") << t9 << true << false << t9 + F + M + "46" + M;
        const QByteArray pre = "talkAndroidPre" + F + "00";
        QTest::newRow("app count line") << pre << true << true << pre + F + M + "14" + M + "\n";
    }
    void buildFrame()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, useXor);
        QFETCH(bool, line);
        QFETCH(QByteArray, expected);
        QCOMPARE(line ? BuildFrameLine(payload, useXor) : BuildFrame(payload, useXor), expected);
        // What we build, we accept.
        QCOMPARE(CheckRequestDigits(expected, useXor), CheckResult::Match);
    }

    void splitAtMark_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::newRow("tail dropped") << "a" + F + "b" + F + "c" << F << QList<QByteArray>{"a", "b"};
        QTest::newRow("two marks in a row") << F + F << F << QList<QByteArray>{"", ""};
        QTest::newRow("no mark") << QByteArray("abc") << F << QList<QByteArray>{};
        QTest::newRow("empty") << QByteArray() << F << QList<QByteArray>{};
        QTest::newRow("mark at odd offset") << Hex("a1a1f5") << F << QList<QByteArray>{Hex("a1")};
        QTest::newRow("lone lead byte at end") << "a" + F + Hex("a1") << F << QList<QByteArray>{"a"};
        const QByteArray frame = Req("talk-QW" + F + "T9");
        QTest::newRow("frame at field mark") << frame << F << QList<QByteArray>{"talk-QW", "T9"};
        QTest::newRow("frame at frame mark") << frame << M
                                             << QList<QByteArray>{"talk-QW" + F + "T9" + F, frame.mid(frame.size() - 4, 2)};
        QTest::newRow("GBK text kept whole") << ToGbk(QStringLiteral("仓库")) + F << F
                                             << QList<QByteArray>{ToGbk(QStringLiteral("仓库"))};
    }
    void splitAtMark()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, mark);
        QFETCH(QList<QByteArray>, pieces);
        QCOMPARE(SplitAtMark(text, mark), pieces);
    }

    void checkDigits_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("useXor");
        QTest::addColumn<CheckResult>("result");
        const QByteArray body = "talk-QW" + F + "T9" + F;
        const QByteArray crc = Req("talk-QW" + F + "T9");
        const QByteArray digits = crc.mid(crc.size() - 4, 2);
        const int value = digits.toInt();
        QTest::newRow("good") << crc << false << CheckResult::Match;
        QTest::newRow("line feed ignored") << crc + "\n" << false << CheckResult::Match;
        QTest::newRow("off by one") << body + M + QByteArray::number((value + 1) % 99).rightJustified(2, '0') + M << false
                                    << CheckResult::Mismatch;
        QTest::newRow("not a number") << body + M + "ab" + M << false << CheckResult::NotANumber;
        QTest::newRow("no frame mark") << body << false << CheckResult::NotANumber;
        QTest::newRow("one frame mark") << body + M + digits << false << CheckResult::NotANumber;
        QTest::newRow("no digits") << body + M + M << false << CheckResult::NotANumber;
        const QByteArray lead = body + Hex("a1");
        QTest::newRow("lead byte before the mark") << lead + M + CheckDigits(lead, false) + M << false << CheckResult::Match;
        QTest::newRow("mark inside the body") << QByteArray("talk") + M + "x" + F + M + CheckDigits("talk", false) + M
                                              << false << CheckResult::NotANumber;
        const QByteArray app = BuildFrame("talkandroid" + F + "request", true);
        QTest::newRow("app xor") << app << true << CheckResult::Match;
    }
    void checkDigits()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, useXor);
        QFETCH(CheckResult, result);
        QCOMPARE(CheckRequestDigits(frame, useXor), result);
    }

    // Digits are read as a number: a leading blank or a sign is accepted.
    void checkDigitsAsNumber()
    {
        QByteArray t;
        for (int i = 0; t.isEmpty() || Crc16Xmodem(t) % 99 >= 10; ++i)
            t = "talk" + F + QByteArray::number(i) + F;
        const QByteArray d = QByteArray::number(Crc16Xmodem(t) % 99);
        QCOMPARE(CheckRequestDigits(t + M + "0" + d + M, false), CheckResult::Match);
        QCOMPARE(CheckRequestDigits(t + M + " " + d + M, false), CheckResult::Match);
        QCOMPARE(CheckRequestDigits(t + M + "+" + d + M, false), CheckResult::Match);
        QCOMPARE(CheckRequestDigits(t + M + d + " " + M, false), CheckResult::NotANumber);
    }

    void takeFrame_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<bool>("trailerMayLead");
        QTest::addColumn<FrameTake::Status>("status");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("bytesUsed");
        const QByteArray a = Req("talk-QW" + F + "T1" + F + "UP");
        const QByteArray b = Req("talk-QW" + F + "T2" + F + "QUERY");
        const int na = int(a.size());
        QTest::newRow("one frame") << a << false << FrameTake::Ok << a << na;
        QTest::newRow("frame and line feed") << a + "\n" << false << FrameTake::Ok << a << na + 1;
        QTest::newRow("two frames, first") << a + b << false << FrameTake::Ok << a << na;
        QTest::newRow("frame, line feed, frame") << a + "\n" + b << false << FrameTake::Ok << a << na + 1;
        QTest::newRow("first half") << a.left(na / 2) << false << FrameTake::Incomplete << QByteArray() << 0;
        QTest::newRow("up to the digits") << a.left(na - 3) << false << FrameTake::Incomplete << QByteArray() << 0;
        QTest::newRow("three bytes") << QByteArray("tal") << false << FrameTake::Incomplete << QByteArray() << 0;
        QTest::newRow("empty") << QByteArray() << false << FrameTake::Incomplete << QByteArray() << 0;
        QTest::newRow("trailer alone") << QByteArray("\n") << true << FrameTake::Incomplete << QByteArray() << 1;
        QTest::newRow("trailer then frame") << "\n" + a << true << FrameTake::Ok << a << na + 1;
        QTest::newRow("second extra byte") << QByteArray("\n") << false << FrameTake::Bad << QByteArray() << 1;
        QTest::newRow("no frame start") << QByteArray("hello") << false << FrameTake::Bad << QByteArray() << 5;
        QTest::newRow("garbage before frame") << "x" + a << false << FrameTake::Bad << QByteArray() << na + 1;
        QTest::newRow("bad frame end") << "talk" + F + M + "12xx" << false << FrameTake::Bad << QByteArray() << 12;
        const QByteArray big = "talk" + QByteArray(kMaxFrameBytes, 'x');
        QTest::newRow("over the cap, no end") << big << false << FrameTake::Bad << QByteArray() << int(big.size());
        const QByteArray bigFrame = Req("talk" + F + QByteArray(kMaxFrameBytes, 'x'));
        QTest::newRow("frame over the cap") << bigFrame << false << FrameTake::Bad << QByteArray() << int(bigFrame.size());
        const QByteArray fits = Req("talk" + F + QByteArray(kMaxFrameBytes - 16, 'x'));
        QTest::newRow("frame at the cap") << fits << false << FrameTake::Ok << fits << int(fits.size());
    }
    void takeFrame()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(bool, trailerMayLead);
        QFETCH(FrameTake::Status, status);
        QFETCH(QByteArray, frame);
        QFETCH(int, bytesUsed);
        const FrameTake t = TakeFrame(buffer, trailerMayLead);
        QCOMPARE(t.status, status);
        QCOMPARE(t.frame, frame);
        QCOMPARE(int(t.bytesUsed), bytesUsed);
    }

    void addressedName_data()
    {
        QTest::addColumn<QString>("field0");
        QTest::addColumn<QString>("name");
        QTest::newRow("talk-QW") << "talk-QW" << "QW";
        QTest::newRow("talk-A-B") << "talk-A-B" << "A";
        QTest::newRow("no hyphen") << "talk" << "";
        QTest::newRow("bare hyphen") << "talk-" << "";
        QTest::newRow("blanks trimmed") << "talk- QW \t" << "QW";
        QTest::newRow("ideographic blank kept") << QStringLiteral("talk-\u3000QW") << QStringLiteral("\u3000QW");
        QTest::newRow("app without hyphen") << "talkandroidX" << "";
        QTest::newRow("chinese name") << QStringLiteral("talk-总店") << QStringLiteral("总店");
    }
    void addressedName()
    {
        QFETCH(QString, field0);
        QFETCH(QString, name);
        QCOMPARE(AddressedServerName(field0), name);
    }
};

QTEST_GUILESS_MAIN(TestTerminalFrame)
#include "test_terminal_frame.moc"
