#pragma once
// The inbound and outbound detail query windows are one window, made for a
// kind: the six filters, the detail and summary views, totals in the status
// bar, export, the one-document print, and the delete, import and edit
// entries.  The print's report forms and the serial receipt belong to
// folders this one may not see; the shell hands them over as DetailPrintHooks.
#include "core/form_base_widget.h"
#include "documents/detail_query.h"
#include "documents/detail_query_actions.h"

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace vkt
{
class DataGrid;
class PagedQueryModel;

// What a print does with the rows the window's query holds, by page kind.
struct DetailPrintJob {
    DocumentKind kind = DocumentKind::Inbound;
    int pageKind = 0;
    int printerIndex = -1;
    QString document; // the one document printed
    QString totalQuantity, totalAmount;
    PagedQueryModel *rows = nullptr;
    QWidget *window = nullptr;
};
struct DetailPrintHooks {
    // Page kinds 0, 1, 4, 5 and negative (and 2 for outbound): the print
    // information dialog of the kind, shown without waiting.
    std::function<void(const DetailPrintJob &)> dialog;
    // Inbound page kind 2: the 58 mm form, its preview waited on.
    std::function<void(const DetailPrintJob &)> form58;
    // Page kind 3 and the outbound "小票打印": the serial text receipt; the
    // refusal text, empty when written.
    std::function<QString(const DetailPrintJob &)> receipt;
};
void SetDetailPrintHooks(const DetailPrintHooks &hooks);
const DetailPrintHooks &DetailPrintHooksNow();
} // namespace vkt

class DetailQueryForm : public VktForm
{
    Q_OBJECT
  public:
    DetailQueryForm(vkt::DocumentKind kind, const QString &caption);

    vkt::DocumentKind Kind() const { return kind_; }

    QGroupBox *GroupBox1 = nullptr; // "内容查找"
    QCheckBox *CheckBar = nullptr, *CheckCk = nullptr, *CheckDj = nullptr, *CheckBh = nullptr, *CheckNm = nullptr,
              *CheckDate = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QLineEdit *Check_bar = nullptr, *Check_ck = nullptr, *Check_dj = nullptr, *Check_bh = nullptr,
              *Check_nm = nullptr;
    QToolButton *SearchStore = nullptr;
    QDateEdit *Check_date1 = nullptr, *Check_date2 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *BitBtn1 = nullptr; // "查询"
    QRadioButton *RBtn_MX = nullptr, *RBtn_HZ = nullptr;
    QPushButton *BitBtn2 = nullptr;     // "导出"
    QPushButton *BitBtn3 = nullptr;     // "单据打印"
    QPushButton *BatchDelete = nullptr; // "批量删除": BitBtn4 inbound, BitBtn5 outbound
    QPushButton *ReceiptButton = nullptr; // outbound BitBtn4 "小票打印", hidden
    QPushButton *Button1 = nullptr, *Button2 = nullptr; // "导入EXCEL", "导入TXT"
    QPushButton *BitBtn6 = nullptr;                     // the peer push start, hidden
    vkt::DataGrid *DBGrid1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr; // "删除", "编辑"
    QLabel *StatusBar1 = nullptr;
    QPushButton *SetMax = nullptr, *SetMini = nullptr;
    vkt::PagedQueryModel *Rows = nullptr; // the grid's rows (RK_ADOQuery / CK_ADOQuery)

    QString TotalQuantityText, TotalAmountText, RecordCountText;
    int PrintPrinterIndex = 0;
    int PrintPageKind = 0;

    // Where the export goes; the folder dialog unless a test sets it.
    std::function<QString()> ChooseFolder;

    vkt::DetailFilters Filters() const;
    // The query of the filters; false when the grid statement was refused.
    bool RunQuery(const vkt::DetailFilters &filters);
    // The entry windows' print of a saved document: shown minimised, only
    // the document filter ticked and set, then the print (or the receipt).
    void PrintDocument(const QString &number, bool showWindow = true);
    void PrintReceipt(const QString &number, bool showWindow = true);

  public slots:
    void FormCreate();
    void FormShow();
    void BitBtn1Click();
    void BitBtn6Click(); // the peer push of the lines shown
    void BitBtn2Click();
    void BitBtn3Click();
    void ReceiptClick();
    void BatchDeleteClick();
    void Button1Click();
    void Button2Click();
    void N1Click();
    void N2Click();
    void RBtn_MXClick();
    void RBtn_HZClick();
    void EnableDetailActions(bool enabled);
    void DBGrid1CellClick();
    void ComboBox1Change();
    void SearchStoreClick();
    void SetMaxClick();
    void SetMiniClick();
    // The status line from the count and the totals, once they are in.
    void ShowTotals();
    // Its rows read again by the same statement: the count and totals follow.
    void TablesReplaced() override;

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    bool Busy();
    vkt::DetailQueryUi Ui();
    void Import(vkt::ImportSource source);
    // Steps shared by the print and the receipt: the document refusal and
    // the query of the one document; empty when refused.
    QString QueryOneDocument();
    vkt::DetailPrintJob Job(const QString &document) const;
    void TickDocumentOnly(const QString &number, bool showWindow);

    vkt::DocumentKind kind_;
    vkt::DetailStatements last_; // the statements of the last query
};
