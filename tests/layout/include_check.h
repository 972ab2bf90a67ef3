#pragma once
// Reads the #include lines of every folder and reports the ones that break
// the layout: a header of a folder that stands above the file's own
// (db <- core <- documents, printing <- terminal, masterdata, stock, exchange,
// reports <- app), a window's header included by anything but itself and
// the shell in app/, and a folder library in CMakeLists.txt that does not link
// exactly the folder libraries whose headers its files include.
#include <QList>
#include <QString>

namespace vkt::layout
{

struct IncludeFault {
    QString file; // relative to the root
    int line = 0; // 1-based
    QString message;
};

// The folder's level in the direction above; -1 for a folder outside it.
int FolderLevel(const QString &folder);

// Checks every .h and .cpp under the known folders of root, and the
// vkt_folder calls of root/CMakeLists.txt when there is one.  *files counts
// the source files read.
QList<IncludeFault> CheckIncludes(const QString &root, int *files = nullptr);

} // namespace vkt::layout
