// The delimited export: format settings, column lists, the file as written,
// and the order of a sorted list carried into the file; a list's export on a
// thread and connection of its own (the same bytes, a cancel or a refused
// statement leaving nothing, the event loop turning meanwhile).
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/list_export.h"
#include "core/spreadsheet_reader.h"
#include "db/paged_query_model.h"
#include "test_support.h"

#include <QSemaphore>
#include <sys/stat.h>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace vkt;

namespace
{
RowFeed Rows(const QList<QStringList> &rows)
{
    return [rows](const std::function<bool(const QStringList &)> &row) {
        for (const QStringList &r : rows)
            if (!row(r))
                break;
        return true;
    };
}

QString ReadBack(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? FromGbk(f.readAll()) : QString("<none>");
}

QByteArray Bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// Every file of a folder, the hidden temporaries of a writer included.
QStringList FilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Values of every sort a list shows: numbers in the general form, NULL,
// separators, quotes and line breaks inside cells, Chinese text.
const QStringList kPassSeed = {
    "CREATE TABLE EXPX (编号 INTEGER, 名称 TEXT, 价 DOUBLE PRECISION, 备注 TEXT)",
    "INSERT INTO EXPX VALUES (1, '电冰箱,双门', 1500.25, NULL)",
    "INSERT INTO EXPX VALUES (2, '15\"屏', 0.000001, '')",
    "INSERT INTO EXPX VALUES (3, NULL, 3, 'a\r\nb;c')",
    "INSERT INTO EXPX VALUES (4, '洗衣机\t大', -12.5, '路,1号')",
};
} // namespace

class ListExportTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void format_data();
    void format();
    void columns_data();
    void columns();
    void file();
    void quoting_data();
    void quoting();
    void tabTextOneRecordALine_data();
    void tabTextOneRecordALine();
    void unwritable_data();
    void unwritable();
    void sortedListKeepsItsOrder_data();
    void sortedListKeepsItsOrder();
    void besideKeepsTheBytes_data();
    void besideKeepsTheBytes();
    void besideCancelLeavesNothing_data();
    void besideCancelLeavesNothing();
    void besideRefusedStatement_data();
    void besideRefusedStatement();
    void besideLeavesTheLoopTurning_data();
    void besideLeavesTheLoopTurning();
    void figuresAndModeOfTheFile_data();
    void figuresAndModeOfTheFile();

  private:
    DbGateway &Seeded(int kind) { return dbs_.At(kind); }
    QTemporaryDir dir_;
    test::FreshDatabases dbs_;
};

void ListExportTest::initTestCase()
{
    QString error;
    QVERIFY2(dbs_.Open(&error), qPrintable(error));
    for (const auto &[kind, db] : dbs_.All())
        QVERIFY2(test::RunStatements(*db, kPassSeed, &error), qPrintable(error));
}

namespace
{
void KindsAndFormats()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("delimited");
    test::KindRows("text", true);
    test::KindRows("spreadsheet", false);
}

QString FolderFor(const QTemporaryDir &dir, const char *test)
{
    const QString folder =
        dir.filePath(QString("%1-%2").arg(test, QTest::currentDataTag()).replace('/', '_'));
    QDir().mkpath(folder);
    return folder;
}
} // namespace

void ListExportTest::format_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("delimited");
    QTest::addColumn<QString>("separator");
    QTest::newRow("defaults") << "" << true << ",";
    QTest::newRow("semicolon") << "type=0\nsep=1\n" << true << ";";
    QTest::newRow("tab") << "sep=2\n" << true << "\t";
    QTest::newRow("blank") << "sep=3\n" << true << " ";
    QTest::newRow("other") << "sep=5\nsepother=#|\n" << true << "#|";
    QTest::newRow("other default") << "sep=-1\n" << true << "~";
    QTest::newRow("other empty") << "sep=9\nsepother=\n" << true << "";
    QTest::newRow("spreadsheet") << "type=1\n" << false << ",";
}

