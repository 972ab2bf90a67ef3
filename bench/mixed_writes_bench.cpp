// A soak of the desktop's jobs and the handhelds writing the same stock at
// once, in one process as the program runs: the windows made offscreen, the
// terminal server on a free loopback port, a small shop of its own (60
// products in 3 warehouses, stock and counts in each).
//
//   mixed_writes_bench [--seconds 60] [--handhelds 10] [--pg HOST:PORT:DB:USER[:PASSWORD]] [--seed 1]
//                      [--cut-every MS]
//
// The handhelds (threads) upload inbound, outbound, transfer and stocktake
// lines of those products at a scanner's pace; now and then one drops its
// connection before reading an answer, connects again and sends the same
// packet: the server must take it once.  Meanwhile, on the event loop, the
// desktop takes its turns through the windows' own code: a line text import,
// a batch delete of an imported document, a single line deleted and one
// edited from the query windows, the stock update from the stocktake (way
// two) and a handheld drive import; their boxes answered as a user would.
//
// At the end every running total is checked against the lines: KC's inbound
// and outbound against RK and CK, PDTJ against PD, XSTJ against the outbound
// lines, and KC's stock against RK, CK and YK (the stock update sets the
// stock, so between two updates the stock less the lines' sum must not
// move, and right after one it must be the count, give or take the uploads
// in flight across it).  Every acknowledged upload must be there once, every
// desktop job whole or absent.  It prints each difference (key, expected,
// found), the jobs' failure messages and a verdict line; the exit status is
// 1 when anything differs.
//
// --cut-every MS (PostgreSQL only): meanwhile a thread of its own ends the
// program's connections about every MS ms (see connection_cutter.h).  Then a
// desktop job that reported failure must have left nothing, one that
// reported success all of its work, one that could not tell (the lost
// COMMIT's text) either, never part; every acknowledged upload is there
// once, and the handhelds send every packet until it is answered, so in the
// end every line is.  The cuts stop before the checks, which wait for the
// program to connect again and the handhelds to finish.
#include "box_answer.h"
#include "connection_cutter.h"
#include "mixed_writes_handhelds.h"
#include "pg_database.h"

#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/comm_log.h"
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/list_frame_widget.h"
#include "core/shared_views.h"
#include "db/gateway.h"
#include "db/paged_query_model.h"
#include "db/schema.h"
#include "documents/detail_query_frame_widget.h"
#include "documents/document_posting.h"
#include "documents/inbound_query_window.h"
#include "documents/outbound_query_window.h"
#include "documents/record_edit.h"
#include "documents/record_editor_window.h"
#include "exchange/handheld_import_window.h"
#include "stock/stock_update_dialog.h"
#include "stock/transfer_query_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using namespace vkt;

namespace
{

constexpr int kProducts = 60;
constexpr int kWarehouses = 3;
const QString kTime = QStringLiteral("2026-12-14 09:00:00");

struct Options {
    int seconds = 60;
    int handhelds = 10;
    QString pg;
    unsigned seed = 1;
    int cutEveryMs = 0; // PostgreSQL: the program's connections cut about this often
};

QString Product(int i)
{
    return QStringLiteral("MW%1").arg(i, 3, 10, QLatin1Char('0'));
}
QString Warehouse(int i)
{
    return QStringLiteral("CK00%1").arg(i + 1);
}
double CostOf(int i)
{
    return 5 + i % 7;
}

// What the run found: differences (key, expected, found) and the jobs' failures.
struct Findings {
    QStringList differences;
    QStringList jobFailures;
    void Difference(const QString &key, const QString &expected, const QString &found)
    {
        differences << QStringLiteral("%1: expected %2, found %3").arg(key, expected, found);
    }
    void JobFailure(const QString &text) { jobFailures << text; }
};

// How a desktop job said it came out: its boxes and status texts.
enum class Outcome { Done, Failed, Unknown };

Outcome Judge(const QStringList &texts, bool saidDone)
{
    static const QStringList bad = {QStringLiteral("失败"), QStringLiteral("错误"),     QStringLiteral("没有导入"),
                                    QStringLiteral("无法"), QStringLiteral("已被修改"), QStringLiteral("请重新")};
    for (const QString &t : texts)
        if (t.contains(CommitUnknownText()))
            return Outcome::Unknown;
    for (const QString &t : texts)
        for (const QString &b : bad)
            if (t.contains(b))
                return Outcome::Failed;
    return saidDone ? Outcome::Done : Outcome::Failed;
}

// Where the checks' differences go, for the reads that wait for the program's connection.
Findings *g_findings = nullptr;

// ---------------------------------------------------------------- the shop

DbGateway &Db()
{
    return Form1->Db();
}

// The program's own connection working again after a cut: the monitor saw
// the loss at the statement that met it, and opens the connection again from
// the event loop (it restarts the terminal server with it).  A statement of
// the checks' own finds a cut nobody met yet.  Ninety seconds without is a
// program that never reconnects.
bool Settle(const QString &when)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 90000) {
        if (Form1->DbConnected == 1 && Db().Exec(QStringLiteral("SELECT 1")).Ok())
            return true;
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 50) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
    }
    if (g_findings)
        g_findings->Difference(QStringLiteral("the program's connection %1").arg(when),
                               QStringLiteral("open again within 90 s"), QStringLiteral("still lost"));
    return false;
}

// A read of the checks, run again after a cut until it comes whole.
DbResult ReadWhole(const QString &sql, const QVariantList &values = {})
{
    for (int tries = 0;; ++tries) {
        DbResult r = Db().ExecFew(sql, values);
        if (r.Ok() || tries == 20 || !Settle(QStringLiteral("for a check's read")))
            return r;
    }
}

const QString kPgDatabase = QStringLiteral("vkt_mixed");

