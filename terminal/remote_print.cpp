#include "remote_print.h"

#include "core/barcode_cut.h" // TrimControl
#include "core/ini_settings.h"
#include "core/model_reading.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "core/text_helpers.h"
#include "db/read_snapshot.h"
#include "printing/inbound_layouts.h"
#include "printing/print_settings.h"
#include "printing/print_templates.h"
#include "printing/report_form.h"
#include "terminal/serial_receipt.h"
#include "terminal/terminal_server.h"

#include <QSqlQueryModel>
#include <QSqlRecord>
#include <memory>

namespace vkt {

namespace {

constexpr int kSerialPageKind = 3;

struct PrintFailure {
    QString why;
};

const QString &FieldOrFail(const QStringList &fields, int i)
{
    if (i < 0 || i >= fields.size())
        throw PrintFailure{QStringLiteral("List index out of bounds (%1)").arg(i)};
    return fields.at(i);
}

// The document's lines, in the order they were entered, in a query of the
// print's own.
std::unique_ptr<QSqlQueryModel> DocumentLines(LoginSession &session, ReceiptKind kind, const QString &number)
{
    auto model = std::make_unique<QSqlQueryModel>();
    const QString sql =
        DocumentLinesSql(session, kind == ReceiptKind::RK ? QStringLiteral("RK") : QStringLiteral("CK"));
    if (!session.OpenQuery(model.get(), sql, {number}))
        throw PrintFailure{session.Db().LastErrorText()};
    ReadModelToEnd(model.get());
    return model;
}

struct InboundTotals {
    QString quantity;
    QString amount;
};

// Joined on the product code, as every view joins the products.
InboundTotals ReadInboundTotals(LoginSession &session, const QString &number)
{
    DbResult r =
        session.Db().Exec(QStringLiteral("SELECT SUM(RK.入库数量) AS 总数量, SUM(RK.入库数量*JBZL.进价) AS 总价 "
                                         "FROM RK LEFT JOIN JBZL ON RK.编码=JBZL.条码 WHERE 入库单据 = ?"),
                          {number});
    if (!r.Ok())
        throw PrintFailure{r.errorText};
    InboundTotals t;
    if (r.Next()) {
        t.quantity = ValueText(r.Value(0));
        t.amount = ValueText(r.Value(1));
    }
    return t;
}

void Output(const RemotePrintTarget &target, const PreparedReport &report, const QString &printerName)
{
    QString why;
    const bool ok =
        target.output ? target.output(report, printerName, &why) : SendReportToPrinter(report, printerName, &why);
    if (!ok)
        throw PrintFailure{why};
}

// Page kind 3: the plain-text receipt.  Returns the log line, empty for none.
QString PrintSerialReceipt(const QStringList &fields, const QString &number, LoginSession &session,
                           const RemotePrintTarget &target, const IniSettings &ini, const QDateTime &now)
{
    if (!target.serial || !target.serial->IsOpen())
        return SerialClosedLine(number);
    const QString kindText = TrimControl(FieldOrFail(fields, 4));
    ReceiptKind kind;
    if (kindText == QLatin1String("RK"))
        kind = ReceiptKind::RK;
    else if (kindText == QLatin1String("CK"))
        kind = ReceiptKind::CK;
    else
        return QString();
    const ReceiptSettings settings = ReadReceiptSettings(ini, kind);
    if (ReceiptRefusedByPriceRight(settings.columns, session.PriceRight))
        return SerialRefusedLine(number);
    QStringList columns;
    SplitText(settings.columns, columns, QLatin1Char('*'));
    const auto lines = DocumentLines(session, kind, number);
    QString why;
    if (!WriteSerialReceipt(*target.serial, settings.title, number, RowsFromQuery(lines.get(), kindText),
                            ReceiptQuantityColumn(kind), columns, settings.priceColumn, &why, now))
        throw PrintFailure{why};
    return QString();
}

QString PrintInbound(const QString &number, int pageKind, int printerIndex, LoginSession &session,
                     const RemotePrintTarget &target, const IniSettings &ini, const QDateTime &now)
{
    if (pageKind != 0 && pageKind != 1 && pageKind != 2 && pageKind != 4)
        return QString(); // 80 mm has no inbound form
    if (pageKind == 2 && session.PriceRight != QLatin1String("show"))
        return InboundRefusedLine(number);
    InboundDocument document;
    QString why;
    if (!ReadInboundDocument(session, number, &document, &why))
        throw PrintFailure{why};

    InboundForms &forms = target.forms ? *target.forms : InboundReportForms();
    SetInboundCaptions(forms, session.ColumnCaptions);
    InboundPrintValues v;
    v.title = ReadPrintTitle(ini, QStringLiteral("RK3"));
    v.totalQuantity = document.totalQuantity;
    v.totalAmount = document.totalAmount;
    v.printTime = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    v.documentNumber = number;
    if (pageKind == 2)
        v.address = ReadPrintAddress(ini);
    const InboundPrintPlan plan = PlanInboundPrint(forms, pageKind, v);
    if (!plan.form)
        return QString();
    Output(target, plan.form->Prepare(InboundData(document.lines.get()), plan.paper, now),
           PrinterNameAt(target.printerNames, printerIndex));
    return InboundPrintedLine(number);
}

QString PrintOutbound(const QString &number, int pageKind, int printerIndex, LoginSession &session,
                      const RemotePrintTarget &target, const IniSettings &ini, const QDateTime &now)
{
    const auto lines = DocumentLines(session, ReceiptKind::CK, number);
    PrintTemplateHolder &holder = target.holder ? *target.holder : TemplateHolder();
    holder.ReportTitle = ReadPrintTitle(ini, QStringLiteral("CK3"));
    holder.ReportInfo.clear();
    holder.ReportRemark.clear();
    const QString customer =
        lines->rowCount() > 0 ? lines->record(0).value(QStringLiteral("客户编号")).toString() : QString();
    QString why;
    if (!holder.FillCustomer(session.Db(), customer, &why))
        throw PrintFailure{why};
    TemplateReport &report = holder.YCPrintReport;
    if (!LoadAndPrepareTemplate(report, holder, pageKind, target.printerNames, printerIndex, session.ColumnCaptions,
                                session.PriceRight, lines.get(), &why, now))
        throw PrintFailure{why};
    report.ShowPrintDialog = false;
    Output(target, report.Prepared(), report.PrinterName());
    return OutboundPrintedLine(number);
}

} // namespace

bool ReadInboundDocument(LoginSession &session, const QString &number, InboundDocument *document, QString *error)
{
    DbReadSnapshot snapshot(session.Db());
    try {
        document->lines = DocumentLines(session, ReceiptKind::RK, number);
        BetweenSnapshotReads();
        const InboundTotals totals = ReadInboundTotals(session, number);
        document->totalQuantity = totals.quantity;
        document->totalAmount = totals.amount;
    } catch (const PrintFailure &f) {
        document->lines.reset();
        if (error)
            *error = f.why;
        return false;
    }
    snapshot.End(true);
    return true;
}

QString SerialClosedLine(const QString &number)
{
    return QStringLiteral("提示|还没有连接串口打印机，单据") + number + QStringLiteral("打印失败！");
}

QString SerialRefusedLine(const QString &number)
{
    return QStringLiteral("提示|单据") + number + QStringLiteral("打印失败！您没有权限打印进价！");
}

QString InboundPrintedLine(const QString &number)
{
    return QStringLiteral("入库单：") + number + QStringLiteral("打印成功");
}

QString InboundRefusedLine(const QString &number)
{
    return QStringLiteral("入库单：") + number + QStringLiteral("打印失败，无权限打印进价");
}

QString OutboundPrintedLine(const QString &number)
{
    return QStringLiteral("出库单：") + number + QStringLiteral("打印成功");
}

QString PrintFailedLine(const QString &number)
{
    return QStringLiteral("单据号：") + number + QStringLiteral("打印失败");
}

void ServePrintRequest(const QStringList &fields, LoginSession &session, const RemotePrintTarget &target)
{
    const IniSettings ini;
    const PrintChoice choice = ReadPrintChoice(ini, PrintDocKind::Remote, int(target.printerNames.size()));
    int pageKind = choice.pageKind;
    if (pageKind >= target.pageKinds.size())
        pageKind = 0;
    if (!RemotePrintEnabled(ini))
        return;

    const QDateTime now = target.now.isValid() ? target.now : QDateTime::currentDateTime();
    QString number; // a request without field 3 fails with an empty number
    QString line;
    try {
        number = TrimControl(FieldOrFail(fields, 3));
        if (pageKind == kSerialPageKind) {
            line = PrintSerialReceipt(fields, number, session, target, ini, now);
        } else {
            const QString kind = TrimControl(FieldOrFail(fields, 4));
            if (kind == QLatin1String("RK"))
                line = PrintInbound(number, pageKind, choice.printerIndex, session, target, ini, now);
            else if (kind == QLatin1String("CK"))
                line = PrintOutbound(number, pageKind, choice.printerIndex, session, target, ini, now);
        }
    } catch (const PrintFailure &) {
        line = PrintFailedLine(number);
    } catch (...) {
        line = PrintFailedLine(number);
    }
    if (!line.isEmpty())
        session.Log().Add(line);
}

void InstallPrintHandler(TerminalServer &server, LoginSession &session, SerialPrinter &serialPrinter,
                         std::function<QStringList()> printerNames, std::function<QStringList()> pageKinds,
                         ReportOutput output)
{
    auto port = std::make_shared<SerialPrinterPort>(serialPrinter);
    server.Handlers.OnPrint = [&session, port, printerNames = std::move(printerNames), pageKinds = std::move(pageKinds),
                               output = std::move(output)](RequestContext &rq) {
        RemotePrintTarget target;
        target.serial = port.get();
        target.printerNames = printerNames ? printerNames() : SystemPrinterNames();
        target.pageKinds = pageKinds ? pageKinds() : PageKindTexts();
        target.output = output;
        ServePrintRequest(rq.fields, session, target);
    };
}

} // namespace vkt
