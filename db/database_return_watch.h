#pragma once
// Whether a database server that stopped answering a list's reads answers
// again.  A list whose reads beside failed waits to read them again after a
// while that doubles up to half a minute; meanwhile it waits here too
// (Wait).  While any list waits, a trial connection (ConnectTrial, on a
// thread of its own) is made to its server every second: a login, not a
// list's read, so a stopped server is not asked for pages.  The first trial
// that gets in after one that did not, or any read of the program that
// succeeds after such a trial (Answered), says the server is back (Back):
// the lists then read what failed at once.  A server that takes the trials
// while the lists' reads fail is not back: the lists keep their waits.  The
// database file has no server to come back and is not tried.
#include "gateway.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace vkt
{

class ConnectTrial;

class DatabaseReturnWatch : public QObject
{
    Q_OBJECT
  public:
    // The one of the process, made on first use on the event loop's thread.
    static DatabaseReturnWatch &Instance();

    // waiter waits for params' server while waits() says so (asked before
    // every trial, and never once waiter is gone).
    void Wait(QObject *waiter, const DbConnectParams &params, std::function<bool()> waits);
    // A read on params' database succeeded.
    void Answered(const DbConnectParams &params);
    // Tests: trials made so far.
    int Trials() const { return trials_; }

    static constexpr int kTrialMs = 1000;
    static constexpr int kTrialTimeoutMs = 5000;

  signals:
    // params' server answers again after a trial that did not get in.
    void Back(const DbConnectParams &params);

  private:
    explicit DatabaseReturnWatch(QObject *parent);
    struct Server {
        DbConnectParams params;
        bool down = false; // the last trial did not get in
        ConnectTrial *trial = nullptr;
    };
    struct Waiter {
        QPointer<QObject> who;
        DbConnectParams params;
        std::function<bool()> waits;
    };
    void Tick();
    void TrialEnded(const DbConnectParams &params, bool ok);
    Server *Find(const DbConnectParams &params);

    QList<Waiter> waiters_;
    QList<Server> servers_;
    QTimer timer_;
    int trials_ = 0;
};

} // namespace vkt