void ListExportTest::format()
{
    QFETCH(QString, settings);
    QFETCH(bool, delimited);
    QFETCH(QString, separator);
    const QString path = dir_.filePath("configinfo.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(("[Sys]\n" + settings).toUtf8());
    f.close();
    const ExportFormat fmt = ReadExportFormat(IniSettings(path));
    QCOMPARE(fmt.delimited, delimited);
    QCOMPARE(fmt.separator, separator);
}

void ListExportTest::columns_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("columns");
    QTest::newRow("all") << "0,1,2" << true << QList<int>{0, 1, 2};
    QTest::newRow("up to the first -1") << "0,7,1,-1,3" << true << QList<int>{0, 7, 1};
    QTest::newRow("twice") << "2,2" << true << QList<int>{2, 2};
    QTest::newRow("blanks") << " 0 , 1 " << true << QList<int>{0, 1};
    QTest::newRow("first is -1") << "-1,7,1" << true << QList<int>{};
    QTest::newRow("not a number") << "0,x,1" << false << QList<int>{};
    QTest::newRow("outside the table") << "0,17" << false << QList<int>{};
    QTest::newRow("below -1") << "0,-2" << false << QList<int>{};
    QTest::newRow("empty entry") << "0,,1" << false << QList<int>{};
}

void ListExportTest::columns()
{
    QFETCH(QString, setting);
    QFETCH(bool, ok);
    QFETCH(QList<int>, columns);
    QList<int> got;
    QCOMPARE(ExportColumnList(setting, 17, &got), ok);
    if (ok)
        QCOMPARE(got, columns);
}

// Values go out as they are, GBK, CR LF; no rows give an empty file.
void ListExportTest::file()
{
    const QString path = dir_.filePath("盘点明细-20261212101010.TXT");
    ExportResult r = WriteDelimitedFile(path, ";", Rows({{"6901", "电饭煲", "2"}, {"a,b", "", "1.5"}}));
    QVERIFY(r.Ok());
    QCOMPARE(ReadBack(path), QString("6901;电饭煲;2\r\na,b;;1.5\r\n"));
    r = WriteDelimitedFile(path, ",", Rows({}));
    QCOMPARE(r.status, ExportStatus::Written);
    QCOMPARE(ReadBack(path), QString());
}

void ListExportTest::quoting_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain stays") << "," << QStringList{"6901", "电饭煲", "2.5"} << "6901,电饭煲,2.5";
    QTest::newRow("comma") << "," << QStringList{"6901", "电饭煲,大", "2"} << "6901,\"电饭煲,大\",2";
    QTest::newRow("comma under another separator") << ";" << QStringList{"a,b", "c"} << "a,b;c";
    QTest::newRow("semicolon") << ";" << QStringList{"a;b", "c"} << "\"a;b\";c";
    QTest::newRow("tab") << "\t" << QStringList{"a\tb", "c"} << "\"a\tb\"\tc";
    QTest::newRow("blank") << " " << QStringList{"电饭煲 大", "c"} << "\"电饭煲 大\" c";
    QTest::newRow("double quote") << "," << QStringList{"15\"屏", "c"} << "\"15\"\"屏\",c";
    QTest::newRow("line break") << "," << QStringList{"a\r\nb", "c"} << "\"a\r\nb\",c";
    QTest::newRow("own separator") << "~~" << QStringList{"a~", "b"} << "\"a~\"~~b";
    QTest::newRow("no separator") << "" << QStringList{"a,b", "c"} << "a,bc";
    QTest::newRow("empty cells") << "," << QStringList{"", "", ""} << ",,";
}

// A value holding the separator, a quote or a line break comes back whole
// from a reader that knows RFC 4180; any other line is written as before.
void ListExportTest::quoting()
{
    QFETCH(QString, separator);
    QFETCH(QStringList, cells);
    QFETCH(QString, line);
    const QString path = dir_.filePath("quoted.TXT");
    QVERIFY(WriteDelimitedFile(path, separator, Rows({cells, {"x"}})).Ok());
    QCOMPARE(ReadBack(path), line + "\r\nx\r\n");
}

void ListExportTest::tabTextOneRecordALine_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("line");
    QTest::newRow("LF") << QStringList{"ERROR:  refused\nCONTEXT: PL/pgSQL", "c"} << "ERROR:  refused CONTEXT: PL/pgSQL\tc";
    QTest::newRow("CR") << QStringList{"a\rb", "c"} << "a b\tc";
    QTest::newRow("CR LF") << QStringList{"a\r\nb", "c"} << "a b\tc";
    QTest::newRow("LF LF") << QStringList{"a\n\nb", "c"} << "a  b\tc";
    QTest::newRow("LF CR") << QStringList{"a\n\rb", "c"} << "a  b\tc";
    QTest::newRow("break at the ends") << QStringList{"\r\na\n", "\r"} << " a \t ";
    QTest::newRow("break and quote") << QStringList{"15\"\n屏", "c"} << "\"15\"\" 屏\"\tc";
    QTest::newRow("break and tab") << QStringList{"a\tb\nc", "d"} << "\"a\tb c\"\td";
}

