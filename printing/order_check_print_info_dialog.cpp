/*
 * ShowFor stores the expected and scanned totals before handing the page kind and printer to
 * ShowWith; FillTotals later copies both totals into the print values.
 */
#include "order_check_print_info_dialog.h"

TForm31 *Form31 = nullptr;

TForm31::TForm31() : VktStockPrintInfoForm(QStringLiteral("验单明细打印信息输入"), vkt::StockDocKind::OrderCheck)
{
    Form31 = this;
}

void TForm31::ShowFor(int pageKind, int printerIndex, const QString &expectedTotal, const QString &scannedTotal)
{
    ExpectedTotalText = expectedTotal;
    ScannedTotalText = scannedTotal;
    ShowWith(pageKind, printerIndex);
}
