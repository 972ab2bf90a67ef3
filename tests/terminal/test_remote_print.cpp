// PRINT requests of a handheld terminal over loopback: reports and templates
// printed into PDF files (read back with pdftotext and pdfinfo), serial
// receipts through a pseudo-terminal pair, and the lines of the
// communication log.  Set VKT_KEEP_PRINTS to a folder to keep the PDFs.
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/main_window_settings.h"
#include "core/serial_printer.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "pdf_text.h"
#include "pty_pair.h"
#include "terminal/remote_print.h"
#include "core/terminal_frame.h"
#include "db/read_snapshot.h"
#include "terminal/terminal_server.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTcpSocket>
#include <QtTest>

using namespace vkt;
using test::PdfText;
using test::RunTool;

namespace {

// Separates the fields of a request; Request joins its payloads with it.
const QByteArray F = FieldMark;
// The printers offered to the handler: PrinterIndex=0 selects Kyocera and 1 selects POS80, as the
// expected printer names show.
const QStringList kPrinters = {QStringLiteral("Kyocera"), QStringLiteral("POS80")};

// Width and length of the first page in mm.
QSizeF PdfPaper(const QString &path)
{
    // pdfinfo gives points; at 72 points and 25.4 mm to the inch, 595.28 x 841.89 pts becomes 210
    // x 297 mm.
    const QString info = RunTool(QStringLiteral("pdfinfo"), {path});
    static const QRegularExpression re(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    const auto m = re.match(info);
    // No match gives an empty size, which fails the size checks.
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toDouble() * 25.4 / 72.0, m.captured(2).toDouble() * 25.4 / 72.0};
}

// Each PDF the print callback wrote, with the printer name it was given, empty where the tests
// expect the default printer.
struct Printed {
    QString file;
    QString printer;
};

// One database with its session, its terminal server and its receipt port.
struct Site {
    DbKind kind = DbKind::Access;
    std::unique_ptr<QTemporaryDir> dbFolder;
    std::unique_ptr<LoginSession> session;
    // Members are destroyed in reverse order, so the server goes before the session it was built
    // on, and the session before its database folder.
    std::unique_ptr<TerminalServer> server;
    // Tests open it on a pseudo-terminal or leave it closed; init closes it before each test.
    SerialPrinter serial;
    // Filled by the print callback from initTestCase; init clears it.
    QList<Printed> prints;
};

// Lines that parse as a whole number are outcome numbers, which Request leaves out.
bool IsNumberLine(const QString &line)
{
    bool ok = false;
    line.toLongLong(&ok);
    return ok;
}

} // namespace

// Sites are built once in initTestCase and kept through all tests. init resets the settings, the
// prints, the price right and the serial port before each test. cleanup clears the snapshot hook
// after each test.
class TestRemotePrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void pageKinds_data();
    void pageKinds();
    void printControl_data();
    void printControl();
    void printerChoice_data();
    void printerChoice();
    void noPageChosen_data();
    void noPageChosen();
    void receiptPriceRight();
    void serialPortClosed_data();
    void serialPortClosed();
    void serialReceipts_data();
    void serialReceipts();
    void failures_data();
    void failures();
    void unknownDocument_data();
    void unknownDocument();
    void numberMatchedExactly_data();
    void numberMatchedExactly();
    void desktopQueriesUntouched();
    void inboundLinesAgreeWithTotals_data();
    void inboundLinesAgreeWithTotals();
    // Also clears the hook when inboundLinesAgreeWithTotals fails before clearing it itself.
    void cleanup() { SetBetweenSnapshotReadsHook({}); }

private:
    Site &SiteOf(DbKind kind);
    void Fill(Site &site);
    void Settings(const QString &lines) const;
    // Sends PRINT with the given fields after it, then a sentinel request on
    // the same connection; returns the log lines (outcome numbers left out)
    // that the PRINT request added.
    QStringList Request(Site &site, const QStringList &fieldsAfterPrint);
    // Copies a PDF into the folder named by VKT_KEEP_PRINTS, when set.
    void Keep(const QString &path, const QString &name) const;

    // Holds the settings file and copied templates; reset after the sites in cleanupTestCase.
    std::unique_ptr<test::TempDataFolder> folder_;
    // One site per kind of test::TestKinds, in that order.
    std::vector<std::unique_ptr<Site>> sites_;
};

