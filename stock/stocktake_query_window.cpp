/*
 * A stocktake line query window on VktLineQueryForm. The filter ticks and edits feed Statements,
 * which builds the statements over the session's PD view, and Run executes them and keeps the
 * total quantity for the status line and for printing. The buttons export, print, import and push
 * the shown lines. Delete and edit from the popup menu act on the current line and then query
 * again, and they are enabled only for the super account.
 */
#include "stocktake_query_window.h"

#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "documents/file_import_widget.h"
#include "documents/record_edit.h"
#include "stock/query_line_deletion.h"
#include "stock/stocktake_export.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

using namespace vkt;

// Set by the constructor to the window built last.
TForm34 *Form34 = nullptr;

namespace
{
// The grid's seventeen columns, in display order.
const QStringList kColumns = {"条码", "名称", "货号", "规格", "型号", "进价", "售价", "单位", "备注一",
                              "备注二", "备注三", "盘点库存", "盘点时间", "仓库", "单号", "员工编号", "员工姓名"};
} // namespace

TForm34::TForm34() : VktLineQueryForm(QStringLiteral("盘点明细查询"), Shared().Session->PD_ADOQuery, kColumns, 0)
{
    Form34 = this;
    filterHeight_ = 100;
    // AddFieldFilter leaves its tick and text in fieldTick_ and fieldText_, and they are read
    // right after into the named members.
    AddFieldFilter("CheckPDbar", "Check_PD_bar", 12, 24);
    CheckPDbar = fieldTick_;
    Check_PD_bar = fieldText_;
    CheckPDdate = AddTick("CheckPDdate", QStringLiteral("时间"), 330, 24, 56);
    // The time filter starts ticked.
    CheckPDdate->setChecked(true);
    Check_PD_date1 = AddDate("Check_PD_date1", 388, 24);
    Check_PD_date2 = AddDate("Check_PD_date2", 510, 24);
    CheckPDck = AddTick("CheckPDck", QStringLiteral("仓库"), 640, 24, 56);
    Check_PD_ck = AddEdit("Check_PD_ck", 698, 24, 120);
    SpeedButton1 = new QToolButton(GroupBox1);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("..."));
    SpeedButton1->setToolTip(QStringLiteral("浏览仓库列表，选择仓库"));
    SpeedButton1->setGeometry(820, 24, 28, 26);
    CheckPDdj = AddTick("CheckPDdj", QStringLiteral("单据"), 12, 60, 56);
    Check_PD_dj = AddEdit("Check_PD_dj", 70, 60, 160);
    CheckPDbh = AddTick("CheckPDbh", QStringLiteral("编号"), 250, 60, 56);
    Check_PD_bh = AddEdit("Check_PD_bh", 308, 60, 100);
    CheckPDnm = AddTick("CheckPDnm", QStringLiteral("姓      名"), 430, 60, 90);
    Check_PD_nm = AddEdit("Check_PD_nm", 522, 60, 100);
    Button1 = AddButton("Button1", QStringLiteral("查询"), GroupBox1);
    Button1->setGeometry(900, 56, 100, 32);
    QFont bold = Button1->font();
    bold.setBold(true);
    Button1->setFont(bold);

    Button3 = AddButton("Button3", QStringLiteral("单据打印"), this);
    Button2 = AddButton("Button2", QStringLiteral("导出"), this);
    Button4 = AddButton("Button4", QStringLiteral("导入EXCEL"), this);
    Button5 = AddButton("Button5", QStringLiteral("导入TXT"), this);
    BitBtn1 = AddButton("BitBtn1", QStringLiteral("网络同步盘点数据"), this);
    // Hidden here, so the push button is not offered until the push window shows it.
    BitBtn1->hide(); // shown by the push window

    N2 = PopupMenu1->addAction(QStringLiteral("编辑"));
    N2->setObjectName(QStringLiteral("N2"));
    // Pairs four grid columns with the edits of the same filters.
    rowCopies_ = {{QStringLiteral("仓库"), Check_PD_ck},
                  {QStringLiteral("单号"), Check_PD_dj},
                  {QStringLiteral("员工编号"), Check_PD_bh},
                  {QStringLiteral("员工姓名"), Check_PD_nm}};

    connect(Button1, &QPushButton::clicked, this, &TForm34::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm34::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm34::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm34::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm34::Button5Click);
    // Pushes under "4" and re-runs the query with a contains match.
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { PushShownLines(QStringLiteral("4"), [this] { return Run(DocumentMatch::Contains); }); });
    connect(N1, &QAction::triggered, this, &TForm34::N1Click);
    connect(N2, &QAction::triggered, this, &TForm34::N2Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm34::SpeedButton1Click);
}

