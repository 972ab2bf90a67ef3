// The transfer, order-check and stocktake forms rendered to PDF and read back
// with pdftotext and pdfinfo.  Set VKT_KEEP_PRINTS to a folder to keep the
// PDFs and a PNG of each form's first page for a look.
#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "pdf_text.h"
#include "printing/print_settings.h"
#include "printing/stock_layouts.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;
using namespace vkt::test;

namespace
{

QString Squeeze(QString s)
{
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

// The order lines are a paged list; the others plain queries.
ReportData DataOf(LoginSession &s, StockDocKind kind)
{
    // The order-check form reads the YD query and transfer reads YK; every other kind, which here
    // means stocktake, falls through to the PD query.
    if (kind == StockDocKind::OrderCheck)
        return StockData(kind, s.YD_ADOQuery);
    return StockData(kind, kind == StockDocKind::Transfer ? s.YK_ADOQuery : s.PD_ADOQuery);
}

} // namespace

// Qt test suite whose temporary folder and login session are built once in initTestCase and shared
// by every test function. Any test that reopens the queries on another document must put DH7 back
// afterwards.
class StockPrintTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();

    void forms_data();
    void forms();
    void remarkRules_data();
    void remarkRules();
    void checkTotalsUnderTheirColumns();
    void hundredLines_data();
    void hundredLines();
    void paperFollowsEachPrint_data();
    void paperFollowsEachPrint();
    void pageKindsWithoutForm_data();
    void pageKindsWithoutForm();

  private:
    void OpenDocuments(int lines);
    QString Render(StockDocKind kind, int pageKind, const StockPrintValues &v, const QString &name,
                   StockPrintPlan *planOut = nullptr);
    // Owns the temporary folder that holds the settings file and the fresh database. It lives for
    // the whole run, so the PDFs written by Render accumulate in it.
    std::unique_ptr<TempDataFolder> folder_;
    std::unique_ptr<LoginSession> session_;
};

