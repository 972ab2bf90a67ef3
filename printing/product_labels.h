#pragma once
// Product labels on the serial receipt printer: a QR-code label or a
// one-dimensional (CODE128) label per product of the product list, each with
// text lines of chosen product fields.  The settings keys `code` (field
// numbers) and `codexls` (their captions) are written by the label settings
// window and read at every print.
//
// Bytes of one label (↵ is CR LF, lines are "caption:  value↵" in GBK):
//   QR:      1B 33 21, 1D 6B 61 08 04 lenLo lenHi code, up to two lines,
//            "----↵----↵----↵"
//   barcode: 1D 77 02 1D 48 32 1D 68 40, 1D 6B 49 len code, ↵, the lines of
//            the fields from the second entry on, ↵ at the end mark, ↵
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>


namespace vkt
{

class IniSettings;
class PagedQueryModel;
class ReceiptPort;
struct ReportRows;

enum class LabelKind { Qr, Barcode };

// `code` + ",-1" and `codexls` + ",", each split at "," (empty pieces kept).
struct LabelSettings {
    QStringList fields;
    QStringList captions;
};
LabelSettings SplitLabelSettings(const QString &code, const QString &codexls);
// Defaults when never saved: fields 0..10 for both, captions of eleven
// commas (QR) or three (barcode).
LabelSettings ReadLabelSettings(const IniSettings &ini, LabelKind kind);

// 1D 6B, the type, the code's byte count as one byte, the code.  Sized to the
// code; the caller keeps codes over 255 bytes away.
QByteArray BuildBarcodeCommand(const QByteArray &code, char type);

// The bytes of one product's label; fieldValues are the eleven product fields
// in field order.  Entries that are empty, no whole number, or outside 0..10
// print no line; field 5 (进价) prints only with showPurchasePrice.  False
// when the code does not fit the length bytes (255 bytes for the barcode).
bool ProductLabel(LabelKind kind, const LabelSettings &settings, const QStringList &fieldValues, bool showPurchasePrice,
                  QByteArray *bytes);

// The products to label, in list order.
struct ProductRowsSource {
    int count = 0;
    std::function<QStringList(int row)> fields; // the eleven field texts
};
ProductRowsSource ProductsFromRows(const ReportRows &rows);
// The product list (ADOQuery1), in its order.
ProductRowsSource ProductsFromQuery(const PagedQueryModel *model);

struct LabelRunResult {
    int printed = 0;
    QStringList skippedCodes; // too long for the command
    QString error;            // the failed write, naming the product reached
    bool cancelled = false;
};
// Writes one label per product, one write per label; a failed or short write
// stops the run.  progress(done, total) is asked after every label; false
// cancels.
LabelRunResult WriteProductLabels(ReceiptPort &port, LabelKind kind, const LabelSettings &settings,
                                  const ProductRowsSource &products, bool showPurchasePrice,
                                  const std::function<bool(int done, int total)> &progress = {});

extern const QString kQrLabelQuestion;      // "是否打印资料表中的 所有商品条码？(二维码…)"
extern const QString kBarcodeLabelQuestion; // "…(一维码标签打印，需连上串口打印机)"
extern const QString kLabelPortClosed;      // "请先连接打印机（打开串口）"

// What the label buttons of the product list do, without the window: the
// question, the settings, the port check and the product search in each
// kind's order (QR: port, then search; barcode: search, then port), the
// labels, and one message at the end for a failure or skipped codes.
struct LabelPrintHooks {
    std::function<bool(const QString &question)> Ask; // true for Yes
    std::function<void(const QString &message)> Tell;
    std::function<ProductRowsSource()> Search; // re-runs the product list's search
    std::function<bool(int done, int total)> Progress;
};
LabelRunResult RunLabelPrint(LabelKind kind, const IniSettings &ini, ReceiptPort &port, const QString &priceRight,
                             const LabelPrintHooks &hooks);
// The message for the end of a run; empty when all went out or it was cancelled.
QString LabelRunMessage(const LabelRunResult &result);

// The label settings window: the chosen third field from `code` (default
// "0,1,2,3"), -1 when its third entry is no whole number; and the save of a
// choice (position in the caption list, -1 none) with its caption.
int LabelChoiceFromCode(const QString &code);
int ReadLabelChoice(const IniSettings &ini);
bool SaveLabelChoice(IniSettings &ini, int fieldIndex, const QString &caption);

} // namespace vkt
