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
class QToolButton;

namespace vkt
{
class DataGrid;
class PagedQueryModel;
}

// "商品资料管理": the products, searched as the user types, added and edited
// by anyone, deleted by "01", exported, imported and printed as labels.  Its
// rows are the product chooser's: a search in either shows in both.
class TForm14 : public VktForm
{
    Q_OBJECT
  public:
    TForm14();

    QGroupBox *GroupBox1 = nullptr; // "内容查找"
    QLabel *query_bar = nullptr;
    QLineEdit *query_bardata = nullptr; // the code, a pattern
    QComboBox *ComboBox1 = nullptr;     // the column of the contains search
    QLineEdit *Edit1 = nullptr;
    QPushButton *BitBtn1 = nullptr; // "内容查找"
    QLabel *ShowWarn = nullptr;
    vkt::DataGrid *DBGrid1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N3 = nullptr, *N1 = nullptr, *N2 = nullptr; // 新增, 删除, 编辑
    QPushButton *BitBtn6 = nullptr;                      // "网络同步基本资料", shown by the push window
    QGroupBox *GroupBox3 = nullptr;
    QToolButton *DataIMP = nullptr, *DataEXP = nullptr, *DataDown = nullptr, *BarPrintOne = nullptr,
                *BarPrintTwo = nullptr, *Add = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr; // "二维码打印", "一维码打印", never shown
    QLabel *StatusBar1 = nullptr;
    QPushButton *SetMax = nullptr, *SetMini = nullptr;

    // The product editor, shown for a row or (empty row) for a new one; set by the shell.
    std::function<void(const QSqlRecord &)> OpenEditor;
    // Writes INF.TXT for an offline handheld (the exchange side).
    std::function<void()> DownloadToHandheld;

    // The session opened every product again: the count is of those.
    void TablesReplaced() override;

  public slots:
    void FormShow();
    void BitBtn1Click();
    void BitBtn6Click(); // the peer push of the rows shown
    void query_bardataChange();
    void Edit1Change();
    void ComboBox1Change();
    void N1Click();
    void N2Click();
    void N3Click();
    void DataEXPClick();
    void DataIMPClick();
    void DataDownClick();
    void Button1Click();
    void Button2Click();

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    vkt::PagedQueryModel *Search();
    vkt::PagedQueryModel *SearchCounted(); // Search, then its count waited for
    // The count of the rows the shared query holds now (or that they are counted).
    void ShowRowsHeld();
    bool exporting_ = false;
    bool counting_ = false; // this window's search is still being counted
};

extern TForm14 *Form14;
