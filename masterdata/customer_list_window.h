#pragma once
#include "core/form_base_widget.h"

#include <functional>

class QSqlRecord;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolBar;
class QWidget;

namespace vkt
{
class DataGrid;
}

// "客户资料管理": the customers, searched as the user types, added and
// edited by anyone, deleted by "01", imported and exported; the same window
// is the customer chooser of the outbound entry while CustomerPickMode is
// "SELECT".
class TForm43 : public VktForm
{
    Q_OBJECT
  public:
    TForm43();

    QGroupBox *GroupBox1 = nullptr; // "内容查找"
    QLineEdit *Check_KH_bh = nullptr, *Check_KH_bar = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *ShowWarn = nullptr;     // the pick hint
    QPushButton *BitBtn1 = nullptr; // "内容查找"
    vkt::DataGrid *DBGrid1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N3 = nullptr, *N1 = nullptr, *N2 = nullptr; // 新增, 删除, 编辑
    QToolBar *ToolBar1 = nullptr;
    QAction *ToolButton2 = nullptr, *ToolButton5 = nullptr, *ToolButton8 = nullptr, *ToolButton10 = nullptr;
    QLabel *StatusBar1 = nullptr;
    QPushButton *SetMax = nullptr, *SetMini = nullptr;

    // The folder of the export; empty when the dialog is cancelled.
    std::function<QString()> AskFolder;
    // Writes CKDH.TXT for an offline handheld (the exchange side).
    std::function<void()> DownloadToHandheld;

    // The customer editor, shown for a row or (empty row) for a new one; set by the shell.
    std::function<void(const QSqlRecord &)> OpenEditor;

    // The customers read again by the same statement.
    void TablesReplaced() override;

  public slots:
    void FormActivate();
    void BitBtn1Click();
    void Check_KH_bhChange();
    void Check_KH_barChange();
    void N1Click();
    void N2Click();
    void N3Click();
    void ToolButton2Click();
    void ToolButton5Click();
    void ToolButton8Click();
    void DBGrid1CellClick();
    void SetMaxClick();
    void SetMiniClick();

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    bool exporting_ = false;
};

extern TForm43 *Form43;
