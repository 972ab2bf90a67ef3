#include "outbound_print_info_dialog.h"
#include "app/startup.h"

#include "app/ini_settings.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "app/model_reading.h"
#include "printing/print_settings.h"
#include "printing/print_templates.h"
#include "printing/report_preview_dialog.h"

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
    Edit1->clear();
    Edit2->clear();
    Edit1->setFocus();
}

void TForm26::ShowFor(int pageKind, int printerIndex, int currentRow)
{
    PrintPageKind = pageKind;
    PrintPrinterIndex = printerIndex;
    CurrentRow = currentRow;
    show();
    raise();
}

void TForm26::Button1Click()
{
    lastError_.clear();
    vkt::PrintTemplateHolder &holder = vkt::TemplateHolder();
    holder.ReportTitle = vkt::ReadPrintTitle(vkt::IniSettings(), QStringLiteral("CK3"));
    holder.ReportInfo = Edit1->text().trimmed();
    holder.ReportRemark = Edit2->text().trimmed();
    QSqlQueryModel *lines = Form1->CK_ADOQuery;
    const int rows = vkt::ReadModelToEnd(lines);
    // The customer of the line under the cursor: a query over several
    // documents prints the customer the user is looking at.
    const int row = CurrentRow >= 0 && CurrentRow < rows ? CurrentRow : 0;
    const QString customer =
        rows > 0 ? lines->record(row).value(QStringLiteral("客户编号")).toString().trimmed() : QString();
    const QStringList printers = Form2 ? Form2->PrinterNames : vkt::SystemPrinterNames();
    QString error;
    if (!holder.FillCustomer(Form1->Db(), customer, &error) ||
        !vkt::LoadAndPrepareTemplate(holder.PrintReport, holder, PrintPageKind, printers, PrintPrinterIndex,
                                     Form1->ColumnCaptions, Form1->PriceRight, lines, &error)) {
        // Nothing is printed and the dialog stays open.
        lastError_ = error;
        QMessageBox::warning(this, QStringLiteral("错误"), vkt::UserErrorText(QStringLiteral("出库单没有打印。"), error));
        return;
    }
    ReportPreviewDialog::Open(holder.PrintReport.Prepared(), holder.PrintReport.PrinterName(), nullptr);
    close();
}
