/*
 * Creates and lays out the search row and grid that the choosers share, and moves data between a
 * chooser's grid and its caller. MakeChooserControls builds the four controls as children of the
 * window and binds the grid to the rows model, and PlaceChooserControls gives them fixed geometry.
 * SearchBoxFromRow copies a field of the clicked row into the search box. WriteIntoCallerGrid
 * finds the caller's grid by window name and writes the chosen row into it.
 */
#include "chooser_frame_widget.h"

#include "core/barcode_cut.h"
#include "core/form_base_widget.h"
#include "core/list_frame_widget.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace vkt
{

ChooserControls MakeChooserControls(QWidget *window, const char *searchName, PagedQueryModel *rows)
{
    ChooserControls c;
    c.column = new QComboBox(window);
    c.column->setObjectName(QStringLiteral("ComboBox1"));
    c.text = new QLineEdit(window);
    c.text->setObjectName(QStringLiteral("Edit1"));
    c.search = new QPushButton(QStringLiteral("查询"), window);
    c.search->setObjectName(QString::fromLatin1(searchName));
    c.grid = new DataGrid(window);
    c.grid->setObjectName(QStringLiteral("DBGrid1"));
    c.grid->SetSource(rows);
    return c;
}

void PlaceChooserControls(const ChooserControls &c, int width, int height)
{
    c.column->setGeometry(12, 12, 130, 28);
    c.text->setGeometry(150, 12, 220, 28);
    c.search->setGeometry(380, 11, 90, 30);
    // The grid fills what is left below the search row, with 8-pixel side margins. For example,
    // 600 × 400 gives a 584 × 342 grid at (8, 50).
    c.grid->setGeometry(8, 50, width - 16, height - 58);
}

void SearchBoxFromRow(const DataGrid &grid, const QComboBox &column, QLineEdit &box)
{
    const QSqlRecord row = grid.CurrentRecord();
    // The search column's index is used as a grid column index. A field that the current record
    // lacks gives -1 and leaves the box untouched.
    const QString field = grid.FieldAt(column.currentIndex());
    const int i = row.indexOf(field);
    if (i >= 0 && !row.isNull(i))
        box.setText(FieldText(row, field.toUtf8().constData()));
}

void WriteIntoCallerGrid(const char *callerWindow, const std::vector<CellFromField> &cells, const DataGrid &grid,
                         bool productCode)
{
    auto *target = VktForm::FindControl<QAbstractItemView>(callerWindow, kCallerGrid);
    // A grid without a model or without a current row is skipped as well.
    if (!target || !target->model() || !target->currentIndex().isValid())
        return;
    const int row = target->currentIndex().row();
    const QSqlRecord chosen = grid.CurrentRecord();
    for (const auto &[column, text] : CellWrites(cells, chosen))
        target->model()->setData(target->model()->index(row, column), text);
    if (!productCode)
        return;
    // Cells bound to the field 条码 get the chosen value again under kChosenProductCodeRole,
    // alongside the display text written above.
    for (const CellFromField &cell : cells)
        if (QString::fromUtf8(cell.field) == QStringLiteral("条码"))
            target->model()->setData(target->model()->index(row, cell.column), FieldText(chosen, cell.field),
                                     kChosenProductCodeRole);
}

} // namespace vkt
