/*
 * Keeps the stocktake print dialog in Form36 and stores the total quantity that FillTotals prints
 * before showing it.
 */
#include "stocktake_print_info_dialog.h"

TForm36 *Form36 = nullptr;

TForm36::TForm36() : VktStockPrintInfoForm(QStringLiteral("盘点单据打印信息输入"), vkt::StockDocKind::Stocktake)
{
    Form36 = this;
}

void TForm36::ShowFor(int pageKind, int printerIndex, const QString &totalQuantity)
{
    TotalQuantityText = totalQuantity;
    ShowWith(pageKind, printerIndex);
}
