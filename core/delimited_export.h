#pragma once
// The export files of the list windows that follow the export-format
// settings: a delimited GBK text, one line per row, or a spreadsheet.  Rows
// are handed over one at a time, so a million lines never sit in memory.
#include "core/spreadsheet_export.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace vkt {

class IniSettings;

// [Sys] type ("0" delimited text, anything else a spreadsheet), sep and sepother.
struct ExportFormat {
    bool delimited = true;
    QString separator = QStringLiteral(",");
};
// sep "0" ",", "1" ";", "2" tab, "3" blank, anything else sepother as it is.
QString ExportSeparator(const QString &sep, const QString &sepother);
ExportFormat ReadExportFormat(const IniSettings &settings);

// A column-number setting ("0,7,1,-1,3"): the columns before the first -1.
// False when an entry is not a whole number or names no column (0..count-1).
bool ExportColumnList(const QString &setting, int columnCount, QList<int> *columns);

// Calls row once per line to write, in order; row returns false when the
// file cannot take more (the feed then stops).
using RowFeed = std::function<void(const std::function<bool(const QStringList &cells)> &row)>;

// Cells joined by the separator as they are, lines ended by CR LF, GBK.
// Saved whole or not at all; no rows give an empty file.
ExportResult WriteDelimitedFile(const QString &path, const QString &separator, const RowFeed &feed);

} // namespace vkt
