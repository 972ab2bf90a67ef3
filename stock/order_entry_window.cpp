/*
 * Builds the add-order window on the shared stock entry grid: the constructor places the number
 * field, grid, import and command buttons, hint and status line, and wires them. Confirming
 * commits the grid under Edit1's number and writes back the number the commit reports; starting
 * anew clears it. Enter in the number field, or ticking the base's CheckBox1, moves the focus into
 * the grid.
 */
#include "order_entry_window.h"

#include "core/session.h"
#include "core/shared_state.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace vkt;

TForm11 *Form11 = nullptr;

TForm11::TForm11()
    : VktStockEntryForm(QStringLiteral("添加订单"),
                        {StockEntryKind::Order,
                         5,
                         4,
                         {2, 3},
                         {2, 3},
                         QStringLiteral("11"),
                         QStringLiteral("pos添加订单"),
                         QStringLiteral("温馨提示：敲击回车键跳到下一个输入格，敲击空格键确认单据"),
                         824,
                         568})
{
    Form11 = this;
    Edit1 = AddField("Edit1", QStringLiteral("单据号："), 10, 12, 60, 220);
    sgPurDetail->setGeometry(10, 48, 804, 400);
    AddPosTick(10, 464);
    BitBtn2 = AddButton("BitBtn2", QStringLiteral("导入EXCEL"), 360, 460, 100);
    BitBtn1 = AddButton("BitBtn1", QStringLiteral("导入TXT"), 470, 460, 100);
    Button1 = AddButton("Button1", QStringLiteral("确定"), 594, 460, 100);
    Button2 = AddButton("Button2", QStringLiteral("新建单据"), 704, 460, 100);
    HintLine->setGeometry(10, 508, 804, 24);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    StatusBar1->setGeometry(0, 544, 824, 24);
    HookButton(BitBtn2, &ImportSheetClick);
    HookButton(BitBtn1, &ImportTextClick);

    connect(Button1, &QPushButton::clicked, this, &TForm11::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm11::Button2Click);
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm11::CheckBox1Click);
    connect(Edit1, &QLineEdit::returnPressed, this, &TForm11::Edit1KeyPress);
}

QStringList TForm11::LaterHeaders() const
{
    // The first later header comes from the session's caption 7, so it follows the session's
    // captions rather than a fixed word.
    return {Shared().Session->Caption(7), QStringLiteral("数量")};
}

QList<int> TForm11::ColumnWidths() const
{
    return {32, 200, 250, 64, 100};
}

void TForm11::ClearHeaderFields()
{
    Edit1->clear();
}

void TForm11::Button1Click()
{
    // No print choice is passed (nullptr) and no print callback; the other callback puts the
    // number the commit reports back into Edit1.
    CommitDocument({Edit1->text(), {}, {}, {}}, nullptr, [this](const QString &n) { Edit1->setText(n); }, {},
                   QStringLiteral("订单添加成功！"), {});
}

void TForm11::Button2Click()
{
    ResetDocument([this]() { Edit1->clear(); });
}

void TForm11::CheckBox1Click()
{
    // Only a tick moves the focus; unticking leaves it where it is.
    if (CheckBox1->isChecked())
        sgPurDetail->setFocus();
}

void TForm11::Edit1KeyPress()
{
    sgPurDetail->setFocus();
}
