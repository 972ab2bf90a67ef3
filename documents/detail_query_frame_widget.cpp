/*
 * Runs the inbound and outbound detail query window, one class set up for a DocumentKind, with
 * widget names prefixed "RK" or "CK". The constructor builds and wires the widgets, then
 * FormCreate fills the grid columns and the field combo. Filters() reads the filter widgets,
 * RunQuery turns them into statements on Rows and keeps them in last_, and Rows' Counted signal
 * drives ShowTotals, which stores the total texts that the print jobs carry. Delete and import
 * hand off to the Run* actions through the callbacks built by Ui(). Printing first queries the one
 * document, then calls the hooks held in a single static set that the shell fills through
 * SetDetailPrintHooks.
 */
#include "detail_query_frame_widget.h"

#include <algorithm>

#include "core/folder_chooser_widget.h"
#include "core/ini_settings.h"
#include "core/list_frame_widget.h"
#include "core/number_format.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "documents/record_edit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QToolButton>

using namespace vkt;

namespace vkt
{
namespace
{
// The function-local static is one hook set shared by every window of both kinds; each hook stays
// empty until SetDetailPrintHooks fills it, so callers test a hook before calling it.
DetailPrintHooks &Hooks()
{
    static DetailPrintHooks hooks;
    return hooks;
}
} // namespace

// Replaces the whole set, so any hook left empty in the argument becomes empty here too.
void SetDetailPrintHooks(const DetailPrintHooks &hooks)
{
    Hooks() = hooks;
}

const DetailPrintHooks &DetailPrintHooksNow()
{
    return Hooks();
}
} // namespace vkt

namespace
{
// Dereferences Shared().Session without a check, so the session must exist before any window is
// built or any handler runs.
LoginSession &Session()
{
    return *Shared().Session;
}

// Modal: returns only after the user closes the box.
void Tell(QWidget *w, const QString &text)
{
    QMessageBox::information(w, QStringLiteral("提示"), text);
}
} // namespace

