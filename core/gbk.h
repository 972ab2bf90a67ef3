#pragma once
// GBK (code page 936) at the edges: terminal frames, serial printer bytes,
// delimited text files and handheld files.  Inside, everything is QString.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace vkt {

QByteArray ToGbk(const QString &text);
QString FromGbk(const QByteArray &bytes);
// Length of the text in GBK bytes, the unit the protocol and printers count in.
int GbkLength(const QString &text);
// The longest start of the text whose GBK form fits in maxBytes; a
// double-byte character is never split.
QString GbkLeft(const QString &text, int maxBytes);
// True when the bytes are valid UTF-8 (used to tell old GBK files apart).
bool IsValidUtf8(const QByteArray &bytes);

// A text file's bytes as text, the one rule for every file the imports read.
// A file that starts with the UTF-8 byte-order mark is UTF-8, one that starts
// with a UTF-16 mark (little or big end first: what a Windows editor saves as
// "Unicode") is UTF-16 (the mark dropped either way); a file that is valid UTF-8 holding other than ASCII is UTF-8 when
// tryUtf8 says its first line reads right that way, or when the GBK reading
// does not decode or satisfies tryUtf8 neither; else the file is GBK.
// Bytes that do not decode (GBK's undefined codes and its user-defined area,
// which no shop text uses) fail the file, naming the line (from 1; lines end
// at CR LF, LF or CR).
struct DecodedText {
    bool ok = false;
    QString text;
    QString encoding;      // "UTF-8", "UTF-16" or "GBK": what the text was read as
    QStringList tried;     // the encodings tried, in order
    int badLine = 0;       // when !ok, the first line that does not decode
    int badUtf8Line = 0;   // when !ok and GBK failed too, the first line that is no UTF-8
};
DecodedText DecodeTextFile(const QByteArray &bytes,
                           const std::function<bool(const QString &firstLine)> &tryUtf8 = {});
// The refusal of a file that does not decode: "第%1行不是有效的%2文字", or,
// when neither UTF-8 nor GBK reads it, the lines where each of them fails.
QString UndecodableLineText(const DecodedText &decoded);

} // namespace vkt
