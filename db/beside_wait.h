#pragma once
// Work on a thread of its own while the calling thread's event loop keeps
// running: repaints, timers and sockets (the terminals' answers) are served.
#include <QEventLoop>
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

} // namespace vkt