// Object names join the kind prefix to a fixed part, for example "Check" + "RK" + "bar" gives
// "CheckRKbar" for inbound and "CheckCKbar" for outbound.
DetailQueryForm::DetailQueryForm(DocumentKind kind, const QString &caption) : VktForm(caption), kind_(kind)
{
    const bool in = kind == DocumentKind::Inbound;
    const QString k = in ? QStringLiteral("RK") : QStringLiteral("CK");
    resize(in ? 1084 : 1096, 500);
    // The remote print reads its own settings, so nothing needs the outbound
    // index before the first print: it starts at the default printer.
    if (!in)
        PrintPrinterIndex = -1;
    setMinimumSize(900, 420);

    GroupBox1 = new QGroupBox(QStringLiteral("内容查找"), this);
    // Generic lambda that returns the same pointer, so each assignment keeps the widget's own type
    // while the name is set.
    auto named = [&](auto *w, const QString &name) {
        w->setObjectName(name);
        return w;
    };
    CheckBar = named(new QCheckBox(QStringLiteral("条码"), GroupBox1), "Check" + k + "bar");
    ComboBox1 = named(new QComboBox(GroupBox1), QStringLiteral("ComboBox1"));
    Check_bar = named(new QLineEdit(GroupBox1), "Check_" + k + "_bar");
    CheckCk = named(new QCheckBox(QStringLiteral("仓库"), GroupBox1), "Check" + k + "ck");
    Check_ck = named(new QLineEdit(GroupBox1), "Check_" + k + "_ck");
    SearchStore = named(new QToolButton(GroupBox1), QStringLiteral("SearchStore"));
    SearchStore->setText(QStringLiteral("..."));
    SearchStore->setToolTip(QStringLiteral("浏览仓库列表，选择仓库"));
    CheckDj = named(new QCheckBox(QStringLiteral("单据"), GroupBox1), "Check" + k + "dj");
    Check_dj = named(new QLineEdit(GroupBox1), "Check_" + k + "_dj");
    CheckBh = named(new QCheckBox(QStringLiteral("编号"), GroupBox1), "Check" + k + "bh");
    Check_bh = named(new QLineEdit(GroupBox1), "Check_" + k + "_bh");
    CheckNm = named(new QCheckBox(in ? QStringLiteral("姓      名") : QStringLiteral("姓        名"), GroupBox1),
                    "Check" + k + "nm");
    Check_nm = named(new QLineEdit(GroupBox1), "Check_" + k + "_nm");
    CheckDate = named(new QCheckBox(QStringLiteral("时间"), GroupBox1), "Check" + k + "date");
    Check_date1 = named(new QDateEdit(GroupBox1), "Check_" + k + "_date1");
    Check_date2 = named(new QDateEdit(GroupBox1), "Check_" + k + "_date2");
    for (QDateEdit *d : {Check_date1, Check_date2}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    Label1 = new QLabel(QStringLiteral("--------"), GroupBox1);
    BitBtn1 = named(new QPushButton(QStringLiteral("查询"), GroupBox1), QStringLiteral("BitBtn1"));
    QFont bold = BitBtn1->font();
    bold.setBold(true);
    BitBtn1->setFont(bold);
    // Inbound radios sit inside the group box; outbound ones sit on the window, where resizeEvent
    // places them to the right of the narrower box.
    QWidget *radioParent = in ? static_cast<QWidget *>(GroupBox1) : this;
    RBtn_MX = named(new QRadioButton(QStringLiteral("明细查询"), radioParent), QStringLiteral("RBtn_MX"));
    RBtn_HZ = named(new QRadioButton(QStringLiteral("汇总查询"), radioParent), QStringLiteral("RBtn_HZ"));
    RBtn_MX->setChecked(true);
    BitBtn2 = named(new QPushButton(QStringLiteral("导出"), GroupBox1), QStringLiteral("BitBtn2"));
    BitBtn3 = named(new QPushButton(QStringLiteral("单据打印"), GroupBox1), QStringLiteral("BitBtn3"));
    BitBtn3->setToolTip(QStringLiteral("按照单据打印报表，需要选中某个单据再打印。可进入【系统维护】>>【打印设置】>>%1中设置打印属性。")
                            .arg(in ? QStringLiteral("【入库单打印设置】") : QStringLiteral("【出库单打印设置】")));
    // Outbound uses BitBtn5 here because its BitBtn4 name goes to the receipt button.
    BatchDelete = named(new QPushButton(QStringLiteral("批量删除"), GroupBox1),
                        in ? QStringLiteral("BitBtn4") : QStringLiteral("BitBtn5"));
    if (!in) {
        // Only the outbound window gets a receipt button; inbound leaves ReceiptButton null, which
        // is why its connect and geometry are guarded.
        ReceiptButton = named(new QPushButton(QStringLiteral("小票打印"), GroupBox1), QStringLiteral("BitBtn4"));
        ReceiptButton->setToolTip(QStringLiteral("按照单据打印小票，需要选中某个单据再打印。"));
        // Hidden as designed; [Sys] ShowHiddenFunctions=1 shows it.
        ReceiptButton->setVisible(IniSettings().Read(QStringLiteral("ShowHiddenFunctions")).trimmed() ==
                                  QLatin1String("1"));
    }
    Button1 = named(new QPushButton(QStringLiteral("导入EXCEL"), GroupBox1), QStringLiteral("Button1"));
    Button2 = named(new QPushButton(QStringLiteral("导入TXT"), GroupBox1), QStringLiteral("Button2"));
    BitBtn6 = named(new QPushButton(in ? QStringLiteral("网络同步入库数据") : QStringLiteral("网络同步出库数据"),
                                    GroupBox1),
                    QStringLiteral("BitBtn6"));
    BitBtn6->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    // Starts hidden; a click hands the grid's lines to the peer push start function.
    BitBtn6->hide();

    // Counts are read beside the rows (SetCountsBeside), and Counted then calls ShowTotals, so the
    // status line is filled after the first rows appear.
    Rows = new PagedQueryModel(Session().Db(), this);
    Rows->SetDisplayText(VariantText);
    Rows->setObjectName(in ? QStringLiteral("RK_ADOQuery") : QStringLiteral("CK_ADOQuery"));
    DBGrid1 = named(new DataGrid(this), QStringLiteral("DBGrid1"));
    DBGrid1->setToolTip(QStringLiteral("鼠标右击 可删除/编辑 数据"));
    DBGrid1->SetSource(Rows);
    Rows->SetCountsBeside(true);
    connect(Rows, &PagedQueryModel::Counted, this, &DetailQueryForm::ShowTotals);
    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(QStringLiteral("删除"));
    N2 = PopupMenu1->addAction(QStringLiteral("编辑"));
    N1->setObjectName(QStringLiteral("N1"));
    N2->setObjectName(QStringLiteral("N2"));
    // Right-click opens the delete/edit menu at the click point, mapped from the grid's viewport
    // to screen coordinates.
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });
    StatusBar1 = named(new QLabel(this), QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    ShowReadFailures(DBGrid1->Source(), StatusBar1);
    ShowOrderWaits(DBGrid1, StatusBar1);
    // These buttons are never shown; their slots are called directly, as TickDocumentOnly does
    // with SetMiniClick.
    SetMax = new QPushButton(this);
    SetMini = new QPushButton(this);
    SetMax->hide();
    SetMini->hide();
    // Default folder source is the folder dialog; the member can be replaced, and export stops
    // when it yields a blank folder.
    ChooseFolder = [this] { return vkt::ChooseFolder(this); };

    connect(BitBtn1, &QPushButton::clicked, this, &DetailQueryForm::BitBtn1Click);
    connect(BitBtn6, &QPushButton::clicked, this, &DetailQueryForm::BitBtn6Click);
    connect(BitBtn2, &QPushButton::clicked, this, &DetailQueryForm::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &DetailQueryForm::BitBtn3Click);
    if (ReceiptButton)
        connect(ReceiptButton, &QPushButton::clicked, this, &DetailQueryForm::ReceiptClick);
    connect(BatchDelete, &QPushButton::clicked, this, &DetailQueryForm::BatchDeleteClick);
    connect(Button1, &QPushButton::clicked, this, &DetailQueryForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &DetailQueryForm::Button2Click);
    connect(N1, &QAction::triggered, this, &DetailQueryForm::N1Click);
    connect(N2, &QAction::triggered, this, &DetailQueryForm::N2Click);
    connect(RBtn_MX, &QRadioButton::clicked, this, &DetailQueryForm::RBtn_MXClick);
    connect(RBtn_HZ, &QRadioButton::clicked, this, &DetailQueryForm::RBtn_HZClick);
    connect(DBGrid1, &QAbstractItemView::clicked, this, &DetailQueryForm::DBGrid1CellClick);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &DetailQueryForm::ComboBox1Change);
    connect(SearchStore, &QToolButton::clicked, this, &DetailQueryForm::SearchStoreClick);
    connect(SetMax, &QPushButton::clicked, this, &DetailQueryForm::SetMaxClick);
    connect(SetMini, &QPushButton::clicked, this, &DetailQueryForm::SetMiniClick);
    // Runs after every connect, so its work on the combo is done with signals blocked and does not
    // reach ComboBox1Change.
    FormCreate();
}

