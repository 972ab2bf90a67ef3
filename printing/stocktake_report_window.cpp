/*
 * Creates the A4 stocktake report window and registers it in PDprint.
 */
#include "stocktake_report_window.h"

TPDprint *PDprint = nullptr;

TPDprint::TPDprint() : VktStockReport(QStringLiteral("盘点单打印"), vkt::StockDocKind::Stocktake, false)
{
    PDprint = this;
}
