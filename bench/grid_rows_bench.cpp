// The grid's cost on the GUI thread while a result's rows grow to their
// count: a plain table of 1 M and 5 M rows, counted beside and grown into a
// DataGrid on screen as a list window's 查询 grows it, then a title click
// whose new order comes back with all the rows at once.  Per size: the GUI
// thread's time inside the steps that told the grid of new rows (and inside
// the click's reset), the event loop's longest stop from the query until its
// count is in, the rows the grid's vertical header keeps, and the resident
// memory.
//
//   grid_rows_bench [--rows 1000000,5000000] [--file /tmp/grid_rows.db] [--no-click]
#include "core/list_frame_widget.h"
#include "db/gateway.h"
#include "db/paged_query_model.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace vkt;

namespace
{

long ResidentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The event loop's stops, from a 1 ms timer's ticks.
class StopProbe
{
  public:
    StopProbe()
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0)
                longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void Start()
    {
        longest_ = 0;
        last_ = -1;
        clock_.start();
        timer_.start();
    }
    double LongestMs()
    {
        timer_.stop();
        return longest_ / 1e6;
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1, longest_ = 0;
};

// Wall time between a model's "about to" signal, connected before the
// grid's, and its "done" signal, connected after them: what the grid and
// its view did with the change.
struct Span {
    qint64 started = 0, totalNs = 0, longestNs = 0;
    int count = 0;
    QElapsedTimer clock;
    void Begin()
    {
        if (!clock.isValid())
            clock.start();
        started = clock.nsecsElapsed();
    }
    void End()
    {
        const qint64 took = clock.nsecsElapsed() - started;
        totalNs += took;
        longestNs = std::max(longestNs, took);
        ++count;
    }
};

bool WaitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({"rows", "row counts, comma separated", "n,n", "1000000,5000000"});
    p.addOption({"file", "database file (kept between runs)", "path"});
    p.addOption({"no-click", "skip the title click"});
    p.addHelpOption();
    p.process(app);
    QList<int> sizes;
    for (const QString &s : p.value("rows").split(','))
        sizes << s.toInt();
    const int most = *std::max_element(sizes.begin(), sizes.end());
    QTemporaryDir dir;
    const QString file = p.isSet("file") ? p.value("file") : dir.filePath("grid_rows.db");

    DbGateway db;
    DbConnectParams params;
    params.kind = DbKind::Access;
    params.file = file;
    QString error;
    if (!db.Open(params, &error)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(error));
        return 1;
    }
    db.Exec("CREATE TABLE IF NOT EXISTS many(k INTEGER PRIMARY KEY, v REAL)");
    int have = 0;
    {
        DbResult count = db.Exec("SELECT COUNT(*) FROM many");
        if (count.Ok() && count.Next())
            have = count.Value(0).toInt();
    }
    if (have < most) {
        db.Exec("DELETE FROM many");
        db.Exec("INSERT INTO many(k, v) WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
                "SELECT x, (x * 7919) % 1000003 + 0.5 FROM c",
                {most - 1});
    }

    std::printf("%10s %12s %12s %12s %10s %10s %12s %12s %12s %10s\n", "rows", "grow steps", "grow GUI ms",
                "longest ms", "loop stop", "to count", "click reset", "click stop", "header rows", "RSS MiB");
    for (const int rows : sizes) {
        PagedQueryModel m(db);
        m.SetCountsBeside(true);
        Span grow, reset;
        QObject::connect(&m, &QAbstractItemModel::rowsAboutToBeInserted, [&] { grow.Begin(); });
        QObject::connect(&m, &QAbstractItemModel::modelAboutToBeReset, [&] { reset.Begin(); });
        DataGrid g;
        g.SetSource(&m);
        g.SetColumns({{"k", "k"}, {"v", "v"}});
        QObject::connect(&m, &QAbstractItemModel::rowsInserted, [&] { grow.End(); });
        QObject::connect(&m, &QAbstractItemModel::modelReset, [&] { reset.End(); });
        g.resize(800, 600);
        g.show();
        WaitFor([&] { return g.isVisible(); }, 1000);
        QCoreApplication::processEvents();

        StopProbe probe;
        probe.Start();
        QElapsedTimer wall;
        wall.start();
        m.SetQuery(QStringLiteral("SELECT k, v FROM many WHERE k < ?"), {rows}, {"k"});
        g.ShowFromTop();
        if (!WaitFor([&] { return m.IsCounted() && m.rowCount() == rows; }, 600000)) {
            std::fprintf(stderr, "%d rows: not counted\n", rows);
            return 1;
        }
        QCoreApplication::processEvents();
        const double stopMs = probe.LongestMs();
        const qint64 toCount = wall.elapsed();

        double clickReset = -1, clickStop = -1;
        if (!p.isSet("no-click")) {
            reset = {};
            probe.Start();
            g.TitleClick(1); // v ascending: its order read beside, then the rows reset to it
            if (!WaitFor([&] { return !m.IsSorting() && m.IsCounted(); }, 600000)) {
                std::fprintf(stderr, "%d rows: the click's order did not come\n", rows);
                return 1;
            }
            QCoreApplication::processEvents();
            clickStop = probe.LongestMs();
            clickReset = reset.totalNs / 1e6;
        }
        std::printf("%10d %12d %12.1f %12.1f %10.1f %10lld %12.1f %12.1f %12d %10.1f\n", rows, grow.count,
                    grow.totalNs / 1e6, grow.longestNs / 1e6, stopMs, toCount, clickReset, clickStop,
                    g.verticalHeader()->count(), ResidentKiB() / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}
