// Prints through a real CUPS print queue: the test starts a cupsd of its own
// (private port and folder), makes a PDF queue with the cups-pdf backend,
// prints every inbound form and every outbound template through the
// program's print path (a terminal's PRINT request, straight to the printer),
// and reads the page size and orientation of the PDF the queue wrote back
// with pdfinfo.  At the end it removes the queue and stops its cupsd.
// cups-pdf writes every job of the user into one folder, named after the
// job's title: each print here carries a title of its own (this run, this
// row), and only the file of that name is read, so runs beside each other
// (or anything else printed meanwhile) do not take each other's pages.
// Skips only when cupsd cannot be started at all.
#include "core/session.h"
#include "core/shared_views.h"
#include "terminal/remote_print.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinterInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QImage>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <pwd.h>
#include <tuple>
#include <unistd.h>

using namespace vkt;

namespace {

const QString kQueue = QStringLiteral("VKT_PDF_TEST");
// A queue whose default orientation is landscape: what the program does not
// say outright, this queue turns.
const QString kLandscapeQueue = QStringLiteral("VKT_PDF_TEST_LANDSCAPE");

struct ToolRun {
    int code = -1;
    QString out;
};

ToolRun Run(const QString &tool, const QStringList &args, int timeoutMs = 60000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return {-1, QStringLiteral("timed out: ") + tool};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
}

QString FindTool(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

// Where cups-pdf puts a job of this user: its "Out" setting, ${HOME} and
// ${USER} filled in (the backend reads only its system-wide settings file).
QString CupsPdfFolder()
{
    const passwd *pw = getpwuid(geteuid());
    const QString home = pw ? QString::fromLocal8Bit(pw->pw_dir) : QDir::homePath();
    const QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
    QString out = QStringLiteral("/var/spool/cups-pdf/${USER}");
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (conf.open(QIODevice::ReadOnly)) {
        static const QRegularExpression outLine(QStringLiteral("^\\s*Out\\s+(\\S.*)$"));
        for (const QByteArray &raw : conf.readAll().split('\n')) {
            const auto m = outLine.match(QString::fromLocal8Bit(raw).trimmed());
            if (m.hasMatch())
                out = m.captured(1).trimmed();
        }
    }
    out.replace(QStringLiteral("${HOME}"), home).replace(QStringLiteral("${USER}"), user);
    return out;
}

// The PDF files of the folder whose names carry the job's title (cups-pdf
// may put the job's number before or after it).
QStringList PdfsTitled(const QString &folder, const QString &title)
{
    return QDir(folder).entryList({QLatin1Char('*') + title + QStringLiteral("*.pdf")}, QDir::Files);
}

struct PdfPage {
    double width = 0, length = 0; // mm, as the page is seen (rotation applied)
    int rotation = 0;
    QString info;
};

PdfPage ReadPdfPage(const QString &file)
{
    PdfPage p;
    p.info = Run(QStringLiteral("pdfinfo"), {file}).out;
    static const QRegularExpression size(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    static const QRegularExpression rot(QStringLiteral("Page rot:\\s+(\\d+)"));
    const auto s = size.match(p.info);
    if (!s.hasMatch())
        return p;
    p.width = s.captured(1).toDouble() * 25.4 / 72.0;
    p.length = s.captured(2).toDouble() * 25.4 / 72.0;
    const auto r = rot.match(p.info);
    p.rotation = r.hasMatch() ? r.captured(1).toInt() : 0;
    if (p.rotation % 180 == 90)
        std::swap(p.width, p.length);
    return p;
}

// The page as a small grey picture, stretched to a fixed size.
QImage Thumbnail(const QString &pdf, const QString &stem)
{
    Run(QStringLiteral("pdftoppm"), {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("36"),
                                     QStringLiteral("-singlefile"), pdf, stem});
    QImage page(stem + QStringLiteral(".pgm"));
    return page.isNull() ? page
                         : page.convertToFormat(QImage::Format_Grayscale8)
                               .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

double Difference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += qAbs(int(qGray(a.pixel(x, y))) - int(qGray(b.pixel(x, y))));
    return sum / (a.width() * a.height());
}

} // namespace

class TestCupsPrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void printsThroughTheQueue_data();
    void printsThroughTheQueue();

private:
    bool StartCupsd(QString *why);
    void StopCupsd();
    QString Server() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    ToolRun Cups(const QString &tool, const QStringList &args) const;
    QString ErrorLogTail() const;
    void Fill();

    QTemporaryDir cupsDir_;
    QProcess cupsd_;
    int port_ = 0;
    bool queueMade_ = false;
    QString outFolder_;
    bool outFolderExisted_ = true;
    QString runTag_; // in every job title of this run
    int jobs_ = 0;
    std::unique_ptr<test::TempDataFolder> data_;
    std::unique_ptr<QTemporaryDir> dbFolder_;
    std::unique_ptr<LoginSession> session_;
};

ToolRun TestCupsPrint::Cups(const QString &tool, const QStringList &args) const
{
    return Run(FindTool(tool), QStringList{QStringLiteral("-h"), Server()} + args);
}

QString TestCupsPrint::ErrorLogTail() const
{
    QFile f(QDir(cupsDir_.path()).filePath(QStringLiteral("log/error_log")));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QStringList lines;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("E ") || l.startsWith("W ") || l.contains("[Job"))
            lines << QString::fromLocal8Bit(l);
    return lines.mid(qMax(0, int(lines.size()) - 30)).join(QLatin1Char('\n'));
}

