/*
 * The stock screen: its constructor lays out the filter row, the export buttons and a grid menu,
 * and each run turns the current filters into statements through StockScreenQuery and opens the
 * grid counted, with the stock totals and status line. Every path that reads or changes stock
 * first passes MayUseStock. Delete and edit also need the super account and a 编号 on the current
 * row, and both reopen the grid through BitBtn1Click afterwards. The handheld export reruns the
 * query first, so the list it writes holds the rows of the filters as they stand.
 */
#include "stock_screen_window.h"

#include "core/list_frame_widget.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "db/paged_query_model.h"
#include "documents/line_deletion.h"
#include "documents/record_edit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

using namespace vkt;

// The constructor points this at the window it builds; it is null until one is built, and a later
// window replaces it.
TForm12 *Form12 = nullptr;

namespace
{
// The grid's fields in order. ColumnTitle counts on 条码 at 0, 库存 at 1 and the ten product fields at
// 2 to 11.
const QStringList kColumns = {"条码", "库存",   "名称",   "货号",   "规格",     "型号",     "进价", "售价",
                              "单位", "备注一", "备注二", "备注三", "入库数量", "出库数量", "仓库"};
const QString kNoStockRight = QStringLiteral("您没有权限查看库存！");
constexpr int kPriceEntry = 5;
} // namespace

TForm12::TForm12()
    : VktFigureForm(QStringLiteral("库存查询与导入导出"), kColumns, {QStringLiteral("进价")})
{
    Form12 = this;
    filterHeight_ = 64;
    GroupBox1->setTitle(QStringLiteral("内容查找"));
    KCbar = new QCheckBox(QStringLiteral("条码"), GroupBox1);
    KCbar->setObjectName(QStringLiteral("KCbar"));
    KCbar->setGeometry(12, 24, 56, 26);
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(70, 24, 100, 26);
    // FormShow refills the chooser from the session, so these captions hold only until the first
    // show.
    ComboBox1->addItems(Shared().Session->ColumnCaptions);
    KC_bar = new QLineEdit(GroupBox1);
    KC_bar->setObjectName(QStringLiteral("KC_bar"));
    KC_bar->setGeometry(174, 24, 160, 26);
    KCck = new QCheckBox(QStringLiteral("仓库"), GroupBox1);
    KCck->setObjectName(QStringLiteral("KCck"));
    KCck->setGeometry(356, 24, 56, 26);
    KC_ck = new QLineEdit(GroupBox1);
    KC_ck->setObjectName(QStringLiteral("KC_ck"));
    KC_ck->setGeometry(414, 24, 140, 26);
    SpeedButton1 = new QToolButton(GroupBox1);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("..."));
    SpeedButton1->setToolTip(QStringLiteral("浏览仓库列表，选择仓库"));
    SpeedButton1->setGeometry(556, 24, 28, 26);
    BitBtn1 = AddButton("BitBtn1", QStringLiteral("查询"), GroupBox1);
    BitBtn1->setGeometry(620, 21, 100, 32);

    Button1 = AddButton("Button1", QStringLiteral("导出库存到H8-KR和H8-KS"), this);
    // The gate given to each hook button: a hook runs only when MayUseStock returns true.
    auto stock = [this]() { return MayUseStock(); };
    BitBtn3 = AddHookButton("BitBtn3", QStringLiteral("导出库存"), &BitBtn3Click, stock);
    BitBtn2 = AddHookButton("BitBtn2", QStringLiteral("导入EXCEL"), &BitBtn2Click, stock);
    BitBtn4 = AddHookButton("BitBtn4", QStringLiteral("导入TXT"), &BitBtn4Click, stock);

    DBGrid1->setToolTip(QStringLiteral("鼠标右击 可删除/编辑 数据"));
    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(QStringLiteral("删除"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu1->addAction(QStringLiteral("编辑"));
    N2->setObjectName(QStringLiteral("N2"));
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // customContextMenuRequested gives a point in the viewport's coordinates, so the point is
    // mapped from the viewport, not from the grid.
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });
    connect(DBGrid1, &QAbstractItemView::clicked, this, &TForm12::CellClick);


    connect(BitBtn1, &QPushButton::clicked, this, &TForm12::BitBtn1Click);
    connect(Button1, &QPushButton::clicked, this, &TForm12::Button1Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm12::SpeedButton1Click);
    connect(N1, &QAction::triggered, this, &TForm12::N1Click);
    connect(N2, &QAction::triggered, this, &TForm12::N2Click);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm12::ComboBox1Change);
}

// Column 0 takes caption 1, and columns 2 to 11 take the caption of their own number; for example,
// column 5 (型号) shows Caption(5). 库存 and columns 12 onward keep their field names.
QString TForm12::ColumnTitle(int column, const QString &field) const
{
    // 条码 and the ten product fields after the stock column.
    const LoginSession &s = *Shared().Session;
    if (column == 0)
        return s.Caption(1);
    if (column >= 2 && column <= 11)
        return s.Caption(column);
    return field;
}

void TForm12::FormShow()
{
    const LoginSession &s = *Shared().Session;
    const int entry = ComboBox1->currentIndex();
    {
        // The signal is blocked so that clearing and refilling the chooser does not reach
        // ComboBox1Change and its price guard. The earlier entry is kept, and qMax turns the -1 of
        // an empty chooser into entry 0.
        const QSignalBlocker quiet(ComboBox1);
        ComboBox1->clear();
        ComboBox1->addItems(s.ColumnCaptions);
        ComboBox1->setCurrentIndex(qMax(0, entry));
    }
    VktFigureForm::FormShow();
    // This is decided again at each show. Delete and edit stay off for every account but the super
    // account.
    DBGrid1->SetColumnVisible(QStringLiteral("进价"), s.PriceRight == QLatin1String("show"));
    const bool super = IsSuperAccount(s.CurrentEmployee);
    N1->setEnabled(super);
    N2->setEnabled(super);
}

