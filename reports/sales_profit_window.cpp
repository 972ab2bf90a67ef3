/*
 * Builds the sales profit window: a filter row of four tick-and-field pairs, a query button and an
 * export hook button over the inherited grid. Statements turns the filters into SalesFilters for
 * SalesQuery, and BitBtn1Click opens the grid counted with SalesTotals and SalesStatus. Both the
 * query and FormShow leave out cost and profit unless the session's price right is "show". A click
 * copies the row's document and employee into the filter edits. A double click hands the document
 * number to ShowDocument.
 */
#include "sales_profit_window.h"

#include "core/list_frame_widget.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "db/paged_query_model.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace vkt;

TForm21 *Form21 = nullptr;

namespace
{
const QStringList kColumns = {"出库单据", "成本", "销售额", "利润", "时间", "员工编号", "员工姓名"};
} // namespace

TForm21::TForm21()
    : VktFigureForm(QStringLiteral("销售利润查询"), kColumns, {QStringLiteral("成本"), QStringLiteral("利润")})
{
    Form21 = this;
    filterHeight_ = 64;
    GroupBox1->setTitle(QStringLiteral("内容查找"));
    // Every helper makes its control inside GroupBox1 on the one filter row (y 24, 26 high) and
    // gives it the form's field name.
    auto tick = [this](const char *name, const QString &caption, int x, int w) {
        auto *c = new QCheckBox(caption, GroupBox1);
        c->setObjectName(QString::fromUtf8(name));
        c->setGeometry(x, 24, w, 26);
        return c;
    };
    auto edit = [this](const char *name, int x, int w) {
        auto *e = new QLineEdit(GroupBox1);
        e->setObjectName(QString::fromUtf8(name));
        e->setGeometry(x, 24, w, 26);
        return e;
    };
    // Both pickers start at today's date, with a calendar popup and the yyyy-MM-dd form.
    auto date = [this](const char *name, int x) {
        auto *d = new QDateEdit(QDate::currentDate(), GroupBox1);
        d->setObjectName(QString::fromUtf8(name));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        d->setGeometry(x, 24, 116, 26);
        return d;
    };
    CheckBox1 = tick("CheckBox1", QStringLiteral("出库单据"), 12, 80);
    Edit1 = edit("Edit1", 94, 130);
    CheckBox2 = tick("CheckBox2", QStringLiteral("时间"), 238, 56);
    DateTimePicker1 = date("DateTimePicker1", 296);
    DateTimePicker2 = date("DateTimePicker2", 416);
    CheckBox3 = tick("CheckBox3", QStringLiteral("员工编号"), 546, 80);
    Edit3 = edit("Edit3", 628, 80);
    CheckBox4 = tick("CheckBox4", QStringLiteral("员工姓名"), 722, 80);
    Edit4 = edit("Edit4", 804, 90);
    BitBtn1 = AddButton("BitBtn1", QStringLiteral("查询"), GroupBox1);
    BitBtn1->setGeometry(910, 21, 100, 32);
    // The export is whatever the shell puts in the BitBtn2Click hook.
    BitBtn2 = AddHookButton("BitBtn2", QStringLiteral("导出"), &BitBtn2Click);

    connect(BitBtn1, &QPushButton::clicked, this, &TForm21::BitBtn1Click);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, &TForm21::DBGrid1DblClick);
    connect(DBGrid1, &QAbstractItemView::clicked, this, &TForm21::CellClick);
}

void TForm21::FormShow()
{
    // The base FormShow runs first. SizeColumns comes after the visibility change, so the widths
    // are set for the columns still shown.
    VktFigureForm::FormShow();
    // Profit is sales minus cost: it shows only with the cost.
    const bool price = Shared().Session->PriceRight == QLatin1String("show");
    DBGrid1->SetColumnVisible(QStringLiteral("成本"), price);
    DBGrid1->SetColumnVisible(QStringLiteral("利润"), price);
    DBGrid1->SizeColumns();
}

FigureStatements TForm21::Statements() const
{
    const LoginSession &s = *Shared().Session;
    // Each filter goes in with its tick. SalesQuery trims the texts and adds no condition for a
    // part whose tick is off.
    SalesFilters f;
    f.documentOn = CheckBox1->isChecked();
    f.document = Edit1->text();
    f.dateOn = CheckBox2->isChecked();
    f.first = DateTimePicker1->date();
    f.last = DateTimePicker2->date();
    f.employeeOn = CheckBox3->isChecked();
    f.employee = Edit3->text();
    f.nameOn = CheckBox4->isChecked();
    f.name = Edit4->text();
    return SalesQuery(s.ADOConnection1->Dialect(), s.ViewSql.value(QStringLiteral("XSTJ")), f);
}

bool TForm21::BitBtn1Click()
{
    LoginSession &s = *Shared().Session;
    const bool showsPrice = s.PriceRight == QLatin1String("show");
    // A failed open returns false and leaves the focus where it was. showsPrice decides whether
    // the status line carries cost and profit.
    if (!OpenGridCounted(Statements(), SalesTotals(), SalesStatus, showsPrice))
        return false;
    DBGrid1->setFocus();
    return true;
}

void TForm21::DBGrid1DblClick()
{
    // A row below zero means none is current, for example an empty result, so nothing is opened.
    if (DBGrid1->CurrentRow() < 0)
        return;
    const QString document = DBGrid1->CurrentValue(QStringLiteral("出库单据")).toString();
    // While the shell has not set ShowDocument, a double click does nothing.
    if (ShowDocument)
        ShowDocument(document);
}

void TForm21::CellClick()
{
    if (DBGrid1->CurrentRow() < 0)
        return;
    // Fills Edit1, Edit3 and Edit4 with the clicked row's document, employee number and name,
    // ready for another query. The ticks and date pickers are left as they are.
    CopyRowInto(*DBGrid1, {{QStringLiteral("出库单据"), Edit1},
                           {QStringLiteral("员工编号"), Edit3},
                           {QStringLiteral("员工姓名"), Edit4}});
}
