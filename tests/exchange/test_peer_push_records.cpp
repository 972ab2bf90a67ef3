// The peer push's bytes and its client against a fake peer written from the
// protocol: record texts, frames with their data-set number and Base64 mark,
// acknowledgements stale, repeated, joined, split, garbled or missing.
#include "core/gbk.h"
#include "core/terminal_frame.h"
#include "exchange/peer_push.h"
#include "fake_peer.h"

#include <QSignalSpy>
#include <QSqlField>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <functional>

using namespace vkt;
using test::Ack;
using test::FakePeer;
using test::Row;

namespace
{

// Builds a product row from positional values in the column order below; positions past the end of
// v become empty strings through QStringList::value, so Product({"AB123"}) gives a barcode and ten
// blank fields.
QSqlRecord Product(const QStringList &v)
{
    // Eleven columns in the order the product text lists its fields, from barcode to the third
    // remark, as the expected bytes in recordBytes_data show.
    static const QStringList names = {"条码", "名称", "货号", "规格", "型号", "进价", "售价", "单位", "备注一", "备注二", "备注三"};
    QList<QPair<QString, QVariant>> values;
    for (int i = 0; i < names.size(); ++i)
        values.append({names.at(i), v.value(i)});
    return Row(values);
}

// Expected bytes holding Chinese text go through the same GBK encoder as the client, so the
// comparison is byte for byte.
QByteArray G(const QString &s) { return ToGbk(s); }

// n inbound (mode "2") records with barcodes B1..Bn and no 编码 column, so no code-cut suffix is
// ever added.
QList<PushRecord> Inbound(int n)
{
    QList<PushRecord> out;
    for (int i = 1; i <= n; ++i)
        out << BuildPushRecord("2",
                               Row({{"入库单据", "DH1"}, {"入库仓库", "CK001"}, {"条码", QStringLiteral("B%1").arg(i)},
                                    {"入库数量", 1.0}, {"入库时间", "2024-01-05 09:30:00"}, {"员工编号", "01"}}),
                               true);
    return out;
}

// The numbers sent, each resend of the same number folded into one.
QList<int> Folded(const QList<int> &numbers)
{
    QList<int> out;
    for (int n : numbers)
        if (out.isEmpty() || out.last() != n)
            out << n;
    return out;
}

} // namespace

// Checks the record texts and frames byte for byte, then drives PeerPushClient against FakePeer
// scripts, and finally checks how a run ends on silence, on cancel and on a lost connection.
class PeerPushRecordsTest : public QObject
{
    Q_OBJECT
  private slots:
    void recordBytes_data();
    void recordBytes();
    void base64Mode();
    void frameFields();
    void dataSetNumbers();
    void ackNumbers_data();
    void ackNumbers();
    void fakePeer_data();
    void fakePeer();
    void silentPeerEndsTheRun();
    void cancelEndsAtOnce();
    void lostConnectionGivesUp();
};

