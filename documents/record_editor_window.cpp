/*
 * Builds the record editor window and runs its edit cycle. The constructor lays out the product
 * fields on the left and the row's own fields on the right, then installs Open as the opener that
 * query windows reach through vkt::OpenRecordEditor. Open checks the account and the mode,
 * reshapes the window from the mode's layout, fills it from the row and shows it modally; the show
 * that follows records the starting texts the save compares against. Button1Click gathers the
 * fields into a RecordEdit for SaveRecordEdit and either shows the refusal with the field to
 * correct focused, or re-runs the opener's query, clears the fields and closes. Closing puts back
 * the widgets Open showed or hid.
 */
#include "record_editor_window.h"

#include "core/modal_widget.h"
#include "core/number_format.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "documents/record_edit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QSqlRecord>
#include <QToolButton>
#include <QVBoxLayout>

// Set by the constructor to the window built last; null until then.
TEditData *EditData = nullptr;

namespace {
// Dereferences the shared session unchecked, so it must exist whenever the editor builds, opens or
// saves.
vkt::LoginSession &Session()
{
    return *vkt::Shared().Session;
}

// The editable fields are drawn in the highlight colour; Label16 says so.
const char *kHighlight = "#cfe4ff";
// Painted on Edit10 or Edit6 when the mode makes them unchangeable.
const char *kWindowColour = "white";
// Marks a price field whose text is not a number.
const char *kYellow = "yellow";
// Appended to the session captions set on Label1 to Label6.
const QString kFiveSpaces = QStringLiteral("     ");
} // namespace