// A tab text holds one record a line: a line break inside a field is
// written as a space, whichever break it is; the rest as before.
void ListExportTest::tabTextOneRecordALine()
{
    QFETCH(QStringList, cells);
    QFETCH(QString, line);
    const QString path = dir_.filePath("tab.TXT");
    QVERIFY(WriteDelimitedFile(path, "\t", Rows({cells, {"x", "y"}})).Ok());
    QCOMPARE(ReadBack(path), line + "\r\nx\ty\r\n");
}

void ListExportTest::unwritable_data()
{
    QTest::addColumn<QString>("path");
    // A regular file in place of the folder: refused even to root.
    QFile blocker(dir_.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::newRow("folder is a file") << dir_.filePath("blocker/x.TXT");
    QTest::newRow("no such folder") << dir_.filePath("none/x.TXT");
}

// A file that cannot be written is a failure with its reason, never "done",
// and an older file of that name stays as it was.
void ListExportTest::unwritable()
{
    QFETCH(QString, path);
    const ExportResult r = WriteDelimitedFile(path, ",", Rows({{"a"}}));
    QCOMPARE(r.status, ExportStatus::Failed);
    QVERIFY(r.message.startsWith("导出文件失败"));
    QVERIFY(!QFile::exists(path));
}

void ListExportTest::sortedListKeepsItsOrder_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("delimited");
    test::KindRows("text", true);
    test::KindRows("spreadsheet", false);
}

// A list sorted by a title click exports in the order shown; a value with a
// comma stays one cell; a cancel or an unwritable folder leaves no file and
// never says "导出完成".
void ListExportTest::sortedListKeepsItsOrder()
{
    QFETCH(int, kind);
    QFETCH(bool, delimited);
    const QString base = dir_.filePath(QString("k%1%2").arg(kind).arg(delimited));
    QVERIFY(QDir().mkpath(base));
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), base, &error), qPrintable(error));
    // The fresh CK001 has a one-space address, which a spreadsheet cell trims.
    QVERIFY(db.Exec("DELETE FROM STORE").Ok());
    for (const QString &n : {"b仓", "a,仓", "c仓", "A仓", "b仓"})
        QVERIFY(db.Exec("INSERT INTO STORE(仓库,地址) VALUES(?,?)", {n, QString("路,%1").arg(n)}).Ok());
    PagedQueryModel m(db);
    QVERIFY(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}));
    QVERIFY(m.SortBy("仓库", Qt::DescendingOrder));
    QList<QStringList> shown;
    for (int r = 0; r < m.rowCount(); ++r)
        shown << QStringList{m.Value(r, "编号").toString(), m.Value(r, "仓库").toString(),
                             m.Value(r, "地址").toString()};

    ListExport what{"STORE", {"编号", "仓库", "地址"}, {delimited, "\t"}, base + "/仓库-20261212120000"};
    const QString file = what.fileBase + (delimited ? ".TXT" : ".xlsx");
    ExportResult r = ExportList(m, what, {}, IniSettings(base + "/none.ini"));
    QCOMPARE(ExportOutcomeText(r), QString("导出完成"));
    // Read back with the import readers, which take the first line holding
    // a value as their header: warehouses have no header line.
    const SheetReadResult t = delimited ? ReadTabText(file) : ReadSpreadsheet(file);
    QVERIFY2(t.ok, qPrintable(t.error));
    QList<QStringList> read{t.table.header};
    for (const QStringList &row : t.table.rows)
        read << row;
    QCOMPARE(read, shown);
    QVERIFY(shown.first().at(1) == "c仓");

    // A cancel after two rows: no file, and the older one stays as it was.
    const QByteArray before = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    r = ExportList(m, what, {}, IniSettings(base + "/none.ini"), [](int rows) { return rows < 2; });
    QCOMPARE(r.status, ExportStatus::Failed);
    QVERIFY(ExportOutcomeText(r) != "导出完成");
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);

    what.fileBase = base + "/none/仓库";
    r = ExportList(m, what, {}, IniSettings(base + "/none.ini"));
    QVERIFY(ExportOutcomeText(r) != "导出完成");

    // Nothing to export: an empty text file, or no spreadsheet; both are done.
    QVERIFY(m.SetQuery("SELECT * FROM STORE WHERE 1 = 0", {}, {"编号"}));
    what.fileBase = base + "/empty";
    r = ExportList(m, what, {}, IniSettings(base + "/none.ini"));
    QCOMPARE(ExportOutcomeText(r), QString("导出完成"));
    QCOMPARE(QFile::exists(what.fileBase + (delimited ? ".TXT" : ".xlsx")), delimited);
}

