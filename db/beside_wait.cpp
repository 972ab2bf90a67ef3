#include "beside_wait.h"

#include <QEventLoop>
#include <thread>

namespace vkt
{

void RunWhileServingEvents(const std::function<void()> &work)
{
    QEventLoop loop;
    std::thread worker([&] {
        work();
        // Posted to the loop: it is served once exec() runs, however soon
        // the work ends, and the loop outlives this thread (joined below).
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Only an application quitting ends the loop early: then just wait.
    worker.join();
}

} // namespace vkt