void DetailQueryForm::FormCreate()
{
    // Both dates are today and the date filter is ticked, so a first query covers only today's
    // lines.
    const QDate today = QDate::currentDate();
    Check_date1->setDate(today);
    Check_date2->setDate(today);
    CheckDate->setChecked(true);
    const QStringList &fields = GridFields(kind_);
    QList<GridColumn> columns;
    // The first 11 fields take their caption from ColumnCaptions at the same index, falling back
    // to the field name. Later fields show their own name. The third value is false only for "进价",
    // which FormShow turns on when the price right is "show".
    for (int i = 0; i < fields.size(); ++i)
        columns << GridColumn{fields.at(i), i < 11 ? Session().ColumnCaptions.value(i, fields.at(i)) : fields.at(i),
                              fields.at(i) != QStringLiteral("进价")};
    DBGrid1->SetColumns(columns);
    // Blocked so that clearing and setting index 0 do not run ComboBox1Change.
    ComboBox1->blockSignals(true);
    ComboBox1->clear();
    // The combo's index is the index into GridFields used by Filters (productField) and
    // DBGrid1CellClick, so both need GridFields to hold at least these 11 entries in this order.
    for (int i = 0; i < 11; ++i)
        ComboBox1->addItem(Session().ColumnCaptions.value(i, fields.at(i)));
    ComboBox1->setCurrentIndex(0);
    ComboBox1->blockSignals(false);
}

