/*
 * Lists customers through the session's shared KH_ADOQuery model and searches again on every
 * keystroke in either search box. A context menu offers add, edit and delete; the toolbar offers
 * import, export and handheld download. Adding and editing go through OpenEditor, and importing
 * goes through the TForm45 window. While the session's CustomerPickMode is kPickSelect, the window
 * also acts as a chooser: a cell click copies the row into the caller window's line edits, resets
 * the mode and closes. FormActivate keeps the pick hint in step with that mode.
 */
#include "customer_list_window.h"

#include "core/event_pump.h"
#include "core/ini_settings.h"
#include "core/list_frame_widget.h"
#include "core/modal_widget.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "masterdata/customer_store.h"
#include "masterdata/pick_protocol.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSqlRecord>
#include <QToolBar>

using namespace vkt;

TForm43 *Form43 = nullptr;

TForm43::TForm43() : VktForm(QStringLiteral("客户资料管理"))
{
    Form43 = this;
    resize(800, 500);
    setMinimumSize(600, 400);
    // Labels for the combo entries and grid headers, by position in the column list; entry 0 names
    // the customer number.
    const QStringList names = Shared().Session->CustomerColumnNames;

    GroupBox1 = new QGroupBox(QStringLiteral("内容查找"), this);
    auto *Label1 = new QLabel(QStringLiteral("客户编号：   "), GroupBox1);
    Label1->setGeometry(16, 22, 90, 24);
    Check_KH_bh = new QLineEdit(GroupBox1);
    Check_KH_bh->setObjectName(QStringLiteral("Check_KH_bh"));
    Check_KH_bh->setGeometry(106, 20, 160, 26);
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false); // a drop-down list: typed text never names a column
    ComboBox1->setGeometry(290, 20, 110, 26);
    // Entries are names 1 to 11, skipping the number searched by Check_KH_bh; entry i matches
    // CustomerSearchColumns() at i, which drops the same first column, so the default index 2
    // searches the fourth customer column.
    ComboBox1->addItems(names.mid(1, 11));
    ComboBox1->setCurrentIndex(2);
    Check_KH_bar = new QLineEdit(GroupBox1);
    Check_KH_bar->setObjectName(QStringLiteral("Check_KH_bar"));
    Check_KH_bar->setGeometry(406, 20, 180, 26);
    Panel1 = new QWidget(GroupBox1);
    ShowWarn = new QLabel(QStringLiteral("（温馨提示：单击选择客户 ）                  "), Panel1);
    ShowWarn->setObjectName(QStringLiteral("ShowWarn"));
    ShowWarn->setStyleSheet(QStringLiteral("color: maroon; font-weight: bold;"));
    ShowWarn->setGeometry(8, 4, 360, 24);
    ShowWarn->hide();
    BitBtn1 = new QPushButton(QStringLiteral("内容查找"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));

    DBGrid1 = new DataGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // Cell selection: a click picks, it does not select a line.
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    // The grid shows the session's query model itself, so BitBtn1Click and TablesReplaced refresh
    // it by re-running that model.
    DBGrid1->SetSource(Shared().Session->KH_ADOQuery);
    QList<GridColumn> columns;
    for (int i = 0; i < CustomerColumns().size(); ++i)
        columns.append({CustomerColumns().at(i), names.value(i)});
    DBGrid1->SetColumns(columns);
    PopupMenu1 = new QMenu(this);
    N3 = PopupMenu1->addAction(QStringLiteral("新增"));
    N1 = PopupMenu1->addAction(QStringLiteral("删除"));
    N2 = PopupMenu1->addAction(QStringLiteral("编辑"));
    N3->setObjectName(QStringLiteral("N3"));
    N1->setObjectName(QStringLiteral("N1"));
    N2->setObjectName(QStringLiteral("N2"));
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });

    ToolBar1 = new QToolBar(this);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar1->addSeparator();
    ToolButton2 = ToolBar1->addAction(QStringLiteral("数据导入"));
    ToolBar1->addSeparator();
    ToolButton5 = ToolBar1->addAction(QStringLiteral("数据导出"));
    ToolBar1->addSeparator();
    ToolButton8 = ToolBar1->addAction(QStringLiteral("下载到手持机"));
    auto *gap = new QWidget(ToolBar1);
    gap->setFixedWidth(390);
    ToolBar1->addWidget(gap);
    ToolButton10 = ToolBar1->addAction(QStringLiteral("新增客户"));
    ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
    ToolButton5->setObjectName(QStringLiteral("ToolButton5"));
    ToolButton8->setObjectName(QStringLiteral("ToolButton8"));
    ToolButton10->setObjectName(QStringLiteral("ToolButton10"));
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    ShowReadFailures(DBGrid1->Source(), StatusBar1);
    ShowOrderWaits(DBGrid1, StatusBar1);
    SetMax = new QPushButton(this);
    SetMini = new QPushButton(this);
    SetMax->hide();
    SetMini->hide();

    AskFolder = [this]() { return QFileDialog::getExistingDirectory(this, QStringLiteral("请选择 下载路径")); };

    connect(BitBtn1, &QPushButton::clicked, this, &TForm43::BitBtn1Click);
    connect(Check_KH_bh, &QLineEdit::textChanged, this, &TForm43::Check_KH_bhChange);
    connect(Check_KH_bar, &QLineEdit::textChanged, this, &TForm43::Check_KH_barChange);
    connect(N1, &QAction::triggered, this, &TForm43::N1Click);
    connect(N2, &QAction::triggered, this, &TForm43::N2Click);
    connect(N3, &QAction::triggered, this, &TForm43::N3Click);
    connect(ToolButton10, &QAction::triggered, this, &TForm43::N3Click);
    connect(ToolButton2, &QAction::triggered, this, &TForm43::ToolButton2Click);
    connect(ToolButton5, &QAction::triggered, this, &TForm43::ToolButton5Click);
    connect(ToolButton8, &QAction::triggered, this, &TForm43::ToolButton8Click);
    connect(DBGrid1, &QAbstractItemView::clicked, this, &TForm43::DBGrid1CellClick);
    connect(SetMax, &QPushButton::clicked, this, &TForm43::SetMaxClick);
    connect(SetMini, &QPushButton::clicked, this, &TForm43::SetMiniClick);
}

