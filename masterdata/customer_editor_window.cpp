/*
 * Builds the customer edit window, with twelve fields, labels taken from the session's column
 * names and a save button, and drives both adding and editing. Open fills the fields from a row,
 * or leaves them as they are for a new customer, then shows the window modally. After the modal
 * window returns, every field and the Shown snapshot are cleared. The change handlers colour the
 * required boxes, cut the contact and phone to their byte limits and compute the initials.
 * Button1Click hands the texts, the hidden Id and, when editing, the snapshot to SaveCustomer and
 * shows its result.
 */
#include "customer_editor_window.h"

#include "core/gbk.h"
#include "core/modal_widget.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "masterdata/customer_store.h"
#include "masterdata/pick_protocol.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSqlRecord>

using namespace vkt;

// The constructor sets this to the newest window; it is null before one is built.
TForm44 *Form44 = nullptr;

TForm44::TForm44() : VktForm(QStringLiteral("客户资料编辑"))
{
    Form44 = this;
    // A tool window of the program, modal while shown.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(615, 348);

    Panel1 = new QLabel(QStringLiteral("新增客户资料"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; background: #dfe8f5;"));
    Panel1->setGeometry(0, 0, 615, 36);

    // Index 6 is the address, a QPlainTextEdit created separately as Edit7, so its slot here is
    // null.
    QLineEdit **edits[] = {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6,
                           nullptr, &Edit8, &Edit9, &Edit10, &Edit11, &Edit12};
    for (int i = 0; i < 12; ++i) {
        // Left column 客户编号 .. 联系电话; right column 地址 (a memo) .. 备注二.
        const int col = i < 6 ? 0 : 1, row = i % 6;
        const int x = 12 + col * 300;
        // Left rows sit 34 pixels apart, from y 46 to 216. The right column starts with the
        // 57-pixel-high memo at 46, so its next rows run from 111 to 247.
        const int y = col == 0 ? 46 + row * 34 : (row == 0 ? 46 : 111 + (row - 1) * 34);
        Label[i] = new QLabel(this);
        Label[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        Label[i]->setGeometry(x, y, 90, 26);
        Label[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QWidget *w;
        if (i == 6) {
            Edit7 = new QPlainTextEdit(this);
            Edit7->setGeometry(x + 92, y, 180, 57);
            w = Edit7;
        } else {
            *edits[i] = new QLineEdit(this);
            w = *edits[i];
            w->setGeometry(x + 92, y, 180, 26);
        }
        w->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
    }
    // The initials box is disabled, so it is only ever filled from code, never typed into.
    Edit3->setEnabled(false);
    for (QLineEdit *required : {Edit1, Edit2, Edit4}) {
        auto *star = new QLabel(QStringLiteral("*"), this);
        star->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
        star->setGeometry(required->geometry().right() + 4, required->y(), 12, 26);
    }
    auto *note = new QLabel(QStringLiteral("（带 *  的为必填字段）       "), this);
    note->setObjectName(QStringLiteral("Label16"));
    note->setStyleSheet(QStringLiteral("color: red;"));
    note->setGeometry(104, 250, 240, 22);
    // The hidden Id holds the record number of the customer being edited; empty means a new
    // customer.
    Id = new QLineEdit(this);
    Id->setObjectName(QStringLiteral("Id"));
    Id->hide();
    Warn = new QLabel(this);
    Warn->setObjectName(QStringLiteral("Warn"));
    Warn->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    Warn->setGeometry(12, 276, 590, 26);
    Button1 = new QPushButton(QStringLiteral("保存"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setStyleSheet(QStringLiteral("font-weight: bold;"));
    Button1->setGeometry(258, 306, 100, 34);
    SetMax = new QPushButton(this);
    SetMini = new QPushButton(this);
    SetMax->hide();
    SetMini->hide();
    Edit2->installEventFilter(this);
    // The required boxes start yellow, as empty.
    Colour(Edit1, true);
    Colour(Edit2, true);
    Colour(Edit4, true);

    connect(Edit1, &QLineEdit::textChanged, this, &TForm44::Edit1Change);
    connect(Edit2, &QLineEdit::textChanged, this, &TForm44::Edit2Change);
    connect(Edit4, &QLineEdit::textChanged, this, &TForm44::Edit4Change);
    connect(Edit6, &QLineEdit::textChanged, this, &TForm44::Edit6Change);
    connect(Button1, &QPushButton::clicked, this, &TForm44::Button1Click);
    connect(SetMax, &QPushButton::clicked, this, &QWidget::showNormal);
    connect(SetMini, &QPushButton::clicked, this, &QWidget::showMinimized);
}

QWidget *TForm44::FieldWidget(int i) const
{
    QWidget *const all[] = {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11, Edit12};
    // i must be 0 to 11. Index 6 is the memo and all the others are QLineEdits.
    return all[i];
}

QStringList TForm44::Fields() const
{
    QStringList out;
    for (int i = 0; i < 12; ++i)
        out << (i == 6 ? Edit7->toPlainText() : static_cast<QLineEdit *>(FieldWidget(i))->text());
    return out;
}

void TForm44::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm44::FormShow()
{
    const QStringList names = Shared().Session->CustomerColumnNames;
    // A missing name gives an empty label. The trailing spaces hold the text away from the box
    // beside its right-aligned edge.
    for (int i = 0; i < 12; ++i)
        Label[i]->setText(names.value(i) + QStringLiteral("     "));
}

// "," "-" and "|" cannot be typed into the contact.
bool TForm44::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit2 && event->type() == QEvent::KeyPress) {
        const QString t = static_cast<QKeyEvent *>(event)->text();
        if (t == QLatin1String(",") || t == QLatin1String("-") || t == QLatin1String("|"))
            return true;
    }
    return VktForm::eventFilter(watched, event);
}

void TForm44::Colour(QLineEdit *box, bool empty)
{
    QPalette p = box->palette();
    // An empty box is yellow and a filled one a light tint of the highlight colour. Filling a box
    // also clears the warning line.
    p.setColor(QPalette::Base, empty ? QColor(Qt::yellow) : palette().color(QPalette::Highlight).lighter(180));
    box->setPalette(p);
    if (!empty)
        Warn->clear();
}

void TForm44::Edit1Change()
{
    // This check is untrimmed, so spaces alone count as filled here, unlike in the contact.
    Colour(Edit1, Edit1->text().isEmpty());
}

void TForm44::Edit2Change()
{
    // The column counts bytes: a long contact is cut, never inside a character.
    const QString cut = GbkLeft(Edit2->text(), kContactBytes);
    // A stored contact (a terminal's may be longer) is shown whole; what is typed is cut.
    if (cut != Edit2->text() && Edit2->text() != Shown.value(1)) {
        // setText fires textChanged again, so the handler reruns on the cut text and sets the
        // initials and colour then. The return keeps them from being done twice.
        Edit2->setText(cut);
        return;
    }
    Edit3->setText(PinyinInitials(Edit2->text().trimmed()));
    Colour(Edit2, Edit2->text().trimmed().isEmpty());
}

void TForm44::Edit4Change()
{
    Colour(Edit4, Edit4->text().isEmpty());
}

void TForm44::Edit6Change()
{
    const QString cut = GbkLeft(Edit6->text(), kPhoneBytes);
    // The phone gets the same byte cut, and a stored phone is again left whole.
    if (cut != Edit6->text() && Edit6->text() != Shown.value(5))
        Edit6->setText(cut);
}

void TForm44::Button1Click()
{
    Warn->clear();
    const CustomerSaveResult r =
        SaveCustomer(Shared().Session->Db(), Fields(), Id->text(), Shared().Session->CustomerColumnNames,
                     Id->text().trimmed().isEmpty() ? QStringList() : Shown);
    switch (r.outcome) {
    case CustomerSaveOutcome::EmptyField:
        Warn->setText(r.message);
        FieldWidget(r.field)->setFocus();
        return;
    case CustomerSaveOutcome::Duplicate: {
        QPalette p = Edit1->palette();
        p.setColor(QPalette::Base, Qt::red);
        // Red marks a duplicate customer number. Typing in the box recolours it through
        // Edit1Change.
        Edit1->setPalette(p);
        Warn->setText(r.message);
        return;
    }
    case CustomerSaveOutcome::TooLong:
        Warn->setText(r.message);
        FieldWidget(r.field)->setFocus();
        return;
    case CustomerSaveOutcome::Failed:
    case CustomerSaveOutcome::Changed:
        Warn->setText(r.message);
        return;
    case CustomerSaveOutcome::Saved:
        break;
    }
    // On success, all fields are cleared for the next customer. Clearing the contact also empties
    // the initials through Edit2Change.
    for (int i = 0; i < 12; ++i) {
        if (i == 6)
            Edit7->clear();
        else
            static_cast<QLineEdit *>(FieldWidget(i))->clear();
    }
    Id->clear();
    Shown.clear();
    Warn->setText(r.message);
    // Saved is optional; when set, it is called only after a successful save.
    if (Saved)
        Saved();
}

void TForm44::Open(const QSqlRecord &row)
{
    auto setField = [this](int i, const QString &text) {
        if (i == 6)
            Edit7->setPlainText(text);
        else
            static_cast<QLineEdit *>(FieldWidget(i))->setText(text);
    };
    // An empty record means a new customer. The fields keep what they hold, since they are cleared
    // only after a successful save or an edit.
    if (row.isEmpty()) {
        Shown.clear();
        Panel1->setText(QStringLiteral("新增客户资料"));
        ShowModal(this);
        return;
    }
    Panel1->setText(QStringLiteral("编辑客户资料"));
    Id->setText(FieldText(row, "编号").trimmed());
    // The customer number cannot be changed while editing; it is re-enabled once the window
    // returns.
    Edit1->setEnabled(false);
    Shown.clear();
    // Shown is filled before the fields, so Edit2Change and Edit6Change see the stored contact and
    // phone and leave them whole.
    for (int i = 0; i < 12; ++i)
        Shown << FieldText(row, CustomerColumns().at(i).toUtf8().constData()).trimmed();
    // The contact before its initials: the stored 拼音码 then replaces the computed ones.
    for (int i = 0; i < 12; ++i)
        setField(i, Shown.at(i));
    ShowModal(this);
    // Once ShowModal returns, the snapshot and fields are reset, so the next Open starts empty.
    Shown.clear();
    for (int i = 0; i < 12; ++i)
        setField(i, QString());
    Id->clear();
    Edit1->setEnabled(true);
}
