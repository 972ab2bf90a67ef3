/*
 * Manages the product list: a search bar and a grid bound to the session's shared paged query
 * (ADOQuery1), with a toolbar for import, export, handheld download and label printing. Each
 * search rebuilds the statement through ProductSearch and reopens that shared query. The status
 * label shows either a count or a counting text, and counting_ records whether the model's Counted
 * signal belongs to this window's own search. Editing and adding go through the OpenEditor
 * callback, and deleting goes through DeleteCurrentRow. Layout uses fixed geometry, recomputed in
 * resizeEvent.
 */
#include "product_list_window.h"

#include "core/ini_settings.h"
#include "core/list_frame_widget.h"
#include "core/modal_widget.h"
#include "core/number_format.h"
#include "core/product_lines.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "masterdata/product_store.h"
#include "printing/label_print_widget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSqlRecord>
#include <QStyle>
#include <QToolButton>

using namespace vkt;

TForm14 *Form14 = nullptr;

namespace
{
// ComboBox1 lists captions 1 to 10, so product field f sits at entry f - 1 and the purchase price
// entry is one below its field index.
constexpr int kPriceEntry = kPurchasePriceField - 1; // ComboBox1 leaves 条码 out

// Builds a flat, auto-raised tool button with a 24x24 standard style icon; the hint becomes its
// tooltip.
QToolButton *SpeedButton(QWidget *parent, const char *name, const QString &hint, QStyle::StandardPixmap icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    return b;
}
} // namespace

