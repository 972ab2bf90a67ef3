// The phone app's downloads and product lookup: the frames of each kind on
// both database kinds, then a download on loopback while other requests come in.
#include "core/gbk.h"
#include "core/session.h"
#include "terminal/app_download.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_queries.h"
#include "terminal/terminal_server.h"
#include "test_support.h"

#include <QTcpSocket>
#include <QtTest>
#include <memory>

using namespace vkt;

namespace {

// Tables write "|" for a field mark.
QByteArray Bytes(const QString &text) { return ToGbk(QString(text).replace(QLatin1Char('|'), QStringLiteral("□"))); }

// Download frames as readable text: XOR digits and line feed checked, then dropped.
QStringList Readable(const QList<QByteArray> &frames)
{
    // Each frame must end in a line feed and pass the digit check over the rest. A frame failing
    // either check is listed as "bad frame:" with its raw text, so the comparison fails and shows
    // it instead of the frame being lost.
    QStringList out;
    for (const QByteArray &f : frames) {
        QByteArray body = f;
        if (!body.endsWith('\n') || !CheckDigitsMatch(body.chopped(1), true)) {
            out << QStringLiteral("bad frame: ") + FromGbk(f);
            continue;
        }
        // Only the part before the first frame mark is the payload; the check digits after it were
        // already tested above.
        body = SplitAtMark(body, FrameMark).value(0);
        body.chop(FieldMark.size()); // the builder's closing mark
        // The "□" field marks turn back into "|", so expected rows are written the same way Bytes
        // reads them.
        out << FromGbk(body).replace(QStringLiteral("□"), QStringLiteral("|"));
    }
    return out;
}

// Every product shares these columns besides barcode and name. 备注三 has blanks at both ends, and
// the expected rows show "r3", so both the download and the lookup trim it.
const QString kProduct = QStringLiteral(
    "INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 进价, 售价, 单位, 备注一, 备注二, 备注三) VALUES "
    "('%1', '%2', 'H1', 'S1', 'M1', 12.5, 19.9, '台', 'r1', 'r2', ' r3 ')");

QString Product(const QString &code, const QString &name = QStringLiteral("电饭煲"))
{
    // Values are pasted into the SQL as they are, so a caller passing a quote must double it, as
    // queryIndex does with 'A''B'.
    return kProduct.arg(code, name);
}

// Products 100000, 100001, ... in one transaction.
bool AddProducts(DbGateway &db, int count)
{
    // One transaction for all the inserts; a failed insert returns before Commit.
    DbTransaction tx(db);
    // For example, a count of 123 gives barcodes 100000 to 100122.
    for (int i = 0; i < count; ++i)
        if (!db.Exec(Product(QString::number(100000 + i))).Ok())
            return false;
    return tx.Commit();
}

// The caption row under the settings init writes. inf2 replaces the second caption with 品名, and
// inf5 " 型 号 " keeps its inner blank but loses the outer ones. The rest are the default captions,
// seen in countAndCaptions.
const QString kHeader = QStringLiteral("talkAndroidTran|条码|品名|货号|规格|型 号|进价|售价|单位|备注一|备注二|备注三");

using test::KindRows;

// App requests use BuildFrame's second argument true plus a line feed, the same ending Readable
// checks on replies.
QByteArray AppRequest(const QString &fields) { return BuildFrame(Bytes(fields), true) + "\n"; }

// Reads until `count` line-ended frames have come, or the bound of tries runs out.
QList<QByteArray> ReadFrames(QTcpSocket &c, int count)
{
    QByteArray got;
    // Polls every 5 ms up to 4000 times (about 20 s), counting line feeds. A frame split across
    // reads is joined, because lines are cut only after reading stops.
    for (int i = 0; i < 4000 && got.count('\n') < count; ++i) {
        QTest::qWait(5);
        got += c.readAll();
    }
    QList<QByteArray> frames;
    // Splitting drops the line feeds, so they are added back to compare whole frames with
    // AppDownloadFrames and QueryIndexFrame. A tail left unfinished at the time limit is kept as
    // well.
    for (QByteArray &line : got.split('\n'))
        if (!line.isEmpty())
            frames << line + "\n";
    return frames;
}

} // namespace

class AppDownloadTest : public QObject {
    Q_OBJECT

