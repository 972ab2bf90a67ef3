#pragma once
// What the program's file dialogs, completers and file models may do with
// the database's own files: nothing but list them by name.
//
// SQLite's locks are POSIX record locks and belong to the process: any
// descriptor of VKT.db or its -shm that is opened and closed outside SQLite
// drops every lock SQLite holds there, and the next program that opens the
// database believes it is alone and deletes the log under the running
// server.  Qt's file models decide a file's icon and type by reading its
// first bytes when its name says nothing (VKT.db, VKT.db-shm), and a chooser
// that offered the database would let an import or a print open it.
#include "core/database_file_names.h"

#include <QFileIconProvider>
#include <QString>

class QWidget;

namespace vkt {

// Icons and types decided by the name alone: no file is opened.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo &info) const override;
    QString type(const QFileInfo &info) const override;
};


// For the whole program, before any window opens: Qt's own dialogs instead
// of the desktop's (which read files to type them in the same process), and
// every file dialog and file-name completer, the program's and Qt's own (the
// print dialog's output file), given the name-only icons, with the database
// files hidden from the file dialogs.
void GuardDatabaseFilesInDialogs();

} // namespace vkt
