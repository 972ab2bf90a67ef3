/*
 * Builds the warehouse list window: two search boxes above a grid bound to the session's
 * Store_ADOQuery, a context menu, and buttons that hand off to the shell's OpenEditor and
 * DownloadToHandheld. Typing in either box reruns BitBtn1Click, which builds the statement through
 * WarehouseSearch and reopens the shared query. Deleting goes through DeleteWarehouse and then
 * searches again; edit and add open the editor with the current record or an empty one. While
 * StorePickMode is kPickSelect, a grid click writes the chosen name into the caller's line edit
 * and closes the list.
 */
#include "warehouse_list_window.h"

#include "core/list_frame_widget.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "masterdata/pick_protocol.h"
#include "masterdata/warehouse_store.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSqlRecord>

using namespace vkt;

TStore *Store = nullptr;

TStore::TStore() : VktForm(QStringLiteral("仓库信息管理"))
{
    // Publishes this instance through the global Store declared in the header.
    Store = this;
    resize(640, 480);
    setMinimumSize(480, 360);

    GroupBox1 = new QGroupBox(QStringLiteral("内容查找"), this);
    auto *l1 = new QLabel(QStringLiteral("仓库："), GroupBox1);
    l1->setGeometry(16, 28, 48, 24);
    Check_Store = new QLineEdit(GroupBox1);
    Check_Store->setObjectName(QStringLiteral("Check_Store"));
    Check_Store->setGeometry(64, 26, 150, 26);
    auto *l2 = new QLabel(QStringLiteral("地址："), GroupBox1);
    l2->setGeometry(232, 28, 48, 24);
    Check_Other = new QLineEdit(GroupBox1);
    Check_Other->setObjectName(QStringLiteral("Check_Other"));
    Check_Other->setGeometry(280, 26, 170, 26);
    BitBtn1 = new QPushButton(QStringLiteral("内容查找"), GroupBox1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    ShowWarn = new QLabel(QStringLiteral("（温馨提示：单击选择仓库 ）"), GroupBox1);
    ShowWarn->setObjectName(QStringLiteral("ShowWarn"));
    ShowWarn->setStyleSheet(QStringLiteral("color: maroon; font-weight: bold;"));
    ShowWarn->setGeometry(16, 58, 300, 22);
    // The pick hint stays hidden until FormActivate finds the session in pick mode.
    ShowWarn->hide();

    DBGrid1 = new DataGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // Cell selection: a click picks, it does not select a line.
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    // The grid shows the session's shared Store_ADOQuery, the same model BitBtn1Click reopens, so
    // each new search appears without rebinding the grid.
    DBGrid1->SetSource(Shared().Session->Store_ADOQuery);
    DBGrid1->SetColumns({{QStringLiteral("编号"), QStringLiteral("编号")},
                         {QStringLiteral("仓库"), QStringLiteral("仓库")},
                         {QStringLiteral("地址"), QStringLiteral("地址")}});
    // N3, N1 and N2 take the menu's add, remove and edit actions; they are connected below to
    // N3Click, N1Click and N2Click.
    const GridMenu menu = AttachGridMenu(DBGrid1, this);
    PopupMenu1 = menu.menu;
    N3 = menu.add;
    N1 = menu.remove;
    N2 = menu.edit;

    Button1 = new QPushButton(QStringLiteral("下载到手持机"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("新建仓库"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    SetMax = new QPushButton(this);
    SetMini = new QPushButton(this);
    // SetMax and SetMini are never shown; they only carry the SetMaxClick (restore) and
    // SetMiniClick (minimize) slots.
    SetMax->hide();
    SetMini->hide();

    connect(BitBtn1, &QPushButton::clicked, this, &TStore::BitBtn1Click);
    connect(Check_Store, &QLineEdit::textChanged, this, &TStore::Check_StoreChange);
    connect(Check_Other, &QLineEdit::textChanged, this, &TStore::Check_OtherChange);
    connect(N1, &QAction::triggered, this, &TStore::N1Click);
    connect(N2, &QAction::triggered, this, &TStore::N2Click);
    connect(N3, &QAction::triggered, this, &TStore::N3Click);
    // The "新建仓库" button and the menu's add action share N3Click, so both open the editor on an
    // empty record.
    connect(Button2, &QPushButton::clicked, this, &TStore::N3Click);
    connect(Button1, &QPushButton::clicked, this, &TStore::Button1Click);
    connect(DBGrid1, &QAbstractItemView::clicked, this, &TStore::DBGrid1CellClick);
    connect(SetMax, &QPushButton::clicked, this, &TStore::SetMaxClick);
    connect(SetMini, &QPushButton::clicked, this, &TStore::SetMiniClick);
}

// Lays out by hand on every resize; at the initial 640x480 the grid gets 624 wide and 480-96-80 =
// 304 high, leaving 80 pixels under it for the two buttons at h-72 and the 26-pixel status bar.
void TStore::resizeEvent(QResizeEvent *event)
{
    VktForm::resizeEvent(event);
    const int w = width(), h = height();
    GroupBox1->setGeometry(8, 4, w - 16, 86);
    BitBtn1->setGeometry(GroupBox1->width() - 110, 24, 96, 30);
    DBGrid1->setGeometry(8, 96, w - 16, h - 96 - 80);
    Button1->setGeometry(16, h - 72, 120, 32);
    Button2->setGeometry(w - 136, h - 72, 120, 32);
    StatusBar1->setGeometry(0, h - 26, w, 26);
    DBGrid1->SizeColumns();
}

void TStore::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Only show events the application caused refresh the window; a spontaneous show from the
    // window system does not.
    if (!event->spontaneous())
        FormShow();
}

void TStore::changeEvent(QEvent *event)
{
    VktForm::changeEvent(event);
    // Each time the window becomes active the pick hint is refreshed, so it follows StorePickMode
    // whenever the user returns to the list.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TStore::FormShow()
{
    ShowWarn->hide();
    DBGrid1->SizeColumns();
    // Delete and edit entries are visible only to the super account; add stays visible for
    // everyone. N2Click and DeleteWarehouse check the account again regardless of what is visible.
    const bool super = IsSuperAccount(Shared().Session->CurrentEmployee);
    N1->setVisible(super);
    N2->setVisible(super);
    // Shown from a caller's button the list picks at once, activated or not.
    FormActivate();
}

void TStore::FormActivate()
{
    // The hint is shown exactly when StorePickMode equals kPickSelect and hidden otherwise.
    ShowWarn->setVisible(Shared().Session->StorePickMode == kPickSelect);
}

void TStore::BitBtn1Click()
{
    // Blank or whitespace-only boxes add no condition, so two empty boxes list every warehouse
    // ordered by 编号.
    const WarehouseQuery q =
        WarehouseSearch(Shared().Session->Db().Dialect(), Check_Store->text(), Check_Other->text());
    // On failure the query's error text is shown in a dialog; on success the grid scrolls back to
    // its first row.
    if (!Shared().Session->OpenQuery(Shared().Session->Store_ADOQuery, q.sql, q.values, {QStringLiteral("编号")}))
        QMessageBox::critical(this, QStringLiteral("错误"), Shared().Session->Store_ADOQuery->ErrorText());
    else
        DBGrid1->ShowFromTop();
}

void TStore::Check_StoreChange()
{
    // Every change, including each typed character, reruns the whole search; focus then returns to
    // this box so typing continues there even after an error dialog.
    BitBtn1Click();
    Check_Store->setFocus();
}

void TStore::Check_OtherChange()
{
    BitBtn1Click();
    Check_Other->setFocus();
}

void TStore::N1Click()
{
    LoginSession &s = *Shared().Session;
    // A missing or non-numeric key converts to 0, which is passed as "no row" (id > 0 false) and
    // which DeleteWarehouse also answers with NoRow.
    const qint64 id = DBGrid1->CurrentValue(QStringLiteral("编号")).toLongLong();
    // The actual delete runs only inside this callback; when DeleteCurrentRow reports success the
    // list is searched again with the current boxes.
    if (DeleteCurrentRow(this, s.CurrentEmployee, id > 0, QStringLiteral("是否删除该仓库信息？"), [&](QString *error) {
            return RowDeleteOf(DeleteWarehouse(s.Db(), s.CurrentEmployee, id, error));
        }))
        BitBtn1Click();
}

void TStore::N2Click()
{
    if (!IsSuperAccount(Shared().Session->CurrentEmployee)) {
        QMessageBox::information(this, QStringLiteral("提示"), kNoEditRight);
        return;
    }
    // Nothing happens while the shell has set no editor or no row is current (CurrentRow below 0).
    if (OpenEditor && DBGrid1->CurrentRow() >= 0)
        OpenEditor(DBGrid1->CurrentRecord());
}

void TStore::N3Click()
{
    // An empty QSqlRecord tells the editor to make a new warehouse.
    if (OpenEditor)
        OpenEditor(QSqlRecord());
}

void TStore::DBGrid1CellClick()
{
    // TakeWarehousePick decides from the session's pick mode and caller whether this click picks;
    // outside pick mode the click does nothing further.
    const WarehousePickStep step =
        TakeWarehousePick(Shared().Session->StorePickMode, Shared().Session->StorePickCaller);
    if (!step.picks)
        return;
    // With a target, the named line edit in the caller's window receives the clicked row's 仓库
    // field; if that control is not found, only the close below happens.
    if (step.target) {
        if (auto *edit = FindControl<QLineEdit>(step.target->window, step.target->control))
            edit->setText(FieldText(DBGrid1->CurrentRecord(), "仓库"));
    }
    // A pick always closes the list, with or without a target.
    close();
}

void TStore::SetMaxClick()
{
    showNormal();
}

void TStore::SetMiniClick()
{
    showMinimized();
}

void TStore::Button1Click()
{
    // Does nothing until the shell sets DownloadToHandheld.
    if (DownloadToHandheld)
        DownloadToHandheld();
}
