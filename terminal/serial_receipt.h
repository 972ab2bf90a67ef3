#pragma once
// The plain-text receipt of one inbound or outbound document on the serial
// receipt printer (page kind 3, "58mm POS 打印模板 (串口)").  The remote print
// and the print buttons of the inbound and outbound query windows share it:
// the same settings, the same price-right rule, the same bytes.
//
// Layout (↵ is CR LF), written in three kinds of writes:
//   header: title ↵ "单号：" number ↵ "时间：" time ↵ 32 hyphens
//   a line: for each listed column ↵ value; at the price column also spaces
//           up to 17 bytes, the value again, "*" and the quantity
//   tail:   ↵ 32 hyphens ["总  计：" total] ↵ "负责人：" employee, six ↵
// Money is double precision: 3 × 19.9 totals 59.7.
#include "core/receipt_port.h"
#include "printing/report_layout.h" // ReportRows

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace vkt {

class IniSettings;

enum class ReceiptKind { RK, CK };

// [Sys] RK1/RK2/RK3 or CK1/CK2/CK3, read at each print.
struct ReceiptSettings {
    QString columns;     // column numbers joined by "*" ("1*2*6" / "1*2*7")
    QString priceColumn; // "7"
    QString title;       // untrimmed; "青梧数据有限公司" when missing
};
ReceiptSettings ReadReceiptSettings(const IniSettings &ini, ReceiptKind kind);

// "入库数量" or "出库数量".
QString ReceiptQuantityColumn(ReceiptKind kind);

// The price-right rule every caller applies before writing: a column list
// whose text holds a "6" (the purchase price) is refused unless the user may
// see purchase prices.
bool ReceiptRefusedByPriceRight(const QString &columnsText, const QString &priceRight);

// Writes the receipt of one document.  lines: the document's rows in the
// columns of the RK or CK view, in print order.  columnList: the column text
// split at "*".  Every column number and the price column are checked before
// the first byte goes out; an unknown column, a missing column or a failed
// write stops the receipt (what was written stays written) and returns false
// with the reason.
bool WriteSerialReceipt(ReceiptPort &port, const QString &title, const QString &documentNumber, const ReportRows &lines,
                        const QString &quantityColumn, const QStringList &columnList, const QString &priceColumn,
                        QString *error = nullptr, const QDateTime &now = QDateTime::currentDateTime());

} // namespace vkt
