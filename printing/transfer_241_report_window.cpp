/*
 * Creates the continuous transfer report window and registers it in YKprint241_2.
 */
#include "transfer_241_report_window.h"

TYKprint241_2 *YKprint241_2 = nullptr;

TYKprint241_2::TYKprint241_2() : VktStockReport(QStringLiteral("移库单打印"), vkt::StockDocKind::Transfer, true)
{
    YKprint241_2 = this;
}
