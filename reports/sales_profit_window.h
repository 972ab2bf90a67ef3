#pragma once
#include "reports/figures_frame_widget.h"

#include <functional>

class QCheckBox;
class QDateEdit;
class QLineEdit;

// "销售利润查询": the sales figures per outbound document, filtered by
// document, time and employee, with their totals; a double click lists the
// document's lines.
class TForm21 : public VktFigureForm
{
    Q_OBJECT
  public:
    TForm21();

    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr;
    QDateEdit *DateTimePicker1 = nullptr, *DateTimePicker2 = nullptr;
    QPushButton *BitBtn1 = nullptr; // "查询"
    QPushButton *BitBtn2 = nullptr; // "导出"

    // Set by the shell: the export (disabled while unset), and the sale
    // document window shown with the lines of a document.
    std::function<void()> BitBtn2Click;
    std::function<void(const QString &document)> ShowDocument;

    vkt::FigureStatements Statements() const;

  public slots:
    bool BitBtn1Click();
    void DBGrid1DblClick();
    void FormShow() override;

  private:
    void CellClick();
};

extern TForm21 *Form21;
