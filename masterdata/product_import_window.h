#pragma once
#include "core/form_base_widget.h"

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "商品资料导入": products from a spreadsheet or a GBK tab text whose first row
// names the columns by their captions; each row with a code replaces that
// product.  The list opens it modally and is searched again after an import.
class TJBZLIMP : public VktForm
{
    Q_OBJECT
  public:
    TJBZLIMP();

    QGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Button2 = nullptr; // "下载导入模板文件    "
    QLabel *Label1 = nullptr;
    QLineEdit *FileAddr = nullptr;
    QPushButton *Button1 = nullptr; // "浏览"
    QLabel *Panel1 = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr; // "导入", "关闭"

    // Writes the two templates after asking for a folder: true when written,
    // false when the folder dialog was cancelled (the login window's, handed
    // over by the shell).
    std::function<bool()> WriteTemplates;

  public slots:
    void Button1Click();
    void FileAddrChange();
    void BitBtn1Click();
    void Button2Click();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    bool importing_ = false;
    bool cancel_ = false;
};

extern TJBZLIMP *JBZLIMP;
