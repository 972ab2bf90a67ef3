#pragma once
// The fixed exports of the query windows: stocktake statistics (PDTJ),
// transfers (YK), order checks (YD), stock (KC) and sales figures (XSTJ).
// Always a spreadsheet of the tag's columns, in the order the window shows
// its rows; a column the user may not see is left out of rows and header
// alike.  They never read the export-format settings.
#include "core/list_export.h"

#include <QDateTime>
#include <QVariantList>

namespace vkt
{

class DbGateway;

// The row fields of a tag, in order, without those the rights hide: 进价
// without the price right; 库存 (PDTJ) without the stock right; 成本 and 利润
// (XSTJ) without the price right.  Empty for a tag that has none.
QStringList FixedExportFields(const QString &tag, const ExportSessionInfo &rights);

// The stem of an export file: the folder, the title, "-" and the time
// stamp (yyyyMMddhhmmss); the writer adds ".TXT" or ".xls".
QString ExportFileBase(const QString &folder, const QString &title, const QDateTime &stamp);

// What a fixed export writes: the tag's spreadsheet with its fields.
ListExport FixedExport(const QString &tag, const QString &title, const QString &folder, const QDateTime &stamp,
                       const ExportSessionInfo &rights);

// The export of a statement as a window runs it: select with its bound
// values, read in one pass in the order of keyFields (the window's grid
// orders its pages by them too).  For a window whose grid is already open on
// the statement, ExportGridRows over the grid does the same with progress.
ExportResult ExportQueryRows(DbGateway &db, const QString &select, const QVariantList &values,
                             const QStringList &keyFields, const ListExport &what, const ExportSessionInfo &info,
                             const IniSettings &settings, const std::function<bool(int rows)> &progress = {});

} // namespace vkt
