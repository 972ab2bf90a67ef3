#include "terminal_frame.h"

namespace vkt {

namespace {

// CRC-16/XMODEM a nibble at a time: one entry per nibble value.
constexpr quint16 kCrcNibble[16] = {0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
                                    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF};

const QByteArray kTalk("talk");

// The buffer from `from` on could still be the start of a frame.
bool StartsLikeFrame(const QByteArray &buffer, qsizetype from)
{
    const qsizetype n = qMin<qsizetype>(buffer.size() - from, kTalk.size());
    return buffer.mid(from, n) == kTalk.left(n);
}

} // namespace

quint16 Crc16Xmodem(const char *data, qsizetype length)
{
    quint16 crc = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const quint8 b = quint8(data[i]);
        crc = quint16(crc << 4) ^ kCrcNibble[(crc >> 12) ^ (b >> 4)];
        crc = quint16(crc << 4) ^ kCrcNibble[(crc >> 12) ^ (b & 0x0F)];
    }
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
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i + 1 < n) {
        if (text[i] == mark[0] && text[i + 1] == mark[1]) {
            pieces << text.mid(start, i - start);
            i += 2;
            start = i;
        } else {
            ++i;
        }
    }
    return pieces;
}

CheckResult CheckRequestDigits(const QByteArray &frame, bool useXor)
{
    const QList<QByteArray> pieces = SplitAtMark(frame, FrameMark);
    if (pieces.size() < 2)
        return CheckResult::NotANumber;
    // Read as the desktop did: leading blanks and a sign, then digits only.
    const QByteArray &digits = pieces.at(1);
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
    const QByteArray &body = pieces.at(0);
    const int c = (useXor ? int(XorChecksum(body)) : int(Crc16Xmodem(body))) % 99;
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
    const qsizetype mark = buffer.indexOf(FrameMark, from);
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
    if (buffer.mid(mark + 4, 2) != FrameMark) {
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