// Each row gives the mode, the source row, the price right, the sequence number, and the exact
// packet field: "C", then the number in two digits (1 becomes 01), then "RT,", then the record
// text and a carriage return.
void PeerPushRecordsTest::recordBytes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QSqlRecord>("row");
    QTest::addColumn<bool>("priceRight");
    QTest::addColumn<int>("seq");
    QTest::addColumn<QByteArray>("field");

    // In a product text every field after the barcode carries a trailing blank except the last;
    // the next row shows that an empty field becomes a single blank before that trailing one.
    QTest::newRow("product, the example") << "1"
        << Product({"AB123", "电饭煲", "A1", "3L", "MB30", "120.5", "199", "台", "x", "y", "z"}) << true << 21
        << G("C21RT,UD|AB123,电饭煲 ,A1 ,3L ,MB30 ,120.5 ,199 ,台 ,x ,y ,z\r");
    QTest::newRow("product, empty fields go as a blank") << "1" << Product({"AB123"}) << true << 1
        << QByteArray("C01RT,UD|AB123,  ,  ,  ,  ,  ,  ,  ,  ,  , \r");
    QTest::newRow("product, no price right: purchase price 0") << "1"
        << Product({"AB123", "n", "", "", "", "120.5", "199"}) << false << 2
        << QByteArray("C02RT,UD|AB123,n ,  ,  ,  ,0 ,199 ,  ,  ,  , \r");
    // Doubles from the database print without trailing zeros, so 3.0 goes as 3 and 2.5 as 2.5.
    QTest::newRow("product, numbers from the database") << "1"
        << Row({{"条码", "P1"}, {"进价", 2.5}, {"售价", 3.0}}) << true << 20
        << QByteArray("C20RT,UD|P1,  ,  ,  ,  ,2.5 ,3 ,  ,  ,  , \r");
    QTest::newRow("inbound, the example") << "2"
        << Row({{"入库单据", "DH20240105093000"}, {"入库仓库", "CK001"}, {"条码", "AB123"}, {"编码", "AB123"},
                {"入库数量", 5.0}, {"入库时间", "2024-01-05 09:30:00"}, {"员工编号", "02"}})
        << true << 1 << QByteArray("C01RT,RK-DH20240105093000-CK001|AB123,5,2024-01-05 09:30:00,02\r");
    QTest::newRow("inbound, values trimmed") << "2"
        << Row({{"入库单据", " DH1 "}, {"入库仓库", "CK001 "}, {"条码", " AB1"}, {"入库数量", 2.5},
                {"入库时间", "2024-01-05 09:30:00 "}, {"员工编号", "02 "}})
        << true << 3 << QByteArray("C03RT,RK-DH1-CK001|AB1,2.5,2024-01-05 09:30:00,02\r");
    // When the code sits inside a longer barcode, two trailing numbers are appended after empty
    // fields: 123456 in AB123456 gives 6,2.
    QTest::newRow("inbound, code cut out of the barcode") << "2"
        << Row({{"入库单据", "DH1"}, {"入库仓库", "CK001"}, {"条码", "AB123456"}, {"编码", "123456"},
                {"入库数量", 1.0}, {"入库时间", "t"}, {"员工编号", "01"}})
        << true << 4 << QByteArray("C04RT,RK-DH1-CK001|AB123456,1,t,01,,,6,2\r");
    QTest::newRow("outbound with its price") << "3"
        << Row({{"出库单据", "DH2"}, {"出库仓库", "CK001"}, {"条码", "AB1"}, {"编码", "AB1"}, {"出库数量", 3.0},
                {"出库时间", "t"}, {"员工编号", "01"}, {"售价", 19.9}})
        << true << 5 << QByteArray("C05RT,CK-DH2-CK001|AB1,3,t,01,19.9\r");
    // Outbound already has the price as its fifth field, so only one empty field comes before the
    // cut numbers 2,2.
    QTest::newRow("outbound, code cut, field 6 empty") << "3"
        << Row({{"出库单据", "DH2"}, {"出库仓库", "CK001"}, {"条码", "XX12"}, {"编码", "12"}, {"出库数量", 1.0},
                {"出库时间", "t"}, {"员工编号", "01"}, {"售价", 2.0}})
        << true << 6 << QByteArray("C06RT,CK-DH2-CK001|XX12,1,t,01,2,,2,2\r");
    QTest::newRow("outbound, code not inside the barcode: no cut") << "3"
        << Row({{"出库单据", "DH2"}, {"出库仓库", "CK001"}, {"条码", "XX12"}, {"编码", "99"}, {"出库数量", 1.0},
                {"出库时间", "t"}, {"员工编号", "01"}, {"售价", 2.0}})
        << true << 6 << QByteArray("C06RT,CK-DH2-CK001|XX12,1,t,01,2\r");
    QTest::newRow("stocktaking") << "4"
        << Row({{"单号", "DH3"}, {"仓库", "CK001"}, {"条码", "AB1"}, {"盘点库存", 7.0}, {"盘点时间", "t"},
                {"员工编号", "01"}})
        << true << 7 << QByteArray("C07RT,PD-DH3-CK001|AB1,7,t,01\r");
    // The offset counts GBK bytes: 电 takes two, so AB in 电AB gives 2,2 rather than 2,1.
    QTest::newRow("transfer, cut on double-byte text") << "5"
        << Row({{"移库单号", "DH4"}, {"原仓库", "CK001"}, {"目的仓库", "CK002"}, {"条码", "电AB"}, {"编码", "AB"},
                {"数量", 1.0}, {"移库时间", "t"}, {"员工编号", "01"}})
        << true << 8 << G("C08RT,YK-DH4-CK001-CK002|电AB,1,t,01,,,2,2\r");
}

