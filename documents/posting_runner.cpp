#include "posting_runner.h"

#include "core/comm_log.h"

namespace vkt {

PostingRunner::PostingRunner(DbGateway &db, CommLog *log) : PostingRunner(db, log, Now) {}

PostingRunner::PostingRunner(DbGateway &db, CommLog *log, Start start) : db_(db), log_(log)
{
    if (start == Now)
        Begin();
}

bool PostingRunner::Begin()
{
    if (tx_)
        return ok_;
    tx_.emplace(db_);
    if (!tx_->Active())
        Fail(db_.IsOpen() ? QStringLiteral("BEGIN failed") : QStringLiteral("database not open"));
    return ok_;
}

bool PostingRunner::Fail(const QString &error)
{
    if (ok_) {
        ok_ = false;
        error_ = error;
    }
    return false;
}

bool PostingRunner::Run(const QString &sql, const QVariantList &values, DbResult *out)
{
    if (!ok_)
        return false;
    return Take(db_.Exec(sql, values), sql, out);
}

bool PostingRunner::RunFew(const QString &sql, const QVariantList &values, DbResult *out)
{
    if (!ok_)
        return false;
    return Take(db_.ExecFew(sql, values), sql, out);
}

bool PostingRunner::Take(DbResult r, const QString &sql, DbResult *out)
{
    if (!r.Ok()) {
        // Kept until the transaction has ended: PostgreSQL cannot release a
        // statement inside a transaction that a failure has aborted.
        held_.append(r.query);
        return Fail(r.errorText.isEmpty() ? QStringLiteral("statement failed: %1").arg(sql) : r.errorText);
    }
    if (out) {
        // The caller's copy may outlive a later failure; this one goes after
        // the transaction has ended.
        if (!r.ReadWhole())
            held_.append(r.query);
        *out = std::move(r);
    } else {
        r.query.finish();
    }
    return true;
}

void PostingRunner::Log(const QString &line)
{
    if (log_ && !line.isEmpty())
        log_->Add(line);
}

bool PostingRunner::Commit()
{
    if (ok_ && (!tx_ || !tx_->Commit()))
        Fail(QStringLiteral("COMMIT failed"));
    return ok_;
}

void PostingRunner::End()
{
    tx_.reset();
    held_.clear();
}

} // namespace vkt
