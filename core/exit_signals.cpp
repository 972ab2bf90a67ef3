#include "exit_signals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vkt
{

namespace
{

// The pipe's end the handler writes into; -1 while nobody takes the signals.
volatile sig_atomic_t g_writeEnd = -1;
// Set by the first signal: the program ends from then on, and every later
// signal finds it set and does nothing.  Lock-free, so safe in a handler.
std::atomic<bool> g_came{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnExitSignal(int signalNumber)
{
    if (g_came.exchange(true))
        return;
    const int saved = errno;
    const int fd = g_writeEnd;
    if (fd >= 0) {
        // A full pipe drops the byte: signals enough wait there already.
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

QList<int> ExitSignals::Signals()
{
    return {SIGTERM, SIGINT, SIGHUP};
}

const char *ExitSignals::Name(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}

ExitSignals::ExitSignals(QObject *parent) : QObject(parent)
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ExitSignals::Read);
    g_came = false;
    g_writeEnd = pipe_[1];
    for (const int s : Signals()) {
        Kept k{s, {}, false};
        if (::sigaction(s, nullptr, &k.before) != 0)
            continue;
        if (k.before.sa_handler != SIG_IGN) {
            struct sigaction take {};
            take.sa_handler = OnExitSignal;
            ::sigemptyset(&take.sa_mask);
            // Calls under way elsewhere go on rather than fail with EINTR.
            take.sa_flags = SA_RESTART;
            k.replaced = ::sigaction(s, &take, nullptr) == 0;
        }
        kept_ << k;
    }
}

ExitSignals::~ExitSignals()
{
    // After a signal the program is on its way out: the handler, which
    // does nothing now, stays to the process's end.  Given back, a later
    // signal would kill the program in its teardown, with a signal's status
    // instead of 0.  Set here as well: one between this and the giving back
    // does nothing.
    if (!g_came.exchange(true))
        for (const Kept &k : kept_)
            if (k.replaced)
                ::sigaction(k.signalNumber, &k.before, nullptr);
    g_writeEnd = -1;
    delete notifier_;
    for (int &fd : pipe_)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

void ExitSignals::Read()
{
    unsigned char bytes[64];
    ssize_t n;
    QList<int> came;
    while ((n = ::read(pipe_[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            came << bytes[i];
    for (const int s : came)
        emit Received(s);
}

} // namespace vkt