// None of these rows contains a character that forces Base64, so every text is plain.
void PeerPushRecordsTest::recordBytes()
{
    QFETCH(QString, mode);
    QFETCH(QSqlRecord, row);
    QFETCH(bool, priceRight);
    QFETCH(int, seq);
    QFETCH(QByteArray, field);
    const PushRecord r = BuildPushRecord(mode, row, priceRight);
    QVERIFY(!r.base64);
    QCOMPARE(PushPacketField(seq, r), field);
}

void PeerPushRecordsTest::base64Mode()
{
    // Reverses the client's encoding: Base64 first, then GBK back to text.
    auto decoded = [](const QByteArray &b) { return FromGbk(QByteArray::fromBase64(b)); };
    // A warehouse with "-" would split the head: every text value goes in Base64.
    const PushRecord r = BuildPushRecord(
        "5",
        Row({{"移库单号", "DH4"}, {"原仓库", "仓-1"}, {"目的仓库", "CK002"}, {"条码", "A,B"}, {"编码", "A,B"},
             {"数量", 1.5}, {"移库时间", "2024-01-05 09:30:00"}, {"员工编号", "0|1"}}),
        true);
    // The "-" in 仓-1 switches the whole record to Base64, not just that value.
    QVERIFY(r.base64);
    const QByteArray text = r.text;
    QVERIFY(text.startsWith("YK-"));
    const QList<QByteArray> parts = text.split('|');
    QCOMPARE(parts.size(), 2);
    // The head splits into exactly four parts because the Base64 alphabet has no "-"; for the same
    // reason the encoded fields hold no "," or "|".
    const QList<QByteArray> head = parts.at(0).split('-');
    QCOMPARE(head.size(), 4);
    QCOMPARE(decoded(head.at(1)), QString("DH4"));
    QCOMPARE(decoded(head.at(2)), QString("仓-1"));
    QCOMPARE(decoded(head.at(3)), QString("CK002"));
    const QList<QByteArray> fields = parts.at(1).split(',');
    QCOMPARE(fields.size(), 4);
    QCOMPARE(decoded(fields.at(0)), QString("A,B"));
    QCOMPARE(fields.at(1), QByteArray("1.5"));                // quantity never encoded
    QCOMPARE(fields.at(2), QByteArray("2024-01-05 09:30:00")); // nor the time
    QCOMPARE(decoded(fields.at(3)), QString("0|1"));

    // A line break in a product name, and the frame's fourth field.
    const PushRecord p = BuildPushRecord("1", Product({"P1", "a\nb", "", "", "", "1", "2"}), true);
    QVERIFY(p.base64);
    // mid(3) skips the leading "UD|" of a product text, and each field is trimmed because of its
    // trailing blank.
    const QList<QByteArray> pf = p.text.mid(3).split(',');
    QCOMPARE(pf.size(), 11);
    QCOMPARE(decoded(pf.at(1).trimmed()), QString("a\nb"));
    // In a product record the purchase price, given here as text, is encoded as well, unlike the
    // transfer quantity above.
    QCOMPARE(decoded(pf.at(5).trimmed()), QString("1"));
    // Index 3 is the data-set number; index 4 carries the Base64 mark only for such records.
    const QList<QByteArray> frame = SplitAtMark(PushFrame("QW", 21, p, "R-1"), FieldMark);
    QCOMPARE(frame.size(), 5);
    QCOMPARE(frame.at(4), QByteArray("base64"));
}