void StockPrintTest::initTestCase()
{
    folder_ = std::make_unique<TempDataFolder>();
    // Only the transfer (YK3) and order-check (YD3) titles are set. PD3 is left unset so the
    // stocktake forms show the default title.
    folder_->WriteSettings(QStringLiteral("[Sys]\nYK3=移库标题公司\nYD3=验单标题公司\n"));
    session_ = std::make_unique<LoginSession>();
    QString error;
    // A failure aborts initTestCase and reports the driver's error text.
    QVERIFY2(OpenFreshDatabase(session_->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    session_->ViewSql = ViewSqlTexts();
    // Captions as the interface settings may leave them, with blanks around.
    session_->ColumnCaptions[0] = QStringLiteral("商品条码");
    // The padded caption checks that forms cope with blanks around a caption.
    session_->ColumnCaptions[1] = QStringLiteral(" 品名 ");
    session_->ColumnCaptions[2] = QStringLiteral("型号编码");
    DbGateway &db = session_->Db();
    auto exec = [&](const QString &sql, const QVariantList &v) {
        DbResult r = db.Exec(sql, v);
        QVERIFY2(r.Ok(), qPrintable(r.errorText));
    };
    exec(QStringLiteral("INSERT INTO JBZL (条码,名称,货号) VALUES (?,?,?)"), {"P001", "电冰箱", "BX-1"});
    exec(QStringLiteral("INSERT INTO JBZL (条码,名称,货号) VALUES (?,?,?)"), {"P002", "洗衣机", "XY-2"});
    exec(QStringLiteral("INSERT INTO YG (员工编号,员工姓名,密码) VALUES (?,?,?)"), {"07", "张三", "x"});
    const QString t = QStringLiteral("2026-12-01 09:30:00");
    // 102 rows go into each table. Rows 0 and 1 form document DH7 (P001, then P002), and rows 2 to
    // 101 form DH8, giving the 100-line document. Quantities grow with i, so DH7 sums to 2+3=5 for
    // the transfer, 5+6=11 expected and 4+5=9 scanned for the check, and 10.5+11.5=22 for the
    // stocktake.
    for (int i = 0; i < 102; ++i) {
        // Even rows get P001 and odd rows get P002, so both products appear on every page.
        const QString code = i % 2 ? QStringLiteral("P002") : QStringLiteral("P001");
        const QString doc = i < 2 ? QStringLiteral("DH7") : QStringLiteral("DH8");
        exec(QStringLiteral("INSERT INTO YK (条码,数量,移库时间,移库单号,原仓库,目的仓库,员工编号,编码) "
                            "VALUES (?,?,?,?,?,?,?,?)"),
             {code, 2.0 + i, t, doc, "CK001", "CK002", "07", code});
        exec(QStringLiteral("INSERT INTO YD (条码,应扫数量,已扫数量,时间,单据,员工编号,编码) VALUES (?,?,?,?,?,?,?)"),
             {code, 5.0 + i, 4.0 + i, t, doc, "07", code});
        exec(QStringLiteral("INSERT INTO PD (条码,盘点库存,仓库,单号,盘点时间,员工编号,编码) VALUES (?,?,?,?,?,?,?)"),
             {code, 10.5 + i, "CK001", doc, t, "07", code});
    }
    // The default state for all tests is the two-line document DH7.
    OpenDocuments(2);
}

// The query windows' data sets on DH7 (two lines) or DH8 (100 lines).
void StockPrintTest::OpenDocuments(int lines)
{
    // Any count other than 2 selects DH8. Each query is ordered by 编号 so the rows print in a fixed
    // order.
    const QString doc = lines == 2 ? QStringLiteral("DH7") : QStringLiteral("DH8");
    LoginSession &s = *session_;
    QVERIFY(s.OpenQuery(s.YK_ADOQuery, s.ViewSql.value("YK") + QStringLiteral(" WHERE 移库单号 = ? ORDER BY YK.编号"),
                        {doc}));
    QVERIFY(
        s.OpenQuery(s.YD_ADOQuery, s.ViewSql.value("YD") + QStringLiteral(" WHERE 单据 = ? ORDER BY YD.编号"), {doc}));
    QVERIFY(
        s.OpenQuery(s.PD_ADOQuery, s.ViewSql.value("PD") + QStringLiteral(" WHERE 单号 = ? ORDER BY PD.编号"), {doc}));
}

// Applies the session's column captions to the shared forms, plans the print, then exports the
// planned form to PDF with the data set matching the kind. It returns an empty string when the
// plan has no form or the export fails. The plan is copied out before that check, so callers can
// inspect a null form.
QString StockPrintTest::Render(StockDocKind kind, int pageKind, const StockPrintValues &v, const QString &name,
                               StockPrintPlan *planOut)
{
    // The forms come back by reference, so one print's settings could carry into the next.
    // paperFollowsEachPrint checks that the paper does not.
    StockForms &forms = StockReportForms();
    SetStockCaptions(forms, session_->ColumnCaptions);
    const StockPrintPlan plan = PlanStockPrint(forms, kind, pageKind, v);
    if (planOut)
        *planOut = plan;
    if (!plan.form)
        return QString();
    // Reusing a name overwrites the earlier PDF in the folder.
    const QString pdf = folder_->File(name + QStringLiteral(".pdf"));
    QString error;
    if (!plan.form->ExportPdf(DataOf(*session_, kind), plan.paper, pdf, &error)) {
        qWarning("%s", qPrintable(error));
        return QString();
    }
    return pdf;
}

void StockPrintTest::forms_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<double>("widthMm");
    QTest::addColumn<double>("lengthMm");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");
    // Strings that every form must show, whatever the kind or paper.
    const QStringList head = {
        "单号：DH7", "负责人：张三", "打印时间：2026-12-02 10:00:00", "调拨一批", "P001", "电冰箱", "P002", "洗衣机"};
    // Page kind 0 gives A4 at 210 by 297 mm, and page kind 1 gives the 240 by 140 mm continuous
    // form. The transfer forms never print the model code BX-1.
    QTest::newRow("transfer A4") << int(StockDocKind::Transfer) << 0 << 210.0 << 297.0
                                 << head + QStringList{"移库标题公司", "移库单据", "商品条码",  " 品名 ",    "原仓库",
                                                       "目的仓库",     "移库时间", "数量",      "CK001",     "CK002",
                                                       "2026-12-01",   "09:30:00", "总数量：5", "备注：走廊"}
                                 << QStringList{"BX-1"};
    QTest::newRow("transfer 241") << int(StockDocKind::Transfer) << 1 << 240.0 << 140.0
                                  << head + QStringList{"移库标题公司", "移库单据",  "商品条码", "品名",
                                                        "原仓库",       "目的仓库",  "数量",     "移库时间",
                                                        "总数量：5",    "备注：走廊"}
                                  << QStringList{"BX-1"};
    // The A4 check form prints separate expected and scanned totals and no 合计. The 241 form
    // instead prints 合计 followed by 11 and 9, which reads 合计：119 once whitespace is squeezed out.
    QTest::newRow("check A4") << int(StockDocKind::OrderCheck) << 0 << 210.0 << 297.0
                              << head + QStringList{"验单标题公司",  "验单明细",  "商品条码", "品名",
                                                    "应扫数量",      "已扫数量",  "验单时间", "应扫总数量：11",
                                                    "已扫总数量：9", "备注：走廊"}
                              << QStringList{"合计"};
    QTest::newRow("check 241") << int(StockDocKind::OrderCheck) << 1 << 240.0 << 140.0
                               << head + QStringList{"验单标题公司", "验单单据",  "商品条码",  "品名",
                                                     "型号编码",     "BX-1",      "应扫数量",  "已扫数量",
                                                     "验单时间",     "合计：119", "备注：走廊"}
                               << QStringList{"应扫总数量"};
    // The stocktake A4 form takes its captions trimmed, and 条码 stays fixed.
    QTest::newRow("stocktake A4")
        << int(StockDocKind::Stocktake) << 0 << 210.0 << 297.0
        << head + QStringList{"青梧数据有限公司", "盘点明细", "条码", "品名", "型号编码",       "仓库",      "盘点时间",
                              "盘点库存",         "BX-1",     "10.5", "11.5", "盘点总库存：22", "备注：走廊"}
        << QStringList{"商品条码"};
    // An empty absent list means nothing is forbidden for this row.
    QTest::newRow("stocktake 241") << int(StockDocKind::Stocktake) << 1 << 240.0 << 140.0
                                   << head + QStringList{"青梧数据有限公司", "盘点单据",  "商品条码", "品名",
                                                         "型号编码",         "仓库",      "盘点库存", "盘点时间",
                                                         "盘点总库存：22",   "备注：走廊"}
                                   << QStringList{};
}

void StockPrintTest::forms()
{
    QFETCH(int, kind);
    QFETCH(int, pageKind);
    QFETCH(double, widthMm);
    QFETCH(double, lengthMm);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    const StockDocKind k = StockDocKind(kind);
    StockPrintValues v;
    v.title = ReadPrintTitle(IniSettings(), StockTitleKey(k)); // PD3 is not set: the default
    v.info = QStringLiteral("调拨一批");
    v.remark = QStringLiteral("走廊");
    // Each total matches the DH7 sums traced in initTestCase: 5, 11 and 22. The scanned total 9 is
    // used only by the check forms.
    v.total = k == StockDocKind::Transfer ? QStringLiteral("5") : k == StockDocKind::OrderCheck ? "11" : "22";
    v.scannedTotal = QStringLiteral("9");
    v.printTime = QStringLiteral("2026-12-02 10:00:00");
    // The name combines the data set name and the page kind, so each row writes and keeps its own
    // PDF.
    const QString name = QStringLiteral("stock-%1-%2").arg(StockDataSetName(k)).arg(pageKind);
    const QString pdf = Render(k, pageKind, v, name);
    QVERIFY(!pdf.isEmpty());
    Keep(pdf, name, true);
    const QString text = PdfText(pdf);
    // Both the expected and the forbidden strings are squeezed before searching, so the blanks
    // inside captions and prefixes do not matter.
    for (const QString &e : expected)
        QVERIFY2(text.contains(Squeeze(e)), qPrintable(e + QStringLiteral(" missing in ") + text));
    for (const QString &a : absent)
        QVERIFY2(!text.contains(Squeeze(a)), qPrintable(a + QStringLiteral(" should not be in ") + text));
    // Two lines always fit on one page. Page sizes are converted to millimetres and allowed half a
    // millimetre of tolerance.
    const QList<PageSize> sizes = PdfPageSizes(pdf);
    QCOMPARE(sizes.size(), 1);
    QVERIFY(qAbs(Mm(sizes[0].w) - widthMm) < 0.5);
    QVERIFY(qAbs(Mm(sizes[0].h) - lengthMm) < 0.5);
}

void StockPrintTest::remarkRules_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<QString>("remark");  // trimmed, as the dialog passes it
    QTest::addColumn<QString>("printed"); // QRLabel16; empty: nothing at all
    // Four blanks sit between 备 and 注, exactly as the label text is compared.
    const QString prefix = QStringLiteral("备    注：");
    // The transfer A4 and A5 forms leave the label empty when there is no remark, while the 241
    // transfer form prints the bare prefix. The other kinds print the prefix even without a
    // remark.
    QTest::newRow("transfer A4, empty") << int(StockDocKind::Transfer) << 0 << QString() << QString();
    QTest::newRow("transfer A4, given") << int(StockDocKind::Transfer) << 0 << "易碎" << prefix + "易碎";
    // Page kind 2 is the A5 paper (210 by 148 mm) also used in paperFollowsEachPrint.
    QTest::newRow("transfer A5, empty") << int(StockDocKind::Transfer) << 2 << QString() << QString();
    QTest::newRow("transfer 241, empty") << int(StockDocKind::Transfer) << 1 << QString() << prefix;
    QTest::newRow("check A4, empty") << int(StockDocKind::OrderCheck) << 0 << QString() << prefix;
    QTest::newRow("check 241, empty") << int(StockDocKind::OrderCheck) << 1 << QString() << prefix;
    QTest::newRow("stocktake A4, empty") << int(StockDocKind::Stocktake) << 0 << QString() << prefix;
    QTest::newRow("stocktake 241, empty") << int(StockDocKind::Stocktake) << 1 << QString() << prefix;
}

