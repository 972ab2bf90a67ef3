#pragma once
// The stocktake detail export: the columns, their order, the file kind and
// the separator of the export-format settings ([Sys] PD, type, sep,
// sepother), checked whole before anything is written.
#include "core/list_export.h"

#include <QDateTime>

namespace vkt
{

// The columns a PD column list numbers, 0 to 16.
extern const QStringList kStocktakeExportColumns;

// Reads the settings and lays out the export into folder with the stamp.
// A list is taken up to the first -1 after its first position; a -1 in the
// first position writes an empty first field.  Refused: a type, sep or list
// entry that is not a whole number, an entry outside -1..16, and without the
// price right a list naming 进价 (11) anywhere, also after its end.
ExportPlan PlanStocktakeExport(const IniSettings &settings, const QString &priceRight, const QString &folder,
                               const QDateTime &stamp);

} // namespace vkt