// relayPort: the program's connections go through the cutter's relay.
bool MakeShop(const Options &o, const QString &folder, int relayPort, QString *error)
{
    DbConnectParams p;
    if (o.pg.isEmpty())
        p.file = QDir(folder).filePath(QStringLiteral("shop.db"));
    else if (!bench::MakePgDatabase(o.pg, kPgDatabase, &p, error))
        return false;
    if (relayPort > 0) {
        p.host = QStringLiteral("127.0.0.1");
        p.port = relayPort;
    }
    if (!Db().Open(p, error) || !CreateFreshSchema(Db(), QStringLiteral("604827"), error))
        return false;
    DbTransaction tx(Db());
    for (int w = 0; w < kWarehouses; ++w)
        Db().Exec(QStringLiteral("INSERT INTO STORE (仓库, 地址) VALUES (?, '')"), {Warehouse(w)});
    for (int i = 0; i < kProducts; ++i) {
        Db().Exec(QStringLiteral("INSERT INTO JBZL (条码, 名称, 进价, 售价, 单位) VALUES (?, ?, ?, ?, '台')"),
                  {Product(i), QStringLiteral("电器%1").arg(i), CostOf(i), CostOf(i) + 4});
        // Stock and a count in every warehouse, by the postings themselves.
        for (int w = 0; w < kWarehouses; ++w) {
            const PostingResult in = PostInboundLine(Db(), nullptr,
                                                     {Product(i), Product(i), QStringLiteral("100"), kTime,
                                                      Warehouse(w), QStringLiteral("INIT"), QStringLiteral("01")},
                                                     {});
            const PostingResult pd = PostStocktakeLine(Db(), nullptr,
                                                       {Product(i), Product(i), Warehouse(w), QStringLiteral("INITPD"),
                                                        QStringLiteral("90"), kTime, QStringLiteral("01")},
                                                       {});
            if (!in.ok || !pd.ok) {
                *error = in.error + pd.error;
                return false;
            }
        }
    }
    return tx.Commit();
}

// ---------------------------------------------------------------- the checks

struct KeyFigures {
    double stock = 0, in = 0, out = 0, rows = 0; // KC
    double rk = 0, ck = 0, ykIn = 0, ykOut = 0;  // the lines
    double counted = 0, pd = 0;                  // PDTJ, PD
    double Offset() const { return stock - (rk - ck + ykIn - ykOut); }
};
using Snapshot = QMap<QString, KeyFigures>; // "code@warehouse"

bool Same(double a, double b)
{
    return std::fabs(a - b) < 1e-6;
}
QString N(double v)
{
    return QString::number(v, 'f', 2);
}

// Every key's figures in one statement: one consistent view, whatever
// commits meanwhile.
Snapshot Take()
{
    const QString sql = QStringLiteral(
        "SELECT k.c, k.w, kc.s, kc.i, kc.o, kc.n, rk.q, ck.q, yi.q, yo.q, pt.q, pd.q FROM "
        "(SELECT 条码 AS c, 仓库 AS w FROM KC UNION SELECT 编码, 入库仓库 FROM RK UNION SELECT 编码, 出库仓库 FROM CK "
        "UNION SELECT 编码, 原仓库 FROM YK UNION SELECT 编码, 目的仓库 FROM YK UNION SELECT 条码, 仓库 FROM PDTJ "
        "UNION SELECT 编码, 仓库 FROM PD) AS k "
        "LEFT JOIN (SELECT 条码 AS c, 仓库 AS w, SUM(库存) AS s, SUM(入库数量) AS i, SUM(出库数量) AS o, COUNT(*) AS n "
        "FROM KC GROUP BY 条码, 仓库) AS kc ON kc.c = k.c AND kc.w = k.w "
        "LEFT JOIN (SELECT 编码 AS c, 入库仓库 AS w, SUM(入库数量) AS q FROM RK GROUP BY 编码, 入库仓库) AS rk "
        "ON rk.c = k.c AND rk.w = k.w "
        "LEFT JOIN (SELECT 编码 AS c, 出库仓库 AS w, SUM(出库数量) AS q FROM CK GROUP BY 编码, 出库仓库) AS ck "
        "ON ck.c = k.c AND ck.w = k.w "
        "LEFT JOIN (SELECT 编码 AS c, 目的仓库 AS w, SUM(数量) AS q FROM YK GROUP BY 编码, 目的仓库) AS yi "
        "ON yi.c = k.c AND yi.w = k.w "
        "LEFT JOIN (SELECT 编码 AS c, 原仓库 AS w, SUM(数量) AS q FROM YK GROUP BY 编码, 原仓库) AS yo "
        "ON yo.c = k.c AND yo.w = k.w "
        "LEFT JOIN (SELECT 条码 AS c, 仓库 AS w, SUM(盘点库存) AS q FROM PDTJ GROUP BY 条码, 仓库) AS pt "
        "ON pt.c = k.c AND pt.w = k.w "
        "LEFT JOIN (SELECT 编码 AS c, 仓库 AS w, SUM(盘点库存) AS q FROM PD GROUP BY 编码, 仓库) AS pd "
        "ON pd.c = k.c AND pd.w = k.w");
    Snapshot s;
    DbResult r = ReadWhole(sql);
    if (!r.Ok())
        std::fprintf(stderr, "snapshot: %s\n", qPrintable(r.errorText));
    while (r.Next()) {
        KeyFigures f;
        double *to[] = {&f.stock, &f.in, &f.out, &f.rows, &f.rk, &f.ck, &f.ykIn, &f.ykOut, &f.counted, &f.pd};
        for (int i = 0; i < 10; ++i)
            *to[i] = r.Value(2 + i).toDouble();
        s.insert(r.Value(0).toString().trimmed() + QLatin1Char('@') + r.Value(1).toString().trimmed(), f);
    }
    return s;
}

// What holds at any moment: one stock row a key, its inbound and outbound
// the lines' sums, the count the stocktake lines' sum.
void CheckTotals(const Snapshot &s, const QString &when, Findings &f)
{
    for (auto it = s.begin(); it != s.end(); ++it) {
        const KeyFigures &k = it.value();
        const QString key = it.key();
        if (k.rows > 1)
            f.Difference(QStringLiteral("%1 KC rows %2").arg(when, key), QStringLiteral("1"), N(k.rows));
        if (!Same(k.in, k.rk))
            f.Difference(QStringLiteral("%1 KC.入库数量 %2").arg(when, key), N(k.rk), N(k.in));
        if (!Same(k.out, k.ck))
            f.Difference(QStringLiteral("%1 KC.出库数量 %2").arg(when, key), N(k.ck), N(k.out));
        if (!Same(k.counted, k.pd))
            f.Difference(QStringLiteral("%1 PDTJ.盘点库存 %2").arg(when, key), N(k.pd), N(k.counted));
    }
}

