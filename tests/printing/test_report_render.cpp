// Report forms and templates rendered to PDF and read back with pdftotext and
// pdfinfo.  Set VKT_KEEP_PRINTS to a folder to keep the PDFs for a look.
#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "printing/inbound_layouts.h"
#include "printing/outbound_layouts.h"
#include "printing/print_settings.h"
#include "printing/print_templates.h"
#include "printing/report_template_format.h"
#include "pdf_text.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQueryModel>
#include <QtTest>

using namespace vkt;
using namespace vkt::test;

namespace
{

int PdfPageCount(const QString &path)
{
    return int(PdfPageSizes(path).size());
}

QString Squeeze(QString s)
{
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

// One page of the given width carrying every expected text; its length as
// given, or, where none is given, within [minLengthMm, maxLengthMm] when
// that range is set.
void CheckOnePage(const QString &pdf, const QString &keepAs, const QStringList &expected, double widthMm,
                  double lengthMm, double minLengthMm = 0, double maxLengthMm = 0)
{
    // Keep is called before any check, so a PDF is kept even when a later check fails.
    Keep(pdf, keepAs);
    const QString text = PdfText(pdf);
    // Each expected text has its whitespace stripped before the search, so an entry such as
    // "合计：55700" stands for printed values that sit next to each other.
    for (const QString &e : expected)
        QVERIFY2(text.contains(Squeeze(e)), qPrintable(e + QStringLiteral(" missing in ") + text));
    const QList<PageSize> sizes = PdfPageSizes(pdf);
    // Every form here must fit the two-line test documents on exactly one page; a second page
    // fails this check before the sizes are read.
    QCOMPARE(sizes.size(), 1);
    // Page sizes come back in points and are converted with Mm; half a millimetre of tolerance
    // absorbs the rounding of that conversion.
    QVERIFY(qAbs(Mm(sizes[0].w) - widthMm) < 0.5);
    // A zero length means the page grows with its content, as on the 58 mm receipt, so only the
    // optional range is checked then; inboundForms passes 50 to 120 mm for that case.
    if (lengthMm > 0)
        QVERIFY(qAbs(Mm(sizes[0].h) - lengthMm) < 0.5);
    else if (maxLengthMm > 0)
        QVERIFY(Mm(sizes[0].h) > minLengthMm && Mm(sizes[0].h) < maxLengthMm);
}

} // namespace

// Qt Test runs each private slot as a test, feeding it the rows of the same-named _data slot.
// initTestCase runs once before all of them and cleanup after each one. folder_ and session_ are
// shared by every test, so tests read the documents DH001 and DH100 without writing to them.
class ReportRenderTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanup();

    void templateSyntax_data();
    void templateSyntax();
    void printChoice_data();
    void printChoice();
    void remoteSwitch_data();
    void remoteSwitch();
    void printerName_data();
    void printerName();
    void fieldCaptions_data();
    void fieldCaptions();
    void purchasePriceRight_data();
    void purchasePriceRight();

    void inboundForms_data();
    void inboundForms();
    void inboundDefaultTitle();
    void outboundForms_data();
    void outboundForms();
    void outboundContinuousWrapsLongTexts();
    void outboundTemplates_data();
    void outboundTemplates();
    void emptyDocument();
    void hundredLines_data();
    void hundredLines();
    void paperFollowsEachPrint_data();
    void paperFollowsEachPrint();
    void missingTemplate_data();
    void missingTemplate();
    void handStartedFolderPrints_data();
    void handStartedFolderPrints();
    void terminalPrintReachesPrinter();
    void inboundForTerminal();
    void customerLookupIsExact_data();
    void customerLookupIsExact();
    void printFileOverTheDatabase_data();
    void printFileOverTheDatabase();

  private:
    // Fills the fresh database with the fixed test data and opens the inbound and outbound queries
    // that most rendering tests print from.
    void OpenDocuments(LoginSession &s, int extraLines = 0);
    // Every output PDF lands in the shared temporary data folder, named after the test plus
    // ".pdf".
    QString Out(const QString &name) const { return folder_->File(name + QStringLiteral(".pdf")); }

    // Holds the settings file, the copied templates, the database and all output for the whole
    // run. Its directory is reused, so file names per test must differ.
    std::unique_ptr<test::TempDataFolder> folder_;
    std::unique_ptr<LoginSession> session_;
};