void TForm34::FormShow()
{
    VktLineQueryForm::FormShow();
    // The base's show runs first; for any account that is not super, delete and edit are then
    // disabled.
    if (!IsSuperAccount(Shared().Session->CurrentEmployee)) {
        N1->setEnabled(false);
        N2->setEnabled(false);
    }
}

QueryStatements TForm34::Statements(DocumentMatch match) const
{
    const LoginSession &s = *Shared().Session;
    // Six filters in a fixed order, built with the connection's dialect and the session's PD view
    // text.
    return StocktakeQuery(s.ADOConnection1->Dialect(), s.ViewSql.value(QStringLiteral("PD")),
                          {ChosenField(), Days(CheckPDdate, Check_PD_date1, Check_PD_date2), Text(CheckPDck, Check_PD_ck),
                           Text(CheckPDdj, Check_PD_dj), Text(CheckPDbh, Check_PD_bh), Text(CheckPDnm, Check_PD_nm)},
                          match);
}

bool TForm34::Run(DocumentMatch match)
{
    // The query asks for one total. Its first value, or an empty text when none comes back, is
    // kept for the status line and for printing.
    return RunQuery(Statements(match), {QStringLiteral("总数量")}, [this](int rows, const QStringList &totals) {
        TotalQuantityText = totals.value(0);
        ShowStatus(StocktakeSummary(rows, TotalQuantityText));
    });
}

void TForm34::Button1Click()
{
    Run(DocumentMatch::Contains);
}

void TForm34::Button2Click()
{
    // The export is refused while a "4" job is busy.
    if (RefusedWhileBusy(QStringLiteral("4")))
        return;
    // The plan uses the session's price right, so "unshow" refuses a list that names 进价.
    ExportRows([this]() { return Run(DocumentMatch::Contains); },
               [](const QString &folder, const IniSettings &ini) {
                   return PlanStocktakeExport(ini, Shared().Session->PriceRight, folder, QDateTime::currentDateTime());
               },
               Button2);
}

void TForm34::Button3Click()
{
    if (RefusedWhileBusy(QStringLiteral("4")))
        return;
    // Printing re-runs with an exact document match, so TotalQuantityText holds that document's
    // total when it is passed on.
    if (!ReadyToPrint(CheckPDdj->isChecked(), Check_PD_dj->text(), StocktakeNeedsDocumentText(),
                      [this]() { return Run(DocumentMatch::Exact); }, PrintDocKind::PD))
        return;
    if (ShowPrint)
        ShowPrint(PrintPageKind, PrintPrinterIndex, TotalQuantityText);
}

void TForm34::Button4Click()
{
    // The same stocktake import as Button5, here from a spreadsheet.
    ImportDocumentFile(this, StatusBar1, FileImportKind::Stocktake, ImportSource::Spreadsheet);
}

void TForm34::Button5Click()
{
    ImportDocumentFile(this, StatusBar1, FileImportKind::Stocktake, ImportSource::Text);
}

void TForm34::N1Click()
{
    LoginSession &s = *Shared().Session;
    // Deletes by key and shown record, resolving barcodes through the session, then queries again.
    DeleteCurrentLine(
        [&s](qint64 key, const QSqlRecord &shown) {
            return DeleteStocktakeLine(
                s.Db(), key, [&s](const QString &barcode) { return s.BarcodeToCode(barcode); }, shown);
        },
        [this]() { Button1Click(); });
}

void TForm34::N2Click()
{
    // Edits the current line as a stocktake line and queries again afterwards.
    EditCurrentLine(kEditStocktake, [this]() { Button1Click(); });
}

void TForm34::SpeedButton1Click()
{
    // Mode and caller tell the chooser to answer Form34; if no TStore form exists, nothing opens.
    Shared().Session->StorePickMode = kPickSelect;
    Shared().Session->StorePickCaller = QStringLiteral("Form34");
    // The chooser is the warehouse list, found by its class.
    if (VktForm *chooser = VktForm::Find("TStore")) {
        chooser->show();
        chooser->raise();
    }
}
