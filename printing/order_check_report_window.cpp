/*
 * Order-check report window on the A4 form (third argument false).
 */
#include "order_check_report_window.h"

TYDprint *YDprint = nullptr;

TYDprint::TYDprint() : VktStockReport(QStringLiteral("验单打印"), vkt::StockDocKind::OrderCheck, false)
{
    YDprint = this;
}
