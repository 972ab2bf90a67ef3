/*
 * Creates the continuous stocktake report window and registers it in PDprint241_2.
 */
#include "stocktake_241_report_window.h"

TPDprint241_2 *PDprint241_2 = nullptr;

TPDprint241_2::TPDprint241_2() : VktStockReport(QStringLiteral("盘点单打印"), vkt::StockDocKind::Stocktake, true)
{
    PDprint241_2 = this;
}
