/*
 * Edits one product, or enters a new one, in a fixed-size tool window with eleven line edits, one
 * per product field. Open either fills the edits from a list row or leaves them as they are, and
 * then shows the window modally. Once the window closes it empties the edits again. Each
 * non-spontaneous show runs FormShow, which refreshes the captions, the visibility of the purchase
 * price and the focus. The text-change handlers colour the code and price boxes. Button1Click
 * passes all typed texts, the hidden Id and the opening snapshot in Shown to SaveProduct, then
 * colours and focuses boxes according to the outcome. Id and Shown are the shared state that marks
 * an edit.
 */
#include "product_editor_window.h"

#include "core/modal_widget.h"
#include "core/number_format.h"
#include "core/product_lines.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "masterdata/product_store.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QShowEvent>
#include <QSqlRecord>

using namespace vkt;

TEditJBZL *EditJBZL = nullptr;

namespace
{
const QColor kYellow(Qt::yellow);
const QColor kRed(Qt::red);
// The palette highlight, lightened by a factor of 180, is the colour of a filled code box.
QColor MenuHighlight()
{
    return QApplication::palette().color(QPalette::Highlight).lighter(180);
}
QColor WindowColour()
{
    return QApplication::palette().color(QPalette::Base);
}
} // namespace

TEditJBZL::TEditJBZL() : VktForm(QStringLiteral("商品资料编辑"))
{
    EditJBZL = this;
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(615, 348);

    Panel1 = new QLabel(QStringLiteral("新增商品资料"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; background: #dfe8f5;"));
    Panel1->setGeometry(0, 0, 615, 41);

    // Left column Edit1..Edit6, right column Edit7..Edit11; tab order follows.
    for (int i = 0; i < 11; ++i) {
        // Indexes 0 to 5 go in the left column and 6 to 10 in the right. For example, i = 7 gives
        // x = 320 and y = 56 + 1 * 36 = 92.
        const bool left = i < 6;
        const int row = left ? i : i - 6;
        const int x = left ? 20 : 320, y = 56 + row * 36;
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(x, y, 100, 26);
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edit->setGeometry(x + 104, y, 160, 26);
        // List index f equals product field f; kPurchasePriceField and kSalePriceField index these
        // lists directly.
        Labels << label;
        Edits << edit;
    }
    Label13 = new QLabel(QStringLiteral("*  "), this);
    Label13->setObjectName(QStringLiteral("Label13"));
    Label13->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    Label13->setGeometry(290, 56, 20, 26);
    Label16 = new QLabel(QStringLiteral("（带 *  的为必填字段）       "), this);
    Label16->setObjectName(QStringLiteral("Label16"));
    Label16->setStyleSheet(QStringLiteral("color: red;"));
    // This takes right-hand row 5, which is free because the right column holds only five edits.
    Label16->setGeometry(320, 56 + 5 * 36, 260, 26);
    Id = new QLineEdit(this);
    Id->setObjectName(QStringLiteral("Id"));
    // Never shown; its text alone decides whether a save is a new product or an edit.
    Id->hide();
    Warn = new QLabel(this);
    Warn->setObjectName(QStringLiteral("Warn"));
    Warn->setStyleSheet(QStringLiteral("color: red; font-weight: bold; font-size: 16px;"));
    Warn->setAlignment(Qt::AlignCenter);
    Warn->setGeometry(0, 310, 615, 34);
    Button1 = new QPushButton(QStringLiteral("保存"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setStyleSheet(QStringLiteral("font-weight: bold;"));
    Button1->setGeometry(258, 272, 100, 34);
    SetMax = new QPushButton(this);
    SetMini = new QPushButton(this);
    SetMax->hide();
    SetMini->hide();
    // The code box starts yellow because it is empty.
    SetColour(Edits.at(0), kYellow);

    connect(Edits.at(0), &QLineEdit::textChanged, this, &TEditJBZL::Edit1Change);
    connect(Edits.at(kPurchasePriceField), &QLineEdit::textChanged, this, &TEditJBZL::Edit6Change);
    connect(Edits.at(kSalePriceField), &QLineEdit::textChanged, this, &TEditJBZL::Edit7Change);
    connect(Button1, &QPushButton::clicked, this, &TEditJBZL::Button1Click);
    connect(SetMax, &QPushButton::clicked, this, &QWidget::showNormal);
    connect(SetMini, &QPushButton::clicked, this, &QWidget::showMinimized);
}

void TEditJBZL::SetColour(QWidget *box, const QColor &colour)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Base, colour);
    box->setPalette(p);
}

void TEditJBZL::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Spontaneous shows, which come from the window system, skip FormShow, so captions and focus
    // are refreshed only when the program shows the window.
    if (!event->spontaneous())
        FormShow();
}

void TEditJBZL::FormShow()
{
    const LoginSession &s = *Shared().Session;
    for (int i = 0; i < 11; ++i)
        Labels.at(i)->setText(s.ColumnCaptions.value(i) + QStringLiteral("     "));
    const bool show = ShowsPurchasePrice(s.PriceRight);
    Labels.at(kPurchasePriceField)->setVisible(show);
    Edits.at(kPurchasePriceField)->setVisible(show);
    // A hidden purchase-price box is emptied, so no typed or opened price stays in it.
    if (!show)
        Edits.at(kPurchasePriceField)->clear();
    // In edit mode the code box is disabled, so focus goes to the second field.
    if (Edits.at(0)->isEnabled())
        Edits.at(0)->setFocus();
    else
        Edits.at(1)->setFocus();
}

void TEditJBZL::Edit1Change()
{
    // An empty code turns yellow and keeps any warning; a filled one clears the warning.
    if (Edits.at(0)->text().isEmpty()) {
        SetColour(Edits.at(0), kYellow);
        return;
    }
    SetColour(Edits.at(0), MenuHighlight());
    Warn->clear();
}

void TEditJBZL::PriceChange(int field)
{
    QLineEdit *box = Edits.at(field);
    // An empty problem means the text is accepted; the field's caption is passed so the message
    // can name the field.
    const QString problem = PriceProblem(Shared().Session->ColumnCaptions.value(field), box->text());
    if (problem.isEmpty()) {
        SetColour(box, WindowColour());
        Warn->clear();
        return;
    }
    SetColour(box, kYellow);
    Warn->setText(problem);
    // Focus stays in the box that has the problem.
    box->setFocus();
}

void TEditJBZL::Edit6Change()
{
    PriceChange(kPurchasePriceField);
}

void TEditJBZL::Edit7Change()
{
    PriceChange(kSalePriceField);
}

void TEditJBZL::Button1Click()
{
    Warn->clear();
    const LoginSession &s = *Shared().Session;
    QStringList typed;
    for (QLineEdit *e : Edits)
        typed << e->text();
    // Shown is passed only when Id is set, that is, for an edit; a new product sends an empty
    // list.
    const ProductSaveResult r = SaveProduct(Shared().Session->Db(), s.ColumnCaptions, s.PriceRight, typed, Id->text(),
                                            Id->text().isEmpty() ? QStringList() : Shown);
    switch (r.outcome) {
    case ProductSaveOutcome::EmptyCode:
        if (Edits.at(0)->isEnabled())
            Edits.at(0)->setFocus();
        break;
    case ProductSaveOutcome::BadPurchasePrice:
        SetColour(Edits.at(kPurchasePriceField), kYellow);
        Edits.at(kPurchasePriceField)->setFocus();
        break;
    case ProductSaveOutcome::BadSalePrice:
        SetColour(Edits.at(kSalePriceField), kYellow);
        Edits.at(kSalePriceField)->setFocus();
        break;
    case ProductSaveOutcome::Duplicate:
        SetColour(Edits.at(0), kRed);
        break;
    case ProductSaveOutcome::Saved:
        // Edit1 stays locked after an edit until the list opens the window again.
        for (QLineEdit *e : Edits)
            e->clear();
        Id->clear();
        Shown.clear();
        // Saved is optional and is called only when it has been set.
        if (Saved)
            Saved();
        break;
    case ProductSaveOutcome::Failed:
    case ProductSaveOutcome::Changed:
        break; // the typed fields stay
    }
    // Every outcome sets the warning line from the result's message; an empty message clears it.
    Warn->setText(r.message);
}

void TEditJBZL::Open(const QSqlRecord &row)
{
    // For a new product the fields keep whatever text they had, and Edit1 stays enabled.
    if (row.isEmpty()) {
        Shown.clear();
        Panel1->setText(QStringLiteral("新增商品资料"));
        ShowModal(this);
        return;
    }
    Panel1->setText(QStringLiteral("编辑商品资料"));
    Id->setText(VariantText(row.value(QStringLiteral("条码"))).trimmed());
    Edits.at(0)->setEnabled(false);
    Shown.clear();
    for (int f = 0; f < Edits.size(); ++f) {
        // Each text is trimmed before it is stored in Shown and put in its box, so the snapshot
        // matches what is displayed.
        Shown << VariantText(row.value(ProductFieldNames().at(f))).trimmed();
        Edits.at(f)->setText(Shown.last());
    }
    ShowModal(this);
    // These lines run only after ShowModal returns, so the next Open starts with empty boxes and
    // no Id.
    for (QLineEdit *edit : Edits)
        edit->clear();
    Id->clear();
    Shown.clear();
    // Re-enabled here, because this Open call disabled it for the edit.
    Edits.at(0)->setEnabled(true);
}
