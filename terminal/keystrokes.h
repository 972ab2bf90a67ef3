#pragma once
// Keyboard mode: a barcode received from a terminal is typed into whatever
// window has the keyboard focus, as if scanned by a wedge scanner.
#include <QString>

namespace vkt {

class CommLog;

// Types the text; each line feed is sent as the Return key.  Without an X
// display (or without libxdo) it logs a line and types nothing.
void TypeAsKeystrokes(const QString &text, CommLog *log);

// The longest text the keyboard mode types: more than any barcode or QR code
// a terminal scans.  A longer one is not typed; a Warn line says so.
constexpr int kMaxTypedCharacters = 1024;
// How many characters are typed in one turn of the event loop.
constexpr int kTypedPerTurn = 4;

// True when the text (without its closing line feed) is short enough to type;
// otherwise writes the Warn line.
bool TypableLength(const QString &text, CommLog *log);

// Types the text as TypeAsKeystrokes does, but from a queue, a few characters
// per turn of the event loop: a long text never holds up the terminals.
// Texts are typed whole and in the order given.
void QueueKeystrokes(const QString &text, CommLog *log);

} // namespace vkt