void TForm43::TablesReplaced()
{
    PagedQueryModel *m = Shared().Session->KH_ADOQuery;
    // Nothing is re-read before the first search has opened the query.
    if (m->IsOpen())
        m->Rerun();
}

void TForm43::resizeEvent(QResizeEvent *event)
{
    VktForm::resizeEvent(event);
    const int w = width(), h = height();
    GroupBox1->setGeometry(0, 0, w, 89);
    // Panel1 is sized before BitBtn1 because the button's x is taken from Panel1's new width.
    Panel1->setGeometry(2, 89 - 35, w - 4, 33);
    BitBtn1->setGeometry(Panel1->width() - 110, 2, 96, 28);
    // Worked example: at the minimum 600 by 400 size the grid gets 400 - 89 - 36 - 24 = 251
    // pixels, the toolbar sits at y 340 and the status bar at y 376.
    DBGrid1->setGeometry(0, 89, w, h - 89 - 36 - 24);
    ToolBar1->setGeometry(0, h - 36 - 24, w, 36);
    StatusBar1->setGeometry(0, h - 24, w, 24);
    DBGrid1->SizeColumns();
}

void TForm43::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    DBGrid1->SizeColumns();
    // Shown from the outbound entry the list picks at once, activated or not.
    if (!event->spontaneous())
        FormActivate();
}