bool TestCupsPrint::StartCupsd(QString *why)
{
    const QString cupsd = FindTool(QStringLiteral("cupsd"));
    if (cupsd.isEmpty()) {
        *why = QStringLiteral("cupsd is not installed (scripts/install-deps.sh adds cups)");
        return false;
    }
    const QDir d(cupsDir_.path());
    // The scheduler runs its filters as "lp": they must reach the spool.
    QFile::setPermissions(d.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther);
    for (const char *sub : {"root", "root/ppd", "spool", "cache", "state", "tmp", "log"})
        d.mkpath(QString::fromLatin1(sub));
    for (const char *sub : {"spool", "cache", "state", "tmp", "log"})
        QFile::setPermissions(d.filePath(QString::fromLatin1(sub)), QFileDevice::Permissions(0x7777));
    QTcpServer free;
    if (!free.listen(QHostAddress::LocalHost, 0)) {
        *why = QStringLiteral("no free port");
        return false;
    }
    port_ = free.serverPort();
    free.close();

    auto write = [&](const QString &name, const QString &text) {
        QFile f(d.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0;
    };
    const bool root = geteuid() == 0;
    write(QStringLiteral("root/cupsd.conf"),
          QStringLiteral("Listen 127.0.0.1:%1\nLogLevel debug\nWebInterface No\nBrowsing Off\n"
                         "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                         "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
                         "</Policy>\n")
              .arg(port_));
    write(QStringLiteral("root/cups-files.conf"),
          QStringLiteral("ServerRoot %1/root\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                         "TempDir %1/tmp\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                         "PageLog %1/log/page_log\nPrintcap %1/printcap\n%2")
              .arg(d.path(), root ? QStringLiteral("User lp\nGroup lp\nSystemGroup root\n") : QString()));

    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    cupsd_.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), d.filePath(QStringLiteral("root/cupsd.conf")),
                         QStringLiteral("-s"), d.filePath(QStringLiteral("root/cups-files.conf"))});
    if (!cupsd_.waitForStarted(10000)) {
        *why = QStringLiteral("cupsd did not start: ") + cupsd_.errorString();
        return false;
    }
    // Up once its port answers; a cupsd that ends on its own could not start.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        if (cupsd_.state() != QProcess::Running) {
            *why = QStringLiteral("cupsd ended: ") + QString::fromLocal8Bit(cupsd_.readAll()) + ErrorLogTail();
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port_));
        if (probe.waitForConnected(500))
            return true;
        QTest::qWait(100);
    }
    *why = QStringLiteral("cupsd does not answer on its port");
    StopCupsd();
    return false;
}

void TestCupsPrint::StopCupsd()
{
    if (cupsd_.state() == QProcess::NotRunning)
        return;
    cupsd_.terminate();
    if (!cupsd_.waitForFinished(15000)) {
        cupsd_.kill();
        cupsd_.waitForFinished(5000);
    }
}

