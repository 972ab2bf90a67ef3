/*
 * Splits an uploaded record into a head (the text before the first "|", split at "-") and comma
 * fields (the text between the first and second "|"), then reads those parts into an UploadLine
 * according to the record's kind. SplitUploadRecord feeds ReadUploadLine. Decoded trims control
 * characters and, for base64 records, decodes through GBK, keeping the trimmed raw text when
 * decoding fails.
 */
#include "upload_record.h"

#include "core/gbk.h"
#include "terminal/terminal_server.h"

namespace vkt {

namespace {
// text split at sep, with one empty item after the last (as if a separator
// were appended), every item a text of its own, empty ones not null.
QString Item(QStringView text)
{
    return text.isEmpty() ? QString(QLatin1String("")) : text.toString();
}

QStringList SplitWithExtra(QStringView text, QChar sep)
{
    QStringList out;
    // One item per separator, one after the last, plus the extra empty one: "A-B" gives ["A", "B",
    // ""].
    out.reserve(text.count(sep) + 2);
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(sep, from);
        if (at < 0)
            break;
        out << Item(text.mid(from, at - from));
        from = at + 1;
    }
    out << Item(text.mid(from));
    out << QString(QLatin1String(""));
    return out;
}
} // namespace

SplitRecord SplitUploadRecord(const QString &record)
{
    // Split on characters, not GBK bytes: a double-byte character whose second
    // byte happens to be "|" or "-" must not be cut in half.  The lists get
    // their extra empty item appended rather than the whole text copied with
    // a separator before each split.
    SplitRecord r;
    const QStringView text(record);
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    r.head = SplitWithExtra(bar < 0 ? text : text.left(bar), QLatin1Char('-'));
    // The head always holds at least two items, so at(0) exists even for an empty record: ""
    // splits to ["", ""].
    r.kind = r.head.at(0);
    if (bar >= 0) {
        const qsizetype next = text.indexOf(QLatin1Char('|'), bar + 1);
        // With no "|" at all, commaText stays empty and fields becomes ["", ""].
        r.commaText = Item(next < 0 ? text.mid(bar + 1) : text.mid(bar + 1, next - bar - 1));
    }
    r.fields = SplitWithExtra(r.commaText, QLatin1Char(','));
    return r;
}

bool Base64DecodeBuf(const QByteArray &text, QByteArray *out, int capacity)
{
    out->clear();
    // The number of bytes each group of four characters yields. Each "=" lowers it by one but
    // never below one, so "QQ==" yields a single byte.
    int yield = 3;
    int group = 0;
    int count = 0;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            v = 0;
            if (yield > 1)
                --yield;
        } else
            continue;
        group = (group << 6) | v;
        // Characters outside the alphabet were skipped above. A trailing group of fewer than four
        // characters is never written.
        if (++count == 4) {
            // Fails before writing a group that would pass capacity, leaving out with the bytes of
            // the earlier groups.
            if (out->size() + yield > capacity)
                return false;
            out->append(char((group >> 16) & 0xff));
            if (yield > 1)
                out->append(char((group >> 8) & 0xff));
            if (yield > 2)
                out->append(char(group & 0xff));
            group = 0;
            count = 0;
        }
    }
    return true;
}

bool Base64Decode(const QString &text, QString *result)
{
    QByteArray copy = ToGbk(text);
    // A space in the text is read as "+".
    copy.replace(' ', '+');
    QByteArray bytes;
    // Decoded output longer than 1024 bytes fails, and the caller gets an empty result.
    if (!Base64DecodeBuf(copy, &bytes, 1024)) {
        result->clear();
        return false;
    }
    // The text ends at the first zero byte of the decoded output.
    const int zero = int(bytes.indexOf('\0'));
    if (zero >= 0)
        bytes.truncate(zero);
    *result = FromGbk(bytes);
    return true;
}

namespace {
QString Decoded(const QString &raw, bool base64)
{
    const QString t = TrimControl(raw);
    if (!base64)
        return t;
    QString d;
    return Base64Decode(t, &d) ? d : t;
}
} // namespace

UploadLine ReadUploadLine(const QString &record, bool base64) { return ReadUploadLine(SplitUploadRecord(record), base64); }

UploadLine ReadUploadLine(const SplitRecord &s, bool base64)
{
    UploadLine l;
    l.kind = s.kind;
    // Fields are numbered from 1. Because of the extra empty item, the field just past the last
    // real one reads as "" rather than null.
    auto field = [&](int n) -> const QString * { return n - 1 < s.fields.size() ? &s.fields.at(n - 1) : nullptr; };

    if (l.kind == QLatin1String("UD")) {
        // UD reads eleven product values, and a missing one is a null QString.
        for (int i = 1; i <= 11; ++i)
            l.productValues << (field(i) ? Decoded(*field(i), base64) : QString());
        return l;
    }
    if (field(2))
        l.quantityText = *field(2);
    if (field(5))
        l.priceText = *field(5);
    if (field(6))
        l.field6Text = *field(6);
    // Fields 7 and 8 are only trimmed, never base64-decoded.
    if (s.fields.size() >= 7)
        l.lengthText = TrimControl(s.fields.at(6));
    if (s.fields.size() >= 8)
        l.startText = TrimControl(s.fields.at(7));

    const bool isYK = l.kind == QLatin1String("YK");
    const bool isCK = l.kind == QLatin1String("CK");
    const bool isYD = l.kind == QLatin1String("YD");
    // Values are read in a fixed order; the first missing field ends the reading.
    [&] {
        // Order of reading: document, warehouse (not for YD), target warehouse (YK) or customer
        // (CK), barcode (field 1), employee (field 4), time (field 3). Everything after a missing
        // part stays empty.
        if (s.head.size() < 2)
            return;
        l.document = Decoded(s.head.at(1), base64);
        if (!isYD) {
            if (s.head.size() < 3)
                return;
            l.warehouse = Decoded(s.head.at(2), base64);
        }
        if (isYK || isCK) {
            if (s.head.size() < 4)
                return;
            const QString raw = TrimControl(s.head.at(3));
            if (isYK)
                l.targetWarehouse = Decoded(raw, base64);
            else
                l.customer = raw.isEmpty() ? QString() : Decoded(raw, base64);
        }
        if (!field(1))
            return;
        l.barcode = Decoded(*field(1), base64);
        // A decoded barcode is cut to its first 150 GBK bytes.
        if (base64) {
            const QByteArray b = ToGbk(l.barcode);
            if (b.size() > 150)
                l.barcode = FromGbk(b.left(150));
        }
        if (!field(4))
            return;
        l.employee = Decoded(*field(4), base64);
        if (!field(3))
            return;
        l.time = TrimControl(*field(3));
    }();
    if (isCK && l.customer.isEmpty())
        l.customer = QStringLiteral("普通客户");
    return l;
}

} // namespace vkt