// Between two stock updates the stock moves with the lines alone.
void CheckStockMoves(const Snapshot &from, const Snapshot &to, const QString &when, Findings &f)
{
    QSet<QString> keys;
    for (auto it = from.begin(); it != from.end(); ++it)
        keys << it.key();
    for (auto it = to.begin(); it != to.end(); ++it)
        keys << it.key();
    for (const QString &key : keys) {
        const double a = from.value(key).Offset(), b = to.value(key).Offset();
        if (!Same(a, b))
            f.Difference(QStringLiteral("%1 KC.库存 %2 (stock less the lines' sum)").arg(when, key), N(a), N(b));
    }
}

// Right after a stock update: the stock is the count, but for the uploads
// that were on their way across the update (sent before the snapshot,
// taken after the update began), each of which may have landed on either
// side of it.
void CheckStockSet(const Snapshot &before, const Snapshot &after, const std::vector<MixedUpload> &acrossAll,
                   const QString &when, Findings &f)
{
    QMap<QString, QList<double>> across; // key: what each upload may add to stock less count
    for (const MixedUpload &u : acrossAll) {
        if (u.kind == QLatin1String("PD"))
            across[u.code + QLatin1Char('@') + u.warehouse] << -u.quantity;
        else if (u.kind == QLatin1String("YK")) {
            across[u.code + QLatin1Char('@') + u.warehouse] << -u.quantity;
            across[u.code + QLatin1Char('@') + u.target] << u.quantity;
        } else
            across[u.code + QLatin1Char('@') + u.warehouse]
                << (u.kind == QLatin1String("RK") ? u.quantity : -u.quantity);
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
        const double d = it.value().stock - it.value().counted;
        const QList<double> parts = across.value(it.key());
        QSet<qint64> reachable{0}; // in hundredths
        for (double p : parts) {
            const QSet<qint64> before = reachable;
            for (qint64 r : before)
                reachable << r + qint64(std::llround(p * 100));
        }
        if (!reachable.contains(std::llround(d * 100)))
            f.Difference(
                QStringLiteral("%1 KC.库存 %2 (stock less count, %3 uploads across; stock %4 -> %5, count %6 -> %7)")
                    .arg(when, it.key())
                    .arg(parts.size())
                    .arg(N(before.value(it.key()).stock), N(it.value().stock), N(before.value(it.key()).counted),
                         N(it.value().counted)),
                QStringLiteral("0 or a sum of them"), N(d));
    }
}

// ---------------------------------------------------------------- desktop jobs

struct DesktopJob {
    QString table, documentColumn, quantityColumn, document;
    double quantity = 0;                  // the sum it posted
    bool posted = false, deleted = false; // as read right after the job, and after each batch delete
};

class Desktop
{
  public:
    Desktop(MixedHandhelds &hh, Findings &f, std::mt19937 &rng, bool cuts) : hh_(hh), f_(f), rng_(rng), cuts_(cuts) {}

    std::vector<DesktopJob> jobs;
    QMap<QString, double> editedQuantity; // upload document -> its quantity now
    QSet<QString> deletedUploads;
    std::vector<Snapshot> stableFrom; // the start of the current stretch without a stock update
    QMap<QString, int> turns, failures, unknowns;
    int stockUpdates = 0;
    QString current = QStringLiteral("pause"); // the job under way, for the server's warnings
    struct Update {
        Snapshot before, after;
        qint64 started = 0, snapped = 0;
        bool unknown = false; // it may have set the stock, or not at all
    };
    std::vector<Update> updates;
    // The batch deletes of one handheld's uploaded lines of a kind, made
    // while that handheld goes on uploading: a line taken before the click
    // is gone after it, one sent after it ended is there; one on its way
    // across may be either.
    struct UploadDelete {
        QString kind, prefix;
        qint64 started = 0, ended = 0;
        bool Covers(const MixedUpload &u) const { return u.kind == kind && u.document.startsWith(prefix); }
    };
    std::vector<UploadDelete> uploadDeletes;
    bool MayBeDeleted(const MixedUpload &u) const
    {
        for (const UploadDelete &d : uploadDeletes)
            if (d.Covers(u) && u.firstSentNs < d.ended)
                return true;
        return false;
    }

    void Turn(int n)
    {
        static const char *names[] = {
            "inbound text import", "outbound text import",  "batch delete", "line delete",
            "line edit",           "handheld drive import", "stock update", "batch delete of uploads"};
        const QString name = QString::fromLatin1(names[n % 8]);
        turns[name]++;
        std::fprintf(stderr, "turn %d: %s\n", n, qPrintable(name));
        current = name;
        QStringList texts;
        Outcome outcome = Outcome::Done;
        switch (n % 8) {
        case 0:
            outcome = TextImport(true, &texts);
            break;
        case 1:
            outcome = TextImport(false, &texts);
            break;
        case 2:
            outcome = BatchDelete(&texts);
            break;
        case 3:
            outcome = DeleteOrEdit(false, &texts);
            break;
        case 4:
            outcome = DeleteOrEdit(true, &texts);
            break;
        case 5:
            outcome = DriveImport(&texts);
            break;
        case 6:
            outcome = StockUpdate(&texts);
            break;
        case 7:
            outcome = BatchDeleteUploads(&texts);
            break;
        }
        current = QStringLiteral("pause");
        if (!texts.isEmpty())
            std::fprintf(stderr, "  %s\n", qPrintable(texts.join(QLatin1Char('/'))));
        if (outcome == Outcome::Done)
            return;
        (outcome == Outcome::Failed ? failures : unknowns)[name]++;
        // Under cuts a job may fail, or not know whether it committed: that
        // its work is then absent, or whole, is what the checks hold it to.
        if (!cuts_)
            f_.JobFailure(QStringLiteral("%1: %2").arg(name, texts.join(QLatin1Char('/'))));
    }

