/*
 * Collects the information line and the remark for an outbound document, then prints it through
 * the shared template holder rather than the outbound forms. ShowFor snapshots the detail lines
 * and the customer number from the session's CK_ADOQuery, then shows the dialog. On confirm,
 * Button1Click fills the holder's title, info, remark and customer, and loads and prepares the
 * template for the page kind and printer. It opens the preview and closes only when every step
 * succeeds; otherwise it keeps the error for LastError and warns.
 */
#include "outbound_print_info_dialog.h"

#include "core/ini_settings.h"
#include "core/model_reading.h"
#include "core/startup.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "printing/print_settings.h"
#include "printing/print_templates.h"
#include "printing/report_preview_widget.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSqlQueryModel>
#include <QSqlRecord>

TForm26 *Form26 = nullptr;

TForm26::TForm26() : VktPrintInfoForm(QStringLiteral("出库单据打印信息输入"), QStringLiteral("（比如客户）          "))
{
    Form26 = this;
    connect(this, &VktPrintInfoForm::Confirmed, this, &TForm26::Button1Click);
}

void TForm26::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm26::FormShow()
{
    // The edits are emptied on every show made by the program, so a previous document's text never
    // carries over.
    Edit1->clear();
    Edit2->clear();
    Edit1->setFocus();
}

void TForm26::ShowFor(int pageKind, int printerIndex, int currentRow)
{
    PrintPageKind = pageKind;
    PrintPrinterIndex = printerIndex;
    CurrentRow = currentRow;
    QSqlQueryModel *lines = vkt::Shared().Session->CK_ADOQuery;
    const int rows = vkt::ReadModelToEnd(lines);
    // The customer of the line under the cursor: a query over several
    // documents prints the customer the user is looking at.
    const int row = CurrentRow >= 0 && CurrentRow < rows ? CurrentRow : 0;
    customer_ = rows > 0 ? lines->record(row).value(QStringLiteral("客户编号")).toString().trimmed() : QString();
    lines_ = vkt::OutboundDetailRows(lines);
    show();
    raise();
}

void TForm26::Button1Click()
{
    // Cleared first, so LastError describes only the latest press.
    lastError_.clear();
    vkt::PrintTemplateHolder &holder = vkt::TemplateHolder();
    // The holder is a single shared object; its title, info and remark are overwritten on each
    // press.
    holder.ReportTitle = vkt::ReadPrintTitle(vkt::IniSettings(), QStringLiteral("CK3"));
    holder.ReportInfo = Edit1->text().trimmed();
    holder.ReportRemark = Edit2->text().trimmed();
    vkt::LoginSession &session = *vkt::Shared().Session;
    const QStringList printers = vkt::Shared().PrinterNames;
    QString error;
    // The condition short-circuits: if the customer cannot be filled, the template is never
    // loaded.
    if (!holder.FillCustomer(session.Db(), customer_, &error) ||
        !vkt::LoadAndPrepareTemplate(holder.PrintReport, holder, PrintPageKind, printers, PrintPrinterIndex,
                                     session.ColumnCaptions, session.PriceRight, lines_, &error)) {
        // Nothing is printed and the dialog stays open.
        lastError_ = error;
        QMessageBox::warning(this, QStringLiteral("错误"), vkt::UserErrorText(QStringLiteral("出库单没有打印。"), error));
        return;
    }
    // The dialog closes only after the preview has been opened.
    ReportPreviewDialog::Open(holder.PrintReport.Prepared(), holder.PrintReport.PrinterName(), nullptr);
    close();
}