void ReportRenderTest::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    // RK3 and CK3 supply the inbound and outbound titles read through ReadPrintTitle, and ADDR
    // supplies the address line on the 58 mm forms. The expected texts below depend on these exact
    // values.
    folder_->WriteSettings(QStringLiteral("[Sys]\nRK3=测试电器公司\nCK3=测试电器销售部\nADDR=江苏省南京市中山路1号\n"));
    // The shipped templates, as scripts/run.sh copies them into the data folder.
    const QDir shipped(QStringLiteral(VKT_TEST_DATA_DIR "/../../PrintTemplate"));
    // PrintTemplate must exist before the copy, because QFile::copy does not create folders. Any
    // file that fails to copy fails the whole test run here.
    QDir().mkpath(folder_->File(QStringLiteral("PrintTemplate")));
    for (const QString &f : shipped.entryList(QDir::Files))
        QVERIFY(QFile::copy(shipped.filePath(f), folder_->File(QStringLiteral("PrintTemplate/") + f)));
    session_ = std::make_unique<LoginSession>();
    QString error;
    QVERIFY2(test::OpenFreshDatabase(session_->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    // ViewSql holds the view queries that OpenDocuments extends with WHERE clauses, so it must be
    // set before OpenDocuments runs.
    session_->ViewSql = ViewSqlTexts();
    // "show" lets purchase prices appear in outbound data; purchasePriceRight checks the other
    // values.
    session_->PriceRight = QStringLiteral("show");
    // Index 4 is left unset; the forms take their captions from these slots, and the expected
    // texts name the six captions set here.
    session_->ColumnCaptions[0] = QStringLiteral("商品条码");
    session_->ColumnCaptions[1] = QStringLiteral("品名");
    session_->ColumnCaptions[2] = QStringLiteral("型号编码");
    session_->ColumnCaptions[3] = QStringLiteral("规格型号");
    session_->ColumnCaptions[5] = QStringLiteral("进货价");
    session_->ColumnCaptions[6] = QStringLiteral("零售价");
    OpenDocuments(*session_);
}

void ReportRenderTest::cleanup()
{
    // Printing is redirected only by the tests that ask for it; passing an empty folder after each
    // test keeps one test's redirection from reaching the next.
    RedirectPrintsToFolder(QString());
}

// Two products, one employee, one customer; inbound document DH001 and
// outbound document DH100 of two lines each.
void ReportRenderTest::OpenDocuments(LoginSession &s, int extraLines)
{
    DbGateway &db = s.Db();
    // QVERIFY inside the lambda returns only from the lambda, so a failed insert is recorded as a
    // failure but the remaining inserts and queries still run.
    auto exec = [&](const QString &sql, const QVariantList &v) {
        DbResult r = db.Exec(sql, v);
        QVERIFY2(r.Ok(), qPrintable(r.errorText));
    };
    exec(QStringLiteral("INSERT INTO JBZL (条码,名称,货号,规格,型号,进价,售价,单位) VALUES (?,?,?,?,?,?,?,?)"),
         {"P001", "电冰箱", "BX-1", "300L", "BCD-300", 1500.0, 1999.5, "台"});
    exec(QStringLiteral("INSERT INTO JBZL (条码,名称,货号,规格,型号,进价,售价,单位) VALUES (?,?,?,?,?,?,?,?)"),
         {"P002", "洗衣机", "XY-2", "8kg", "XQB-80", 900.0, 1299.0, "台"});
    exec(QStringLiteral("INSERT INTO YG (员工编号,员工姓名,密码) VALUES (?,?,?)"), {"07", "张三", "x"});
    exec(QStringLiteral("INSERT INTO KH (客户编号,联系人,公司名称,地址) VALUES (?,?,?,?)"),
         {"KH001", "李四", "南京好家电有限公司", "南京市"});
    // Every line shares one timestamp, warehouse and employee "07", so the documents differ only
    // in product and quantity.
    const QString t = QStringLiteral("2026-12-01 09:30:00");
    // Line amounts follow from these quantities: inbound 2 × 1500 = 3000 and 3 × 900 = 2700, total
    // 5700; outbound 2 × 1999.5 = 3999 and 3 × 1299 = 3897, total 7896; quantity 5 on both.
    for (const auto &[code, qty] : {std::pair{"P001", 2.0}, std::pair{"P002", 3.0}}) {
        exec(QStringLiteral(
                 "INSERT INTO RK (条码,入库数量,入库时间,入库仓库,入库单据,员工编号,编码) VALUES (?,?,?,?,?,?,?)"),
             {code, qty, t, "CK001", "DH001", "07", code});
        exec(QStringLiteral("INSERT INTO CK (条码,出库数量,出库时间,出库仓库,出库单据,员工编号,售价,客户编号,编码) "
                            "VALUES (?,?,?,?,?,?,?,?,?)"),
             {code, qty, t, "CK001", "DH100", "07", code == QLatin1String("P001") ? 1999.5 : 1299.0, "KH001", code});
    }
    Q_UNUSED(extraLines);
    // Ordering by 编号 keeps the printed lines in insert order, P001 before P002, which the
    // concatenated expected texts rely on.
    QVERIFY(s.OpenQuery(s.RK_ADOQuery, s.ViewSql.value("RK") + QStringLiteral(" WHERE 入库单据 = ? ORDER BY RK.编号"),
                        {"DH001"}));
    QVERIFY(s.OpenQuery(s.CK_ADOQuery, s.ViewSql.value("CK") + QStringLiteral(" WHERE 出库单据 = ? ORDER BY CK.编号"),
                        {"DH100"}));
}

void ReportRenderTest::templateSyntax_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("errorLine"); // 0: parses
    const QString head = QStringLiteral("report page=210x297\nband detail height=6\n");
    QTest::newRow("minimal") << head << 0;
    QTest::newRow("every element")
        << head + QStringLiteral(
                      "cell x=0 y=0 w=10 h=6 align=right frame=lt bold size=9 \"[LINE] [PAGE]/[PAGES] [DATE] [TIME] "
                      "[NOW]\"\n"
                      "text x=10 y=0 w=10 h=6 wrap \"[a.b * a.c] [SUM(a.b)] [SUM(a.\\\"b c\\\" * a.d)] [[x]]\"\n"
                      "line x1=0 y1=6 x2=190 y2=6 dashed width=0.3\n")
        << 0;
    // This row's errorLine is never compared; templateSyntax only requires that the parse fails
    // for it.
    QTest::newRow("no report line") << QStringLiteral("band detail height=6\n") << 0;
    QTest::newRow("element before band") << QStringLiteral("report\ntext x=0 y=0 w=1 h=1 \"a\"\n") << 2;
    QTest::newRow("unknown band") << QStringLiteral("report\nband middle height=3\n") << 2;
    QTest::newRow("band twice") << head + QStringLiteral("band detail height=6\n") << 3;
    QTest::newRow("unknown expression") << head + QStringLiteral("text x=0 y=0 w=1 h=1 \"[FOO]\"\n") << 3;
    QTest::newRow("open bracket") << head + QStringLiteral("text x=0 y=0 w=1 h=1 \"[a.b\"\n") << 3;
    QTest::newRow("open quote") << head + QStringLiteral("text x=0 y=0 w=1 h=1 \"abc\n") << 3;
    QTest::newRow("no size") << head + QStringLiteral("cell x=0 y=0 \"a\"\n") << 3;
    // A comma decimal is not a number to the parser, and it fails the whole element line.
    QTest::newRow("bad number") << head + QStringLiteral("cell x=1,5 y=0 w=1 h=1 \"a\"\n") << 3;
    QTest::newRow("bad page") << QStringLiteral("report page=A4\n") << 1;
}

void ReportRenderTest::templateSyntax()
{
    QFETCH(QString, text);
    QFETCH(int, errorLine);
    const TemplateParseResult r = ParseReportTemplate(text);
    // Rows are told apart by data tag, so renaming the "no report line" row changes which check it
    // gets.
    if (QByteArray(QTest::currentDataTag()) == "no report line") {
        QVERIFY(!r.ok);
        return;
    }
    QCOMPARE(r.ok, errorLine == 0);
    QCOMPARE(r.errorLine, errorLine);
}

void ReportRenderTest::printChoice_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("printers");
    QTest::addColumn<int>("wantPrinter");
    QTest::addColumn<int>("wantPage");
    // Worked cases: a printer index equal to or past the count, or any negative one, falls back to
    // -1. A page kind of 6 falls back to 0, while -1 is kept. Non-integer text such as "1.0"
    // counts as unreadable and yields -1 and 0.
    QTest::newRow("defaults") << "-1"
                              << "0" << 3 << -1 << 0;
    QTest::newRow("in range") << "2"
                              << "5" << 3 << 2 << 5;
    QTest::newRow("printer past the list") << "7"
                                           << "1" << 5 << -1 << 1;
    QTest::newRow("printer equal to count") << "3"
                                            << "1" << 3 << -1 << 1;
    QTest::newRow("no printers") << "0"
                                 << "0" << 0 << -1 << 0;
    QTest::newRow("negative printer") << "-5"
                                      << "2" << 3 << -1 << 2;
    QTest::newRow("not numbers") << "abc"
                                 << "x1" << 3 << -1 << 0;
    QTest::newRow("empty") << ""
                           << "" << 3 << -1 << 0;
    QTest::newRow("page six") << "1"
                              << "6" << 3 << 1 << 0;
    QTest::newRow("page negative stays: nothing chosen") << "1"
                                                         << "-1" << 3 << 1 << -1;
    QTest::newRow("page 5 on a shortened list") << "0"
                                                << "5" << 3 << 0 << 5;
    QTest::newRow("decimal") << "1.0"
                             << "2.5" << 3 << -1 << 0;
}