  private:
    // What a job's report and the database say together: done and there,
    // failed and absent, unknown and either; never part of it.
    void Agree(const QString &what, Outcome outcome, double found, double whole, double none)
    {
        const bool isWhole = Same(found, whole), isNone = Same(found, none);
        const QString expected = outcome == Outcome::Done     ? N(whole)
                                 : outcome == Outcome::Failed ? N(none)
                                                              : QStringLiteral("%1 or %2").arg(N(whole), N(none));
        if ((outcome == Outcome::Done && !isWhole) || (outcome == Outcome::Failed && !isNone) || (!isWhole && !isNone))
            f_.Difference(QStringLiteral("%1 (%2)").arg(what, outcome == Outcome::Done ? QStringLiteral("reported done")
                                                              : outcome == Outcome::Failed
                                                                  ? QStringLiteral("reported failed")
                                                                  : QStringLiteral("outcome unknown")),
                          expected, N(found));
    }

    double d_quantity(const MixedUpload &u) const { return editedQuantity.value(u.document, u.quantity); }

    double Sum(const QString &table, const QString &docColumn, const QString &qColumn, const QString &doc)
    {
        DbResult r = ReadWhole(
            QStringLiteral("SELECT COALESCE(SUM(%1), 0) FROM %2 WHERE %3 = ?").arg(qColumn, table, docColumn), {doc});
        return r.Next() ? r.Value(0).toDouble() : -1;
    }

    // 入库导入.txt / 出库导入.txt in the data folder, through "导入TXT".
    Outcome TextImport(bool inbound, QStringList *texts)
    {
        const int lines = inbound ? 300 : 200;
        DesktopJob job;
        job.table = inbound ? QStringLiteral("RK") : QStringLiteral("CK");
        job.documentColumn = inbound ? QStringLiteral("入库单据") : QStringLiteral("出库单据");
        job.quantityColumn = inbound ? QStringLiteral("入库数量") : QStringLiteral("出库数量");
        job.document = QStringLiteral("DT%1%2X").arg(job.table).arg(jobs.size(), 3, 10, QLatin1Char('0'));
        QString text = inbound ? QStringLiteral("条码\t入库数量\t入库仓库\t入库单据\r\n")
                               : QStringLiteral("条码\t出库数量\t出库仓库\t出库单据\t售价\r\n");
        for (int i = 0; i < lines; ++i) {
            const int product = int(rng_() % kProducts), q = 1 + int(rng_() % 4);
            job.quantity += q;
            text += QStringLiteral("%1\t%2\t%3\t%4")
                        .arg(Product(product))
                        .arg(q)
                        .arg(Warehouse(int(rng_() % kWarehouses)), job.document);
            if (!inbound)
                text += QStringLiteral("\t%1").arg(CostOf(product) + 3);
            text += QStringLiteral("\r\n");
        }
        QFile file(
            QDir(DataFolder()).filePath(inbound ? QStringLiteral("入库导入.txt") : QStringLiteral("出库导入.txt")));
        if (!file.open(QIODevice::WriteOnly) || file.write(ToGbk(text)) <= 0)
            return Outcome::Failed;
        file.close();
        BoxAnswer boxes;
        inbound ? Form4->Button2Click() : Form6->Button2Click();
        *texts = boxes.texts;
        const Outcome outcome = Judge(*texts, true);
        const double found = Sum(job.table, job.documentColumn, job.quantityColumn, job.document);
        job.posted = found != 0;
        Agree(QStringLiteral("import %1 (%2)").arg(job.document, job.table), outcome, found, job.quantity, 0);
        jobs.push_back(job);
        return outcome;
    }

    // "批量删除" of the oldest imported document still there.
    Outcome BatchDelete(QStringList *texts)
    {
        DesktopJob *job = nullptr;
        for (DesktopJob &j : jobs)
            if (j.posted && !j.deleted && j.table != QLatin1String("DRIVE")) {
                job = &j;
                break;
            }
        if (!job)
            return Outcome::Done;
        DetailQueryForm *w = job->table == QLatin1String("RK") ? static_cast<DetailQueryForm *>(Form4)
                                                               : static_cast<DetailQueryForm *>(Form6);
        Untick(w);
        w->CheckDj->setChecked(true);
        w->Check_dj->setText(job->document);
        BoxAnswer boxes;
        w->BatchDeleteClick();
        *texts = boxes.texts;
        const Outcome outcome = Judge(*texts, true);
        const double left = Sum(job->table, job->documentColumn, job->quantityColumn, job->document);
        job->deleted = left == 0;
        Agree(QStringLiteral("batch delete %1").arg(job->document), outcome, left, 0, job->quantity);
        return outcome;
    }

    static void Untick(DetailQueryForm *w)
    {
        for (QCheckBox *c : {w->CheckBar, w->CheckCk, w->CheckDj, w->CheckBh, w->CheckNm, w->CheckDate})
            c->setChecked(false);
        w->RBtn_MX->setChecked(true);
    }