void StockPrintTest::remarkRules()
{
    QFETCH(int, kind);
    QFETCH(int, pageKind);
    QFETCH(QString, remark);
    QFETCH(QString, printed);
    StockPrintValues v;
    v.remark = remark;
    StockPrintPlan plan;
    const QString pdf = Render(StockDocKind(kind), pageKind, v, QStringLiteral("remark"), &plan);
    QVERIFY(plan.form);
    // The label's value is checked first, then the rendered text, so a wrong label and a wrong
    // print fail separately.
    QCOMPARE(plan.form->Label(QStringLiteral("QRLabel16")), printed);
    const QString text = PdfText(pdf);
    // With no remark, the word 备注 must not appear anywhere on the page.
    if (printed.isEmpty())
        QVERIFY2(!text.contains(QStringLiteral("备注")), qPrintable(text));
    else
        QVERIFY2(text.contains(Squeeze(printed)), qPrintable(text));
}

// "合计：" with the expected total under 应扫数量 and the scanned total under
// 已扫数量, in the summary band after the last row.
void StockPrintTest::checkTotalsUnderTheirColumns()
{
    StockPrintValues v;
    v.total = QStringLiteral("11");
    v.scannedTotal = QStringLiteral("9");
    StockPrintPlan plan;
    const QString pdf = Render(StockDocKind::OrderCheck, 1, v, QStringLiteral("check-totals"), &plan);
    QVERIFY(plan.form);
    const ReportLayout &L = plan.form->Layout();
    // Returns the x of the column-header element whose source is the caption, or -1.0 when none
    // matches, so a missing caption fails the comparison below.
    auto cellX = [&](const QString &caption) {
        for (const ReportElement &e : L.Band(BandKind::ColumnHeader)->elements)
            if (e.source == caption)
                return e.x;
        return -1.0;
    };
    // QRLabel11 carries the expected total and QRLabel13 the scanned total. Each must start at the
    // same x as its column caption.
    QCOMPARE(L.Named(QStringLiteral("QRLabel11"))->x, cellX(QStringLiteral("应扫数量")));
    QCOMPARE(L.Named(QStringLiteral("QRLabel13"))->x, cellX(QStringLiteral("已扫数量")));
    QVERIFY(L.Band(BandKind::Summary));
    // On paper: the totals follow "合计：" on one line, the expected one first.
    const QString layoutText = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, "-"});
    // MultilineOption lets $ match at each line end: 合计：, then 11, then 9, with nothing after.
    static const QRegularExpression line(QStringLiteral("合计：\\s+11\\s+9\\s*$"), QRegularExpression::MultilineOption);
    QVERIFY2(line.match(layoutText).hasMatch(), qPrintable(layoutText));
}