void ListExportTest::besideKeepsTheBytes_data()
{
    KindsAndFormats();
}

// The pass on a thread and connection of its own writes what the list's own
// pass writes: an empty field name, a field the result lacks, the sort.
void ListExportTest::besideKeepsTheBytes()
{
    QFETCH(int, kind);
    QFETCH(bool, delimited);
    const QString folder = FolderFor(dir_, "bytes");
    PagedQueryModel m(Seeded(kind));
    QVERIFY(m.SetQuery("SELECT * FROM EXPX", {}, {"编号"}));
    QVERIFY(m.SortBy("价", Qt::DescendingOrder));
    QVERIFY(m.CanReadBeside());
    const IniSettings settings(folder + "/none.ini");
    // PL: a sheet with a header line of its own, so the reader takes no row for it.
    ListExport what{"PL", {"编号", "名称", "", "价", "NOSUCH", "备注"}, {delimited, ";"}, folder + "/here"};
    const ExportResult here = ExportList(m, what, {}, settings);
    QCOMPARE(ExportOutcomeText(here), QString("导出完成"));
    what.fileBase = folder + "/beside";
    QThread *passThread = nullptr;
    ExportWatch watch;
    watch.afterRow = [&](int) {
        passThread = QThread::currentThread();
        return true;
    };
    const ExportResult beside = ExportListBeside(m, what, {}, settings, watch);
    QCOMPARE(ExportOutcomeText(beside), QString("导出完成"));
    QVERIFY(passThread && passThread != QThread::currentThread());
    if (delimited) {
        QCOMPARE(Bytes(beside.path), Bytes(here.path));
        QVERIFY(ReadBack(here.path).endsWith("\r\n4;洗衣机\t大;;-12.5;;路,1号\r\n"));
    } else {
        // A workbook holds its time of making: compared by its cells.
        const SheetReadResult a = ReadSpreadsheet(here.path), b = ReadSpreadsheet(beside.path);
        QVERIFY2(a.ok && b.ok, qPrintable(a.error + b.error));
        QCOMPARE(b.table.header, a.table.header);
        QCOMPARE(b.table.rows, a.table.rows);
        QCOMPARE(a.table.rows.size(), 4);
    }
}

void ListExportTest::besideCancelLeavesNothing_data()
{
    KindsAndFormats();
}

// A cancel at the first row, with the row already in the writer: no file and
// no temporary beside it.
void ListExportTest::besideCancelLeavesNothing()
{
    QFETCH(int, kind);
    QFETCH(bool, delimited);
    const QString folder = FolderFor(dir_, "cancel");
    PagedQueryModel m(Seeded(kind));
    QVERIFY(m.SetQuery("SELECT * FROM EXPX", {}, {"编号"}));
    std::atomic<bool> cancel{false};
    int rowsSeen = 0;
    ExportWatch watch;
    watch.cancel = &cancel;
    watch.afterRow = [&](int rows) {
        rowsSeen = rows;
        cancel = true;
        return true;
    };
    const ListExport what{"STORE", {"编号", "名称"}, {delimited, ","}, folder + "/x"};
    const ExportResult r = ExportListBeside(m, what, {}, IniSettings(folder + "/none.ini"), watch);
    QCOMPARE(rowsSeen, 1);
    QCOMPARE(r.status, ExportStatus::Failed);
    QVERIFY(ExportOutcomeText(r) != "导出完成");
    QCOMPARE(FilesIn(folder), QStringList());
}

void ListExportTest::besideRefusedStatement_data()
{
    KindsAndFormats();
}

// The table gone between the query and the export: a failure, never
// "导出完成", and no file.
void ListExportTest::besideRefusedStatement()
{
    QFETCH(int, kind);
    QFETCH(bool, delimited);
    const QString folder = FolderFor(dir_, "refused");
    DbGateway &db = Seeded(kind);
    QVERIFY(db.Exec("CREATE TABLE GONE (编号 INTEGER)").Ok());
    QVERIFY(db.Exec("INSERT INTO GONE VALUES (1)").Ok());
    PagedQueryModel m(db);
    QVERIFY(m.SetQuery("SELECT * FROM GONE", {}, {"编号"}));
    QVERIFY(db.Exec("DROP TABLE GONE").Ok());
    const ListExport what{"STORE", {"编号"}, {delimited, ","}, folder + "/x"};
    const ExportResult r = ExportListBeside(m, what, {}, IniSettings(folder + "/none.ini"));
    QCOMPARE(r.status, ExportStatus::Failed);
    QVERIFY(ExportOutcomeText(r) != "导出完成");
    QCOMPARE(FilesIn(folder), QStringList());
}