    test::TempDataFolder folder_;

    // Gives a fresh database of the kind with each seed statement run, or null after a warning at
    // the first failure; the tests catch that with QVERIFY(s).
    std::unique_ptr<LoginSession> Open(int kind, const QStringList &seed)
    {
        auto s = std::make_unique<LoginSession>();
        QString error;
        if (!test::OpenFreshDatabase(s->Db(), DbKind(kind), folder_.Path(), &error)) {
            qWarning("%s", qPrintable(error));
            return nullptr;
        }
        for (const QString &sql : seed) {
            DbResult r = s->Db().Exec(sql);
            if (!r.Ok()) {
                qWarning("%s: %s", qPrintable(sql), qPrintable(r.errorText));
                return nullptr;
            }
        }
        s->DbConnected = 1;
        s->PriceRight = QStringLiteral("show");
        return s;
    }

private slots:
    // Runs before every test function, so the captions rewritten in countAndCaptions do not carry
    // into the next test.
    void init() { folder_.WriteSettings(QStringLiteral("[Sys]\ninf2=品名\ninf5= 型 号 \n")); }

    void frames_data()
    {
        QTest::addColumn<int>("db");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("seed");
        QTest::addColumn<QString>("priceRight");
        QTest::addColumn<QStringList>("expected");

        const QString show = QStringLiteral("show");
        // An empty table still sends the count frame, as "00", and the caption row.
        KindRows("goods, empty table", "goods", QStringList(), show, QStringList{"talkAndroidPre|00", kHeader});
        // In the goods download the tab and line break inside the name are removed, so both rows
        // read 电饭煲.
        KindRows("goods, two rows, control bytes stripped", "goods",
                 QStringList{Product("6901"), Product("6902", "电\t饭\r\n煲")}, show,
                 QStringList{"talkAndroidPre|02", kHeader,
                             "talkAndroidTran|6901|电饭煲|H1|S1|M1|12.5|19.9|台|r1|r2|r3",
                             "talkAndroidTran|6902|电饭煲|H1|S1|M1|12.5|19.9|台|r1|r2|r3"});
        // Without the price right, the purchase price 进价 goes out as 0 while the sale price stays.
        KindRows("goods without price right", "goods", QStringList{Product("6901")}, "unshow",
                 QStringList{"talkAndroidPre|01", kHeader, "talkAndroidTran|6901|电饭煲|H1|S1|M1|0|19.9|台|r1|r2|r3"});
        const QString customerHeader =
            QStringLiteral("talkAndroidTraC|客户编号|联系人|拼音码|公司名称|公司职位|联系电话|地址|电子邮箱|QQ号码|微信|备注一|备注二");
        KindRows("customer, empty table", "customer", QStringList(), show, QStringList{"talkAndroidPrC|00", customerHeader});
        // The customer download also removes the line break, trims " x ", and sends empty columns
        // as empty fields.
        KindRows("customer, line break in the address", "customer",
                 QStringList{"INSERT INTO KH (客户编号, 联系人, 地址, 备注二) VALUES ('K1', '张三', '一路\r\n二号', ' x ')"}, show,
                 QStringList{"talkAndroidPrC|01", customerHeader, "talkAndroidTraC|K1|张三|||||一路二号|||||x"});
        KindRows("warehouse, the fresh one", "warehouse", QStringList(), show,
                 QStringList{"talkAndroidPrW|01", "talkAndroidTraW|仓库|地址", "talkAndroidTraW|CK001|"});
        // Unlike goods and customers, warehouse values keep their tabs and line breaks inside;
        // only the trailing line feed of the address is trimmed.
        KindRows("warehouse, control bytes kept inside", "warehouse",
                 QStringList{"INSERT INTO STORE (仓库, 地址) VALUES ('CK\t002', '东\r\n区\n')"}, show,
                 QStringList{"talkAndroidPrW|02", "talkAndroidTraW|仓库|地址", "talkAndroidTraW|CK001|",
                             "talkAndroidTraW|CK\t002|东\r\n区"});
        // Kind names match exactly: another letter case, a trailing blank or an unknown name gives
        // no frames at all.
        KindRows("kind in other letter case", "Goods", QStringList{Product("6901")}, show, QStringList());
        KindRows("kind with a blank", "goods ", QStringList{Product("6901")}, show, QStringList());
        KindRows("unknown kind", "employee", QStringList{Product("6901")}, show, QStringList());
    }
    void frames()
    {
        QFETCH(int, db);
        QFETCH(QString, kind);
        QFETCH(QStringList, seed);
        QFETCH(QString, priceRight);
        QFETCH(QStringList, expected);
        auto s = Open(db, seed);
        QVERIFY(s);
        // Open sets "show", so this picks the row's own right.
        s->PriceRight = priceRight;
        QCOMPARE(Readable(AppDownloadFrames(*s, kind)), expected);
    }

