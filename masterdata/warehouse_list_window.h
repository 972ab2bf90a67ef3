#pragma once
#include "core/form_base_widget.h"

#include <functional>

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QGroupBox;
class QSqlRecord;

namespace vkt
{
class DataGrid;
}

// "仓库信息管理": the warehouses, searched as the user types, deleted and
// edited by "01", added by anyone; the same window is the warehouse chooser
// of the document and query windows while StorePickMode is "SELECT".
class TStore : public VktForm
{
    Q_OBJECT
  public:
    TStore();

    QGroupBox *GroupBox1 = nullptr; // "内容查找"
    QLineEdit *Check_Store = nullptr, *Check_Other = nullptr;
    QPushButton *BitBtn1 = nullptr; // "内容查找"
    QLabel *ShowWarn = nullptr;     // the pick hint
    vkt::DataGrid *DBGrid1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N3 = nullptr, *N1 = nullptr, *N2 = nullptr; // 新增, 删除, 编辑
    QPushButton *Button1 = nullptr;                      // "下载到手持机"
    QPushButton *Button2 = nullptr;                      // "新建仓库"
    QLabel *StatusBar1 = nullptr;
    QPushButton *SetMax = nullptr, *SetMini = nullptr;

    // The warehouse editor, shown for a row or (empty row) for a new one; set by the shell.
    std::function<void(const QSqlRecord &)> OpenEditor;
    // Writes CKLB.TXT for an offline handheld (the exchange side).
    std::function<void()> DownloadToHandheld;

  public slots:
    void FormShow();
    void FormActivate();
    void BitBtn1Click();
    void Check_StoreChange();
    void Check_OtherChange();
    void N1Click();
    void N2Click();
    void N3Click();
    void Button1Click();
    void DBGrid1CellClick();
    void SetMaxClick();
    void SetMiniClick();

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
};

extern TStore *Store;