void StockPrintTest::hundredLines_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("totals"); // where the totals print
    QTest::newRow("transfer A4") << int(StockDocKind::Transfer) << 0 << "移库标题公司"
                                 << "目的仓库"
                                 << "every page";
    QTest::newRow("transfer 241") << int(StockDocKind::Transfer) << 1 << "移库标题公司"
                                  << "目的仓库"
                                  << "last page";
    QTest::newRow("check 241") << int(StockDocKind::OrderCheck) << 1 << "验单标题公司"
                               << "已扫数量"
                               << "last page";
    QTest::newRow("stocktake A4") << int(StockDocKind::Stocktake) << 0 << "青梧数据有限公司"
                                  << "盘点库存"
                                  << "every page";
}

// A document of 100 lines: title, document information and column captions on
// every page; the A4 forms carry the totals in the page header, the
// continuous forms once, after the last row.
void StockPrintTest::hundredLines()
{
    QFETCH(int, kind);
    QFETCH(int, pageKind);
    QFETCH(QString, title);
    QFETCH(QString, caption);
    QFETCH(QString, totals);
    // Switches to DH8, and DH7 is restored right after rendering, before any check can return
    // early and leave other tests on the long document.
    OpenDocuments(100);
    StockPrintValues v;
    v.title = ReadPrintTitle(IniSettings(), StockTitleKey(StockDocKind(kind)));
    v.info = QStringLiteral("长单据");
    // 4321 and 1234 are printed verbatim and appear nowhere in the data, so finding 4321 on a page
    // marks where the totals went.
    v.total = QStringLiteral("4321");
    v.scannedTotal = QStringLiteral("1234");
    const QString pdf = Render(StockDocKind(kind), pageKind, v, QStringLiteral("hundred"));
    OpenDocuments(2);
    QVERIFY(!pdf.isEmpty());
    const int pages = PdfPages(pdf);
    // A hundred lines must spill onto at least three pages.
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    for (int p = 1; p <= pages; ++p) {
        // Each page's text is read on its own, so a header missing from one page is caught.
        const QString text = PdfText(pdf, p, p);
        QVERIFY2(text.contains(title) && text.contains(QStringLiteral("长单据")) && text.contains(caption) &&
                     text.contains(QStringLiteral("单号：DH8")),
                 qPrintable(QStringLiteral("page %1: %2").arg(p).arg(text)));
        const bool hasTotals = text.contains(QStringLiteral("4321"));
        // For the every-page forms the totals must be on each page. For the last-page forms they
        // must appear only on the final page.
        QCOMPARE(hasTotals, totals == QLatin1String("every page") || p == pages);
    }
}

