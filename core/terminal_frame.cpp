#include "terminal_frame.h"

#include <cstring>

namespace vkt {

namespace {

// CRC-16/XMODEM a byte at a time: the register after shifting each byte
// value through it from zero.
constexpr auto kCrcTable = [] {
    struct {
        quint16 v[256];
    } t{};
    for (int b = 0; b < 256; ++b) {
        quint16 crc = quint16(b << 8);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
        t.v[b] = crc;
    }
    return t;
}();

constexpr QByteArrayView kTalk("talk");

// The buffer from `from` on could still be the start of a frame.  Views, not
// copies: every request passes here two or three times.
bool StartsLikeFrame(const QByteArray &buffer, qsizetype from)
{
    const qsizetype n = qMin<qsizetype>(buffer.size() - from, kTalk.size());
    return QByteArrayView(buffer).sliced(from, n) == kTalk.first(n);
}

// The offset of the first two-byte mark at or after `from`, as a scan byte by
// byte finds it; -1 when there is none.
qsizetype FindMark(QByteArrayView text, char lead, char second, qsizetype from)
{
    const char *const begin = text.data();
    const qsizetype n = text.size();
    while (from + 1 < n) {
        const void *hit = std::memchr(begin + from, lead, size_t(n - 1 - from));
        if (!hit)
            return -1;
        const qsizetype i = static_cast<const char *>(hit) - begin;
        if (begin[i + 1] == second)
            return i;
        from = i + 1;
    }
    return -1;
}

} // namespace

quint16 Crc16Xmodem(const char *data, qsizetype length)
{
    quint16 crc = 0;
    for (qsizetype i = 0; i < length; ++i)
        crc = quint16(crc << 8) ^ kCrcTable.v[quint8(crc >> 8) ^ quint8(data[i])];
    return crc;
}

quint8 XorChecksum(const char *data, qsizetype length)
{
    quint8 x = 0;
    for (qsizetype i = 0; i < length; ++i)
        x ^= quint8(data[i]);
    return x;
}

QByteArray CheckDigits(const QByteArray &bytes, bool useXor)
{
    const int c = (useXor ? int(XorChecksum(bytes)) : int(Crc16Xmodem(bytes))) % 99;
    QByteArray d(2, '0');
    d[0] = char('0' + c / 10);
    d[1] = char('0' + c % 10);
    return d;
}

QByteArray BuildFrame(const QByteArray &payload, bool useXor)
{
    // One allocation: every answer is built here.
    QByteArray t;
    t.reserve(payload.size() + FieldMark.size() + 2 * FrameMark.size() + 2);
    t += payload;
    t += FieldMark;
    const QByteArray digits = CheckDigits(t, useXor);
    t += FrameMark;
    t += digits;
    t += FrameMark;
    return t;
}

QByteArray BuildFrameLine(const QByteArray &payload, bool useXor)
{
    return BuildFrame(payload, useXor) + '\n';
}

QList<QByteArray> SplitAtMark(const QByteArray &text, const QByteArray &mark)
{
    QList<QByteArray> pieces;
    if (mark.size() != 2)
        return pieces;
    // A request has a handful of fields: room for them at once.
    pieces.reserve(8);
    qsizetype start = 0;
    for (qsizetype i; (i = FindMark(text, mark[0], mark[1], start)) >= 0; start = i + 2)
        pieces << text.mid(start, i - start);
    return pieces;
}

CheckResult CheckRequestDigits(const QByteArray &frame, bool useXor)
{
    // The bytes before the first frame mark and those up to the second,
    // where the frame's pieces at that mark would be: read in place.
    const qsizetype first = FindMark(frame, FrameMark[0], FrameMark[1], 0);
    const qsizetype second = first < 0 ? -1 : FindMark(frame, FrameMark[0], FrameMark[1], first + 2);
    if (second < 0)
        return CheckResult::NotANumber;
    // Read as the desktop did: leading blanks and a sign, then digits only.
    const QByteArrayView digits = QByteArrayView(frame).sliced(first + 2, second - first - 2);
    qsizetype i = 0;
    while (i < digits.size() && quint8(digits[i]) <= 0x20)
        ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-'))
        negative = digits[i++] == '-';
    if (i >= digits.size())
        return CheckResult::NotANumber;
    long long value = 0;
    for (; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9' || value > 1000000)
            return CheckResult::NotANumber;
        value = value * 10 + (digits[i] - '0');
    }
    if (negative)
        value = -value;
    const char *body = frame.constData();
    const int c = (useXor ? int(XorChecksum(body, first)) : int(Crc16Xmodem(body, first))) % 99;
    return value == c ? CheckResult::Match : CheckResult::Mismatch;
}

bool IsAppRequest(const QByteArray &frame)
{
    return frame.startsWith("talkandroid");
}

FrameTake TakeFrame(const QByteArray &buffer, bool trailerMayLead)
{
    FrameTake r;
    qsizetype from = 0;
    if (trailerMayLead && !buffer.isEmpty() && !StartsLikeFrame(buffer, 0))
        from = 1; // the previous frame's trailing byte, arrived on its own
    if (from == buffer.size()) {
        r.bytesUsed = from;
        return r;
    }
    if (!StartsLikeFrame(buffer, from)) {
        r.status = FrameTake::Bad;
        r.bytesUsed = buffer.size();
        r.why = "no frame start";
        return r;
    }
    const qsizetype mark = FindMark(buffer, FrameMark[0], FrameMark[1], from);
    const qsizetype end = mark < 0 ? -1 : mark + 6; // mark, two digits, mark
    if ((mark < 0 && buffer.size() - from > kMaxFrameBytes) || (mark >= 0 && end - from > kMaxFrameBytes)) {
        r.status = FrameTake::Bad;
        r.bytesUsed = buffer.size();
        r.why = "frame over 64 KiB";
        return r;
    }
    if (mark < 0 || end > buffer.size() || buffer.size() - from < 4) {
        r.bytesUsed = from;
        return r;
    }
    if (QByteArrayView(buffer).sliced(mark + 4, 2) != FrameMark) {
        r.status = FrameTake::Bad;
        r.bytesUsed = buffer.size();
        r.why = "malformed frame end";
        return r;
    }
    r.status = FrameTake::Ok;
    r.frame = buffer.mid(from, end - from);
    r.bytesUsed = end;
    // One byte of any value may follow a frame (the app's line feed), unless
    // what follows is already the next frame.
    if (end < buffer.size() && !StartsLikeFrame(buffer, end))
        ++r.bytesUsed;
    return r;
}

QString BytesForLog(const QByteArray &bytes, int limit)
{
    QString out;
    const qsizetype n = qMin<qsizetype>(bytes.size(), limit);
    for (qsizetype i = 0; i < n; ++i) {
        const uchar b = uchar(bytes[i]);
        if (b >= 0x20 && b < 0x7F && b != '\\')
            out += QLatin1Char(char(b));
        else
            out += QStringLiteral("\\x") + QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    if (bytes.size() > n)
        out += QStringLiteral("...");
    return out;
}

} // namespace vkt