    // The count takes as many digits as it needs; captions are read anew.
    void countAndCaptions()
    {
        auto s = Open(int(DbKind::Access), {});
        QVERIFY(s);
        QVERIFY(AddProducts(s->Db(), 123));
        QStringList got = Readable(AppDownloadFrames(*s, QStringLiteral("goods")));
        // 125 = one count frame + one caption row + 123 product rows.
        QCOMPARE(got.size(), 125);
        QCOMPARE(got.at(0), QStringLiteral("talkAndroidPre|123"));
        QCOMPARE(got.at(1), kHeader);
        // Captions are read anew on each download. WriteSettings replaces init's text, so inf2 and
        // inf5 fall back to 名称 and 型号.
        folder_.WriteSettings(QStringLiteral("[Sys]\ninf1=货品条码\n"));
        got = Readable(AppDownloadFrames(*s, QStringLiteral("goods")));
        QCOMPARE(got.at(1), QStringLiteral("talkAndroidTran|货品条码|名称|货号|规格|型号|进价|售价|单位|备注一|备注二|备注三"));
    }

    void queryIndex_data()
    {
        QTest::addColumn<int>("db");
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QString>("priceRight");
        QTest::addColumn<QString>("expected");
        const QString show = QStringLiteral("show");
        // A miss answers the frame name with eleven empty fields, one per column of a found row.
        const QString none = QStringLiteral("talkAndroidJBZL") + QString(11, QLatin1Char('|'));
        KindRows("found", "6901", show, "talkAndroidJBZL|6901|电饭煲|H1|S1|M1|12.5|19.9|台|r1|r2|r3");
        KindRows("not found", "9999", show, none);
        // The barcode is matched exactly: blanks are kept, "%" and "_" are plain characters, and a
        // quote is only text.
        KindRows("blanks around", " 6901 ", show, none);
        KindRows("percent is no pattern", "69%", show, none);
        KindRows("underscore is no pattern", "690_", show, none);
        KindRows("quote", "A'B", show, "talkAndroidJBZL|A'B|甲'乙|H1|S1|M1|12.5|19.9|台|r1|r2|r3");
        KindRows("quote that would widen the match", "' OR '1'='1", show, none);
        KindRows("without price right", "6901", "unshow", "talkAndroidJBZL|6901|电饭煲|H1|S1|M1|0|19.9|台|r1|r2|r3");
        KindRows("control bytes kept inside a value", "6903", show,
                 "talkAndroidJBZL|6903|电饭\n煲|H1|S1|M1|12.5|19.9|台|r1|r2|r3");
        // Here "\r电\t饭煲\n" loses its outer control bytes and keeps the tab.
        KindRows("control bytes at the ends trimmed", "6904", show,
                 "talkAndroidJBZL|6904|电\t饭煲|H1|S1|M1|12.5|19.9|台|r1|r2|r3");
    }
    void queryIndex()
    {
        QFETCH(int, db);
        QFETCH(QString, barcode);
        QFETCH(QString, priceRight);
        QFETCH(QString, expected);
        // The quotes are doubled for the SQL, so the stored barcode and name are A'B and 甲'乙.
        auto s = Open(db, {Product("6901"), Product("A''B", "甲''乙"), Product("6903", "电饭\n煲"), Product("6904", "\r电\t饭煲\n")});
        QVERIFY(s);
        s->PriceRight = priceRight;
        QCOMPARE(Readable({QueryIndexFrame(*s, barcode)}), QStringList{expected});
    }

