/*
 * Collects the information line and the remark for an inbound document, then fills the shared
 * inbound forms and hands the chosen paper and the saved rows to a preview callback. ShowFor must
 * run first: it stores the page kind, printer and totals, and snapshots the "RK" rows from the
 * session's RK_ADOQuery. Confirming runs Button1Click, which closes the dialog and then plans the
 * print. Only page kinds 0, 1 and 4 get this far.
 */
#include "inbound_print_info_dialog.h"

#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "printing/inbound_layouts.h"
#include "printing/print_settings.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm27 *Form27 = nullptr;

TForm27::TForm27() : VktPrintInfoForm(QStringLiteral("入库单据打印信息输入"), QStringLiteral("（比如供应商）          "))
{
    Form27 = this;
    connect(this, &VktPrintInfoForm::Confirmed, this, &TForm27::Button1Click);
}

void TForm27::ShowFor(int pageKind, int printerIndex, const QString &totalQuantity, const QString &totalAmount)
{
    PrintPageKind = pageKind;
    PrintPrinterIndex = printerIndex;
    TotalQuantityText = totalQuantity;
    TotalAmountText = totalAmount;
    rows_ = vkt::InboundData(vkt::Shared().Session->RK_ADOQuery);
    show();
    raise();
    Edit1->setFocus();
}

void TForm27::Button1Click()
{
    // The page kind is copied before close(), and the dialog is closed on every path, including
    // the kinds it leaves alone.
    const int k = PrintPageKind;
    close();
    // The 58 mm form and the serial receipt are printed by the query window itself.
    if (k != 0 && k != 1 && k != 4)
        return;
    vkt::InboundPrintValues v;
    v.title = vkt::ReadPrintTitle(vkt::IniSettings(), QStringLiteral("RK3"));
    v.info = Edit1->text().trimmed();
    v.remark = Edit2->text().trimmed();
    v.totalQuantity = TotalQuantityText;
    v.totalAmount = TotalAmountText;
    v.printTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    vkt::InboundForms &forms = vkt::InboundReportForms();
    // Captions are written into the shared forms on every confirm, so a changed session caption
    // list shows up on the next print.
    vkt::SetInboundCaptions(forms, vkt::Shared().Session->ColumnCaptions);
    // PlanInboundPrint fills the form's labels; only plan.paper is passed on from here. For kind 4
    // that is 210 x 148 mm paper on the A4 form.
    const vkt::InboundPrintPlan plan = vkt::PlanInboundPrint(forms, k, v);
    // Kind 1 goes to the continuous preview; kinds 0 and 4 both use the A4 preview.
    const auto &preview = k == 1 ? Preview241 : PreviewA4;
    // With no preview callback set, nothing appears, and the dialog is already closed.
    if (preview)
        preview(PrintPrinterIndex, plan.paper, rows_);
}
