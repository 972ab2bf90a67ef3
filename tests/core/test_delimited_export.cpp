// The delimited export: format settings, column lists, the file as written,
// and the order of a sorted list carried into the file.
#include "core/delimited_export.h"
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "db/paged_query_model.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;

namespace {
// Turns fixed rows into a RowFeed: each row goes to the callback in order, and the walk stops at
// the first row the callback refuses.
RowFeed Rows(const QList<QStringList> &rows)
{
    return [rows](const std::function<bool(const QStringList &)> &row) {
        for (const QStringList &r : rows)
            if (!row(r))
                return;
    };
}

QString ReadBack(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? FromGbk(f.readAll()) : QString("<none>");
}
} // namespace

class DelimitedExportTest : public QObject {
    Q_OBJECT
private slots:
    void format_data();
    void format();
    void columns_data();
    void columns();
    void file();
    void unwritable_data();
    void unwritable();
    void sortedListKeepsItsOrder_data();
    void sortedListKeepsItsOrder();

private:
    QTemporaryDir dir_;
};

void DelimitedExportTest::format_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("delimited");
    QTest::addColumn<QString>("separator");
    // With no settings the export is delimited, with a comma.
    QTest::newRow("defaults") << "" << true << ",";
    QTest::newRow("semicolon") << "type=0\nsep=1\n" << true << ";";
    QTest::newRow("tab") << "sep=2\n" << true << "\t";
    QTest::newRow("blank") << "sep=3\n" << true << " ";
    // A sep value other than 0 to 3 takes the separator from sepother, which may be several
    // characters; without sepother it is “~”, and an empty sepother gives an empty separator.
    QTest::newRow("other") << "sep=5\nsepother=#|\n" << true << "#|";
    QTest::newRow("other default") << "sep=-1\n" << true << "~";
    QTest::newRow("other empty") << "sep=9\nsepother=\n" << true << "";
    // type=1 turns the delimited format off, and the separator still reads as its default.
    QTest::newRow("spreadsheet") << "type=1\n" << false << ",";
}

void DelimitedExportTest::format()
{
    QFETCH(QString, settings);
    QFETCH(bool, delimited);
    QFETCH(QString, separator);
    const QString path = dir_.filePath("configinfo.ini");
    QFile f(path);
    // Truncate makes each row's settings replace the previous row's, since all rows share the same
    // folder.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(("[Sys]\n" + settings).toUtf8());
    f.close();
    const ExportFormat fmt = ReadExportFormat(IniSettings(path));
    QCOMPARE(fmt.delimited, delimited);
    QCOMPARE(fmt.separator, separator);
}

void DelimitedExportTest::columns_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("columns");
    QTest::newRow("all") << "0,1,2" << true << QList<int>{0, 1, 2};
    // The list is read up to the first -1 and the rest is ignored, so “-1,7,1” gives an empty list
    // that still counts as valid.
    QTest::newRow("up to the first -1") << "0,7,1,-1,3" << true << QList<int>{0, 7, 1};
    QTest::newRow("twice") << "2,2" << true << QList<int>{2, 2};
    QTest::newRow("blanks") << " 0 , 1 " << true << QList<int>{0, 1};
    QTest::newRow("first is -1") << "-1,7,1" << true << QList<int>{};
    QTest::newRow("not a number") << "0,x,1" << false << QList<int>{};
    // 17 columns are passed below, so valid numbers run from 0 to 16, and 17 makes the whole
    // setting fail.
    QTest::newRow("outside the table") << "0,17" << false << QList<int>{};
    QTest::newRow("below -1") << "0,-2" << false << QList<int>{};
    // An empty entry fails rather than being skipped.
    QTest::newRow("empty entry") << "0,,1" << false << QList<int>{};
}

void DelimitedExportTest::columns()
{
    QFETCH(QString, setting);
    QFETCH(bool, ok);
    QFETCH(QList<int>, columns);
    QList<int> got;
    // The third argument receives the columns, and it is compared only on success.
    QCOMPARE(ExportColumnList(setting, 17, &got), ok);
    if (ok)
        QCOMPARE(got, columns);
}

// Values go out as they are, GBK, CR LF; no rows give an empty file.
void DelimitedExportTest::file()
{
    const QString path = dir_.filePath("盘点明细-20261212101010.TXT");
    // Values are written without quoting, so “a,b” stays whole under “;”, and an empty value
    // leaves two separators side by side.
    ExportResult r = WriteDelimitedFile(path, ";", Rows({{"6901", "电饭煲", "2"}, {"a,b", "", "1.5"}}));
    QVERIFY(r.Ok());
    QCOMPARE(ReadBack(path), QString("6901;电饭煲;2\r\na,b;;1.5\r\n"));
    // An empty feed still counts as written and leaves an empty file, not a missing one.
    r = WriteDelimitedFile(path, ",", Rows({}));
    QCOMPARE(r.status, ExportStatus::Written);
    QCOMPARE(ReadBack(path), QString());
}

void DelimitedExportTest::unwritable_data()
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
void DelimitedExportTest::unwritable()
{
    QFETCH(QString, path);
    const ExportResult r = WriteDelimitedFile(path, ",", Rows({{"a"}}));
    QCOMPARE(r.status, ExportStatus::Failed);
    QVERIFY(r.message.startsWith("导出文件失败"));
    // Nothing at all is left at the path.
    QVERIFY(!QFile::exists(path));
}

void DelimitedExportTest::sortedListKeepsItsOrder_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("by name, descending");
}

void DelimitedExportTest::sortedListKeepsItsOrder()
{
    QFETCH(int, kind);
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), dir_.path(), &error), qPrintable(error));
    // The names include a repeat, a comma inside a name and two cases of one letter, so the file
    // must follow the model's own order.
    const QStringList names = {"b仓", "a,仓", "c仓", "A仓", "b仓"};
    for (const QString &n : names)
        QVERIFY(db.Exec("INSERT INTO STORE(仓库,地址) VALUES(?,'x')", {n}).Ok());
    PagedQueryModel m(db);
    QVERIFY(m.SetQuery("SELECT * FROM STORE", {}, {"编号"}));
    QVERIFY(m.SortBy("仓库", Qt::DescendingOrder));
    QString shown;
    // The list as shown, row by row, in the tab and CR LF form the writer produces, is what the
    // file must equal.
    for (int r = 0; r < m.rowCount(); ++r)
        shown += m.Value(r, "编号").toString() + "\t" + m.Value(r, "仓库").toString() + "\r\n";
    const QString path = dir_.filePath(QString("仓库-%1.TXT").arg(kind));
    // The feed walks each row of the sorted model through ForEachRow and passes back the writer's
    // answer, so a refused row ends the walk.
    const ExportResult r = WriteDelimitedFile(path, "\t", [&](const std::function<bool(const QStringList &)> &row) {
        m.ForEachRow([&](const QSqlRecord &rec) { return row({rec.value("编号").toString(), rec.value("仓库").toString()}); });
    });
    QVERIFY(r.Ok());
    QCOMPARE(ReadBack(path), shown);
    // In descending order “c仓” must come before “b仓”, which shows the sort took effect and the
    // check above is not between two unsorted lists.
    QVERIFY(shown.indexOf("c仓") < shown.indexOf("b仓"));
}

QTEST_GUILESS_MAIN(DelimitedExportTest)
#include "test_delimited_export.moc"
