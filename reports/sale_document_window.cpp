/*
 * Shows the outbound lines of one sale document in the figure grid. ShowDocument builds the
 * statement from the session's CK view and the number, then retitles, shows and raises the window
 * only once the grid has opened. ColumnTitle gives the first three headings the session's
 * captions.
 */
#include "sale_document_window.h"

#include "core/session.h"
#include "core/shared_state.h"

using namespace vkt;

TForm24 *Form24 = nullptr;

namespace
{
const QStringList kColumns = {"条码", "名称", "售价", "出库数量", "出库时间", "出库仓库", "员工编号", "员工姓名"};
} // namespace

TForm24::TForm24() : VktFigureForm(QStringLiteral("销售单据"), kColumns, {})
{
    Form24 = this;
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    resize(900, 420);
    setMinimumSize(600, 300);
    filterHeight_ = 0;
    hasStatus_ = false;
}

QString TForm24::ColumnTitle(int column, const QString &field) const
{
    const LoginSession &s = *Shared().Session;
    // Columns 0, 1 and 2 (条码, 名称, 售价) take the session's captions 1, 2 and 7; any later column
    // keeps its field name.
    switch (column) {
    case 0:
        return s.Caption(1);
    case 1:
        return s.Caption(2);
    case 2:
        return s.Caption(7);
    default:
        return field;
    }
}

bool TForm24::ShowDocument(const QString &number)
{
    if (!OpenGrid(SaleDocumentLines(Shared().Session->ViewSql.value(QStringLiteral("CK")), number)))
        return false;
    setWindowTitle(SaleDocumentCaption(number));
    show();
    raise();
    return true;
}
