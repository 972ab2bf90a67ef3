/*
 * Runs job, and again while a run fails after a new transient failure counted on db, then passes
 * only the last run's held log lines on to log.
 */
#include "transient_retry.h"

#include "core/comm_log.h"
#include "db/gateway.h"

namespace vkt {

bool RunAgainOnTransientFailure(DbGateway &db, CommLog *log, const std::function<bool(CommLog *runLog)> &job)
{
    const bool ownTransaction = !db.InTransaction();
    for (int run = 1;; ++run) {
        const quint64 transientBefore = db.TransientFailures();
        // The run's lines wait until it is known to be the last.
        CommLog held;
        const bool ok = job(log ? &held : nullptr);
        // A failure with no new transient one counted, or inside a caller's or still-open
        // transaction, is final.
        const bool again = !ok && ownTransaction && run < kJobRuns && db.TransientFailures() != transientBefore &&
                           !db.InTransaction();
        if (again)
            continue;
        if (log)
            for (const QString &line : held.TakeLines())
                log->Add(line);
        return ok;
    }
}

} // namespace vkt