void StockPrintTest::paperFollowsEachPrint_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("transfer") << int(StockDocKind::Transfer);
    QTest::newRow("check") << int(StockDocKind::OrderCheck);
    QTest::newRow("stocktake") << int(StockDocKind::Stocktake);
}

// Page kind 2 twice, then 0: the last print is on A4 again.
void StockPrintTest::paperFollowsEachPrint()
{
    QFETCH(int, kind);
    // Each pair is a page kind and the paper length in millimetres that the print must have. The
    // width stays 210 throughout.
    const QList<QPair<int, double>> runs = {{2, 148}, {2, 148}, {0, 297}};
    // Printing A5 twice and then A4 through the same shared forms checks that the paper chosen by
    // one print does not stick to the next.
    for (const auto &[pageKind, length] : runs) {
        const QString pdf = Render(StockDocKind(kind), pageKind, {}, QStringLiteral("paper"));
        const QList<PageSize> sizes = PdfPageSizes(pdf);
        QCOMPARE(sizes.size(), 1);
        QVERIFY(qAbs(Mm(sizes[0].w) - 210) < 0.5);
        QVERIFY2(qAbs(Mm(sizes[0].h) - length) < 0.5, qPrintable(QString::number(Mm(sizes[0].h))));
    }
}

void StockPrintTest::pageKindsWithoutForm_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pageKind");
    // The 80 mm kind (3) has no stocktake or check form. The values -1 (nothing chosen) and 5 lie
    // outside the known kinds.
    QTest::newRow("stocktake 80mm") << int(StockDocKind::Stocktake) << 3;
    QTest::newRow("check 80mm") << int(StockDocKind::OrderCheck) << 3;
    QTest::newRow("transfer nothing chosen") << int(StockDocKind::Transfer) << -1;
    QTest::newRow("stocktake 5") << int(StockDocKind::Stocktake) << 5;
}

void StockPrintTest::pageKindsWithoutForm()
{
    QFETCH(int, kind);
    QFETCH(int, pageKind);
    StockPrintPlan plan;
    // Render returns empty before any export because the plan carries no form. Each kind must
    // still offer a non-empty refusal message.
    QVERIFY(Render(StockDocKind(kind), pageKind, {}, QStringLiteral("none"), &plan).isEmpty());
    QVERIFY(!plan.form);
    QVERIFY(!StockPageKindRefusal(StockDocKind(kind)).isEmpty());
}

// QTEST_MAIN supplies main. The moc include is needed because the Q_OBJECT class is declared in
// this source file.
QTEST_MAIN(StockPrintTest)
#include "test_stock_print.moc"
