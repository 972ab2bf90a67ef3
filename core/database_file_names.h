#pragma once
// The database's own files, told by name or by stat: nothing here opens them
// (closing a descriptor opened outside SQLite drops every lock it holds).
#include <QString>

namespace vkt {

// The database file's name and the names of its log, index and journal.
bool IsDatabaseFileName(const QString &fileName);

// A path (absolute, or from the current folder) that names the data folder's
// database or one of its journals: by its name in that folder, or as another
// name of one of those files.
bool IsLiveDatabaseFile(const QString &path);

} // namespace vkt
