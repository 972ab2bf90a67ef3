#pragma once
// A window's message label shows every message whole at the window's size:
// wrapped inside the label when it fits there, else also in a message box,
// the label keeping the lines of it that fit.
#include <QMessageBox>
#include <QString>

class QLabel;

namespace vkt
{

// True when the text, wrapped at the label's width in the label's font,
// fits inside the label.
bool FitsInLabel(QLabel *label, const QString &text);
// The text put into the label as far as it fits: the whole text, or its
// leading lines that fit, or its first line up to a sentence mark, or that
// line cut with "…"; the whole text is
// the label's tool tip then.  Returns whether the whole text fits.
bool SetFittingText(QLabel *label, const QString &text);
// SetFittingText, and a message box (on the label's window) with the whole
// text when it does not fit.
void ShowWholeMessage(QLabel *label, const QString &text, QMessageBox::Icon icon = QMessageBox::Information);

} // namespace vkt