void DetailQueryForm::resizeEvent(QResizeEvent *event)
{
    VktForm::resizeEvent(event);
    const bool in = kind_ == DocumentKind::Inbound;
    const int w = width(), h = height();
    // The outbound box is taller and 122 px narrower than inbound, leaving room at the right for
    // the radio buttons.
    const int boxH = in ? 81 : 89;
    GroupBox1->setGeometry(4, 2, in ? w - 8 : w - 130, boxH);
    // Row one: field, warehouse, document, the buttons; row two: the rest.
    // The outbound box is narrower (its radio buttons stand beside it): its
    // fields give way, so that every button, the peer push's too, lies
    // whole inside the box.
    const int y1 = 20, y2 = 50;
    // Worked inbound: bar 120 gives ckX = 276, the store button at 430, djX = 464, and Check_dj
    // ends at 646. Outbound: bar 100 gives ckX = 256, djX = 434, and Check_dj ends at 586.
    const int bar = in ? 120 : 100, ck = in ? 100 : 90, dj = in ? 130 : 100;
    CheckBar->setGeometry(10, y1, 52, 24);
    ComboBox1->setGeometry(62, y1, 80, 24);
    Check_bar->setGeometry(146, y1, bar, 24);
    const int ckX = 146 + bar + 10;
    CheckCk->setGeometry(ckX, y1, 52, 24);
    Check_ck->setGeometry(ckX + 52, y1, ck, 24);
    SearchStore->setGeometry(ckX + 54 + ck, y1, 24, 24);
    const int djX = ckX + 88 + ck;
    CheckDj->setGeometry(djX, y1, 52, 24);
    Check_dj->setGeometry(djX + 52, y1, dj, 24);
    const int dash = in ? 50 : 30, nm = in ? 100 : 80, nmText = in ? 80 : 62;
    CheckDate->setGeometry(10, y2, 52, 24);
    Check_date1->setGeometry(62, y2, 110, 24);
    Label1->setGeometry(176, y2, dash, 24);
    Check_date2->setGeometry(176 + dash, y2, 110, 24);
    // Inbound bhX = 176 + 50 + 120 = 346, so Check_nm ends at 646. Outbound bhX = 326, so it ends
    // at 588.
    const int bhX = 176 + dash + 120;
    CheckBh->setGeometry(bhX, y2, 52, 24);
    Check_bh->setGeometry(bhX + 52, y2, 62, 24);
    CheckNm->setGeometry(bhX + 120, y2, nm, 24);
    Check_nm->setGeometry(bhX + 120 + nm, y2, nmText, 24);
    // Buttons start 10 px past the further-reaching row: inbound max(646, 646) + 10 = 656,
    // outbound max(586, 588) + 10 = 598.
    const int x = std::max(djX + 52 + dj, bhX + 120 + nm + nmText) + 10;
    BitBtn1->setGeometry(x, y1, 70, 26);
    BitBtn2->setGeometry(x + 76, y1, 70, 26);
    BitBtn3->setGeometry(x + 152, y1, 80, 26);
    BatchDelete->setGeometry(x, y2, 70, 26);
    Button1->setGeometry(x + 76, y2, 80, 26);
    Button2->setGeometry(x + 162, y2, 70, 26);
    if (ReceiptButton)
        ReceiptButton->setGeometry(x + 238, y1, 80, 26);
    // Width is capped at 130 and shrinks so the button ends 6 px inside the box's right edge. For
    // an inbound width of 1084 the box is 1076 and 1076 - 656 - 244 = 176, so the width is 130.
    BitBtn6->setGeometry(x + 238, y2, std::min(130, GroupBox1->width() - x - 244), 26);
    if (in) {
        RBtn_MX->setGeometry(x + 238, y1, 90, 24);
        RBtn_HZ->setGeometry(x + 330, y1, 90, 24);
    } else {
        RBtn_MX->setGeometry(w - 120, 20, 110, 24);
        RBtn_HZ->setGeometry(w - 120, 50, 110, 24);
    }
    // The grid starts 6 px below the box and leaves 28 px at the bottom for the 24 px status bar
    // at h - 24.
    DBGrid1->setGeometry(4, boxH + 6, w - 8, h - boxH - 6 - 28);
    StatusBar1->setGeometry(0, h - 24, w, 24);
    DBGrid1->SizeColumns();
}

void DetailQueryForm::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Only shows from show() run FormShow; spontaneous ones from the window system, such as a
    // restore from minimised, skip it.
    if (!event->spontaneous())
        FormShow();
}

void DetailQueryForm::FormShow()
{
    // The price column is only ever turned visible here, never hidden again.
    if (Session().PriceRight == QLatin1String("show"))
        DBGrid1->SetColumnVisible(QStringLiteral("进价"), true);
    // Delete and edit are greyed for any account that is not the super account.
    if (!IsSuperAccount(Session().CurrentEmployee)) {
        N1->setEnabled(false);
        N2->setEnabled(false);
    }
    DBGrid1->SizeColumns();
    if (kind_ == DocumentKind::Outbound)
        DBGrid1->setFocus();
}

