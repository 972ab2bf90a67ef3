#pragma once
// The terminal frame, byte by byte, on GBK text.
//
//   field□field□...field□■dd■[one trailing byte]
//
// "□" (A1 F5) ends every field, "■" (A1 F6) encloses the two check digits.
// The digits are a checksum of every byte before the first "■", modulo 99:
// CRC-16/XMODEM for terminals and peer servers, XOR of the bytes for the
// phone app (requests beginning "talkandroid" and every download reply).
// Everything here works on bytes, never on characters: a mark is found at any
// byte offset, also across two GBK characters.
#include <QByteArray>
#include <QList>
#include <QString>

namespace vkt {

inline const QByteArray FieldMark = QByteArray("\xA1\xF5", 2);
inline const QByteArray FrameMark = QByteArray("\xA1\xF6", 2);

// A frame larger than this (or a buffer that grows past it without a frame
// end) is dropped and its connection closed.
constexpr qsizetype kMaxFrameBytes = 64 * 1024;

quint16 Crc16Xmodem(const char *data, qsizetype length);
inline quint16 Crc16Xmodem(const QByteArray &bytes) { return Crc16Xmodem(bytes.constData(), bytes.size()); }
quint8 XorChecksum(const char *data, qsizetype length);
inline quint8 XorChecksum(const QByteArray &bytes) { return XorChecksum(bytes.constData(), bytes.size()); }

// The checksum of the bytes modulo 99 as two digits ("00" to "98").
QByteArray CheckDigits(const QByteArray &bytes, bool useXor);

// payload (fields joined by FieldMark, without the last one) + FieldMark,
// FrameMark, check digits, FrameMark.
QByteArray BuildFrame(const QByteArray &payload, bool useXor);
// The same followed by one line feed (the phone app's replies).
QByteArray BuildFrameLine(const QByteArray &payload, bool useXor);

// The pieces of the text that end with the two-byte mark; bytes after the
// last mark are dropped, a text without the mark gives an empty list.
QList<QByteArray> SplitAtMark(const QByteArray &text, const QByteArray &mark);

// The outcome of comparing a received frame's check digits with its bytes.
enum class CheckResult { Match, Mismatch, NotANumber };
// Piece 1 at FrameMark is read as a decimal integer (leading blanks and a
// sign accepted) and compared with the checksum of piece 0.
CheckResult CheckRequestDigits(const QByteArray &frame, bool useXor);
inline bool CheckDigitsMatch(const QByteArray &frame, bool useXor)
{
    return CheckRequestDigits(frame, useXor) == CheckResult::Match;
}

// A request from the phone app: its first 11 bytes are "talkandroid".
bool IsAppRequest(const QByteArray &frame);

// Taking one frame off the front of a connection's buffer.
//   Ok:         `frame` is a whole frame (without any trailing byte); drop
//               `bytesUsed` bytes (the frame and its tolerated trailing byte).
//   Incomplete: drop `bytesUsed` bytes (a trailing byte, or nothing) and wait
//               for more.
//   Bad:        the buffer holds no frame start, a malformed frame end, or
//               passed kMaxFrameBytes; drop it all and close the connection.
// `trailerMayLead`: the previous frame ended the buffer, so its one tolerated
// trailing byte (the app's line feed) may come first in this one.
struct FrameTake {
    enum Status { Ok, Incomplete, Bad };
    Status status = Incomplete;
    QByteArray frame;
    qsizetype bytesUsed = 0;
    const char *why = ""; // Bad: what was wrong, for the log
};
FrameTake TakeFrame(const QByteArray &buffer, bool trailerMayLead = false);

// The first bytes of a dropped buffer for a log line: printable ASCII as it
// is, every other byte as \xNN, at most `limit` bytes, "..." when cut.
QString BytesForLog(const QByteArray &bytes, int limit = 32);

} // namespace vkt
