#pragma once
#include "core/form_base_widget.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "导出格式设置": how the inbound, outbound and stocktake detail exports are
// written: file kind, separator, and the columns of each kind in order.  It
// shows what the settings file holds each time it is shown and writes it
// only on "保存格式".
class TForm17 : public VktForm
{
    Q_OBJECT
  public:
    TForm17();

    enum Kind { RK, CK, PD };
    static constexpr int kPositions = 17;

    QGroupBox *GroupBox1 = nullptr;                                // "导出文件类型与分隔符"
    QRadioButton *RadioButton4 = nullptr, *RadioButton5 = nullptr; // "文本文件", "EXCEL"
    QComboBox *ComboBox47 = nullptr;                               // the separator
    QLineEdit *Edit18 = nullptr;                                   // the own separator, shown with "其他"
    QPushButton *BitBtn1 = nullptr;                                // "保存格式"
    QGroupBox *GroupBox2 = nullptr, *GroupBox3 = nullptr, *GroupBox4 = nullptr; // 入库, 出库, 盘点导出
    // The column choosers of a kind by position (0 is position 1).
    QComboBox *Choosers[3][kPositions] = {};

  public slots:
    void FormShow();
    void ComboBox47Change();
    void BitBtn1Click();

  protected:
    void showEvent(QShowEvent *event) override;
};

extern TForm17 *Form17;
