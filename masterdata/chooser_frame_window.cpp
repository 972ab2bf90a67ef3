/*
 * Does the same search-box fill and caller-grid write as the chooser widget code, without building
 * any controls and without marking a product code. WriteIntoCallerGrid only writes the CellWrites
 * pairs into the current row of the caller's grid.
 */
#include "chooser_frame_window.h"

#include "core/form_base_window.h"
#include "core/list_frame_window.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

namespace vkt
{

void SearchBoxFromRow(const DataGrid &grid, const QComboBox &column, QLineEdit &box)
{
    const QSqlRecord row = grid.CurrentRecord();
    const QString field = grid.FieldAt(column.currentIndex());
    const int i = row.indexOf(field);
    // A field missing from the record, where indexOf gives -1, also leaves the box unchanged.
    if (i >= 0 && !row.isNull(i))
        box.setText(FieldText(row, field.toUtf8().constData()));
}

void WriteIntoCallerGrid(const char *callerWindow, const std::vector<CellFromField> &cells, const DataGrid &grid)
{
    auto *target = VktForm::FindControl<QAbstractItemView>(callerWindow, kCallerGrid);
    if (!target || !target->model() || !target->currentIndex().isValid())
        return;
    const int row = target->currentIndex().row();
    for (const auto &[column, text] : CellWrites(cells, grid.CurrentRecord()))
        target->model()->setData(target->model()->index(row, column), text);
}

} // namespace vkt
