#include "keystrokes.h"

#include "core/comm_log.h"

#include <QByteArray>
#include <algorithm>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#ifdef VKT_HAVE_XDO
extern "C" {
#include <xdo.h>
}
#endif

namespace vkt {

#ifdef VKT_HAVE_XDO
namespace {

// A control character other than the line feed and the tab has no key.
bool Untypable(char32_t c) { return (c < 0x20 && c != U'\t') || (c >= 0x7F && c < 0xA0); }

// The text for the log, its control characters as \xNN.
QString Described(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (Untypable(c.unicode()))
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

constexpr useconds_t kKeyDelay = 2000;
// How long a temporary key stays on the keymap after the last text: the
// receiving program reads the keymap when it handles the key, which may be
// after we are done.
constexpr int kUnbindAfterMs = 3000;

// Characters that no key of the keymap carries (Chinese, for one) are put
// on a spare keycode for a while, typed there, and taken off again.
class SpareKeys {
public:
    explicit SpareKeys(xdo_t *xdo) : xdo_(xdo)
    {
        Display *d = xdo_->xdpy;
        int low = 0, high = 0;
        XDisplayKeycodes(d, &low, &high);
        int perCode = 0;
        KeySym *map = XGetKeyboardMapping(d, KeyCode(low), high - low + 1, &perCode);
        if (!map)
            return;
        for (int code = low; code <= high; ++code) {
            bool empty = true;
            for (int i = 0; i < perCode && empty; ++i)
                empty = map[(code - low) * perCode + i] == NoSymbol;
            if (empty)
                spare_ << KeyCode(code);
        }
        XFree(map);
        unbind_.setSingleShot(true);
        unbind_.setInterval(kUnbindAfterMs);
        QObject::connect(&unbind_, &QTimer::timeout, [this] { UnbindAll(); });
        // Taken off when the program ends, while the display is still there
        // (not at static destruction, when it may be gone).
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QObject::destroyed, [this] { UnbindAll(); });
    }

    // Types one character through a spare keycode; false when none is left.
    bool Type(char32_t c)
    {
        const KeySym sym = c < 0x100 ? KeySym(c) : KeySym(0x01000000 | c);
        KeyCode code = bound_.value(sym, 0);
        if (!code) {
            if (spare_.isEmpty())
                return false;
            // Round the spare codes; a code is reused only after all others.
            code = spare_.at(next_++ % spare_.size());
            for (auto it = bound_.begin(); it != bound_.end(); ++it)
                if (it.value() == code) {
                    bound_.erase(it);
                    break;
                }
            KeySym syms[2] = {sym, sym};
            XChangeKeyboardMapping(xdo_->xdpy, code, 2, syms, 1);
            XSync(xdo_->xdpy, False);
            bound_.insert(sym, code);
        }
        charcodemap_t key{};
        key.code = code;
        key.symbol = sym;
        int modifier = 0;
        xdo_send_keysequence_window_list_do(xdo_, CURRENTWINDOW, &key, 1, True, &modifier, kKeyDelay / 2);
        xdo_send_keysequence_window_list_do(xdo_, CURRENTWINDOW, &key, 1, False, &modifier, kKeyDelay / 2);
        XFlush(xdo_->xdpy);
        unbind_.start();
        return true;
    }

private:
    void UnbindAll()
    {
        if (bound_.isEmpty())
            return;
        for (KeyCode code : std::as_const(bound_)) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(xdo_->xdpy, code, 2, none, 1);
        }
        bound_.clear();
        XSync(xdo_->xdpy, False);
    }

    xdo_t *xdo_;
    QList<KeyCode> spare_;
    QHash<KeySym, KeyCode> bound_;
    qsizetype next_ = 0;
    QTimer unbind_;
};

// The characters the keymap's own keys type by name through libxdo; libxdo
// converts by the process locale, so only ASCII goes that way.
bool PlainAscii(char32_t c) { return c >= 0x20 && c < 0x7F; }

} // namespace
#endif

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
    static SpareKeys spare(xdo);
    QStringList missed;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray run; // ASCII typed in one go
        auto flush = [&] {
            if (!run.isEmpty())
                xdo_enter_text_window(xdo, CURRENTWINDOW, run.constData(), kKeyDelay);
            run.clear();
        };
        for (char32_t c : lines.at(i).toUcs4()) {
            if (PlainAscii(c)) {
                run += char(c);
                continue;
            }
            flush();
            if (c == U'\t')
                xdo_send_keysequence_window(xdo, CURRENTWINDOW, "Tab", kKeyDelay);
            else if (Untypable(c) || !spare.Type(c))
                missed << QStringLiteral("U+") + QString::number(quint32(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        }
        flush();
        if (i + 1 < lines.size())
            xdo_send_keysequence_window(xdo, CURRENTWINDOW, "Return", kKeyDelay);
    }
    if (!missed.isEmpty() && log)
        log->Add(QStringLiteral("Warn|Keyboard mode: could not type %1 of \"%2\"")
                     .arg(missed.join(QLatin1Char(' ')), Described(text.chopped(text.endsWith(QLatin1Char('\n')) ? 1 : 0))));
#else
    Q_UNUSED(text);
    if (log)
        log->Add(QStringLiteral("Warn|Keyboard mode: built without libxdo"));
#endif
}

bool TypableLength(const QString &text, CommLog *log)
{
    const qsizetype length = text.size() - (text.endsWith(QLatin1Char('\n')) ? 1 : 0);
    if (length <= kMaxTypedCharacters)
        return true;
    if (log)
        log->Add(QStringLiteral("Warn|Keyboard mode: %1 characters, more than the %2 a terminal scans; not typed: %3")
                     .arg(length)
                     .arg(kMaxTypedCharacters)
                     .arg(text.left(std::min<qsizetype>(length, 64)) + (length > 64 ? QStringLiteral("…") : QString())));
    return false;
}

namespace {
// The texts waiting to be typed, a few characters per turn.
class KeystrokeQueue : public QObject {
public:
    explicit KeystrokeQueue(QObject *parent) : QObject(parent)
    {
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, [this] { TypeSome(); });
    }
    void Add(const QString &text, CommLog *log)
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            TypeAsKeystrokes(text, log); // says once that nothing is typed
            return;
        }
        waiting_ += text;
        log_ = log;
        if (!timer_.isActive())
            timer_.start();
    }

private:
    void TypeSome()
    {
        // A character outside the basic plane stays whole.
        qsizetype n = std::min<qsizetype>(kTypedPerTurn, waiting_.size());
        if (n < waiting_.size() && waiting_.at(n - 1).isHighSurrogate())
            ++n;
        const QString chunk = waiting_.left(n);
        waiting_.remove(0, n);
        if (waiting_.isEmpty())
            timer_.stop();
        TypeAsKeystrokes(chunk, log_);
    }

    QString waiting_;
    CommLog *log_ = nullptr;
    QTimer timer_;
};
} // namespace

void QueueKeystrokes(const QString &text, CommLog *log)
{
    static QPointer<KeystrokeQueue> queue;
    if (!queue)
        queue = new KeystrokeQueue(QCoreApplication::instance());
    queue->Add(text, log);
}

} // namespace vkt
