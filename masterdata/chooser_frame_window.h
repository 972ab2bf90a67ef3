#pragma once
// What the product and order-line choosers share: the search box filled
// from the clicked row, and the cells written into the caller's line grid.
#include "masterdata/pick_protocol.h"

class QComboBox;
class QLineEdit;

namespace vkt
{

class DataGrid;

// The field of the grid column that the search column stands for, into the
// search box; NULL leaves the box as it was.
void SearchBoxFromRow(const DataGrid &grid, const QComboBox &column, QLineEdit &box);

// Writes the chosen row into the current row of the caller window's line
// grid; a caller or grid that is not built is skipped.
void WriteIntoCallerGrid(const char *callerWindow, const std::vector<CellFromField> &cells, const DataGrid &grid);

} // namespace vkt
