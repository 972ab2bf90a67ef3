#pragma once
// GBK (code page 936) at the edges: terminal frames, serial printer bytes,
// delimited text files and handheld files.  Inside, everything is QString.
#include <QByteArray>
#include <QString>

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

} // namespace vkt
