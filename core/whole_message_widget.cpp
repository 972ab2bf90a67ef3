/*
 * Fits a message into a QLabel. FitsInLabel measures the text against the label, SetFittingText
 * tries shorter and shorter forms until one fits, and ShowWholeMessage adds a modal box whenever
 * the label had to cut.
 */
#include "whole_message_widget.h"

#include <QFontMetrics>
#include <QLabel>

#include <climits>

namespace vkt
{

bool FitsInLabel(QLabel *label, const QString &text)
{
    // The style sheet's font is the label's only once it is polished.
    label->ensurePolished();
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                      -label->margin());
    const int flags = label->wordWrap() ? int(Qt::TextWordWrap) : 0;
    // An unbounded height lets the rectangle grow to the wrapped height. The width is compared as
    // well, because a word that cannot be broken can run wider than the room.
    const QRect need = QFontMetrics(label->font()).boundingRect(QRect(0, 0, room.width(), INT_MAX), flags, text);
    return need.width() <= room.width() && need.height() <= room.height();
}

bool SetFittingText(QLabel *label, const QString &text)
{
    if (FitsInLabel(label, text)) {
        label->setToolTip(QString());
        label->setText(text);
        return true;
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString shown;
    // The whole text has already failed, so the longest proper prefix of lines is tried first.
    // With 4 lines, 3, then 2, then 1 are tried, and the search stops at the first that fits.
    for (int n = lines.size() - 1; n >= 1 && shown.isEmpty(); --n) {
        const QString lead = lines.mid(0, n).join(QLatin1Char('\n'));
        if (FitsInLabel(label, lead))
            shown = lead;
    }
    // Else the first line up to a sentence mark: the words before a path
    // or a database's message.
    const QString first = lines.value(0);
    // Scanning backwards finds the longest cut at a mark. Stopping at at > 0 keeps an empty cut
    // out.
    for (qsizetype at = first.size() - 1; at > 0 && shown.isEmpty(); --at)
        if (QStringLiteral("，；：。").contains(first.at(at)) && FitsInLabel(label, first.left(at)))
            shown = first.left(at);
    if (shown.isEmpty()) {
        label->ensurePolished();
        // The elision uses one line at the contents width, without subtracting the margin.
        shown = QFontMetrics(label->font()).elidedText(lines.value(0), Qt::ElideRight, label->contentsRect().width());
    }
    label->setToolTip(text);
    label->setText(shown);
    return false;
}

void ShowWholeMessage(QLabel *label, const QString &text, QMessageBox::Icon icon)
{
    if (SetFittingText(label, text))
        return;
    // exec blocks until the box is closed.
    QMessageBox box(icon, QStringLiteral("提示"), text, QMessageBox::Ok, label->window());
    box.exec();
}

} // namespace vkt