DetailFilters DetailQueryForm::Filters() const
{
    DetailFilters f;
    f.product = CheckBar->isChecked();
    f.productField = ComboBox1->currentIndex();
    f.productText = Check_bar->text();
    f.days = CheckDate->isChecked();
    f.day1 = Check_date1->date();
    f.day2 = Check_date2->date();
    f.warehouse = CheckCk->isChecked();
    f.warehouseText = Check_ck->text();
    f.document = CheckDj->isChecked();
    f.documentText = Check_dj->text();
    f.employeeNo = CheckBh->isChecked();
    f.employeeNoText = Check_bh->text();
    f.employeeName = CheckNm->isChecked();
    f.employeeNameText = Check_nm->text();
    return f;
}

bool DetailQueryForm::Busy()
{
    // A non-empty message for this kind and the push state means the window is busy: the text is
    // shown and the caller stops.
    const QString busy = BusyMessage(kind_, Shared().PeerPush.SyncMode);
    if (busy.isEmpty())
        return false;
    Tell(this, busy);
    return true;
}

bool DetailQueryForm::RunQuery(const DetailFilters &filters)
{
    DbGateway &db = Session().Db();
    // Summary statements are chosen when RBtn_HZ is checked, detail ones otherwise.
    const DetailStatements s = BuildDetailQuery(db.Dialect(), kind_, filters, RBtn_HZ->isChecked());
    // Kept so that a refused statement puts the previous status line back instead of leaving the
    // counting text.
    const QString before = StatusBar1->text();
    // The first rows show at once; the count and the totals come in after
    // (ShowTotals), read beside the event loop on a million lines.
    StatusBar1->setText(kCountingText);
    if (!Rows->SetQuery(s.grid, s.gridValues, s.gridKeys, {{s.totals, s.totalsValues}}, s.gridFirstRows,
                        s.gridByKeys, s.gridByIndex, s.gridKeyEnd)) {
        StatusBar1->setText(before);
        QMessageBox::critical(this, QStringLiteral("错误"), Rows->ErrorText());
        return false;
    }
    // Set only on success, so print and reopen always use the last statement that ran.
    last_ = s;
    DBGrid1->ShowFromTop();
    DBGrid1->setFocus();
    return true;
}

void DetailQueryForm::ShowTotals()
{
    // The count comes from the model's rows. Quantity and amount start from the previous texts,
    // and DetailTotalsFromAnswer fills them from the first side answer.
    DetailTotals t{QString::number(Rows->rowCount()), TotalQuantityText, TotalAmountText};
    DetailTotalsFromAnswer(Rows->SideAnswers().value(0), &t);
    RecordCountText = t.count;
    TotalQuantityText = t.quantity;
    TotalAmountText = t.amount;
    // The stored fields keep the full text for the print job; only this displayed copy is
    // shortened. For example, a quantity ending in "Unknown Err" shows as just "Unknown Err" while
    // TotalQuantityText keeps the whole string.
    DetailTotals shown = t;
    // A figure that could not be read shows the marker alone.
    for (QString *v : {&shown.quantity, &shown.amount})
        if (v->endsWith(QLatin1String("Unknown Err")))
            *v = QStringLiteral("Unknown Err");
    StatusBar1->setText(DetailStatusText(kind_, shown, Session().PriceRight));
}

void DetailQueryForm::TablesReplaced()
{
    // With no open query there is nothing to read again and the status line is left as it is.
    if (!Rows->IsOpen())
        return;
    StatusBar1->setText(kCountingText);
    if (!Rows->Rerun())
        StatusBar1->setText(kSearchAgainText);
}

void DetailQueryForm::BitBtn1Click()
{
    // The requery callbacks of Ui() and the record editor also go through here, so they are held
    // back by the same busy check.
    if (Busy())
        return;
    RunQuery(Filters());
}

void DetailQueryForm::BitBtn6Click()
{
    PeerPushSource source;
    // Mode "2" for inbound and "3" for outbound. The callbacks let the push query again, walk the
    // rows, disable the grid and write the status line. If no Start function is set, a click does
    // nothing.
    source.mode = kind_ == DocumentKind::Inbound ? QStringLiteral("2") : QStringLiteral("3");
    source.runQuery = [this] { return RunQuery(Filters()); };
    source.forEachRow = [this](const std::function<bool(const QSqlRecord &)> &fn) { return Rows->ForEachRow(fn); };
    source.setGridEnabled = [this](bool on) { DBGrid1->setEnabled(on); };
    source.setStatus = [this](const QString &text) { StatusBar1->setText(text); };
    if (Shared().PeerPush.Start)
        Shared().PeerPush.Start(source);
}

