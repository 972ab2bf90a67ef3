/*
 * Turns quantity and sale-price texts into numbers under the rule each caller names. ReadFigure is
 * the shared reader: it trims, parses and refuses a figure that is not finite or exceeds
 * kLargestFigure, so every rule handles such a figure as it handles a non-number.
 * ApplyQuantityRule returns the value and, under Upload, the log line to write; ApplyPriceRule
 * returns only the price.
 */
#include "quantity_rules.h"

#include "core/barcode_cut.h"
#include "core/number_format.h"

#include <cmath>

namespace vkt {

namespace {


// What the Upload rule puts in place of a text that is no number, and the
// field name its log line gives.
struct UploadDefault {
    double value;
    const char *field;
};

// Only inbound, outbound and stocktake lines default to 1; transfer, order and check lines fall
// through to 0 under the generic 已扫数量 name.
UploadDefault UploadDefaultFor(LineKind kind)
{
    switch (kind) {
    case LineKind::Inbound:
        return {1, "入库数量"};
    case LineKind::Outbound:
        return {1, "出库数量"};
    case LineKind::Stocktake:
        return {1, "盘点数量"};
    case LineKind::Transfer:
    case LineKind::Order:
    case LineKind::Check:
        break;
    }
    return {0, "已扫数量"};
}

} // namespace

bool ReadFigure(const QString &text, double *value)
{
    // Taken as it stood, twice 1e308 made a stock of "INF" that no later
    // line repairs.
    double v = 0;
    // Example: "1e13" parses but exceeds 1e12, so the result is false and *value is left
    // untouched.
    if (!ParseNumber(TrimControl(text), &v) || !std::isfinite(v) || std::fabs(v) > kLargestFigure)
        return false;
    *value = v;
    return true;
}

bool FigureBeyondBound(const QString &text)
{
    double v = 0;
    // Unlike ReadFigure, a text that does not parse at all gives false here, so a caller can tell
    // a refused figure from a plain non-number.
    return ParseNumber(TrimControl(text), &v) && (!std::isfinite(v) || std::fabs(v) > kLargestFigure);
}

QuantityValue ApplyQuantityRule(QuantityRule rule, LineKind kind, const QString &text)
{
    const QString t = TrimControl(text);
    QuantityValue out;
    double v = 0;
    const bool number = ReadFigure(t, &v);
    const bool empty = t.isEmpty();
    switch (rule) {
    case QuantityRule::Upload:
        if (number) {
            out.value = v;
        } else {
            const UploadDefault d = UploadDefaultFor(kind);
            out.value = d.value;
            // Example: an outbound text "abc" gives the value 1 and a line naming 出库数量, abc and
            // the formatted default.
            out.logLine = QStringLiteral("提示|%1 %2 不是纯数值,已自动改为 %3")
                              .arg(QString::fromUtf8(d.field), t, FormatGeneral(d.value));
        }
        break;
    case QuantityRule::InboundEntry:
        // Only the text "0" means "one"; 0.0 is a zero quantity.
        out.value = (number && t != QLatin1String("0")) ? v : 1;
        break;
    case QuantityRule::OutboundEntry:
    case QuantityRule::SheetImport:
    case QuantityRule::GridEntry:
        out.value = number ? v : 1;
        break;
    case QuantityRule::TextImport:
        // Examples: "" gives 0, "x" gives 1 and "3" gives 3.
        out.value = number ? v : (empty ? 0 : 1);
        break;
    case QuantityRule::OrderImport:
        out.value = number ? v : 0;
        break;
    case QuantityRule::StrictEntry:
        if (number) {
            out.value = v;
        } else {
            out.ok = false;
            out.error = QStringLiteral("'%1' is not a valid floating point value").arg(t);
        }
        break;
    }
    return out;
}

double ApplyPriceRule(PriceRule rule, const QString &priceText, const QString &sixthFieldText, double listSalePrice)
{
    const QString price = TrimControl(priceText);
    double v = 0;
    const bool number = ReadFigure(price, &v);
    switch (rule) {
    case PriceRule::Upload:
        // An empty price takes the list price, unless the sixth field reads exactly "0"; the
        // result is then 0.
        if (!price.isEmpty() || TrimControl(sixthFieldText) == QLatin1String("0"))
            return number ? v : 0;
        return listSalePrice;
    case PriceRule::Entry:
        return number ? v : 0;
    case PriceRule::Import:
        return number ? v : listSalePrice;
    }
    return listSalePrice;
}

} // namespace vkt