void ListExportTest::besideLeavesTheLoopTurning_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("text");
}

// A timer of this thread fires while the pass stands at its first row of
// several hundred: the export does not hold the event loop.  The pass waits
// for the tick; the wait's limit only keeps a regression from hanging.
void ListExportTest::besideLeavesTheLoopTurning()
{
    QFETCH(int, kind);
    const QString folder = FolderFor(dir_, "loop");
    DbGateway &db = Seeded(kind);
    QVERIFY(db.Exec("CREATE TABLE MANY (编号 INTEGER, 名称 TEXT)").Ok());
    {
        DbTransaction tx(db);
        for (int i = 0; i < 500; ++i)
            QVERIFY(db.Exec("INSERT INTO MANY VALUES (?, ?)", {i, QString("第%1行").arg(i)}).Ok());
        QVERIFY(tx.Commit());
    }
    PagedQueryModel m(db);
    QVERIFY(m.SetQuery("SELECT * FROM MANY", {}, {"编号"}));
    std::atomic<int> ticks{0};
    QSemaphore ticked;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
        if (ticks.fetch_add(1) == 0)
            ticked.release();
    });
    timer.start(0);
    bool tickDuringPass = false;
    QList<int> shown;
    ExportWatch watch;
    watch.shown = [&](int rows) { shown << rows; };
    watch.afterRow = [&](int rows) {
        if (rows == 1)
            tickDuringPass = ticked.tryAcquire(1, 60000);
        return true;
    };
    const ListExport what{"STORE", {"编号", "名称"}, {true, ","}, folder + "/many"};
    const ExportResult r = ExportListBeside(m, what, {}, IniSettings(folder + "/none.ini"), watch);
    timer.stop();
    QCOMPARE(ExportOutcomeText(r), QString("导出完成"));
    QVERIFY(tickDuringPass);
    QVERIFY(ticks.load() > 0);
    // The progress came to this thread, rows so far.
    QVERIFY(!shown.isEmpty());
    QVERIFY(shown.first() >= 1 && shown.last() <= 500);
    QCOMPARE(ReadBack(r.path).count("\r\n"), 500);
    QVERIFY(db.Exec("DROP TABLE MANY").Ok());
}


void ListExportTest::figuresAndModeOfTheFile_data()
{
    KindsAndFormats();
}

// A spreadsheet gets the list's figures as numbers (its user sums them) and
// its text as text; every export, text or spreadsheet, is readable by others
// (0644) while the program's own files stay private (umask 077).
void ListExportTest::figuresAndModeOfTheFile()
{
    QFETCH(int, kind);
    QFETCH(bool, delimited);
    const QString folder = FolderFor(dir_, "figures");
    PagedQueryModel m(Seeded(kind));
    QVERIFY(m.SetQuery("SELECT * FROM EXPX", {}, {"编号"}));
    const ListExport what{"PL", {"编号", "名称", "价", "备注"}, {delimited, ","}, folder + "/list"};
    const mode_t oldMask = ::umask(077);
    const ExportResult r = ExportListBeside(m, what, {}, IniSettings(folder + "/none.ini"));
    ::umask(oldMask);
    QCOMPARE(ExportOutcomeText(r), QString("导出完成"));
    QCOMPARE(test::FileMode(r.path), 0644);
    if (delimited)
        return;
    QStringList rows;
    for (const QString &cell : test::XlsxCellTypes(r.path))
        if (!cell.startsWith("A1 ") && !cell.startsWith("B1 "))
            rows << cell;
    QCOMPARE(rows, QStringList({"A2 n 1", "B2 s", "C2 n 1500.25", "A3 n 2", "B3 s", "C3 n 1e-06", "A4 n 3", "C4 n 3",
                                "D4 s", "A5 n 4", "B5 s", "C5 n -12.5", "D5 s"}));
}

QTEST_GUILESS_MAIN(ListExportTest)
#include "test_list_export.moc"
