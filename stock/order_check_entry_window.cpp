/*
 * Builds the order check entry window on the shared stock entry grid: the constructor places the
 * number field, the grid, the print choice, the import and command buttons, the hint and the
 * status line, and wires them. Confirming commits the grid's lines under Edit1's number and, when
 * the print radio is chosen, can hand a number to PrintDocument; starting anew clears the number
 * through ResetDocument.
 */
#include "order_check_entry_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

using namespace vkt;

TForm25 *Form25 = nullptr;

TForm25::TForm25()
    : VktStockEntryForm(QStringLiteral("商品验单"),
                        {StockEntryKind::Check,
                         6,
                         5,
                         {2, 3, 4},
                         {2},
                         QString(),
                         QStringLiteral("pos验单"),
                         QStringLiteral("温馨提示：敲击回车键跳到下一个输入格，敲击空格键确认验单"),
                         810,
                         600})
{
    // The global points at the last window built, for code that reaches this window through
    // Form25.
    Form25 = this;
    Edit1 = AddField("Edit1", QStringLiteral("单号："), 10, 12, 50, 220);
    sgPurDetail->setGeometry(10, 48, 790, 430);
    AddPosTick(10, 496);
    RadioButton1 = AddRadio("RadioButton1", QStringLiteral("不打印"), 130, 496, 80);
    RadioButton1->setChecked(true);
    RadioButton2 = AddRadio("RadioButton2", QStringLiteral("打印单据"), 215, 496, 90);
    Button2 = AddButton("Button2", QStringLiteral("导入EXCEL"), 330, 492, 100);
    Button3 = AddButton("Button3", QStringLiteral("导入TXT"), 440, 492, 100);
    Button1 = AddButton("Button1", QStringLiteral("确认验单"), 580, 492, 100);
    Button4 = AddButton("Button4", QStringLiteral("新建验单"), 690, 492, 100);
    HintLine->setGeometry(10, 540, 790, 24);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    // Starting at y 576, its 24 pixels end at 600, and it spans 810, the last two numbers handed
    // to the base.
    StatusBar1->setGeometry(0, 576, 810, 24);
    // Passed by address, so a handler the shell assigns after construction is the one HookButton
    // can reach.
    HookButton(Button2, &ImportSheetClick);
    HookButton(Button3, &ImportTextClick);

    connect(Button1, &QPushButton::clicked, this, &TForm25::Button1Click);
    connect(Button4, &QPushButton::clicked, this, &TForm25::Button4Click);
}

QStringList TForm25::LaterHeaders() const
{
    return {QStringLiteral("应扫数量"), QStringLiteral("已扫数量"), QStringLiteral("验单数量")};
}

QList<int> TForm25::ColumnWidths() const
{
    return {32, 200, 250, 80, 80, 80};
}

void TForm25::ClearHeaderFields()
{
    Edit1->clear();
}

void TForm25::Button1Click()
{
    // RadioButton2 is the print choice handed to the commit; the callback passes its number on
    // only when the shell has set PrintDocument, so an unset print is skipped without a word.
    CommitDocument({Edit1->text(), {}, {}, {}}, RadioButton2, {}, {}, QStringLiteral("验单成功！"),
                   [this](const QString &number) {
                       if (PrintDocument)
                           PrintDocument(number);
                   });
}

void TForm25::Button4Click()
{
    ResetDocument([this]() { Edit1->clear(); });
}
