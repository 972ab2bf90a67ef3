/*
 * Builds the transfer query window on the shared line query base. Seven ticked filters feed
 * TransferQuery together with the session's YK view SQL. Run executes them unless a transfer task
 * is busy, and keeps the quantity total for the status line and the print. Export, peer push and
 * print each rerun the query through Run, the print with an exact document match. PrintDocument
 * lets the entry window print a saved document by clearing the other filters and reusing
 * Button1Click. The popup menu deletes or edits the current line, then queries again.
 */
#include "transfer_query_window.h"

#include "core/session.h"
#include "core/shared_state.h"
#include "documents/file_import_widget.h"
#include "documents/record_edit.h"
#include "stock/query_line_deletion.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

using namespace vkt;

TForm9 *Form9 = nullptr;

namespace
{
const QStringList kColumns = {"条码",   "名称",   "货号",     "规格",   "型号",   "进价",
                              "售价",   "单位",   "备注一",   "备注二", "备注三", "移库单号",
                              "原仓库", "目的仓库", "数量", "移库时间", "员工编号", "员工姓名"};
// The same kind string is passed to every busy test and to the peer push.
const QString kTransferKind = QStringLiteral("5");
} // namespace

TForm9::TForm9() : VktLineQueryForm(QStringLiteral("移库查询"), Shared().Session->YK_ADOQuery, kColumns, 0)
{
    Form9 = this;
    filterHeight_ = 100;
    AddFieldFilter("CheckBox1", "Edit1", 12, 24);
    // The base's field filter tick and edit are exposed under the names CheckBox1 and Edit1.
    CheckBox1 = fieldTick_;
    Edit1 = fieldText_;
    CheckBox7 = AddTick("CheckBox7", QStringLiteral("单    号"), 330, 24, 70);
    Edit6 = AddEdit("Edit6", 402, 24, 150);
    CheckBox6 = AddTick("CheckBox6", QStringLiteral("时    间"), 570, 24, 70);
    DateTimePicker1 = AddDate("DateTimePicker1", 642, 24);
    DateTimePicker2 = AddDate("DateTimePicker2", 764, 24);
    CheckBox2 = AddTick("CheckBox2", QStringLiteral("原仓库"), 12, 60, 70);
    Edit2 = AddEdit("Edit2", 84, 60, 110);
    CheckBox3 = AddTick("CheckBox3", QStringLiteral("目的仓库    "), 206, 60, 90);
    Edit3 = AddEdit("Edit3", 298, 60, 110);
    CheckBox4 = AddTick("CheckBox4", QStringLiteral("编     号"), 426, 60, 80);
    Edit4 = AddEdit("Edit4", 508, 60, 90);
    CheckBox5 = AddTick("CheckBox5", QStringLiteral("姓     名"), 612, 60, 80);
    Edit5 = AddEdit("Edit5", 694, 60, 100);
    BitBtn1 = AddButton("BitBtn1", QStringLiteral("查询"), GroupBox1);
    BitBtn1->setGeometry(900, 56, 100, 32);

    Button1 = AddButton("Button1", QStringLiteral("单据打印"), this);
    BitBtn2 = AddButton("BitBtn2", QStringLiteral("导出"), this);
    Button2 = AddButton("Button2", QStringLiteral("导入EXCEL"), this);
    Button3 = AddButton("Button3", QStringLiteral("导入TXT"), this);
    BitBtn3 = AddButton("BitBtn3", QStringLiteral("网络同步移库数据"), this);
    BitBtn2->setEnabled(true);
    BitBtn3->hide();

    N2 = PopupMenu1->addAction(QStringLiteral("编辑"));
    N2->setObjectName(QStringLiteral("N2"));
    // Five grid columns are paired with the filter edits of the same meaning.
    rowCopies_ = {{QStringLiteral("移库单号"), Edit6}, {QStringLiteral("原仓库"), Edit2},
                  {QStringLiteral("目的仓库"), Edit3}, {QStringLiteral("员工编号"), Edit4},
                  {QStringLiteral("员工姓名"), Edit5}};

    connect(BitBtn1, &QPushButton::clicked, this, &TForm9::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm9::BitBtn2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm9::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm9::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm9::Button3Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm9::BitBtn3Click);
    connect(N1, &QAction::triggered, this, &TForm9::N1Click);
    connect(N2, &QAction::triggered, this, &TForm9::N2Click);
}

