/*
 * Implements the print-information dialog shared by the three stock document kinds. ShowWith
 * copies the document's rows from the session's query for the kind and shows the dialog without
 * blocking. Confirmation runs Button1Click, which gathers the title, info, remark, time and
 * subclass totals, sets the captions, and plans the print. It then either opens a refusal box or
 * hands the rows to the matching preview.
 */
#include "stock_print_info_form_widget.h"

#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "printing/print_settings.h"

#include <QDateTime>
#include <QLineEdit>
#include <QMessageBox>

namespace
{
vkt::ReportData DataSetOf(vkt::StockDocKind kind)
{
    vkt::LoginSession *s = vkt::Shared().Session;
    if (!s)
        return vkt::StockData(kind, static_cast<QSqlQueryModel *>(nullptr));
    switch (kind) {
    case vkt::StockDocKind::Transfer:
        return vkt::StockData(kind, s->YK_ADOQuery);
    case vkt::StockDocKind::OrderCheck:
        return vkt::StockData(kind, s->YD_ADOQuery);
    case vkt::StockDocKind::Stocktake:
        break;
    }
    return vkt::StockData(kind, s->PD_ADOQuery);
}
} // namespace

VktStockPrintInfoForm::VktStockPrintInfoForm(const QString &caption, vkt::StockDocKind kind)
    : VktPrintInfoForm(caption, QString()), kind_(kind)
{
    connect(this, &VktPrintInfoForm::Confirmed, this, &VktStockPrintInfoForm::Button1Click);
}

void VktStockPrintInfoForm::ShowWith(int pageKind, int printerIndex)
{
    PrintPageKind = pageKind;
    PrintPrinterIndex = printerIndex;
    // The rows are taken now, not at confirmation, because the query may move to other rows in
    // between.
    rows_ = DataSetOf(kind_);
    show();
    raise();
    Edit1->setFocus();
}

void VktStockPrintInfoForm::Button1Click()
{
    // Closing first means the dialog closes on a refusal too.
    close();
    lastMessage_.clear();
    vkt::StockPrintValues v;
    v.title = vkt::ReadPrintTitle(vkt::IniSettings(), vkt::StockTitleKey(kind_));
    v.info = Edit1->text().trimmed();
    v.remark = Edit2->text().trimmed();
    v.printTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    FillTotals(v);
    vkt::StockForms &forms = vkt::StockReportForms();
    if (vkt::Shared().Session)
        vkt::SetStockCaptions(forms, vkt::Shared().Session->ColumnCaptions);
    const vkt::StockPrintPlan plan = vkt::PlanStockPrint(forms, kind_, PrintPageKind, v);
    if (!plan.form) {
        // The stocktake and check tabs offer the 80 mm kind, which has no form:
        // say so rather than close without a word.
        lastMessage_ = vkt::StockPageKindRefusal(kind_);
        auto *box =
            new QMessageBox(QMessageBox::Information, windowTitle(), lastMessage_, QMessageBox::Ok, parentWidget());
        box->setObjectName(QStringLiteral("RefusalBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    const auto &preview = plan.continuous ? Preview241 : PreviewA4;
    // With no preview handed over for that paper family, confirming prints nothing and leaves no
    // message.
    if (preview)
        preview(PrintPrinterIndex, plan.paper, rows_);
}
