/*
 * Creates the A4 transfer report window and registers it in YKprint.
 */
#include "transfer_report_window.h"

TYKprint *YKprint = nullptr;

TYKprint::TYKprint() : VktStockReport(QStringLiteral("移库单打印"), vkt::StockDocKind::Transfer, false)
{
    YKprint = this;
}
