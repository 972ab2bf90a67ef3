/*
 * Builds the transfer entry window on the shared stock entry base, set up for transfers. A
 * document number, a source warehouse and a target warehouse sit above the line grid, with
 * print-choice radios and commit and new-document buttons below. Pressing Enter moves focus from
 * the number to the source, then the target, then the grid. Button1Click hands the header fields,
 * RadioButton2 and a print callback to CommitDocument, which writes back the document number it
 * uses. The base's virtual hooks for headers, widths, clearing and numbering are answered here.
 */
#include "transfer_entry_window.h"

#include "core/session.h"
#include "core/shared_state.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

using namespace vkt;

TForm8 *Form8 = nullptr;

TForm8::TForm8()
    : VktStockEntryForm(QStringLiteral("商品移库"), {StockEntryKind::Transfer,
                                                     7,
                                                     6,
                                                     {2, 3, 4, 5},
                                                     {2, 3, 4, 5},
                                                     QStringLiteral("8"),
                                                     QStringLiteral("pos移库"),
                                                     QStringLiteral("温馨提示：敲击回车键跳到下一个输入格"),
                                                     800,
                                                     500})
{
    Form8 = this;
    YK_dh = AddField("YK_dh", QStringLiteral("移库单号："), 10, 12, 70, 150);
    YK_yck = AddField("YK_yck", QStringLiteral("原仓库："), 240, 12, 60, 120);
    SearchStore_YCK = AddButton("SearchStore_YCK", QStringLiteral("..."), 424, 12, 30, 24);
    YK_mck = AddField("YK_mck", QStringLiteral("目的仓库："), 470, 12, 70, 120);
    SearchStore_MDCK = AddButton("SearchStore_MDCK", QStringLiteral("..."), 664, 12, 30, 24);
    // Both warehouse buttons open the warehouse list and share one tooltip.
    for (QPushButton *b : {SearchStore_YCK, SearchStore_MDCK})
        b->setToolTip(QStringLiteral("浏览仓库列表，选择仓库"));
    sgPurDetail->setGeometry(10, 48, 780, 340);
    AddPosTick(10, 400);
    RadioButton1 = AddRadio("RadioButton1", QStringLiteral("不打印"), 180, 400, 90);
    RadioButton1->setChecked(true);
    RadioButton2 = AddRadio("RadioButton2", QStringLiteral("打印单据"), 280, 400, 100);
    Button1 = AddButton("Button1", QStringLiteral("确定"), 560, 396, 100);
    Button2 = AddButton("Button2", QStringLiteral("新建单据"), 680, 396, 100);
    HintLine->setGeometry(10, 460, 780, 24);

    connect(Button1, &QPushButton::clicked, this, &TForm8::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm8::Button2Click);
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm8::CheckBox1Click);
    connect(SearchStore_YCK, &QPushButton::clicked, this, &TForm8::SearchStore_YCKClick);
    connect(SearchStore_MDCK, &QPushButton::clicked, this, &TForm8::SearchStore_MDCKClick);
    connect(YK_dh, &QLineEdit::returnPressed, this, &TForm8::YK_dhKeyDown);
    connect(YK_yck, &QLineEdit::returnPressed, this, &TForm8::YK_yckKeyDown);
    connect(YK_mck, &QLineEdit::returnPressed, this, &TForm8::YK_mckKeyDown);
}

QStringList TForm8::LaterHeaders() const
{
    const LoginSession &s = *Shared().Session;
    // The three product captions come from the login's settings, followed by the quantity header.
    return {s.Caption(3), s.Caption(4), s.Caption(5), QStringLiteral("数量")};
}

QList<int> TForm8::ColumnWidths() const
{
    // Seven widths are given; the first, narrow column is 32 pixels.
    return {32, 200, 250, 100, 100, 100, 100};
}

void TForm8::ClearHeaderFields()
{
    // The number field is not cleared here; Button2Click clears it through ResetDocument and
    // writes a fresh number.
    YK_yck->clear();
    YK_mck->clear();
}

void TForm8::ProposeNumber()
{
    WriteFreshNumber();
    YK_dh->setFocus();
}

void TForm8::Button1Click()
{
    CommitDocument(
        {YK_dh->text(), YK_yck->text(), YK_mck->text(), {}}, RadioButton2,
        [this](const QString &n) { YK_dh->setText(n); }, {}, QStringLiteral("单据建立成功！"),
        [this](const QString &number) {
            // The print runs only when the shell has set PrintDocument.
            if (PrintDocument)
                PrintDocument(number);
        });
}

void TForm8::Button2Click()
{
    ResetDocument([this]() {
        YK_dh->clear();
        WriteFreshNumber();
    });
}

void TForm8::CheckBox1Click()
{
    // Ticking CheckBox1 moves focus to the grid; unticking leaves focus where it is.
    if (CheckBox1->isChecked())
        sgPurDetail->setFocus();
}

void TForm8::SearchStore_YCKClick()
{
    // The tags Form8_YCK and Form8_MDCK are the only difference between the two lookups and tell
    // them apart.
    OpenWarehouseList(QStringLiteral("Form8_YCK"));
}

void TForm8::SearchStore_MDCKClick()
{
    OpenWarehouseList(QStringLiteral("Form8_MDCK"));
}

void TForm8::YK_dhKeyDown()
{
    YK_yck->setFocus();
}

void TForm8::YK_yckKeyDown()
{
    YK_mck->setFocus();
}

void TForm8::YK_mckKeyDown()
{
    sgPurDetail->setFocus();
}