    // An uploaded inbound, outbound or transfer line, deleted ("删除") or its
    // quantity changed ("编辑") from its query window, the row found by its
    // document.
    Outcome DeleteOrEdit(bool edit, QStringList *texts)
    {
        const std::vector<MixedUpload> taken = hh_.Taken();
        std::vector<const MixedUpload *> pick;
        for (const MixedUpload &u : taken)
            if (u.kind != QLatin1String("PD") && !deletedUploads.contains(u.document) && !MayBeDeleted(u))
                pick.push_back(&u);
        if (pick.empty())
            return Outcome::Done;
        const MixedUpload &u = *pick.at(rng_() % pick.size());
        DataGrid *grid = nullptr;
        PagedQueryModel *rows = nullptr;
        QWidget *window = nullptr;
        // From the query on: a query that fails says so in a box.
        BoxAnswer boxes;
        if (u.kind == QLatin1String("YK")) {
            for (QCheckBox *c : {Form9->CheckBox1, Form9->CheckBox2, Form9->CheckBox3, Form9->CheckBox4,
                                 Form9->CheckBox5, Form9->CheckBox6, Form9->CheckBox7})
                c->setChecked(false);
            Form9->CheckBox7->setChecked(true);
            Form9->Edit6->setText(u.document);
            Form9->BitBtn1Click();
            grid = Form9->findChild<DataGrid *>();
            window = Form9;
        } else {
            DetailQueryForm *w = u.kind == QLatin1String("RK") ? static_cast<DetailQueryForm *>(Form4)
                                                               : static_cast<DetailQueryForm *>(Form6);
            Untick(w);
            w->CheckDj->setChecked(true);
            w->Check_dj->setText(u.document);
            w->BitBtn1Click();
            grid = w->DBGrid1;
            window = w;
        }
        rows = grid ? grid->Source() : nullptr;
        if (!rows || !rows->WaitUntilCounted() || rows->rowCount() != 1) {
            *texts = boxes.texts;
            texts->append(QStringLiteral("%1 query of %2 shows %3 rows")
                              .arg(u.kind, u.document)
                              .arg(rows ? rows->rowCount() : -1));
            return Outcome::Failed;
        }
        grid->SetCurrentRow(0);
        if (!edit) {
            if (u.kind == QLatin1String("YK"))
                Form9->N1Click();
            else
                static_cast<DetailQueryForm *>(window)->N1Click();
            *texts = boxes.texts;
            const Outcome outcome = Judge(*texts, true);
            DbResult r = ReadWhole(
                QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(u.kind, DocColumn(u.kind)), {u.document});
            const int left = r.Next() ? r.Value(0).toInt() : -1;
            if (left == 0)
                deletedUploads << u.document;
            Agree(QStringLiteral("line delete %1").arg(u.document), outcome, left, 0, 1);
            return outcome;
        }
        // The editor is modal: filled and saved once it shows, as a user would.
        const double q = d_quantity(u) + 1 + int(rng_() % 3); // never the same: that saves nothing
        QString warn;
        bool filled = false;
        QTimer typist;
        typist.setInterval(2);
        QObject::connect(&typist, &QTimer::timeout, [&] {
            if (filled || !EditData->isVisible())
                return;
            filled = true;
            EditData->Edit11->setText(QString::number(q));
            EditData->Button1Click();
            // A save closes the editor; a refusal leaves it open, saying why.
            warn = EditData->isVisible() ? EditData->Warn->text() : kEditSaved;
            if (EditData->isVisible())
                EditData->close();
        });
        typist.start();
        if (u.kind == QLatin1String("YK"))
            Form9->N2Click();
        else
            static_cast<DetailQueryForm *>(window)->N2Click();
        typist.stop();
        *texts = boxes.texts;
        if (warn != kEditSaved)
            texts->append(
                QStringLiteral("edit of %1: %2").arg(u.document, filled ? warn : QStringLiteral("no editor")));
        const Outcome outcome = Judge(*texts, warn == kEditSaved);
        const double was = d_quantity(u);
        const double found = Sum(u.kind, DocColumn(u.kind), QtyColumn(u.kind), u.document);
        Agree(QStringLiteral("line edit %1").arg(u.document), outcome, found, q, was);
        if (Same(found, q))
            editedQuantity[u.document] = q;
        return outcome;
    }

    static QString DocColumn(const QString &kind)
    {
        return kind == QLatin1String("RK")   ? QStringLiteral("入库单据")
               : kind == QLatin1String("CK") ? QStringLiteral("出库单据")
                                             : QStringLiteral("移库单号");
    }
    static QString QtyColumn(const QString &kind)
    {
        return kind == QLatin1String("RK")   ? QStringLiteral("入库数量")
               : kind == QLatin1String("CK") ? QStringLiteral("出库数量")
                                             : QStringLiteral("数量");
    }

    // A handheld's drive: 100 inbound records in 未传.TXT, through "手持机数据导入".
    Outcome DriveImport(QStringList *texts)
    {
        DesktopJob job;
        job.table = QStringLiteral("DRIVE");
        job.documentColumn = QStringLiteral("入库单据");
        job.quantityColumn = QStringLiteral("入库数量");
        job.document = QStringLiteral("HHF%1X").arg(jobs.size(), 3, 10, QLatin1Char('0'));
        QTemporaryDir drive;
        QString text;
        for (int i = 0; i < 100; ++i) {
            const int q = 1 + int(rng_() % 3);
            job.quantity += q;
            text += QStringLiteral("RK-%1-%2|%3,%4,2026/12/14 09:00:00,01\r\n")
                        .arg(job.document, Warehouse(int(rng_() % kWarehouses)), Product(int(rng_() % kProducts)))
                        .arg(q);
        }
        QFile file(QDir(drive.path()).filePath(QStringLiteral("未传.TXT")));
        if (!file.open(QIODevice::WriteOnly) || file.write(ToGbk(text)) <= 0)
            return Outcome::Failed;
        file.close();
        BoxAnswer boxes;
        UploadData->show();
        UploadData->FileAddr->setText(drive.path());
        QEventLoop ended;
        QObject::connect(UploadData, &TUploadData::ImportEnded, &ended, &QEventLoop::quit);
        UploadData->BitBtn1Click();
        if (UploadData->Importing())
            ended.exec();
        *texts = boxes.texts;
        texts->append(UploadData->Panel1->text());
        const Outcome outcome = Judge(*texts, true);
        const double found = Sum(QStringLiteral("RK"), job.documentColumn, job.quantityColumn, job.document);
        job.posted = found != 0;
        Agree(QStringLiteral("drive import %1").arg(job.document), outcome, found, job.quantity, 0);
        jobs.push_back(job);
        UploadData->hide();
        return outcome;
    }