TForm14::TForm14() : VktForm(QStringLiteral("商品资料管理"))
{
    // Publishes this window through the global Form14 pointer declared in the header.
    Form14 = this;
    resize(800, 500);
    setMinimumSize(640, 400);
    LoginSession &s = *Shared().Session;

    GroupBox1 = new QGroupBox(QStringLiteral("内容查找"), this);
    query_bar = new QLabel(GroupBox1);
    query_bar->setObjectName(QStringLiteral("query_bar"));
    query_bar->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    query_bar->setGeometry(8, 28, 70, 24);
    query_bardata = new QLineEdit(GroupBox1);
    query_bardata->setObjectName(QStringLiteral("query_bardata"));
    query_bardata->setGeometry(82, 26, 170, 26);
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(270, 26, 110, 26);
    Edit1 = new QLineEdit(GroupBox1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(386, 26, 170, 26);
    BitBtn1 = new QPushButton(QStringLiteral("内容查找"), GroupBox1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    ShowWarn = new QLabel(GroupBox1);
    ShowWarn->setObjectName(QStringLiteral("ShowWarn"));
    ShowWarn->setStyleSheet(QStringLiteral("color: red;"));
    ShowWarn->setGeometry(16, 58, 649, 22);

    DBGrid1 = new DataGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setToolTip(QStringLiteral("右键选择 删除、编辑"));
    DBGrid1->SetSource(s.ADOQuery1);
    connect(s.ADOQuery1, &PagedQueryModel::Counted, this, [this] {
        // The chooser shares the model: only this window's own search, or
        // the rows it was shown with, is this window's count.
        if (!counting_)
            return;
        counting_ = false;
        const PagedQueryModel *m = Shared().Session->ADOQuery1;
        // A closed query shows a count of 0 rather than asking the model for rows.
        StatusBar1->setText(RowCountText(m->IsOpen() ? m->rowCount() : 0));
    });
    QList<GridColumn> columns;
    // Builds 11 grid columns from the field names and captions; the purchase price column starts
    // hidden, and FormShow sets its visibility from the price right on each show.
    for (int f = 0; f < 11; ++f)
        columns.append({ProductFieldNames().at(f), s.ColumnCaptions.value(f), f != kPurchasePriceField});
    DBGrid1->SetColumns(columns);
    // The shared grid menu supplies the popup and its add, remove and edit actions, which are
    // wired to N3, N1 and N2 below.
    const GridMenu menu = AttachGridMenu(DBGrid1, this);
    PopupMenu1 = menu.menu;
    N3 = menu.add;
    N1 = menu.remove;
    N2 = menu.edit;

    BitBtn6 = new QPushButton(QStringLiteral("网络同步基本资料"), GroupBox1);
    BitBtn6->setObjectName(QStringLiteral("BitBtn6"));
    BitBtn6->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    BitBtn6->hide();

    GroupBox3 = new QGroupBox(this);
    DataIMP = SpeedButton(GroupBox3, "DataIMP", QStringLiteral("数据导入"), QStyle::SP_DialogOpenButton);
    DataEXP = SpeedButton(GroupBox3, "DataEXP", QStringLiteral("数据导出"), QStyle::SP_DialogSaveButton);
    DataDown = SpeedButton(GroupBox3, "DataDown", QStringLiteral("下载商品资料到盘点机"), QStyle::SP_DriveFDIcon);
    BarPrintOne = SpeedButton(GroupBox3, "BarPrintOne", QStringLiteral("一维码标签打印"), QStyle::SP_FileIcon);
    BarPrintTwo = SpeedButton(GroupBox3, "BarPrintTwo", QStringLiteral("二维码标签打印"), QStyle::SP_FileDialogDetailedView);
    Add = SpeedButton(GroupBox3, "Add", QString(), QStyle::SP_FileDialogNewFolder);
    Add->setText(QStringLiteral("新增"));
    Add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Button1 and Button2 stay hidden; BarPrintTwo and BarPrintOne click them, so the label runs
    // start from these two slots.
    Button1 = new QPushButton(QStringLiteral("二维码打印"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->hide();
    Button2 = new QPushButton(QStringLiteral("一维码打印"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->hide();
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    ShowReadFailures(DBGrid1->Source(), StatusBar1);
    ShowOrderWaits(DBGrid1, StatusBar1);
    // These hidden buttons are wired only to showNormal and showMinimized, so a click restores or
    // minimizes the window.
    SetMax = new QPushButton(this);
    SetMini = new QPushButton(this);
    SetMax->hide();
    SetMini->hide();

    // The captions as they stand at start-up; a later change shows at the next start.
    query_bar->setText(s.ColumnCaptions.value(0) + QStringLiteral(":"));
    // Caption 0 (the code) labels query_bar instead, so the combo box takes the next ten captions.
    ComboBox1->addItems(s.ColumnCaptions.mid(1, 10));
    ComboBox1->setCurrentIndex(0);

    connect(BitBtn1, &QPushButton::clicked, this, &TForm14::BitBtn1Click);
    // Every keystroke in either box runs the search again.
    connect(query_bardata, &QLineEdit::textChanged, this, &TForm14::query_bardataChange);
    connect(Edit1, &QLineEdit::textChanged, this, &TForm14::Edit1Change);
    // activated fires only on a user's choice, so the setCurrentIndex call above does not run the
    // price guard.
    connect(ComboBox1, &QComboBox::activated, this, &TForm14::ComboBox1Change);
    connect(N1, &QAction::triggered, this, &TForm14::N1Click);
    connect(N2, &QAction::triggered, this, &TForm14::N2Click);
    connect(N3, &QAction::triggered, this, &TForm14::N3Click);
    // The Add button and the menu's add action share one slot, which opens an empty editor.
    connect(Add, &QToolButton::clicked, this, &TForm14::N3Click);
    connect(DataEXP, &QToolButton::clicked, this, &TForm14::DataEXPClick);
    connect(DataIMP, &QToolButton::clicked, this, &TForm14::DataIMPClick);
    connect(DataDown, &QToolButton::clicked, this, &TForm14::DataDownClick);
    connect(Button1, &QPushButton::clicked, this, &TForm14::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm14::Button2Click);
    connect(BarPrintTwo, &QToolButton::clicked, Button1, &QPushButton::click);
    connect(BarPrintOne, &QToolButton::clicked, Button2, &QPushButton::click);
    connect(BitBtn6, &QPushButton::clicked, this, &TForm14::BitBtn6Click);
    connect(SetMax, &QPushButton::clicked, this, &QWidget::showNormal);
    connect(SetMini, &QPushButton::clicked, this, &QWidget::showMinimized);
}

void TForm14::resizeEvent(QResizeEvent *event)
{
    VktForm::resizeEvent(event);
    const int w = width(), h = height();
    GroupBox1->setGeometry(8, 4, w - 16, 90);
    BitBtn1->setGeometry(GroupBox1->width() - 110, 24, 96, 30);
    BitBtn6->setGeometry(GroupBox1->width() - 260, 60, 150, 26);
    // The grid gets the height left between the 100-pixel search area and the 90-pixel toolbar and
    // status strip; at a height of 500 it is 310 pixels tall.
    DBGrid1->setGeometry(8, 100, w - 16, h - 100 - 90);
    GroupBox3->setGeometry(8, h - 84, w - 16, 50);
    int x = 12;
    // The five tool buttons sit 44 pixels apart from x = 12 (12, 56, 100, 144, 188), while Add is
    // aligned to the right edge.
    for (QToolButton *b : {DataIMP, DataEXP, DataDown, BarPrintOne, BarPrintTwo}) {
        b->setGeometry(x, 10, 36, 34);
        x += 44;
    }
    Add->setGeometry(GroupBox3->width() - 100, 10, 88, 34);
    StatusBar1->setGeometry(0, h - 26, w, 26);
    // Columns are sized last, after the grid has its new width.
    DBGrid1->SizeColumns();
}

void TForm14::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // A spontaneous show, such as the window system restoring the window, skips FormShow; only the
    // application's own show() refreshes rights and the count.
    if (!event->spontaneous())
        FormShow();
}

void TForm14::FormShow()
{
    const LoginSession &s = *Shared().Session;
    // A super account may select single cells, while everyone else selects whole rows.
    DBGrid1->setSelectionBehavior(IsSuperAccount(s.CurrentEmployee) ? QAbstractItemView::SelectItems
                                                                    : QAbstractItemView::SelectRows);
    // Set on every show, both ways: a later login without the right must not
    // find the column still shown.
    DBGrid1->SetColumnVisible(QStringLiteral("进价"), ShowsPurchasePrice(s.PriceRight));
    DBGrid1->SizeColumns();
    // The products opened at login may still be counted beside.
    if (!counting_)
        ShowRowsHeld();
}

void TForm14::ShowRowsHeld()
{
    const PagedQueryModel *m = Shared().Session->ADOQuery1;
    // While the open query is still being counted, the counting text is shown and the Counted slot
    // later replaces it with the number.
    counting_ = m->IsOpen() && !m->IsCounted();
    StatusBar1->setText(counting_ ? kCountingText : RowCountText(m->IsOpen() ? m->rowCount() : 0));
}

void TForm14::TablesReplaced()
{
    // The clearing or restore reopened the shared query on every product
    // (closed it, when that failed): whatever this window searched, the
    // grid shows those rows now, and so does the count.
    ShowRowsHeld();
}

PagedQueryModel *TForm14::Search()
{
    LoginSession &s = *Shared().Session;
    // Without the price right the hidden box searches nothing in 进价.
    const bool priceHidden = ComboBox1->currentIndex() == kPriceEntry && !ShowsPurchasePrice(s.PriceRight);
    const ProductQuery q = ProductSearch(s.Db().Dialect(), query_bardata->text(), ComboBox1->currentIndex(),
                                         priceHidden ? QString() : Edit1->text());
    // Cleared before reopening, so a Counted signal that arrives during the open is ignored by the
    // slot.
    counting_ = false;
    if (!s.OpenQuery(s.ADOQuery1, q.sql, q.values, {QStringLiteral("条码")})) {
        StatusBar1->setText(RowCountText(0));
        QMessageBox::critical(this, QStringLiteral("错误"), s.ADOQuery1->ErrorText());
        // Callers treat nullptr as failure: BitBtn6's runQuery returns false, and SearchCounted
        // skips the wait.
        return nullptr;
    }
    DBGrid1->ShowFromTop();
    // A model that is already counted shows its number at once, and no Counted signal is awaited.
    counting_ = !s.ADOQuery1->IsCounted();
    StatusBar1->setText(counting_ ? kCountingText : RowCountText(s.ADOQuery1->rowCount()));
    return s.ADOQuery1;
}

PagedQueryModel *TForm14::SearchCounted()
{
    // A label run walks the rows by their count.
    PagedQueryModel *m = Search();
    if (m)
        m->WaitUntilCounted();
    return m;
}

void TForm14::BitBtn1Click()
{
    Search();
}

void TForm14::BitBtn6Click()
{
    PeerPushSource source;
    // Mode "1" is the key N1Click also checks with BusyText, so deleting is refused while this
    // push runs.
    source.mode = QStringLiteral("1");
    // The push re-runs this window's search and then walks the shared query's rows, disabling the
    // grid and reporting through the status label as it goes.
    source.runQuery = [this] { return Search() != nullptr; };
    source.forEachRow = [](const std::function<bool(const QSqlRecord &)> &fn) {
        return Shared().Session->ADOQuery1->ForEachRow(fn);
    };
    source.setGridEnabled = [this](bool on) { DBGrid1->setEnabled(on); };
    source.setStatus = [this](const QString &text) { StatusBar1->setText(text); };
    // Without a registered PeerPush.Start the button does nothing.
    if (Shared().PeerPush.Start)
        Shared().PeerPush.Start(source);
}

void TForm14::query_bardataChange()
{
    BitBtn1Click();
    // Focus is put back on the box being typed in after the search.
    query_bardata->setFocus();
}

void TForm14::Edit1Change()
{
    BitBtn1Click();
    Edit1->setFocus();
}

void TForm14::ComboBox1Change()
{
    // Passes the price right, the chosen entry and the price entry index to GuardPriceEntry,
    // together with Edit1.
    GuardPriceEntry(Shared().Session->PriceRight, ComboBox1->currentIndex(), kPriceEntry, Edit1, nullptr);
}

void TForm14::N1Click()
{
    // Not while the products are pushed to a peer.
    if (const QString busy = Shared().PeerPush.BusyText(QStringLiteral("1")); !busy.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("提示"), busy);
        return;
    }
    LoginSession &s = *Shared().Session;
    // The code is read from the grid's current row and trimmed; an empty code, or no current row,
    // is passed to DeleteCurrentRow as nothing to delete.
    const QString code = DBGrid1->CurrentValue(QStringLiteral("条码")).toString().trimmed();
    if (DeleteCurrentRow(this, s.CurrentEmployee, DBGrid1->CurrentRow() >= 0 && !code.isEmpty(),
                         QStringLiteral("是否删除该条数据？"), [&](QString *error) {
                             // DeleteProduct refuses accounts that are not super accounts and
                             // reports NoRow for an empty code; RowDeleteOf turns its outcome into
                             // the result DeleteCurrentRow expects.
                             return RowDeleteOf(DeleteProduct(s.Db(), s.CurrentEmployee, code, error));
                         }))
        BitBtn1Click();
}

void TForm14::N2Click()
{
    // Edit needs a current row; an empty QSqlRecord, sent by N3Click, stands for a new product.
    if (OpenEditor && DBGrid1->CurrentRow() >= 0)
        OpenEditor(DBGrid1->CurrentRecord());
}

void TForm14::N3Click()
{
    if (OpenEditor)
        OpenEditor(QSqlRecord());
}

void TForm14::DataEXPClick()
{
    // The export runs beside the event loop, so a second click can arrive meanwhile; this flag and
    // the disabled button turn it away.
    if (exporting_)
        return;
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("请选择 下载路径"));
    if (folder.isEmpty())
        return;
    LoginSession &s = *Shared().Session;
    // Every product, whatever the grid shows.
    PagedQueryModel all(s.Db());
    // A model of its own over the whole JBZL table, so the export neither depends on nor disturbs
    // the grid's shared query.
    if (!all.SetQuery(QStringLiteral("SELECT * FROM JBZL"), {}, {QStringLiteral("条码")})) {
        QMessageBox::critical(this, QStringLiteral("错误"), all.ErrorText());
        return;
    }
    exporting_ = true;
    DataEXP->setEnabled(false);
    const int total = all.rowCount();
    // A 14-digit timestamp that ProductExport appends to the file base name.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    ExportWatch watch;
    // Progress is shown in ShowWarn as "done / total", and the label is cleared when the export
    // ends.
    watch.shown = [&](int done) { ShowWarn->setText(QStringLiteral("正在导出...   %1 / %2  ").arg(done).arg(total)); };
    const ExportResult r =
        ExportListBeside(all, ProductExport(folder, stamp, s.PriceRight), ExportSessionInfo::From(s), IniSettings(), watch);
    DataEXP->setEnabled(true);
    exporting_ = false;
    ShowWarn->clear();
    // Only a Failed status gets a warning box; every other outcome is reported as information.
    if (r.status == ExportStatus::Failed)
        QMessageBox::warning(this, QStringLiteral("提示"), ExportOutcomeText(r));
    else
        QMessageBox::information(this, QStringLiteral("提示"), ExportOutcomeText(r));
}

void TForm14::DataIMPClick()
{
    // The import window is looked up by class name and shown modally; if none has been created,
    // nothing happens.
    if (VktForm *import = VktForm::Find("TJBZLIMP"))
        ShowModal(import);
}

void TForm14::Button1Click()
{
    // Labels walk the rows by their count, so the search is re-run and its count waited for before
    // printing.
    LabelButtonClick(LabelKind::Qr, this, [this]() { return SearchCounted(); });
}

void TForm14::Button2Click()
{
    LabelButtonClick(LabelKind::Barcode, this, [this]() { return SearchCounted(); });
}

void TForm14::DataDownClick()
{
    // Without a DownloadToHandheld callback set by the shell, the button does nothing.
    if (!DownloadToHandheld)
        return;
    // No second start while the file is written.
    DataDown->setEnabled(false);
    DownloadToHandheld();
    DataDown->setEnabled(true);
}