// The server name is trimmed and GBK-encoded after "talk-", "COMPUTER" is the second field, and
// the body ends with a field mark before the frame mark, the check digits and a closing frame
// mark.
void PeerPushRecordsTest::frameFields()
{
    const PushRecord r = BuildPushRecord("4",
                                         Row({{"单号", "D"}, {"仓库", "W"}, {"条码", "B"}, {"盘点库存", 1.0},
                                              {"盘点时间", "t"}, {"员工编号", "01"}}),
                                         true);
    const QByteArray frame = PushFrame(" 店二 ", 21, r, "RUN1-7");
    const QByteArray body = "talk-" + G("店二") + FieldMark + "COMPUTER" + FieldMark + "C21RT,PD-D-W|B,1,t,01\r"
        + FieldMark + "RUN1-7" + FieldMark;
    QCOMPARE(frame, body + FrameMark + CheckDigits(body, false) + FrameMark);
    // BuildFrame, given the body without its last field mark, yields the same bytes, so push
    // frames share the general frame layout.
    QCOMPARE(frame, BuildFrame(body.chopped(FieldMark.size()), false));
    QVERIFY(CheckDigitsMatch(frame, false));
}

// Run ids differ on each call; data-set numbers are the run id plus "-" and the one-based index,
// and even index 9999999 must stay within 30 characters.
void PeerPushRecordsTest::dataSetNumbers()
{
    const QString run = NewPushRunId();
    QVERIFY(!run.isEmpty());
    QVERIFY(run != NewPushRunId());
    const QString last = PushDataSetNumber(run, 9999999);
    QVERIFY2(last.size() <= 30, qPrintable(last));
    QCOMPARE(PushDataSetNumber(run, 0), run + "-1");
    QVERIFY(PushDataSetNumber(run, 0) != PushDataSetNumber(run, 1));
}

// -1 stands for any frame AckNumber rejects.
void PeerPushRecordsTest::ackNumbers_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("number");
    QTest::newRow("ack") << Ack(1) << 1;
    QTest::newRow("ack 20") << Ack(20) << 20;
    const QByteArray good = Ack(3);
    QByteArray badCrc = good;
    // Turns one byte near the end of the frame into '0' or '1', whichever it was not, so the check
    // digits no longer match.
    badCrc[badCrc.size() - 3] = badCrc.at(badCrc.size() - 3) == '0' ? '1' : '0';
    QTest::newRow("bad check digits") << badCrc << -1;
    QTest::newRow("not talk") << BuildFrame("tall" + FieldMark + "x" + FieldMark + "03", false) << -1;
    QTest::newRow("two fields") << BuildFrame("talk" + FieldMark + "x", false) << -1;
    QTest::newRow("third field no number") << BuildFrame("talk" + FieldMark + "x" + FieldMark + "zz", false) << -1;
    // A single frame followed by even one extra byte is rejected as a whole.
    QTest::newRow("bytes after the end") << good + "x" << -1;
}

void PeerPushRecordsTest::ackNumbers()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, number);
    QCOMPARE(AckNumber(frame), number);
}