    // "批量删除" in the inbound or outbound query of every line one handheld
    // uploaded (its documents' common start), while it goes on uploading.
    Outcome BatchDeleteUploads(QStringList *texts)
    {
        UploadDelete d;
        d.kind = rng_() % 2 ? QStringLiteral("RK") : QStringLiteral("CK");
        d.prefix = QStringLiteral("H%1N").arg(int(rng_() % 4), 2, 10, QLatin1Char('0'));
        DetailQueryForm *w = d.kind == QLatin1String("RK") ? static_cast<DetailQueryForm *>(Form4)
                                                           : static_cast<DetailQueryForm *>(Form6);
        Untick(w);
        w->CheckDj->setChecked(true);
        w->Check_dj->setText(d.prefix);
        BoxAnswer boxes;
        // The lines it must take, or leave, all of them: taken before the
        // click, not deleted before.
        std::vector<MixedUpload> before;
        for (const MixedUpload &u : hh_.Taken())
            if (d.Covers(u) && !deletedUploads.contains(u.document) && !MayBeDeleted(u))
                before.push_back(u);
        d.started = hh_.Now();
        w->BatchDeleteClick();
        d.ended = hh_.Now();
        *texts = boxes.texts;
        const Outcome outcome = Judge(*texts, true);
        QSet<QString> there;
        DbResult r = ReadWhole(QStringLiteral("SELECT %1 FROM %2 WHERE %1 LIKE ?").arg(DocColumn(d.kind), d.kind),
                               {d.prefix + QLatin1Char('%')});
        while (r.Next())
            there << r.Value(0).toString().trimmed();
        int left = 0;
        for (const MixedUpload &u : before)
            left += there.contains(u.document) ? 1 : 0;
        Agree(QStringLiteral("batch delete of uploads %1 %2").arg(d.kind, d.prefix), outcome, left, 0,
              double(before.size()));
        // Failed: its lines are all there, as the end's checks expect of any
        // line no delete covers.
        if (outcome == Outcome::Done || (outcome == Outcome::Unknown && left == 0))
            uploadDeletes.push_back(d);
        return outcome;
    }

    // Way two through its dialog; the stock checked before and after it.
    Outcome StockUpdate(QStringList *texts)
    {
        const Snapshot before = Take();
        CheckStockMoves(stableFrom.back(), before, QStringLiteral("before update %1").arg(stockUpdates + 1), f_);
        const qint64 started = hh_.Now();
        UpdataINVSelect->CheckPassword = [](const QString &) { return true; };
        UpdataINVSelect->Start(QStringLiteral("0"), QStringLiteral("0"));
        UpdataINVSelect->Select02->setChecked(true);
        UpdataINVSelect->show();
        BoxAnswer boxes;
        UpdataINVSelect->OKClick();
        const Snapshot after = Take();
        const qint64 snapped = hh_.Now();
        *texts = boxes.texts;
        const QString warn = UpdataINVSelect->Warn->text();
        texts->append(warn);
        UpdataINVSelect->hide();
        ++stockUpdates;
        const Outcome outcome = Judge(*texts, warn.contains(QStringLiteral("完成")));
        // Checked at the end, when every upload on its way across has its
        // answer.  One that failed set nothing: the stock moved with the lines.
        if (outcome == Outcome::Failed)
            CheckStockMoves(before, after, QStringLiteral("failed update %1").arg(stockUpdates), f_);
        else
            updates.push_back({before, after, started, snapped, outcome == Outcome::Unknown});
        stableFrom.push_back(after);
        return outcome;
    }

    MixedHandhelds &hh_;
    Findings &f_;
    std::mt19937 &rng_;
    bool cuts_ = false;
};

// Every acknowledged upload there once, with its quantity (or the one the
// desktop gave it), or gone when the desktop deleted it; every desktop job
// whole or absent.
void CheckLines(const std::vector<MixedUpload> &taken, const Desktop &d, Findings &f)
{
    struct Table {
        const char *doc, *qty;
    };
    const QMap<QString, Table> tables = {{QStringLiteral("RK"), {"入库单据", "入库数量"}},
                                         {QStringLiteral("CK"), {"出库单据", "出库数量"}},
                                         {QStringLiteral("YK"), {"移库单号", "数量"}},
                                         {QStringLiteral("PD"), {"单号", "盘点库存"}}};
    // Counts and sums of each upload document, by table, in one pass each.
    QMap<QString, QPair<int, double>> found; // kind|document
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        DbResult r =
            ReadWhole(QStringLiteral("SELECT %1, COUNT(*), SUM(%2) FROM %3 WHERE %1 LIKE 'H%' GROUP BY %1")
                          .arg(QString::fromUtf8(it.value().doc), QString::fromUtf8(it.value().qty), it.key()));
        while (r.Next())
            found.insert(it.key() + QLatin1Char('|') + r.Value(0).toString().trimmed(),
                         {r.Value(1).toInt(), r.Value(2).toDouble()});
    }
    QSet<QString> expected;
    for (const MixedUpload &u : taken) {
        const QString key = u.kind + QLatin1Char('|') + u.document;
        expected << key;
        const QPair<int, double> got = found.value(key, {0, 0});
        bool gone = false, either = false;
        for (const Desktop::UploadDelete &b : d.uploadDeletes)
            if (b.Covers(u) && u.firstSentNs < b.ended) {
                if (u.takenNs < b.started)
                    gone = true;
                else
                    either = true;
            }
        if (!gone && either && got.first == 0)
            continue; // on its way across a batch delete that took it
        if (gone || d.deletedUploads.contains(u.document)) {
            if (got.first != 0)
                f.Difference(QStringLiteral("deleted upload %1").arg(key), QStringLiteral("0 lines"),
                             QStringLiteral("%1 lines").arg(got.first));
            continue;
        }
        const double q = d.editedQuantity.value(u.document, u.quantity);
        if (got.first != 1 || !Same(got.second, q))
            f.Difference(QStringLiteral("upload %1").arg(key), QStringLiteral("1 line of %1").arg(N(q)),
                         QStringLiteral("%1 lines of %2").arg(got.first).arg(N(got.second)));
    }
    for (auto it = found.begin(); it != found.end(); ++it)
        if (!expected.contains(it.key()) && !it.key().contains(QLatin1String("|HHF")))
            f.Difference(QStringLiteral("upload %1 never acknowledged").arg(it.key()), QStringLiteral("0 lines"),
                         QStringLiteral("%1 lines").arg(it.value().first));
    for (const DesktopJob &j : d.jobs) {
        const QString table = j.table == QLatin1String("DRIVE") ? QStringLiteral("RK") : j.table;
        DbResult r = ReadWhole(QStringLiteral("SELECT COALESCE(SUM(%1), 0) FROM %2 WHERE %3 = ?")
                                   .arg(j.quantityColumn, table, j.documentColumn),
                               {j.document});
        const double sum = r.Next() ? r.Value(0).toDouble() : -1;
        const double want = j.posted && !j.deleted ? j.quantity : 0;
        if (!Same(sum, want))
            f.Difference(QStringLiteral("desktop job %1 (%2)").arg(j.document, j.table), N(want), N(sum));
    }
}