void TestRemotePrint::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    // The .vkr templates are copied so failures() can rename one aside without touching the files
    // in the source tree.
    const QDir shipped(QStringLiteral(VKT_TEST_DATA_DIR "/../../PrintTemplate"));
    QVERIFY(QDir().mkpath(folder_->File(QStringLiteral("PrintTemplate"))));
    for (const QString &f : shipped.entryList({QStringLiteral("*.vkr")}, QDir::Files))
        QVERIFY(QFile::copy(shipped.filePath(f), folder_->File(QStringLiteral("PrintTemplate/") + f)));

    for (DbKind kind : test::TestKinds()) {
        auto site = std::make_unique<Site>();
        site->kind = kind;
        site->dbFolder = std::make_unique<QTemporaryDir>();
        site->session = std::make_unique<LoginSession>();
        QString error;
        QVERIFY2(test::OpenFreshDatabase(site->session->Db(), kind, site->dbFolder->path(), &error), qPrintable(error));
        // DbConnected and the view SQL are set before the server is built on the session.
        site->session->DbConnected = 1;
        SetViewSql(*site->session);
        site->server = std::make_unique<TerminalServer>(*site->session);
        site->server->ServerName = QStringLiteral("QW");
        // The sentinel: answered after the PRINT before it has been served.
        site->server->Handlers.OnQuery = [](RequestContext &rq) { rq.Reply(BuildFrame("done", false)); };
        // A raw pointer is captured: the Site lives behind a unique_ptr, so its address stays the
        // same after the move into sites_.
        Site *s = site.get();
        const QString out = folder_->Path();
        // Printing means exporting the prepared report to <kind>-<n>.pdf, n being the number of
        // prints so far, and recording it.
        InstallPrintHandler(
            *site->server, *site->session, site->serial, [] { return kPrinters; }, [] { return PageKindTexts(); },
            [s, out](const PreparedReport &report, const QString &printer, QString *error) {
                Printed p;
                p.file = QDir(out).filePath(QStringLiteral("%1-%2.pdf").arg(DbKindName(s->kind)).arg(s->prints.size()));
                p.printer = printer;
                // A failed export returns false with its error and records nothing.
                if (!ExportReportPdf(report, p.file, error))
                    return false;
                s->prints << p;
                return true;
            });
        // Port 0 lets the system pick a free port; Request reads it with Port().
        QVERIFY(site->server->Listen(0));
        Fill(*site);
        sites_.push_back(std::move(site));
    }
}

void TestRemotePrint::cleanupTestCase()
{
    // Sites go first, so servers and sessions close while the data folder still exists.
    sites_.clear();
    folder_.reset();
}

void TestRemotePrint::init()
{
    // An empty extra part leaves only the [Sys] lines, so no printer keys carry over from the
    // previous test.
    Settings(QString());
    for (auto &site : sites_) {
        site->prints.clear();
        site->session->PriceRight = QStringLiteral("show");
        // Keeps a pseudo-terminal opened by one test from receiving the next test's receipts.
        site->serial.Close();
    }
}

Site &TestRemotePrint::SiteOf(DbKind kind)
{
    for (auto &s : sites_)
        if (s->kind == kind)
            return *s;
    // A kind not under test gets the first site; tests that depend on the kind compare site.kind.
    return *sites_.front();
}

// Three products; inbound DH001 (its first line scanned under another
// barcode than the product code) and "DH%"; outbound DH100 (customer KH001),
// DH200 (3 × 19.9) and "DH%" (no customer row).
void TestRemotePrint::Fill(Site &site)
{
    DbGateway &db = site.session->Db();
    // Every insert uses bound values; a failure reports the driver's error text.
    auto exec = [&](const QString &sql, const QVariantList &v) {
        DbResult r = db.Exec(sql, v);
        QVERIFY2(r.Ok(), qPrintable(r.errorText));
    };
    const QString product =
        QStringLiteral("INSERT INTO JBZL (条码,名称,货号,规格,型号,进价,售价,单位) VALUES (?,?,?,?,?,?,?,?)");
    exec(product, {"P001", "电冰箱", "BX-1", "300L", "BCD-300", 1500.0, 1999.5, "台"});
    exec(product, {"P002", "洗衣机", "XY-2", "8kg", "XQB-80", 900.0, 1299.0, "台"});
    exec(product, {"P003", "电饭煲", "DF-3", "4L", "FB-40", 10.5, 19.9, "只"});
    exec(QStringLiteral("INSERT INTO YG (员工编号,员工姓名,密码) VALUES (?,?,?)"), {"07", "张三", "x"});
    exec(QStringLiteral("INSERT INTO KH (客户编号,联系人,公司名称,地址) VALUES (?,?,?,?)"),
         {"KH001", "李四", "南京好家电有限公司", "南京市"});
    // One fixed time for every line; the receipts mask the print time, not this one.
    const QString t = QStringLiteral("2026-12-01 09:30:00");
    const QString in = QStringLiteral(
        "INSERT INTO RK (条码,入库数量,入库时间,入库仓库,入库单据,员工编号,编码) VALUES (?,?,?,?,?,?,?)");
    // DH001's first line has barcode 6901234500011 but 编码 P001, the case where totals must join on
    // the code.
    exec(in, {"6901234500011", 2.0, t, "CK001", "DH001", "07", "P001"});
    exec(in, {"P002", 3.0, t, "CK001", "DH001", "07", "P002"});
    // DH% holds one inbound and one outbound line of its own, for the exact-match tests.
    exec(in, {"P003", 4.0, t, "CK001", "DH%", "07", "P003"});
    const QString out =
        QStringLiteral("INSERT INTO CK (条码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号,编码) "
                       "VALUES (?,?,?,?,?,?,?,?,?)");
    exec(out, {"P001", 2.0, t, "CK001", "DH100", "07", 1999.5, "KH001", "P001"});
    exec(out, {"P002", 3.0, t, "CK001", "DH100", "07", 1299.0, "KH001", "P002"});
    exec(out, {"P003", 3.0, t, "CK001", "DH200", "07", 19.9, "KH001", "P003"});
    // 普通客户 has no KH row.
    exec(out, {"P002", 1.0, t, "CK001", "DH%", "07", 1299.0, "普通客户", "P002"});
}

