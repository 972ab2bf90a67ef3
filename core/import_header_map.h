#pragma once
// The header row of an import file mapped onto the captions an import needs.
// Every needed caption must name exactly one column (cells trimmed, compared
// exactly), else the file is refused before anything is written: a caption
// given twice would otherwise let one column silently win.
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "core/spreadsheet_reader.h"

namespace vkt
{

struct ImportHeaderMap {
    bool ok = false;
    QVector<int> columns; // per needed caption, in the order given: its column
    QStringList missing;  // needed captions that no cell names
    QStringList repeated; // needed captions named by more cells than needed
    QStringList encodingsTried; // a text file's: named where captions are missing
    // What is wrong, for the user: "缺少字段：…" and "重复字段：…".
    QString Problem() const;
};

// A caption that the list of needed captions holds n times (two fields with
// one caption) must be named by n cells; they are taken left to right.
ImportHeaderMap MapImportHeader(const QStringList &header, const QStringList &needed);

// An import file read and its header mapped.
struct ImportFile {
    enum Outcome { Read, Unreadable, HeaderRefused } outcome = Unreadable;
    QString error; // Unreadable: why, ready to show
    SheetTable table;
    ImportHeaderMap map;
    bool Ok() const { return outcome == Read; }
    // The trimmed cell of a needed caption (by its index in needed).
    QString Cell(int row, int neededIndex) const { return table.Cell(row, map.columns.value(neededIndex)).trimmed(); }
};

enum class ImportFileKind { Spreadsheet, TabText };
ImportFile ReadImportFile(const QString &path, ImportFileKind kind, const QStringList &needed);

// The same a row at a time, the table left empty: row(fileRow, cells) for
// every row after the header, its needed cells trimmed, in the order of
// needed (fileRow counts the header as 1).  A refused header passes no row;
// the file is read to its end all the same, so a damaged one is told as
// such whatever its header.  A file that turns out Unreadable may have
// passed rows: the caller keeps none of them then.
using ImportRowFn = std::function<void(int fileRow, const QStringList &cells)>;
ImportFile ReadImportFileRows(const QString &path, ImportFileKind kind, const QStringList &needed,
                              const ImportRowFn &row);

} // namespace vkt