FigureStatements TForm12::Statements() const
{
    const LoginSession &s = *Shared().Session;
    StockScreenFilters f;
    f.fieldOn = KCbar->isChecked();
    f.field = ComboBox1->currentIndex();
    f.fieldText = KC_bar->text();
    f.warehouseOn = KCck->isChecked();
    f.warehouse = KC_ck->text();
    return StockScreenQuery(s.ADOConnection1->Dialect(), s.ViewSql.value(QStringLiteral("KC")), f);
}

bool TForm12::MayUseStock()
{
    if (Shared().Session->StockRight == QLatin1String("show"))
        return true;
    QMessageBox::information(this, QStringLiteral("提示"), kNoStockRight);
    return false;
}

// Returns whether the grid opened, so Button1Click stops on a refusal or a failed statement. The
// status line gets the cost only with the price right.
bool TForm12::BitBtn1Click()
{
    if (!MayUseStock())
        return false;
    LoginSession &s = *Shared().Session;
    const bool showsPrice = s.PriceRight == QLatin1String("show");
    if (!OpenGridCounted(Statements(), StockScreenTotals(), StockScreenStatus, showsPrice))
        return false;
    DBGrid1->setFocus();
    return true;
}

void TForm12::Button1Click()
{
    // The list is written from the rows just opened, so it follows the filters as they stand.
    if (!BitBtn1Click())
        return;
    const QString folder = ChooseFolder ? ChooseFolder() : QString();
    if (folder.isEmpty())
        return;
    QString error;
    // The button is off while the list is written, so a second click cannot start another write
    // while its read runs beside the event loop.
    Button1->setEnabled(false);
    const bool written = WriteStockListBeside(*Query, folder, &error);
    Button1->setEnabled(true);
    if (!written) {
        QMessageBox::critical(this, QStringLiteral("错误"), error);
        return;
    }
    QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("导出成功"));
}

void TForm12::SpeedButton1Click()
{
    LoginSession &s = *Shared().Session;
    // The pick mode and the caller name go to the session for the warehouse list. When no list
    // hook is set, the click does nothing more.
    s.StorePickMode = kPickSelect;
    s.StorePickCaller = QStringLiteral("Form12");
    if (ShowWarehouseList)
        ShowWarehouseList();
}

void TForm12::N1Click()
{
    LoginSession &s = *Shared().Session;
    if (!MayUseStock())
        return;
    if (!IsSuperAccount(s.CurrentEmployee)) {
        QMessageBox::information(this, QStringLiteral("提示"), kNoDeleteRight);
        return;
    }
    // When LineKeyFromText gives no key, the delete ends without a message.
    const std::optional<qint64> key = LineKeyFromText(DBGrid1->CurrentValue(QStringLiteral("编号")).toString());
    if (!key)
        return;
    if (QMessageBox::information(this, QStringLiteral("提示"), DeleteOneQuestion(), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    QString error;
    bool unknown = false;
    if (!DeleteStockRow(s.Db(), *key, &error, &unknown)) {
        // A plain failure shows the general text and leaves the grid as it is; only an unknown
        // commit shows the gateway's own error.
        QMessageBox::information(this, QStringLiteral("提示"), unknown ? error : DeleteOneFailedText());
        // The row may be gone: the list shows whether it is.
        if (unknown)
            BitBtn1Click();
        return;
    }
    // The grid is reopened so the deleted row leaves it and the totals drop with it.
    BitBtn1Click();
}

void TForm12::N2Click()
{
    LoginSession &s = *Shared().Session;
    if (!MayUseStock())
        return;
    if (!IsSuperAccount(s.CurrentEmployee)) {
        QMessageBox::information(this, QStringLiteral("提示"), kNoEditRight);
        return;
    }
    // A current row with a blank 编号 opens no editor. The editor is given BitBtn1Click to reopen
    // the grid.
    if (DBGrid1->CurrentValue(QStringLiteral("编号")).toString().trimmed().isEmpty())
        return;
    OpenRecordEditor(kEditStock, DBGrid1->CurrentRecord(), [this]() { BitBtn1Click(); });
}

void TForm12::ComboBox1Change()
{
    // KC_bar and KCbar are passed as the text and the tick that the guard acts on for the price
    // entry.
    GuardPriceEntry(Shared().Session->PriceRight, ComboBox1->currentIndex(), kPriceEntry, KC_bar, KCbar);
}

void TForm12::CellClick()
{
    // The clicked row is copied into the filters: the warehouse always, and the chosen product
    // field first when the chooser's entry lies within ProductColumns. An entry of -1 copies the
    // warehouse alone.
    if (DBGrid1->CurrentRow() < 0)
        return;
    QList<QPair<QString, QLineEdit *>> copies = {{QStringLiteral("仓库"), KC_ck}};
    const int entry = ComboBox1->currentIndex();
    if (entry >= 0 && entry < ProductColumns().size())
        copies.prepend({ProductColumns().at(entry), KC_bar});
    CopyRowInto(*DBGrid1, copies);
}