// XSTJ of each outbound document against its lines: sales, cost and profit.
void CheckSales(Findings &f)
{
    QMap<QString, QList<double>> lines; // document: sales, cost
    DbResult r =
        ReadWhole(QStringLiteral("SELECT CK.出库单据, SUM(CK.售价 * CK.出库数量), SUM(JBZL.进价 * CK.出库数量) "
                                 "FROM CK JOIN JBZL ON JBZL.条码 = CK.编码 GROUP BY CK.出库单据"));
    while (r.Next())
        lines.insert(r.Value(0).toString().trimmed(), {r.Value(1).toDouble(), r.Value(2).toDouble()});
    QSet<QString> seen;
    DbResult x = ReadWhole(
        QStringLiteral("SELECT 出库单据, SUM(销售额), SUM(成本), SUM(利润), COUNT(*) FROM XSTJ GROUP BY 出库单据"));
    while (x.Next()) {
        const QString doc = x.Value(0).toString().trimmed();
        seen << doc;
        const QList<double> l = lines.value(doc, {0, 0});
        const double sales = x.Value(1).toDouble(), cost = x.Value(2).toDouble(), profit = x.Value(3).toDouble();
        if (x.Value(4).toInt() > 1)
            f.Difference(QStringLiteral("XSTJ rows %1").arg(doc), QStringLiteral("1"), x.Value(4).toString());
        if (std::fabs(sales - l[0]) > 0.005)
            f.Difference(QStringLiteral("XSTJ.销售额 %1").arg(doc), N(l[0]), N(sales));
        if (std::fabs(cost - l[1]) > 0.005)
            f.Difference(QStringLiteral("XSTJ.成本 %1").arg(doc), N(l[1]), N(cost));
        if (std::fabs(profit - (l[0] - l[1])) > 0.005)
            f.Difference(QStringLiteral("XSTJ.利润 %1").arg(doc), N(l[0] - l[1]), N(profit));
    }
    for (auto it = lines.begin(); it != lines.end(); ++it)
        if (!seen.contains(it.key()))
            f.Difference(QStringLiteral("XSTJ %1").arg(it.key()), QStringLiteral("a row"), QStringLiteral("none"));
}

// YD: no job here writes orders; its rows are counted to say so.
void CheckOrders(Findings &f)
{
    DbResult r = ReadWhole(QStringLiteral("SELECT COUNT(*) FROM YD"));
    if (r.Next() && r.Value(0).toInt() != 0)
        f.Difference(QStringLiteral("YD rows"), QStringLiteral("0"), r.Value(0).toString());
}

