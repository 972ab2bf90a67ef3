#pragma once
// Kind-tagged comma rows to a spreadsheet: a bold header chosen by the kind
// and the session's rights, then the values: figures from the database as
// number cells (a spreadsheet sums them), everything else as text cells, so
// a code keeps its leading zeros.  Written as .xlsx; the caller shows the outcome.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace vkt {

class IniSettings;
class LoginSession;

// What the header depends on, taken from the session.
struct ExportSessionInfo {
    QStringList columnCaptions;      // the eleven product captions
    QStringList customerColumnNames; // the twelve customer columns
    QString priceRight;              // "show" / "unshow"
    QString stockRight;
    static ExportSessionInfo From(const LoginSession &session);
};

// The header captions of a kind (RK CK PD KC PDTJ YK YD PL XSTJ JBZL KH);
// any other kind has none.  RK, CK and PD come from [Sys] RKxls, CKxls, PDxls.
// Without the price right the product captions lose the purchase price and
// XSTJ loses 成本 and 利润; without the stock right PDTJ loses 实际库存.
QStringList ExportHeader(const QString &kind, const ExportSessionInfo &info, const IniSettings &settings);

// A name given with ".xls" is written with ".xlsx".
QString SpreadsheetFileName(const QString &fileName);

enum class ExportStatus {
    Written,        // the file is there
    NothingToWrite, // no rows: no file, nothing wrong
    Failed          // no file; message says why
};

struct ExportResult {
    ExportStatus status = ExportStatus::Failed;
    QString path;    // the file written (or that would have been)
    QString message; // set when Failed
    bool Ok() const { return status == ExportStatus::Written; }
};

// Calls row once per line to write, in order; row returns false when the
// file cannot take more (the feed then stops).  The feed returns false when
// it could not give every row (a failed read, a cancel): then no file is
// left.  Exports stream their rows through it.
using RowFeed = std::function<bool(const std::function<bool(const QStringList &cells)> &row)>;
// The same with the values as the database gave them: a number (floating or
// whole) is a figure; text, even of digits only, stays text.
using CellFeed = std::function<bool(const std::function<bool(const QVariantList &cells)> &row)>;

// Every file an export writes for the user to take away (spreadsheets,
// delimited texts, templates, handheld files, the saved log) is 0644: the owner writes it,
// anyone may read it.  The program's own files stay 0600 (umask 077).
bool HandOnFileMode(const QString &path);

// The rows of a kind as cells, handed over one at a time: a value holding a
// comma stays one cell.  No rows write no file (NothingToWrite).  Text given
// is written as text cells.
ExportResult ExportToExcel(const QString &kind, const RowFeed &feed, const QString &fileName,
                           const ExportSessionInfo &info, const IniSettings &settings);
// The same from typed values: numbers as number cells.
ExportResult ExportCellsToExcel(const QString &kind, const CellFeed &feed, const QString &fileName,
                                const ExportSessionInfo &info, const IniSettings &settings);

// rows: "KIND,value,value,..."; the kind of the first row decides the header.
// The file is written beside the target and renamed over it when complete,
// so a failed export never leaves half a file, nor destroys an older one.
ExportResult ExportToExcel(const QStringList &rows, const QString &fileName, const ExportSessionInfo &info,
                           const IniSettings &settings);
// The same with the session and the data folder's configinfo.ini.
ExportResult ExportToExcel(const LoginSession &session, const QStringList &rows, const QString &fileName);

} // namespace vkt
