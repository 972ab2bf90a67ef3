/*
 * Lets the user choose a product from JBZL and writes it into the grid of the entry window named
 * by ProductPickCaller. The constructor builds the shared chooser controls on ADOQuery1 plus a
 * hint label, and connects search, Return, click and double click. FormCreate sets five searchable
 * columns and two narrow price columns. BitBtn1Click reopens the query, filtered only when text
 * was typed. A double click looks up the caller's cell table in the pick protocol, writes, and
 * closes.
 */
#include "product_chooser_window.h"

#include "core/list_frame_widget.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "db/statement_builder.h"
#include "masterdata/chooser_frame_widget.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

using namespace vkt;

TForm32 *Form32 = nullptr;

namespace
{
// These names are both the searchable fields and the field names of the first five grid columns.
const FixedColumns kSearchColumns{"条码", "名称", "货号", "规格", "型号"};
}

TForm32::TForm32() : VktForm(QStringLiteral("请选择"))
{
    Form32 = this;
    resize(760, 460);
    const ChooserControls c = MakeChooserControls(this, "BitBtn1", Shared().Session->ADOQuery1);
    ComboBox1 = c.column;
    Edit1 = c.text;
    BitBtn1 = c.search;
    DBGrid1 = c.grid;
    Label1 = new QLabel(QStringLiteral("温馨提示：双击某条记录即可选中"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: maroon;"));

    connect(BitBtn1, &QPushButton::clicked, this, &TForm32::BitBtn1Click);
    connect(Edit1, &QLineEdit::returnPressed, this, &TForm32::BitBtn1Click);
    connect(DBGrid1, &QAbstractItemView::clicked, this, &TForm32::DBGrid1CellClick);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, &TForm32::DBGrid1DblClick);
    // Called only after Label1 exists, because resizeEvent places it. FormCreate follows, so it
    // reads the grid width that was just set.
    resizeEvent(nullptr);
    FormCreate();
}

void TForm32::resizeEvent(QResizeEvent *)
{
    const int w = width(), h = height();
    PlaceChooserControls({ComboBox1, Edit1, BitBtn1, DBGrid1}, w, h);
    // At the starting width of 760, the hint gets 260 pixels, from x = 490.
    Label1->setGeometry(490, 14, w - 500, 24);
}

// The captions as they stand at start-up; a later change shows at the next start.
void TForm32::FormCreate()
{
    QList<GridColumn> columns;
    for (int i = 0; i < 5; ++i)
        columns.append({kSearchColumns.At(i), Shared().Session->ColumnCaptions.value(i)});
    columns.append({QStringLiteral("进价"), QStringLiteral("进价"), false});
    columns.append({QStringLiteral("售价"), QStringLiteral("售价"), false});
    DBGrid1->SetColumns(columns);
    // With a grid 700 wide, each of the five text columns gets (700 - 60) / 5 = 128 pixels.
    const int w = (DBGrid1->width() - 60) / 5;
    for (int c = 0; c < 5; ++c)
        DBGrid1->setColumnWidth(c, w);
    // The two price columns are only 5 pixels wide, yet they stay in the rows, so their fields can
    // still be written to a caller.
    DBGrid1->setColumnWidth(5, 5);
    DBGrid1->setColumnWidth(6, 5);
    ComboBox1->clear();
    ComboBox1->addItems(Shared().Session->ColumnCaptions.mid(0, 5));
    // Index 1 starts the search on the second caption.
    ComboBox1->setCurrentIndex(1);
}

void TForm32::BitBtn1Click()
{
    StatementBuilder b(Shared().Session->Db().Dialect());
    const QString text = Edit1->text().trimmed();
    // Unlike the order-line chooser, an empty text adds no condition, so the whole of JBZL is
    // listed.
    if (!text.isEmpty())
        b.Contains(kSearchColumns, ComboBox1->currentIndex(), text);
    if (!Shared().Session->OpenQuery(Shared().Session->ADOQuery1, b.Statement(QStringLiteral("SELECT * FROM JBZL")),
                                     b.Values(), {QStringLiteral("条码")}))
        QMessageBox::critical(this, QStringLiteral("错误"), Shared().Session->ADOQuery1->ErrorText());
    else
        DBGrid1->ShowFromTop();
}

void TForm32::DBGrid1CellClick()
{
    SearchBoxFromRow(*DBGrid1, *ComboBox1, *Edit1);
}

void TForm32::DBGrid1DblClick()
{
    // ProductPickCaller must already hold a caller's tag when the user double-clicks.
    const ProductCaller *caller = FindProductCaller(ProductPickCaller);
    if (!caller)
        return; // an unknown tag writes nothing and the chooser stays
    WriteIntoCallerGrid(caller->window, caller->cells, *DBGrid1, true);
    close();
}
