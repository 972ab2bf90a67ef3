/*
 * A stocktake entry form on VktStockEntryForm, with a number field, a warehouse field and the
 * base's grid. The constructor passes the form's settings to the base, places the fields and
 * buttons, and wires them up. The base calls the overrides for the later headers, the column
 * widths, clearing, proposing a number, starting a new document and committing. Committing hands
 * both fields to CommitDocument, which writes the settled number and warehouse back through
 * callbacks. Enter walks the focus from number to warehouse to grid.
 */
#include "stocktake_entry_window.h"

#include "core/session.h"
#include "core/shared_state.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace vkt;

TForm22 *Form22 = nullptr;

TForm22::TForm22()
    : VktStockEntryForm(QStringLiteral("商品盘点"),
                        {StockEntryKind::Stocktake,
                         5,
                         4,
                         {2, 3},
                         {2, 3},
                         QStringLiteral("22"),
                         QStringLiteral("pos盘点"),
                         QStringLiteral("温馨提示：敲击回车键跳到下一个输入格，敲击空格键确认"),
                         800,
                         500})
{
    Form22 = this;
    Edit2 = AddField("Edit2", QStringLiteral("单号："), 10, 12, 50, 200);
    Edit1 = AddField("Edit1", QStringLiteral("仓库："), 290, 12, 50, 150);
    SearchStore = AddButton("SearchStore", QStringLiteral("..."), 495, 12, 30, 24);
    SearchStore->setToolTip(QStringLiteral("浏览仓库列表，选择仓库"));
    sgPurDetail->setGeometry(10, 48, 780, 340);
    AddPosTick(10, 400);
    Button1 = AddButton("Button1", QStringLiteral("确定"), 560, 396, 100);
    Button2 = AddButton("Button2", QStringLiteral("新建单据"), 680, 396, 100);
    HintLine->setGeometry(10, 460, 780, 24);

    connect(Button1, &QPushButton::clicked, this, &TForm22::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm22::Button2Click);
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm22::CheckBox1Click);
    connect(SearchStore, &QPushButton::clicked, this, &TForm22::SearchStoreClick);
    connect(Edit2, &QLineEdit::returnPressed, this, &TForm22::Edit2KeyDown);
    connect(Edit1, &QLineEdit::returnPressed, this, &TForm22::Edit1KeyDown);
}

QStringList TForm22::LaterHeaders() const
{
    // The session's caption number 3, then the quantity header.
    return {Shared().Session->Caption(3), QStringLiteral("数量")};
}

QList<int> TForm22::ColumnWidths() const
{
    // Five widths, taken by the base in grid column order.
    return {32, 200, 250, 64, 100};
}

void TForm22::ClearHeaderFields()
{
    Edit1->clear();
}

void TForm22::ProposeNumber()
{
    // In POS mode the current number is kept, the warehouse is set to the default, and the grid
    // takes focus for scanning.
    if (PosMode()) {
        // Scanning straight away: the number stays, the warehouse is the default.
        Edit1->setText(kDefaultWarehouse);
        sgPurDetail->setFocus();
        return;
    }
    WriteFreshNumber();
    Edit2->setFocus();
}

void TForm22::Button1Click()
{
    // Passes number and warehouse with two empty fields. The callbacks write back the number and
    // warehouse that CommitDocument settles on, and "盘点成功！" is its success text.
    CommitDocument(
        {Edit2->text(), Edit1->text(), {}, {}}, nullptr, [this](const QString &n) { Edit2->setText(n); },
        [this](const QString &w) { Edit1->setText(w); }, QStringLiteral("盘点成功！"), {});
}

void TForm22::Button2Click()
{
    // The number is cleared before a fresh one is written, inside the base's reset.
    ResetDocument([this]() {
        Edit2->clear();
        WriteFreshNumber();
    });
}

void TForm22::CheckBox1Click()
{
    // Acts only on ticking; unticking leaves the fields and focus as they are.
    if (!CheckBox1->isChecked())
        return;
    // A typed warehouse is kept; only a blank one gets the default.
    if (Edit1->text().trimmed().isEmpty())
        Edit1->setText(kDefaultWarehouse);
    sgPurDetail->setFocus();
}

void TForm22::SearchStoreClick()
{
    // Names Form22 as the caller, so the chosen warehouse can come back to this form.
    OpenWarehouseList(QStringLiteral("Form22"));
}

void TForm22::Edit2KeyDown()
{
    // Enter in the number field moves on to the warehouse.
    Edit1->setFocus();
}

void TForm22::Edit1KeyDown()
{
    sgPurDetail->setFocus();
}
