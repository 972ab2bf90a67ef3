#pragma once
// The statements of one posting inside its transaction: the first failure
// ends it, and the transaction rolls back when the runner goes.
#include "db/gateway.h"

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace vkt {

class CommLog;

class PostingRunner {
  public:
    PostingRunner(DbGateway &db, CommLog *log);

    bool Ok() const { return ok_; }
    const QString &Error() const { return error_; }
    DbGateway &Db() { return db_; }

    // Keeps the first failure; always false.
    bool Fail(const QString &error);
    bool Run(const QString &sql, const QVariantList &values, DbResult *out = nullptr);
    void Log(const QString &line);
    // Commits when nothing failed; false when anything did.
    bool Commit();

  private:
    DbGateway &db_;
    CommLog *log_;
    QList<QSqlQuery> held_; // destroyed after tx_
    DbTransaction tx_;
    bool ok_ = true;
    QString error_;
};

} // namespace vkt