void TestCupsPrint::initTestCase()
{
    QVERIFY(cupsDir_.isValid());
    QString why;
    if (!StartCupsd(&why))
        QSKIP(qPrintable(QStringLiteral("no print scheduler here: ") + why));
    // Everything below is a failure, not a reason to skip: cupsd runs.
    // Qt's printing asks the scheduler that CUPS_SERVER names.
    qputenv("CUPS_SERVER", Server().toLocal8Bit());
    const QString ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
    QVERIFY2(QFile::exists(ppd) && QFile::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")),
             "printer-driver-cups-pdf is not installed (scripts/install-deps.sh adds it)");
    const ToolRun made = Cups(QStringLiteral("lpadmin"), {QStringLiteral("-p"), kQueue, QStringLiteral("-E"),
                                                          QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
                                                          QStringLiteral("-P"), ppd});
    QVERIFY2(made.code == 0, qPrintable(made.out + ErrorLogTail()));
    queueMade_ = true;
    const ToolRun turned = Cups(QStringLiteral("lpadmin"),
                                {QStringLiteral("-p"), kLandscapeQueue, QStringLiteral("-E"), QStringLiteral("-v"),
                                 QStringLiteral("cups-pdf:/"), QStringLiteral("-P"), ppd, QStringLiteral("-o"),
                                 QStringLiteral("orientation-requested-default=4")});
    QVERIFY2(turned.code == 0, qPrintable(turned.out + ErrorLogTail()));
    QTRY_VERIFY_WITH_TIMEOUT(QPrinterInfo::availablePrinterNames().contains(kLandscapeQueue), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(QPrinterInfo::availablePrinterNames().contains(kQueue), 20000);

    outFolder_ = CupsPdfFolder();
    outFolderExisted_ = QDir(outFolder_).exists();
    runTag_ = QStringLiteral("vkt-print-test-%1-%2")
                  .arg(QCoreApplication::applicationPid())
                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));

    data_ = std::make_unique<test::TempDataFolder>();
    const QDir shipped(QStringLiteral(VKT_TEST_DATA_DIR "/../../PrintTemplate"));
    QVERIFY(QDir().mkpath(data_->File(QStringLiteral("PrintTemplate"))));
    for (const QString &f : shipped.entryList({QStringLiteral("*.vkr")}, QDir::Files))
        QVERIFY(QFile::copy(shipped.filePath(f), data_->File(QStringLiteral("PrintTemplate/") + f)));
    dbFolder_ = std::make_unique<QTemporaryDir>();
    session_ = std::make_unique<LoginSession>();
    QString error;
    QVERIFY2(test::OpenFreshDatabase(session_->Db(), DbKind::Access, dbFolder_->path(), &error), qPrintable(error));
    session_->DbConnected = 1;
    session_->PriceRight = QStringLiteral("show");
    SetViewSql(*session_);
    Fill();
}

void TestCupsPrint::cleanupTestCase()
{
    if (queueMade_) {
        for (const QString &queue : {kQueue, kLandscapeQueue}) {
            const ToolRun removed = Cups(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
            if (removed.code != 0)
                qWarning("queue %s not removed: %s", qPrintable(queue), qPrintable(removed.out));
        }
    }
    StopCupsd();
    if (!outFolderExisted_ && !outFolder_.isEmpty())
        QDir().rmdir(outFolder_); // only when empty: what was there stays
    session_.reset();
}

// One inbound document DH001 and one outbound document DH100 of two lines.
void TestCupsPrint::Fill()
{
    DbGateway &db = session_->Db();
    auto exec = [&](const QString &sql, const QVariantList &v) {
        DbResult r = db.Exec(sql, v);
        QVERIFY2(r.Ok(), qPrintable(r.errorText));
    };
    for (const QVariantList &p : {QVariantList{"P001", "电冰箱", "BX-1", 1500.0, 1999.5},
                                  QVariantList{"P002", "洗衣机", "XY-2", 900.0, 1299.0}})
        exec(QStringLiteral("INSERT INTO JBZL (条码,名称,货号,进价,售价) VALUES (?,?,?,?,?)"), p);
    const QString t = QStringLiteral("2026-12-01 09:30:00");
    // Each product once in the inbound and once in the outbound document.
    for (const auto &[code, quantity, price] : {std::tuple{"P001", 2.0, 1999.5}, std::tuple{"P002", 3.0, 1299.0}}) {
        exec(QStringLiteral("INSERT INTO RK (条码,入库数量,入库时间,入库仓库,入库单据,员工编号,编码) "
                            "VALUES (?,?,?,?,?,?,?)"),
             {code, quantity, t, "CK001", "DH001", "01", code});
        exec(QStringLiteral("INSERT INTO CK (条码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号,编码) "
                            "VALUES (?,?,?,?,?,?,?,?,?)"),
             {code, quantity, t, "CK001", "DH100", "01", price, "普通客户", code});
    }
}

void TestCupsPrint::printsThroughTheQueue_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("pageKind");
    const struct {
        const char *name;
        const char *kind;
        int page;
    } prints[] = {{"inbound A4 form", "RK", 0},        {"inbound 241-2 form", "RK", 1},
                  {"inbound 58mm receipt", "RK", 2},   {"inbound A5 paper", "RK", 4},
                  {"outbound A4 template", "CK", 0},   {"outbound 241-2 template", "CK", 1},
                  {"outbound 58mm template", "CK", 2}, {"outbound A5 template", "CK", 4},
                  {"outbound 80mm template", "CK", 5}};
    for (const QString &queue : {kQueue, kLandscapeQueue})
        for (const auto &p : prints)
            QTest::newRow(qPrintable(queue + QLatin1Char('/') + QLatin1String(p.name)))
                << queue << QString::fromLatin1(p.kind) << p.page;
}

