#pragma once
// The texts of a write whose COMMIT failed, for every job that writes:
// documents, master data, maintenance.
#include <QString>
#include <QVariantList>

namespace vkt
{

class DbGateway;

// What a save or an import tells when the connection went at COMMIT and
// the server could not say whether it committed
// (DbGateway::LastCommitUnknown): saving again might post it twice.
QString CommitUnknownText();

// A failed COMMIT's text: CommitUnknownText when db could not learn the
// outcome, else otherwise.
QString CommitFailedText(const DbGateway &db, const QString &otherwise);

enum class SingleWrite { Done, Failed, Unknown };

// One statement in a transaction of its own (a delete by key): PostgreSQL
// can then be asked whether a COMMIT whose answer was lost went through, so
// a write that did is not reported as failed.  *error (may be null) gets the
// statement's or the COMMIT's text, CommitUnknownText when Unknown.
SingleWrite RunSingleWrite(DbGateway &db, const QString &sql, const QVariantList &values, QString *error);

} // namespace vkt
