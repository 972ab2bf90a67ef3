#pragma once
// Keyboard mode: a barcode received from a terminal is typed into whatever
// window has the keyboard focus, as if scanned by a wedge scanner.
#include <QString>

namespace vkt {

class CommLog;

// Types the text; each line feed is sent as the Return key.  Without an X
// display (or without libxdo) it logs a line and types nothing.
void TypeAsKeystrokes(const QString &text, CommLog *log);

} // namespace vkt
