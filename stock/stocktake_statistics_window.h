#pragma once
#include "core/form_base_widget.h"
#include "stock/stocktake_figures.h"

#include <functional>

class QLabel;
class QPushButton;
class QRadioButton;

namespace vkt
{
class DataGrid;
class PagedQueryModel;
} // namespace vkt

// "盘点统计表": the counted stock of PDTJ against the book stock of KC in four
// views, with their totals in the status line; "更新库存" leads the super
// account to the stock update from the summary.
class TForm7 : public VktForm
{
    Q_OBJECT
  public:
    TForm7();

    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr, *RadioButton3 = nullptr,
                 *RadioButton4 = nullptr;
    QPushButton *BitBtn1 = nullptr;   // "查询"
    QPushButton *BitBtn2 = nullptr;   // "导出": disabled until BitBtn2Click is set
    QPushButton *UpdataINV = nullptr; // "更新库存"
    vkt::DataGrid *DBGrid1 = nullptr;
    QLabel *StatusBar1 = nullptr;
    vkt::PagedQueryModel *PDTJ_Query = nullptr; // the rows of the last view run

    // The totals of the last query, as the status line shows them.
    QString CountedTotalText, BookTotalText;

    // Set by the shell: the export (it runs BitBtn1Click first and reads
    // PDTJ_Query), and the stock update dialog given the summary's two totals.
    std::function<void()> BitBtn2Click;
    std::function<void(const QString &bookTotal, const QString &countedTotal)> ShowStockUpdate;
    // The folder of an export; empty when the user cancels.
    std::function<QString()> ChooseFolder;

    // The checked view: the first of RadioButton1..3, else the missed view.
    vkt::StocktakeView CurrentView() const;
    vkt::QueryStatements Statements() const;

    // A statistics that was queried is queried again: rows, count and totals.
    void TablesReplaced() override;

  public slots:
    // Runs the checked view and its totals; false (told) when the database refused.
    bool BitBtn1Click();
    void UpdataINVClick();
    void FormShow();

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    bool captionsTaken_ = false;
    vkt::QueryStatements shown_; // what the grid shows
};

extern TForm7 *Form7;