void ReportRenderTest::printChoice()
{
    QFETCH(QString, printer);
    QFETCH(QString, page);
    QFETCH(int, printers);
    QFETCH(int, wantPrinter);
    QFETCH(int, wantPage);
    const PrintChoice c = ReadPrintChoice(printer, page, printers);
    QCOMPARE(c.printerIndex, wantPrinter);
    QCOMPARE(c.pageKind, wantPage);

    // The same through the settings file, for a document kind's keys.
    IniSettings ini(folder_->File(QStringLiteral("choice.ini")));
    // YK is the document kind whose keys are YKPrinterIndex and YKPrinterPage; both
    // ReadPrintChoice overloads must agree on every row.
    QVERIFY(ini.WriteMany({{QStringLiteral("YKPrinterIndex"), printer}, {QStringLiteral("YKPrinterPage"), page}}));
    const PrintChoice d = ReadPrintChoice(ini, PrintDocKind::YK, printers);
    QCOMPARE(d.printerIndex, wantPrinter);
    QCOMPARE(d.pageKind, wantPage);
}

void ReportRenderTest::remoteSwitch_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("enabled");
    // Only an exact upper-case "N" turns remote printing off. A missing key, an empty value, lower
    // case or "NO" all leave it on.
    QTest::newRow("missing") << "[Sys]\n" << true;
    QTest::newRow("N") << "[Sys]\nPrintControl=N\n" << false;
    QTest::newRow("n") << "[Sys]\nPrintControl=n\n" << true;
    QTest::newRow("Y") << "[Sys]\nPrintControl=Y\n" << true;
    QTest::newRow("empty") << "[Sys]\nPrintControl=\n" << true;
    QTest::newRow("no") << "[Sys]\nPrintControl=NO\n" << true;
}

void ReportRenderTest::remoteSwitch()
{
    QFETCH(QString, ini);
    QFETCH(bool, enabled);
    QFile f(folder_->File(QStringLiteral("switch.ini")));
    // Truncate keeps a longer earlier row from leaving text behind in the same file.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ini.toUtf8());
    f.close();
    // The file is closed before it is read, so its bytes are flushed by then.
    QCOMPARE(RemotePrintEnabled(IniSettings(f.fileName())), enabled);
}

void ReportRenderTest::printerName_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    // Negative and past-the-end indexes both give an empty name, which stands for the default
    // printer.
    QTest::newRow("-1 default") << -1 << QString();
    QTest::newRow("-5 default") << -5 << QString();
    QTest::newRow("first") << 0 << "Kyocera";
    QTest::newRow("last") << 1 << "POS58";
    QTest::newRow("past the end") << 2 << QString();
}

void ReportRenderTest::printerName()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QCOMPARE(PrinterNameAt({QStringLiteral("Kyocera"), QStringLiteral("POS58")}, index), name);
}

void ReportRenderTest::fieldCaptions_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QString>("value");
    QTest::newRow("product caption") << "名称" << true << "品名";
    QTest::newRow("trimmed name") << " 售价 " << true << "零售价";
    QTest::newRow("last product field") << "备注三" << true << "备注三";
    QTest::newRow("document column") << "出库单据" << true << "出库单据";
    QTest::newRow("time as listed") << "扫码时间" << true << "扫码时间";
    QTest::newRow("time as answered") << "出库时间" << true << "出库时间";
    QTest::newRow("employee name") << "员工姓名" << true << "员工姓名";
    QTest::newRow("unknown") << "客户编号" << false << QString();
}

void ReportRenderTest::fieldCaptions()
{
    QFETCH(QString, field);
    QFETCH(bool, answers);
    QFETCH(QString, value);
    QStringList captions = session_->ColumnCaptions;
    // The caption is padded here, and the "trimmed name" row expects the value without the spaces,
    // so both the field name and the caption must come back trimmed.
    captions[6] = QStringLiteral(" 零售价 "); // answered trimmed
    // Fields with a caption answer with that caption, while known fields without one answer with
    // their own name. An unknown field such as 客户编号 gives no value at all.
    const auto got = PrintTemplateHolder::CK_Print_FieldNameGetValue(field, captions);
    QCOMPARE(got.has_value(), answers);
    if (answers)
        QCOMPARE(*got, value);
}

void ReportRenderTest::purchasePriceRight_data()
{
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("price");
    QTest::newRow("show") << "show"
                          << "1500";
    QTest::newRow("unshow") << "unshow" << QString();
    QTest::newRow("empty") << QString() << QString();
}

void ReportRenderTest::purchasePriceRight()
{
    QFETCH(QString, right);
    QFETCH(QString, price);
    PrintTemplateHolder holder;
    // Only the value "show" exposes the purchase price @进价; "unshow" and an empty right both leave
    // it empty, while the sale price @售价 is always filled.
    const ReportData data = holder.MakeData(session_->ColumnCaptions, right, session_->CK_ADOQuery);
    // Row 0 is P001, whose purchase price 1500.0 prints as "1500".
    QCOMPARE(data.Text(QStringLiteral("出库明细"), QStringLiteral("@进价"), 0), price);
    QCOMPARE(data.Text(QStringLiteral("出库明细"), QStringLiteral("@售价"), 0), QStringLiteral("1999.5"));
}

