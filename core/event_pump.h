#pragma once
// Lets pending events in (repaints, the terminals' requests) during a long
// loop on the GUI thread, at most every 15 ms: processing them after every
// row made an export of 100,000 rows five times slower than its statement.
// Never call it with a transaction open.
// RunBesideEventLoop (db/beside_wait.h) comes with it, for work that leaves
// the GUI thread altogether.
#include "db/beside_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>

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

} // namespace vkt