void TestRemotePrint::Settings(const QString &lines) const
{
    // Rewrites the whole settings file: the [Sys] texts every print shows plus the keys a test
    // passes.
    folder_->WriteSettings(QStringLiteral("[Sys]\nRK3=测试电器公司\nCK3=测试电器销售部\nADDR=江苏省南京市中山路1号\n") +
                           lines);
}

QStringList TestRemotePrint::Request(Site &site, const QStringList &fieldsAfterPrint)
{
    // talk-QW, terminal T1 and the command, then each field GBK-encoded, all separated by F in one
    // frame.
    QByteArray payload = "talk-QW" + F + "T1" + F + "PRINT";
    for (const QString &f : fieldsAfterPrint)
        payload += F + ToGbk(f);
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, site.server->Port());
    if (!c.waitForConnected(5000))
        return {QStringLiteral("no connection")};
    // Log lines from this count on are read back as this request's lines.
    const int before = site.session->Log().Count();
    c.write(BuildFrame(payload, false));
    // The sentinel QUERY on the same connection; the test then requires the reply to equal done
    // exactly, so the PRINT itself must send nothing back.
    c.write(BuildFrame("talk-QW" + F + "T1" + F + "QUERY" + F + "x", false));
    // The wait below is at most 2000 rounds of 5 ms, about 10 s.
    const QByteArray done = BuildFrame("done", false);
    QByteArray got;
    // Client and server share this thread: wait by running the event loop.
    for (int i = 0; i < 2000 && !got.endsWith(done); ++i) {
        QTest::qWait(5);
        got += c.readAll();
    }
    // Extra bytes, or no reply, come back as one hex line so the test's comparison shows them.
    if (got != done)
        return {QStringLiteral("no sentinel: ") + QString::fromLatin1(got.toHex())};
    // Outcome numbers are dropped so tests compare only text lines.
    QStringList lines;
    for (int i = before; i < site.session->Log().Count(); ++i)
        if (!IsNumberLine(site.session->Log().Line(i)))
            lines << site.session->Log().Line(i);
    return lines;
}