// EditData points at this window from construction on; every widget is built once here, and Open
// only shows, hides and refills them.
TEditData::TEditData() : VktForm(QStringLiteral("编辑"))
{
    EditData = this;
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(615, 348);

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);

    Title = new QLabel(QStringLiteral("数据编辑"));
    Title->setObjectName(QStringLiteral("Title"));
    Title->setFixedHeight(41);
    Title->setAlignment(Qt::AlignCenter);
    Title->setFrameShape(QFrame::Panel);
    Title->setFrameShadow(QFrame::Raised);
    QFont bold = Title->font();
    bold.setBold(true);
    Title->setFont(bold);
    // Kept as hidden children of Title; nothing in this window shows them.
    SetMax = new QPushButton(Title);
    SetMax->setObjectName(QStringLiteral("SetMax"));
    SetMax->hide();
    SetMini = new QPushButton(Title);
    SetMini->setObjectName(QStringLiteral("SetMini"));
    SetMini->hide();
    v->addWidget(Title);

    GroupBox1 = new QGroupBox;
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *grid = new QGridLayout(GroupBox1);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    auto label = [&](const char *name) {
        auto *l = new QLabel;
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    auto edit = [&](const char *name, bool readOnly) {
        auto *e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(readOnly);
        return e;
    };
    Label1 = label("Label1");
    Label2 = label("Label2");
    Label3 = label("Label3");
    Label4 = label("Label4");
    Label5 = label("Label5");
    Label6 = label("Label6");
    Label7 = label("Label7");
    Label8 = label("Label8");
    Label9 = label("Label9");
    Label10 = label("Label10");
    Label11 = label("Label11");
    Label12 = label("Label12");
    Label6->setText(QStringLiteral("售价"));
    Label6->setAutoFillBackground(true);
    Label6->setStyleSheet(QStringLiteral("background: %1;").arg(QLatin1String(kHighlight)));
    // A placeholder caption; Open overwrites it only when the layout brings a non-empty caption
    // for Label12.
    Label12->setText(QStringLiteral("预留"));
    Edit1 = edit("Edit1", true);
    Edit2 = edit("Edit2", true);
    Edit3 = edit("Edit3", true);
    Edit4 = edit("Edit4", true);
    Edit5 = edit("Edit5", true);
    // Editable by default; Open makes it read-only for every layout whose save does not write the
    // price.
    Edit6 = edit("Edit6", false);
    Edit6->setMaxLength(50);
    Edit7 = edit("Edit7", true);
    Edit8 = edit("Edit8", true);
    Edit9 = edit("Edit9", true);
    // No cut: a warehouse name of any length is the row's own (uploads bring
    // longer ones than the chooser's), and a cut name is another warehouse.
    Edit10 = edit("Edit10", true);
    // The quantity field; besides this length cap, typed keys pass the filter installed below,
    // while pasted text is left to the save's checks.
    Edit11 = edit("Edit11", false);
    Edit11->setMaxLength(50);
    Edit12 = edit("Edit12", true);
    Id = edit("Id", true);
    Id->hide();
    SPBarStr = edit("SPBarStr", true);
    SPBarStr->hide();
    // The four fields a save can change start highlighted; Open repaints Edit10 and Edit6 when the
    // mode fixes them.
    for (QLineEdit *e : {Edit6, Edit10, Edit11, Edit12})
        Paint(e, kHighlight);

    auto chooser = [&](const char *name) {
        auto *b = new QToolButton;
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QStringLiteral("…"));
        b->setToolTip(QStringLiteral("点击 重新选择"));
        return b;
    };
    SearchStore = chooser("SearchStore");
    SearchStore2 = chooser("SearchStore2");
    // Puts a chooser button to the right of its field, with the field taking the spare width.
    auto withButton = [](QLineEdit *e, QToolButton *b) {
        auto *h = new QHBoxLayout;
        h->setSpacing(2);
        h->addWidget(e, 1);
        h->addWidget(b);
        return h;
    };

    // Product fields and price on the left, the row's own values on the right.
    const QList<QPair<QLabel *, QLineEdit *>> left = {{Label1, Edit1}, {Label2, Edit2}, {Label3, Edit3},
                                                      {Label4, Edit4}, {Label5, Edit5}, {Label6, Edit6}};
    for (int r = 0; r < left.size(); ++r) {
        grid->addWidget(left[r].first, r, 0);
        grid->addWidget(left[r].second, r, 1);
    }
    // The right column holds Label7..Label12 in rows 0 to 5, matching the order of a layout's
    // captions and columns.
    grid->addWidget(Label7, 0, 2);
    grid->addWidget(Edit7, 0, 3);
    grid->addWidget(Label8, 1, 2);
    grid->addWidget(Edit8, 1, 3);
    grid->addWidget(Label9, 2, 2);
    grid->addWidget(Edit9, 2, 3);
    grid->addWidget(Label10, 3, 2);
    grid->addLayout(withButton(Edit10, SearchStore), 3, 3);
    grid->addWidget(Label11, 4, 2);
    grid->addWidget(Edit11, 4, 3);
    grid->addWidget(Label12, 5, 2);
    grid->addLayout(withButton(Edit12, SearchStore2), 5, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    Label16 = new QLabel(QStringLiteral("（蓝色数据 可修改）       "));
    Label16->setObjectName(QStringLiteral("Label16"));
    Label16->setFont(bold);
    Label16->setStyleSheet(QStringLiteral("color: #0050c8;"));
    grid->addWidget(Label16, 6, 0, 1, 4, Qt::AlignRight);
    v->addWidget(GroupBox1, 1);

    GroupBox2 = new QGroupBox;
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *bottom = new QHBoxLayout(GroupBox2);
    Warn = new QLabel;
    Warn->setObjectName(QStringLiteral("Warn"));
    QFont warnFont = bold;
    warnFont.setPixelSize(16);
    Warn->setFont(warnFont);
    Warn->setStyleSheet(QStringLiteral("color: red;"));
    bottom->addWidget(Warn, 1);
    Button1 = new QPushButton(QStringLiteral("保存"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(bold);
    bottom->addWidget(Button1);
    v->addWidget(GroupBox2);

    // The transfer target widgets start hidden; Open shows them for a layout with showsTarget and
    // closing hides them again.
    for (QWidget *w : {static_cast<QWidget *>(Label12), static_cast<QWidget *>(Edit12),
                       static_cast<QWidget *>(SearchStore2)})
        w->hide();

    // Routes Edit11's key presses through eventFilter, which applies the quantity key filter.
    Edit11->installEventFilter(this);
    // The price is rechecked on every change of its text, typed or set by Open.
    connect(Edit6, &QLineEdit::textChanged, this, &TEditData::Edit6Change);
    connect(SearchStore, &QToolButton::clicked, this, &TEditData::SearchStoreClick);
    connect(SearchStore2, &QToolButton::clicked, this, &TEditData::SearchStore2Click);
    connect(Button1, &QPushButton::clicked, this, &TEditData::Button1Click);

    // The opener captures this window, so every OpenRecordEditor call lands here while it stays
    // installed.
    vkt::SetRecordEditOpener([this](const QString &mode, const QSqlRecord &row, std::function<void()> requery) {
        Open(mode, row, std::move(requery));
    });
}

// Replaces the field's whole style sheet, so the previous colour is gone.
void TEditData::Paint(QLineEdit *edit, const char *colour)
{
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: %1; }").arg(QLatin1String(colour)));
}

void TEditData::Open(const QString &mode, const QSqlRecord &row, std::function<void()> requery)
{
    // Only the account whose trimmed number is "01" may edit; any other gets the kNoEditRight box
    // over the active window and nothing is filled or shown.
    if (Session().CurrentEmployee.trimmed() != QLatin1String("01")) {
        QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), vkt::kNoEditRight,
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
        return;
    }
    // A row without 编号 or a mode with no layout returns silently, without showing the window.
    if (vkt::RowText(row, QStringLiteral("编号")).isEmpty())
        return;
    const vkt::RecordEditLayout *layout = vkt::FindRecordEditLayout(mode);
    if (!layout)
        return;
    EditMode = mode;
    requery_ = std::move(requery);

    // Open only shows the target widgets and only hides the employee field and chooser; undoing
    // both is left to FormCloseQuery on close.
    if (layout->showsTarget) {
        Label12->show();
        Edit12->show();
        SearchStore2->show();
    }
    if (layout->fixedWarehouse) {
        Paint(Edit10, kWindowColour);
        Edit7->hide();
        Label7->hide();
        SearchStore->hide();
    }

    Title->setText(layout->title);
    QLabel *const productLabels[] = {Label1, Label2, Label3, Label4, Label5};
    // Label1..Label5 take captions 1 to 5, and Label6 takes caption 7.
    for (int i = 0; i < 5; ++i)
        productLabels[i]->setText(Session().Caption(i + 1) + kFiveSpaces);
    Label6->setText(Session().Caption(7) + kFiveSpaces);
    QLabel *const rowLabels[] = {Label7, Label8, Label9, Label10, Label11, Label12};
    QLineEdit *const rowEdits[] = {Edit7, Edit8, Edit9, Edit10, Edit11, Edit12};
    // Only non-empty captions are set, so an empty entry keeps the label's earlier text.
    for (int i = 0; i < layout->captions.size(); ++i)
        if (!layout->captions[i].isEmpty())
            rowLabels[i]->setText(layout->captions[i]);

    // Must be set before Edit6 is filled, because the price check triggered by the filling reads
    // it.
    priceEditable_ = layout->editablePrice;
    Edit6->setReadOnly(!priceEditable_);
    Label6->setStyleSheet(priceEditable_ ? QStringLiteral("background: %1;").arg(QLatin1String(kHighlight))
                                         : QString());
    QLineEdit *const productEdits[] = {Edit1, Edit2, Edit3, Edit4, Edit5};
    const char *const productColumns[] = {"条码", "名称", "货号", "规格", "型号"};
    for (int i = 0; i < 5; ++i)
        productEdits[i]->setText(vkt::RowText(row, QString::fromUtf8(productColumns[i])));
    // The price check runs on every filling, also when the text stays the same.
    const QString price = vkt::RowText(row, QStringLiteral("售价"));
    // Calling the check directly covers a filling where setText leaves the text unchanged.
    if (Edit6->text() == price)
        Edit6Change();
    else
        Edit6->setText(price);
    // An empty column name leaves that field holding whatever it held before.
    for (int i = 0; i < layout->columns.size(); ++i)
        if (!layout->columns[i].isEmpty())
            rowEdits[i]->setText(vkt::RowText(row, layout->columns[i]));
    Id->setText(vkt::RowText(row, QStringLiteral("编号")));
    // When the layout does not fill SPBarStr, it keeps its earlier text; a successful save clears
    // it.
    if (layout->fillsProductCode)
        SPBarStr->setText(vkt::RowProductCode(row));
    // The sales figures of a changed quantity use the purchase price the row showed.
    costPrice_ = 0;
    vkt::ParseNumber(vkt::RowText(row, QStringLiteral("进价")), &costPrice_);

    // The non-spontaneous show this triggers runs FormShow, which records the starting texts.
    vkt::ShowModal(this);
}

