// The header check of every import: each needed caption exactly once.
#include "core/import_header_map.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;

// Two kinds of checks: map tests the header matching alone on lists of captions, while files reads
// the sample import files whole and row by row and compares the two reads.
class ImportHeaderMapTest : public QObject
{
    Q_OBJECT
  private slots:
    void map_data();
    void map();
    void files_data();
    void files();
};

void ImportHeaderMapTest::map_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("needed");
    // For each needed caption, in the order needed, this is the header cell index it maps to; an
    // empty list means the header is refused, which map checks against m.ok.
    QTest::addColumn<QList<int>>("columns"); // empty: refused
    QTest::addColumn<QString>("problem");
    using L = QStringList;
    const L three = {"条码", "名称", "进价"};
    QTest::newRow("in order") << L{"条码", "名称", "进价"} << three << QList<int>{0, 1, 2} << "";
    // Worked case: 条码 sits at cell 3, 名称 at 4 and 进价 at 1, so columns is {3, 4, 1}; the cells 备注
    // and x are passed over.
    QTest::newRow("any order, extra columns")
        << L{"备注", "进价", "x", "条码", "名称"} << three << QList<int>{3, 4, 1} << "";
    // Blanks and tabs around a header cell are trimmed before matching, but the next row shows
    // that letter case must still match exactly.
    QTest::newRow("cells trimmed") << L{" 条码", "名称 ", "\t进价"} << three << QList<int>{0, 1, 2} << "";
    QTest::newRow("case counts") << L{"barcode", "名称"} << L{"Barcode", "名称"} << QList<int>{} << "缺少字段：Barcode";
    QTest::newRow("one missing") << L{"条码", "名称"} << three << QList<int>{} << "缺少字段：进价";
    QTest::newRow("named twice") << L{"条码", "名称", "进价", "名称"} << three << QList<int>{} << "重复字段：名称";
    // Both faults go in one message: missing captions first, in needed order and joined by 、, then
    // duplicates after ；.
    QTest::newRow("missing and twice") << L{"条码", "条码"} << three << QList<int>{}
                                       << "缺少字段：名称、进价；重复字段：条码";
    QTest::newRow("empty header") << L{} << three << QList<int>{} << "缺少字段：条码、名称、进价";
    // A caption needed twice takes two distinct cells: the first 备注 need gets cell 0 and the
    // second gets cell 2, giving {1, 0, 2}.
    QTest::newRow("two fields, one caption")
        << L{"备注", "条码", "备注"} << L{"条码", "备注", "备注"} << QList<int>{1, 0, 2} << "";
    // With one 备注 cell for two 备注 needs, the second need finds no free cell and is reported
    // missing.
    QTest::newRow("two fields, one caption, one cell")
        << L{"备注", "条码"} << L{"条码", "备注", "备注"} << QList<int>{} << "缺少字段：备注";
}

void ImportHeaderMapTest::map()
{
    QFETCH(QStringList, header);
    QFETCH(QStringList, needed);
    QFETCH(QList<int>, columns);
    QFETCH(QString, problem);
    const ImportHeaderMap m = MapImportHeader(header, needed);
    // A row passes exactly when its expected columns are non-empty, and its Problem() text must
    // then be empty.
    QCOMPARE(m.ok, !columns.isEmpty());
    QCOMPARE(m.Problem(), problem);
    if (m.ok)
        QCOMPARE(QList<int>(m.columns.begin(), m.columns.end()), columns);
}

void ImportHeaderMapTest::files_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("spreadsheet");
    QTest::addColumn<QStringList>("needed");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("firstName");
    const QString data = QStringLiteral(VKT_TEST_DATA_DIR "/");
    // firstName is the expected cell 0 of data row 0, which is the first needed caption, 名称.
    QTest::newRow("text") << data + "import_sample.txt" << false << QStringList{"名称", "条码"} << int(ImportFile::Read)
                          << "电饭煲";
    QTest::newRow("xlsx") << data + "import_sample.xlsx" << true << QStringList{"名称", "条码"} << int(ImportFile::Read)
                          << "空调 KFR-35";
    QTest::newRow("xls") << data + "import_sample.xls" << true << QStringList{"名称", "条码"} << int(ImportFile::Read)
                         << "电冰箱 BCD-215";
    QTest::newRow("caption missing") << data + "import_sample.txt" << false << QStringList{"条码", "进价"}
                                     << int(ImportFile::HeaderRefused) << "";
    QTest::newRow("no such file") << data + "none.txt" << false << QStringList{"条码"} << int(ImportFile::Unreadable)
                                  << "";
    // A tab text read as a spreadsheet counts as unreadable, not as a refused header.
    QTest::newRow("not a spreadsheet") << data + "import_sample.txt" << true << QStringList{"条码"}
                                       << int(ImportFile::Unreadable) << "";
}

void ImportHeaderMapTest::files()
{
    QFETCH(QString, file);
    QFETCH(bool, spreadsheet);
    QFETCH(QStringList, needed);
    QFETCH(int, outcome);
    QFETCH(QString, firstName);
    const ImportFile f =
        ReadImportFile(file, spreadsheet ? ImportFileKind::Spreadsheet : ImportFileKind::TabText, needed);
    QCOMPARE(int(f.outcome), outcome);
    // The error text is set only for an unreadable file; a refused header leaves it empty.
    QCOMPARE(f.error.isEmpty(), outcome != int(ImportFile::Unreadable));
    if (f.Ok())
        QCOMPARE(f.Cell(0, 0), firstName);

    // A row at a time: the needed cells of each row, trimmed, with the
    // file's row number; none when the header is refused or the file unread.
    QList<int> lines;
    QStringList firsts;
    // The row-by-row read must match the whole read in outcome, error and column mapping, but it
    // hands each row to the callback and keeps none in its table.
    const ImportFile rows = ReadImportFileRows(file, spreadsheet ? ImportFileKind::Spreadsheet : ImportFileKind::TabText,
                                               needed, [&](int line, const QStringList &cells) {
                                                   QCOMPARE(cells.size(), needed.size());
                                                   lines << line;
                                                   firsts << cells.at(0);
                                               });
    QCOMPARE(int(rows.outcome), outcome);
    QCOMPARE(rows.error, f.error);
    QCOMPARE(rows.map.columns, f.map.columns);
    QVERIFY(rows.table.rows.isEmpty());
    // Multiplying by int(f.Ok()) expects as many callbacks as whole-read rows on success and zero
    // otherwise.
    QCOMPARE(lines.size(), int(f.table.rows.size()) * int(f.Ok()));
    for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines.at(i), i + 2);
        QCOMPARE(firsts.at(i), f.Cell(i, 0));
    }
}

QTEST_GUILESS_MAIN(ImportHeaderMapTest)
#include "test_import_header_map.moc"
