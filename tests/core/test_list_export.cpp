// The delimited export: format settings, column lists, the file as written,
// and the order of a sorted list carried into the file.
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/list_export.h"
#include "core/spreadsheet_reader.h"
#include "db/paged_query_model.h"
#include "test_support.h"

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
} // namespace

class ListExportTest : public QObject
{
    Q_OBJECT
  private slots:
    void format_data();
    void format();
    void columns_data();
    void columns();
    void file();
    void quoting_data();
    void quoting();
    void unwritable_data();
    void unwritable();
    void sortedListKeepsItsOrder_data();
    void sortedListKeepsItsOrder();

  private:
    QTemporaryDir dir_;
};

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

QTEST_GUILESS_MAIN(ListExportTest)
#include "test_list_export.moc"
