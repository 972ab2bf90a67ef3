#pragma once
// Upload records: "KIND-head1-head2-head3|f1,f2,...", the line format of both
// the terminal upload packets and a handheld's USB export files.  Pure text
// functions; posting is done by the applier.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vkt {

// The record split into kind, head fields and comma fields.  As the system
// always did, a separator is appended before each split, so each list ends
// with one extra empty item and a field the record lacks is either that
// empty item or missing from the list.
struct SplitRecord {
    QString kind;        // head item 0, untrimmed, case-sensitive
    QStringList head;    // head items, kind included at 0
    QStringList fields;  // comma fields, item 0 is comma field 1
    QString commaText;   // the text after the first "|", untrimmed
};
SplitRecord SplitUploadRecord(const QString &record);

// The values a record gives its posting.
struct UploadLine {
    QString kind;
    QString document;
    QString warehouse;       // YK: the source warehouse
    QString targetWarehouse; // YK
    QString customer;        // CK: "普通客户" when empty
    QString barcode;
    QString employee;
    QString time;
    QString quantityText;    // comma field 2, as sent
    QString priceText;       // CK comma field 5
    QString field6Text;      // CK comma field 6
    QString lengthText = QStringLiteral("0"); // comma field 7, trimmed
    QString startText = QStringLiteral("0");  // comma field 8, trimmed
    QStringList productValues;                // UD: the eleven values
};
// Reads the line values of a record.  With base64 the text fields are decoded
// (a field that does not decode is kept as sent, trimmed).
UploadLine ReadUploadLine(const QString &record, bool base64);
// The same from a record split already.
UploadLine ReadUploadLine(const SplitRecord &split, bool base64);

// The lenient Base64 decoder of the terminals: blanks read as "+", bytes
// outside the alphabet are skipped, "=" lowers the yield of every later
// group, and an unfinished group is dropped.  Fails only when the result
// would not fit into capacity bytes.
bool Base64DecodeBuf(const QByteArray &text, QByteArray *out, int capacity);
// Decodes into a buffer of 1024 bytes; the result is cut at the first zero
// byte and read as GBK text.
bool Base64Decode(const QString &text, QString *result);

} // namespace vkt
