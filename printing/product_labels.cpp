/*
 * Builds the bytes of product labels for the serial receipt printer and runs a label print over
 * the product list. RunLabelPrint asks through the hooks, reads `code` and `codexls`, checks the
 * port, and gets the products from the Search hook. WriteProductLabels then turns each product's
 * eleven field texts into one label with ProductLabel and writes it to the ReceiptPort. A failed
 * write or a false from progress stops the run. ProductsFromRows and ProductsFromQuery both map
 * ProductColumns to source columns, and a column the source lacks reads as empty text.
 */
#include "product_labels.h"

#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/model_reading.h"
#include "core/receipt_port.h"
#include "core/session.h" // ProductColumns
#include "core/text_helpers.h"
#include "printing/report_layout.h"

#include "db/paged_query_model.h"
#include <QSqlRecord>

namespace vkt
{

const QString kQrLabelQuestion = QStringLiteral("是否打印资料表中的 所有商品条码？(二维码标签打印，需连上串口打印机)");
const QString kBarcodeLabelQuestion =
    QStringLiteral("是否打印资料表中的 所有商品条码？(一维码标签打印，需连上串口打印机)");
const QString kLabelPortClosed = QStringLiteral("请先连接打印机（打开串口）");

namespace
{

// Field number whose line is left out unless the caller may show purchase prices.
constexpr int kPurchasePriceField = 5;
constexpr int kLastField = 10;

// Only an entry that parses as the whole number -1 ends the list; " -1 " counts, but "" and "x" do
// not.
bool IsEndMark(const QString &entry)
{
    bool ok = false;
    return entry.trimmed().toInt(&ok) == -1 && ok;
}

// The text line of list position pos, or nothing for an entry that names no
// field (or the purchase price the user may not see).
QByteArray TextLine(const LabelSettings &s, int pos, const QStringList &values, bool showPurchasePrice)
{
    bool ok = false;
    // Out-of-range positions read as an empty entry and print nothing. The caption is taken by
    // list position and the value by field number: an entry "7" at position 2 prints caption 2,
    // then ":  ", then values[7].
    const int n = s.fields.value(pos).trimmed().toInt(&ok);
    if (!ok || n < 0 || n > kLastField || (n == kPurchasePriceField && !showPurchasePrice))
        return QByteArray();
    // Text only: a control byte in a stored value would reach the printer as a command.
    return ToGbk(PrintableText(s.captions.value(pos).trimmed()) + QStringLiteral(":  ") +
                 PrintableText(values.value(n).trimmed()) + QStringLiteral("\r\n"));
}

} // namespace

LabelSettings SplitLabelSettings(const QString &code, const QString &codexls)
{
    LabelSettings s;
    // The appended ",-1" gives every fields list an end mark. For example, "0,1,2" splits to 0, 1,
    // 2, -1, and the default "0,…,10," splits to 0…10, an empty piece, then -1.
    SplitText(code + QStringLiteral(",-1"), s.fields, QLatin1Char(','));
    // The added comma makes the split end with one more, empty, caption.
    SplitText(codexls + QLatin1Char(','), s.captions, QLatin1Char(','));
    return s;
}

LabelSettings ReadLabelSettings(const IniSettings &ini, LabelKind kind)
{
    return SplitLabelSettings(ini.Read(QStringLiteral("code"), QStringLiteral("0,1,2,3,4,5,6,7,8,9,10,")),
                              ini.Read(QStringLiteral("codexls"),
                                       kind == LabelKind::Qr ? QString(11, QLatin1Char(',')) : QStringLiteral(",,,")));
}

QByteArray BuildBarcodeCommand(const QByteArray &code, char type)
{
    // The length goes out as a single byte, so a 256-byte code would be announced as 0;
    // ProductLabel turns such codes away before calling.
    QByteArray cmd("\x1d\x6b", 2);
    cmd += type;
    cmd += char(quint8(code.size()));
    cmd += code;
    return cmd;
}

bool ProductLabel(LabelKind kind, const LabelSettings &s, const QStringList &values, bool showPurchasePrice,
                  QByteArray *bytes)
{
    // Limits are in GBK bytes, so each Chinese character of the code counts two.
    const QByteArray code = ToGbk(values.value(0).trimmed());
    // The label is built locally and copied to *bytes only on success, so a rejected code leaves
    // *bytes as it was.
    QByteArray out;
    if (kind == LabelKind::Qr) {
        if (code.size() > 0xffff)
            return false;
        out += QByteArray("\x1b\x33\x21\x1d\x6b\x61\x08\x04", 8);
        // The length goes low byte first: a 300-byte code gives 44, then 1.
        out += char(quint8(code.size() % 256));
        out += char(quint8(code.size() / 256));
        out += code;
        // At most positions 0 and 1 become text lines. With fields "0,-1", position 0 prints and
        // the loop breaks, because the next entry is the end mark.
        for (int pos = 0; pos < 2 && pos < s.fields.size(); ++pos) {
            if (!IsEndMark(s.fields.at(pos)))
                out += TextLine(s, pos, values, showPurchasePrice);
            if (IsEndMark(s.fields.value(pos + 1)))
                break;
        }
        out += "----\r\n----\r\n----\r\n";
    } else {
        // One length byte: a longer code would print a different barcode.
        if (code.size() > 255)
            return false;
        out += QByteArray("\x1d\x77\x02\x1d\x48\x32\x1d\x68\x40", 9);
        out += BuildBarcodeCommand(code, 0x49);
        out += "\r\n";
        // Position 0 is the code itself, printed under the bars.
        for (int pos = 1; pos < s.fields.size(); ++pos) {
            if (!IsEndMark(s.fields.at(pos)))
                out += TextLine(s, pos, values, showPurchasePrice);
            // The extra blank line comes only when the next entry is the end mark. Lists from
            // SplitLabelSettings always reach one.
            if (IsEndMark(s.fields.value(pos + 1))) {
                out += "\r\n";
                break;
            }
        }
        out += "\r\n";
    }
    *bytes = out;
    return true;
}

ProductRowsSource ProductsFromRows(const ReportRows &rows)
{
    // For each product field, the index of its column in rows, or -1 when rows lack it.
    QList<int> at;
    for (const QString &c : ProductColumns())
        at << rows.Column(c);
    ProductRowsSource src;
    src.count = rows.Count();
    // The callback keeps its own copies of rows and the indexes, so it stays usable after the
    // caller's ReportRows is gone. r must lie in 0..count-1.
    src.fields = [rows, at](int r) {
        QStringList values;
        for (int c : at)
            values << (c >= 0 ? ValueText(rows.rows.at(r).value(c)) : QString());
        return values;
    };
    return src;
}

ProductRowsSource ProductsFromQuery(const PagedQueryModel *model)
{
    ProductRowsSource src;
    // A null or closed model gives count 0. The empty callback is then never called, because
    // WriteProductLabels loops over count.
    if (!model || !model->IsOpen())
        return src;
    QList<int> at;
    const QSqlRecord head = model->Fields();
    for (const QString &c : ProductColumns())
        at << head.indexOf(c);
    src.count = model->rowCount();
    // The list reads its rows a page at a time, as a label run walks them.
    src.fields = [model, at](int r) {
        const QSqlRecord rec = model->Record(r);
        QStringList values;
        for (int c : at)
            values << (c >= 0 ? ValueText(rec.value(c)) : QString());
        return values;
    };
    return src;
}

LabelRunResult WriteProductLabels(ReceiptPort &port, LabelKind kind, const LabelSettings &settings,
                                  const ProductRowsSource &products, bool showPurchasePrice,
                                  const std::function<bool(int, int)> &progress)
{
    LabelRunResult result;
    for (int r = 0; r < products.count; ++r) {
        const QStringList values = products.fields(r);
        QByteArray bytes;
        if (!ProductLabel(kind, settings, values, showPurchasePrice, &bytes)) {
            // A code too long for its length bytes is recorded, and the run goes on with the next
            // product.
            result.skippedCodes << values.value(0).trimmed();
        } else {
            QString why;
            // The first failed write ends the run; printed counts only labels written before it.
            if (!port.Write(bytes, &why)) {
                result.error =
                    QStringLiteral("第 %1 个商品（%2）的标签没有送到打印机：%3\n打印已停止。")
                        .arg(r + 1)
                        .arg(values.value(0).trimmed(), why.isEmpty() ? QStringLiteral("串口写入失败") : why);
                return result;
            }
            ++result.printed;
        }
        // Progress is asked after every product, skipped ones included, with done = r + 1.
        if (progress && !progress(r + 1, products.count)) {
            result.cancelled = true;
            return result;
        }
    }
    return result;
}

QString LabelRunMessage(const LabelRunResult &result)
{
    // The error comes first, then the skipped codes, with a blank line between them. Both empty
    // gives an empty message.
    QStringList parts;
    if (!result.error.isEmpty())
        parts << result.error;
    if (!result.skippedCodes.isEmpty())
        parts << QStringLiteral("以下商品的条码超过 255 字节，打印机无法打印，已跳过：\n") +
                     result.skippedCodes.join(QLatin1Char('\n'));
    return parts.join(QStringLiteral("\n\n"));
}

LabelRunResult RunLabelPrint(LabelKind kind, const IniSettings &ini, ReceiptPort &port, const QString &priceRight,
                             const LabelPrintHooks &hooks)
{
    LabelRunResult result;
    // Without an Ask hook the answer counts as No, and nothing is printed.
    if (!hooks.Ask || !hooks.Ask(kind == LabelKind::Qr ? kQrLabelQuestion : kBarcodeLabelQuestion))
        return result;
    const LabelSettings settings = ReadLabelSettings(ini, kind);
    // Tells the user once and reports true when the port is not open.
    auto portClosed = [&]() {
        if (port.IsOpen())
            return false;
        if (hooks.Tell)
            hooks.Tell(kLabelPortClosed);
        return true;
    };
    // QR checks the port before searching; the barcode kind searches first and checks the port
    // afterwards.
    if (kind == LabelKind::Qr && portClosed())
        return result;
    // Without a Search hook the source is empty and no label is written.
    const ProductRowsSource products = hooks.Search ? hooks.Search() : ProductRowsSource();
    if (kind == LabelKind::Barcode && portClosed())
        return result;
    result = WriteProductLabels(port, kind, settings, products, priceRight == QLatin1String("show"), hooks.Progress);
    // A cancelled run shows no message, even with errors or skipped codes recorded.
    const QString message = result.cancelled ? QString() : LabelRunMessage(result);
    if (!message.isEmpty() && hooks.Tell)
        hooks.Tell(message);
    return result;
}

int LabelChoiceFromCode(const QString &code)
{
    QStringList entries;
    SplitText(code, entries, QLatin1Char(','));
    bool ok = false;
    // The third entry: "0,1,7" gives 7, while "0,1" has no third entry and gives -1.
    const int n = entries.value(2).trimmed().toInt(&ok);
    return ok ? n : -1;
}

int ReadLabelChoice(const IniSettings &ini)
{
    // A key never saved reads "0,1,2,3", so the choice is 2.
    return LabelChoiceFromCode(ini.Read(QStringLiteral("code"), QStringLiteral("0,1,2,3")));
}

bool SaveLabelChoice(IniSettings &ini, int fieldIndex, const QString &caption)
{
    // Both keys go in one WriteMany. Index 7 writes "0,1,7", which reads back as 7. Index -1
    // writes "0,1,-1", which reads back as -1 and makes the third entry an end mark for labels.
    return ini.WriteMany({{QStringLiteral("codexls"), QStringLiteral("条码,名称,") + caption.trimmed()},
                          {QStringLiteral("code"), QStringLiteral("0,1,") + QString::number(fieldIndex)}});
}

} // namespace vkt
