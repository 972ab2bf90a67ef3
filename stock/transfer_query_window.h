#pragma once
#include "stock/line_query_frame_widget.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

// "移库查询": saved transfer lines, filtered, counted and totalled; one
// document printed (also for the transfer entry); single lines deleted, with
// their stock moved back, or corrected by "01".
class TForm9 : public VktLineQueryForm
{
    Q_OBJECT
  public:
    TForm9();

    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr,
              *CheckBox5 = nullptr, *CheckBox6 = nullptr, *CheckBox7 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr,
              *Edit6 = nullptr;
    QDateEdit *DateTimePicker1 = nullptr, *DateTimePicker2 = nullptr;
    QPushButton *BitBtn1 = nullptr; // "查询"
    QPushButton *Button1 = nullptr; // "单据打印"
    QPushButton *BitBtn2 = nullptr; // "导出"
    QPushButton *Button2 = nullptr, *Button3 = nullptr; // "导入EXCEL", "导入TXT"
    QPushButton *BitBtn3 = nullptr; // "网络同步移库数据", shown by the push window

    QString TotalQuantityText; // the quantity total of the last query, as shown

    // The shell hands the transfer print dialog (page kind, printer, total).
    std::function<void(int pageKind, int printerIndex, const QString &total)> ShowPrint;

    vkt::QueryStatements Statements(vkt::DocumentMatch match = vkt::DocumentMatch::Contains) const;
    // The transfer entry's print of a document just saved: shown minimised,
    // the document number the only filter, then the print.
    void PrintDocument(const QString &number);

  public slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click(); // the peer push of the lines shown
    void Button1Click();
    void Button2Click(); // "导入EXCEL": 移库导入.xls
    void Button3Click(); // "导入TXT": 移库导入.txt
    void N1Click();
    void N2Click();

  private:
    bool Run(vkt::DocumentMatch match);
};

extern TForm9 *Form9;