void TestRemotePrint::Keep(const QString &path, const QString &name) const
{
    // Nothing is kept unless the variable names a folder; an older copy of the same name is
    // replaced.
    const QByteArray dir = qgetenv("VKT_KEEP_PRINTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    const QString target = QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".pdf"));
    QFile::remove(target);
    QFile::copy(path, target);
}

void TestRemotePrint::pageKinds_data()
{
    // PrinterPage value; the expected sizes show 0 as A4, 1 as 241 x 140, 4 as A5, 2 and 5 as long
    // as the content, and serialReceipts uses 3 for the port.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QSizeF>("paper"); // empty: as long as the content
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("line");

    // Totals join on the product code: 2 × 1500 + 3 × 900, although the
    // first line was scanned under another barcode.
    const QString rkOk = QStringLiteral("入库单：DH001打印成功");
    QTest::newRow("RK A4") << 0 << "RK"
                           << "DH001" << QSizeF(210, 297) << QStringList{"测试电器公司", "入库单据", "6901234500011",
                                                                         "电冰箱",       "洗衣机",   "合计：55700"}
                           << rkOk;
    // 总数量：5 is DH001's quantities 2 + 3.
    QTest::newRow("RK 241-2") << 1 << "RK"
                              << "DH001" << QSizeF(240, 140)
                              << QStringList{"测试电器公司", "电冰箱", "总数量：5", "总金额：5700"} << rkOk;
    QTest::newRow("RK 58mm") << 2 << "RK"
                             << "DH001" << QSizeF()
                             << QStringList{"测试电器公司", "DH001", "总金额：5700", "总件数：5",
                                            "江苏省南京市中山路1号"}
                             << rkOk;
    QTest::newRow("RK A5") << 4 << "RK"
                           << "DH001" << QSizeF(210, 148) << QStringList{"测试电器公司", "洗衣机", "合计：55700"}
                           << rkOk;
    // Page 5 prints nothing for RK and logs nothing, while CK on the same page prints.
    QTest::newRow("RK 80mm prints nothing") << 5 << "RK"
                                            << "DH001" << QSizeF() << QStringList{} << QString();
    const QString ckOk = QStringLiteral("出库单：DH100打印成功");
    const QStringList ckTexts = {"测试电器销售部", "南京好家电有限公司", "电冰箱", "洗衣机", "1999.5"};
    QTest::newRow("CK A4") << 0 << "CK"
                           << "DH100" << QSizeF(210, 297) << ckTexts << ckOk;
    QTest::newRow("CK 241-2") << 1 << "CK"
                              << "DH100" << QSizeF(241, 140) << ckTexts << ckOk;
    QTest::newRow("CK 58mm") << 2 << "CK"
                             << "DH100" << QSizeF() << ckTexts << ckOk;
    QTest::newRow("CK A5") << 4 << "CK"
                           << "DH100" << QSizeF(210, 148) << ckTexts << ckOk;
    QTest::newRow("CK 80mm") << 5 << "CK"
                             << "DH100" << QSizeF() << ckTexts << ckOk;
    // Blanks around kind and number are trimmed, but case is not folded, as the next row shows.
    QTest::newRow("kind trimmed, number trimmed")
        << 0 << " RK "
        << " DH001 " << QSizeF(210, 297) << QStringList{"电冰箱", "合计：55700"} << rkOk;
    // rk and PD match no kind: no print and no log line.
    QTest::newRow("kind in lower case") << 0 << "rk"
                                        << "DH001" << QSizeF() << QStringList{} << QString();
    QTest::newRow("other kind") << 0 << "PD"
                                << "DH001" << QSizeF() << QStringList{} << QString();
}

void TestRemotePrint::pageKinds()
{
    QFETCH(int, page);
    QFETCH(QString, kind);
    QFETCH(QString, number);
    QFETCH(QSizeF, paper);
    QFETCH(QStringList, texts);
    QFETCH(QString, line);
    // PrinterIndex=1 picks POS80, which every print here must name.
    Settings(QStringLiteral("PrinterIndex=1\nPrinterPage=%1\n").arg(page));
    Site &site = SiteOf(DbKind::Access);
    // After PRINT come the number, then the kind.
    const QStringList log = Request(site, {number, kind});
    QCOMPARE(log, line.isEmpty() ? QStringList() : QStringList{line});
    if (texts.isEmpty()) {
        QVERIFY(site.prints.isEmpty());
        return;
    }
    QCOMPARE(site.prints.size(), 1);
    const Printed p = site.prints.first();
    // The data tag names the kept PDF.
    Keep(p.file, QString::fromUtf8(QTest::currentDataTag()));
    QCOMPARE(p.printer, QStringLiteral("POS80"));
    const QString text = PdfText(p.file);
    for (const QString &t : texts)
        QVERIFY2(text.contains(t), qPrintable(t + QStringLiteral(" not in ") + text));
    const QSizeF got = PdfPaper(p.file);
    // An empty expected size means a page as long as its content, so no size is checked.
    if (!paper.isEmpty()) {
        QVERIFY2(qAbs(got.width() - paper.width()) < 0.5 && qAbs(got.height() - paper.height()) < 0.5,
                 qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
    }
}

void TestRemotePrint::printControl_data()
{
    QTest::addColumn<QString>("setting"); // the PrintControl line, empty: none
    QTest::addColumn<bool>("printed");
    // Only the exact value N stops printing; lower case, a trailing blank or an empty value still
    // print.
    QTest::newRow("N ignores every request") << "PrintControl=N" << false;
    QTest::newRow("missing") << "" << true;
    QTest::newRow("Y") << "PrintControl=Y" << true;
    QTest::newRow("lower-case n") << "PrintControl=n" << true;
    QTest::newRow("N with a blank") << "PrintControl=N " << true;
    QTest::newRow("present but empty") << "PrintControl=" << true;
}

void TestRemotePrint::printControl()
{
    QFETCH(QString, setting);
    QFETCH(bool, printed);
    // Each setting is tried on page 0, a PDF, and page 3, the serial receipt with the port closed
    // by init.
    for (int page : {0, 3}) {
        Settings(QStringLiteral("PrinterPage=%1\n").arg(page) + setting + QLatin1Char('\n'));
        Site &site = SiteOf(DbKind::Access);
        // Cleared between pages so each count is of its own request.
        site.prints.clear();
        const QStringList log = Request(site, {"DH001", "RK"});
        if (!printed) {
            QCOMPARE(log, QStringList());
            QVERIFY(site.prints.isEmpty());
        } else if (page == 0) {
            QCOMPARE(log, QStringList{QStringLiteral("入库单：DH001打印成功")});
            QCOMPARE(site.prints.size(), 1);
        } else {
            // The port is closed, so page 3 logs SerialClosedLine for the number and prints
            // nothing.
            QCOMPARE(log, QStringList{SerialClosedLine(QStringLiteral("DH001"))});
        }
    }
}

void TestRemotePrint::printerChoice_data()
{
    QTest::addColumn<QString>("printerIndex");
    QTest::addColumn<QString>("printerPage");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QSizeF>("paper");
    // Index 99 is past both printers, and the empty printer name is expected.
    QTest::newRow("index past the printers: default") << "99"
                                                      << "4"
                                                      << "RK"
                                                      << "" << QSizeF(210, 148);
    QTest::newRow("template keeps its own printer") << "99"
                                                    << "0"
                                                    << "CK"
                                                    << "" << QSizeF(210, 297);
    QTest::newRow("first printer") << "0"
                                   << "1"
                                   << "CK"
                                   << "Kyocera" << QSizeF(241, 140);
    // Page 7 and the non-numeric page A5 both print A4; the index x gives the empty printer name.
    QTest::newRow("page 7 prints A4") << "0"
                                      << "7"
                                      << "RK"
                                      << "Kyocera" << QSizeF(210, 297);
    QTest::newRow("page no number prints A4") << "x"
                                              << "A5"
                                              << "CK"
                                              << "" << QSizeF(210, 297);
}

void TestRemotePrint::printerChoice()
{
    QFETCH(QString, printerIndex);
    QFETCH(QString, printerPage);
    QFETCH(QString, kind);
    QFETCH(QString, printer);
    QFETCH(QSizeF, paper);
    Settings(QStringLiteral("PrinterIndex=%1\nPrinterPage=%2\n").arg(printerIndex, printerPage));
    Site &site = SiteOf(DbKind::Access);
    const QString number = kind == QLatin1String("RK") ? QStringLiteral("DH001") : QStringLiteral("DH100");
    // Any single log line passes; the printer and paper are what is checked.
    QCOMPARE(Request(site, {number, kind}).size(), 1);
    QCOMPARE(site.prints.size(), 1);
    QCOMPARE(site.prints.first().printer, printer);
    const QSizeF got = PdfPaper(site.prints.first().file);
    QVERIFY2(qAbs(got.width() - paper.width()) < 0.5 && qAbs(got.height() - paper.height()) < 0.5,
             qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
}

// A page list saved with nothing chosen stores -1, and the main window
// writes -1 over a blank value: inbound prints nothing, outbound fails on
// the template lookup.
void TestRemotePrint::noPageChosen_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("log");
    const QStringList none;
    const QStringList failed = {QStringLiteral("单据号：DH100打印失败")};
    QTest::newRow("-1 inbound") << "-1"
                                << "RK" << none;
    QTest::newRow("-1 outbound") << "-1"
                                 << "CK" << failed;
    QTest::newRow("-5 outbound") << "-5"
                                 << "CK" << failed;
    QTest::newRow("blank inbound, after the main window") << ""
                                                          << "RK" << none;
    QTest::newRow("blank outbound, after the main window") << " "
                                                           << "CK" << failed;
}

void TestRemotePrint::noPageChosen()
{
    QFETCH(QString, page);
    QFETCH(QString, kind);
    QFETCH(QStringList, log);
    Settings(QStringLiteral("PrinterIndex=1\nPrinterPage=%1\n").arg(page));
    IniSettings ini;
    // Writes -1 over a blank PrinterPage; for blank rows the next line checks this through a fresh
    // IniSettings.
    WriteBackBlankPrinterKeys(ini);
    if (page.trimmed().isEmpty())
        QCOMPARE(IniSettings().Read(QStringLiteral("PrinterPage")), QStringLiteral("-1"));
    Site &site = SiteOf(DbKind::Access);
    const QString number = kind == QLatin1String("RK") ? QStringLiteral("DH001") : QStringLiteral("DH100");
    QCOMPARE(Request(site, {number, kind}), log);
    // No PDF in any row: inbound prints nothing, outbound fails before printing.
    QVERIFY(site.prints.isEmpty());
}

// The 58 mm inbound receipt shows purchase prices: refused without the
// right.  The other inbound forms and the outbound templates print.
void TestRemotePrint::receiptPriceRight()
{
    Site &site = SiteOf(DbKind::Access);
    // unshow on page 2, the 58 mm inbound receipt, refuses the print and names the reason; CK on
    // the same page prints.
    site.session->PriceRight = QStringLiteral("unshow");
    Settings(QStringLiteral("PrinterPage=2\n"));
    QCOMPARE(Request(site, {"DH001", "RK"}), QStringList{QStringLiteral("入库单：DH001打印失败，无权限打印进价")});
    QVERIFY(site.prints.isEmpty());
    QCOMPARE(Request(site, {"DH100", "CK"}), QStringList{QStringLiteral("出库单：DH100打印成功")});
    Settings(QStringLiteral("PrinterPage=1\n"));
    QCOMPARE(Request(site, {"DH001", "RK"}), QStringList{QStringLiteral("入库单：DH001打印成功")});
    // Two PDFs, the outbound one and the page 1 inbound one; the refused receipt left none.
    QCOMPARE(site.prints.size(), 2);
}

void TestRemotePrint::serialPortClosed_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("failedOpening");
    // Page 3 with the port not open logs the same line built from the first field, even for an
    // unknown or missing kind.
    QTest::newRow("RK") << QStringList{"DH001", "RK"} << false;
    QTest::newRow("CK") << QStringList{"DH100", "CK"} << false;
    QTest::newRow("another kind") << QStringList{"DH100", "XX"} << false;
    QTest::newRow("no kind field") << QStringList{"DH100"} << false;
    QTest::newRow("after a failed opening") << QStringList{"DH100", "CK"} << true;
}

void TestRemotePrint::serialPortClosed()
{
    QFETCH(QStringList, fields);
    QFETCH(bool, failedOpening);
    Site &site = SiteOf(DbKind::Access);
    // Opening a path that does not exist fails, and the port then counts as not connected, as the
    // same log line shows.
    if (failedOpening)
        QCOMPARE(site.serial.Open(QStringLiteral("/dev/vkt-no-such-port")), SerialPrinter::OpenResult::OpenFailed);
    Settings(QStringLiteral("PrinterPage=3\n"));
    QCOMPARE(Request(site, fields), QStringList{QStringLiteral("提示|还没有连接串口打印机，单据") + fields.first() +
                                                QStringLiteral("打印失败！")});
}

void TestRemotePrint::serialReceipts_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("receipt"); // the time masked as "#"; empty: no byte written
    QTest::addColumn<QString>("line");

    // A 32-dash rule separates header, lines and total; six CRLFs end each receipt.
    const QString rule(32, QLatin1Char('-'));
    const QString end = QStringLiteral("\r\n\r\n\r\n\r\n\r\n\r\n");
    // Each line shows code, name, then price and price*quantity; 总  计 is 19.9 × 3 = 59.7.
    QTest::newRow("outbound, total in double")
        << ""
        << "show" << QStringList{"DH200", "CK"}
        << "测试电器销售部\r\n单号：DH200\r\n时间：#\r\n" + rule + "\r\nP003\r\n电饭煲\r\n19.9" + QString(13, ' ') +
               "19.9*3\r\n" + rule + "总  计：59.7\r\n负责人：07" + end
        << "";
    // Without RK1 or RK2 an inbound line shows barcode, name and purchase price, and there is no
    // total line.
    QTest::newRow("inbound defaults") << ""
                                      << "show" << QStringList{"DH001", "RK"}
                                      << "测试电器公司\r\n单号：DH001\r\n时间：#\r\n" + rule +
                                             "\r\n6901234500011\r\n电冰箱\r\n1500\r\nP002\r\n洗衣机\r\n900\r\n" + rule +
                                             "负责人：07" + end
                                      << "";
    // With RK1 and RK2 set, lines show name and sale price*quantity without the price right, and 总
    // 计 is 1999.5 × 2 + 1299 × 3 = 3999 + 3897 = 7896.
    QTest::newRow("inbound priced") << "RK1=2*7\nRK2=7\n"
                                    << "unshow" << QStringList{"DH001", "RK"}
                                    << "测试电器公司\r\n单号：DH001\r\n时间：#\r\n" + rule + "\r\n电冰箱\r\n1999.5" +
                                           QString(11, ' ') + "1999.5*2" + "\r\n洗衣机\r\n1299" + QString(13, ' ') +
                                           "1299*3\r\n" + rule + "总  计：7896\r\n负责人：07" + end
                                    << "";
    // An unknown number still prints the header, no lines, a total of 0 and an empty 负责人.
    QTest::newRow("unknown document") << ""
                                      << "show" << QStringList{"DH404", "CK"}
                                      << "测试电器销售部\r\n单号：DH404\r\n时间：#\r\n" + rule + "\r\n" + rule +
                                             "总  计：0\r\n负责人：" + end
                                      << "";
    // DH% prints only its own line, 洗衣机.
    QTest::newRow("number with percent") << "CK1=2\n"
                                         << "show" << QStringList{"DH%", "CK"}
                                         << "测试电器销售部\r\n单号：DH%\r\n时间：#\r\n" + rule + "\r\n洗衣机\r\n" +
                                                rule + "负责人：07" + end
                                         << "";
    // Refused receipts write no byte to the port; the log line names the reason.
    QTest::newRow("refused by the price right") << ""
                                                << "unshow" << QStringList{"DH001", "RK"} << ""
                                                << "提示|单据DH001打印失败！您没有权限打印进价！";
    QTest::newRow("refused, 6 anywhere") << "CK1=2*16\n"
                                         << "unshow" << QStringList{"DH100", "CK"} << ""
                                         << "提示|单据DH100打印失败！您没有权限打印进价！";
    // A column list that is not numbers fails with the plain failure line.
    QTest::newRow("bad column list") << "CK1=1*x\n"
                                     << "show" << QStringList{"DH100", "CK"} << ""
                                     << "单据号：DH100打印失败";
    // A lower-case kind writes nothing and logs nothing.
    QTest::newRow("kind in lower case") << ""
                                        << "show" << QStringList{"DH100", "ck"} << ""
                                        << "";
}

