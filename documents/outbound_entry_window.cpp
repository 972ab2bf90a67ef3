/*
 * The outbound entry window: a sales entry form for outbound documents that adds a customer field,
 * a status-bar total and a settle panel for till sales. With the till box off, Button1Click saves
 * the grid at once through SaveOutboundEntry and then disables itself until the new-document
 * button. With it on, Button1Click only opens the panel. There OpenSettlePanel shows the
 * receivable, Edit2Key works out the change, and Edit3Key saves as a till sale and resets for the
 * next one. busy_ is set around each save, so a second click or key during one returns without
 * posting.
 */
#include "outbound_entry_window.h"

#include "core/number_format.h"
#include "core/session.h"
#include "core/shared_state.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>

using namespace vkt;

// Set by the constructor to the window built last; nullptr until one is built.
TForm5 *Form5 = nullptr;

namespace
{
LoginSession &Session()
{
    return *Shared().Session;
}

// True only for a key press of space, Return or keypad Enter; a key release or any other event
// gives false.
bool SpaceOrEnter(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

// The short names below point at the base form's own widgets, so either name reaches the same edit
// or button.
TForm5::TForm5() : SalesEntryForm(EntryKind::Outbound, QStringLiteral("新建出库单"))
{
    Form5 = this;
    CK_dj = DocumentEdit;
    CK_ck = WarehouseEdit;
    Button3 = NewButton;
    Label7 = HintLabel;

    auto *customer = new QLabel(QStringLiteral("客户："), this);
    customer->setGeometry(12, 46, 72, 24);
    CK_kh = new QLineEdit(this);
    CK_kh->setObjectName(QStringLiteral("CK_kh"));
    CK_kh->setGeometry(84, 46, 342, 24);
    // The hidden edit holds the customer code that Header sends, while CK_kh shows the name.
    CK_khbh = new QLineEdit(this);
    CK_khbh->setObjectName(QStringLiteral("CK_khbh"));
    CK_khbh->hide();
    SearchKH = new QToolButton(this);
    SearchKH->setObjectName(QStringLiteral("SearchKH"));
    SearchKH->setText(QStringLiteral("…"));
    SearchKH->setToolTip(QStringLiteral("浏览客户列表，选择客户"));
    SearchKH->setGeometry(428, 46, 26, 24);

    StatusBar1 = new QLabel(QStringLiteral("总计："), this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    StatusBar1->setGeometry(420, height() - 28, 372, 22);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setAutoFillBackground(true);
    Panel1->setStyleSheet(QStringLiteral("QLabel, QLineEdit, QPushButton { font-size: 16px; font-weight: bold; }"));
    const QRect grid = sgPurDetail->geometry();
    // The panel is centred on the grid with integer halves: 489 / 2 = 244 and 313 / 2 = 156 are
    // taken from the grid's centre.
    Panel1->setGeometry(grid.center().x() - 489 / 2, grid.center().y() - 313 / 2, 489, 313);
    const QStringList captions = {QStringLiteral("应收款："), QStringLiteral("实收款："), QStringLiteral("应找零：")};
    // Pointers to the member pointers let the loop create Edit1 to Edit3, placed at y 40, 104 and
    // 168 beside Label4 to Label6.
    QLineEdit **edits[] = {&Edit1, &Edit2, &Edit3};
    for (int i = 0; i < 3; ++i) {
        auto *l = new QLabel(captions[i], Panel1);
        l->setObjectName(QStringLiteral("Label%1").arg(i + 4));
        l->setGeometry(60, 40 + i * 64, 100, 36);
        *edits[i] = new QLineEdit(Panel1);
        (*edits[i])->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        (*edits[i])->setGeometry(170, 40 + i * 64, 250, 36);
    }
    // Edit1 only displays the computed receivable, so the user cannot type into it.
    Edit1->setEnabled(false);
    Button2 = new QPushButton(QStringLiteral("单据修改"), Panel1);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(190, 240, 110, 40);
    Panel1->hide();
    // Space or Enter in these two edits goes through eventFilter to Edit2Key or Edit3Key.
    Edit2->installEventFilter(this);
    Edit3->installEventFilter(this);

    connect(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm5::Button2Click);
    connect(SearchKH, &QToolButton::clicked, this, &TForm5::SearchKHClick);
    connect(Button3, &QPushButton::clicked, StatusBar1, &QLabel::clear);
    // The panel settles the grid it was opened on, not the empty one after it.
    connect(Button3, &QPushButton::clicked, Panel1, &QWidget::hide);
}

void TForm5::showEvent(QShowEvent *event)
{
    // Hiding the panel first means a reopened window never shows a settle left over from an
    // earlier grid.
    Panel1->hide();
    SalesEntryForm::showEvent(event);
}

void TForm5::ShowTotal(double total)
{
    SalesEntryForm::ShowTotal(total);
    StatusBar1->setText(QStringLiteral("总计:") + FormatGeneral(total));
}

void TForm5::SearchKHClick()
{
    Session().CustomerPickMode = kPickSelect;
    // ShowCustomerList is a callable that may be unset, so it is checked before the call.
    if (ShowCustomerList)
        ShowCustomerList();
}

EntryHeader TForm5::Header() const
{
    // The customer slot takes the hidden code, not the displayed name; every field is trimmed.
    return {CK_dj->text().trimmed(), CK_ck->text().trimmed(), CK_khbh->text().trimmed(),
            Session().CurrentEmployee.trimmed()};
}

void TForm5::Button1Click()
{
    if (busy_ || !Button1->isEnabled())
        return;
    const bool till = CheckBox1->isChecked();
    // The regular save keeps an empty number; the till save gives it "DH001" at the settle.
    if (!ConfirmHeader(QStringLiteral("仓库号 默认为 CK001, 是否确认出库？"), false))
        return;
    // This runs before the two paths split, so a till sale also gets 普通客户 when no customer was
    // chosen.
    if (CK_khbh->text().trimmed().isEmpty()) {
        CK_khbh->setText(QStringLiteral("普通客户"));
        CK_kh->setText(QStringLiteral("普通客户"));
    }
    if (till) {
        OpenSettlePanel();
        return;
    }
    busy_ = true;
    LoginSession &s = Session();
    const EntryHeader header = Header();
    QList<EntryRow> rows = Rows();
    // false selects the regular save, as opposed to the till save in Edit3Key.
    const EntrySaveResult r = SaveOutboundEntry(s.Db(), &s.Log(), header, rows, ToCode(), false, EntryTime());
    // On failure busy_ is cleared first and the grid is not rewritten, so the user can correct it
    // and save again.
    if (!r.ok) {
        busy_ = false;
        TellSaveFailure(r);
        return;
    }
    SetRows(rows);
    Button1->setEnabled(false); // until "新建单据"
    // A settle panel still up from till mode would post the same grid again.
    Panel1->hide();
    // Both views are reopened so they show the stock and sales rows the posting moved.
    s.ReopenView(QStringLiteral("KC"));
    s.ReopenView(QStringLiteral("XSTJ"));
    ConfirmOrPrint(header.document, QStringLiteral("CK"));
    busy_ = false;
}

void TForm5::OpenSettlePanel()
{
    QList<EntryRow> rows = Rows();
    // The grid is rewritten from rows even when the computation fails, before the error is told.
    const TillReceivable r = ComputeTillReceivable(Session().Db(), Header(), rows, ToCode());
    SetRows(rows);
    if (!r.ok) {
        Tell(r.error);
        return;
    }
    Panel1->show();
    Panel1->raise();
    Edit1->setText(FormatGeneral(r.amount));
    // Both edits are cleared so figures from an earlier sale do not stay under the new receivable.
    Edit2->clear();
    Edit3->clear();
    Edit2->setFocus();
}

void TForm5::Button2Click()
{
    Panel1->hide();
    sgPurDetail->setFocus();
}

bool TForm5::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == Edit2 || watched == Edit3) && SpaceOrEnter(event)) {
        if (watched == Edit2)
            Edit2Key();
        else
            Edit3Key();
        // Returning true consumes the key, so the space or Enter never reaches the edit or the
        // form.
        return true;
    }
    return SalesEntryForm::eventFilter(watched, event);
}