    // A download on a real connection: a product lookup and a second download
    // asked for while rows are still going out are served, the rows come from
    // the table as it was asked for, and the two downloads do not mix.
    void downloadOnLoopback()
    {
        auto s = Open(int(DbKind::Access), {});
        QVERIFY(s);
        QVERIFY(AddProducts(s->Db(), 123));
        // The expected goods frames are taken before any server runs, while the 123 products are
        // still in the table.
        const QList<QByteArray> goods = AppDownloadFrames(*s, QStringLiteral("goods"));
        TerminalServer server(*s);
        server.ServerName = QStringLiteral("QW");
        InstallQueryHandlers(server, *s);
        QVERIFY(server.Listen(0));
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, server.Port());
        QVERIFY(c.waitForConnected(5000));

        // A request without a kind is answered with the goods frames, as the final comparison
        // shows.
        c.write(AppRequest("talkandroid|request"));
        // Waiting for the first frame makes sure the download is under way before the table is
        // emptied.
        QList<QByteArray> got = ReadFrames(c, 1);
        QVERIFY(!got.isEmpty());
        // The table changes under the running download.
        QVERIFY(s->Db().Exec(QStringLiteral("DELETE FROM JBZL")).Ok());
        c.write(AppRequest("talkandroid|x|QUERYINDEX|100000"));
        c.write(AppRequest("talkandroid|request|warehouse"));
        // Both are built after the DELETE, so the expected lookup is the miss frame.
        const QList<QByteArray> warehouse = AppDownloadFrames(*s, QStringLiteral("warehouse"));
        const QByteArray lookup = QueryIndexFrame(*s, QStringLiteral("100000"));
        // Reads the rest: all goods frames, the warehouse frames and the one lookup, less those
        // already read.
        got += ReadFrames(c, int(goods.size() + warehouse.size() + 1 - got.size()));

        const qsizetype at = got.indexOf(lookup);
        QVERIFY(at >= 0);
        // With 125 goods frames, the lookup must sit below index 124, ahead of the last goods row.
        // That means it was answered while the download still ran.
        QVERIFY2(at < goods.size() - 1, "the lookup waited for the download to end");
        got.removeAt(at);
        // Once the lookup is removed, what remains must be exactly the pre-DELETE goods followed
        // by the warehouse, with nothing interleaved.
        QCOMPARE(Readable(got), Readable(goods + warehouse));
    }

    // An unknown kind sends nothing; the lookup after it is the first reply.
    void unknownKindOnLoopback()
    {
        auto s = Open(int(DbKind::Access), {Product("6901")});
        QVERIFY(s);
        TerminalServer server(*s);
        InstallQueryHandlers(server, *s);
        QVERIFY(server.Listen(0));
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, server.Port());
        QVERIFY(c.waitForConnected(5000));
        c.write(AppRequest("talkandroid|request|Goods"));
        // A terminal-style lookup (second argument false, no line feed) sent right after the
        // refused app request.
        c.write(BuildFrame(Bytes("talk-QW|T1|QUERYINDEX|6901"), false));
        const QList<QByteArray> got = ReadFrames(c, 1);
        QCOMPARE(got, QList<QByteArray>{QueryIndexFrame(*s, QStringLiteral("6901"))});
    }

    // A client that goes away mid-download stops its sender; the server goes on.
    void clientGoneMidDownload()
    {
        auto s = Open(int(DbKind::Access), {});
        QVERIFY(s);
        QVERIFY(AddProducts(s->Db(), 123));
        TerminalServer server(*s);
        InstallQueryHandlers(server, *s);
        QVERIFY(server.Listen(0));
        {
            QTcpSocket c;
            c.connectToHost(QHostAddress::LocalHost, server.Port());
            QVERIFY(c.waitForConnected(5000));
            c.write(AppRequest("talkandroid|request"));
            QVERIFY(!ReadFrames(c, 1).isEmpty());
            c.abort();
        }
        // Polls until the server has dropped the aborted connection.
        QTRY_COMPARE(server.ConnectionCount(), 0);
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, server.Port());
        QVERIFY(c.waitForConnected(5000));
        c.write(AppRequest("talkandroid|x|QUERYINDEX|100001"));
        QCOMPARE(ReadFrames(c, 1), QList<QByteArray>{QueryIndexFrame(*s, QStringLiteral("100001"))});
    }
};

QTEST_GUILESS_MAIN(AppDownloadTest)
#include "test_app_download.moc"
