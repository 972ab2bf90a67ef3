// Peak memory of the imports that read spreadsheets, for a large sheet:
//
//   sheet_import_memory_bench read|line|product FILE
//
// read: the reader gathering the whole table; line: the inbound line
// import's reading and checking (nothing posted; a .txt file as GBK tab
// text, else a spreadsheet); product: the product
// import into a fresh SQLite database in a temporary folder.  Prints the
// rows taken and the peak resident memory (VmHWM) before and after.
#include "peak_memory.h"
#include "core/spreadsheet_reader.h"
#include "db/gateway.h"
#include "db/schema.h"
#include "documents/line_import.h"
#include "masterdata/product_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace vkt;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: sheet_import_memory_bench read|line|product FILE\n");
        return 2;
    }
    const QString mode = args.at(1), file = args.at(2);
    QTemporaryDir dir;
    DbGateway db;
    if (mode == QLatin1String("product")) {
        DbConnectParams p;
        p.file = QDir(dir.path()).filePath(QStringLiteral("VKT.db"));
        QString error;
        if (!db.Open(p, &error) || !CreateFreshSchema(db, QStringLiteral("bench"), &error)) {
            std::fprintf(stderr, "database: %s\n", qPrintable(error));
            return 1;
        }
    }
    // The peak is reset to what is resident now: opening the database peaks on its own.
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    reset.close();
    const long before = bench::PeakKiB();
    QElapsedTimer clock;
    clock.start();
    qint64 rows = 0;
    QString error;
    if (mode == QLatin1String("read")) {
        const SheetReadResult r = ReadSpreadsheet(file);
        rows = r.table.rows.size();
        error = r.error;
    } else if (mode == QLatin1String("line")) {
        const ImportSource source =
            file.endsWith(QLatin1String(".txt")) ? ImportSource::Text : ImportSource::Spreadsheet;
        const ImportPlan plan = ReadLineImport(DocumentKind::Inbound, source, file, {});
        rows = plan.rows.size();
        error = plan.error;
    } else {
        const QStringList captions{QStringLiteral("条码"), QStringLiteral("名称"), QStringLiteral("货号"),
                                   QStringLiteral("规格"), QStringLiteral("型号"), QStringLiteral("进价"),
                                   QStringLiteral("售价"), QStringLiteral("单位"), QStringLiteral("备注一"),
                                   QStringLiteral("备注二"), QStringLiteral("备注三")};
        const ProductImportResult r = ImportProducts(db, file, captions, QStringLiteral("show"));
        rows = r.count;
        error = r.outcome == ProductImportOutcome::Done ? QString() : r.message;
    }
    std::printf("%s: %lld rows in %lld ms; peak %ld KiB before, %ld KiB after (+%ld)%s%s\n", qPrintable(mode),
                static_cast<long long>(rows), static_cast<long long>(clock.elapsed()), before, bench::PeakKiB(),
                bench::PeakKiB() - before, error.isEmpty() ? "" : "; ", qPrintable(error));
    return error.isEmpty() ? 0 : 1;
}
