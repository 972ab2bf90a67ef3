/*
 * Builds the stocktake statistics window. Four radio buttons pick a view: summary, surplus, loss
 * or missed. BitBtn1Click turns the checked view into statements from the session's PDTJ and
 * KC_PDTJ view SQL, loads the rows into PDTJ_Query with the totals read alongside, and writes the
 * row count and the counted and book totals into the status line. UpdataINVClick switches to the
 * summary, runs it again and hands both totals to the shell's stock update dialog. FormShow
 * applies the login's captions once and the price and stock rights on every show.
 */
#include "stocktake_statistics_window.h"

#include "core/folder_chooser_widget.h"
#include "core/list_frame_widget.h"
#include "core/number_format.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "db/paged_query_model.h"
#include "stock/stock_update.h"

#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

using namespace vkt;

TForm7 *Form7 = nullptr;

namespace
{
const QStringList kColumns = {"条码", "名称",   "货号",   "规格",   "型号",     "进价", "售价",
                              "单位", "备注一", "备注二", "备注三", "盘点库存", "库存", "仓库"};
const QString kStockColumn = QStringLiteral("库存");
const QString kPriceColumn = QStringLiteral("进价");

// Only the 库存 column gets a title of its own, 实际库存; every other field is titled by its own name.
QString Title(const QString &field)
{
    return field == kStockColumn ? QStringLiteral("实际库存") : field;
}
} // namespace

TForm7::TForm7() : VktForm(QStringLiteral("盘点统计表"))
{
    ChooseFolder = [this]() { return vkt::ChooseFolder(this); };
    Form7 = this;
    resize(1100, 640);
    setMinimumSize(860, 460);
    auto *box = new QGroupBox(this);
    box->setObjectName(QStringLiteral("GroupBox1"));
    box->setGeometry(8, 4, 1084, 56);
    auto radio = [box](const char *name, const QString &caption, int x) {
        auto *r = new QRadioButton(caption, box);
        r->setObjectName(QString::fromUtf8(name));
        r->setGeometry(x, 16, 110, 28);
        return r;
    };
    RadioButton1 = radio("RadioButton1", QStringLiteral("盘点汇总表"), 16);
    RadioButton2 = radio("RadioButton2", QStringLiteral("盘盈表"), 136);
    RadioButton3 = radio("RadioButton3", QStringLiteral("盘亏表"), 256);
    RadioButton4 = radio("RadioButton4", QStringLiteral("漏盘表"), 376);
    RadioButton1->setChecked(true);
    auto button = [box](const char *name, const QString &caption, int x) {
        auto *b = new QPushButton(caption, box);
        b->setObjectName(QString::fromUtf8(name));
        b->setGeometry(x, 14, 100, 32);
        return b;
    };
    BitBtn1 = button("BitBtn1", QStringLiteral("查询"), 520);
    BitBtn2 = button("BitBtn2", QStringLiteral("导出"), 630);
    UpdataINV = button("UpdataINV", QStringLiteral("更新库存"), 740);
    UpdataINV->setToolTip(kStockUpdateHint);
    BitBtn2->setEnabled(false);

    PDTJ_Query = new PagedQueryModel(Shared().Session->Db(), this);
    PDTJ_Query->SetDisplayText(VariantText);
    DBGrid1 = new DataGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetSource(PDTJ_Query);
    QList<GridColumn> columns;
    for (const QString &c : kColumns)
        columns.append({c, Title(c), c != kPriceColumn && c != kStockColumn});
    DBGrid1->SetColumns(columns);

    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);

    connect(BitBtn1, &QPushButton::clicked, this, &TForm7::BitBtn1Click);
    connect(UpdataINV, &QPushButton::clicked, this, &TForm7::UpdataINVClick);
    // The export is a callback the shell may set after construction, so the click is forwarded
    // through a lambda that tests it at click time.
    connect(BitBtn2, &QPushButton::clicked, this, [this]() {
        if (BitBtn2Click)
            BitBtn2Click();
    });
}

StocktakeView TForm7::CurrentView() const
{
    if (RadioButton1->isChecked())
        return StocktakeView::Summary;
    if (RadioButton2->isChecked())
        return StocktakeView::Surplus;
    if (RadioButton3->isChecked())
        return StocktakeView::Loss;
    return StocktakeView::Missed;
}

QueryStatements TForm7::Statements() const
{
    const LoginSession &s = *Shared().Session;
    return StocktakeViewQuery(CurrentView(), s.ViewSql.value(QStringLiteral("PDTJ")),
                              s.ViewSql.value(QStringLiteral("KC_PDTJ")));
}

