#pragma once
// The statements of one posting inside its transaction: the first failure
// ends it, and the transaction rolls back when the runner goes.
#include "db/gateway.h"

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <optional>

namespace vkt {

class CommLog;

class PostingRunner {
  public:
    PostingRunner(DbGateway &db, CommLog *log);
    // later: the transaction begins at Begin(), not here.
    enum Start { Now, Later };
    PostingRunner(DbGateway &db, CommLog *log, Start start);

    bool Ok() const { return ok_; }
    const QString &Error() const { return error_; }
    DbGateway &Db() { return db_; }

    // Keeps the first failure; always false.
    bool Fail(const QString &error);
    bool Run(const QString &sql, const QVariantList &values, DbResult *out = nullptr);
    // A statement of few rows, read whole (DbGateway::ExecFew).
    bool RunFew(const QString &sql, const QVariantList &values, DbResult *out);
    void Log(const QString &line);
    // Begins the transaction, when the runner was made to begin later.
    bool Begin();
    bool InTransaction() const { return tx_.has_value(); }
    // Commits when nothing failed; false when anything did.
    bool Commit();
    // Ends the transaction now, undoing it unless it was committed.
    void End();

  private:
    bool Take(DbResult r, const QString &sql, DbResult *out);
    DbGateway &db_;
    CommLog *log_;
    QList<QSqlQuery> held_; // destroyed after tx_
    std::optional<DbTransaction> tx_;
    bool ok_ = true;
    QString error_;
};

} // namespace vkt