// A script gets p, the number of the frame just received, and n, which counts the received frames
// from 1; a good answer names NextPushSeq(p), the record the peer expects next.
void PeerPushRecordsTest::fakePeer_data()
{
    using Script = std::function<QList<QByteArray>(int, int)>;
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("resends"); // the script makes the client send a record again

    const auto next = [](int p) { return Ack(NextPushSeq(p)); };
    // With 23 records the sequence runs past 20, where NextPushSeq decides what follows.
    QTest::newRow("in order past 20") << Script([=](int p, int) { return QList<QByteArray>{next(p)}; }) << 23 << false;
    QTest::newRow("one record") << Script([=](int p, int) { return QList<QByteArray>{next(p)}; }) << 1 << false;
    // The number already taken first: ignored, the right one moves on.
    QTest::newRow("stale ack first") << Script([=](int p, int) { return QList<QByteArray>{Ack(p), next(p)}; })
                                     << 5 << false;
    // Each answer twice: the second names the record now in flight and must not move it on.
    QTest::newRow("duplicate ack") << Script([=](int p, int) { return QList<QByteArray>{next(p), next(p)}; })
                                   << 6 << false;
    // A stale acknowledgement and two good ones arrive in one write, and the client must take them
    // apart.
    QTest::newRow("coalesced acks") << Script([=](int p, int) { return QList<QByteArray>{Ack(p) + next(p) + next(p)}; })
                                    << 4 << false;
    // One acknowledgement arrives in three writes of 3, 6 and the remaining bytes.
    QTest::newRow("split ack") << Script([=](int p, int) {
        const QByteArray a = next(p);
        return QList<QByteArray>{a.left(3), a.mid(3, 6), a.mid(9)};
    }) << 4 << false;
    QTest::newRow("bad crc on every first try") << Script([=](int p, int n) {
        QByteArray a = next(p);
        if (n % 2 == 1)
            a[a.size() - 3] = a.at(a.size() - 3) == '0' ? '1' : '0';
        return QList<QByteArray>{a};
    }) << 4 << true;
    QTest::newRow("garbage on every first try") << Script([=](int p, int n) {
        // On odd frames the reply is a garbled byte string, and the good acknowledgement only
        // comes once the client resends.
        return n % 2 == 1 ? QList<QByteArray>{QByteArray("\x01garbage\xA1\xF6zz\xA1\xF6", 16)} : QList<QByteArray>{next(p)};
    }) << 4 << true;
    // Odd frames get no reply, so progress depends on the client resending after resendMs.
    QTest::newRow("silent on every first try") << Script([=](int p, int n) {
        return n % 2 == 1 ? QList<QByteArray>{} : QList<QByteArray>{next(p)};
    }) << 3 << true;
}

void PeerPushRecordsTest::fakePeer()
{
    using Script = std::function<QList<QByteArray>(int, int)>;
    QFETCH(Script, script);
    QFETCH(int, count);
    QFETCH(bool, resends);
    FakePeer peer;
    peer.answer = script;
    PeerPushClient c;
    // Short where the script makes the client resend; where it must not,
    // long enough that a busy machine's slow answer is no reason to.
    c.timing.resendMs = resends ? 50 : 5000;
    QSignalSpy done(&c, &PeerPushClient::Finished);
    QVERIFY(c.Start("127.0.0.1", peer.Port(), "QW", Inbound(count)));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    QCOMPARE(done.at(0).at(0).value<PeerPushClient::End>(), PeerPushClient::End::Done);
    QCOMPARE(done.at(0).at(1).toInt(), count);
    // The first record goes out as 21 and the next as 1, then each takes NextPushSeq of the one
    // before: for four records, {21, 1, N(1), N(N(1))}.
    QList<int> expected{21};
    for (int i = 1, n = 1; i < count; ++i, n = NextPushSeq(n))
        expected << n;
    // Folding resends lets a resending script match the same order as a clean one.
    QCOMPARE(Folded(peer.numbers), expected);
    if (!resends)
        QCOMPARE(peer.numbers.size(), count);
    else
        QVERIFY(peer.numbers.size() > count);
    // Every frame names its record's data-set number, the same on a resend.
    QSet<QByteArray> numbers;
    // The data-set number in field 3 stays the same across resends, so the distinct values equal
    // the record count.
    for (const QByteArray &f : peer.frames)
        numbers.insert(SplitAtMark(f, FieldMark).value(3));
    QCOMPARE(numbers.size(), count);
    // After the run, Seq is the number the next record would take.
    QCOMPARE(c.Seq(), NextPushSeq(expected.last()));
}

