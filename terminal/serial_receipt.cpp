#include "serial_receipt.h"

#include "core/barcode_cut.h" // TrimControl
#include "core/gbk.h"
#include "core/text_helpers.h"
#include "core/ini_settings.h"
#include "core/number_format.h"
#include "core/serial_printer.h"
#include "core/session.h" // ProductColumns
#include "printing/print_settings.h"

namespace vkt {

namespace {

const QString kRule = QStringLiteral("--------------------------------"); // 32 hyphens
const QString kCrLf = QStringLiteral("\r\n");

struct ReceiptError {
    QString text;
};

int ColumnNumber(const QString &text)
{
    bool ok = false;
    const int n = TrimControl(text).toInt(&ok);
    if (!ok)
        throw ReceiptError{QStringLiteral("'%1' is not a valid integer value").arg(text)};
    return n;
}

// The data set column of a product field number; outside 1..11 names none.
int ProductColumnIndex(const ReportRows &lines, int number)
{
    if (number < 1 || number > ProductColumns().size())
        throw ReceiptError{QStringLiteral("没有第 %1 列").arg(number)};
    const QString &name = ProductColumns().at(number - 1);
    const int c = lines.Column(name);
    if (c < 0)
        throw ReceiptError{QStringLiteral("Field '%1' not found").arg(name)};
    return c;
}

int NamedColumn(const ReportRows &lines, const QString &name)
{
    const int c = lines.Column(name);
    if (c < 0)
        throw ReceiptError{QStringLiteral("Field '%1' not found").arg(name)};
    return c;
}

QVariant Cell(const ReportRows &lines, int row, int column)
{
    return lines.rows.at(row).value(column);
}

// A value as a number: null is 0, a text must read as a number.
bool AsNumber(const QVariant &v, double *out)
{
    if (v.isNull()) {
        *out = 0;
        return true;
    }
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        *out = v.toDouble();
        return true;
    default:
        return ParseNumber(v.toString(), out);
    }
}

void Send(ReceiptPort &port, const QString &text)
{
    QString why;
    if (!port.Write(ToGbk(text), &why))
        throw ReceiptError{why.isEmpty() ? QStringLiteral("串口写入失败") : why};
}

} // namespace

ReceiptSettings ReadReceiptSettings(const IniSettings &ini, ReceiptKind kind)
{
    ReceiptSettings s;
    if (kind == ReceiptKind::RK) {
        s.columns = ini.Read(QStringLiteral("RK1"), QStringLiteral("1*2*6"));
        s.priceColumn = ini.Read(QStringLiteral("RK2"), QStringLiteral("7"));
        s.title = ReadPrintTitle(ini, QStringLiteral("RK3"));
    } else {
        s.columns = ini.Read(QStringLiteral("CK1"), QStringLiteral("1*2*7"));
        s.priceColumn = ini.Read(QStringLiteral("CK2"), QStringLiteral("7"));
        s.title = ReadPrintTitle(ini, QStringLiteral("CK3"));
    }
    return s;
}

QString ReceiptQuantityColumn(ReceiptKind kind)
{
    return kind == ReceiptKind::RK ? QStringLiteral("入库数量") : QStringLiteral("出库数量");
}

bool ReceiptRefusedByPriceRight(const QString &columnsText, const QString &priceRight)
{
    // Only an explicit "show" lets purchase prices out; a session that never
    // read its rights prints none.
    return columnsText.contains(QLatin1Char('6')) && priceRight != QLatin1String("show");
}

bool WriteSerialReceipt(ReceiptPort &port, const QString &title, const QString &documentNumber, const ReportRows &lines,
                        const QString &quantityColumn, const QStringList &columnList, const QString &priceColumn,
                        QString *error, const QDateTime &now)
{
    try {
        // Every number is read before the first byte goes out.
        QList<int> numbers;
        bool priced = false;
        int price = 0;
        if (!columnList.isEmpty()) {
            for (const QString &entry : columnList)
                numbers << ColumnNumber(entry);
            price = ColumnNumber(priceColumn);
            priced = numbers.contains(price);
        }

        // Values go out as text only: a control byte in a title, a number a
        // terminal sent or a stored value would be a printer command.
        Send(port, PrintableText(title) + kCrLf + QStringLiteral("单号：") + PrintableText(documentNumber) + kCrLf +
                       QStringLiteral("时间：") +
                       now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + kCrLf + kRule);

        double total = 0;
        const int n = lines.Count();
        const int quantityAt = n > 0 ? NamedColumn(lines, quantityColumn) : -1;
        for (int row = 0; row < n; ++row) {
            double q = 0;
            if (!AsNumber(Cell(lines, row, quantityAt), &q))
                throw ReceiptError{QStringLiteral("'%1' is not a valid floating point value")
                                       .arg(Cell(lines, row, quantityAt).toString())};
            if (priced) {
                double p = 0;
                const int c =
                    price >= 1 && price <= ProductColumns().size() ? lines.Column(ProductColumns().at(price - 1)) : -1;
                if (c < 0 || !AsNumber(Cell(lines, row, c), &p))
                    p = 0;
                total += q * p;
            }
            QString text;
            for (int number : numbers) {
                const QString value = PrintableText(ValueText(Cell(lines, row, ProductColumnIndex(lines, number))));
                text += kCrLf + value;
                if (number == price) {
                    const int pad = 17 - GbkLength(TrimControl(value));
                    if (pad > 0)
                        text += QString(pad, QLatin1Char(' '));
                    text += value + QLatin1Char('*') + FormatGeneral(q);
                }
            }
            Send(port, text);
        }

        const QString person =
            n > 0 ? PrintableText(ValueText(Cell(lines, n - 1, NamedColumn(lines, QStringLiteral("员工编号"))))) : QString();
        QString tail = kCrLf + kRule;
        if (priced)
            tail += QStringLiteral("总  计：") + FormatGeneral(total) + kCrLf;
        tail += QStringLiteral("负责人：") + person;
        for (int i = 0; i < 6; ++i)
            tail += kCrLf;
        Send(port, tail);
        return true;
    } catch (const ReceiptError &e) {
        if (error)
            *error = e.text;
        return false;
    }
}

} // namespace vkt