void TEditData::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring the window, and must not
    // overwrite the starting texts with edited ones.
    if (!event->spontaneous())
        FormShow();
}

void TEditData::FormShow()
{
    // Trimmed starting texts; the save compares the edited fields against these.
    OldWarehouse = Edit10->text().trimmed();
    OldQuantity = Edit11->text().trimmed();
    OldTarget = Edit12->text().trimmed();
    OldPrice = Edit6->text().trimmed();
    Edit11->setFocus();
}

void TEditData::Edit6Change()
{
    const QString t = Edit6->text().trimmed();
    // Empty text, a number, or a read-only price field all count as fine: normal colour and a
    // cleared Warn. For example, "12.5" passes, while "12a" in an editable field turns it yellow.
    if (t.isEmpty() || vkt::ParseNumber(t, nullptr) || !priceEditable_) {
        Paint(Edit6, priceEditable_ ? kHighlight : kWindowColour);
        Warn->clear();
        return;
    }
    Paint(Edit6, kYellow);
    Warn->setText(Session().Caption(7) + QStringLiteral(" 只能填数字！"));
    Edit6->setFocus();
}

bool TEditData::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows the key; only single printable characters typed without Ctrl or Alt
    // are judged, against the field's current text.
    if (watched == Edit11 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Only typed characters are filtered; backspace, tab and the editing
        // shortcuts (a paste is checked by the save) go through.
        if (text.size() == 1 && text[0].isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return !vkt::QuantityKeyAccepted(Edit11->text(), text[0]);
    }
    return VktForm::eventFilter(watched, event);
}

