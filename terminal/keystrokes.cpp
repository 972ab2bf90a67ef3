#include "keystrokes.h"

#include "core/comm_log.h"

#include <QByteArray>
#include <QStringList>

#ifdef VKT_HAVE_XDO
extern "C" {
#include <xdo.h>
}
#endif

namespace vkt {

void TypeAsKeystrokes(const QString &text, CommLog *log)
{
#ifdef VKT_HAVE_XDO
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (log)
            log->Add(QStringLiteral("Warn|Keyboard mode: no X display"));
        return;
    }
    // One connection to the X server for the life of the program.
    static xdo_t *xdo = xdo_new(nullptr);
    if (!xdo) {
        if (log)
            log->Add(QStringLiteral("Warn|Keyboard mode: cannot reach the X display"));
        return;
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).isEmpty())
            xdo_enter_text_window(xdo, CURRENTWINDOW, lines.at(i).toUtf8().constData(), 2000);
        if (i + 1 < lines.size())
            xdo_send_keysequence_window(xdo, CURRENTWINDOW, "Return", 2000);
    }
#else
    Q_UNUSED(text);
    if (log)
        log->Add(QStringLiteral("Warn|Keyboard mode: built without libxdo"));
#endif
}

} // namespace vkt