void TestCupsPrint::printsThroughTheQueue()
{
    QFETCH(QString, queue);
    QFETCH(QString, kind);
    QFETCH(int, pageKind);
    data_->WriteSettings(QStringLiteral("[Sys]\nPrinterIndex=0\nPrinterPage=%1\n").arg(pageKind));
    const QString title = runTag_ + QStringLiteral("-%1").arg(++jobs_, 3, 10, QLatin1Char('0'));

    // The program's own path to a printer, watched for the paper it asked for.
    // The same pages written straight into a PDF are the picture to compare with.
    QSizeF asked;
    const QString laidOut = data_->File(QStringLiteral("laid-out.pdf"));
    RemotePrintTarget target;
    target.printerNames = {queue};
    target.output = [&asked, laidOut, title](const PreparedReport &report, const QString &printer, QString *error) {
        asked = QSizeF(report.pageWidth, report.pageHeight);
        // The title names the job (and so its file); it is not printed on the page.
        PreparedReport job = report;
        job.layout.title = title;
        return ExportReportPdf(job, laidOut, error) && SendReportToPrinter(job, printer, error);
    };
    const QString number = kind == QLatin1String("RK") ? QStringLiteral("DH001") : QStringLiteral("DH100");
    const int logFrom = session_->Log().Count();
    ServePrintRequest({QStringLiteral("talk-QW"), QStringLiteral("T1"), QStringLiteral("PRINT"), number, kind},
                      *session_, target);
    const QStringList logged = session_->Log().Lines().mid(logFrom);
    const QString success = kind == QLatin1String("RK") ? InboundPrintedLine(number) : OutboundPrintedLine(number);
    QVERIFY2(logged.contains(success), qPrintable(logged.join(QLatin1Char('\n'))));
    QVERIFY(asked.width() > 0 && asked.height() > 0);

    // The queue has done its work once the PDF is there and no job waits.
    QString file;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000) {
        const QStringList mine = PdfsTitled(outFolder_, title);
        const bool idle = Cups(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue}).out.trimmed().isEmpty();
        if (!mine.isEmpty() && idle) {
            QCOMPARE(mine.size(), 1);
            file = QDir(outFolder_).filePath(mine.first());
            break;
        }
        QTest::qWait(200);
    }
    QVERIFY2(!file.isEmpty(), qPrintable(QStringLiteral("the queue wrote no PDF titled ") + title + QStringLiteral(" into ") +
                                          outFolder_ + QLatin1Char('\n') + ErrorLogTail()));
    const PdfPage page = ReadPdfPage(file);
    const QImage printed = Thumbnail(file, data_->File(QStringLiteral("printed")));
    const QImage expected = Thumbnail(laidOut, data_->File(QStringLiteral("expected")));
    if (const QByteArray keep = qgetenv("VKT_KEEP_PRINTS"); !keep.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(keep));
        QFile::copy(file, QDir(QString::fromLocal8Bit(keep)).filePath(QStringLiteral("cups-%1-%2-%3.pdf").arg(queue, kind).arg(pageKind)));
    }
    QFile::remove(file);

    // The page as the program laid it out: its size, and landscape-shaped
    // pages still lying landscape (not turned sideways by the queue).
    const QString what = QStringLiteral("asked %1 x %2 mm, got %3 x %4 mm\n%5")
                             .arg(asked.width())
                             .arg(asked.height())
                             .arg(page.width)
                             .arg(page.length)
                             .arg(page.info);
    QVERIFY2(qAbs(page.width - asked.width()) < 1.5, qPrintable(what));
    QVERIFY2(qAbs(page.length - asked.height()) < 1.5, qPrintable(what));
    QCOMPARE(page.width > page.length, asked.width() > asked.height());
    // Upright on it: the print looks like the page laid out, not like it turned over.
    QVERIFY(!printed.isNull() && !expected.isNull());
    const double upright = Difference(printed, expected);
    const double turned = Difference(printed, expected.mirrored(true, true));
    QVERIFY2(upright < turned, qPrintable(QStringLiteral("upright %1, turned over %2").arg(upright).arg(turned)));
}

QTEST_MAIN(TestCupsPrint)
#include "test_cups_print.moc"
