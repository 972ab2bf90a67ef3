/*
 * An editor for one warehouse's name and address, opened by Open either blank for a new warehouse
 * or filled from a list record, and run modally. The live checks on each change cut what is typed
 * to the columns' GBK byte lengths and colour each box by WarehouseNameProblem and
 * WarehouseAddressProblem. Shown keeps the two texts the editor opened with: a stored text longer
 * than its column is left whole, and the list is passed to SaveWarehouse only when an Id is being
 * edited. After a save or a failure the Saved callback runs, and the result message goes to Warn.
 */
#include "warehouse_editor_window.h"

#include "core/gbk.h"
#include "core/modal_widget.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "masterdata/pick_protocol.h"
#include "masterdata/warehouse_store.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSqlRecord>

using namespace vkt;

TEditStore *EditStore = nullptr;

namespace
{
const QColor kYellow(Qt::yellow);
const QColor kRed(Qt::red);
} // namespace

TEditStore::TEditStore() : VktForm(QStringLiteral("仓库信息编辑"))
{
    EditStore = this;
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(420, 300);

    Panel1 = new QLabel(QStringLiteral("新建仓库"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; background: #dfe8f5;"));
    Panel1->setGeometry(0, 0, 420, 40);

    auto *nameLabel = new QLabel(QStringLiteral("仓库："), this);
    nameLabel->setGeometry(40, 62, 50, 24);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(90, 60, 230, 26);
    Edit1->installEventFilter(this);
    auto *star = new QLabel(QStringLiteral("*"), this);
    star->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    star->setGeometry(326, 62, 14, 24);
    auto *addressLabel = new QLabel(QStringLiteral("地址："), this);
    addressLabel->setGeometry(40, 100, 50, 24);
    Edit2 = new QPlainTextEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(90, 98, 230, 70);
    auto *note = new QLabel(QStringLiteral("（带 *  的为必填字段）"), this);
    note->setStyleSheet(QStringLiteral("color: red;"));
    note->setGeometry(90, 174, 230, 22);
    Id = new QLineEdit(this);
    Id->setObjectName(QStringLiteral("Id"));
    Id->hide();
    Warn = new QLabel(this);
    Warn->setObjectName(QStringLiteral("Warn"));
    Warn->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    Warn->setGeometry(20, 204, 380, 28);
    Button1 = new QPushButton(QStringLiteral("保存"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(160, 244, 100, 34);
    SetMax = new QPushButton(this);
    SetMini = new QPushButton(this);
    SetMax->hide();
    SetMini->hide();
    // The name is required and starts empty, so its box starts yellow like an empty name after
    // editing.
    SetColour(Edit1, kYellow);

    connect(Edit1, &QLineEdit::textChanged, this, &TEditStore::Edit1Change);
    connect(Edit2, &QPlainTextEdit::textChanged, this, &TEditStore::Edit2Change);
    connect(Button1, &QPushButton::clicked, this, &TEditStore::Button1Click);
    // These buttons are hidden; a click on them restores or minimizes the window.
    connect(SetMax, &QPushButton::clicked, this, &QWidget::showNormal);
    connect(SetMini, &QPushButton::clicked, this, &QWidget::showMinimized);
}

void TEditStore::SetColour(QWidget *box, const QColor &colour)
{
    QPalette p = box->palette();
    // Base is the background behind a box's text, so this colours the field itself rather than its
    // frame.
    p.setColor(QPalette::Base, colour);
    box->setPalette(p);
}

void TEditStore::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TEditStore::FormShow()
{
    Edit1->setFocus();
}

// The keys ",", "-" and "|" cannot be typed into the name; pasted they
// are caught by the live check.
bool TEditStore::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const QString t = static_cast<QKeyEvent *>(event)->text();
        // Returning true swallows the key press before the box sees it; every other key and event
        // goes on to the base filter.
        if (t == QLatin1String(",") || t == QLatin1String("-") || t == QLatin1String("|"))
            return true;
    }
    return VktForm::eventFilter(watched, event);
}

void TEditStore::Edit1Change()
{
    // The column counts bytes: a long name is cut, never inside a character.
    const QString cut = GbkLeft(Edit1->text(), kWarehouseNameBytes);
    // A stored name (a terminal's may be longer) is shown whole; what is typed is cut.
    if (cut != Edit1->text() && Edit1->text() != Shown.value(0)) {
        // setText raises textChanged again, so the checks below run once more on the cut text;
        // returning here keeps them from running twice.
        Edit1->setText(cut);
        return;
    }
    // An empty name shows no message but stays yellow, marking the required field.
    if (Edit1->text().isEmpty()) {
        SetColour(Edit1, kYellow);
        Warn->clear();
        return;
    }
    const QString problem = WarehouseNameProblem(Edit1->text());
    if (!problem.isEmpty()) {
        Warn->setText(problem);
        SetColour(Edit1, kYellow);
    } else {
        // A valid name gets a light tint of the highlight colour, not the plain background, so an
        // accepted required field stands out.
        SetColour(Edit1, QApplication::palette().color(QPalette::Highlight).lighter(180));
        Warn->clear();
    }
}

void TEditStore::Edit2Change()
{
    const QString text = Edit2->toPlainText();
    const QString cut = GbkLeft(text, kWarehouseAddressBytes);
    if (cut != text && text != Shown.value(1)) {
        Edit2->setPlainText(cut);
        // setPlainText puts the cursor at the start; moving it to the end lets typing go on after
        // the cut text.
        Edit2->moveCursor(QTextCursor::End);
        return;
    }
    const QString problem = WarehouseAddressProblem(text);
    if (!problem.isEmpty()) {
        Warn->setText(problem);
        SetColour(Edit2, kYellow);
    } else {
        SetColour(Edit2, QApplication::palette().color(QPalette::Base));
        Warn->clear();
    }
}

void TEditStore::Button1Click()
{
    Warn->clear();
    const WarehouseSaveResult r = SaveWarehouse(Shared().Session->Db(), Shared().Session->CurrentEmployee,
                                                Edit1->text(), Edit2->toPlainText(), Id->text(),
                                                Id->text().trimmed().isEmpty() ? QStringList() : Shown);
    switch (r.outcome) {
    case WarehouseSaveOutcome::EmptyName:
        Edit1->setFocus();
        break;
    case WarehouseSaveOutcome::BadName:
        SetColour(Edit1, kYellow);
        break;
    case WarehouseSaveOutcome::BadAddress:
        SetColour(Edit2, kYellow);
        break;
    case WarehouseSaveOutcome::Duplicate:
        SetColour(Edit1, kRed);
        break;
    case WarehouseSaveOutcome::Saved:
        // After a save the editor is emptied, Shown included, so the next entry starts as a new
        // warehouse.
        Edit1->clear();
        Edit2->clear();
        Id->clear();
        Shown.clear();
        Edit1->setFocus();
        break;
    case WarehouseSaveOutcome::Changed:
    case WarehouseSaveOutcome::Refused:
    case WarehouseSaveOutcome::Failed:
        // The typed fields stay, so nothing typed is lost.
        break;
    }
    // The callback runs after Saved and after Failed, and for no other outcome.
    if (r.outcome == WarehouseSaveOutcome::Saved || r.outcome == WarehouseSaveOutcome::Failed) {
        if (Saved)
            Saved();
    }
    // Warn was cleared at the start, so it shows this message, possibly empty, for every outcome.
    Warn->setText(r.message);
}

void TEditStore::Open(const QSqlRecord &row)
{
    if (row.isEmpty()) {
        // For a new warehouse only Shown and the title are reset; the boxes are already empty from
        // the clearing after an earlier Open or a save.
        Shown.clear();
        Panel1->setText(QStringLiteral("新建仓库"));
        ShowModal(this);
        return;
    }
    Panel1->setText(QStringLiteral("编辑仓库信息"));
    Id->setText(FieldText(row, "编号").trimmed());
    // The trimmed stored texts; Edit1Change and Edit2Change compare against them to leave a stored
    // over-long text uncut.
    Shown = {FieldText(row, "仓库").trimmed(), FieldText(row, "地址").trimmed()};
    Edit1->setText(Shown.at(0));
    Edit2->setPlainText(Shown.at(1));
    ShowModal(this);
    // Everything is cleared after ShowModal, so the next Open starts with no stale Id or opened
    // texts.
    Shown.clear();
    Edit1->clear();
    Edit2->clear();
    Id->clear();
}
