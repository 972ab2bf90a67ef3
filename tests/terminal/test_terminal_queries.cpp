// QUERY answers for every kind, from a terminal and from the phone app, over
// one small stock of data on each database kind; then the hook on loopback.
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_queries.h"
#include "terminal/terminal_server.h"
#include "test_support.h"

#include <QTcpSocket>
#include <QtTest>
#include <map>
#include <memory>
#include <optional>

using namespace vkt;

namespace {

const QByteArray F = FieldMark;

// Tables write "|" for a field mark.
QByteArray Bytes(const QString &text) { return ToGbk(QString(text).replace(QLatin1Char('|'), QStringLiteral("□"))); }

// The request as the server hands it over: a checked frame split at its marks.
RequestContext Request(const QString &fields)
{
    const QByteArray payload = Bytes(fields);
    RequestContext rq;
    rq.fromApp = payload.startsWith("talkandroid");
    rq.frame = BuildFrame(payload, rq.fromApp);
    rq.rawFields = SplitAtMark(rq.frame, FieldMark);
    for (const QByteArray &f : rq.rawFields)
        rq.fields << FromGbk(f);
    return rq;
}

std::optional<QByteArray> Answer(LoginSession &session, const RequestContext &rq)
{
    try {
        return QueryReply(session, rq);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Product 6901 in two warehouses, booked in one document of every kind.
const char *const kSeed[] = {
    "INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 进价, 售价, 单位, 备注一, 备注二, 备注三) VALUES "
    "('6901', '电饭煲', 'H1', 'S1', 'M1', 12.5, 19.9, '台', 'r1', 'r2', 'r3')",
    "INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES ('6901', 50, 13, 'CK001', 37)",
    "INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES ('6901', 4, 0, 'CK002', 4)",
    "INSERT INTO RK (条码, 入库数量, 入库单据, 入库仓库, 编码) VALUES ('6901', 2, 'D1', 'CK001', '6901')",
    "INSERT INTO RK (条码, 入库数量, 入库单据, 入库仓库, 编码) VALUES ('6901', 3, 'D1', 'CK001', '6901')",
    "INSERT INTO RK (条码, 入库数量, 入库单据, 入库仓库, 编码) VALUES ('6901', 100, 'D2', 'CK001', '6901')",
    "INSERT INTO CK (条码, 出库数量, 出库单据, 出库仓库, 编码) VALUES ('6901', 1.5, 'D1', 'CK001', '6901')",
    "INSERT INTO CK (条码, 出库数量, 出库单据, 出库仓库, 编码) VALUES ('6901', 1, 'D1', 'CK001', '6901')",
    "INSERT INTO PD (条码, 盘点库存, 仓库, 单号, 编码) VALUES ('6901', 7, 'CK001', 'P1', '6901')",
    "INSERT INTO PD (条码, 盘点库存, 仓库, 单号, 编码) VALUES ('6901', 9, 'CK002', 'P1', '6901')",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('6901', 7, 'CK001')",
    "INSERT INTO YK (条码, 数量, 移库单号, 原仓库, 目的仓库, 编码) VALUES ('6901', 6, 'T1', 'CK001', 'CK002', '6901')",
    "INSERT INTO YK (条码, 数量, 移库单号, 原仓库, 目的仓库, 编码) VALUES ('6901', 8, 'T1', 'CK002', 'CK001', '6901')",
    "INSERT INTO YD (条码, 应扫数量, 已扫数量, 单据, 编码) VALUES ('6901', 10, 3.5, 'O1', '6901')",
    // Numbers at both ends of the fixed form.
    "INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 进价, 售价, 单位, 备注一, 备注二, 备注三) VALUES "
    "('6909', '螺丝', 'H9', 'S9', 'M9', 0.00005, 12345678901234567, '个', 'r1', 'r2', 'r3')",
    "INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES ('6909', 0.00001, 0.0000025, 'CK001', 1e15)",
};

// The screen columns: RK as the worked example (名称 规格 进价 售价 备注一),
// CK with the product code first, the others by default; field 2 captioned 品名.
const char *const kSettings = "[Sys]\ninf2=品名\nrksendback2=4\nrksendback3=6\nrksendback4=7\nrksendback5=9\n"
                              "cksendback1=1\n";

using test::KindRows;

} // namespace

class TerminalQueriesTest : public QObject {
    Q_OBJECT

    test::TempDataFolder folder_;
    std::map<int, std::unique_ptr<LoginSession>> sessions_;

    LoginSession *Session(int kind)
    {
        auto &s = sessions_[kind];
        if (s)
            return s.get();
        auto fresh = std::make_unique<LoginSession>();
        QString error;
        if (!test::OpenFreshDatabase(fresh->Db(), DbKind(kind), folder_.Path(), &error)) {
            qWarning("%s", qPrintable(error));
            return nullptr;
        }
        for (const char *sql : kSeed) {
            DbResult r = fresh->Db().Exec(QString::fromUtf8(sql));
            if (!r.Ok()) {
                qWarning("%s: %s", sql, qPrintable(r.errorText));
                return nullptr;
            }
        }
        fresh->DbConnected = 1;
        const IniSettings ini(folder_.File(QStringLiteral("configinfo.ini")));
        fresh->ColumnCaptions.clear();
        for (int n = 1; n <= 11; ++n)
            fresh->ColumnCaptions << ini.Read(QStringLiteral("inf%1").arg(n), ProductColumns().at(n - 1));
        ReadSendBackColumns(*fresh, ini);
        SetViewSql(*fresh);
        s = std::move(fresh);
        return s.get();
    }

private slots:
    void initTestCase() { folder_.WriteSettings(QString::fromUtf8(kSettings)); }

    // Request fields and the expected reply payload ("-": no reply at all).
    void answers_data()
    {
        QTest::addColumn<int>("db");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("priceRight");
        QTest::addColumn<QString>("reply");

        const QString t = QStringLiteral("talk-QW|T1|QUERY|");
        const QString a = QStringLiteral("talkandroid-QW|T1|QUERY|");
        const QString show = QStringLiteral("show");
        // RK: the worked example, from both origins, found and not found.
        KindRows("RK terminal found", t + "6901|CK001|RK|D1", show, "talk|T1|6901,电饭煲,S1,12.5,19.9,r1,37,5,");
        KindRows("RK app found", a + "6901|CK001|RK|D1", show,
                 "talk|T1|6901,品名,电饭煲,规格,S1,进价,12.5,售价,19.9,备注一,r1,库存,37,入库数量,5,");
        KindRows("RK terminal not found", t + "9999|CK001|RK|D1", show, "talk|T1|9999,无--,0,0,");
        KindRows("RK app not found", a + "9999|CK001|RK|D1", show, "talk|T1|9999,无--,库存,0,入库数量,0,");
        KindRows("RK cut length only", t + "6901XY|CK001|RK|D1|4", show, "talk|T1|6901XY,电饭煲,S1,12.5,19.9,r1,37,5,");
        KindRows("RK other warehouse and document", t + "6901|CK002|RK|D2", show,
                 "talk|T1|6901,电饭煲,S1,12.5,19.9,r1,4,100,");
        KindRows("RK empty warehouse", t + "6901||RK|D1", show, "talk|T1|6901,电饭煲,S1,12.5,19.9,r1,0,5,");
        KindRows("RK kind with blanks", t + "6901|CK001| RK\t|D1", show, "talk|T1|6901,电饭煲,S1,12.5,19.9,r1,37,5,");
        KindRows("RK device id with blanks", "talk-QW| T1 |QUERY|6901|CK001|RK|D1", show,
                 "talk| T1 |6901,电饭煲,S1,12.5,19.9,r1,37,5,");
        KindRows("RK without price right", t + "6901|CK001|RK|D1", "unshow", "talk|T1|6901,电饭煲,S1,0,19.9,r1,37,5,");
        KindRows("RK app without price right", a + "6901|CK001|RK|D1", "unshow",
                 "talk|T1|6901,品名,电饭煲,规格,S1,进价,0,售价,19.9,备注一,r1,库存,37,入库数量,5,");
        KindRows("RK six fields", t + "6901|CK001|RK", show, "-");
        KindRows("RK pattern in barcode", t + "69%|CK001|RK|D1", show, "talk|T1|69%,无--,0,0,");
        KindRows("RK quote in fields", t + "69'01|CK'1|RK|D'1", show, "talk|T1|69'01,无--,0,0,");
        // CK: the product code column, cut from the scanned barcode.
        KindRows("CK terminal found", t + "AB6901XY|CK001|CK|D1|4|2", show,
                 "talk|T1|AB6901XY,6901,H1,12.5,19.9,r1,37,2.5,");
        KindRows("CK app found", a + "AB6901XY|CK001|CK|D1|4|2", show,
                 "talk|T1|AB6901XY,条码,6901,货号,H1,进价,12.5,售价,19.9,备注一,r1,库存,37,出库数量,2.5,");
        KindRows("CK terminal not found", t + "AB6901XY|CK001|CK|D1", show, "talk|T1|AB6901XY,无--,0,0,");
        KindRows("CK app not found", a + "AB6901XY|CK001|CK|D1", show, "talk|T1|AB6901XY,无--,库存,0,出库数量,0,");
        // PD
        KindRows("PD terminal found", t + "6901|CK001|PD|P1", show, "talk|T1|6901,电饭煲,H1,12.5,19.9,r1,37,7,");
        KindRows("PD app found", a + "6901|CK001|PD|P1", show,
                 "talk|T1|6901,品名,电饭煲,货号,H1,进价,12.5,售价,19.9,备注一,r1,库存,37,盘点库存,7,");
        KindRows("PD terminal not found", t + "9999|CK001|PD|P1", show, "talk|T1|9999,无--,0,0,");
        KindRows("PD app not found", a + "9999|CK001|PD|P1", show, "talk|T1|9999,无--,库存,0,盘点库存,0,");
        // YK: source warehouse in field 4, cut in fields 8 and 9.
        KindRows("YK terminal found", t + "6901|CK001|YK|CK002|T1", show, "talk|T1|6901,电饭煲,H1,12.5,19.9,r1,37,6,");
        KindRows("YK app found", a + "6901|CK001|YK|CK002|T1", show,
                 "talk|T1|6901,品名,电饭煲,货号,H1,进价,12.5,售价,19.9,备注一,r1,库存,37,已移数量,6,");
        KindRows("YK cut from fields 8 and 9", t + "XX6901YY|CK002|YK|CK001|T1|4|2", show,
                 "talk|T1|XX6901YY,电饭煲,H1,12.5,19.9,r1,4,8,");
        KindRows("YK terminal not found", t + "9999|CK001|YK|CK002|T1", show, "talk|T1|9999,无--,0,0,");
        KindRows("YK app not found", a + "9999|CK001|YK|CK002|T1", show, "talk|T1|9999,无--,库存,0,已移数量,0,");
        KindRows("YK without transfer number", t + "6901|CK001|YK|CK002", show, "-");
        // YD: never cut; the order number in field 4.
        KindRows("YD terminal found", t + "6901|O1|YD|x|4|2", show, "talk|T1|6901,电饭煲,H1,12.5,19.9,r1,10,3.5,");
        KindRows("YD app found", a + "6901|O1|YD", show,
                 "talk|T1|6901,品名,电饭煲,货号,H1,进价,12.5,售价,19.9,备注一,r1,应扫数量,10,已扫数量,3.5,");
        KindRows("YD terminal not found", t + "9999|O1|YD", show, "talk|T1|9999,无--,0,0,");
        KindRows("YD app not found", a + "9999|O1|YD", show, "talk|T1|9999,无--,应扫数量,0,已扫数量,0,");
        KindRows("YD other order", t + "6901|O2|YD", show, "talk|T1|6901,电饭煲,H1,12.5,19.9,r1,0,0,");
        // CX: terminals get one warehouse, the app every warehouse.
        KindRows("CX terminal found", t + "6901|CK001|CX", show,
                 "talk|T1|6901,电饭煲,H1,S1,M1,12.5,19.9,台,r1,r2,r3,37,50,13,7,");
        KindRows("CX app found", a + "6901||CX", show, "talkNew|T1|6901|电饭煲|H1|S1|M1|12.5|19.9|台|r1|r2|r3|CK001|37|CK002|4");
        KindRows("CX terminal not found", t + "9999|CK001|CX", show, "talk|T1|9999,无--,0,0,0,0,");
        KindRows("CX app not found", a + "9999||CX", show, "talkNew|T1|" + QString(11, QLatin1Char('|')));
        KindRows("CX terminal without price right", t + "6901|CK002|CX", "unshow",
                 "talk|T1|6901,电饭煲,H1,S1,M1,0,19.9,台,r1,r2,r3,4,4,0,0,");
        // UD: the product only.
        KindRows("UD terminal found", t + "6901||UD", show, "talk|T1|6901,电饭煲,H1,S1,M1,12.5,19.9,台,r1,r2,r3,");
        KindRows("UD app found", a + "6901||UD", show, "talk|T1|6901|电饭煲|H1|S1|M1|12.5|19.9|台|r1|r2|r3|");
        KindRows("UD terminal not found", t + "9999||UD", show, "talk|T1|9999,无--,");
        KindRows("UD app not found", a + "9999||UD", show, "talk|T1|9999,无--,");
        KindRows("UD without price right", t + "6901||UD", "unshow", "talk|T1|6901,电饭煲,H1,S1,M1,0,19.9,台,r1,r2,r3,");
        // Numbers keep the fixed form from 0.00001 up to 15 integer digits,
        // and beyond it an exponent without "+".
        KindRows("UD numbers at the ends", t + "6909||UD", show,
                 "talk|T1|6909,螺丝,H9,S9,M9,0.00005,1.23456789012346E16,个,r1,r2,r3,");
        KindRows("CX numbers at the ends", t + "6909|CK001|CX", show,
                 "talk|T1|6909,螺丝,H9,S9,M9,0.00005,1.23456789012346E16,个,r1,r2,r3,1E15,0.00001,2.5E-6,0,");
        // Kinds are compared exactly: lower case is an unlisted kind.
        KindRows("unlisted kind found", t + "6901|CK001|rk|D1", show, "talk|T1|");
        KindRows("unlisted kind not found", a + "9999|CK001|rk|D1", show, "talk|T1|9999,无--,");
        KindRows("no kind field", t + "6901|CK001", show, "-");
    }
    void answers()
    {
        QFETCH(int, db);
        QFETCH(QString, request);
        QFETCH(QString, priceRight);
        QFETCH(QString, reply);
        LoginSession *session = Session(db);
        QVERIFY(session);
        session->PriceRight = priceRight;
        const RequestContext rq = Request(request);
        const std::optional<QByteArray> got = Answer(*session, rq);
        if (reply == QLatin1String("-")) {
            QVERIFY2(!got, got ? got->constData() : "");
            return;
        }
        QVERIFY(got);
        // Check digits of the request's origin, no line feed.
        QCOMPARE(FromGbk(*got), FromGbk(BuildFrame(Bytes(reply), rq.fromApp)));
        QVERIFY(CheckDigitsMatch(*got, rq.fromApp));
    }

    // The log of a query: the outcome number of each statement it ran, as
    // of every statement ("0"), and no line of its own.
    void logLines_data()
    {
        QTest::addColumn<int>("db");
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("statements");
        KindRows("UD: the look-up", QString("talk-QW|T1|QUERY|6901||UD"), 1);
        KindRows("unlisted kind: the look-up", QString("talk-QW|T1|QUERY|6901|CK001|rk"), 1);
        KindRows("RK: look-up, stock, booked", QString("talk-QW|T1|QUERY|6901|CK001|RK|D1"), 3);
        KindRows("YK: look-up, stock, moved", QString("talk-QW|T1|QUERY|6901|CK001|YK|CK002|T1"), 3);
        KindRows("YD: look-up, order", QString("talk-QW|T1|QUERY|6901|O1|YD"), 2);
        KindRows("CX terminal: look-up, stock, counted", QString("talk-QW|T1|QUERY|6901|CK001|CX"), 3);
        KindRows("CX app: look-up, warehouses", QString("talkandroid-QW|T1|QUERY|6901||CX"), 2);
        KindRows("product missing, RK", QString("talk-QW|T1|QUERY|0000|CK001|RK|D1"), 3);
    }
    void logLines()
    {
        QFETCH(int, db);
        QFETCH(QString, request);
        QFETCH(int, statements);
        LoginSession *session = Session(db);
        QVERIFY(session);
        const int before = session->Log().Count();
        QVERIFY(Answer(*session, Request(request)));
        QCOMPARE(session->Log().Lines().mid(before), QStringList(statements, QStringLiteral("0")));
    }

    // The hook on a real connection: an unanswerable request sends nothing
    // and logs nothing, and the next request is answered.
    void hookOnLoopback()
    {
        LoginSession *session = Session(int(DbKind::Access));
        QVERIFY(session);
        session->PriceRight = QStringLiteral("show");
        TerminalServer server(*session);
        server.ServerName = QStringLiteral("QW");
        InstallQueryHandlers(server, *session);
        QVERIFY(server.Listen(0));
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, server.Port());
        QVERIFY(c.waitForConnected(5000));
        const int logBefore = session->Log().Count();

        c.write(BuildFrame(Bytes("talk-QW|T1|QUERY|6901|CK001|RK"), false));
        c.write(BuildFrame(Bytes("talk-QW|T1|QUERY|6901||UD"), false));
        const QByteArray expected = BuildFrame(Bytes("talk|T1|6901,电饭煲,H1,S1,M1,12.5,19.9,台,r1,r2,r3,"), false);
        QByteArray got;
        for (int i = 0; i < 1000 && got.size() < expected.size(); ++i) {
            QTest::qWait(5);
            got += c.readAll();
        }
        QCOMPARE(FromGbk(got), FromGbk(expected));
        for (const QString &line : session->Log().Lines().mid(logBefore))
            QVERIFY2(!line.startsWith(QLatin1String("Warn|")), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TerminalQueriesTest)
#include "test_terminal_queries.moc"