bool TForm7::BitBtn1Click()
{
    LoginSession &s = *Shared().Session;
    const QueryStatements q = Statements();
    // The totals are read with the count, from the same snapshot.
    if (!PDTJ_Query->SetQuery(q.data, q.values, {QStringLiteral("编号")}, {{q.totals, q.values}})) {
        // The error text is taken before the previous statements are reopened on the same model.
        const QString error = PDTJ_Query->ErrorText();
        // The grid shows again the rows it showed before.
        if (!shown_.data.isEmpty())
            s.OpenQuery(PDTJ_Query, shown_.data, shown_.values, {QStringLiteral("编号")});
        QMessageBox::critical(this, QStringLiteral("错误"), error);
        return false;
    }
    // shown_ changes only after a successful query, so a later failure falls back to the last rows
    // that ran.
    shown_ = q;
    const bool counted = PDTJ_Query->WaitUntilCounted();
    // When the count does not finish, rows is -1 and is passed to the status text as it is.
    const int rows = counted ? PDTJ_Query->rowCount() : -1;
    const TotalsRead t = TotalsFromAnswer(PDTJ_Query->SideAnswers().value(0), StocktakeViewTotals());
    // If the totals answer cannot be read, both totals show kUnknownErr rather than the figures of
    // an earlier run.
    CountedTotalText = t.ok ? t.texts.value(0) : kUnknownErr;
    BookTotalText = t.ok ? t.texts.value(1) : kUnknownErr;
    DBGrid1->ShowFromTop();
    StatusBar1->setText(
        StocktakeStatisticsStatus(rows, CountedTotalText, BookTotalText, s.StockRight == QLatin1String("show")));
    DBGrid1->setFocus();
    return true;
}

void TForm7::TablesReplaced()
{
    // Only a query that has been opened is run again, so a window that was never queried stays
    // empty.
    if (PDTJ_Query->IsOpen())
        BitBtn1Click();
}

void TForm7::UpdataINVClick()
{
    // Only a super account may update stock; the employee name is trimmed before the test.
    if (!IsSuperAccount(Shared().Session->CurrentEmployee.trimmed())) {
        QMessageBox::information(this, QStringLiteral("提示"), kStockUpdateNoRight);
        return;
    }
    // The update works from the summary, so that view is checked before the query runs; a failed
    // query has already shown its error and stops here.
    RadioButton1->setChecked(true);
    if (!BitBtn1Click())
        return;
    // An empty summary means nothing was counted, so there is nothing to update.
    if (PDTJ_Query->rowCount() == 0) {
        QMessageBox::information(this, QStringLiteral("提示"), kStockUpdateNothingCounted);
        return;
    }
    // The book total goes first and the counted total second, matching ShowStockUpdate's parameter
    // order.
    if (ShowStockUpdate)
        ShowStockUpdate(BookTotalText, CountedTotalText);
}

void TForm7::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Only shows that are not spontaneous run FormShow, so a show the window system sends on its
    // own does not reapply the rights.
    if (!event->spontaneous())
        FormShow();
}

void TForm7::FormShow()
{
    const LoginSession &s = *Shared().Session;
    // The captions are those of the login; the window is made before it.
    if (!captionsTaken_) {
        captionsTaken_ = true;
        QList<GridColumn> columns;
        for (int c = 0; c < kColumns.size(); ++c)
            columns.append({kColumns.at(c), c < 11 ? s.Caption(c + 1) : Title(kColumns.at(c)),
                            DBGrid1->ColumnVisible(kColumns.at(c))});
        DBGrid1->SetColumns(columns);
    }
    // The rights are applied again on every show, so a changed login takes effect the next time
    // the window opens.
    DBGrid1->SetColumnVisible(kPriceColumn, s.PriceRight == QLatin1String("show"));
    DBGrid1->SetColumnVisible(kStockColumn, s.StockRight == QLatin1String("show"));
    // The export button is enabled exactly when the shell has set the export callback.
    BitBtn2->setEnabled(bool(BitBtn2Click));
    DBGrid1->SizeColumns();
}

void TForm7::resizeEvent(QResizeEvent *event)
{
    VktForm::resizeEvent(event);
    const int w = width(), h = height();
    // The grid starts below the group box and leaves 30 pixels for the 26-pixel status line; at
    // 1100 by 640 it is 1084 by 544.
    DBGrid1->setGeometry(8, 66, w - 16, h - 66 - 30);
    StatusBar1->setGeometry(0, h - 26, w, 26);
    DBGrid1->SizeColumns();
}
