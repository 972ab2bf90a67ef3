/*
 * Presents the session's shared YG_ADOQuery model. The search box and button rerun that model
 * through EmployeeSearch. The grid shows its number and name columns, and the status label shows
 * its row count. Clicking a row copies its number into the box. The count is refreshed on the
 * model's reset, on show, after a search and when tables are replaced, so it follows changes made
 * from other windows.
 */
#include "employee_list_window.h"

#include "core/list_frame_widget.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "masterdata/employee_accounts.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

using namespace vkt;

// Set by the constructor; nothing here clears it.
TForm13 *Form13 = nullptr;

TForm13::TForm13() : VktForm(QStringLiteral("员工资料管理"))
{
    Form13 = this;
    resize(520, 460);
    setMinimumSize(400, 300);

    auto *label = new QLabel(QStringLiteral("员工编号："), this);
    label->setGeometry(16, 14, 72, 24);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(88, 12, 160, 26);
    BitBtn2 = new QPushButton(QStringLiteral("查询"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(262, 10, 90, 30);

    DBGrid1 = new DataGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->SetSource(Shared().Session->YG_ADOQuery);
    DBGrid1->SetColumns({{QStringLiteral("员工编号"), QStringLiteral("员工编号")},
                         {QStringLiteral("员工姓名"), QStringLiteral("员工姓名")}});
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    SetMax = new QPushButton(this);
    SetMini = new QPushButton(this);
    SetMax->hide();
    SetMini->hide();

    connect(BitBtn2, &QPushButton::clicked, this, &TForm13::BitBtn2Click);
    connect(Edit1, &QLineEdit::returnPressed, this, &TForm13::BitBtn2Click);
    connect(DBGrid1, &QAbstractItemView::clicked, this, &TForm13::DBGrid1CellClick);
    connect(SetMax, &QPushButton::clicked, this, &TForm13::SetMaxClick);
    connect(SetMini, &QPushButton::clicked, this, &TForm13::SetMiniClick);
    // The rights window re-opens the list after each change: keep the count true.
    connect(Shared().Session->YG_ADOQuery, &QAbstractItemModel::modelReset, this, &TForm13::ShowCount);
}

void TForm13::resizeEvent(QResizeEvent *event)
{
    VktForm::resizeEvent(event);
    // The grid fills the space between the 48-pixel search row and the 26-pixel status bar, with
    // 8-pixel side margins. For example, a 460-high window gives a grid 378 high.
    DBGrid1->setGeometry(8, 48, width() - 16, height() - 48 - 34);
    StatusBar1->setGeometry(0, height() - 26, width(), 26);
    DBGrid1->SizeColumns();
}

void TForm13::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimised; only
    // the program's own show requests run FormShow.
    if (!event->spontaneous())
        FormShow();
}

// The list is not re-read here: it shows what the data set holds.
void TForm13::FormShow()
{
    DBGrid1->SizeColumns();
    ShowCount();
}

void TForm13::TablesReplaced()
{
    // The model's reset brings the count.
    PagedQueryModel *m = Shared().Session->YG_ADOQuery;
    // When an open model reruns, its reset brings the count through the constructor's connection.
    // A closed model or a failed rerun gets the count here instead.
    if (m->IsOpen() && !m->Rerun())
        ShowCount();
}

void TForm13::ShowCount()
{
    StatusBar1->setText(RowCountText(Shared().Session->YG_ADOQuery->rowCount()));
}

void TForm13::BitBtn2Click()
{
    LoginSession &s = *Shared().Session;
    const EmployeeQuery q = EmployeeSearch(Edit1->text());
    // On failure the model's error is shown; on success the grid returns to the first row. Either
    // way the count below is refreshed.
    if (!s.OpenQuery(s.YG_ADOQuery, q.sql, q.values, {QStringLiteral("员工编号")}))
        QMessageBox::critical(this, QStringLiteral("错误"), s.YG_ADOQuery->ErrorText());
    else
        DBGrid1->ShowFromTop();
    ShowCount();
}

void TForm13::DBGrid1CellClick()
{
    const QVariant number = DBGrid1->CurrentValue(QStringLiteral("员工编号"));
    // A null value, such as when there is no current row, leaves the box as typed.
    if (!number.isNull())
        Edit1->setText(number.toString());
}

void TForm13::SetMaxClick()
{
    showNormal();
}

void TForm13::SetMiniClick()
{
    showMinimized();
}