void TestRemotePrint::serialReceipts()
{
    QFETCH(QString, settings);
    QFETCH(QString, right);
    QFETCH(QStringList, fields);
    QFETCH(QString, receipt);
    QFETCH(QString, line);
    test::PtyPair pty;
    // The pair is made with socat; without it the test is skipped.
    if (!pty.Ready())
        QSKIP("socat could not make a pseudo-terminal pair");
    QSerialPort far(pty.B());
    // far reads what the printer side writes to the other end of the pair.
    QVERIFY2(far.open(QIODevice::ReadOnly), qPrintable(far.errorString()));
    Site &site = SiteOf(DbKind::Access);
    QCOMPARE(site.serial.Open(pty.A()), SerialPrinter::OpenResult::Opened);
    site.session->PriceRight = right;
    Settings(QStringLiteral("PrinterPage=3\n") + settings);

    QCOMPARE(Request(site, fields), line.isEmpty() ? QStringList() : QStringList{line});
    QVERIFY(site.prints.isEmpty());
    // #END# is written after the request so ReadThrough stops at a known end; the bytes before it
    // are the receipt, none if nothing was written.
    QVERIFY(site.serial.Write("#END#"));
    QByteArray got = test::ReadThrough(far, "#END#");
    QVERIFY(got.endsWith("#END#"));
    got.chop(5);
    // The time of the print is the one thing that is not fixed.
    const QByteArray timeLabel = ToGbk(QStringLiteral("时间："));
    // The 19 characters after 时间： must be a valid yyyy-MM-dd HH:mm:ss time; they are replaced by #
    // so the rest compares exactly.
    const int at = int(got.indexOf(timeLabel));
    if (at >= 0) {
        QVERIFY(QDateTime::fromString(QString::fromLatin1(got.mid(at + timeLabel.size(), 19)),
                                      QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                    .isValid());
        got.replace(at + timeLabel.size(), 19, "#");
    }
    // Compared as text, then as the exact GBK bytes sent to the port.
    QCOMPARE(FromGbk(got), receipt);
    QCOMPARE(got, ToGbk(receipt));
    site.serial.Close();
}

void TestRemotePrint::failures_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("removeTemplate");
    QTest::addColumn<QString>("line");
    // The template file is renamed aside for this request only.
    QTest::newRow("missing template") << "0" << QStringList{"DH100", "CK"} << "CK_Print__A4.vkr"
                                      << "单据号：DH100打印失败";
    // Missing fields give the plain failure line, with an empty number when it is missing too, on
    // both the PDF and the serial pages.
    QTest::newRow("no kind field") << "0" << QStringList{"DH001"} << ""
                                   << "单据号：DH001打印失败";
    QTest::newRow("no number field") << "0" << QStringList{} << ""
                                     << "单据号：打印失败";
    QTest::newRow("no number field, serial") << "3" << QStringList{} << ""
                                             << "单据号：打印失败";
}

