// The desktop windows over a busy shop's database (bench/make_shop): each
// measure beside its floor, the same statements run straight through Qt SQL
// with no window, in the same run; the ratio is floor / window (1 = the
// window costs nothing over the database, 0.5 = it takes twice as long).
//
//   desktop_scale_bench (--db shop.db | --pg HOST:PORT:DB:USER[:PASSWORD] [--name vkt_shop])
//                       [--sheet products.xlsx] [--handhelds 20] [--only MEASURE] [--trace 1] [--timeline 1] [--hold-ms 10000]
//                       [--shown-limit-ms 120000] [--key-after-ms 3000] [--grab DIR] [--list]
//
// Each measure runs in a process of its own (the program calls itself with
// --only), so its peak memory is its own.  Measures that write (the product
// import, uploads) work on a fresh database or a copy, never on the shop.
#include "box_answer.h"
#include "loop_tracer.h"
#include "peak_memory.h"
#include "stop_sampler.h"
#include "terminal/upload_timeline.h"
#include "desktop_scale_uploads.h"
#include "pg_database.h"

#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/list_frame_widget.h"
#include "core/number_format.h"
#include "core/shared_state.h"
#include "core/shared_views.h"
#include "core/spreadsheet_export.h"
#include "core/spreadsheet_reader.h"
#include "db/gateway.h"
#include "db/paged_query_model.h"
#include "db/wal_syncer.h"
#include "db/schema.h"
#include "documents/detail_query.h"
#include "documents/detail_query_frame_widget.h"
#include "documents/inbound_entry_window.h"
#include "documents/outbound_entry_window.h"
#include "documents/inbound_query_window.h"
#include "documents/outbound_query_window.h"
#include "exchange/handheld_import_window.h"
#include "masterdata/product_import_window.h"
#include "reports/sales_profit_window.h"
#include "reports/stock_screen_window.h"
#include "stock/stock_update.h"
#include "stock/stock_update_dialog.h"
#include "stock/stocktake_query_window.h"
#include "stock/transfer_query_window.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vkt;

namespace
{

struct Options {
    QString db, pg, name = QStringLiteral("vkt_shop"), sheet, only;
    int handhelds = 20;
    bool trace = false; // --trace 1: what the uploads_* measures' longest loop stops ran
    bool timeline = false; // --timeline 1: the uploads_* measures' slowest batches, step by step
    // The handhelds upload the first products of the shop, the ones the
    // imports and the batch delete move: they meet the job's stock rows.
    bool sameKeys = false;
};

struct Figure {
    double windowMs = 0, floorMs = 0;
    QString note;
};


double Ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// The longest stop of the event loop while something runs: a 2 ms timer
// notes how late it fires.  Counted from the making of this, so a click that
// holds the loop before it first turns counts too.
// With --trace the GUI thread's events in each stop are noted too.
vkt::bench::LoopTracer *gTracer = nullptr;
vkt::bench::StopSampler *gSampler = nullptr;

class LoopGap
{
  public:
    LoopGap()
    {
        clock_.start();
        if (gSampler)
            gSampler->Turned();
        if (gTracer) {
            gTracer->Arm(true);
            waited_ = vkt::bench::LoopTracer::RunQueueWaitNs();
        }
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            if (gSampler)
                gSampler->Turned();
            if (gTracer) {
                const qint64 waited = vkt::bench::LoopTracer::RunQueueWaitNs();
                gTracer->Tick(now - last_, waited - waited_);
                waited_ = waited;
            }
            last_ = now;
        });
        timer_.start();
    }
    ~LoopGap()
    {
        if (gSampler)
            gSampler->Off();
        if (gTracer)
            gTracer->Arm(false);
    }
    // The stop under way counts too: work that never lets the loop turn
    // again before this is asked is one long stop.
    double LongestMs() const { return std::max(longest_, clock_.nsecsElapsed() - last_) / 1e6; }

  private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0, longest_ = 0, waited_ = 0;
};

// The handhelds of an uploads_* measure start just before the window's
// click and stop as it returns, where a measure says so: its own file
// writing and line counts on the event loop's thread are not the window's.
std::function<void()> gBeforeClick, gAfterClick;
// uploads_detail_end: how long the clerk goes on moving about the list after
// the measured keys, so the handhelds' figures stand on thousands of
// answers rather than the few of a fifth of a second (--hold-ms).
int gHoldMs = 10000;
void BeforeClick()
{
    if (gBeforeClick)
        gBeforeClick();
}
void AfterClick()
{
    if (gAfterClick)
        gAfterClick();
}

QSqlDatabase Raw()
{
    return Form1->Db().Database();
}

bool Exec(QSqlQuery &q, const QString &sql, const QVariantList &values, bool forwardOnly = true)
{
    q.setForwardOnly(forwardOnly);
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

// A list window's floor: the count, the first page in the grid's order and
// the totals, as the model and the status line ask for them.  firstRows: the
// statement the model reads the first page from, when it has one.
double FloorQuery(const QString &select, const QVariantList &values, const QStringList &keys, const QString &totals,
                  const QVariantList &totalsValues, const QString &firstRows = {})
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(Raw());
    Exec(q, QStringLiteral("SELECT COUNT(*) FROM (") + select + QStringLiteral(") AS q"), values);
    q.next();
    QVariantList v = values;
    if (!firstRows.isEmpty())
        v << PagedQueryModel::kPageRows;
    v << PagedQueryModel::kPageRows;
    Exec(q, QStringLiteral("SELECT * FROM (") + (firstRows.isEmpty() ? select : firstRows) +
                QStringLiteral(") AS q ORDER BY ") + keys.join(", ") + QStringLiteral(" LIMIT ?"),
         v);
    while (q.next())
        q.record();
    if (!totals.isEmpty()) {
        Exec(q, totals, totalsValues);
        q.next();
    }
    return Ms(t);
}

// A query measured as a user meets it the second time (the window shown,
// the database's pages read once): one round of each to warm up, then the
// median of three, window and floor taking turns.
Figure Repeat(const std::function<double()> &window, const std::function<double()> &floor)
{
    floor();
    window();
    std::vector<double> w, f;
    for (int i = 0; i < 3; ++i) {
        w.push_back(window());
        f.push_back(floor());
    }
    std::sort(w.begin(), w.end());
    std::sort(f.begin(), f.end());
    Figure fig;
    fig.windowMs = w[1];
    fig.floorMs = f[1];
    return fig;
}

// One day of the shop's busiest season, and a half year of it.
const QDate kDay(2026, 6, 15);
const QDate kHalfFrom(2026, 6, 1), kHalfTo(2026, 11, 27);

DetailQueryForm *DetailWindow(bool inbound)
{
    return inbound ? static_cast<DetailQueryForm *>(Form4) : static_cast<DetailQueryForm *>(Form6);
}

void UntickDetail(DetailQueryForm *w)
{
    for (QCheckBox *c : {w->CheckBar, w->CheckCk, w->CheckDj, w->CheckBh, w->CheckNm, w->CheckDate})
        c->setChecked(false);
    w->RBtn_MX->setChecked(true);
}

// Counts the paints of a window's grids.
class GridPaints : public QObject
{
  public:
    explicit GridPaints(QWidget *w)
    {
        for (QAbstractItemView *v : w->findChildren<QAbstractItemView *>())
            v->viewport()->installEventFilter(this);
    }
    int count = 0;

  protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// A click on "查询" until the grid has painted its first rows, as a user's
// click gets them: the event loop repaints what the click changed (the grid,
// the status line, the button).  Repainting the whole window instead added
// the filters' box, edits and buttons, which a query leaves as they were.
template <typename Click> double TimeClick(QWidget *w, Click click)
{
    GridPaints paints(w);
    QElapsedTimer t;
    t.start();
    click();
    paints.count = 0; // a paint while the page was read showed the old rows
    for (int i = 0; i < 100 && paints.count == 0; ++i)
        QApplication::processEvents();
    const double ms = Ms(t);
    if (paints.count == 0)
        std::fprintf(stderr, "the grid did not paint after the click\n");
    return ms;
}

// A query window's click: the first rows shown (the figure), then the
// event loop left to turn until the count and the totals are in the status
// line; the median of those times and the longest stop of the loop from the
// click on go in the note.
class QueryTiming
{
  public:
    template <typename Click> double Time(QWidget *w, PagedQueryModel *rows, Click click)
    {
        LoopGap gap;
        QElapsedTimer t;
        t.start();
        const double first = TimeClick(w, click);
        if (!rows->IsCounted()) {
            QEventLoop loop;
            QObject::connect(rows, &PagedQueryModel::Counted, &loop, &QEventLoop::quit);
            loop.exec();
        }
        QApplication::processEvents(); // the status line's repaint
        complete_.push_back(Ms(t));
        gaps_.push_back(gap.LongestMs());
        return first;
    }
    QString Note() const
    {
        // The warm-up round is the first; the median of the rest.
        std::vector<double> c(complete_.begin() + 1, complete_.end()), g(gaps_.begin() + 1, gaps_.end());
        std::sort(c.begin(), c.end());
        std::sort(g.begin(), g.end());
        return QStringLiteral("status line complete %1 ms, longest loop gap %2 ms")
            .arg(c[c.size() / 2], 0, 'f', 1)
            .arg(g[g.size() / 2], 0, 'f', 1);
    }

