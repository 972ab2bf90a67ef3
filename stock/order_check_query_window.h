#pragma once
#include "stock/line_query_frame_widget.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

// "验单查询": order lines with the quantity ordered beside the quantity
// scanned, filtered, with both totals; three quick views of complete, short
// and over lines; one order printed (also for the order check entry); single
// lines deleted by "01".
class TForm10 : public VktLineQueryForm
{
    Q_OBJECT
  public:
    TForm10();

    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr,
              *CheckBox5 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr;
    QDateEdit *DateTimePicker1 = nullptr, *DateTimePicker2 = nullptr;
    QPushButton *BitBtn1 = nullptr; // "查询"
    QLabel *Label1 = nullptr;       // "查看验单结果："
    QPushButton *BitBtn3 = nullptr, *BitBtn4 = nullptr, *BitBtn5 = nullptr; // 应扫=已扫, 应扫>已扫, 应扫<已扫
    QPushButton *Button1 = nullptr; // "单据打印"
    QPushButton *BitBtn2 = nullptr; // "导出"

    QString ExpectedTotalText; // 应扫总数量 of the last main query
    QString ScannedTotalText;  // 已扫总数量 of the last main query

    // The shell hands the order-check print dialog.
    std::function<void(int pageKind, int printerIndex, const QString &expected, const QString &scanned)> ShowPrint;

    vkt::QueryStatements Statements(vkt::DocumentMatch match = vkt::DocumentMatch::Contains) const;
    // The order check entry's print of an order: shown minimised, the order
    // number the only filter, then the print.
    void PrintDocument(const QString &number);

  public slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
    void Button1Click();
    void N1Click();

  private:
    bool Run(vkt::DocumentMatch match);
    void Quick(vkt::CheckResult which);
};

extern TForm10 *Form10;