void ReportRenderTest::inboundForms_data()
{
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<double>("widthMm");
    // A length of 0 marks the 58 mm form, whose page length CheckOnePage checks against the 50 to
    // 120 mm range instead.
    QTest::addColumn<double>("lengthMm"); // 0: as long as the content
    QTest::addColumn<QStringList>("expected");
    const QStringList head = {
        "测试电器公司",   "供应商甲", "入库单据", "单号：DH001", "负责人：张三", "打印时间：2026-12-02 10:00:00",
        "备注：到货验收", "P001",     "电冰箱",   "P002",        "洗衣机"};
    QTest::newRow("A4") << 0 << 210.0 << 297.0
                        << head + QStringList{"商品条码", "品名", "进货价", "规格型号", "数量",       "小计",
                                              "300L",     "1500", "3000",   "2700",     "合计：55700"};
    // Page kind 4 is A5, laid out landscape on a 210 × 148 mm page.
    QTest::newRow("A5 paper") << 4 << 210.0 << 148.0 << head + QStringList{"商品条码", "规格型号", "合计：55700"};
    QTest::newRow("continuous") << 1 << 240.0 << 140.0
                                << head + QStringList{"商品条码", "品名", "型号编码",  "进货价",
                                                      "金额",     "BX-1", "总数量：5", "总金额：5700"};
    // The 58 mm form shows the employee number "07" rather than the name, and it prints the ADDR
    // line from the settings.
    QTest::newRow("58mm") << 2 << 58.0 << 0.0 << QStringList{"测试电器公司", "入库单",
                                                             "单号：DH001",  "打印日期：2026-12-02 10:00:00",
                                                             "名称",         "进价",
                                                             "数量",         "小计",
                                                             "电冰箱",       "3000",
                                                             "总金额：5700", "总件数：5",
                                                             "负责人：07",   "江苏省南京市中山路1号"};
}

void ReportRenderTest::inboundForms()
{
    QFETCH(int, pageKind);
    QFETCH(double, widthMm);
    QFETCH(double, lengthMm);
    QFETCH(QStringList, expected);
    // A default IniSettings reads the settings written in initTestCase; the title, for example,
    // comes from the RK3 key.
    IniSettings ini;
    InboundForms &forms = InboundReportForms();
    // Captions must be set on the shared forms before planning, or the column headers would not
    // match the expected captions.
    SetInboundCaptions(forms, session_->ColumnCaptions);
    InboundPrintValues v;
    v.title = ReadPrintTitle(ini, QStringLiteral("RK3"));
    v.info = QStringLiteral("供应商甲");
    v.remark = QStringLiteral("到货验收");
    v.totalQuantity = QStringLiteral("5");
    v.totalAmount = QStringLiteral("5700");
    v.printTime = QStringLiteral("2026-12-02 10:00:00");
    v.documentNumber = QStringLiteral("DH001");
    v.address = ini.Read(QStringLiteral("ADDR"));
    // The plan picks the form and paper for the page kind; a null form means that kind has no
    // inbound form.
    const InboundPrintPlan plan = PlanInboundPrint(forms, pageKind, v);
    QVERIFY(plan.form);
    const QString pdf = Out(QStringLiteral("inbound-%1").arg(pageKind));
    QString error;
    QVERIFY2(plan.form->ExportPdf(InboundData(session_->RK_ADOQuery), plan.paper, pdf, &error), qPrintable(error));
    CheckOnePage(pdf, QStringLiteral("inbound-%1").arg(pageKind), expected, widthMm, lengthMm, 50, 120);
}

void ReportRenderTest::inboundDefaultTitle()
{
    test::TempDataFolder bare;
    bare.WriteSettings(QStringLiteral("[Sys]\n"));
    InboundPrintValues v;
    // The title comes from the settings of the shared data folder, not from bare.
    v.title = ReadPrintTitle(IniSettings(), QStringLiteral("RK3"));
    const InboundPrintPlan plan = PlanInboundPrint(InboundReportForms(), 0, v);
    QVERIFY(plan.form);
    const QString pdf = Out(QStringLiteral("inbound-default-title"));
    QVERIFY(plan.form->ExportPdf(InboundData(session_->RK_ADOQuery), plan.paper, pdf));
    const QString text = PdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("青梧数据有限公司")));
    // The remark prefix stays when the remark is empty.
    QVERIFY(text.contains(QStringLiteral("备注：")));
    // Kinds 5 and 3 have no inbound form, so no form is planned for them.
    QVERIFY(!PlanInboundPrint(InboundReportForms(), 5, v).form);
    QVERIFY(!PlanInboundPrint(InboundReportForms(), 3, v).form);
}

void ReportRenderTest::outboundForms_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<double>("widthMm");
    QTest::addColumn<double>("lengthMm"); // 0: as long as the content
    QTest::addColumn<QStringList>("expected");
    const QStringList head = {"测试电器销售部", "客户甲",   "出库单据", "单号：DH100", "负责人：张三",
                              "备注：送货上门", "P001",     "电冰箱",   "P002",        "洗衣机"};
    QTest::newRow("A4") << int(OutboundForm::A4) << 210.0 << 297.0
                        << head + QStringList{"日期：2026-12-02 10:00:00", "商品条码", "品名", "规格型号",
                                              "型号", "零售价", "数量", "小计", "300L", "BCD-300", "1999.5",
                                              "3999", "3897", "合计：57896"};
    QTest::newRow("continuous") << int(OutboundForm::Continuous) << 240.0 << 140.0
                                << head + QStringList{"打印时间：2026-12-02 10:00:00", "商品条码", "品名",
                                                      "型号编码", "零售价", "金额", "BX-1", "3999",
                                                      "总数量：5", "总金额：7896"};
    QTest::newRow("58mm") << int(OutboundForm::Receipt58) << 58.0 << 0.0
                          << QStringList{"测试电器销售部", "出库单", "单号：DH100", "打印日期：2026-12-02 10:00:00",
                                         "名称", "售价", "数量", "小计", "电冰箱", "1999.5", "3999",
                                         "总金额：7896", "总件数：5", "负责人：07", "江苏省南京市中山路1号"};
}

// Nothing in the program prints these forms; they must still lay out an
// outbound document as their windows promise.
void ReportRenderTest::outboundForms()
{
    QFETCH(int, form);
    QFETCH(double, widthMm);
    QFETCH(double, lengthMm);
    QFETCH(QStringList, expected);
    OutboundForms &forms = OutboundReportForms();
    SetOutboundCaptions(forms, session_->ColumnCaptions);
    // The enum chooses one of three shared forms. Any value other than A4 or Continuous falls
    // through to the 58 mm form.
    ReportForm &f = form == int(OutboundForm::A4)           ? forms.CKprint
                    : form == int(OutboundForm::Continuous) ? forms.CKprint241_2
                                                            : forms.CKPrint58;
    // The receipt form names its labels differently from the two sheet forms, so each label is set
    // by the name that form uses.
    const bool receipt = form == int(OutboundForm::Receipt58);
    f.SetLabel(receipt ? "QRLabel1" : "QRLabel5", ReadPrintTitle(IniSettings(), QStringLiteral("CK3")));
    f.SetLabel(receipt ? "QRLabel6" : "QRLabel3", QStringLiteral("2026-12-02 10:00:00"));
    if (receipt) {
        f.SetLabel("QRLabel4", "DH100");
        f.SetLabel("QRLabel16", "7896");
        f.SetLabel("QRLabel17", "5");
        f.SetLabel("QRLabel18", IniSettings().Read(QStringLiteral("ADDR")));
    } else {
        f.SetLabel("QRLabel15", QStringLiteral("客户甲"));
        // The wide spacing inside the remark prefix disappears when the expected texts are
        // compared, which is why "备注：送货上门" still matches.
        f.SetLabel("QRLabel16", QStringLiteral("备    注：送货上门"));
        // The quantity total is a label named TotalQTY on the A4 form and QRLabel11 on the
        // continuous one.
        f.SetLabel(form == int(OutboundForm::A4) ? "TotalQTY" : "QRLabel11", "5");
        f.SetLabel("QRLabel13", "7896");
    }
    const QString pdf = Out(QStringLiteral("outbound-form-%1").arg(form));
    QString error;
    // The paper size is passed straight from the row, so the 58 mm form gets a length of 0 and
    // grows with its content.
    QVERIFY2(f.ExportPdf(OutboundData(session_->CK_ADOQuery), QSizeF(widthMm, lengthMm), pdf, &error),
             qPrintable(error));
    CheckOnePage(pdf, QStringLiteral("outbound-form-%1").arg(form), expected, widthMm, lengthMm, 50, 120);
}

