/*
 * Runs work on a separate thread while the calling thread spins a local QEventLoop, counting such
 * waits in g_besideWaits. BesideCount carries progress counts back to the thread where it was
 * made, through queued calls on its here_ object. RunOnOwnConnection combines the two: it opens a
 * DbGateway on the work thread and routes counts to progress, raising stop once stopped() says so.
 */
#include "beside_wait.h"

#include "gateway.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>

namespace vkt
{

namespace
{
std::atomic<int> g_besideWaits{0};
}

int BesideWaitsRunning()
{
    return g_besideWaits.load();
}

void RunBesideEventLoop(const std::function<void()> &work, QEventLoop::ProcessEventsFlags flags)
{
    ++g_besideWaits;
    // The guard lowers the count on every way out of this function.
    const auto ended = qScopeGuard([] { --g_besideWaits; });
    QThread *job = QThread::create(work);
    QEventLoop wait;
    QObject::connect(job, &QThread::finished, &wait, &QEventLoop::quit);
    job->start();
    // A job already finished skips the loop; otherwise its queued finished signal quits it.
    if (!job->isFinished())
        wait.exec(flags);
    // Only an application quitting ends the loop early: then just wait.
    job->wait();
    delete job;
}

void BesideCount::Set(int count)
{
    // Stored before the check, so a call already queued shows this newest count.
    count_ = count;
    // A call already queued reads the count when it runs, so it shows this one too.
    if (queued_.exchange(true))
        return;
    QMetaObject::invokeMethod(
        &here_,
        [this] {
            // Cleared before show runs, so a Set made meanwhile queues a fresh call.
            queued_ = false;
            if (show_)
                show_(count_.load());
        },
        Qt::QueuedConnection);
}

void BesideCount::Each(int count) { Pass(count, Qt::QueuedConnection); }

// Blocks the work thread until show has run; it must not be called from here_'s own thread.
void BesideCount::Wait(int count) { Pass(count, Qt::BlockingQueuedConnection); }

void BesideCount::Pass(int count, Qt::ConnectionType type)
{
    QMetaObject::invokeMethod(
        &here_,
        [this, count] {
            if (show_)
                show_(count);
        },
        type);
}

void BesideCount::Flush()
{
    // Runs the queued calls still pending for here_ now, so the last count is shown before
    // returning.
    QCoreApplication::sendPostedEvents(&here_);
}

bool RunOnOwnConnection(const DbConnectParams &params, const std::function<void(int count)> &progress,
                        const std::function<bool()> &stopped,
                        const std::function<void(DbGateway &side, BesideCount &shown, const std::atomic<bool> &stop)> &work)
{
    bool opened = false;
    std::atomic<bool> stop{false};
    BesideCount shown([&](int count) {
        if (progress)
            progress(count);
        // stop is raised only when a count is shown, so work sees it at its next check after that.
        if (stopped && stopped())
            stop = true;
    });
    RunBesideEventLoop([&] {
        DbGateway side;
        // If the second connection does not open, opened stays false and work never runs.
        if (!side.Open(params))
            return;
        opened = true;
        work(side, shown, stop);
    });
    shown.Flush();
    return opened;
}

} // namespace vkt