void TestRemotePrint::failures()
{
    QFETCH(QString, page);
    QFETCH(QStringList, fields);
    QFETCH(QString, removeTemplate);
    QFETCH(QString, line);
    const QString path = folder_->File(QStringLiteral("PrintTemplate/") + removeTemplate);
    const QString aside = path + QStringLiteral(".aside");
    if (!removeTemplate.isEmpty())
        QVERIFY(QFile::rename(path, aside));
    Settings(QStringLiteral("PrinterPage=") + page + QLatin1Char('\n'));
    Site &site = SiteOf(DbKind::Access);
    const QStringList log = Request(site, fields);
    // Renamed back before the comparisons, so a failed check does not leave the template missing
    // for later tests.
    if (!removeTemplate.isEmpty())
        QVERIFY(QFile::rename(aside, path));
    QCOMPARE(log, QStringList{line});
    QVERIFY(site.prints.isEmpty());
}

void TestRemotePrint::unknownDocument_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QString>("line");
    // DH404 has no lines: the labels print with nothing after them, and no product or total of
    // DH001 appears.
    QTest::newRow("inbound: empty document, empty totals")
        << QStringList{"DH404", "RK"} << QStringList{"测试电器公司", "单号：负责人：打印时间：", "合计："}
        << QStringList{"电冰箱", "5700"} << "入库单：DH404打印成功";
    QTest::newRow("outbound: empty customer block")
        << QStringList{"DH404", "CK"} << QStringList{"测试电器销售部"} << QStringList{"南京好家电有限公司", "电冰箱"}
        << "出库单：DH404打印成功";
    // DH'1 prints like any other number, the quote kept in the log line.
    QTest::newRow("apostrophe is only a character")
        << QStringList{"DH'1", "RK"} << QStringList{"测试电器公司"} << QStringList{"电冰箱"} << "入库单：DH'1打印成功";
}