void DetailQueryForm::RBtn_MXClick()
{
    // Both radios pass the detail radio's state, so whichever is clicked, the actions follow the
    // detail/summary choice.
    EnableDetailActions(RBtn_MX->isChecked());
}

void DetailQueryForm::RBtn_HZClick()
{
    EnableDetailActions(RBtn_MX->isChecked());
}

void DetailQueryForm::EnableDetailActions(bool enabled)
{
    // The push sends document lines: none from the summary.
    for (QWidget *w : {static_cast<QWidget *>(Button1), static_cast<QWidget *>(Button2),
                       static_cast<QWidget *>(BatchDelete), static_cast<QWidget *>(BitBtn6)})
        w->setEnabled(enabled);
    N1->setEnabled(enabled);
    N2->setEnabled(enabled);
}

void DetailQueryForm::DBGrid1CellClick()
{
    // The product edit gets whichever field the combo currently selects, taken from the clicked
    // row with the warehouse, document and employee values.
    const QString field = GridFields(kind_).value(ComboBox1->currentIndex());
    const bool in = kind_ == DocumentKind::Inbound;
    CopyRowInto(*DBGrid1, {{in ? QStringLiteral("入库仓库") : QStringLiteral("出库仓库"), Check_ck},
                           {in ? QStringLiteral("入库单据") : QStringLiteral("出库单据"), Check_dj},
                           {field, Check_bar},
                           {QStringLiteral("员工编号"), Check_bh},
                           {QStringLiteral("员工姓名"), Check_nm}});
}

void DetailQueryForm::ComboBox1Change()
{
    GuardPriceEntry(Session().PriceRight, ComboBox1->currentIndex(), 5, Check_bar, CheckBar);
}

void DetailQueryForm::SearchStoreClick()
{
    // The pick mode and the caller name ("Form4" inbound, "Form6" outbound) go into the session
    // before the store window is shown. If no TStore window is found, only these fields change.
    Session().StorePickMode = QStringLiteral("SELECT");
    Session().StorePickCaller = kind_ == DocumentKind::Inbound ? QStringLiteral("Form4") : QStringLiteral("Form6");
    if (VktForm *store = VktForm::Find("TStore")) {
        store->show();
        store->raise();
        store->activateWindow();
    }
}

void DetailQueryForm::SetMaxClick()
{
    // Restores normal size; it does not maximise.
    showNormal();
}

void DetailQueryForm::SetMiniClick()
{
    showMinimized();
}

// --- export ---

void DetailQueryForm::BitBtn2Click()
{
    // Runs the query again first, so the export holds the rows of the filters as they stand now;
    // it stops if busy or refused.
    if (Busy() || !RunQuery(Filters()))
        return;
    QString folder = ChooseFolder ? ChooseFolder() : QString();
    if (folder.trimmed().isEmpty())
        return;
    const IniSettings ini;
    QStringList result;
    const QSqlRecord fields = Rows->Fields();
    for (int i = 0; i < fields.count(); ++i)
        result << fields.fieldName(i);
    // The column list comes from the ini setting (or the default), the price right and the field
    // names actually returned; a non-empty refusal ends the export.
    const DetailExportColumns columns = ExportColumnsFor(
        kind_, ini.Read(ExportSettingKey(kind_), DefaultExportColumns()), Session().PriceRight, result);
    if (!columns.refusal.isEmpty()) {
        Tell(this, columns.refusal);
        return;
    }
    ListExport what;
    what.kind = ExportTag(kind_);
    what.fields = columns.fields;
    what.format = ReadExportFormat(ini);
    // The file base is the chosen folder plus the stem and a timestamp to the second, so two
    // exports within one second share a base.
    what.fileBase = QDir(folder.trimmed()).filePath(ExportStem(kind_) + QLatin1Char('-') +
                                                    QDateTime::currentDateTime().toString("yyyyMMddHHmmss"));
    ExportGridRows(this, *DBGrid1, what, StatusBar1, {BitBtn2}, ExportSessionInfo::From(Session()), ini);
    // The totals may have come in while the export ran; it put back the line of before.
    if (Rows->IsCounted())
        ShowTotals();
}

// --- delete, import, edit ---