void TEditData::Pick(const QString &caller, QLineEdit *into)
{
    // The pick mode and caller are set only for the duration of the chooser; without a chooser
    // installed, or with nothing chosen, the field stays as it was.
    Session().StorePickMode = QStringLiteral("SELECT");
    Session().StorePickCaller = caller;
    const QString picked = PickWarehouse ? PickWarehouse(caller) : QString();
    Session().StorePickMode = QStringLiteral("NOR");
    if (!picked.isEmpty())
        into->setText(picked);
}

void TEditData::SearchStoreClick()
{
    Pick(QStringLiteral("EditData"), Edit10);
}

void TEditData::SearchStore2Click()
{
    Pick(QStringLiteral("EditData2"), Edit12);
}

void TEditData::Button1Click()
{
    // A press that arrives while a save runs must not apply it twice.
    if (saving_)
        return;
    // The scope guard clears saving_ on every return, refusal or success.
    saving_ = true;
    const auto done = qScopeGuard([this] { saving_ = false; });
    Warn->clear();
    vkt::RecordEdit e;
    e.mode = EditMode;
    e.employee = Session().CurrentEmployee;
    // The current texts go to the save as they stand; only the starting texts were trimmed.
    e.id = Id->text();
    e.code = SPBarStr->text();
    e.warehouse = Edit10->text();
    e.oldWarehouse = OldWarehouse;
    e.target = Edit12->text();
    e.oldTarget = OldTarget;
    e.quantity = Edit11->text();
    e.oldQuantity = OldQuantity;
    e.price = Edit6->text();
    e.oldPrice = OldPrice;
    e.document = Edit9->text();
    // The purchase price of the row the editor was opened on, not one read again now.
    e.costPrice = costPrice_;
    // Local time, which the save uses only for a newly created XSTJ row.
    e.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const vkt::RecordEditOutcome out = vkt::SaveRecordEdit(Session().Db(), e);
    // On a refusal the window stays open with its texts, and the warning and focus come from the
    // outcome.
    if (!out.saved) {
        Warn->setText(out.warn);
        switch (out.focus) {
        case vkt::EditField::Warehouse:
            Edit10->setFocus();
            break;
        case vkt::EditField::Quantity:
            Edit11->setFocus();
            break;
        case vkt::EditField::Price:
            Edit6->setFocus();
            break;
        case vkt::EditField::Target:
            Edit12->setFocus();
            break;
        case vkt::EditField::None:
            break;
        }
        return;
    }
    // The opener's query is re-run before the fields are cleared and the window closes.
    if (requery_)
        requery_();
    for (QLineEdit *f : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11, Edit12, Id,
                         SPBarStr})
        f->clear();
    Warn->setText(vkt::kEditSaved);
    close();
}

void TEditData::closeEvent(QCloseEvent *event)
{
    // Every close, saved or not, first puts back the per-mode widget state.
    FormCloseQuery();
    event->accept();
    VktForm::closeEvent(event);
}

// Hides the target widgets, shows the employee field again and repaints Edit10; SearchStore is
// shown again only when the closing mode is the stock mode.
void TEditData::FormCloseQuery()
{
    Label12->hide();
    Edit12->hide();
    SearchStore2->hide();
    Edit7->show();
    Label7->show();
    Warn->clear();
    Paint(Edit10, kHighlight);
    if (EditMode == vkt::kEditStock)
        SearchStore->show();
}
