#include "gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace vkt {

namespace {
// GBK keeps ASCII byte for byte, and most of what a terminal sends and is
// answered (codes, counts, times, device ids) is nothing else: such a text
// skips the converter, whose call costs more than the text itself.
bool AllAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool AllAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}
} // namespace

// Opening a converter looks its name up in ICU's tables, which cost more
// than a terminal's short texts themselves: each thread keeps one of each,
// set back to its start before every text.
QByteArray ToGbk(const QString &text)
{
    if (!text.isEmpty() && AllAscii(text))
        return text.toLatin1();
    thread_local QStringEncoder enc("GBK");
    Q_ASSERT(enc.isValid());
    enc.resetState();
    return enc.encode(text);
}

QString FromGbk(const QByteArray &bytes)
{
    if (!bytes.isEmpty() && AllAscii(bytes))
        return QString::fromLatin1(bytes);
    thread_local QStringDecoder dec("GBK");
    Q_ASSERT(dec.isValid());
    dec.resetState();
    return dec.decode(bytes);
}

int GbkLength(const QString &text) { return int(ToGbk(text).size()); }

QString GbkLeft(const QString &text, int maxBytes)
{
    int used = 0;
    int i = 0;
    while (i < text.size()) {
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        used += GbkLength(text.mid(i, n));
        if (used > maxBytes)
            break;
        i += n;
    }
    return text.left(i);
}

bool IsValidUtf8(const QByteArray &bytes)
{
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString s = dec.decode(bytes);
    return !dec.hasError();
}

namespace
{

// A character that stands for bytes no shop text holds: the decoder's
// replacement, or the private-use codes to which ICU maps GBK's undefined
// single bytes and its user-defined area.
bool Undecoded(QChar c)
{
    const ushort u = c.unicode();
    return u == 0xFFFD || (u >= 0xE000 && u <= 0xF8FF);
}

int LineOf(const QString &text, qsizetype at)
{
    int line = 1;
    for (qsizetype i = 0; i < at; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && (i + 1 >= at || text.at(i + 1) != QLatin1Char('\n'))))
            ++line;
    }
    return line;
}

bool FirstUndecoded(const QString &text, int *line)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (Undecoded(text.at(i))) {
            *line = LineOf(text, i);
            return true;
        }
    return false;
}

QString FirstLine(const QString &text)
{
    qsizetype end = 0;
    while (end < text.size() && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
        ++end;
    return text.left(end);
}

} // namespace

DecodedText DecodeTextFile(const QByteArray &bytes, const std::function<bool(const QString &firstLine)> &tryUtf8)
{
    DecodedText out;
    const QByteArray bom("\xEF\xBB\xBF");
    if (bytes.startsWith(bom)) {
        out.encoding = QStringLiteral("UTF-8");
        out.tried << out.encoding;
        QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        out.text = dec.decode(bytes.mid(bom.size()));
        out.ok = !dec.hasError();
        if (!out.ok) {
            const qsizetype at = out.text.indexOf(QChar(0xFFFD));
            out.badLine = LineOf(out.text, at < 0 ? out.text.size() : at);
        }
        return out;
    }
    const bool utf16le = bytes.startsWith("\xFF\xFE");
    if (utf16le || bytes.startsWith("\xFE\xFF")) {
        out.encoding = QStringLiteral("UTF-16");
        out.tried << out.encoding;
        QStringDecoder dec(utf16le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           QStringConverter::Flag::Stateless);
        out.text = dec.decode(bytes.mid(2));
        // A lone byte at the end is half a character, however the decoder takes it.
        out.ok = !dec.hasError() && bytes.size() % 2 == 0;
        if (!out.ok) {
            const qsizetype at = out.text.indexOf(QChar(0xFFFD));
            out.badLine = LineOf(out.text, at < 0 ? out.text.size() : at);
        }
        return out;
    }
    bool ascii = true;
    for (const char c : bytes)
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    QString utf8;
    if (!ascii && IsValidUtf8(bytes)) {
        out.tried << QStringLiteral("UTF-8");
        utf8 = QString::fromUtf8(bytes);
        if (!tryUtf8 || tryUtf8(FirstLine(utf8))) {
            out.encoding = QStringLiteral("UTF-8");
            out.text = utf8;
            out.ok = true;
            return out;
        }
    }
    out.encoding = QStringLiteral("GBK");
    out.tried << out.encoding;
    out.text = FromGbk(bytes);
    out.ok = !FirstUndecoded(out.text, &out.badLine);
    if (!utf8.isNull() && (!out.ok || !tryUtf8(FirstLine(out.text)))) {
        // Not GBK at all, or the captions are in neither: the UTF-8 reading
        // stands, and tells best what is missing.
        out.encoding = QStringLiteral("UTF-8");
        out.text = utf8;
        out.ok = true;
        out.badLine = 0;
    }
    if (!out.ok && !ascii && utf8.isNull()) {
        // Neither reading holds: the refusal names where UTF-8 fails as well.
        const QString lossy = QString::fromUtf8(bytes);
        const qsizetype at = lossy.indexOf(QChar(0xFFFD));
        out.badUtf8Line = LineOf(lossy, at < 0 ? lossy.size() : at);
    }
    return out;
}

QString UndecodableLineText(const DecodedText &decoded)
{
    if (decoded.badUtf8Line > 0) {
        if (decoded.badUtf8Line == decoded.badLine)
            return QStringLiteral("第%1行既不是有效的UTF-8文字，也不是有效的GBK文字").arg(decoded.badLine);
        return QStringLiteral("按UTF-8读取，第%1行不是有效的文字；按GBK读取，第%2行不是有效的文字")
            .arg(decoded.badUtf8Line)
            .arg(decoded.badLine);
    }
    return QStringLiteral("第%1行不是有效的%2文字").arg(decoded.badLine).arg(decoded.encoding);
}

} // namespace vkt
