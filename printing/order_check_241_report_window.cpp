/*
 * Order-check report window on the continuous form (third argument true).
 */
#include "order_check_241_report_window.h"

TYDprint241_2 *YDprint241_2 = nullptr;

TYDprint241_2::TYDprint241_2() : VktStockReport(QStringLiteral("验单打印"), vkt::StockDocKind::OrderCheck, true)
{
    YDprint241_2 = this;
}
