#pragma once
#include "stock/line_query_frame_widget.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QToolButton;

// "盘点明细查询": saved stocktake lines, filtered, counted and totalled; one
// document printed; single lines deleted or corrected by "01".
class TForm34 : public VktLineQueryForm
{
    Q_OBJECT
  public:
    TForm34();

    QCheckBox *CheckPDbar = nullptr, *CheckPDdate = nullptr, *CheckPDck = nullptr, *CheckPDdj = nullptr,
              *CheckPDbh = nullptr, *CheckPDnm = nullptr;
    QLineEdit *Check_PD_bar = nullptr, *Check_PD_ck = nullptr, *Check_PD_dj = nullptr, *Check_PD_bh = nullptr,
              *Check_PD_nm = nullptr;
    QDateEdit *Check_PD_date1 = nullptr, *Check_PD_date2 = nullptr;
    QToolButton *SpeedButton1 = nullptr; // the warehouse chooser
    QPushButton *Button1 = nullptr;      // "查询"
    QPushButton *Button3 = nullptr;      // "单据打印"
    QPushButton *Button2 = nullptr;      // "导出"
    QPushButton *Button4 = nullptr, *Button5 = nullptr; // "导入EXCEL", "导入TXT"
    QPushButton *BitBtn1 = nullptr;      // "网络同步盘点数据", shown by the push window

    QString TotalQuantityText; // the counted total of the last query, as shown

    // The shell hands the stocktake print dialog (page kind, printer, total).
    std::function<void(int pageKind, int printerIndex, const QString &total)> ShowPrint;

    // The filters as they stand; exact: the document number matches whole.
    vkt::QueryStatements Statements(vkt::DocumentMatch match = vkt::DocumentMatch::Contains) const;

  public slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click(); // "导入EXCEL": 盘点导入.xls
    void Button5Click(); // "导入TXT": 盘点导入.txt
    void N1Click();
    void N2Click();
    void SpeedButton1Click();
    void FormShow() override;

  private:
    bool Run(vkt::DocumentMatch match);
};

extern TForm34 *Form34;
