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
// True when the bytes are valid UTF-8 (used to tell old GBK files apart).
bool IsValidUtf8(const QByteArray &bytes);

} // namespace vkt