void TForm5::Edit2Key()
{
    const TillChange c = ComputeTillChange(Edit2->text(), Edit1->text());
    // Edit2 is rewritten with the returned text even on failure, so the warning appears over what
    // was actually read.
    Edit2->setText(c.received);
    if (!c.ok) {
        QMessageBox::warning(this, QStringLiteral("错误"), c.error);
        return;
    }
    Edit3->setText(FormatGeneral(c.change));
    Edit3->setFocus();
}

void TForm5::Edit3Key()
{
    // A grid the regular save has posted waits for "新建单据"; a panel
    // hidden (by that save or by "新建单据") has nothing left to settle.
    if (busy_ || !Button1->isEnabled() || Panel1->isHidden())
        return;
    // true makes ConfirmHeader require both the document number and the warehouse.
    if (!ConfirmHeader(QStringLiteral("出库单号、仓库号，都不能为空，是否确认出库？"), true))
        return;
    busy_ = true;
    LoginSession &s = Session();
    const EntryHeader header = Header();
    QList<EntryRow> rows = Rows();
    const EntrySaveResult r = SaveOutboundEntry(s.Db(), &s.Log(), header, rows, ToCode(), true, EntryTime());
    if (!r.ok) {
        // Nothing of the sale was written; the panel and the grid stay.
        busy_ = false;
        Tell(r.error);
        return;
    }
    // The till sells on: the query window is neither shown nor minimised.
    RunPrintChoice(header.document, false);
    // The next sale at once; the status bar keeps the total of this one.
    ResetGrid();
    // The next sale starts with a fresh number and a zero total on screen.
    CK_dj->setText(NextNumber());
    sgPurDetail->setFocus();
    Panel1->hide();
    TotailMoney->setText(QStringLiteral("￥0"));
    busy_ = false;
}
