#include "beside_wait.h"

#include <QThread>

namespace vkt
{

void RunBesideEventLoop(const std::function<void()> &work, QEventLoop::ProcessEventsFlags flags)
{
    QThread *job = QThread::create(work);
    QEventLoop wait;
    QObject::connect(job, &QThread::finished, &wait, &QEventLoop::quit);
    job->start();
    if (!job->isFinished())
        wait.exec(flags);
    // Only an application quitting ends the loop early: then just wait.
    job->wait();
    delete job;
}

} // namespace vkt
