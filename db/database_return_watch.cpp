#include "database_return_watch.h"

#include "connect_trial.h"

#include <QCoreApplication>
#include <algorithm>
#include <utility>

namespace vkt
{

DatabaseReturnWatch &DatabaseReturnWatch::Instance()
{
    // Ends with the application, before the event loop's thread does.
    static QPointer<DatabaseReturnWatch> watch;
    if (!watch)
        watch = new DatabaseReturnWatch(QCoreApplication::instance());
    return *watch;
}

DatabaseReturnWatch::DatabaseReturnWatch(QObject *parent) : QObject(parent)
{
    timer_.setInterval(kTrialMs);
    connect(&timer_, &QTimer::timeout, this, &DatabaseReturnWatch::Tick);
}

DatabaseReturnWatch::Server *DatabaseReturnWatch::Find(const DbConnectParams &params)
{
    for (Server &s : servers_)
        if (s.params == params)
            return &s;
    return nullptr;
}

void DatabaseReturnWatch::Wait(QObject *waiter, const DbConnectParams &params, std::function<bool()> waits)
{
    if (params.kind != DbKind::Mssql)
        return;
    for (Waiter &w : waiters_) {
        if (w.who == waiter && w.params == params) {
            w.waits = std::move(waits);
            return;
        }
    }
    waiters_.append({waiter, params, std::move(waits)});
    if (!Find(params))
        servers_.append({params});
    if (!timer_.isActive()) {
        // The first trial at once: a server found down now is back at the
        // first trial that gets in.
        timer_.start();
        Tick();
    }
}

void DatabaseReturnWatch::Answered(const DbConnectParams &params)
{
    Server *s = Find(params);
    if (s && std::exchange(s->down, false))
        emit Back(params);
}

void DatabaseReturnWatch::Tick()
{
    waiters_.removeIf([](const Waiter &w) { return !w.who || !w.waits(); });
    // A server found down is kept, and with it that it was: a list whose
    // read is being tried again waits for nothing meanwhile, and when that
    // read fails too it waits for the same return, which the first trial
    // that gets in says.
    servers_.removeIf([this](const Server &s) {
        return !s.trial && !s.down &&
               std::none_of(waiters_.cbegin(), waiters_.cend(), [&](const Waiter &w) { return w.params == s.params; });
    });
    if (waiters_.isEmpty()) {
        timer_.stop();
        return;
    }
    for (Server &s : servers_) {
        if (s.trial)
            continue; // a server slower than a second to log in: one trial at a time
        ++trials_;
        s.trial = new ConnectTrial(s.params, kTrialTimeoutMs, this);
        const DbConnectParams params = s.params;
        connect(s.trial, &ConnectTrial::Finished, this, [this, params](bool ok) { TrialEnded(params, ok); });
        s.trial->Start();
    }
}

void DatabaseReturnWatch::TrialEnded(const DbConnectParams &params, bool ok)
{
    Server *s = Find(params);
    if (!s || !s->trial)
        return;
    std::exchange(s->trial, nullptr)->deleteLater();
    if (!ok)
        s->down = true;
    else
        Answered(params);
}

} // namespace vkt