int Run(const Options &o)
{
    QTemporaryDir home;
    qputenv("VKT_HOME", home.path().toLocal8Bit());
    CreateAllWindows();
    QApplication::processEvents(); // the windows' first polish, as at start-up
    QString error;
    std::unique_ptr<ConnectionCutter> cutter;
    if (o.cutEveryMs > 0)
        cutter = std::make_unique<ConnectionCutter>(o.pg, kPgDatabase, o.cutEveryMs, o.seed);
    if (!MakeShop(o, home.path(), cutter ? cutter->RelayPort() : 0, &error)) {
        std::fprintf(stderr, "shop: %s\n", qPrintable(error));
        return 2;
    }
    Form1->CurrentEmployee = QStringLiteral("01");
    Form1->StockRight = QStringLiteral("show");
    MixedHandhelds hh(*Form1, home.path()); // the session logged in, the terminal server's handlers installed
    Findings findings;
    g_findings = &findings;
    QStringList serverWarnings;
    const Desktop *desk = nullptr;
    QObject::connect(&Form1->Log(), &CommLog::LineAdded, [&](const QString &line) {
        if (line.startsWith(QLatin1String("Warn|")))
            serverWarnings << QStringLiteral("[%1] ").arg(desk ? desk->current : QStringLiteral("start")) + line;
    });
    // The desktop connection's failed statements, with the database's words.
    QObject::connect(
        &Form1->Db(), &DbGateway::CommandCompleted, [&](int number, const QString &sql, const QString &text) {
            if (number != kAdoOk)
                serverWarnings << QStringLiteral("[%1] desktop statement failed: %2: %3")
                                      .arg(desk ? desk->current : QStringLiteral("start"), text, sql.left(120));
        });
    if (!hh.Listen(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return 2;
    }
    std::mt19937 rng(o.seed);
    const Snapshot start = Take();
    CheckTotals(start, QStringLiteral("start"), findings);
    QStringList products, warehouses;
    QList<double> prices;
    for (int i = 0; i < kProducts; ++i) {
        products << Product(i);
        prices << CostOf(i) + 4;
    }
    for (int w = 0; w < kWarehouses; ++w)
        warehouses << Warehouse(w);
    if (cutter)
        hh.SetAnswerWait(5000); // a batch cut off is never answered: the handheld gives up and sends again
    hh.Start(o.handhelds, o.seed, products, prices, warehouses);
    Desktop desktop(hh, findings, rng, cutter != nullptr);
    desk = &desktop;
    desktop.stableFrom.push_back(start);

    if (cutter) {
        // Once every handheld's data set has started: its start is never sent twice.
        QElapsedTimer starting;
        starting.start();
        while (hh.PastStart() < o.handhelds && starting.elapsed() < 30000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        if (!cutter->Start(&error)) {
            std::fprintf(stderr, "cutter: %s\n", qPrintable(error));
            return 2;
        }
    }
    QElapsedTimer run;
    run.start();
    int turn = 0;
    while (run.elapsed() < qint64(o.seconds) * 1000) {
        desktop.Turn(turn++);
        // A user's pause between two jobs: the loop answers the handhelds.
        QElapsedTimer idle;
        idle.start();
        const int pause = 100 + int(rng() % 300);
        while (idle.elapsed() < pause) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
    }
    if (cutter) {
        // The cuts end; the program opens its connections again and the
        // handhelds send what was never answered.
        cutter->Stop();
        Settle(QStringLiteral("after the last cut"));
    }
    hh.Stop();
    Settle(QStringLiteral("at the end"));
    for (const QString &failure : hh.Failures())
        findings.JobFailure(failure);

    const std::vector<MixedUpload> taken = hh.Taken();
    const Snapshot end = Take();
    CheckTotals(end, QStringLiteral("end"), findings);
    CheckStockMoves(desktop.stableFrom.back(), end, QStringLiteral("end"), findings);
    for (size_t i = 0; i < desktop.updates.size(); ++i) {
        const Desktop::Update &u = desktop.updates.at(i);
        std::vector<MixedUpload> across;
        for (const MixedUpload &t : taken)
            if (t.firstSentNs < u.snapped && t.takenNs > u.started)
                across.push_back(t);
        if (!u.unknown) {
            CheckStockSet(u.before, u.after, across, QStringLiteral("update %1").arg(i + 1), findings);
            continue;
        }
        // Whole or not at all: the stock set from the count, or moved with the lines alone.
        Findings set, moved;
        CheckStockSet(u.before, u.after, across, QStringLiteral("update %1 (outcome unknown)").arg(i + 1), set);
        CheckStockMoves(u.before, u.after, QStringLiteral("update %1 (outcome unknown)").arg(i + 1), moved);
        if (!set.differences.isEmpty() && !moved.differences.isEmpty())
            findings.differences << set.differences << moved.differences;
    }
    CheckLines(taken, desktop, findings);
    CheckSales(findings);
    CheckOrders(findings);

    QMap<QString, int> kinds;
    for (const MixedUpload &u : taken)
        kinds[u.kind]++;
    std::printf("database: %s, %d s, %d handhelds\n", o.pg.isEmpty() ? "SQLite" : "PostgreSQL", o.seconds, o.handhelds);
    std::printf(
        "uploads taken: %zu (RK %d, CK %d, YK %d, PD %d); answers lost and sent again %d; answered not taken %d "
        "(told %d); reconnects %d\n",
        taken.size(), kinds.value(QStringLiteral("RK")), kinds.value(QStringLiteral("CK")),
        kinds.value(QStringLiteral("YK")), kinds.value(QStringLiteral("PD")), hh.Resends(), hh.NotTaken(),
        hh.RefusedTold(), hh.Reconnects());
    std::printf("longest answer %.1f ms; answers over 500 ms: %d\n", hh.LongestWaitMs(), hh.SlowAnswers());
    if (cutter) {
        std::printf(
            "cuts: %d moments, every %d ms or so: %d backends terminated (%d times all of them), %d connections "
            "cut at COMMIT (%d of them before the COMMIT reached the server, after %d the server out of reach "
            "for 1 s)\n",
            cutter->Rounds(), o.cutEveryMs, cutter->Terminated(), cutter->AllRounds(), cutter->CommitCuts(),
            cutter->CommitsDropped(), cutter->OutOfReach());
        std::printf("handhelds: %d packets sent again for want of an answer; longest from first sending to answer "
                    "%.1f ms\n",
                    hh.Unanswered(), hh.LongestUntakenMs());
    }
    std::printf("desktop turns:");
    for (auto it = desktop.turns.begin(); it != desktop.turns.end(); ++it)
        std::printf(" %s %d (failed %d, unknown %d);", qPrintable(it.key()), it.value(),
                    desktop.failures.value(it.key()), desktop.unknowns.value(it.key()));
    std::printf("\n");
    // The server's warnings by kind, the first of each in full.  Under cuts
    // every job meets every kind: by kind alone.
    QMap<QString, int> warnKinds;
    QMap<QString, QString> warnFirst;
    for (QString w : serverWarnings) {
        w.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
        QString kind = w.section(QLatin1Char(':'), 0, 0).left(100);
        if (cutter)
            kind = kind.section(QLatin1String("] "), 1);
        if (!warnKinds.contains(kind))
            warnFirst.insert(kind, w.left(400));
        warnKinds[kind]++;
    }
    for (auto it = warnKinds.begin(); it != warnKinds.end(); ++it)
        std::printf("server log: %dx %s\n", it.value(), qPrintable(warnFirst.value(it.key())));
    for (const QString &j : findings.jobFailures)
        std::printf("job failure: %s\n", qPrintable(j));
    for (const QString &d : findings.differences)
        std::printf("difference: %s\n", qPrintable(d));
    const bool pass = findings.differences.isEmpty() && findings.jobFailures.isEmpty();
    std::printf("verdict: %s (%lld differences, %lld job failures, %d stock updates checked)\n", pass ? "PASS" : "FAIL",
                qlonglong(findings.differences.size()), qlonglong(findings.jobFailures.size()), desktop.stockUpdates);
    return pass ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString a = args.at(i), v = args.at(i + 1);
        if (a == QLatin1String("--seconds"))
            o.seconds = std::max(1, v.toInt());
        else if (a == QLatin1String("--handhelds"))
            o.handhelds = std::clamp(v.toInt(), 1, 50);
        else if (a == QLatin1String("--pg"))
            o.pg = v;
        else if (a == QLatin1String("--seed"))
            o.seed = v.toUInt();
        else if (a == QLatin1String("--cut-every"))
            o.cutEveryMs = std::max(1, v.toInt());
        else {
            std::fprintf(stderr,
                         "mixed_writes_bench [--seconds 60] [--handhelds 10] [--pg HOST:PORT:DB:USER[:PASSWORD]] "
                         "[--seed 1] [--cut-every MS]\n");
            return 2;
        }
    }
    if (o.cutEveryMs > 0 && o.pg.isEmpty()) {
        std::fprintf(stderr, "--cut-every cuts PostgreSQL's connections: it needs --pg\n");
        return 2;
    }
    return Run(o);
}
