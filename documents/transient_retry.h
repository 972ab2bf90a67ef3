#pragma once
// The desktop's jobs that post in one transaction of their own (the entry
// windows' saves, the stock entries' commits, the record editor's save) run
// again when PostgreSQL cancelled them to break a deadlock or a serialisation
// conflict with another connection, as the uploads are: the job was undone
// whole, and the user's document is not refused for another's timing.
#include <functional>

namespace vkt {

class CommLog;
class DbGateway;

// How many times in all a job runs before its failure is reported.
constexpr int kJobRuns = 5;

// Runs job, and again while it failed (returned false) with a transient
// failure counted on db during the run, at most kJobRuns times in all.  A
// job started inside an open transaction is never run again: the failure
// undid more than the job.  job writes its log lines into the log it is
// handed: those of a run that is run again are dropped, those of the last
// run go to log (null: none kept).  Returns the last run's result.
bool RunAgainOnTransientFailure(DbGateway &db, CommLog *log, const std::function<bool(CommLog *runLog)> &job);

} // namespace vkt
