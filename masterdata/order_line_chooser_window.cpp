/*
 * Lets the user choose one order line from the rows held in YD_ADOQuery and writes it into the
 * order-check window's grid. The constructor builds the shared chooser controls on that query. It
 * connects the search button and Return in the text box to Button1Click, a single click to
 * SearchBoxFromRow, and a double click to the write-and-close step. FormCreate sets seven grid
 * columns and five search captions. Button1Click reopens the query with a condition on the chosen
 * column and then shows the grid from its first row.
 */
#include "order_line_chooser_window.h"

#include "core/list_frame_widget.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "core/shared_state.h"
#include "db/statement_builder.h"
#include "masterdata/chooser_frame_widget.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

using namespace vkt;

TForm33 *Form33 = nullptr;

namespace
{
// The combo box index picks entry i here, so these five must stay in the same order as the first
// five ColumnCaptions added in FormCreate.
const FixedColumns kSearchColumns{"YD.条码", "名称", "货号", "规格", "型号"};
// The first five take their captions from the session; the two scan counts show their field name
// as the caption.
const char *const kFields[7] = {"条码", "名称", "货号", "规格", "型号", "应扫数量", "已扫数量"};
} // namespace

TForm33::TForm33() : VktForm(QStringLiteral("请选择"))
{
    Form33 = this;
    resize(760, 460);
    const ChooserControls c = MakeChooserControls(this, "Button1", Shared().Session->YD_ADOQuery);
    ComboBox1 = c.column;
    Edit1 = c.text;
    Button1 = c.search;
    DBGrid1 = c.grid;

    connect(Button1, &QPushButton::clicked, this, &TForm33::Button1Click);
    connect(Edit1, &QLineEdit::returnPressed, this, &TForm33::Button1Click);
    connect(DBGrid1, &QAbstractItemView::clicked, this, &TForm33::DBGrid1CellClick);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, &TForm33::DBGrid1DblClick);
    // The controls are placed once before the first show; the handler ignores its argument, so
    // null is enough.
    resizeEvent(nullptr);
    FormCreate();
}

void TForm33::resizeEvent(QResizeEvent *)
{
    const int w = width(), h = height();
    PlaceChooserControls({ComboBox1, Edit1, Button1, DBGrid1}, w, h);
}

void TForm33::FormCreate()
{
    QList<GridColumn> columns;
    for (int i = 0; i < 7; ++i) {
        const QString field = QString::fromUtf8(kFields[i]);
        // For example, i = 5 gives the column "应扫数量" captioned "应扫数量". If ColumnCaptions is
        // shorter than five, value(i) yields an empty caption.
        columns.append({field, i < 5 ? Shared().Session->ColumnCaptions.value(i) : field});
    }
    DBGrid1->SetColumns(columns);
    DBGrid1->SizeColumns();
    ComboBox1->clear();
    ComboBox1->addItems(Shared().Session->ColumnCaptions.mid(0, 5));
    ComboBox1->setCurrentIndex(0);
}

// The condition stays on an empty text: lines whose chosen field is NULL
// (no matching product) are not offered.
void TForm33::Button1Click()
{
    StatementBuilder b(Shared().Session->Db().Dialect());
    b.Contains(kSearchColumns, ComboBox1->currentIndex(), Edit1->text().trimmed());
    const QString view = OrderLinesSelect();
    // On failure the query's own error text is shown and the grid is left as it was.
    if (!Shared().Session->OpenQuery(Shared().Session->YD_ADOQuery, b.Statement(view), b.Values(),
                                     {QStringLiteral("编号")}))
        QMessageBox::critical(this, QStringLiteral("错误"), Shared().Session->YD_ADOQuery->ErrorText());
    else
        DBGrid1->ShowFromTop();
}

void TForm33::DBGrid1CellClick()
{
    SearchBoxFromRow(*DBGrid1, *ComboBox1, *Edit1);
}

void TForm33::DBGrid1DblClick()
{
    // The return value is not checked; the chooser closes after the write either way.
    WriteIntoCallerGrid(kOrderLineCallerWindow, OrderLinePickCells(), *DBGrid1);
    close();
}
