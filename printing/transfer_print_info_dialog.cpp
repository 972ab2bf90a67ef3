/*
 * Keeps the transfer print dialog in Form29 and stores the total quantity that FillTotals prints
 * before showing it.
 */
#include "transfer_print_info_dialog.h"

TForm29 *Form29 = nullptr;

TForm29::TForm29() : VktStockPrintInfoForm(QStringLiteral("移库单据打印信息输入"), vkt::StockDocKind::Transfer)
{
    Form29 = this;
}

void TForm29::ShowFor(int pageKind, int printerIndex, const QString &totalQuantity)
{
    TotalQuantityText = totalQuantity;
    ShowWith(pageKind, printerIndex);
}
