#pragma once
// Work on a thread of its own while the calling thread's event loop keeps
// running: repaints, timers and sockets (the terminals' answers) are served.
#include <QEventLoop>
#include <QObject>
#include <atomic>
#include <functional>

namespace vkt
{

// Runs work on a thread of its own and returns when it has ended, the event
// loop running meanwhile with flags: with QEventLoop::ExcludeUserInputEvents
// a user's clicks and keys wait until the work is done, so a window cannot
// re-enter the handler that is waiting.  The work touches no widget and no
// connection of this thread: a database it needs it opens itself (or reads
// through db/read_connections).  The caller keeps its window from starting
// it twice.
void RunBesideEventLoop(const std::function<void()> &work,
                        QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

// How many RunBesideEventLoop waits are under way now.  What their events
// run (a restore that a check's end starts) must not take the database from
// under the work waited for, which may hold a connection of its own.
int BesideWaitsRunning();

// Carries a count from the work's thread to the thread that made it, where
// show(count) runs.
class BesideCount
{
  public:
    explicit BesideCount(std::function<void(int count)> show) : show_(std::move(show)) {}
    // From the work's thread.  At most one call waits in that thread's queue,
    // so a million rows do not flood it; the newest count is the one shown.
    void Set(int count);
    // From the work's thread: this very count is shown, after those passed
    // before it.  For the few counts each of which the user sees (a file's
    // first lines); every other goes through Set.
    void Each(int count);
    // From the work's thread: returns once show(count) has run, so what
    // show asked (a stop) is seen before the work goes on.
    void Wait(int count);
    // On the showing thread once the work has ended: a count still on its way is shown.
    void Flush();

  private:
    void Pass(int count, Qt::ConnectionType type);
    std::function<void(int)> show_;
    QObject here_;
    std::atomic<int> count_{0};
    std::atomic<bool> queued_{false};
};

class DbGateway;
struct DbConnectParams;

// A desktop job on a connection of its own beside the event loop: work gets
// that connection, the BesideCount that shows its progress through
// progress(count), and stop, which turns true once stopped() said so at a
// shown count.  False (work not run) when no second connection opens: the
// caller then runs the job on its own connection.
bool RunOnOwnConnection(const DbConnectParams &params, const std::function<void(int count)> &progress,
                        const std::function<bool()> &stopped,
                        const std::function<void(DbGateway &side, BesideCount &shown, const std::atomic<bool> &stop)> &work);

} // namespace vkt
