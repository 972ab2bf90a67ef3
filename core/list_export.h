#pragma once
// The export files of the list windows that follow the export-format
// settings: a delimited GBK text, one line per row, or a spreadsheet.  Rows
// are handed over one at a time, so a million lines never sit in memory.
#include "core/spreadsheet_export.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace vkt
{

class IniSettings;
class PagedQueryModel;
struct BackgroundRead;
struct DbConnectParams;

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

// The one way a field goes into a delimited text.  Under a tab, a line
// break (LF, CR or CR LF) is written as a space: one record a line.  Then a
// cell holding the separator (any character of it), a double quote or a
// line break, quoted as RFC 4180 does; any other cell as it is.
QString DelimitedCell(const QString &cell, const QString &separator);
// One record: its cells as DelimitedCell writes them, joined by the
// separator, GBK, ended by CR LF.
QByteArray DelimitedLine(const QStringList &cells, const QString &separator);

// Cells joined by the separator, quoted where DelimitedCell says, lines
// ended by CR LF, GBK.  Saved whole or not at all; no rows give an empty file.
// Handed on as every export (HandOnFileMode).
ExportResult WriteDelimitedFile(const QString &path, const QString &separator, const RowFeed &feed);

// What a list window exports: its rows in its order, the chosen columns.
struct ListExport {
    QString kind;       // the spreadsheet's header kind ("KC", "YK", ...)
    QStringList fields; // the columns, in order; an empty name writes an empty cell
    ExportFormat format;
    QString fileBase; // folder, title, "-" and time stamp; the kind adds ".TXT" or ".xls"
};

// An export laid out from its settings, or refused with the reason to tell.
struct ExportPlan {
    QString refusal; // not empty: tell it and write nothing
    ListExport what;
};

// One forward pass over the list's statement, a row at a time, numbers in
// the general form.  progress(rows so far) after each row; returning false
// cancels, and no file is left.  No transaction is open meanwhile.
ExportResult ExportList(const PagedQueryModel &rows, const ListExport &what, const ExportSessionInfo &info,
                        const IniSettings &settings, const std::function<bool(int rows)> &progress = {});

// The same pass over a list's statement as the list gives it
// (PagedQueryModel::OrderedRead), read on a connection of its own made from
// params: any thread may run it, and it touches no widget and no other
// connection.  progress runs on that thread.
ExportResult ExportStatement(const DbConnectParams &params, const BackgroundRead &read, const ListExport &what,
                             const ExportSessionInfo &info, const IniSettings &settings,
                             const std::function<bool(int rows)> &progress = {});

// What the thread that waits for ExportListBeside sees of the export.
struct ExportWatch {
    // The rows so far, on the waiting thread: at the first row, then at
    // most every kShownEveryMs.
    std::function<void(int rows)> shown;
    // Set on any thread ("取消"): the pass stops at its next row, no file is left.
    const std::atomic<bool> *cancel = nullptr;
    // Tests only: runs on the export's thread after each row, after that
    // row's shown has been posted and before cancel is looked at; false cancels.
    std::function<bool(int rows)> afterRow;
    static constexpr int kShownEveryMs = 50;
};

// A list window's export: the pass runs on a thread of its own with a
// connection of its own, and the event loop turns meanwhile (repaints,
// "取消", the terminals' answers); returns when it has ended.  A list that
// another connection cannot see (an in-memory database, a transaction
// open) is read here instead, letting events in every 15 ms.
ExportResult ExportListBeside(const PagedQueryModel &rows, const ListExport &what, const ExportSessionInfo &info,
                              const IniSettings &settings, const ExportWatch &watch = {});

// "导出完成" when a file was written or there was nothing to write, else why not.
QString ExportOutcomeText(const ExportResult &result);

} // namespace vkt