void TestRemotePrint::unknownDocument()
{
    QFETCH(QStringList, fields);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, absent);
    QFETCH(QString, line);
    Settings(QStringLiteral("PrinterPage=0\n"));
    Site &site = SiteOf(DbKind::Access);
    QCOMPARE(Request(site, fields), QStringList{line});
    QCOMPARE(site.prints.size(), 1);
    const QString text = PdfText(site.prints.first().file);
    for (const QString &t : texts)
        QVERIFY2(text.contains(t), qPrintable(t + QStringLiteral(" not in ") + text));
    for (const QString &t : absent)
        QVERIFY2(!text.contains(t), qPrintable(t + QStringLiteral(" in ") + text));
}

void TestRemotePrint::numberMatchedExactly_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("docKind");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("absent");
    // One pair of rows per kind, since each database matches DH% on its own.
    for (DbKind k : test::TestKinds()) {
        const QByteArray n = DbKindName(k).toUtf8();
        // The inbound DH% holds only P003, 电饭煲, 4 at 进价 10.5; no product or total of DH001 may
        // appear.
        QTest::newRow(n + " inbound") << int(k) << "RK" << QStringList{"电饭煲", "合计：442"}
                                      << QStringList{"电冰箱", "洗衣机", "5700"};
        // The outbound DH% holds only P002, 洗衣机; the products of DH100 and DH200 must not appear.
        QTest::newRow(n + " outbound") << int(k) << "CK" << QStringList{"洗衣机"} << QStringList{"电冰箱", "电饭煲"};
    }
}

// "DH%" prints its own lines, not every document starting with "DH".
void TestRemotePrint::numberMatchedExactly()
{
    QFETCH(int, kind);
    QFETCH(QString, docKind);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, absent);
    Settings(QStringLiteral("PrinterPage=0\n"));
    Site &site = SiteOf(DbKind(kind));
    // Catches SiteOf falling back to another kind.
    QCOMPARE(site.kind, DbKind(kind));
    QCOMPARE(Request(site, {"DH%", docKind}).size(), 1);
    QCOMPARE(site.prints.size(), 1);
    const QString text = PdfText(site.prints.first().file);
    for (const QString &t : texts)
        QVERIFY2(text.contains(t), qPrintable(t + QStringLiteral(" not in ") + text));
    for (const QString &t : absent)
        QVERIFY2(!text.contains(t), qPrintable(t + QStringLiteral(" in ") + text));
}