void PeerPushRecordsTest::silentPeerEndsTheRun()
{
    // A peer under another server name ignores every frame: the run ends, saying so.
    FakePeer peer;
    peer.answer = [](int, int) { return QList<QByteArray>{}; };
    PeerPushClient c;
    c.timing.resendMs = 20;
    // With a resend every 20 ms and a limit of 300 ms, the run ends as NoAnswer with nothing
    // acknowledged.
    c.timing.giveUpMs = 300;
    QSignalSpy done(&c, &PeerPushClient::Finished);
    QVERIFY(c.Start("127.0.0.1", peer.Port(), "OTHER", Inbound(3)));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    QCOMPARE(done.at(0).at(0).value<PeerPushClient::End>(), PeerPushClient::End::NoAnswer);
    QCOMPARE(done.at(0).at(1).toInt(), 0);
    QVERIFY(peer.numbers.size() >= 2); // sent again, not flooded
    // The end text for NoAnswer points at the 服务器名称 setting.
    QVERIFY(PushEndText("2", PeerPushClient::End::NoAnswer, 0, 3).contains("服务器名称"));
    QVERIFY(!c.Running());
}

void PeerPushRecordsTest::cancelEndsAtOnce()
{
    FakePeer peer;
    // The first two frames are acknowledged and later ones are ignored, so the third record is
    // resent every 20 ms.
    peer.answer = [](int p, int n) { return n <= 2 ? QList<QByteArray>{Ack(NextPushSeq(p))} : QList<QByteArray>{}; };
    PeerPushClient c;
    c.timing.resendMs = 20;
    QSignalSpy done(&c, &PeerPushClient::Finished);
    QSignalSpy sending(&c, &PeerPushClient::Sending);
    QVERIFY(c.Start("127.0.0.1", peer.Port(), "QW", Inbound(5)));
    // At least four frames seen means the third record has been resent at least once before the
    // cancel.
    QTRY_VERIFY_WITH_TIMEOUT(c.Acknowledged() == 2 && peer.numbers.size() >= 4, 60000);
    c.Cancel();
    // Finished has already been emitted when Cancel returns, with no wait in between.
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).value<PeerPushClient::End>(), PeerPushClient::End::Cancelled);
    QCOMPARE(done.at(0).at(1).toInt(), 2);
    QVERIFY(PushEndText("2", PeerPushClient::End::Cancelled, 2, 5).contains("2"));
    const int sent = int(sending.size());
    QTest::qWait(100);
    QCOMPARE(sending.size(), sent); // nothing more goes out
}

void PeerPushRecordsTest::lostConnectionGivesUp()
{
    // The peer takes two records, then goes away for good.
    auto peer = std::make_unique<FakePeer>();
    PeerPushClient c;
    c.timing.resendMs = 20;
    c.timing.reconnectMs = 20;
    c.timing.giveUpMs = 400;
    QSignalSpy done(&c, &PeerPushClient::Finished);
    // The raw pointer gives the port before the unique_ptr is reset from inside the script.
    FakePeer *raw = peer.get();
    raw->answer = [&](int p, int n) {
        if (n == 3)
            QTimer::singleShot(0, [&peer] { peer.reset(); });
        return n < 3 ? QList<QByteArray>{Ack(NextPushSeq(p))} : QList<QByteArray>{};
    };
    QVERIFY(c.Start("127.0.0.1", raw->Port(), "QW", Inbound(5)));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    // With reconnects every 20 ms failing, after 400 ms the run ends as ConnectionLost, keeping
    // the two acknowledged records.
    QCOMPARE(done.at(0).at(0).value<PeerPushClient::End>(), PeerPushClient::End::ConnectionLost);
    QCOMPARE(done.at(0).at(1).toInt(), 2);
}

// Runs the test object under QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(PeerPushRecordsTest)
#include "test_peer_push_records.moc"
