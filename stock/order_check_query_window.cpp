/*
 * Runs the order check query window: the constructor lays out the field, date, document and
 * employee filters and the three quick-view buttons, and the handlers turn the filters into
 * OrderCheckQuery statements run through RunQuery. Main queries store the two totals that the
 * print hands on; quick views ignore the filters and keep those totals. PrintDocument reuses the
 * print for the entry window by narrowing the filters to one order number.
 */
#include "order_check_query_window.h"

#include "core/session.h"
#include "core/shared_state.h"
#include "stock/query_line_deletion.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

using namespace vkt;

TForm10 *Form10 = nullptr;

namespace
{
// Seventeen columns; with the first product column at 1, 条码 to 备注三 (indexes 1 to 11) are the
// eleven product fields, leaving 单据 at 0 and the quantities, time and employee after them.
const QStringList kColumns = {"单据",   "条码",   "名称",   "货号",     "规格",     "型号",
                              "进价",   "售价",   "单位",   "备注一",   "备注二",   "备注三",
                              "应扫数量", "已扫数量", "时间", "员工编号", "员工姓名"};
// These must match the aliases 应扫总数量 and 已扫总数量 that OrderCheckQuery and OrderCheckQuickQuery give
// their totals.
const QStringList kTotals = {QStringLiteral("应扫总数量"), QStringLiteral("已扫总数量")};
} // namespace

TForm10::TForm10() : VktLineQueryForm(QStringLiteral("验单查询"), Shared().Session->YD_ADOQuery, kColumns, 1)
{
    Form10 = this;
    // Lower than the base's 120 because this window's filters take two rows, at y 24 and y 60.
    filterHeight_ = 100;
    AddFieldFilter("CheckBox1", "Edit1", 12, 24);
    CheckBox1 = fieldTick_;
    Edit1 = fieldText_;
    CheckBox5 = AddTick("CheckBox5", QStringLiteral("时间"), 330, 24, 56);
    DateTimePicker1 = AddDate("DateTimePicker1", 388, 24);
    DateTimePicker2 = AddDate("DateTimePicker2", 510, 24);
    CheckBox2 = AddTick("CheckBox2", QStringLiteral("单据"), 640, 24, 56);
    Edit2 = AddEdit("Edit2", 698, 24, 150);
    CheckBox3 = AddTick("CheckBox3", QStringLiteral("员工编号"), 12, 60, 80);
    Edit3 = AddEdit("Edit3", 94, 60, 100);
    CheckBox4 = AddTick("CheckBox4", QStringLiteral("员工姓名"), 210, 60, 80);
    Edit4 = AddEdit("Edit4", 292, 60, 100);
    Label1 = new QLabel(QStringLiteral("查看验单结果："), GroupBox1);
    Label1->setGeometry(420, 60, 100, 26);
    BitBtn3 = AddButton("BitBtn3", QStringLiteral("应扫=已扫"), GroupBox1);
    BitBtn3->setGeometry(520, 58, 90, 30);
    BitBtn4 = AddButton("BitBtn4", QStringLiteral("应扫>已扫"), GroupBox1);
    BitBtn4->setGeometry(614, 58, 90, 30);
    BitBtn5 = AddButton("BitBtn5", QStringLiteral("应扫<已扫"), GroupBox1);
    BitBtn5->setGeometry(708, 58, 90, 30);
    BitBtn1 = AddButton("BitBtn1", QStringLiteral("查询"), GroupBox1);
    BitBtn1->setGeometry(900, 56, 100, 32);

    Button1 = AddButton("Button1", QStringLiteral("单据打印"), this);
    Button1->setToolTip(QStringLiteral("按照单据打印报表，需要选中某个单据再打印。可进入【系统维护】>>【打印设置】>>【验单打"
                                       "印设置】中设置打印属性。"));
    BitBtn2 = AddButton("BitBtn2", QStringLiteral("导出"), this);

    rowCopies_ = {{QStringLiteral("单据"), Edit2}, {QStringLiteral("员工编号"), Edit3}, {QStringLiteral("员工姓名"), Edit4}};

    connect(BitBtn1, &QPushButton::clicked, this, &TForm10::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm10::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm10::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TForm10::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TForm10::BitBtn5Click);
    connect(Button1, &QPushButton::clicked, this, &TForm10::Button1Click);
    connect(N1, &QAction::triggered, this, &TForm10::N1Click);
}

QueryStatements TForm10::Statements(DocumentMatch match) const
{
    // The braces fill OrderCheckFilters in member order: field, date, document, employee number,
    // employee name; the last three are all TextFilter, so reordering either side would swap
    // filters without a compile error.
    return OrderCheckQuery(Shared().Session->ADOConnection1->Dialect(),
                           {ChosenField(), Days(CheckBox5, DateTimePicker1, DateTimePicker2), Text(CheckBox2, Edit2),
                            Text(CheckBox3, Edit3), Text(CheckBox4, Edit4)},
                           match);
}

bool TForm10::Run(DocumentMatch match)
{
    return RunQuery(Statements(match), kTotals, [this](int rows, const QStringList &totals) {
        ExpectedTotalText = totals.value(0);
        ScannedTotalText = totals.value(1);
        ShowStatus(OrderCheckSummary(rows, ExpectedTotalText, ScannedTotalText));
    });
}

void TForm10::BitBtn1Click()
{
    Run(DocumentMatch::Contains);
}

void TForm10::BitBtn2Click()
{
    ExportFixed(QStringLiteral("YD"), QStringLiteral("验单表"), [this]() { return Run(DocumentMatch::Contains); },
                BitBtn2);
}

// The quick views leave the totals of the last main query to the print.
void TForm10::Quick(CheckResult which)
{
    // OrderCheckQuickQuery takes no filters, so the boxes above do not narrow these views.
    RunQuery(OrderCheckQuickQuery(which), kTotals, [this](int rows, const QStringList &totals) {
        ShowStatus(OrderCheckQuickSummary(rows, totals.value(0), totals.value(1)));
    });
}

void TForm10::BitBtn3Click()
{
    Quick(CheckResult::Complete);
}

void TForm10::BitBtn4Click()
{
    Quick(CheckResult::Short);
}

void TForm10::BitBtn5Click()
{
    Quick(CheckResult::Over);
}

void TForm10::Button1Click()
{
    if (!ReadyToPrint(CheckBox2->isChecked(), Edit2->text(), OrderCheckNeedsDocumentText(),
                      [this]() { return Run(DocumentMatch::Exact); }, PrintDocKind::YD))
        return;
    // Without ShowPrint set, the checks still run but no dialog opens; the totals handed are the
    // texts Run last stored.
    if (ShowPrint)
        ShowPrint(PrintPageKind, PrintPrinterIndex, ExpectedTotalText, ScannedTotalText);
}

void TForm10::PrintDocument(const QString &number)
{
    show();
    SetMiniClick();
    // Every other filter is cleared so the exact run in Button1Click matches on the number alone.
    for (QCheckBox *c : {CheckBox1, CheckBox3, CheckBox4, CheckBox5})
        c->setChecked(false);
    CheckBox2->setChecked(true);
    Edit2->setText(number);
    Button1Click();
}

void TForm10::N1Click()
{
    // Order lines move no stock, so the confirmed grid row is ignored and no stale check is made;
    // afterwards the main search runs again with Contains.
    DeleteCurrentLine([](qint64 key, const QSqlRecord &) { return DeleteOrderLine(Shared().Session->Db(), key); },
                      [this]() { BitBtn1Click(); });
}