  private:
    std::vector<double> complete_, gaps_;
};

Figure DetailQuery(bool inbound, bool oneDay, bool summary)
{
    DetailQueryForm *w = DetailWindow(inbound);
    w->show();
    UntickDetail(w);
    DetailFilters f;
    if (oneDay) {
        w->CheckDate->setChecked(true);
        w->Check_date1->setDate(kDay);
        w->Check_date2->setDate(kDay);
        f.days = true;
        f.day1 = f.day2 = kDay;
    }
    (summary ? w->RBtn_HZ : w->RBtn_MX)->setChecked(true);
    const DetailStatements s =
        BuildDetailQuery(Form1->Db().Dialect(), inbound ? DocumentKind::Inbound : DocumentKind::Outbound, f, summary);
    QueryTiming timing;
    Figure fig = Repeat([w, &timing] { return timing.Time(w, w->Rows, [w] { w->BitBtn1Click(); }); },
                        [&s] {
                            return FloorQuery(s.grid, s.gridValues, s.gridKeys, s.totals, s.totalsValues, s.gridFirstRows);
                        });
    fig.note = QStringLiteral("%1 rows; %2").arg(w->Rows->rowCount()).arg(timing.Note());
    return fig;
}

Figure StockLineQuery(bool stocktake, bool oneDay)
{
    QueryStatements q;
    QWidget *w = nullptr;
    std::function<void()> click;
    int rows = 0;
    if (stocktake) {
        Form34->show();
        for (QCheckBox *c : {Form34->CheckPDbar, Form34->CheckPDdate, Form34->CheckPDck, Form34->CheckPDdj,
                             Form34->CheckPDbh, Form34->CheckPDnm})
            c->setChecked(false);
        if (oneDay) {
            // The stocktake is the last evening's.
            Form34->CheckPDdate->setChecked(true);
            Form34->Check_PD_date1->setDate(QDate(2026, 12, 12));
            Form34->Check_PD_date2->setDate(QDate(2026, 12, 12));
        }
        w = Form34;
        click = [] { Form34->Button1Click(); };
    } else {
        Form9->show();
        for (QCheckBox *c : {Form9->CheckBox1, Form9->CheckBox2, Form9->CheckBox3, Form9->CheckBox4,
                             Form9->CheckBox5, Form9->CheckBox6, Form9->CheckBox7})
            c->setChecked(false);
        if (oneDay) {
            Form9->CheckBox6->setChecked(true);
            Form9->DateTimePicker1->setDate(kDay);
            Form9->DateTimePicker2->setDate(kDay);
        }
        w = Form9;
        click = [] { Form9->BitBtn1Click(); };
    }
    q = stocktake ? Form34->Statements() : Form9->Statements();
    auto *model = w->findChild<DataGrid *>()->Source();
    QueryTiming timing;
    Figure fig = Repeat([w, model, click, &timing] { return timing.Time(w, model, click); },
                        [&q] { return FloorQuery(q.data, q.values, {QStringLiteral("编号")}, q.totals, q.values); });
    rows = model ? model->rowCount() : 0;
    fig.note = QStringLiteral("%1 rows; %2").arg(rows).arg(timing.Note());
    return fig;
}

// The stock screen and the sales and profit query over all their rows.
Figure FigureQuery(bool stock)
{
    VktFigureForm *w = stock ? static_cast<VktFigureForm *>(Form12) : static_cast<VktFigureForm *>(Form21);
    w->show();
    if (stock) {
        Form12->KCbar->setChecked(false);
        Form12->KCck->setChecked(false);
    } else {
        for (QCheckBox *c : w->findChildren<QCheckBox *>())
            c->setChecked(false);
    }
    const FigureStatements q = stock ? Form12->Statements() : Form21->Statements();
    const QStringList totals = stock ? StockScreenTotals() : SalesTotals();
    QueryTiming timing;
    Figure fig = Repeat(
        [w, stock, &timing] {
            return timing.Time(w, w->Query, [stock] { stock ? Form12->BitBtn1Click() : Form21->BitBtn1Click(); });
        },
        [&q] { return FloorQuery(q.data, q.values, q.keys, q.totals, q.values); });
    fig.note = QStringLiteral("%1 rows; %2").arg(w->Query->rowCount()).arg(timing.Note());
    return fig;
}

// Way two writes only the rows whose stock changes: the floor starts from
// the stock the window found, kept aside before the window's run and put
// back after it (neither is timed).
bool KeepStock()
{
    DbGateway &db = Form1->Db();
    return db.Exec(QStringLiteral("DROP TABLE IF EXISTS bench_kc_before")).Ok() &&
           db.Exec(QStringLiteral("CREATE TABLE bench_kc_before AS SELECT 编号, 库存 FROM KC")).Ok();
}

bool PutStockBack()
{
    DbGateway &db = Form1->Db();
    return db.Exec(QStringLiteral("DELETE FROM KC WHERE 编号 > (SELECT MAX(编号) FROM bench_kc_before)")).Ok() &&
           db.Exec(QStringLiteral("UPDATE KC SET 库存 = b.库存 FROM bench_kc_before AS b "
                                  "WHERE KC.编号 = b.编号 AND KC.库存 IS DISTINCT FROM b.库存"))
               .Ok() &&
           db.Exec(QStringLiteral("DROP TABLE bench_kc_before")).Ok();
}

// The stock update from the last evening's stocktake (way two, every
// counted row set) through its dialog, against the same update called with
// no window, from the same stock.
Figure StockUpdate(bool floor = true)
{
    Figure fig;
    if (floor && !KeepStock()) {
        fig.note = QStringLiteral("cannot keep the stock aside");
        return fig;
    }
    UpdataINVSelect->CheckPassword = [](const QString &) { return true; };
    UpdataINVSelect->Start(QStringLiteral("0"), QStringLiteral("0"));
    UpdataINVSelect->Select02->setChecked(true);
    UpdataINVSelect->show();
    QApplication::processEvents();
    BeforeClick();
    QElapsedTimer t;
    t.start();
    UpdataINVSelect->OKClick();
    fig.windowMs = Ms(t);
    AfterClick();
    fig.note = UpdataINVSelect->Warn->text();
    if (!floor)
        return fig;
    if (!PutStockBack()) {
        fig.note += QStringLiteral("; cannot put the stock back");
        return fig;
    }
    t.start();
    const StockUpdateResult r = UpdateStockFromCounts(Form1->Db(), StockUpdateWay::SetCounted);
    fig.floorMs = Ms(t);
    if (!r.ok)
        fig.note += QStringLiteral("; floor: ") + r.error;
    return fig;
}

// The half year of outbound lines (about 100,000) exported as the window
// does it, against a forward pass over the same statement into the same file.
Figure Export(bool spreadsheet, QTemporaryDir &out, bool floor = true)
{
    IniSettings ini;
    ini.Write(QStringLiteral("type"), spreadsheet ? QStringLiteral("1") : QStringLiteral("0"));
    DetailQueryForm *w = DetailWindow(false);
    w->show();
    UntickDetail(w);
    w->CheckDate->setChecked(true);
    w->Check_date1->setDate(kHalfFrom);
    w->Check_date2->setDate(kHalfTo);
    const QString folder = out.filePath(QStringLiteral("window"));
    QDir().mkpath(folder);
    w->ChooseFolder = [folder] { return folder; };
    BoxAnswer boxes;
    Figure fig;
    // Shown and painted before the click, as a user's window is.
    QApplication::processEvents();
    QElapsedTimer t;
    BeforeClick();
    t.start();
    w->BitBtn2Click();
    fig.windowMs = Ms(t);
    AfterClick();
    const int rows = w->Rows->rowCount();
    if (!floor) {
        fig.note = QStringLiteral("%1 rows (%2)").arg(rows).arg(boxes.texts.join(QLatin1Char('/')));
        return fig;
    }

    DetailFilters f;
    f.days = true;
    f.day1 = kHalfFrom;
    f.day2 = kHalfTo;
    const DetailStatements s = BuildDetailQuery(Form1->Db().Dialect(), DocumentKind::Outbound, f, false);
    const QStringList fields = ExportColumnsFor(DocumentKind::Outbound, DefaultExportColumns(),
                                                QStringLiteral("show"), GridFields(DocumentKind::Outbound))
                                   .fields;
    t.start();
    QSqlQuery q(Raw());
    Exec(q, QStringLiteral("SELECT * FROM (") + s.grid + QStringLiteral(") AS q ORDER BY ") + s.gridKeys.join(", "),
         s.gridValues);
    QList<int> at;
    for (const QString &name : fields)
        at << q.record().indexOf(name);
    const RowFeed feed = [&](const std::function<bool(const QStringList &)> &row) {
        while (q.next()) {
            QStringList cells;
            for (int i : at)
                cells << (i < 0 ? QString() : VariantText(q.value(i)));
            if (!row(cells))
                return false;
        }
        return true;
    };
    const QString floorFile = out.filePath(spreadsheet ? QStringLiteral("floor.xls") : QStringLiteral("floor.TXT"));
    const ExportResult r = spreadsheet ? ExportToExcel(QStringLiteral("CK"), feed, floorFile,
                                                       ExportSessionInfo::From(*Form1), ini)
                                       : WriteDelimitedFile(floorFile, QStringLiteral(","), feed);
    fig.floorMs = Ms(t);
    QDir d(folder);
    const QStringList written = d.entryList(QDir::Files);
    fig.note = QStringLiteral("%1 rows, %2 (%3)")
                   .arg(rows)
                   .arg(written.isEmpty() ? QStringLiteral("no file") : written.first())
                   .arg(boxes.texts.join(QLatin1Char('/')));
    if (!r.Ok())
        fig.note += QStringLiteral("; floor: ") + r.message;
    return fig;
}

// The product sheet imported through the import window into an empty
// database, against the same rows read and inserted in one transaction.
Figure ProductImport(const Options &o, bool floor = true)
{
    Figure fig;
    BoxAnswer boxes;
    JBZLIMP->FileAddr->setText(o.sheet);
    QElapsedTimer t;
    BeforeClick();
    t.start();
    JBZLIMP->BitBtn1Click();
    fig.windowMs = Ms(t);
    AfterClick();
    DbResult c = Form1->Db().Exec(QStringLiteral("SELECT COUNT(*) FROM JBZL"));
    const int imported = c.Next() ? c.Value(0).toInt() : -1;
    if (!floor) {
        fig.note = QStringLiteral("%1 products imported (%2)").arg(imported).arg(JBZLIMP->Panel1->text());
        return fig;
    }

    Form1->Db().Exec(QStringLiteral("DELETE FROM JBZL"));
    t.start();
    const SheetReadResult sheet = ReadSpreadsheet(o.sheet);
    DbTransaction tx(Form1->Db());
    QSqlQuery q(Raw());
    q.prepare(QStringLiteral("INSERT INTO JBZL (条码,名称,货号,型号,规格,进价,售价,单位,备注一,备注二,备注三) "
                             "VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
    for (int r = 1; r < sheet.table.rows.size(); ++r) {
        const QStringList &row = sheet.table.rows.at(r);
        for (int i = 0; i < 11; ++i)
            q.bindValue(i, i == 5 || i == 6 ? QVariant(row.value(i).toDouble()) : QVariant(row.value(i)));
        q.exec();
    }
    tx.Commit();
    fig.floorMs = Ms(t);
    fig.note = QStringLiteral("%1 products imported (%2)").arg(imported).arg(JBZLIMP->Panel1->text());
    return fig;
}

// The options of this process's measure: an import's floor opens a copy of
// its own.
const Options *gOptions = nullptr;

// An import's floor posts into the shop as the window found it, on a fresh
// copy: posted after the window into the same copy, its stock rows were
// there already (updates where the window inserted 9,000 new ones), and it
// came out up to half faster than the same work from the same start.
double PostFloor(DbGateway &db, bool stocktake, const QList<QStringList> &rows);

double PostFloorOnFreshCopy(bool stocktake, const QList<QStringList> &rows, QString *note)
{
    QTemporaryDir folder;
    DbConnectParams p;
    QString error;
    bool copied = false;
    if (gOptions->pg.isEmpty()) {
        p.file = QDir(folder.path()).filePath(QStringLiteral("floor.db"));
        copied = QFile::copy(gOptions->db, p.file);
        if (!copied)
            error = QStringLiteral("cannot copy ") + gOptions->db;
    } else {
        copied = bench::CopyPgDatabase(gOptions->pg, gOptions->name, gOptions->name + QStringLiteral("_floor"), &p,
                                       &error);
    }
    DbGateway db;
    if (!copied || !db.Open(p, &error)) {
        *note += QStringLiteral("; floor: ") + error;
        return 0;
    }
    return PostFloor(db, stocktake, rows);
}

// The 10,000-line inbound text file (or the 20,000-line stocktake text file)
// in the data folder, of products the shop has, imported through the
// window's "导入TXT" with the question answered; the floor posts the same
// lines by the bare statements in one transaction.
bool WriteImportFile(const QString &path, bool stocktake, int lines)
{
    DbResult r = Form1->Db().Exec(QStringLiteral("SELECT TOP %1 条码 FROM JBZL ORDER BY 条码").arg(lines));
    QString text = stocktake ? QStringLiteral("条码\t盘点库存\t仓库\t单号\r\n")
                             : QStringLiteral("条码\t入库数量\t入库仓库\t入库单据\r\n");
    int n = 0;
    while (r.Next()) {
        text += QStringLiteral("%1\t%2\tCK001\tBENCH%3\r\n").arg(r.Value(0).toString()).arg(n % 5 + 1).arg(n / 1000);
        ++n;
    }
    QFile f(path);
    return n == lines && f.open(QIODevice::WriteOnly) && f.write(ToGbk(text)) > 0;
}

// The floor of an import: each line and its running total by the bare
// statements, in one transaction.  rows: barcode, quantity, warehouse, document.
double PostFloor(DbGateway &db, bool stocktake, const QList<QStringList> &rows)
{
    QElapsedTimer t;
    t.start();
    DbTransaction tx(db);
    QSqlQuery line(db.Database()), total(db.Database());
    line.prepare(stocktake ? QStringLiteral("INSERT INTO PD (条码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号, 编码) "
                                            "VALUES (?, ?, ?, ?, '2026-12-13 00:00:00', '01', ?)")
                           : QStringLiteral("INSERT INTO RK (入库仓库, 入库单据, 条码, 入库数量, 入库时间, 员工编号, 编码) "
                                            "VALUES (?, ?, ?, ?, '2026-12-13 00:00:00', '01', ?)"));
    total.prepare(stocktake ? QStringLiteral("INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES (?, ?, ?) ON CONFLICT (条码, 仓库) "
                                             "DO UPDATE SET 盘点库存 = COALESCE(PDTJ.盘点库存, 0) + excluded.盘点库存")
                            : QStringLiteral("INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES (?, ?, 0, ?, ?) "
                                             "ON CONFLICT (条码, 仓库) DO UPDATE SET 入库数量 = COALESCE(KC.入库数量, 0) + "
                                             "excluded.入库数量, 库存 = COALESCE(KC.库存, 0) + excluded.库存"));
    for (const QStringList &row : rows) {
        const double q = row.value(1).toDouble();
        if (stocktake) {
            for (const QVariant &v : {QVariant(row.value(0)), QVariant(q), QVariant(row.value(2)), QVariant(row.value(3)),
                                      QVariant(row.value(0))})
                line.addBindValue(v);
            total.addBindValue(row.value(0));
            total.addBindValue(q);
            total.addBindValue(row.value(2));
        } else {
            for (const QVariant &v : {QVariant(row.value(2)), QVariant(row.value(3)), QVariant(row.value(0)), QVariant(q),
                                      QVariant(row.value(0))})
                line.addBindValue(v);
            total.addBindValue(row.value(0));
            total.addBindValue(q);
            total.addBindValue(row.value(2));
            total.addBindValue(q);
        }
        line.exec();
        total.exec();
    }
    tx.Commit();
    return Ms(t);
}

Figure LineFileImport(bool stocktake, bool floor)
{
    Figure fig;
    const int lines = stocktake ? 20000 : 10000;
    const QString name = stocktake ? QStringLiteral("盘点导入.txt") : QStringLiteral("入库导入.txt");
    if (!WriteImportFile(QDir(DataFolder()).filePath(name), stocktake, lines)) {
        fig.note = QStringLiteral("cannot write ") + name;
        return fig;
    }
    const QString table = stocktake ? QStringLiteral("PD") : QStringLiteral("RK");
    auto count = [&] {
        DbResult c = Form1->Db().Exec(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return c.Next() ? c.Value(0).toLongLong() : -1;
    };
    const qint64 before = count();
    BoxAnswer boxes;
    QElapsedTimer t;
    BeforeClick();
    t.start();
    if (stocktake)
        Form34->Button5Click();
    else
        Form4->Button2Click();
    fig.windowMs = Ms(t);
    AfterClick();
    fig.note = QStringLiteral("%1 lines posted (%2)").arg(count() - before).arg(boxes.texts.join(QLatin1Char('/')));
    if (!floor)
        return fig;
    const SheetReadResult read = ReadTabText(QDir(DataFolder()).filePath(name));
    fig.floorMs = PostFloorOnFreshCopy(stocktake, read.table.rows, &fig.note);
    return fig;
}

// A handheld's drive of 10,000 inbound records of the shop's products
// ("未传.TXT"), imported through "手持机数据导入"; the floor posts the same
// lines by the bare statements in one transaction.
Figure HandheldImport(bool floor)
{
    Figure fig;
    const int lines = 10000;
    QTemporaryDir drive;
    DbResult r = Form1->Db().Exec(QStringLiteral("SELECT TOP %1 条码 FROM JBZL ORDER BY 条码").arg(lines));
    QString text;
    QList<QStringList> rows;
    while (r.Next()) {
        const QString barcode = r.Value(0).toString(), q = QString::number(rows.size() % 5 + 1),
                      document = QStringLiteral("HH%1").arg(rows.size() / 1000);
        text += QStringLiteral("RK-%1-CK001|%2,%3,2026/12/13 00:00:00,01\r\n").arg(document, barcode, q);
        rows << QStringList{barcode, q, QStringLiteral("CK001"), document};
    }
    QFile f(QDir(drive.path()).filePath(QStringLiteral("未传.TXT")));
    if (rows.size() != lines || !f.open(QIODevice::WriteOnly) || f.write(ToGbk(text)) <= 0) {
        fig.note = QStringLiteral("cannot write the drive");
        return fig;
    }
    f.close();
    auto count = [] {
        DbResult c = Form1->Db().Exec(QStringLiteral("SELECT COUNT(*) FROM RK"));
        return c.Next() ? c.Value(0).toLongLong() : -1;
    };
    const qint64 before = count();
    BoxAnswer boxes;
    UploadData->show();
    QApplication::processEvents(); // its first paint is not the click's
    UploadData->FileAddr->setText(drive.path());
    QEventLoop ended;
    QObject::connect(UploadData, &TUploadData::ImportEnded, &ended, &QEventLoop::quit);
    QElapsedTimer t;
    BeforeClick();
    t.start();
    UploadData->BitBtn1Click();
    if (UploadData->Importing())
        ended.exec();
    fig.windowMs = Ms(t);
    AfterClick();
    fig.note = QStringLiteral("%1 lines posted (%2)").arg(count() - before).arg(UploadData->Panel1->text());
    if (floor)
        fig.floorMs = PostFloorOnFreshCopy(false, rows, &fig.note);
    return fig;
}

// The floor of the batch delete below, timed and rolled back: the stock
// taken back by one grouped UPDATE and the lines by one DELETE, the least a
// database can do for it.
Figure BatchDeleteFloor()
{
    Figure fig;
    const QString like = QStringLiteral("%BENCH%");
    QElapsedTimer t;
    t.start();
    DbTransaction tx(Form1->Db());
    QSqlQuery q(Raw());
    const bool ok =
        Exec(q,
             QStringLiteral("UPDATE KC SET 入库数量 = COALESCE(入库数量, 0) - s.q, 库存 = COALESCE(库存, 0) - s.q "
                            "FROM (SELECT 编码 AS c, 入库仓库 AS w, SUM(入库数量) AS q FROM RK WHERE 入库单据 LIKE ? "
                            "GROUP BY 编码, 入库仓库) AS s WHERE KC.条码 = s.c AND KC.仓库 = s.w"),
             {like}) &&
        Exec(q, QStringLiteral("DELETE FROM RK WHERE 入库单据 LIKE ?"), {like});
    fig.floorMs = Ms(t);
    if (!ok)
        fig.note = QStringLiteral("floor failed: ") + q.lastError().text();
    return fig; // tx rolls back: the window deletes the same lines
}

// The inbound query's "批量删除" over the 10,000 lines the inbound import
// posted (documents BENCH0..BENCH9), the question answered.
Figure BatchDelete()
{
    Figure fig;
    DetailQueryForm *w = DetailWindow(true);
    w->show();
    // Shown and laid out before the click, as a user's window is.
    QApplication::processEvents();
    UntickDetail(w);
    w->CheckDj->setChecked(true);
    w->Check_dj->setText(QStringLiteral("BENCH"));
    auto count = [] {
        DbResult c = Form1->Db().Exec(QStringLiteral("SELECT COUNT(*) FROM RK"));
        return c.Next() ? c.Value(0).toLongLong() : -1;
    };
    const qint64 before = count();
    BoxAnswer boxes;
    BeforeClick();
    QElapsedTimer t;
    t.start();
    w->BatchDeleteClick();
    fig.windowMs = Ms(t);
    AfterClick();
    fig.note = QStringLiteral("%1 lines deleted (%2)").arg(before - count()).arg(boxes.texts.join(QLatin1Char('/')));
    return fig;
}

// A one-line document saved in the inbound (outbound) entry window with
// "不打印" (what a shop does all day), the message box answered: the time of
// the click, and in the note the event loop's longest stop from the click
// on.  The inbound floor posts the same line by the bare statements in one
// transaction; the outbound has none.
Figure EntrySave(bool inbound)
{
    Figure fig;
    DbResult r = Form1->Db().Exec(QStringLiteral("SELECT TOP 1 条码, 名称, 进价, 售价 FROM JBZL ORDER BY 条码"));
    if (!r.Next()) {
        fig.note = QStringLiteral("no product");
        return fig;
    }
    const QString code = r.Value(0).toString();
    SalesEntryForm *w = inbound ? static_cast<SalesEntryForm *>(Form3) : static_cast<SalesEntryForm *>(Form5);
    w->show();
    QApplication::processEvents(); // its first paint is not the click's
    w->RadioButton1->setChecked(true);
    w->CheckBox1->setChecked(false);
    w->WarehouseEdit->setText(QStringLiteral("CK001"));
    if (w->DocumentEdit->text().trimmed().isEmpty())
        w->DocumentEdit->setText(QStringLiteral("BENCHSAVE"));
    const QString number = w->DocumentEdit->text().trimmed();
    const QString one = QStringLiteral("1");
    w->SetRows({inbound ? QStringList{one, code, r.Value(1).toString(), r.Value(2).toString(), one}
                        : QStringList{one, code, r.Value(1).toString(), r.Value(3).toString(), one,
                                      r.Value(2).toString(), r.Value(3).toString()}});
    BoxAnswer boxes;
    QElapsedTimer t;
    double gap = 0;
    {
        LoopGap loop;
        t.start();
        w->Button1->click();
        fig.windowMs = Ms(t);
        gap = loop.LongestMs();
    }
    DbResult c = Form1->Db().Exec(inbound ? QStringLiteral("SELECT COUNT(*) FROM RK WHERE 入库单据 = ?")
                                          : QStringLiteral("SELECT COUNT(*) FROM CK WHERE 出库单据 = ?"),
                                  {number});
    fig.note = QStringLiteral("loop gap %1 ms; %2 line saved, shared lines %3 (%4)")
                   .arg(gap, 0, 'f', 1)
                   .arg(c.Next() ? c.Value(0).toLongLong() : -1)
                   .arg((inbound ? Form1->RK_ADOQuery : Form1->CK_ADOQuery)->rowCount())
                   .arg(boxes.texts.join(QLatin1Char('/')));
    if (inbound)
        fig.floorMs = PostFloor(Form1->Db(), false, {{code, one, QStringLiteral("CK001"), QStringLiteral("FLOOR")}});
    return fig;
}

struct Measure {
    const char *name;
    const char *what;
    enum Base { Shop, Fresh, Copy } base; // the shop read only, an empty database, or a copy of the shop
    std::function<Figure(const Options &, QTemporaryDir &)> run;
};

const std::vector<Measure> &Measures()
{
    static const std::vector<Measure> all = {
        {"inbound_day", "inbound query, one day", Measure::Shop, [](auto &, auto &) { return DetailQuery(true, true, false); }},
        {"inbound_all", "inbound query, no filter", Measure::Shop, [](auto &, auto &) { return DetailQuery(true, false, false); }},
        {"inbound_summary", "inbound summary, no filter", Measure::Shop,
         [](auto &, auto &) { return DetailQuery(true, false, true); }},
        {"outbound_day", "outbound query, one day", Measure::Shop, [](auto &, auto &) { return DetailQuery(false, true, false); }},
        {"outbound_all", "outbound query, no filter", Measure::Shop,
         [](auto &, auto &) { return DetailQuery(false, false, false); }},
        {"outbound_summary", "outbound summary, no filter", Measure::Shop,
         [](auto &, auto &) { return DetailQuery(false, false, true); }},
        {"stocktake_day", "stocktake query, one day", Measure::Shop, [](auto &, auto &) { return StockLineQuery(true, true); }},
        {"stocktake_all", "stocktake query, no filter", Measure::Shop, [](auto &, auto &) { return StockLineQuery(true, false); }},
        {"transfer_day", "transfer query, one day", Measure::Shop, [](auto &, auto &) { return StockLineQuery(false, true); }},
        {"transfer_all", "transfer query, no filter", Measure::Shop, [](auto &, auto &) { return StockLineQuery(false, false); }},
        {"export_text", "export, half a year (.TXT)", Measure::Shop, [](auto &, auto &out) { return Export(false, out); }},
        {"export_sheet", "export, half a year (.xls)", Measure::Shop, [](auto &, auto &out) { return Export(true, out); }},
        {"stock_screen", "stock screen, no filter", Measure::Shop, [](auto &, auto &) { return FigureQuery(true); }},
        {"sales_profit", "sales and profit, no filter", Measure::Shop, [](auto &, auto &) { return FigureQuery(false); }},
        {"product_import", "product import (.xlsx)", Measure::Fresh, [](auto &o, auto &) { return ProductImport(o); }},
        {"stock_update", "stock update from the stocktake", Measure::Copy, [](auto &, auto &) { return StockUpdate(); }},
        {"line_import", "10,000-line inbound text import", Measure::Copy,
         [](auto &, auto &) { return LineFileImport(false, true); }},
        {"file_import", "20,000-line stocktake text import", Measure::Copy,
         [](auto &, auto &) { return LineFileImport(true, true); }},
        {"handheld_import", "10,000-record handheld drive import", Measure::Copy,
         [](auto &, auto &) { return HandheldImport(true); }},
        {"entry_save", "one-line inbound entry saved, no print", Measure::Copy,
         [](auto &, auto &) { return EntrySave(true); }},
        {"entry_save_out", "one-line outbound entry saved, no print", Measure::Copy,
         [](auto &, auto &) { return EntrySave(false); }},
    };
    return all;
}

// The indexes as the login's schema upgrade leaves them on an older shop.
bool EnsureShopIndexes(QString *error)
{
    QStringList failed;
    const QStringList made = EnsureIndexes(Form1->Db(), &failed);
    if (!made.isEmpty())
        std::fprintf(stderr, "indexes added: %s\n", qPrintable(made.join(QStringLiteral(", "))));
    if (!failed.isEmpty()) {
        *error = failed.join(QStringLiteral("; "));
        return false;
    }
    return true;
}

bool OpenShop(const Options &o, Measure::Base base, const QString &folder, QString *error)
{
    DbConnectParams p;
    if (base == Measure::Copy) {
        if (o.pg.isEmpty()) {
            p.file = QDir(folder).filePath(QStringLiteral("copy.db"));
            if (!QFile::copy(o.db, p.file)) {
                *error = QStringLiteral("cannot copy ") + o.db;
                return false;
            }
        } else if (!bench::CopyPgDatabase(o.pg, o.name, o.name + QStringLiteral("_copy"), &p, error)) {
            return false;
        }
        return Form1->Db().Open(p, error) && EnsureShopIndexes(error);
    }
    if (base == Measure::Fresh) {
        if (o.pg.isEmpty()) {
            p.file = QDir(folder).filePath(QStringLiteral("fresh.db"));
        } else if (!bench::MakePgDatabase(o.pg, o.name + QStringLiteral("_fresh"), &p, error)) {
            return false;
        }
        return Form1->Db().Open(p, error) && CreateFreshSchema(Form1->Db(), QStringLiteral("604827"), error);
    }
    if (o.pg.isEmpty()) {
        p.file = o.db;
    } else {
        const QStringList parts = o.pg.split(QLatin1Char(':'));
        p.kind = DbKind::Mssql;
        p.host = parts.value(0);
        p.port = parts.value(1).toInt();
        p.user = parts.value(3);
        p.password = parts.value(4);
        p.database = o.name;
    }
    return Form1->Db().Open(p, error) && EnsureShopIndexes(error);
}

// One measure in this process: prints "name|window|floor|peak|note".
int RunOne(const Options &o, const Measure &m)
{
    QTemporaryDir home;
    qputenv("VKT_HOME", home.path().toLocal8Bit());
    {
        // A port of its own for the terminal server, never the shop's 10000.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        QFile ini(QDir(home.path()).filePath(QStringLiteral("configinfo.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Sys]\nport=" + QByteArray::number(probe.serverPort()) + "\n");
    }
    CreateAllWindows();
    QString error;
    if (!OpenShop(o, m.base, home.path(), &error)) {
        std::fprintf(stderr, "%s: %s\n", m.name, qPrintable(error));
        return 1;
    }
    Form1->DbConnected = 1;
    Form1->LoggedIn = true;
    Form1->CurrentEmployee = QStringLiteral("01");
    Form1->PriceRight = QStringLiteral("show");
    Form1->StockRight = QStringLiteral("show");
    SetViewSql(*Form1);
    gOptions = &o;
    QTemporaryDir out;
    const Figure f = m.run(o, out);
    std::printf("%s|%.1f|%.1f|%ld|%s\n", m.name, f.windowMs, f.floorMs, vkt::bench::PeakKiB(), qPrintable(f.note));
    return 0;
}

// What a measure left in the shop, against what it must: every handheld
// line acknowledged is there once, the job's lines are all there (or, for
// the batch delete, all gone), and each key's running totals are its lines'
// sums.  The shop starts that way (make_shop checks it).  Read once the
// handhelds have stopped and the job has returned.
struct ShopLines {
    qint64 rkTop = 0, pdTop = 0, bench = 0;
    std::vector<qint64> handheld; // RK lines of document "U<h>"
};

qint64 CountOf(const QString &sql, const QVariantList &values = {})
{
    DbResult r = Form1->Db().ExecFew(sql, values);
    return r.Ok() && r.Next() ? r.Value(0).toLongLong() : -1;
}

ShopLines CountShopLines(int handhelds)
{
    ShopLines l;
    l.rkTop = CountOf(QStringLiteral("SELECT COALESCE(MAX(编号), 0) FROM RK"));
    l.pdTop = CountOf(QStringLiteral("SELECT COALESCE(MAX(编号), 0) FROM PD"));
    l.bench = CountOf(QStringLiteral("SELECT COUNT(*) FROM RK WHERE 入库单据 LIKE 'BENCH%'"));
    for (int h = 0; h < handhelds; ++h)
        l.handheld.push_back(CountOf(QStringLiteral("SELECT COUNT(*) FROM RK WHERE 入库单据 = ?"),
                                     {QStringLiteral("U%1").arg(h)}));
    return l;
}

// Empty when all holds, else what does not.  jobRk / jobPd: the lines the
// job posts; stockSet: the stock update set KC.库存 to the counts, so only
// the running totals are the lines' sums there.
QString CheckShop(const ShopLines &before, const std::vector<int> &acknowledged, qint64 jobRk, qint64 jobPd,
                  bool batchDelete, bool stockSet)
{
    QStringList wrong;
    const ShopLines after = CountShopLines(int(acknowledged.size()));
    qint64 handheldLines = 0;
    for (size_t h = 0; h < acknowledged.size(); ++h) {
        const qint64 landed = after.handheld[h] - before.handheld[h];
        handheldLines += landed;
        if (landed != acknowledged[h])
            wrong << QStringLiteral("handheld %1: %2 lines for %3 acknowledged").arg(h).arg(landed).arg(acknowledged[h]);
    }
    const qint64 newRk = CountOf(QStringLiteral("SELECT COUNT(*) FROM RK WHERE 编号 > ?"), {before.rkTop});
    if (newRk - handheldLines != jobRk)
        wrong << QStringLiteral("%1 new inbound lines besides the handhelds', %2 expected").arg(newRk - handheldLines).arg(jobRk);
    const qint64 newPd = CountOf(QStringLiteral("SELECT COUNT(*) FROM PD WHERE 编号 > ?"), {before.pdTop});
    if (newPd != jobPd)
        wrong << QStringLiteral("%1 new stocktake lines, %2 expected").arg(newPd).arg(jobPd);
    if (batchDelete && (before.bench != 10000 || after.bench != 0))
        wrong << QStringLiteral("BENCH lines %1 before the delete, %2 after").arg(before.bench).arg(after.bench);
    const qint64 twins = CountOf(QStringLiteral("SELECT COUNT(*) FROM (SELECT 条码 FROM KC GROUP BY 条码, 仓库 HAVING COUNT(*) > 1) t"));
    if (twins != 0)
        wrong << QStringLiteral("%1 keys with more than one KC row").arg(twins);
    // Each row's part of the stock: none where the stock update set it.
    const QStringList st = stockSet ? QStringList(5, QStringLiteral("0"))
                                    : QStringList{QStringLiteral("库存"), QStringLiteral("-入库数量"),
                                                  QStringLiteral("出库数量"), QStringLiteral("数量"),
                                                  QStringLiteral("-数量")};
    const qint64 off = CountOf(QStringLiteral("SELECT COUNT(*) FROM (SELECT code, wh FROM ("
                                              "SELECT 条码 AS code, 仓库 AS wh, 入库数量 AS i, 出库数量 AS o, %1 AS s FROM KC "
                                              "UNION ALL SELECT 编码, 入库仓库, -入库数量, 0, %2 FROM RK "
                                              "UNION ALL SELECT 编码, 出库仓库, 0, -出库数量, %3 FROM CK "
                                              "UNION ALL SELECT 编码, 原仓库, 0, 0, %4 FROM YK "
                                              "UNION ALL SELECT 编码, 目的仓库, 0, 0, %5 FROM YK) u "
                                              "GROUP BY code, wh HAVING ABS(SUM(i)) > 0.000001 OR ABS(SUM(o)) > 0.000001 "
                                              "OR ABS(SUM(s)) > 0.000001) bad")
                                   .arg(st[0], st[1], st[2], st[3], st[4]));
    if (off != 0)
        wrong << QStringLiteral("%1 keys whose KC figures are not their lines' sums").arg(off);
    const qint64 counted = CountOf(QStringLiteral(
        "SELECT COUNT(*) FROM (SELECT code, wh FROM (SELECT 条码 AS code, 仓库 AS wh, 盘点库存 AS n FROM PDTJ "
        "UNION ALL SELECT 编码, 仓库, -盘点库存 FROM PD) u GROUP BY code, wh HAVING ABS(SUM(n)) > 0.000001) bad"));
    if (counted != 0)
        wrong << QStringLiteral("%1 keys whose PDTJ count is not their stocktake lines' sum").arg(counted);
    return wrong.join(QStringLiteral("; "));
}

// Which rows of a grid its view has painted, and with what: a delegate put
// over the grid's own hands it every cell and notes, per row, whether the
// row's last paint showed any text.  A row counts as shown only when the
// view painted it with text: a model that holds the rows but never tells the
// view (a page read beside whose coming the grid does not hear of) shows
// blank rows, whatever data() would answer.  A reset forgets the rows.
// The grid's view holds only the rows on screen: a painted index is one of
// those, and RowOf() tells which of all the rows it is; rows, rowAt() and
// the changes watched are the grid's, counted over all its rows.
class PaintedRows : public QAbstractItemDelegate
{
  public:
    explicit PaintedRows(DataGrid *grid) : grid_(grid), inner_(grid->itemDelegate())
    {
        grid->setItemDelegate(this);
        grid->viewport()->installEventFilter(this);
        QAbstractItemModel *m = grid->model();
        connect(m, &QAbstractItemModel::modelReset, this, [this] {
            rows_.clear();
            ChangedFrom(0);
        });
        connect(m, &QAbstractItemModel::layoutChanged, this, [this] { ChangedFrom(0); });
        connect(m, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &) { ChangedFrom(from.row()); });
    }
    ~PaintedRows() override
    {
        if (grid_) {
            grid_->viewport()->removeEventFilter(this);
            grid_->setItemDelegate(inner_);
        }
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        inner_->paint(p, option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        const int row = grid_ ? grid_->RowOf(index) : -1;
        if (row < 0)
            return;
        Row &r = rows_[row];
        if (r.pass != pass_) {
            r.pass = pass_;
            r.text = false;
        }
        r.text = r.text || !text.isEmpty();
        if (row == 0)
            firstRow_[index.column()] = text;
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return inner_->sizeHint(option, index);
    }

    // The viewport's paints so far: a row painted after Pass() was taken
    // was painted after that moment.
    quint64 Pass() const { return pass_; }
    // The row's last paint came after pass `since` and showed text.
    bool Shown(int row, quint64 since) const
    {
        const auto it = rows_.constFind(row);
        return it != rows_.constEnd() && it->pass > since && it->text;
    }
    // Every row the viewport shows now.
    bool ScreenShown(quint64 since) const
    {
        const int first = grid_->rowAt(0);
        int last = grid_->rowAt(grid_->viewport()->height() - 1);
        if (last < 0)
            last = grid_->model()->rowCount() - 1;
        if (first < 0)
            return false;
        for (int r = first; r <= last; ++r)
            if (!Shown(r, since))
                return false;
        return true;
    }
    // Some row the viewport shows now showed text in its last paint: the
    // grid is not blank.
    bool ScreenHasText() const
    {
        const int first = grid_->rowAt(0);
        int last = grid_->rowAt(grid_->viewport()->height() - 1);
        if (last < 0)
            last = grid_->model()->rowCount() - 1;
        for (int r = std::max(0, first); first >= 0 && r <= last; ++r) {
            const auto it = rows_.constFind(r);
            if (it != rows_.constEnd() && it->text)
                return true;
        }
        return false;
    }
    // The model told the view of a change that touches the first row
    // (a reset, a new layout, data changed from row 0).
    quint64 FirstRowChanges() const { return firstChanges_; }
    // The first row painted with text after the model's last change to it,
    // and that change came after `changes` were counted: the rows of a new
    // query or order, not the old ones painted again.
    bool FirstRowShownSince(quint64 changes) const
    {
        return firstChanges_ > changes && Shown(0, firstChangedPass_);
    }
    // The first row's text in the column, as last painted.
    QString FirstRowText(int column) const { return firstRow_.value(column); }

  protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++pass_;
        return false;
    }

  private:
    void ChangedFrom(int row)
    {
        if (row <= 0) {
            ++firstChanges_;
            firstChangedPass_ = pass_;
            firstRow_.clear();
        }
    }
    struct Row {
        quint64 pass = 0;
        bool text = false;
    };
    QPointer<DataGrid> grid_;
    QPointer<QAbstractItemDelegate> inner_;
    mutable QHash<int, Row> rows_;
    mutable QHash<int, QString> firstRow_;
    quint64 pass_ = 0, firstChanges_ = 0, firstChangedPass_ = 0;
};

// How long a measure waits for rows to be painted before it says they were
// NOT shown (--shown-limit-ms).
qint64 gShownLimitMs = 120000;

// Serves the event loop until done(): false when the limit passed first.
bool ServeUntil(const std::function<bool()> &done, qint64 limitMs = gShownLimitMs)
{
    QElapsedTimer waited;
    waited.start();
    // Sleeps until an event comes, as the program's own loop does (a spin
    // here took a core from the handhelds); the timer wakes it to look.
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (waited.elapsed() >= limitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    QApplication::processEvents();
    return true;
}

// Serves the event loop for ms.
void ServeFor(int ms)
{
    QEventLoop still;
    QTimer::singleShot(ms, &still, &QEventLoop::quit);
    still.exec();
}

// The event loop's longest stop during one action (LoopGap without the
// tracing, which the whole measure's LoopGap holds).
class ActionGap
{
  public:
    ActionGap()
    {
        clock_.start();
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start();
    }
    double LongestMs() const { return std::max(longest_, clock_.nsecsElapsed() - last_) / 1e6; }

  private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0, longest_ = 0;
};

// --grab DIR: the window as it is on screen after a measure's first move
// (Ctrl+End, the drag), to look at.  The screen's picture, not
// QWidget::grab(): that paints the window anew, texts the screen never got.
QString gGrabDir;
void Grab(QWidget *w, const QString &name)
{
    if (!gGrabDir.isEmpty() && w->screen())
        w->screen()->grabWindow(w->winId()).save(QDir(gGrabDir).filePath(name + QStringLiteral(".png")));
}

QString NotShown(bool shown)
{
    return shown ? QString() : QStringLiteral(" (NOT shown)");
}

// A list window whose grid the paging measures move about.
struct ListTarget {
    QString name;
    QWidget *window = nullptr;
    DataGrid *grid = nullptr;
    PagedQueryModel *rows = nullptr;
    std::function<void()> untick; // every filter off: all the lines
    QAbstractButton *query = nullptr; // "查询"
};

ListTarget DetailTarget(bool inbound)
{
    DetailQueryForm *w = DetailWindow(inbound);
    return {inbound ? QStringLiteral("入库明细查询") : QStringLiteral("出库明细查询"), w, w->DBGrid1, w->Rows,
            [w] { UntickDetail(w); }, w->BitBtn1};
}

// The window's summary (汇总查询) over all its lines.
ListTarget SummaryTarget(bool inbound)
{
    DetailQueryForm *w = DetailWindow(inbound);
    ListTarget t = DetailTarget(inbound);
    t.name += QStringLiteral(" 汇总查询");
    t.untick = [w] {
        UntickDetail(w);
        w->RBtn_HZ->click();
    };
    return t;
}

ListTarget StockTarget()
{
    return {QStringLiteral("库存查询与导入导出"), Form12, Form12->DBGrid1, Form12->Query,
            [] {
                Form12->KCbar->setChecked(false);
                Form12->KCck->setChecked(false);
            },
            Form12->BitBtn1};
}

void ShowTarget(const ListTarget &t)
{
    t.window->resize(1000, 700);
    t.window->show();
    t.untick();
    // The windows' first polish and layout, as at the program's start.
    QApplication::processEvents();
}

// A key pressed and released in the grid, as the keyboard gives it.
void SendKey(QWidget *grid, Qt::Key k, Qt::KeyboardModifiers m)
{
    QKeyEvent press(QEvent::KeyPress, k, m), release(QEvent::KeyRelease, k, m);
    QApplication::sendEvent(grid, &press);
    QApplication::sendEvent(grid, &release);
}

// A key, then the event loop served until the row (asked after the key)
// is painted with text: a row painted before it (an earlier visit) does not
// count.  False when the limit passed first.
bool PressUntilShown(QWidget *grid, const PaintedRows &painted, Qt::Key k, Qt::KeyboardModifiers m,
                     const std::function<int()> &row)
{
    const quint64 since = painted.Pass();
    SendKey(grid, k, m);
    const int r = row();
    return ServeUntil([&painted, r, since] { return painted.Shown(r, since); });
}

// How long a count may take: five million lines took 110 s with the
// handhelds writing on a busy machine, past the limit for rows shown.
constexpr qint64 kCountLimitMs = 600000;

// The whole result counted (rows grown to the count), at most kCountLimitMs.
bool ServeUntilCounted(PagedQueryModel *rows)
{
    return ServeUntil([rows] { return rows->IsCounted(); }, kCountLimitMs);
}

// The model's Counted() since this was made: a new order keeps the count
// before while it grows its rows back and reads its own, and says counted
// meanwhile; Counted() comes once its rows have grown to its own count.
class CountedSince
{
  public:
    explicit CountedSince(PagedQueryModel *rows) : rows_(rows)
    {
        connection_ = QObject::connect(rows, &PagedQueryModel::Counted, [this] { ++counts_; });
    }
    ~CountedSince() { QObject::disconnect(connection_); }
    // Serves the event loop until then, at most kCountLimitMs.
    bool Wait()
    {
        return ServeUntil([this] { return counts_ > 0 && rows_->IsCounted(); }, kCountLimitMs);
    }

  private:
    PagedQueryModel *rows_;
    QMetaObject::Connection connection_;
    int counts_ = 0;
};

// A window's list over all its lines, counted, then Ctrl+End in its grid
// and 30 x Page Up from the end, the handhelds uploading meanwhile: the
// figure is the time until the grid has painted the last page's rows with
// their texts, the note the 30 Page Ups' (each until its current row is
// painted) and the event loop's longest stop during each kind of key.
Figure EndKeys(const ListTarget &target)
{
    ShowTarget(target);
    DataGrid *grid = target.grid;
    PaintedRows painted(grid);
    PagedQueryModel *rows = target.rows;
    // The new result's first rows first: until they come the model still
    // says counted (the rows before), and the count is the first page's.
    const quint64 changes = painted.FirstRowChanges();
    target.query->click();
    if (!ServeUntil([&] { return painted.FirstRowShownSince(changes); }, kCountLimitMs) || !ServeUntilCounted(rows))
        std::fprintf(stderr, "%s: the query's rows did not come\n", qPrintable(target.name));
    grid->setFocus();
    // A grid with no current cell takes Ctrl+End to its first cell (the
    // outbound query's has none after 查询): the user's click in the grid.
    grid->SetCurrentRow(0);
    QApplication::processEvents();
    const auto pressed = [&](Qt::Key k, Qt::KeyboardModifiers m, const std::function<int()> &row) {
        return PressUntilShown(grid, painted, k, m, row);
    };
    const int n = rows->rowCount();
    const auto last = [n] { return n - 1; };
    const auto current = [grid] { return grid->currentIndex().row(); };
    Figure f;
    if (gBeforeClick)
        gBeforeClick();
    QElapsedTimer t;
    t.start();
    double endStop = 0, upStop = 0;
    bool endShown, upShown = true;
    {
        ActionGap gap;
        endShown = pressed(Qt::Key_End, Qt::ControlModifier, last);
        f.windowMs = Ms(t);
        endStop = gap.LongestMs();
    }
    Grab(target.window, gOptions->only);
    QElapsedTimer up;
    up.start();
    {
        ActionGap gap;
        for (int i = 0; i < 30 && upShown; ++i)
            upShown = pressed(Qt::Key_PageUp, Qt::NoModifier, current);
        upStop = gap.LongestMs();
    }
    const double upMs = Ms(up);
    const int upRow = grid->currentIndex().row();
    // Then round and round: to the top, to the end, ten pages up, a jump to
    // the middle (an OFFSET of half the rows, read beside), each until its
    // row is painted.  The longest of each kind is noted, and the longest
    // stop of the loop during each kind.  A row not shown ends the rounds:
    // each such wait costs the whole limit.
    double worstHome = 0, worstEnd = 0, worstUp = 0, worstMiddle = 0;
    double stopHome = 0, stopEnd = 0, stopUp = 0, stopMiddle = 0;
    int rounds = 0;
    bool allShown = endShown && upShown;
    QElapsedTimer hold;
    hold.start();
    const auto timed = [&](double &worst, double &stop, const std::function<bool()> &move) {
        if (!allShown)
            return;
        ActionGap gap;
        QElapsedTimer k;
        k.start();
        allShown = move() && allShown;
        worst = std::max(worst, Ms(k));
        stop = std::max(stop, gap.LongestMs());
    };
    while (allShown && hold.elapsed() < gHoldMs) {
        timed(worstHome, stopHome, [&] { return pressed(Qt::Key_Home, Qt::ControlModifier, [] { return 0; }); });
        timed(worstEnd, stopEnd, [&] { return pressed(Qt::Key_End, Qt::ControlModifier, last); });
        timed(worstUp, stopUp, [&] {
            bool ok = true;
            for (int i = 0; i < 10 && ok; ++i)
                ok = pressed(Qt::Key_PageUp, Qt::NoModifier, current);
            return ok;
        });
        timed(worstMiddle, stopMiddle, [&] {
            const int middle = n / 2 + rounds * 997 % (n / 4 + 1);
            const quint64 since = painted.Pass();
            grid->setCurrentIndex(grid->model()->index(middle, 0));
            grid->scrollTo(grid->model()->index(middle, 0));
            return ServeUntil([&painted, middle, since] { return painted.Shown(middle, since); });
        });
        ++rounds;
    }
    const double heldMs = Ms(hold);
    // The last long read's aftermath is measured too: the log it held back
    // is copied once it ends.
    ServeFor(3000);
    if (gAfterClick)
        gAfterClick();
    f.note = QStringLiteral("%1, %2 rows; last page painted %3 ms%4 (loop stop %5 ms), 30 x Page Up %6 ms%7 (loop stop "
                            "%8 ms), now at row %9; then %10 rounds in %11 s and 3 s still, longest Ctrl+Home/Ctrl+End/"
                            "10 x Page Up/middle %12/%13/%14/%15 ms%16, loop stops %17/%18/%19/%20 ms")
                 .arg(target.name)
                 .arg(n)
                 .arg(f.windowMs, 0, 'f', 1)
                 .arg(NotShown(endShown))
                 .arg(endStop, 0, 'f', 1)
                 .arg(upMs, 0, 'f', 1)
                 .arg(NotShown(upShown))
                 .arg(upStop, 0, 'f', 1)
                 .arg(upRow)
                 .arg(rounds)
                 .arg(heldMs / 1000, 0, 'f', 1)
                 .arg(worstHome, 0, 'f', 1)
                 .arg(worstEnd, 0, 'f', 1)
                 .arg(worstUp, 0, 'f', 1)
                 .arg(worstMiddle, 0, 'f', 1)
                 .arg(allShown ? QString() : QStringLiteral(" (a row NOT shown: rounds ended)"))
                 .arg(stopHome, 0, 'f', 1)
                 .arg(stopEnd, 0, 'f', 1)
                 .arg(stopUp, 0, 'f', 1)
                 .arg(stopMiddle, 0, 'f', 1);
    return f;
}

// A press, moves and release of the left button, as the mouse gives them.
void Mouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A click on a column's title, where the user's mouse would press it; the
// column first brought into view sideways (not timed).
void ClickTitle(DataGrid *grid, int column)
{
    QHeaderView *h = grid->horizontalHeader();
    const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    Mouse(h->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(h->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

struct DragFigure {
    double dragMs = 0, shownMs = 0, stopMs = 0;
    bool shown = false;
    int top = -1, value = 0, maximum = 0;
};

// The vertical scroll bar's thumb dragged from where it is to the middle
// of its groove: a press on the thumb, 20 moves 20 ms apart with the event
// loop turning between them, the release; then the time from the release
// until every row on screen is painted with text after the last move.
DragFigure DragThumbToMiddle(DataGrid *grid, PaintedRows &painted)
{
    QScrollBar *bar = grid->verticalScrollBar();
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_None;
    opt.activeSubControls = QStyle::SC_None;
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
    const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarGroove, bar);
    const QPoint from = thumb.center(), to(from.x(), groove.center().y());
    DragFigure d;
    ActionGap gap;
    QElapsedTimer drag;
    drag.start();
    Mouse(bar, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    quint64 since = painted.Pass();
    constexpr int kMoves = 20, kApartMs = 20;
    for (int i = 1; i <= kMoves; ++i) {
        ServeFor(std::max<int>(0, int(i * kApartMs - drag.elapsed())));
        const QPoint at(from.x(), from.y() + (to.y() - from.y()) * i / kMoves);
        Mouse(bar, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        since = painted.Pass();
    }
    ServeFor(std::max<int>(0, int((kMoves + 1) * kApartMs - drag.elapsed())));
    Mouse(bar, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    d.dragMs = Ms(drag);
    QElapsedTimer shown;
    shown.start();
    d.shown = ServeUntil([&painted, since] { return painted.ScreenShown(since); });
    d.shownMs = Ms(shown);
    d.stopMs = gap.LongestMs();
    d.top = grid->rowAt(0);
    d.value = bar->value();
    d.maximum = bar->maximum();
    return d;
}

// A click on "查询" until the new result's first rows are painted, then
// until counted: its line of the note (number n), *allShown false when the
// rows were not shown.
QString QueryUntilCounted(const ListTarget &target, const PaintedRows &painted, int n, bool *allShown)
{
    ActionGap gap;
    const quint64 changes = painted.FirstRowChanges();
    CountedSince counts(target.rows);
    QElapsedTimer t;
    t.start();
    target.query->click();
    const bool shown = ServeUntil([&] { return painted.FirstRowShownSince(changes); });
    const double firstMs = Ms(t);
    const bool counted = counts.Wait();
    *allShown = *allShown && shown;
    return QStringLiteral("查询 %1: first rows painted %2 ms%3, counted %4 ms%5, loop stop %6 ms")
        .arg(n)
        .arg(firstMs, 0, 'f', 1)
        .arg(NotShown(shown))
        .arg(Ms(t), 0, 'f', 1)
        .arg(counted ? "" : " (NOT counted)")
        .arg(gap.LongestMs(), 0, 'f', 1);
}

// A click on a title, until the new order's first row is painted, then
// until counted, with the loop's longest stop from the click until counted.
struct TitleFigure {
    QString field;
    int column = -1;
    bool found = false, ascending = true, shown = false, counted = false;
    double firstMs = 0, countedMs = 0, stopMs = 0;
    QString painted; // the first row's text in the column, as first painted
    QString Text() const
    {
        if (!found)
            return field + QStringLiteral(": no such column shown");
        return QStringLiteral("title %1 (%2): first rows painted %3 ms%4, counted %5 ms%6, loop stop %7 ms")
            .arg(field, ascending ? "ascending" : "descending")
            .arg(firstMs, 0, 'f', 1)
            .arg(NotShown(shown))
            .arg(countedMs, 0, 'f', 1)
            .arg(counted ? "" : " (NOT counted)")
            .arg(stopMs, 0, 'f', 1);
    }
};

TitleFigure ClickTitleUntilShown(DataGrid *grid, PagedQueryModel *rows, PaintedRows &painted, const QString &field)
{
    TitleFigure title;
    title.field = field;
    title.column = grid->ColumnOf(field);
    title.ascending = grid->SortTag() == 0;
    title.found = title.column >= 0 && !grid->isColumnHidden(title.column);
    if (!title.found)
        return title;
    // The title brought into view sideways first, as the user scrolls to it
    // (not timed).
    grid->scrollTo(grid->model()->index(std::max(0, grid->rowAt(0)), title.column), QAbstractItemView::EnsureVisible);
    QApplication::processEvents();
    ActionGap gap;
    const quint64 changes = painted.FirstRowChanges();
    CountedSince counts(rows);
    QElapsedTimer t;
    t.start();
    ClickTitle(grid, title.column);
    // The grid goes to the first row of the new order; its text as first
    // painted is checked against the database's order afterwards.
    title.shown = ServeUntil([&] {
        if (!painted.FirstRowShownSince(changes))
            return false;
        title.painted = painted.FirstRowText(title.column);
        return true;
    });
    title.firstMs = Ms(t);
    title.counted = counts.Wait();
    title.countedMs = Ms(t);
    title.stopMs = gap.LongestMs();
    return title;
}

// What a list's measure says beside its figure: the list, its rows, the
// parts measured, and whether a row was never painted.
Figure ListFigure(double windowMs, const QString &name, int rows, const QStringList &parts, bool allShown,
                  const QString &notShown = QStringLiteral(" (a row NOT shown)"))
{
    Figure f;
    f.windowMs = windowMs;
    f.note = QStringLiteral("%1, %2 rows; %3%4")
                 .arg(name)
                 .arg(rows)
                 .arg(parts.join(QStringLiteral("; ")))
                 .arg(allShown ? QString() : notShown);
    return f;
}

// A window's list as the user works it, the handhelds uploading meanwhile:
// "查询" three times (each until the new result's first rows are painted,
// then until counted), the thumb dragged to the middle, then a click on the
// titles 条码 and 名称 (each until the first rows of the new order are
// painted, then until the new order is counted).  Each with the event loop's
// longest stop from the click until counted.  Then, the handhelds stopped,
// each title's order straight from the database: what ordering the lines
// costs, and whether its first row is the one painted.  The figure is the
// slowest of the title clicks' first rows.
Figure ClicksAndDrag(const ListTarget &target)
{
    ShowTarget(target);
    DataGrid *grid = target.grid;
    PagedQueryModel *rows = target.rows;
    PaintedRows painted(grid);
    if (gBeforeClick)
        gBeforeClick();
    QStringList parts;
    bool allShown = true;
    for (int i = 0; i < 3; ++i)
        parts << QueryUntilCounted(target, painted, i + 1, &allShown);
    const int n = rows->rowCount();
    const DragFigure d = DragThumbToMiddle(grid, painted);
    Grab(target.window, gOptions->only);
    allShown = allShown && d.shown;
    parts << QStringLiteral("drag to the middle: %1 ms of moves, rows painted %2 ms after the release%3 (top row %4, "
                            "bar %5 of %6), loop stop %7 ms")
                 .arg(d.dragMs, 0, 'f', 1)
                 .arg(d.shownMs, 0, 'f', 1)
                 .arg(NotShown(d.shown))
                 .arg(d.top)
                 .arg(d.value)
                 .arg(d.maximum)
                 .arg(d.stopMs, 0, 'f', 1);
    std::vector<TitleFigure> titles;
    double slowest = 0;
    for (const QString &field : {QStringLiteral("条码"), QStringLiteral("名称")}) {
        const TitleFigure title = ClickTitleUntilShown(grid, rows, painted, field);
        parts << title.Text();
        if (!title.found)
            continue;
        allShown = allShown && title.shown;
        slowest = std::max(slowest, title.firstMs);
        titles.push_back(title);
    }
    ServeFor(3000);
    if (gAfterClick)
        gAfterClick();
    // The orders straight from the database (the handhelds stopped): the
    // first page as the model's would read it.
    for (const TitleFigure &title : titles) {
        QString order = QStringLiteral(" ORDER BY ") + title.field + (title.ascending ? " ASC" : " DESC");
        for (const QString &k : rows->KeyFields())
            order += QStringLiteral(", ") + k;
        QElapsedTimer t;
        t.start();
        QSqlQuery q(Raw());
        QVariantList values = rows->Values();
        values << PagedQueryModel::kPageRows;
        const bool ok = Exec(q, QStringLiteral("SELECT * FROM (") + rows->Select() + QStringLiteral(") AS q") + order +
                                    QStringLiteral(" LIMIT ?"),
                             values);
        QString first;
        if (ok && q.next())
            first = q.value(title.field).toString();
        while (ok && q.next()) {
        }
        parts << QStringLiteral("database orders by %1 in %2 ms%3, first row %4")
                     .arg(title.field)
                     .arg(Ms(t), 0, 'f', 1)
                     .arg(ok ? "" : " (FAILED)")
                     .arg(first == title.painted ? QStringLiteral("the one painted")
                                                 : QStringLiteral("\"%1\", painted \"%2\"").arg(first, title.painted));
    }
    return ListFigure(slowest, target.name, n, parts, allShown);
}

// The moves of a sorted list, as the clerk pages it: Ctrl+End (until the
// last row is painted), Page Up until the current row has crossed two pages'
// edges into pages the view had not shown since the order came (each key
// until its row is painted: the key that crossed is the one that waits for a
// page read in the order), Ctrl+Home, and the thumb dragged to the middle;
// each with the event loop's longest stop.  *slowest: the slowest move;
// allShown false once a row was not shown (the moves end there).
QStringList OrderMoves(const ListTarget &target, PaintedRows &painted, const QString &field, bool &allShown,
                       double &slowest)
{
    DataGrid *grid = target.grid;
    PagedQueryModel *rows = target.rows;
    const auto ms = [](double v) { return QString::number(v, 'f', 1); };
    grid->setFocus();
    QApplication::processEvents();
    QStringList moves;
    // One move until its row is painted: its time, and the loop's
    // longest stop meanwhile, go in the note.
    const auto timed = [&](const QString &what, const std::function<bool()> &move) {
        if (!allShown)
            return;
        ActionGap gap;
        QElapsedTimer t;
        t.start();
        const bool shown = move();
        allShown = allShown && shown;
        slowest = std::max(slowest, Ms(t));
        moves << QStringLiteral("%1 %2 ms%3 (loop stop %4 ms)").arg(what, ms(Ms(t)), NotShown(shown), ms(gap.LongestMs()));
    };
    const auto current = [grid] { return grid->currentIndex().row(); };
    // The pages the view has shown rows of since the click.
    QSet<int> seen;
    const auto noteSeen = [&] {
        const int first = grid->rowAt(0);
        int last = grid->rowAt(grid->viewport()->height() - 1);
        if (last < 0)
            last = rows->rowCount() - 1;
        for (int r = std::max(0, first); r <= last; r += PagedQueryModel::kPageRows)
            seen.insert(r / PagedQueryModel::kPageRows);
        if (last >= 0)
            seen.insert(last / PagedQueryModel::kPageRows);
    };
    noteSeen();
    timed(QStringLiteral("Ctrl+End"), [&] {
        // The order's own count: the handhelds' lines since 查询 are in it.
        return PressUntilShown(grid, painted, Qt::Key_End, Qt::ControlModifier,
                               [rows] { return rows->rowCount() - 1; });
    });
    Grab(target.window, gOptions->only + QStringLiteral("_") + field + QStringLiteral("_end"));
    noteSeen();
    // Page Up until two pages' edges are crossed; the keys within a
    // page are noted together, each edge's key on its own.
    double within = 0;
    int keys = 0, edges = 0;
    while (allShown && edges < 2 && keys < 100 && current() > 0) {
        ActionGap gap;
        QElapsedTimer t;
        t.start();
        const quint64 since = painted.Pass();
        SendKey(grid, Qt::Key_PageUp, Qt::NoModifier);
        const int r = current();
        const bool crossed = !seen.contains(r / PagedQueryModel::kPageRows);
        const bool shown = ServeUntil([&painted, r, since] { return painted.Shown(r, since); });
        ++keys;
        allShown = allShown && shown;
        noteSeen();
        if (!crossed) {
            within = std::max(within, Ms(t));
            continue;
        }
        ++edges;
        slowest = std::max(slowest, Ms(t));
        moves << QStringLiteral("Page Up %1 across an edge (row %2) %3 ms%4 (loop stop %5 ms)")
                     .arg(keys)
                     .arg(r)
                     .arg(ms(Ms(t)), NotShown(shown), ms(gap.LongestMs()));
        if (edges == 1)
            Grab(target.window, gOptions->only + QStringLiteral("_") + field + QStringLiteral("_edge"));
    }
    moves << QStringLiteral("%1 Page Ups, %2 edges, the longest within a page %3 ms").arg(keys).arg(edges).arg(ms(within));
    timed(QStringLiteral("Ctrl+Home"), [&] {
        return PressUntilShown(grid, painted, Qt::Key_Home, Qt::ControlModifier, [] { return 0; });
    });
    if (allShown) {
        const DragFigure d = DragThumbToMiddle(grid, painted);
        Grab(target.window, gOptions->only + QStringLiteral("_") + field + QStringLiteral("_drag"));
        allShown = allShown && d.shown;
        slowest = std::max(slowest, d.shownMs);
        moves << QStringLiteral("drag to the middle: rows painted %1 ms after the release%2 (top row %3), loop stop "
                                "%4 ms")
                     .arg(ms(d.shownMs), NotShown(d.shown))
                     .arg(d.top)
                     .arg(ms(d.stopMs));
    }
    return moves;
}

// A sorted list paged as the clerk pages it, the handhelds uploading
// meanwhile: "查询" (until counted), then for each title a click on it (until
// the new order's first row is painted, then until counted), Ctrl+End (until
// the last row is painted), Page Up until the current row has crossed two
// pages' edges into pages the view had not shown since the click (each key
// until its row is painted: the key that crossed is the one that waits for
// a page read in the new order), Ctrl+Home, and the thumb dragged to the
// middle; each with the event loop's longest stop.  The figure is the
// slowest of the moves after the title clicks (not the clicks themselves:
// they may take as long as the database orders the lines).
Figure SortedPaging(const ListTarget &target, const QStringList &fields)
{
    ShowTarget(target);
    DataGrid *grid = target.grid;
    PagedQueryModel *rows = target.rows;
    PaintedRows painted(grid);
    if (gBeforeClick)
        gBeforeClick();
    QStringList parts;
    bool allShown = true;
    parts << QueryUntilCounted(target, painted, 1, &allShown);
    const int n = rows->rowCount();
    double slowest = 0;
    for (const QString &field : fields) {
        if (!allShown)
            break;
        const TitleFigure title = ClickTitleUntilShown(grid, rows, painted, field);
        parts << title.Text();
        if (!title.found)
            continue;
        allShown = allShown && title.shown;
        const QStringList moves = OrderMoves(target, painted, field, allShown, slowest);
        parts << QStringLiteral("after %1 (%2 rows): %3").arg(field).arg(rows->rowCount()).arg(moves.join(QStringLiteral(", ")));
    }
    // The last long read's aftermath is measured too.
    ServeFor(3000);
    if (gAfterClick)
        gAfterClick();
    return ListFigure(slowest, target.name, n, parts, allShown,
                      QStringLiteral(" (a row NOT shown: the moves ended)"));
}

// The calling thread's CPU time so far (the measures run on the GUI thread).
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A title click's order is in whole: the model reads nothing more of it.  A
// model that shows the new order only once its keys are read has its first
// rows and its keys at once; one that shows the first rows while it reads
// the keys beside says so (IsReadingKeys), and that is asked too.
template <typename Model> bool OrderIn(const Model *rows)
{
    if constexpr (requires { rows->IsReadingKeys(); })
        return !rows->IsSorting() && !rows->IsReadingKeys();
    else
        return !rows->IsSorting();
}

QString Ms1(double v)
{
    return QString::number(v, 'f', 1);
}

// A key until its row (asked after the key) is painted: its time and the
// loop's longest stop, and whether the order's keys were in when pressed.
// Not pressed where its row is current already.
QString TimedKey(const QString &what, DataGrid *grid, PagedQueryModel *rows, const PaintedRows &painted, Qt::Key k,
                 Qt::KeyboardModifiers m, const std::function<int()> &row, bool &allShown, double *took = nullptr)
{
    // A key that would not move the current row paints nothing new.
    if (grid->currentIndex().row() == row())
        return QStringLiteral("%1 not pressed: row %2 current already").arg(what).arg(row());
    const bool in = OrderIn(rows);
    ActionGap gap;
    QElapsedTimer t;
    t.start();
    const bool shown = PressUntilShown(grid, painted, k, m, row);
    allShown = allShown && shown;
    if (took)
        *took = Ms(t);
    return QStringLiteral("%1 %2 ms%3 (loop stop %4 ms%5)")
        .arg(what, Ms1(Ms(t)), NotShown(shown), Ms1(gap.LongestMs()),
             in ? QString() : QStringLiteral(", pressed before the keys were in"));
}

// A list measure's start: the window shown, its grid's paints watched, the
// handhelds settled, then 查询 until counted (its line the first of parts).
// Done() serves the last long read's aftermath, then stops the handhelds.
struct ListRun {
    explicit ListRun(const ListTarget &t) : target((ShowTarget(t), t)), grid(t.grid), rows(t.rows), painted(t.grid)
    {
        if (gBeforeClick)
            gBeforeClick();
        parts << QueryUntilCounted(target, painted, 1, &allShown);
        n = rows->rowCount();
    }
    void Done()
    {
        ServeFor(3000);
        if (gAfterClick)
            gAfterClick();
    }
    const ListTarget &target;
    DataGrid *grid;
    PagedQueryModel *rows;
    PaintedRows painted;
    QStringList parts;
    bool allShown = true;
    int n = 0;
};

// A title click, as the clerk meets it: until the new order's first row is
// painted (the figure: the slower of 条码 and 名称), until its keys are in
// (OrderIn), until counted.  Where the first rows come before the keys,
// Ctrl+End and Ctrl+Home are pressed at once, while the keys are read (the
// moves before the keys are in); once they are in, the moves of a sorted
// list (OrderMoves).
Figure ClickFirst(const ListTarget &target)
{
    ListRun run(target);
    auto &[shown, grid, rows, painted, parts, allShown, n] = run;
    double slowest = 0, slowestMove = 0;
    for (const QString &field : {QStringLiteral("条码"), QStringLiteral("名称")}) {
        if (!allShown)
            break;
        const int column = grid->ColumnOf(field);
        if (column < 0 || grid->isColumnHidden(column)) {
            parts << field + QStringLiteral(": no such column shown");
            continue;
        }
        const bool ascending = grid->SortTag() == 0;
        grid->scrollTo(grid->model()->index(std::max(0, grid->rowAt(0)), column), QAbstractItemView::EnsureVisible);
        QApplication::processEvents();
        ActionGap gap;
        const quint64 changes = painted.FirstRowChanges();
        CountedSince counts(rows);
        QElapsedTimer t;
        t.start();
        ClickTitle(grid, column);
        const bool shown = ServeUntil([&] { return painted.FirstRowShownSince(changes); });
        const double firstMs = Ms(t), firstStop = gap.LongestMs();
        allShown = allShown && shown;
        slowest = std::max(slowest, firstMs);
        QStringList before;
        if (shown && !OrderIn(rows)) {
            grid->setFocus();
            before << TimedKey(QStringLiteral("Ctrl+End"), grid, rows, painted, Qt::Key_End, Qt::ControlModifier,
                               [rows] { return rows->rowCount() - 1; }, allShown);
            Grab(target.window, gOptions->only + QStringLiteral("_") + field + QStringLiteral("_end_before_keys"));
            before << TimedKey(QStringLiteral("Ctrl+Home"), grid, rows, painted, Qt::Key_Home, Qt::ControlModifier,
                               [] { return 0; }, allShown);
        }
        const bool in = ServeUntil([rows] { return OrderIn(rows); }, kCountLimitMs);
        const double keysMs = Ms(t);
        const bool counted = counts.Wait();
        parts << QStringLiteral("title %1 (%2): first rows painted %3 ms%4 (loop stop %5 ms), keys in %6 ms%7, counted "
                                "%8 ms%9 (loop stop from the click %10 ms)")
                     .arg(field, ascending ? "ascending" : "descending", Ms1(firstMs), NotShown(shown), Ms1(firstStop),
                          Ms1(keysMs), in ? QString() : QStringLiteral(" (NOT in)"), Ms1(Ms(t)),
                          counted ? QString() : QStringLiteral(" (NOT counted)"))
                     .arg(Ms1(gap.LongestMs()));
        parts << (before.isEmpty() ? QStringLiteral("its keys came with its first rows: no move before them")
                                   : QStringLiteral("before its keys were in: ") + before.join(QStringLiteral(", ")));
        const QStringList moves = OrderMoves(target, painted, field, allShown, slowestMove);
        parts << QStringLiteral("after its keys (%1 rows): %2").arg(rows->rowCount()).arg(moves.join(QStringLiteral(", ")));
    }
    run.Done();
    Figure f;
    f.windowMs = slowest;
    f.note = QStringLiteral("%1, %2 rows; %3; slowest move after the keys %4 ms%5")
                 .arg(target.name)
                 .arg(n)
                 .arg(parts.join(QStringLiteral("; ")), Ms1(slowestMove))
                 .arg(allShown ? QString() : QStringLiteral(" (a row NOT shown: the moves ended)"));
    return f;
}

// A title click, then a drag to the middle as soon as the new order's first
// row is painted (its keys read beside, where they come later): until the
// rows on screen there are painted; then Ctrl+End until its row is painted;
// then until the keys are in and counted.  The figure is the slower drag.
Figure ClickMiddle(const ListTarget &target)
{
    ListRun run(target);
    auto &[shown, grid, rows, painted, parts, allShown, n] = run;
    double slowest = 0;
    for (const QString &field : {QStringLiteral("条码"), QStringLiteral("名称")}) {
        if (!allShown)
            break;
        const int column = grid->ColumnOf(field);
        if (column < 0 || grid->isColumnHidden(column)) {
            parts << field + QStringLiteral(": no such column shown");
            continue;
        }
        const bool ascending = grid->SortTag() == 0;
        grid->scrollTo(grid->model()->index(std::max(0, grid->rowAt(0)), column), QAbstractItemView::EnsureVisible);
        QApplication::processEvents();
        ActionGap gap;
        const quint64 changes = painted.FirstRowChanges();
        CountedSince counts(rows);
        QElapsedTimer t;
        t.start();
        ClickTitle(grid, column);
        const bool firstShown = ServeUntil([&] { return painted.FirstRowShownSince(changes); });
        const double firstMs = Ms(t);
        allShown = allShown && firstShown;
        QStringList moves;
        if (firstShown) {
            const bool inAtDrag = OrderIn(rows);
            const DragFigure d = DragThumbToMiddle(grid, painted);
            allShown = allShown && d.shown;
            slowest = std::max(slowest, d.shownMs);
            Grab(target.window, gOptions->only + QStringLiteral("_") + field + QStringLiteral("_middle"));
            moves << QStringLiteral("drag to the middle: rows painted %1 ms after the release%2 (top row %3; %4 ms "
                                    "of moves%5), loop stop %6 ms")
                         .arg(Ms1(d.shownMs), NotShown(d.shown))
                         .arg(d.top)
                         .arg(Ms1(d.dragMs),
                              inAtDrag ? QStringLiteral(", the keys in already")
                                       : OrderIn(rows) ? QStringLiteral(", the keys came meanwhile")
                                                       : QStringLiteral(", before the keys"),
                              Ms1(d.stopMs));
            grid->setFocus();
            moves << TimedKey(QStringLiteral("Ctrl+End"), grid, rows, painted, Qt::Key_End, Qt::ControlModifier,
                              [rows] { return rows->rowCount() - 1; }, allShown);
        }
        const bool in = ServeUntil([rows] { return OrderIn(rows); }, kCountLimitMs);
        const double keysMs = Ms(t);
        const bool counted = counts.Wait();
        parts << QStringLiteral("title %1 (%2): first rows painted %3 ms%4, then %5; keys in %6 ms%7, counted %8 ms%9 "
                                "(loop stop from the click %10 ms)")
                     .arg(field, ascending ? "ascending" : "descending", Ms1(firstMs), NotShown(firstShown),
                          moves.join(QStringLiteral(", ")), Ms1(keysMs), in ? QString() : QStringLiteral(" (NOT in)"),
                          Ms1(Ms(t)), counted ? QString() : QStringLiteral(" (NOT counted)"))
                     .arg(Ms1(gap.LongestMs()));
    }
    run.Done();
    return ListFigure(slowest, target.name, n, parts, allShown);
}

// uploads_keys_while_sorting: how long after the click the key comes
// (--key-after-ms).
int gKeyAfterMs = 3000;

// Keys pressed while a new order is read: a click on 名称, 3 s later
// Ctrl+End (then, a click on 名称 again, 3 s later Page Down x 3).  Every
// 100 ms the grid's rows on screen are looked at: the longest stretch with
// no text in any of them, from 1.5 s after the key until the new order came
// (the model no longer IsSorting) and in the second after; whether and when
// the key's row was painted; where the view stood a second after the order
// came.  Then Ctrl+End in the new order (its end after it came), Ctrl+Home,
// and the keys and the count waited for.  The figure is the longest blank
// stretch.
Figure KeysWhileSorting(const ListTarget &target)
{
    ListRun run(target);
    auto &[shown, grid, rows, painted, parts, allShown, n] = run;
    const QString field = QStringLiteral("名称");
    const int column = grid->ColumnOf(field);
    double worstBlank = 0;
    for (int variant = 0; variant < 2 && column >= 0; ++variant) {
        const bool end = variant == 0;
        grid->setFocus();
        grid->scrollTo(grid->model()->index(std::max(0, grid->rowAt(0)), column), QAbstractItemView::EnsureVisible);
        QApplication::processEvents();
        const bool ascending = grid->SortTag() == 0;
        ActionGap gap;
        CountedSince counts(rows);
        QElapsedTimer t;
        t.start();
        ClickTitle(grid, column);
        grid->setFocus();
        // When the order came and when its keys were in, from the click.
        double cameClickMs = -1, inMs = -1;
        const auto look = [&] {
            if (cameClickMs < 0 && !rows->IsSorting())
                cameClickMs = Ms(t);
            if (inMs < 0 && OrderIn(rows))
                inMs = Ms(t);
        };
        while (t.elapsed() < gKeyAfterMs) {
            ServeFor(int(std::min<qint64>(100, gKeyAfterMs - t.elapsed())));
            look();
        }
        const bool readAtKey = rows->IsSorting();
        const quint64 since = painted.Pass();
        QElapsedTimer k;
        k.start();
        if (end) {
            SendKey(grid, Qt::Key_End, Qt::ControlModifier);
        } else {
            for (int i = 0; i < 3; ++i) {
                SendKey(grid, Qt::Key_PageDown, Qt::NoModifier);
                QApplication::processEvents();
            }
        }
        // Ctrl+End goes to the last row, at once or (the new order's last
        // page on its way) once that page comes.
        const int keyRow = end ? grid->model()->rowCount() - 1 : grid->currentIndex().row();
        double shownMs = -1, cameMs = readAtKey ? -1 : 0, blankFrom = -1, longestRead = 0, longestAfter = 0;
        int samples = 0, blanks = 0;
        while (k.elapsed() < gShownLimitMs) {
            ServeFor(100);
            const double now = Ms(k);
            if (shownMs < 0 && painted.Shown(keyRow, since))
                shownMs = now;
            if (cameMs < 0 && !rows->IsSorting())
                cameMs = now;
            look();
            if (now >= 1500) {
                ++samples;
                if (!painted.ScreenHasText()) {
                    if (blanks++ == 0)
                        Grab(target.window, gOptions->only + (end ? QStringLiteral("_end") : QStringLiteral("_pagedown")) +
                                                QStringLiteral("_blank"));
                    if (blankFrom < 0)
                        blankFrom = now;
                    double &longest = cameMs < 0 ? longestRead : longestAfter;
                    longest = std::max(longest, now - blankFrom + 100);
                } else {
                    blankFrom = -1;
                }
            }
            if (cameMs >= 0 && now - cameMs >= 1000 && now >= 2500 && shownMs >= 0)
                break;
        }
        worstBlank = std::max({worstBlank, longestRead, longestAfter});
        const int top = grid->rowAt(0), current = grid->currentIndex().row();
        Grab(target.window, gOptions->only + (end ? QStringLiteral("_end") : QStringLiteral("_pagedown")));
        QStringList after;
        if (cameMs >= 0) {
            after << TimedKey(QStringLiteral("Ctrl+End"), grid, rows, painted, Qt::Key_End, Qt::ControlModifier,
                              [rows] { return rows->rowCount() - 1; }, allShown);
            after << TimedKey(QStringLiteral("Ctrl+Home"), grid, rows, painted, Qt::Key_Home, Qt::ControlModifier,
                              [] { return 0; }, allShown);
        }
        const bool in = ServeUntil([rows] { return OrderIn(rows); }, kCountLimitMs);
        if (inMs < 0)
            inMs = Ms(t);
        const bool counted = counts.Wait();
        parts << QStringLiteral("名称 (%1), %2 %18 s after the click%3: the key's row %4 %5; the order came %6; grid blank "
                                "at most %7 s while it was read and %8 s in the second after (%9 of %10 samples from "
                                "1.5 s blank); a second after it came the view's top row %11, current row %12; then %13; "
                                "the order came %19 s and its keys were in %14 s, counted %15 s after the click%16, "
                                "loop stop %17 ms")
                     .arg(ascending ? "ascending" : "descending",
                          end ? QStringLiteral("Ctrl+End") : QStringLiteral("Page Down x 3"),
                          readAtKey ? QString() : QStringLiteral(" (the order had come before the key)"))
                     .arg(keyRow)
                     .arg(shownMs < 0 ? QStringLiteral("NOT painted")
                                      : QStringLiteral("painted %1 ms after the key").arg(Ms1(shownMs)))
                     .arg(cameMs < 0 ? QStringLiteral("NOT in %1 s").arg(gShownLimitMs / 1000)
                                     : QStringLiteral("%1 s after the key").arg(cameMs / 1000, 0, 'f', 1))
                     .arg(longestRead / 1000, 0, 'f', 1)
                     .arg(longestAfter / 1000, 0, 'f', 1)
                     .arg(blanks)
                     .arg(samples)
                     .arg(top)
                     .arg(current)
                     .arg(after.isEmpty() ? QStringLiteral("no moves") : after.join(QStringLiteral(", ")))
                     .arg(inMs / 1000, 0, 'f', 1)
                     .arg(Ms(t) / 1000, 0, 'f', 1)
                     .arg(in && counted ? QString() : QStringLiteral(" (NOT in or NOT counted)"))
                     .arg(Ms1(gap.LongestMs()))
                     .arg(gKeyAfterMs / 1000.0)
                     .arg(cameClickMs < 0 ? QStringLiteral("-") : QString::number(cameClickMs / 1000, 'f', 1));
    }
    run.Done();
    return ListFigure(worstBlank, target.name, n, parts, allShown);
}

// A summary in its own order (no title clicked): 查询 until counted, a click
// on its first row, then the moves of a sorted list (OrderMoves: Ctrl+End,
// Page Up across two pages' edges, Ctrl+Home, a drag to the middle), each
// until its rows are painted.  The figure is the slowest move.
Figure SummaryEnd(const ListTarget &target)
{
    ListRun run(target);
    DataGrid *grid = run.grid;
    // The clerk's click on the first row's first cell shown.
    const int firstColumn = std::max(0, grid->columnAt(1));
    const QPoint at = grid->visualRect(grid->model()->index(0, firstColumn)).center();
    Mouse(grid->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(grid->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    const int currentAfterClick = grid->currentIndex().row();
    Figure f;
    const QStringList moves = OrderMoves(target, run.painted, QStringLiteral("own"), run.allShown, f.windowMs);
    run.Done();
    f.note = QStringLiteral("%1, %2 groups; %3; the first row clicked (current row %4): %5%6")
                 .arg(target.name)
                 .arg(run.n)
                 .arg(run.parts.join(QStringLiteral("; ")))
                 .arg(currentAfterClick)
                 .arg(moves.join(QStringLiteral(", ")))
                 .arg(run.allShown ? QString() : QStringLiteral(" (a row NOT shown: the moves ended)"));
    return f;
}

// 查询 over all the lines three times, each until its first rows are painted
// and until counted (the rows grown to the count): the GUI thread's CPU time
// from the click until counted (the handhelds' packets are read on it too:
// their share, 3 s at rest before, is noted first) and the event loop's
// longest stop.  The figure is the longest stop.
Figure QueryGrow(const ListTarget &target)
{
    ShowTarget(target);
    PagedQueryModel *rows = target.rows;
    PaintedRows painted(target.grid);
    if (gBeforeClick)
        gBeforeClick();
    QStringList parts;
    bool allShown = true;
    double longest = 0;
    {
        // What the handhelds' packets alone cost the GUI thread: 3 s at rest.
        const double cpu = ThreadCpuMs();
        ServeFor(3000);
        parts << QStringLiteral("at rest beside the handhelds %1 ms of CPU a second").arg(Ms1((ThreadCpuMs() - cpu) / 3));
    }
    for (int i = 0; i < 3; ++i) {
        const double cpu = ThreadCpuMs();
        ActionGap gap;
        const quint64 changes = painted.FirstRowChanges();
        CountedSince counts(rows);
        QElapsedTimer t;
        t.start();
        target.query->click();
        const bool shown = ServeUntil([&] { return painted.FirstRowShownSince(changes); });
        const double firstMs = Ms(t);
        const bool counted = counts.Wait();
        const double countedMs = Ms(t), used = ThreadCpuMs() - cpu, stop = gap.LongestMs();
        allShown = allShown && shown;
        longest = std::max(longest, stop);
        parts << QStringLiteral("查询 %1: first rows painted %2 ms%3, %4 rows counted %5 s%6, GUI thread %7 ms of CPU "
                                "(%8%), loop stop %9 ms")
                     .arg(i + 1)
                     .arg(Ms1(firstMs), NotShown(shown))
                     .arg(rows->rowCount())
                     .arg(countedMs / 1000, 0, 'f', 1)
                     .arg(counted ? QString() : QStringLiteral(" (NOT counted)"), Ms1(used))
                     .arg(100 * used / std::max(1.0, countedMs), 0, 'f', 1)
                     .arg(Ms1(stop));
    }
    ServeFor(3000);
    if (gAfterClick)
        gAfterClick();
    Figure f;
    f.windowMs = longest;
    f.note = QStringLiteral("%1; %2%3")
                 .arg(target.name, parts.join(QStringLiteral("; ")))
                 .arg(allShown ? QString() : QStringLiteral(" (a row NOT shown)"));
    return f;
}

// What the disk did while the handhelds waited (--timeline): each sync of
// the upload thread's log, with the log file's size at its start, and a probe
// of its own beside them, a thread that writes a small file of its own and
// syncs it every 3 ms.  A probe that stalls with the log's syncs says the
// file system or the disk held every sync then, not the program's log.
class DiskWatch
{
  public:
    struct Span {
        qint64 from, to, walBytes;
    };
    explicit DiskWatch(const QString &folder) : probeFile_(QDir(folder).filePath(QStringLiteral("disk_probe")))
    {
        probe_ = std::thread([this] { Probe(); });
    }
    ~DiskWatch() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (probe_.joinable())
            probe_.join();
    }
    bool SyncLog(const QString &file)
    {
        const qint64 from = vkt::UploadTimeline::Now();
        const qint64 size = QFileInfo(file + QStringLiteral("-wal")).size();
        const bool ok = vkt::WalSyncer::SyncLog(file);
        Add(syncs_, {from, vkt::UploadTimeline::Now(), size});
        return ok;
    }
    void Print(const std::vector<UploadLoad::Wait> &longest, qint64 t0)
    {
        std::lock_guard<std::mutex> lock(m_);
        const auto longestIn = [](const std::vector<Span> &spans, qint64 from, qint64 to) {
            qint64 most = 0;
            for (const Span &s : spans)
                if (s.from < to && s.to > from)
                    most = std::max(most, s.to - s.from);
            return most / 1e6;
        };
        const auto count = [](const std::vector<Span> &spans, qint64 over) {
            return std::count_if(spans.begin(), spans.end(), [over](const Span &s) { return s.to - s.from > over; });
        };
        qint64 growing = 0;
        for (size_t i = 1; i < syncs_.size(); ++i)
            growing += syncs_[i].walBytes > syncs_[i - 1].walBytes;
        std::fprintf(stderr,
                     "log syncs: %zu (%lld with the log grown since the sync before), over 50/100 ms: %td/%td; "
                     "probe syncs: %zu, over 50/100 ms: %td/%td, longest %.1f ms\n",
                     syncs_.size(), growing, count(syncs_, 50000000), count(syncs_, 100000000), probe_spans_.size(),
                     count(probe_spans_, 50000000), count(probe_spans_, 100000000),
                     longestIn(probe_spans_, 0, std::numeric_limits<qint64>::max()));
        std::fprintf(stderr, "longest answers beside the disk: at s | ms | longest log sync then | longest probe sync then\n");
        for (const UploadLoad::Wait &w : longest)
            std::fprintf(stderr, "  %8.3f | %7.1f | %7.1f | %7.1f\n", (w.sent - t0) / 1e9, (w.answered - w.sent) / 1e6,
                         longestIn(syncs_, w.sent, w.answered), longestIn(probe_spans_, w.sent, w.answered));
    }

  private:
    void Add(std::vector<Span> &to, const Span &s)
    {
        std::lock_guard<std::mutex> lock(m_);
        to.push_back(s);
    }
    void Probe()
    {
        const int fd = ::open(QFile::encodeName(probeFile_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        // Written once and synced: later writes overwrite its blocks, as a
        // log that starts afresh does, and its size never changes.
        const QByteArray block(32768, 'p');
        for (int i = 0; i < 8; ++i)
            (void)!::pwrite(fd, block.constData(), size_t(block.size()), off_t(i) * block.size());
        ::fdatasync(fd);
        for (int i = 0; !stop_; ++i) {
            (void)!::pwrite(fd, block.constData(), size_t(block.size()), off_t(i % 8) * block.size());
            const qint64 from = vkt::UploadTimeline::Now();
            ::fdatasync(fd);
            Add(probe_spans_, {from, vkt::UploadTimeline::Now(), 0});
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        ::close(fd);
    }
    QString probeFile_;
    std::mutex m_;
    std::vector<Span> syncs_, probe_spans_;
    std::atomic<bool> stop_{false};
    std::thread probe_;
};

// The batches whose answers took longest, from the first packet read to the
// answers written, step by step (ms), with what the upload thread did
// before each: the gap since the batch before it committed.
qint64 gMeasureFrom = 0, gMeasureTo = 0; // on the timeline's clock
void PrintSlowBatches(vkt::UploadTimeline &tl, const std::vector<UploadLoad::Wait> &longest, DiskWatch &disk)
{
    std::lock_guard<std::mutex> lock(tl.m);
    std::vector<qint64> firstRead(tl.batches.size(), 0);
    for (const auto &p : tl.packets)
        if (p.batch >= 0 && (firstRead[size_t(p.batch)] == 0 || p.read < firstRead[size_t(p.batch)]))
            firstRead[size_t(p.batch)] = p.read;
    std::vector<size_t> order;
    for (size_t i = 0; i < tl.batches.size(); ++i)
        if (firstRead[i] > 0 && tl.batches[i].answerDone > 0)
            order.push_back(i);
    const auto whole = [&](size_t i) { return tl.batches[i].answerDone - firstRead[i]; };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return whole(a) > whole(b); });
    const auto ms = [](qint64 from, qint64 to) { return from > 0 && to > 0 ? (to - from) / 1e6 : -1.0; };
    const qint64 t0 = tl.batches.empty() ? 0 : tl.batches.front().taken;
    std::fprintf(stderr, "measured from %.3f s to %.3f s\n", (gMeasureFrom - t0) / 1e9, (gMeasureTo - t0) / 1e9);
    std::fprintf(stderr, "slowest batches (%zu in all): at s | lines | read->taken taken->start start->commit "
                         "commit->syncAsked syncAsked->answerRun answerRun->done | gap after the batch before\n",
                 tl.batches.size());
    for (size_t k = 0; k < std::min<size_t>(order.size(), 12); ++k) {
        const size_t i = order[k];
        const auto &b = tl.batches[i];
        const double gap = i > 0 ? ms(tl.batches[i - 1].commitEnd, b.start) : -1;
        std::fprintf(stderr, "  %8.3f | %3d | %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f | %7.1f%s\n", (firstRead[i] - t0) / 1e9,
                     b.lines, ms(firstRead[i], b.taken), ms(b.taken, b.start), ms(b.start, b.commitEnd),
                     ms(b.commitEnd, b.syncAsked), ms(b.syncAsked, b.answerRun), ms(b.answerRun, b.answerDone), gap,
                     b.chained ? " chained" : "");
    }
    // The longest answers as the handhelds waited them, from the send to the
    // answer read: the part before the server read the packet and after it
    // wrote the answer is outside the batches above.
    std::fprintf(stderr, "longest answers: at s | handheld | ms | sent->read read->taken taken->start start->commit "
                         "commit->syncAsked syncAsked->answerRun answerRun->done done->received | batch lines, gap "
                         "after the batch before\n");
    for (const UploadLoad::Wait &w : longest) {
        const QString device = QStringLiteral("U%1").arg(w.handheld);
        const vkt::UploadTimeline::Packet *p = nullptr;
        for (const auto &q : tl.packets)
            if (q.device == device && q.read >= w.sent && q.read <= w.answered) {
                p = &q;
                break;
            }
        std::fprintf(stderr, "  %8.3f | %3d | %7.1f |", (w.sent - t0) / 1e9, w.handheld, (w.answered - w.sent) / 1e6);
        if (!p || p->batch < 0) {
            std::fprintf(stderr, " packet not read or not in a batch\n");
            continue;
        }
        const auto &b = tl.batches[size_t(p->batch)];
        const double gap = p->batch > 0 ? ms(tl.batches[size_t(p->batch) - 1].commitEnd, b.start) : -1;
        std::fprintf(stderr, " %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f | %3d, %7.1f%s\n", ms(w.sent, p->read),
                     ms(p->read, b.taken), ms(b.taken, b.start), ms(b.start, b.commitEnd), ms(b.commitEnd, b.syncAsked),
                     ms(b.syncAsked, b.answerRun), ms(b.answerRun, b.answerDone), ms(b.answerDone, w.answered), b.lines,
                     gap, b.chained ? " chained" : "");
    }
    disk.Print(longest, t0);
}

// The uploads beside a long export, import or stock update, in one
// process: the terminal server answers from the same event loop the windows
// run in.  No floor is run here: only the handhelds' answers count.
int RunUploads(const Options &o, const QString &which)
{
    gOptions = &o;
    QTemporaryDir home;
    qputenv("VKT_HOME", home.path().toLocal8Bit());
    CreateAllWindows();
    // The windows' first polish, as at the program's start: not the measure's.
    QApplication::processEvents();
    QString error;
    const bool import = which == QLatin1String("uploads_import");
    if (!OpenShop(o, import ? Measure::Fresh : Measure::Copy, home.path(), &error)) {
        std::fprintf(stderr, "uploads: %s\n", qPrintable(error));
        return 1;
    }
    // Made before the handhelds' server, whose upload thread syncs through it.
    std::unique_ptr<DiskWatch> disk = o.timeline ? std::make_unique<DiskWatch>(home.path()) : nullptr;
    UploadLoad load(*Form1, home.path());
    Form1->CurrentEmployee = QStringLiteral("01");
    Form1->StockRight = QStringLiteral("show");
    if (o.sameKeys) {
        QStringList codes;
        DbResult r = Form1->Db().Exec(QStringLiteral("SELECT TOP 500 条码 FROM JBZL ORDER BY 条码"));
        while (r.Next())
            codes << r.Value(0).toString();
        load.SetCodes(codes);
    }
    if (!load.Listen(&error)) {
        std::fprintf(stderr, "uploads: %s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir out;
    // Each measure says when its click starts and ends; the handhelds are
    // settled before it.
    const bool batchDelete = which == QLatin1String("uploads_batch_delete");
    double floorMs = 0;
    if (batchDelete) {
        // The lines to delete, posted before the handhelds start; the floor
        // timed alone.
        const Figure posted = LineFileImport(false, false);
        std::fprintf(stderr, "posted: %s\n", qPrintable(posted.note));
        const Figure floor = BatchDeleteFloor();
        floorMs = floor.floorMs;
        if (!floor.note.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(floor.note));
    }
    // The handhelds are already answered when the measure starts (as a
    // shop's terminals run all day): their connections and the server's
    // first batch are not the job's effect.
    std::unique_ptr<LoopGap> gap;
    double longestGap = 0;
    auto settle = [&] {
        load.Settle();
        gMeasureFrom = vkt::UploadTimeline::Now();
        gap = std::make_unique<LoopGap>();
    };
    auto stop = [&] {
        gMeasureTo = vkt::UploadTimeline::Now();
        longestGap = gap->LongestMs();
        gap.reset();
        load.Stop();
    };
    vkt::UploadTimeline timeline;
    if (o.timeline)
        vkt::UploadTimeline::Active().store(&timeline);
    if (disk)
        load.SetLogSync([d = disk.get()](const QString &file) { return d->SyncLog(file); });
    const ShopLines before = CountShopLines(o.handhelds);
    // The handhelds' threads made first: under load their start held the
    // GUI thread off its core for tens of ms, the bench's own cost.
    load.Start(o.handhelds);
    gBeforeClick = settle;
    gAfterClick = stop;
    const Figure f = import ? ProductImport(o, false)
                     : batchDelete                                   ? BatchDelete()
                     : which == QLatin1String("uploads_update")      ? StockUpdate(false)
                     : which == QLatin1String("uploads_line_import") ? LineFileImport(false, false)
                     : which == QLatin1String("uploads_file_import") ? LineFileImport(true, false)
                     : which == QLatin1String("uploads_handheld_import") ? HandheldImport(false)
                     : which == QLatin1String("uploads_detail_end")      ? EndKeys(DetailTarget(true))
                     : which == QLatin1String("uploads_detail_end_out")  ? EndKeys(DetailTarget(false))
                     : which == QLatin1String("uploads_stock_end")       ? EndKeys(StockTarget())
                     : which == QLatin1String("uploads_detail_click")    ? ClicksAndDrag(DetailTarget(true))
                     : which == QLatin1String("uploads_detail_click_out") ? ClicksAndDrag(DetailTarget(false))
                     : which == QLatin1String("uploads_sorted_paging")
                         ? SortedPaging(DetailTarget(true), {QStringLiteral("名称"), QStringLiteral("条码")})
                     : which == QLatin1String("uploads_sorted_paging_out")
                         ? SortedPaging(DetailTarget(false), {QStringLiteral("名称"), QStringLiteral("条码")})
                     : which == QLatin1String("uploads_sorted_paging_sum")
                         ? SortedPaging(SummaryTarget(true), {QStringLiteral("入库数量")})
                     : which == QLatin1String("uploads_click_first")      ? ClickFirst(DetailTarget(true))
                     : which == QLatin1String("uploads_click_first_out")  ? ClickFirst(DetailTarget(false))
                     : which == QLatin1String("uploads_click_middle")     ? ClickMiddle(DetailTarget(true))
                     : which == QLatin1String("uploads_click_middle_out") ? ClickMiddle(DetailTarget(false))
                     : which == QLatin1String("uploads_keys_while_sorting") ? KeysWhileSorting(DetailTarget(true))
                     : which == QLatin1String("uploads_keys_while_sorting_out") ? KeysWhileSorting(DetailTarget(false))
                     : which == QLatin1String("uploads_summary_end")      ? SummaryEnd(SummaryTarget(true))
                     : which == QLatin1String("uploads_summary_end_out")  ? SummaryEnd(SummaryTarget(false))
                     : which == QLatin1String("uploads_query_grow")       ? QueryGrow(DetailTarget(true))
                     : which == QLatin1String("uploads_query_grow_out")   ? QueryGrow(DetailTarget(false))
                                                                     : Export(false, out, false);
    const double ms = f.windowMs;
    load.Stop();
    const bool lineFile = which == QLatin1String("uploads_line_import") ||
                          which == QLatin1String("uploads_handheld_import");
    const QString wrong =
        CheckShop(before, load.Acknowledged(), lineFile ? 10000 : 0,
                  which == QLatin1String("uploads_file_import") ? 20000 : 0, batchDelete,
                  which == QLatin1String("uploads_update"));
    if (o.timeline) {
        vkt::UploadTimeline::Active().store(nullptr);
        disk->Stop();
        PrintSlowBatches(timeline, load.Longest(12), *disk);
    }
    if (gTracer) {
        gTracer->Print();
        if (gSampler)
            gSampler->Print();
    }
    std::printf("%s|%.1f|%.1f|%ld|%d answers, p50/p99/max %.1f/%.1f/%.1f ms, loop gap %.1f ms, failures %d; %s; "
                "lines once, totals exact: %s\n",
                qPrintable(which), ms, floorMs, vkt::bench::PeakKiB(), load.Answers(), load.Pct(0.5), load.Pct(0.99), load.Pct(1.0),
                longestGap, load.Failures(), qPrintable(f.note),
                wrong.isEmpty() ? "yes" : qPrintable(QStringLiteral("NO (") + wrong + QLatin1Char(')')));
    // The figures are out even where the end of the process is slow.
    std::fflush(stdout);
    return wrong.isEmpty() && load.Failures() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vkt::bench::TracedApp<QApplication> app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i), v = args.value(i + 1);
        if (a == QLatin1String("--list")) {
            for (const Measure &m : Measures())
                std::printf("%-18s %s\n", m.name, m.what);
            std::printf("%-18s %s\n%-18s %s\n%-18s %s\n", "uploads_export", "20 handhelds during the .TXT export",
                        "uploads_import", "20 handhelds during the product import", "uploads_update",
                        "20 handhelds during the stock update");
            std::printf("%-19s %s\n%-19s %s\n%-19s %s\n", "uploads_line_import",
                        "20 handhelds during the inbound text import", "uploads_file_import",
                        "20 handhelds during the stocktake text import", "uploads_handheld_import",
                        "20 handhelds during the handheld drive import");
            std::printf("%-20s %s\n", "uploads_batch_delete", "20 handhelds during a 10,000-line batch delete");
            std::printf("%-20s %s\n", "uploads_detail_end",
                        "20 handhelds during Ctrl+End and 30 x Page Up in the inbound detail query, then "
                        "--hold-ms of moving about it (10000), each until its rows are painted");
            std::printf("%-24s %s\n%-24s %s\n%-24s %s\n%-24s %s\n", "uploads_detail_end_out",
                        "the same in the outbound detail query", "uploads_stock_end", "the same in the stock screen",
                        "uploads_detail_click",
                        "20 handhelds during 查询 x 3, a drag of the thumb to the middle and a click on the titles "
                        "条码 and 名称 in the inbound detail query, each until its rows are painted",
                        "uploads_detail_click_out", "the same in the outbound detail query");
            std::printf("%-25s %s\n%-25s %s\n%-25s %s\n", "uploads_sorted_paging",
                        "20 handhelds during 查询, then after a click on 名称 and on 条码 in the inbound detail query "
                        "Ctrl+End, Page Up across two pages' edges, Ctrl+Home and a drag to the middle, each until its "
                        "rows are painted",
                        "uploads_sorted_paging_out", "the same in the outbound detail query",
                        "uploads_sorted_paging_sum", "the same in the inbound summary, sorted by 入库数量");
            std::printf("%-30s %s\n%-30s %s\n%-30s %s\n%-30s %s\n%-30s %s\n",
                        "uploads_click_first",
                        "20 handhelds during 查询, then a click on 条码 and on 名称 in the inbound detail query: until "
                        "the new order's first row is painted, until its keys are in, until counted; Ctrl+End and "
                        "Ctrl+Home before the keys are in (where they come later), the sorted moves after",
                        "uploads_click_middle",
                        "20 handhelds during 查询, then a click on 条码 and on 名称 in the inbound detail query, each "
                        "followed at its first row painted by a drag of the thumb to the middle (until painted) and "
                        "Ctrl+End (until painted), then until its keys are in and counted",
                        "uploads_keys_while_sorting",
                        "20 handhelds during 查询, a click on 名称, 3 s later Ctrl+End (then 名称 again and Page Down "
                        "x 3): the grid's longest blank stretch while the order is read, where the view stands when "
                        "it comes, then its Ctrl+End",
                        "uploads_summary_end",
                        "20 handhelds during 查询 of the inbound summary in its own order, a click on its first row, "
                        "Ctrl+End, Page Up across two pages' edges, Ctrl+Home, a drag to the middle, each until its "
                        "rows are painted",
                        "uploads_query_grow",
                        "20 handhelds during 查询 x 3 of the inbound detail query: the GUI thread's CPU time and the "
                        "event loop's longest stop until the rows have grown to the count");
            std::printf("(each also as ..._out: the same in the outbound detail query)\n");
            return 0;
        }
        if (a == QLatin1String("--same-keys")) {
            o.sameKeys = true;
            continue;
        }
        if (a == QLatin1String("--db"))
            o.db = v;
        else if (a == QLatin1String("--pg"))
            o.pg = v;
        else if (a == QLatin1String("--name"))
            o.name = v;
        else if (a == QLatin1String("--sheet"))
            o.sheet = v;
        else if (a == QLatin1String("--only"))
            o.only = v;
        else if (a == QLatin1String("--handhelds"))
            o.handhelds = v.toInt();
        else if (a == QLatin1String("--hold-ms"))
            gHoldMs = v.toInt();
        else if (a == QLatin1String("--key-after-ms"))
            gKeyAfterMs = v.toInt();
        else if (a == QLatin1String("--grab"))
            gGrabDir = v;
        else if (a == QLatin1String("--shown-limit-ms"))
            gShownLimitMs = v.toLongLong();
        else if (a == QLatin1String("--trace"))
            o.trace = v.toInt() != 0;
        else if (a == QLatin1String("--timeline"))
            o.timeline = v.toInt() != 0;
        else
            continue;
        ++i;
    }
    if (o.db.isEmpty() == o.pg.isEmpty()) {
        std::fprintf(stderr, "give --db FILE or --pg HOST:PORT:DB:USER[:PASSWORD]\n");
        return 2;
    }
    if (o.sheet.isEmpty())
        o.sheet = QFileInfo(o.db.isEmpty() ? QStringLiteral("products.xlsx") : o.db)
                      .dir()
                      .filePath(QStringLiteral("products.xlsx"));
    if (!o.only.isEmpty()) {
        if (o.only.startsWith(QLatin1String("uploads_"))) {
            QElapsedTimer clock;
            clock.start();
            vkt::bench::LoopTracer tracer(clock);
            std::unique_ptr<vkt::bench::StopSampler> sampler;
            if (o.trace) {
                gTracer = &tracer;
                app.Tracer = &tracer;
                sampler = std::make_unique<vkt::bench::StopSampler>(20);
                gSampler = sampler.get();
            }
            const int status = RunUploads(o, o.only);
            app.Tracer = nullptr;
            gTracer = nullptr;
            gSampler = nullptr;
            return status;
        }
        for (const Measure &m : Measures())
            if (o.only == QLatin1String(m.name))
                return RunOne(o, m);
        std::fprintf(stderr, "no measure %s (--list)\n", qPrintable(o.only));
        return 2;
    }

    // The table: one process per measure.
    QStringList names;
    for (const Measure &m : Measures())
        names << QString::fromLatin1(m.name);
    names << QStringLiteral("uploads_export") << QStringLiteral("uploads_import") << QStringLiteral("uploads_update")
          << QStringLiteral("uploads_line_import") << QStringLiteral("uploads_file_import")
          << QStringLiteral("uploads_handheld_import") << QStringLiteral("uploads_batch_delete")
          << QStringLiteral("uploads_detail_end") << QStringLiteral("uploads_detail_end_out")
          << QStringLiteral("uploads_stock_end") << QStringLiteral("uploads_detail_click")
          << QStringLiteral("uploads_detail_click_out") << QStringLiteral("uploads_sorted_paging")
          << QStringLiteral("uploads_sorted_paging_out") << QStringLiteral("uploads_sorted_paging_sum")
          << QStringLiteral("uploads_click_first") << QStringLiteral("uploads_click_middle")
          << QStringLiteral("uploads_keys_while_sorting")
          << QStringLiteral("uploads_summary_end") << QStringLiteral("uploads_query_grow");
    std::printf("%-18s %10s %10s %6s %10s  %s\n", "measure", "window ms", "floor ms", "ratio", "peak MiB", "");
    int status = 0;
    for (const QString &name : names) {
        QProcess p;
        QStringList childArgs = args.mid(1);
        childArgs << QStringLiteral("--only") << name;
        p.start(app.applicationFilePath(), childArgs);
        p.waitForFinished(-1);
        const QString line = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().split('\n').last();
        const QStringList f = line.split(QLatin1Char('|'));
        if (p.exitCode() != 0 || f.size() < 5) {
            std::printf("%-18s failed: %s\n", qPrintable(name), qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
            status = 1;
            continue;
        }
        const double w = f.at(1).toDouble(), fl = f.at(2).toDouble();
        std::printf("%-18s %10.1f %10.1f %6.2f %10.1f  %s\n", qPrintable(name), w, fl, w > 0 ? fl / w : 0.0,
                    f.at(3).toDouble() / 1024.0, qPrintable(f.at(4)));
        std::fflush(stdout);
    }
    return status;
}
