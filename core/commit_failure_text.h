#pragma once
// The texts of a write whose COMMIT failed, for every job that writes:
// documents, master data, maintenance.
#include <QString>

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

} // namespace vkt