void TForm43::changeEvent(QEvent *event)
{
    VktForm::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TForm43::FormActivate()
{
    // The hint shows only while pick mode is on; DBGrid1CellClick turns the mode off before
    // closing, so the hint is hidden on the next ordinary opening.
    ShowWarn->setVisible(Shared().Session->CustomerPickMode == kPickSelect);
}

void TForm43::BitBtn1Click()
{
    // With both boxes blank no condition is added and every customer is listed; the combo's index
    // is passed as it stands.
    const CustomerQuery q = CustomerSearch(Shared().Session->Db().Dialect(), Check_KH_bh->text(),
                                           ComboBox1->currentIndex(), Check_KH_bar->text());
    // On failure the model's error text is shown; only a successful search moves the grid back to
    // its top.
    if (!Shared().Session->OpenQuery(Shared().Session->KH_ADOQuery, q.sql, q.values, {QStringLiteral("编号")}))
        QMessageBox::critical(this, QStringLiteral("错误"), Shared().Session->KH_ADOQuery->ErrorText());
    else
        DBGrid1->ShowFromTop();
}

void TForm43::Check_KH_bhChange()
{
    BitBtn1Click();
    // Focus is handed back to the box so typing can continue after each search.
    Check_KH_bh->setFocus();
}

void TForm43::Check_KH_barChange()
{
    BitBtn1Click();
    Check_KH_bar->setFocus();
}

void TForm43::N1Click()
{
    LoginSession &s = *Shared().Session;
    // A missing or non-numeric 编号 reads as 0, which the id > 0 check passed below treats as no
    // row.
    const qint64 id = DBGrid1->CurrentValue(QStringLiteral("编号")).toLongLong();
    // DeleteCustomer itself refuses employees other than the super account and ids of 0 or less;
    // the list is searched again only when DeleteCurrentRow reports success.
    if (DeleteCurrentRow(this, s.CurrentEmployee, id > 0, QStringLiteral("是否删除该条数据？"), [&](QString *error) {
            return RowDeleteOf(DeleteCustomer(s.Db(), s.CurrentEmployee, id, error));
        }))
        BitBtn1Click();
}

void TForm43::N2Click()
{
    // Nothing opens without a current row or before the shell has set OpenEditor.
    if (OpenEditor && DBGrid1->CurrentRow() >= 0)
        OpenEditor(DBGrid1->CurrentRecord());
}

void TForm43::N3Click()
{
    if (OpenEditor)
        OpenEditor(QSqlRecord());
}

void TForm43::ToolButton2Click()
{
    // The import window is found by class name, and nothing opens when none exists; it triggers
    // this list's search itself after rows go in.
    if (VktForm *f = VktForm::Find("TForm45"))
        ShowModal(f);
}

void TForm43::ToolButton5Click()
{
    // Events run during the export, so this guards against a second start while the first is still
    // writing.
    if (exporting_)
        return;
    const QString folder = AskFolder ? AskFolder() : QString();
    if (folder.isEmpty())
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    // The file name carries a timestamp to the second, so exports made in different seconds do not
    // overwrite each other.
    const QString file = QDir(folder.trimmed()).filePath(QStringLiteral("客户资料-") + stamp + QStringLiteral(".xls"));
    exporting_ = true;
    ToolButton5->setEnabled(false);
    const IniSettings settings;
    const ExportResult r = ExportCustomers(
        Shared().Session->Db(), file, ExportSessionInfo::From(*Shared().Session), settings,
        [this, pump = EventPump()](int done, int total) mutable {
            if (pump.Due()) {
                StatusBar1->setText(QStringLiteral("正在导出...   %1 / %2  ").arg(done).arg(total));
                pump.Pump();
            }
            return true;
        });
    ToolButton5->setEnabled(true);
    exporting_ = false;
    StatusBar1->clear();
    // Any status but Failed is reported as a completed export.
    if (r.status == ExportStatus::Failed)
        QMessageBox::critical(this, QStringLiteral("错误"), r.message);
    else
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("导出完成"));
}

void TForm43::DBGrid1CellClick()
{
    QString &mode = Shared().Session->CustomerPickMode;
    if (mode != kPickSelect)
        return;
    const QSqlRecord row = DBGrid1->CurrentRecord();
    // A caller control not built yet is skipped.
    for (const ControlFromField &c : CustomerPickControls())
        if (auto *edit = FindControl<QLineEdit>(kCustomerCallerWindow, c.control))
            edit->setText(FieldText(row, c.field));
    // mode is a reference into the session, so the session itself leaves pick mode before the list
    // closes.
    mode = kPickNormal;
    close();
}

void TForm43::SetMaxClick()
{
    showNormal();
}

void TForm43::SetMiniClick()
{
    showMinimized();
}

void TForm43::ToolButton8Click()
{
    // Does nothing until DownloadToHandheld has been set.
    if (DownloadToHandheld)
        DownloadToHandheld();
}
