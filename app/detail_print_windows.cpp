/*
 * Gives the inbound and outbound detail query windows three print routes. ConnectDetailPrints
 * fills a DetailPrintHooks: a dialog route to Form27 for inbound or Form26 for outbound, a 58 mm
 * preview on RKPrint58, and the serial receipt writer. It then installs them with
 * SetDetailPrintHooks. Each hook receives a DetailPrintJob and reads everything else from the
 * shared session and the ini settings. WriteReceipt returns an empty string on success and a
 * message otherwise.
 */
#include "app/detail_print_windows.h"

#include "app/login_window.h"
#include "core/ini_settings.h"
#include "core/receipt_port.h"
#include "core/shared_state.h"
#include "core/text_helpers.h"
#include "documents/detail_query_frame_widget.h"
#include "printing/inbound_58mm_report_window.h"
#include "printing/inbound_print_info_dialog.h"
#include "printing/outbound_print_info_dialog.h"
#include "printing/print_settings.h"
#include "printing/report_form.h"
#include "terminal/serial_receipt.h"

#include <QDateTime>

using namespace vkt;

namespace
{

// The receipt of the one document the window's rows hold.
QString WriteReceipt(const DetailPrintJob &job)
{
    const bool in = job.kind == DocumentKind::Inbound;
    const ReceiptKind kind = in ? ReceiptKind::RK : ReceiptKind::CK;
    const ReceiptSettings settings = ReadReceiptSettings(IniSettings(), kind);
    // The price right is checked before the port, so a session without it gets the refusal even
    // when no printer is attached.
    if (ReceiptRefusedByPriceRight(settings.columns, Shared().Session->PriceRight))
        return kNoPurchasePricePrint;
    SerialPrinterPort port(Shared().SerialPrinterHandle);
    if (!port.IsOpen())
        return kOpenSerialPortFirst;
    // The rows are converted under the document kind's tag: RK for inbound, CK for outbound.
    ReportRows rows = RowsFromQuery(job.rows, in ? QStringLiteral("RK") : QStringLiteral("CK"));
    // The summary has no employee: the person in charge prints empty
    // rather than the receipt breaking off after its lines.
    if (rows.Column(QStringLiteral("员工编号")) < 0) {
        // An empty value is appended to every row, so each row keeps one value per column.
        rows.columns << QStringLiteral("员工编号");
        for (auto &r : rows.rows)
            r << QVariant(QString());
    }
    QStringList columns;
    // The format lists column numbers separated by '*', for example "1*3*5".
    SplitText(settings.columns, columns, QLatin1Char('*'));
    // A receipt number outside the table is refused before a byte goes out,
    // not after the head.
    for (const QString &number : columns + QStringList{settings.priceColumn}) {
        bool ok = false;
        const int n = number.trimmed().toInt(&ok);
        // Each listed entry and the price column must parse as 1 through 11. For example, "3"
        // passes, while "0", "12" and "x" return the message naming that entry.
        if (!ok || n < 1 || n > 11)
            return QStringLiteral("小票格式中没有第 %1 列，请修改小票格式！").arg(number.trimmed());
    }
    QString why;
    // When writing fails, WriteSerialReceipt fills why, and that text becomes the returned
    // message.
    if (!WriteSerialReceipt(port, settings.title, job.document, rows, ReceiptQuantityColumn(kind), columns,
                            settings.priceColumn, &why))
        return why;
    return QString();
}

} // namespace

void ConnectDetailPrints()
{
    DetailPrintHooks hooks;
    hooks.dialog = [](const DetailPrintJob &job) {
        // Inbound passes both totals. Outbound passes only 0 as its figure.
        if (job.kind == DocumentKind::Inbound) {
            if (Form27)
                Form27->ShowFor(job.pageKind, job.printerIndex, job.totalQuantity, job.totalAmount);
        } else if (Form26) {
            Form26->ShowFor(job.pageKind, job.printerIndex, 0);
        }
    };
    hooks.form58 = [](const DetailPrintJob &job) {
        // Nothing is previewed if the 58 mm inbound window was not made.
        if (!RKPrint58)
            return;
        const IniSettings ini;
        InboundForms &forms = InboundReportForms();
        SetInboundCaptions(forms, Shared().Session->ColumnCaptions);
        InboundPrintValues v;
        v.title = ReadPrintTitle(ini, QStringLiteral("RK3"));
        v.documentNumber = job.document;
        // The printed time is when the preview is built, to the second.
        v.printTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        v.totalAmount = job.totalAmount;
        v.totalQuantity = job.totalQuantity;
        v.address = ReadPrintAddress(ini);
        const InboundPrintPlan plan = PlanInboundPrint(forms, 2, v);
        // The job's printer is set on the window before Preview builds the page from the plan's
        // paper.
        RKPrint58->PrinterIndex = job.printerIndex;
        RKPrint58->Preview(plan.paper);
    };
    hooks.receipt = WriteReceipt;
    SetDetailPrintHooks(hooks);
}
