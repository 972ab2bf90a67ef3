#pragma once
#include "reports/figures_frame_widget.h"

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QToolButton;

// "库存查询与导入导出": the book stock, filtered by a product field and a
// warehouse, with its totals; the stock list for handheld terminals; a
// stock row deleted or corrected by the super account.
class TForm12 : public VktFigureForm
{
    Q_OBJECT
  public:
    TForm12();

    QCheckBox *KCbar = nullptr, *KCck = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QLineEdit *KC_bar = nullptr, *KC_ck = nullptr;
    QToolButton *SpeedButton1 = nullptr; // the warehouse chooser
    QPushButton *BitBtn1 = nullptr;      // "查询"
    QPushButton *Button1 = nullptr;      // "导出库存到H8-KR和H8-KS"
    QPushButton *BitBtn3 = nullptr;      // "导出库存"
    QPushButton *BitBtn2 = nullptr, *BitBtn4 = nullptr; // "导入EXCEL", "导入TXT"
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr; // 删除, 编辑

    // Set by the shell: the export and the two imports (each button stays
    // disabled while its hook is unset; they run only with the stock right),
    // and the warehouse list shown for a pick into KC_ck.
    std::function<void()> BitBtn3Click, BitBtn2Click, BitBtn4Click;
    std::function<void()> ShowWarehouseList;

    // The statements of the filters as they stand.
    vkt::FigureStatements Statements() const;
    // "您没有权限查看库存！" and false without the stock right.
    bool MayUseStock();

  public slots:
    bool BitBtn1Click();
    void Button1Click();
    void SpeedButton1Click();
    void N1Click();
    void N2Click();
    void ComboBox1Change();
    void FormShow() override;

  protected:
    QString ColumnTitle(int column, const QString &field) const override;

  private:
    void CellClick();
};

extern TForm12 *Form12;