// The continuous form breaks a detail text at its cell's width counted in
// bytes of 6 pixels: a 30-byte code in the 144-pixel code cell prints as 23
// bytes and the rest on the next line, where unbroken it would be cut off.
void ReportRenderTest::outboundContinuousWrapsLongTexts()
{
    const ReportLayout layout = OutboundLayout(OutboundForm::Continuous);
    const ReportBand *detail = layout.Band(BandKind::Detail);
    QVERIFY(detail);
    // All six detail cells must carry the byte-width rule; a cell without it would not wrap.
    QCOMPARE(detail->elements.size(), 6);
    for (const ReportElement &e : detail->elements)
        QCOMPARE(e.wrapBytePixels, 6);
    ReportRows rows;
    rows.name = QStringLiteral("CK");
    rows.columns = QStringList{"条码", "名称", "货号", "售价", "出库数量"};
    // A single line whose 30-character code is long enough to need a break.
    rows.rows = {{QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"), QStringLiteral("电冰箱"), QStringLiteral("BX-1"),
                  1999.5, 2.0}};
    ReportData data;
    data.SetRows(rows);
    const QString pdf = Out(QStringLiteral("outbound-continuous-wrap"));
    QVERIFY(OutboundReportForms().CKprint241_2.ExportPdf(data, QSizeF(240, 140), pdf));
    Keep(pdf, QStringLiteral("outbound-continuous-wrap"));
    QProcess p;
    // -raw keeps text in content stream order, one printed line per output line, so the split
    // lines show where the code was broken.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished());
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The first 23 characters appear on exactly one line, and no line carries the 24th character
    // after them; together these prove the break comes after "W".
    QVERIFY2(lines.filter(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVW")).size() == 1, qPrintable(lines.join("|")));
    QVERIFY2(lines.filter(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX")).isEmpty(), qPrintable(lines.join("|")));
    // The remaining seven characters must begin a line or follow whitespace, so they are printed
    // on a line of their own rather than dropped.
    QVERIFY2(!lines.filter(QRegularExpression(QStringLiteral("^XYZ0123|\\sXYZ0123"))).isEmpty(),
             qPrintable(lines.join("|")));
}

void ReportRenderTest::outboundTemplates_data()
{
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<double>("widthMm");
    QTest::addColumn<double>("lengthMm");
    QTest::addColumn<QStringList>("expected");
    // Both the sheet and receipt texts compare with whitespace removed. "1P001电冰箱BX-1" is line
    // number, code, name and item number side by side, and "1/1" is the page counter of a one-page
    // print.
    const QStringList sheet = {"测试电器销售部",     "出库单据",     "客户单甲",     "客户信息：KH001",
                               "南京好家电有限公司", "单号：DH100",  "负责人：张三", "打印日期：2026-12-02",
                               "备注：加急送货",     "NO.",          "商品条码",     "品名",
                               "型号编码",           "零售价",       "数量",         "小计",
                               "1P001电冰箱BX-1",    "3999",         "2P002洗衣机",  "3897",
                               "总数量：5",          "总金额：7896", "1/1"};
    const QStringList receipt = {"测试电器销售部",
                                 "销售单",
                                 "单号：DH100",
                                 "负责人：张三",
                                 "客户信息：南京好家电有限公司",
                                 "打印日期：2026-12-02",
                                 "备注：加急送货",
                                 "品名",
                                 "零售价",
                                 "数量",
                                 "小计",
                                 "电冰箱",
                                 "1999.523999",
                                 "合计57896"};
    // Kind 3 has no outbound template, so it has no row here. The A4, 241-2 and A5 sheets share
    // one set of expected texts, as do the 58 and 80 mm receipts.
    QTest::newRow("A4") << 0 << 210.0 << 297.0 << sheet;
    QTest::newRow("241-2") << 1 << 241.0 << 140.0 << sheet;
    QTest::newRow("58mm") << 2 << 58.0 << 0.0 << receipt;
    QTest::newRow("A5") << 4 << 210.0 << 148.0 << sheet;
    QTest::newRow("80mm") << 5 << 80.0 << 0.0 << receipt;
}

void ReportRenderTest::outboundTemplates()
{
    QFETCH(int, pageKind);
    QFETCH(double, widthMm);
    QFETCH(double, lengthMm);
    QFETCH(QStringList, expected);
    PrintTemplateHolder holder;
    holder.ReportTitle = ReadPrintTitle(IniSettings(), QStringLiteral("CK3"));
    holder.ReportInfo = QStringLiteral("客户单甲");
    holder.ReportRemark = QStringLiteral("加急送货");
    // Customer KH001 supplies the customer number and company lines of the sheet.
    QVERIFY(holder.FillCustomer(session_->Db(), QStringLiteral("KH001")));
    QString error;
    // A fixed date and time is passed in so the printed date is known in advance. An empty printer
    // list with index -1 selects the default printer.
    QVERIFY2(LoadAndPrepareTemplate(holder.PrintReport, holder, pageKind, {}, -1, session_->ColumnCaptions,
                                    session_->PriceRight, session_->CK_ADOQuery, &error,
                                    QDateTime(QDate(2026, 12, 2), QTime(10, 0))),
             qPrintable(error));
    const QString pdf = Out(QStringLiteral("outbound-%1").arg(pageKind));
    QVERIFY2(holder.PrintReport.ExportPdf(pdf, &error), qPrintable(error));
    CheckOnePage(pdf, QStringLiteral("outbound-%1").arg(pageKind), expected, widthMm, lengthMm);
}

void ReportRenderTest::emptyDocument()
{
    // No lines: the template still runs and the single-row sets still answer.
    QSqlQueryModel none;
    // The view query with no matching document gives an empty result set of the right shape.
    none.setQuery(session_->Db()
                      .Exec(session_->ViewSql.value("CK") + QStringLiteral(" WHERE 出库单据 = ?"), {"NOSUCH"}, false)
                      .query);
    PrintTemplateHolder holder;
    holder.ReportTitle = QStringLiteral("空单据公司");
    // An unknown customer number still succeeds: slot 0 holds the number itself and the company
    // slot 3 stays empty.
    QVERIFY(holder.FillCustomer(session_->Db(), QStringLiteral("普通客户")));
    QCOMPARE(holder.ReportCustomer.value(0), QStringLiteral("普通客户"));
    QCOMPARE(holder.ReportCustomer.value(3), QString());
    // The page kind is 0 (A4) with no printers, and an empty model in place of the document lines.
    QVERIFY(LoadAndPrepareTemplate(holder.PrintReport, holder, 0, {}, -1, session_->ColumnCaptions, "show", &none));
    const QString pdf = Out(QStringLiteral("outbound-empty"));
    QVERIFY(holder.PrintReport.ExportPdf(pdf));
    const QString text = PdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("空单据公司")));
    QVERIFY(text.contains(QStringLiteral("客户信息：普通客户")));
    // With no lines the quantity total prints as 0 rather than being left out.
    QVERIFY(text.contains(QStringLiteral("总数量：0")));
}

void ReportRenderTest::hundredLines_data()
{
    QTest::addColumn<bool>("inbound");
    QTest::newRow("inbound A4 form") << true;
    QTest::newRow("outbound A4 template") << false;
}

void ReportRenderTest::hundredLines()
{
    QFETCH(bool, inbound);
    // A document of 100 lines, numbered so the last one can be found.
    ReportRows rows;
    // Inbound forms read unprefixed column names from the set RK, while the outbound template
    // reads "@"-prefixed names from the set 出库明细, as purchasePriceRight does.
    rows.name = inbound ? QStringLiteral("RK") : QStringLiteral("出库明细");
    const QString p = inbound ? QString() : QStringLiteral("@");
    const QString qtyCol = inbound ? QStringLiteral("入库数量") : QStringLiteral("出库数量");
    const QString priceCol = inbound ? QStringLiteral("进价") : QStringLiteral("售价");
    rows.columns = {p + "条码", p + "名称", p + qtyCol, p + priceCol, p + (inbound ? "入库单据" : "出库单据")};
    for (int i = 1; i <= 100; ++i)
        rows.rows.append({QStringLiteral("B%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("商品%1").arg(i), 1.0,
                          2.5, QStringLiteral("DH777")});
    QString pdf = Out(inbound ? QStringLiteral("hundred-in") : QStringLiteral("hundred-out"));
    const QString title = QStringLiteral("百行公司");
    const QString captionCheck = inbound ? QStringLiteral("商品条码") : QStringLiteral("NO.");
    // On the inbound form only the prefix of the total line is searched; on the outbound template
    // it is the full quantity line with 100.
    const QString total = inbound ? QStringLiteral("合计：") : QStringLiteral("总数量：100");
    if (inbound) {
        InboundForms &forms = InboundReportForms();
        SetInboundCaptions(forms, session_->ColumnCaptions);
        InboundPrintValues v;
        v.title = title;
        v.info = QStringLiteral("百行信息");
        v.totalQuantity = QStringLiteral("100");
        v.totalAmount = QStringLiteral("250");
        const InboundPrintPlan plan = PlanInboundPrint(forms, 0, v);
        ReportData data;
        data.SetRows(rows);
        QVERIFY(plan.form->ExportPdf(data, plan.paper, pdf));
    } else {
        PrintTemplateHolder holder;
        holder.ReportTitle = title;
        holder.ReportInfo = QStringLiteral("百行信息");
        // TemplateFiles[0] is the A4 template. It is loaded and prepared by hand here, so the
        // hundred rows replace the data that MakeData built.
        QVERIFY(holder.PrintReport.LoadFromFile(holder.TemplateFiles.at(0)));
        ReportData data = holder.MakeData(session_->ColumnCaptions, "show", nullptr);
        data.SetRows(rows);
        QVERIFY(holder.PrintReport.Prepare(data));
        QVERIFY(holder.PrintReport.ExportPdf(pdf));
    }
    Keep(pdf, inbound ? QStringLiteral("hundred-in") : QStringLiteral("hundred-out"));
    const int pages = PdfPageCount(pdf);
    // At least three pages are required so that a middle page, with neither the first nor the last
    // lines, is also checked.
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    for (int page = 1; page <= pages; ++page) {
        const QString t = PdfText(pdf, page, page);
        // The header repeats on every page: the title on the inbound form
        // (its page header), the information line and captions on both.
        if (inbound)
            QVERIFY2(t.contains(title), qPrintable(QStringLiteral("page %1").arg(page)));
        QVERIFY2(t.contains(QStringLiteral("百行信息")), qPrintable(QStringLiteral("page %1").arg(page)));
        QVERIFY2(t.contains(captionCheck), qPrintable(QStringLiteral("page %1").arg(page)));
        // The total belongs only at the end: it must appear once on the last page and nowhere
        // else.
        QCOMPARE(t.count(total), page == pages ? 1 : 0);
        if (!inbound)
            QVERIFY(t.contains(QStringLiteral("%1/%2").arg(page).arg(pages)));
    }
    const QString all = PdfText(pdf);
    for (int i = 1; i <= 100; ++i)
        QCOMPARE(all.count(QStringLiteral("B%1").arg(i, 4, 10, QLatin1Char('0'))), 1);
    QCOMPARE(all.count(total), 1);
}

void ReportRenderTest::paperFollowsEachPrint_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("A5 then A4") << 4 << 0;
    QTest::newRow("A4 then A5") << 0 << 4;
    QTest::newRow("continuous then A4") << 1 << 0;
}

void ReportRenderTest::paperFollowsEachPrint()
{
    QFETCH(int, first);
    QFETCH(int, second);
    // Both go through the printer path, redirected into PDF files.
    RedirectPrintsToFolder(folder_->Path());
    // Indexed by page kind. Only kinds 0, 1 and 4 are printed here; the entries for 2 and 3 are
    // not read.
    const QSizeF paper[] = {{210, 297}, {240, 140}, {58, 0}, {0, 0}, {210, 148}};
    // Printing the second kind right after the first shows that each print sets its own paper and
    // none keeps the previous one.
    for (int kind : {first, second}) {
        InboundPrintValues v;
        v.title = QStringLiteral("纸张");
        const InboundPrintPlan plan = PlanInboundPrint(InboundReportForms(), kind, v);
        QString error;
        // One printer name is given with index -1, so the default printer is used and the recorded
        // name stays empty.
        QVERIFY2(plan.form->Print(InboundData(session_->RK_ADOQuery), plan.paper, {QStringLiteral("P1")}, -1, &error),
                 qPrintable(error));
        const RedirectedPrint rec = LastRedirectedPrint();
        QCOMPARE(rec.printerName, QString()); // -1: the default printer
        const QList<PageSize> sizes = PdfPageSizes(rec.file);
        QVERIFY(!sizes.isEmpty());
        // Every page, not just the first, must carry the paper of its own kind.
        for (const PageSize &s : sizes) {
            QVERIFY2(qAbs(Mm(s.w) - paper[kind].width()) < 0.5, qPrintable(QString::number(Mm(s.w))));
            QVERIFY2(qAbs(Mm(s.h) - paper[kind].height()) < 0.5, qPrintable(QString::number(Mm(s.h))));
        }
    }
    // Each Print call leaves one redirected record, two in all.
    QCOMPARE(RedirectedPrints().size(), 2);
}

void ReportRenderTest::missingTemplate_data()
{
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<QString>("remove");
    QTest::newRow("A4 file missing") << 0 << "CK_Print__A4.vkr";
    QTest::newRow("serial kind has no template") << 3 << QString();
}

void ReportRenderTest::missingTemplate()
{
    QFETCH(int, pageKind);
    QFETCH(QString, remove);
    // other gets an empty PrintTemplate folder, so no template file can be found in it.
    test::TempDataFolder other; // a data folder whose PrintTemplate lacks the file
    QDir().mkpath(other.File(QStringLiteral("PrintTemplate")));
    PrintTemplateHolder holder;
    // Kind 3 has no template file either, yet TemplateFiles still has an entry at index 3, and the
    // error must name that path.
    const QString path = holder.TemplateFiles.at(pageKind);
    RedirectPrintsToFolder(other.Path());
    QString error;
    // The print fails before anything reaches the redirected printer. The template report stays
    // unloaded, and printing it afterwards also fails without output.
    QVERIFY(!PrintOutboundForTerminal(holder, *session_, QStringLiteral("T"), pageKind, {}, -1, &error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY(RedirectedPrints().isEmpty());
    QVERIFY(!holder.YCPrintReport.Loaded());
    QVERIFY(!holder.YCPrintReport.Print());
    QVERIFY(RedirectedPrints().isEmpty());
    Q_UNUSED(remove);
}

void ReportRenderTest::handStartedFolderPrints_data()
{
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<bool>("shopsOwn"); // the folder has a PrintTemplate of its own, A4 only
    QTest::newRow("no PrintTemplate: A4") << 0 << false;
    QTest::newRow("no PrintTemplate: continuous") << 1 << false;
    QTest::newRow("no PrintTemplate: 58mm") << 2 << false;
    QTest::newRow("no PrintTemplate: A5") << 4 << false;
    QTest::newRow("no PrintTemplate: 80mm") << 5 << false;
    QTest::newRow("the shop's own A4 stays") << 0 << true;
}

// A data folder started by hand (VKT_HOME on a folder without PrintTemplate/)
// prints with the templates the program ships; a folder with templates of
// its own keeps them, byte for byte, and gets none added.
void ReportRenderTest::handStartedFolderPrints()
{
    QFETCH(int, pageKind);
    QFETCH(bool, shopsOwn);
    test::TempDataFolder hand;
    // The path exists only when shopsOwn; otherwise the print is expected to create it.
    const QString a4 = hand.File(QStringLiteral("PrintTemplate/CK_Print__A4.vkr"));
    QByteArray own;
    if (shopsOwn) {
        // The shop's A4 is the shipped A5's layout under the A4 name.
        QFile a5(QStringLiteral(VKT_TEST_DATA_DIR "/../../PrintTemplate/CK_Print__A5.vkr"));
        QVERIFY(a5.open(QIODevice::ReadOnly));
        own = a5.readAll();
        // mkpath is needed because a fresh TempDataFolder has no PrintTemplate subfolder.
        QVERIFY(QDir().mkpath(hand.File(QStringLiteral("PrintTemplate"))));
        QFile f(a4);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(own);
    }
    PrintTemplateHolder holder;
    RedirectPrintsToFolder(hand.Path());
    QString error;
    // The title "手动" is passed as the document title, and the printed text must contain it.
    QVERIFY2(PrintOutboundForTerminal(holder, *session_, QStringLiteral("手动"), pageKind, {}, -1, &error),
             qPrintable(error));
    QCOMPARE(RedirectedPrints().size(), 1);
    QVERIFY(PdfText(LastRedirectedPrint().file).contains(QStringLiteral("手动")));
    const QStringList there = QDir(hand.File(QStringLiteral("PrintTemplate"))).entryList(QDir::Files);
    if (shopsOwn) {
        // The shop's own folder keeps only its A4 file, with the same bytes: nothing was added and
        // nothing was overwritten.
        QCOMPARE(there, QStringList{QStringLiteral("CK_Print__A4.vkr")});
        QFile f(a4);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), own);
    } else {
        // The shop may edit what it was given.
        QCOMPARE(there.size(), 5);
        QVERIFY(QFileInfo(a4).isWritable());
    }
}

void ReportRenderTest::terminalPrintReachesPrinter()
{
    PrintTemplateHolder holder;
    RedirectPrintsToFolder(folder_->Path());
    QString error;
    const QStringList printers = {QStringLiteral("Kyocera"), QStringLiteral("POS80")};
    // Page kind 5 with printer index 1 must reach the second name, POS80.
    QVERIFY2(PrintOutboundForTerminal(holder, *session_, QStringLiteral("远程标题"), 5, printers, 1, &error),
             qPrintable(error));
    const RedirectedPrint rec = LastRedirectedPrint();
    QCOMPARE(rec.printerName, QStringLiteral("POS80"));
    // The customer comes from the open outbound query, whose lines carry KH001.
    QCOMPARE(holder.ReportCustomer.value(0), QStringLiteral("KH001"));
    QCOMPARE(holder.ReportCustomer.value(3), QStringLiteral("南京好家电有限公司"));
    // A print started from a terminal must not open a dialog.
    QVERIFY(!holder.YCPrintReport.ShowPrintDialog);
    const QString text = PdfText(rec.file);
    QVERIFY(text.contains(QStringLiteral("远程标题")));
    QVERIFY(text.contains(QStringLiteral("客户信息：南京好家电有限公司")));
}

void ReportRenderTest::inboundForTerminal()
{
    RedirectPrintsToFolder(folder_->Path());
    InboundPrintValues v;
    // The padded title prints without its spaces; the check below compares title, form name and
    // number run together.
    v.title = QStringLiteral("  远程入库  ");
    v.documentNumber = QStringLiteral("DH001");
    v.totalAmount = QStringLiteral("5700");
    QString error;
    // Kind 2 with printer index 0 selects POS58, and the recorded page width must be 58 mm.
    QVERIFY2(PrintInboundForTerminal(*session_, 2, v, {QStringLiteral("POS58")}, 0, &error), qPrintable(error));
    const RedirectedPrint rec = LastRedirectedPrint();
    QCOMPARE(rec.printerName, QStringLiteral("POS58"));
    QCOMPARE(rec.pageWidth, 58.0);
    const QString text = PdfText(rec.file);
    QVERIFY(text.contains(QStringLiteral("远程入库入库单单号：DH001")));
    QVERIFY(text.contains(QStringLiteral("电冰箱")));
    // The 80 mm kind has no inbound form: nothing printed, no error.
    QVERIFY(!PrintInboundForTerminal(*session_, 5, v, {}, -1, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(RedirectedPrints().size(), 1);
}

void ReportRenderTest::customerLookupIsExact_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("company");
    // Every row is repeated for each database kind, so exact matching holds on every backend.
    for (DbKind k : test::TestKinds()) {
        const QByteArray n = DbKindName(k).toUtf8();
        QTest::newRow(n + " exact") << int(k) << "K_1"
                                    << "下划线公司";
        QTest::newRow(n + " percent is no wildcard") << int(k) << "K%"
                                                     << "百分号公司";
        // KA1 would match K_1 if the underscore acted as a wildcard, and K% would match every K
        // number; both must miss or hit only their own row.
        QTest::newRow(n + " underscore is no wildcard") << int(k) << "KA1" << QString();
        QTest::newRow(n + " apostrophe") << int(k) << "K'1"
                                         << "引号公司";
        // The lookup is case-sensitive, so k_1 finds nothing.
        QTest::newRow(n + " case") << int(k) << "k_1" << QString();
        QTest::newRow(n + " trimmed") << int(k) << " K_1 "
                                      << "下划线公司";
    }
}

void ReportRenderTest::customerLookupIsExact()
{
    QFETCH(int, kind);
    QFETCH(QString, number);
    QFETCH(QString, company);
    test::TempDataFolder folder;
    DbGateway db;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db, DbKind(kind), folder.Path(), &error), qPrintable(error));
    // K_12 is stored so that any prefix or pattern match on K_1 would find more than one row.
    for (const auto &[no, name] : {std::pair{"K_1", "下划线公司"}, std::pair{"K%", "百分号公司"},
                                   std::pair{"K'1", "引号公司"}, std::pair{"K_12", "长编号公司"}})
        QVERIFY(db.Exec(QStringLiteral("INSERT INTO KH (客户编号,公司名称) VALUES (?,?)"), {no, name}).Ok());
    PrintTemplateHolder holder;
    // FillCustomer succeeds even when nothing matches. The number in slot 0 is always the trimmed
    // input, and an unmatched lookup leaves the company slot empty.
    QVERIFY(holder.FillCustomer(db, number, &error));
    QCOMPARE(holder.ReportCustomer.value(0), number.trimmed());
    QCOMPARE(holder.ReportCustomer.value(3), company);
}

// A print file named as the database or one of its journals in the data
// folder, by whatever path, is refused before anything opens it; other
// names print.
void ReportRenderTest::printFileOverTheDatabase_data()
{
    QTest::addColumn<QString>("name"); // in the data folder unless absolute
    QTest::addColumn<bool>("relative"); // typed from the data folder as the current one
    QTest::addColumn<bool>("refused");
    // Worked cases: the database and its -wal, -shm and -journal files are refused, as is a
    // symlink to the database or a path through a linked folder. A different name, a different
    // case, or a same-named file in another folder prints.
    QTest::newRow("the database") << "VKT.db" << false << true;
    QTest::newRow("its log") << "VKT.db-wal" << false << true;
    QTest::newRow("its index") << "VKT.db-shm" << false << true;
    QTest::newRow("its journal") << "VKT.db-journal" << false << true;
    QTest::newRow("typed without a folder") << "VKT.db" << true << true;
    QTest::newRow("a link to it") << "打印.pdf" << false << true;
    QTest::newRow("through a linked folder") << "同一文件夹/VKT.db" << false << true;
    QTest::newRow("another name") << "VKT.db.pdf" << false << false;
    QTest::newRow("other case") << "vkt.db" << false << false;
    QTest::newRow("another folder") << "其他/VKT.db" << false << false;
}

void ReportRenderTest::printFileOverTheDatabase()
{
    QFETCH(QString, name);
    QFETCH(bool, relative);
    QFETCH(bool, refused);
    const QDir data(folder_->Path());
    {
        // The 15 bytes written here are the size checked at the end, to show that nothing wrote
        // over the file.
        QFile db(data.filePath("VKT.db"));
        QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
        db.write("SQLite format 3");
    }
    // The links may already exist from an earlier row; a failed link then leaves the earlier one
    // in place.
    QFile::link(data.filePath("VKT.db"), data.filePath("打印.pdf"));
    QFile::link(data.path(), data.filePath("同一文件夹"));
    // 其他 exists as a real folder, so 其他/VKT.db names a file outside the data folder.
    data.mkpath("其他");
    const QString before = QDir::currentPath();
    // Relative names are resolved against the current folder, so it is switched for the check and
    // restored before any comparison can return early.
    QDir::setCurrent(data.path());
    const QString path = relative ? name : data.filePath(name);
    const QString refusal = PrintFileRefusal(path);
    QDir::setCurrent(before);
    QCOMPARE(refusal.isEmpty(), !refused);
    // Rows that are not refused end here; the printer path is tested only with names that must be
    // refused.
    if (!refused)
        return;
    QVERIFY2(refusal.contains(QStringLiteral("不能打印到数据库文件")), qPrintable(refusal));

    // An empty A4 inbound report is enough, since rendering must stop at the file name before
    // drawing anything.
    const PreparedReport report = PrepareReport(InboundLayout(InboundForm::A4), ReportData(), {}, QSizeF(210, 297));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(data.filePath(name));
    QString error;
    QVERIFY(!RenderReportOnPrinter(&printer, report, &error));
    // The printer path refuses with the same message the direct check gives for that file.
    QCOMPARE(error, PrintFileRefusal(data.filePath(name)));
    QFile db(data.filePath("VKT.db"));
    // The database file still has its 15 bytes, so the refused print never opened it for writing.
    QCOMPARE(db.size(), qint64(15));
}

QTEST_MAIN(ReportRenderTest)
#include "test_report_render.moc"
