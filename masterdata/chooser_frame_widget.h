#pragma once
// What the product and order-line choosers share: their search row and
// grid, the search box filled from the clicked row, and the cells written
// into the caller's line grid.
#include "masterdata/pick_protocol.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vkt
{

class DataGrid;
class PagedQueryModel;

// The search column, the search box, the search button "查询" (named
// searchName) and the grid over the chooser's rows.
struct ChooserControls {
    QComboBox *column = nullptr;
    QLineEdit *text = nullptr;
    QPushButton *search = nullptr;
    DataGrid *grid = nullptr;
};
ChooserControls MakeChooserControls(QWidget *window, const char *searchName, PagedQueryModel *rows);
// The search row at the top, the grid filling the rest.
void PlaceChooserControls(const ChooserControls &c, int width, int height);

// The field of the grid column that the search column stands for, into the
// search box; NULL leaves the box as it was.
void SearchBoxFromRow(const DataGrid &grid, const QComboBox &column, QLineEdit &box);

// Writes the chosen row into the current row of the caller window's line
// grid; a caller or grid that is not built is skipped.
// productCode: the chosen row is a product, whose 条码 cell is marked as a
// product code (kChosenProductCodeRole).
void WriteIntoCallerGrid(const char *callerWindow, const std::vector<CellFromField> &cells, const DataGrid &grid,
                         bool productCode = false);

} // namespace vkt
