// A list window's model over a million inbound lines: how long the count and
// the first page take, a jump to the end, a sort by a title click, and a
// text export of every row; and the process's peak memory.
//
//   list_scale_bench [--lines 1000000] [--file /tmp/list_scale.db]
#include "peak_memory.h"
#include "core/ini_settings.h"
#include "core/list_export.h"
#include "core/shared_views.h"
#include "db/gateway.h"
#include "db/paged_query_model.h"
#include "db/schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using namespace vkt;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({"lines", "inbound lines", "n", "1000000"});
    p.addOption({"file", "database file (kept between runs)", "path"});
    p.addHelpOption();
    p.process(app);
    const int lines = p.value("lines").toInt();
    QTemporaryDir dir;
    const QString file = p.isSet("file") ? p.value("file") : dir.filePath("list_scale.db");
    // Fills only when the file is missing, so a kept --file reuses its rows and --lines then
    // changes nothing.
    const bool fill = !QFile::exists(file);

    DbGateway db;
    DbConnectParams params;
    params.kind = DbKind::Access;
    params.file = file;
    QString error;
    if (!db.Open(params, &error)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(error));
        return 1;
    }
    if (fill) {
        if (!CreateFreshSchema(db, QStringLiteral("604827"), &error)) {
            std::fprintf(stderr, "schema: %s\n", qPrintable(error));
            return 1;
        }
        QElapsedTimer t;
        t.start();
        // One transaction around every insert, committed at the end.
        DbTransaction tx(db);
        for (int i = 0; i < lines; ++i) {
            const QString code = QStringLiteral("P%1").arg(i % 5000);
            db.Exec("INSERT INTO RK(条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) VALUES(?,?,?,?,?,?,?)",
                    {code, code, 1 + i % 7,
                     QStringLiteral("2026-12-%1 10:00:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                     QStringLiteral("CK00%1").arg(i % 3), QStringLiteral("DH%1").arg(i / 20), "01"});
        }
        tx.Commit();
        std::printf("filled %d lines in %.1f s\n", lines, t.elapsed() / 1000.0);
    }

    const QString view = ViewSqlTexts().value("RK");
    PagedQueryModel m(db);
    QElapsedTimer t;
    t.start();
    // The timing covers SetQuery alone; the row count is read afterwards.
    m.SetQuery(view, {}, {"编号"});
    const qint64 firstMs = t.elapsed();
    const int rows = m.rowCount();
    std::printf("rows:                 %d\n", rows);
    std::printf("count + first page:   %lld ms\n", firstMs);
    t.restart();
    // Reading the last row's value times a jump past the first page.
    m.Value(rows - 1, "条码");
    std::printf("jump to the last row: %lld ms\n", t.elapsed());
    t.restart();
    m.SortBy("入库单据", Qt::DescendingOrder);
    std::printf("sort by a title:      %lld ms\n", t.elapsed());
    t.restart();
    ListExport what{
        "RK", {"条码", "入库数量", "入库时间", "入库仓库", "入库单据"}, {true, ","}, dir.filePath("入库明细-bench")};
    // The settings come from an ini file that does not exist in the temporary folder.
    const ExportResult r = ExportList(m, what, {}, IniSettings(dir.filePath("none.ini")));
    // The size is read from the export's file base with ".TXT" appended.
    std::printf("text export:          %lld ms (%s, %lld bytes)\n", t.elapsed(), qPrintable(ExportOutcomeText(r)),
                QFileInfo(what.fileBase + ".TXT").size());
    std::printf("peak memory:          %ld KiB\n", vkt::bench::PeakKiB());
    return 0;
}
