#pragma once
// Lets pending events in (repaints, the terminals' requests) during a long
// loop on the GUI thread, at most every 15 ms: processing them after every
// row made an export of 100,000 rows five times slower than its statement.
// Never call it with a transaction open.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <functional>

namespace vkt
{

class EventPump
{
  public:
    // True at the first row and then every 15 ms: the caller updates its
    // progress text and calls Pump().
    bool Due() const { return !since_.isValid() || since_.elapsed() >= 15; }
    void Pump()
    {
        QCoreApplication::processEvents();
        since_.start();
    }

  private:
    QElapsedTimer since_; // invalid until the first Pump()
};

// Runs work on a thread of its own and returns when it has ended, the
// event loop running meanwhile (repaints, the terminals' requests).  The
// work touches no widget and no connection of this thread: a database it
// needs it opens itself.  The caller keeps its window from starting it twice.
inline void RunBesideEventLoop(const std::function<void()> &work)
{
    QThread *job = QThread::create(work);
    QEventLoop wait;
    QObject::connect(job, &QThread::finished, &wait, &QEventLoop::quit);
    job->start();
    if (!job->isFinished())
        wait.exec();
    job->wait();
    delete job;
}

} // namespace vkt