// A terminal's print reads the document with queries of its own: the rows a
// desktop window shows stay what they were.
void TestRemotePrint::desktopQueriesUntouched()
{
    Site &site = SiteOf(DbKind::Access);
    LoginSession &s = *site.session;
    // Desktop queries opened first: RK and CK on DH%, and a search over KH.
    QVERIFY(s.OpenQuery(s.RK_ADOQuery, s.ViewSql.value("RK") + QStringLiteral(" WHERE 入库单据 = ?"), {"DH%"}));
    QVERIFY(s.OpenQuery(s.CK_ADOQuery, s.ViewSql.value("CK") + QStringLiteral(" WHERE 出库单据 = ?"), {"DH%"}));
    QVERIFY(s.OpenQuery(s.Search_ADOQuery, QStringLiteral("SELECT * FROM KH")));
    // Pages 0, 2 and 3 cover the PDF, the 58 mm receipt and the closed serial port, for both
    // kinds.
    for (const QString &page : {QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("3")}) {
        Settings(QStringLiteral("PrinterPage=") + page + QLatin1Char('\n'));
        QCOMPARE(Request(site, {"DH001", "RK"}).size(), 1);
        QCOMPARE(Request(site, {"DH100", "CK"}).size(), 1);
    }
    // Each query still holds its DH% row, and the search still starts at KH001.
    QCOMPARE(s.RK_ADOQuery->rowCount(), 1);
    QCOMPARE(s.RK_ADOQuery->record(0).value(QStringLiteral("入库单据")).toString(), QStringLiteral("DH%"));
    QCOMPARE(s.CK_ADOQuery->rowCount(), 1);
    QCOMPARE(s.CK_ADOQuery->record(0).value(QStringLiteral("出库单据")).toString(), QStringLiteral("DH%"));
    QCOMPARE(s.Search_ADOQuery->record(0).value(QStringLiteral("客户编号")).toString(), QStringLiteral("KH001"));
}

void TestRemotePrint::inboundLinesAgreeWithTotals_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("DH001");
}

// The printed totals are those of the printed lines: a line a terminal
// posts to the document between the two reads is in neither.
void TestRemotePrint::inboundLinesAgreeWithTotals()
{
    QFETCH(int, kind);
    Site &site = SiteOf(DbKind(kind));
    QCOMPARE(site.kind, DbKind(kind));
    // Parameters for the separate connection the hook opens.
    const DbConnectParams params = site.session->Db().Params();
    int posted = 0;
    // Runs between ReadInboundDocument's two reads and posts a P003 line of 4 to DH001 from
    // another connection.
    SetBetweenSnapshotReadsHook([&] {
        DbGateway terminal;
        terminal.SetBeside(true);
        if (terminal.Open(params) &&
            terminal
                .Exec("INSERT INTO RK (条码,入库数量,入库时间,入库仓库,入库单据,员工编号,编码) "
                      "VALUES ('P003',4,'2026-12-01 09:40:00','CK001','DH001','07','P003')")
                .Ok())
            ++posted;
    });
    // Sums 入库数量 over the returned lines to compare with the printed total.
    const auto linesQuantity = [](const InboundDocument &d) {
        double sum = 0;
        for (int r = 0; r < d.lines->rowCount(); ++r)
            sum += d.lines->record(r).value(QStringLiteral("入库数量")).toDouble();
        return QString::number(sum);
    };
    InboundDocument printed;
    QString error;
    QVERIFY2(ReadInboundDocument(*site.session, QStringLiteral("DH001"), &printed, &error), qPrintable(error));
    // The hook ran exactly once.
    QCOMPARE(posted, 1);
    // Lines and totals stay at 2 + 3 = 5 and 2 × 1500 + 3 × 900 = 5700: the posted line is in
    // neither.
    QCOMPARE(printed.totalQuantity, QStringLiteral("5"));
    QCOMPARE(linesQuantity(printed), QStringLiteral("5"));
    QCOMPARE(printed.totalAmount, QStringLiteral("5700"));
    // Cleared before the second read so no further line is posted.
    SetBetweenSnapshotReadsHook({});
    // The next print has it in both: nothing was left open.
    QVERIFY2(ReadInboundDocument(*site.session, QStringLiteral("DH001"), &printed, &error), qPrintable(error));
    // Now 5 + 4 = 9 in both.
    QCOMPARE(printed.totalQuantity, QStringLiteral("9"));
    QCOMPARE(linesQuantity(printed), QStringLiteral("9"));
    // Removes the posted line so DH001 is as Fill left it for later tests.
    QVERIFY(site.session->Db().Exec(QStringLiteral("DELETE FROM RK WHERE 入库单据 = 'DH001' AND 编码 = 'P003'")).Ok());
}

// QTEST_MAIN creates the application the windowless tests still need for the event loop, then runs
// every slot.
QTEST_MAIN(TestRemotePrint)
#include "test_remote_print.moc"
