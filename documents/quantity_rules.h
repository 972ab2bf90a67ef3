#pragma once
// How a quantity text and a sale price text become numbers, per caller.
// Pure functions: the postings apply them and write the log line they give.
#include <QString>

namespace vkt {

// The caller's rule for turning a quantity text into a number.
enum class QuantityRule {
    Upload,        // terminal upload and handheld file import: default per line kind, logged
    InboundEntry,  // new inbound document window: empty, "0" and non-numbers give 1
    OutboundEntry, // new outbound document window: empty and non-numbers give 1
    SheetImport,   // spreadsheet imports: empty and non-numbers give 1
    TextImport,    // text-file imports: empty gives 0, non-numbers 1
    GridEntry,     // stocktake and check entry: empty and non-numbers give 1
    StrictEntry,   // transfer and order entry: empty and non-numbers are an error
    OrderImport,   // order imports: empty and non-numbers give 0
};

// The caller's rule for the sale price of an outbound line.
enum class PriceRule {
    Upload, // the price text when given (or when the sixth field is "0"), else the list price
    Entry,  // the window's price column; not a number gives 0
    Import, // the file's price when it is a number, else the list price
};

// The kind of line a quantity belongs to: the Upload rule's default and log
// line depend on it.
enum class LineKind { Inbound, Outbound, Stocktake, Transfer, Order, Check };

struct QuantityValue {
    bool ok = true; // false: StrictEntry met a text that is no number
    double value = 0;
    QString logLine; // the "提示|..." line the rule asks for, or empty
    QString error;   // when !ok
};

// No quantity or price anyone scans is larger.
constexpr double kLargestFigure = 1e12;

// A quantity or price text, trimmed of blanks and control bytes, read as a
// number; false for no number, and for one not finite or beyond the bound.
bool ReadFigure(const QString &text, double *value);

// True for a text that is a number, but one beyond the bound (or not
// finite): a refused figure, not a non-number that a rule may default.
bool FigureBeyondBound(const QString &text);

QuantityValue ApplyQuantityRule(QuantityRule rule, LineKind kind, const QString &text);

double ApplyPriceRule(PriceRule rule, const QString &priceText, const QString &sixthFieldText, double listSalePrice);

} // namespace vkt