DetailQueryUi DetailQueryForm::Ui()
{
    DetailQueryUi ui;
    // Any answer other than Yes, including closing the box, counts as No.
    ui.ask = [this](const QString &q) {
        return QMessageBox::information(this, QStringLiteral("提示"), q, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    ui.tell = [this](const QString &t) { Tell(this, t); };
    ui.requery = [this] { BitBtn1Click(); };
    // Reopens the session's shared "KC" view after stock-changing work.
    ui.reopenStock = [] {
        Session().ReopenView(QStringLiteral("KC"));
    };
    ui.progress = [this](int count) {
        // repaint draws at once without running the event loop, which matters because progress is
        // reported while a transaction may be open.
        StatusBar1->setText(ImportProgressText(count));
        StatusBar1->repaint();
    };
    ui.deleting = [this](int lines) {
        StatusBar1->setText(DeleteProgressText(lines));
        StatusBar1->repaint();
    };
    return ui;
}

namespace
{
BarcodeToCodeFn ToCode()
{
    // Copied now: the import cuts on a thread of its own.
    return Session().BarcodeRule();
}
} // namespace

void DetailQueryForm::N1Click()
{
    // The key is the current row's 编号 as text. The whole current record also goes along, so a line
    // changed since the query is not deleted.
    RunOneLineDelete(Session().Db(), kind_, Session().CurrentEmployee,
                     DBGrid1->CurrentValue(QStringLiteral("编号")).toString(), ToCode(), Ui(), DBGrid1->CurrentRecord());
}

void DetailQueryForm::BatchDeleteClick()
{
    // Summary is forced off and the statements come from the filters as they are now, which may
    // differ from the rows shown if the filters changed since the last query.
    const DetailStatements s = BuildDetailQuery(Session().Db().Dialect(), kind_, Filters(), false);
    RunBatchDelete(Session().Db(), kind_, Shared().PeerPush.SyncMode, s.detail, s.detailValues, ToCode(), Ui());
}

void DetailQueryForm::Import(ImportSource source)
{
    RunImportButton(Session().Db(), kind_, source, Shared().PeerPush.SyncMode, DataFolder(),
                    Session().CurrentEmployee, ToCode(), Ui());
}

void DetailQueryForm::Button1Click()
{
    Import(ImportSource::Spreadsheet);
}

void DetailQueryForm::Button2Click()
{
    Import(ImportSource::Text);
}

void DetailQueryForm::N2Click()
{
    // Checked here as well because EnableDetailActions can enable the edit entry again.
    if (!IsSuperAccount(Session().CurrentEmployee)) {
        Tell(this, kNoEditRight);
        return;
    }
    // No current row means nothing to edit.
    if (DBGrid1->CurrentRow() < 0)
        return;
    // After a save, the editor's callback reruns the window's query.
    OpenRecordEditor(kind_ == DocumentKind::Inbound ? QStringLiteral("RK") : QStringLiteral("CK"),
                     DBGrid1->CurrentRecord(), [this] { BitBtn1Click(); });
}

// --- print ---

QString DetailQueryForm::QueryOneDocument()
{
    const QString typed = Check_dj->text().trimmed();
    // A print needs the document filter ticked with non-blank text; otherwise the refusal is shown
    // and an empty string returned.
    if (!CheckDj->isChecked() || typed.isEmpty()) {
        Tell(this, PrintNeedsDocumentText(kind_));
        return QString();
    }
    DetailFilters f = Filters();
    DbGateway &db = Session().Db();
    const QString doc = PrintedDocument(db, kind_, BuildDetailQuery(db.Dialect(), kind_, f, false), typed);
    if (doc.isEmpty()) {
        // Several documents and none exact: a print covers one.
        Tell(this, PrintNeedsDocumentText(kind_));
        return QString();
    }
    // The resolved number replaces the typed text and must match exactly, so the query holds one
    // document's lines.
    f.documentText = doc;
    f.documentExact = true;
    // The print carries the document's totals.
    if (!RunQuery(f) || !Rows->WaitUntilCounted())
        return QString();
    return doc;
}

DetailPrintJob DetailQueryForm::Job(const QString &document) const
{
    // The job copies the current total texts and points at the live rows model and this window;
    // the const_cast only loosens the pointer's type.
    DetailPrintJob job;
    job.kind = kind_;
    job.pageKind = PrintPageKind;
    job.printerIndex = PrintPrinterIndex;
    job.document = document;
    job.totalQuantity = TotalQuantityText;
    job.totalAmount = TotalAmountText;
    job.rows = Rows;
    job.window = const_cast<DetailQueryForm *>(this);
    return job;
}

void DetailQueryForm::BitBtn3Click()
{
    const bool in = kind_ == DocumentKind::Inbound;
    if (Busy())
        return;
    if (!CheckDj->isChecked() || Check_dj->text().trimmed().isEmpty()) {
        Tell(this, PrintNeedsDocumentText(kind_));
        return;
    }
    // Inbound printing shows purchase prices, so the "unshow" price right refuses it before any
    // query runs.
    if (in && Session().PriceRight == QLatin1String("unshow")) {
        Tell(this, kNoPurchasePricePrint);
        return;
    }
    const QString doc = QueryOneDocument();
    if (doc.isEmpty())
        return;
    const IniSettings ini;
    // The printer index is read from RKPrinterIndex or CKPrinterIndex (default "-1") against the
    // number of known printers. The page kind is read against the page-kind count, or 6 when that
    // list is empty.
    PrintPrinterIndex = ReadPrinterIndex(ini.Read(in ? QStringLiteral("RKPrinterIndex") : QStringLiteral("CKPrinterIndex"),
                                                  QStringLiteral("-1")),
                                         int(Shared().PrinterNames.size()));
    PrintPageKind = ReadPageKind(ini.Read(in ? QStringLiteral("RKPrinterPage") : QStringLiteral("CKPrinterPage"),
                                          QStringLiteral("0")),
                                 int(Shared().PageKinds.isEmpty() ? 6 : Shared().PageKinds.size()));
    const DetailPrintHooks &hooks = DetailPrintHooksNow();
    DetailPrintJob job = Job(doc);
    // Page kind 3 goes only to the receipt hook; the shared data set is not reopened, and a
    // refusal is shown.
    if (PrintPageKind == 3) {
        if (hooks.receipt) {
            const QString refusal = hooks.receipt(job);
            if (!refusal.isEmpty())
                Tell(this, refusal);
        }
        return;
    }
    // The report forms and templates print the shared data set of the kind:
    // it gets the one document's lines.  The inbound forms print totals
    // under them, read with the lines: the window's were read earlier, on
    // another connection.
    const auto openLines = [&] {
        return Session().OpenQuery(in ? Session().RK_ADOQuery : Session().CK_ADOQuery, last_.grid, last_.gridValues);
    };
    if (in) {
        // Inbound totals are read again with the lines, and the job takes them in place of the
        // window's own totals.
        DetailTotals printed{RecordCountText, job.totalQuantity, job.totalAmount};
        ReadPrintedLinesAndTotals(Session().Db(), last_, openLines, &printed);
        job.totalQuantity = printed.quantity;
        job.totalAmount = printed.amount;
    } else {
        openLines();
    }
    // Only inbound page kind 2 uses the 58 mm form; outbound kind 2 and every other kind go to the
    // dialog.
    if (PrintPageKind == 2 && in) {
        if (hooks.form58)
            hooks.form58(job);
    } else if (hooks.dialog) {
        hooks.dialog(job);
    }
}

void DetailQueryForm::ReceiptClick()
{
    // The hidden "小票打印": the serial text receipt of the filtered
    // document, whatever page kind is set.
    if (Busy())
        return;
    const QString doc = QueryOneDocument();
    if (doc.isEmpty())
        return;
    const DetailPrintHooks &hooks = DetailPrintHooksNow();
    if (hooks.receipt) {
        const QString refusal = hooks.receipt(Job(doc));
        if (!refusal.isEmpty())
            Tell(this, refusal);
    }
}

void DetailQueryForm::TickDocumentOnly(const QString &number, bool showWindow)
{
    if (showWindow) {
        if (!isVisible())
            show();
        // The window is minimised even when it was just shown, so an entry window's print runs
        // with it out of the way.
        SetMiniClick();
    }
    // The date filter is cleared too, so the document is found whatever its day.
    for (QCheckBox *c : {CheckBar, CheckCk, CheckBh, CheckNm, CheckDate})
        c->setChecked(false);
    CheckDj->setChecked(true);
    Check_dj->setText(number);
}

void DetailQueryForm::PrintDocument(const QString &number, bool showWindow)
{
    TickDocumentOnly(number, showWindow);
    // The print runs with all of BitBtn3Click's checks, the busy guard included.
    BitBtn3Click();
}

void DetailQueryForm::PrintReceipt(const QString &number, bool showWindow)
{
    TickDocumentOnly(number, showWindow);
    ReceiptClick();
}