QueryStatements TForm9::Statements(DocumentMatch match) const
{
    const LoginSession &s = *Shared().Session;
    // The filters are listed as field, number, time span, source, target, employee number and
    // employee name; match changes only how the document number compares.
    return TransferQuery(s.ADOConnection1->Dialect(), s.ViewSql.value(QStringLiteral("YK")),
                         {ChosenField(), Text(CheckBox7, Edit6), Days(CheckBox6, DateTimePicker1, DateTimePicker2),
                          Text(CheckBox2, Edit2), Text(CheckBox3, Edit3), Text(CheckBox4, Edit4),
                          Text(CheckBox5, Edit5)},
                         match);
}

bool TForm9::Run(DocumentMatch match)
{
    if (RefusedWhileBusy(kTransferKind))
        return false;
    // The one side total, 总数量, becomes TotalQuantityText, which is then also the total handed to
    // the print.
    return RunQuery(Statements(match), {QStringLiteral("总数量")}, [this](int rows, const QStringList &totals) {
        TotalQuantityText = totals.value(0);
        ShowStatus(TransferSummary(rows, TotalQuantityText));
    });
}

void TForm9::BitBtn1Click()
{
    Run(DocumentMatch::Contains);
}

void TForm9::BitBtn2Click()
{
    // The busy test comes before the folder and the export, so a busy transfer task stops the
    // export before anything runs.
    if (RefusedWhileBusy(kTransferKind))
        return;
    ExportFixed(QStringLiteral("YK"), QStringLiteral("移库表"), [this]() { return Run(DocumentMatch::Contains); },
                BitBtn2);
}

void TForm9::BitBtn3Click()
{
    // The run's own busy test comes first: its query would refuse with the busy text.
    PushShownLines(kTransferKind, [this] { return Run(DocumentMatch::Contains); });
}

void TForm9::Button1Click()
{
    if (RefusedWhileBusy(kTransferKind))
        return;
    // ReadyToPrint receives the number tick and text and a rerun with an exact match, so that only
    // that document's lines stand behind the print.
    if (!ReadyToPrint(CheckBox7->isChecked(), Edit6->text(), TransferNeedsDocumentText(),
                      [this]() { return Run(DocumentMatch::Exact); }, PrintDocKind::YK))
        return;
    // The total handed to the dialog is the one from the last run.
    if (ShowPrint)
        ShowPrint(PrintPageKind, PrintPrinterIndex, TotalQuantityText);
}

void TForm9::Button2Click()
{
    ImportDocumentFile(this, StatusBar1, FileImportKind::Transfer, ImportSource::Spreadsheet);
}

void TForm9::Button3Click()
{
    ImportDocumentFile(this, StatusBar1, FileImportKind::Transfer, ImportSource::Text);
}

void TForm9::PrintDocument(const QString &number)
{
    show();
    SetMiniClick();
    // Every filter but the document number is cleared, so the print run finds only the saved
    // document.
    for (QCheckBox *c : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6})
        c->setChecked(false);
    CheckBox7->setChecked(true);
    Edit6->setText(number);
    Button1Click();
}

void TForm9::N1Click()
{
    LoginSession &s = *Shared().Session;
    // The delete receives the line's key and the shown record, and maps barcodes to codes through
    // the session; afterwards the query runs again.
    DeleteCurrentLine(
        [&s](qint64 key, const QSqlRecord &shown) {
            return DeleteTransferLine(
                s.Db(), key, [&s](const QString &barcode) { return s.BarcodeToCode(barcode); }, shown);
        },
        [this]() { BitBtn1Click(); });
}

void TForm9::N2Click()
{
    // After an edit the query runs again with the current filters, so the grid shows the corrected
    // line.
    EditCurrentLine(kEditTransfer, [this]() { BitBtn1Click(); });
}
