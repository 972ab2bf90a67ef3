#pragma once
#include "core/form_base_widget.h"

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "客户资料导入": customers from a spreadsheet, each row replacing the
// customers of its number; also writes the empty import template.
class TForm45 : public VktForm
{
    Q_OBJECT
  public:
    TForm45();

    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Button2 = nullptr; // "下载导入模板    "
    QGroupBox *GroupBox2 = nullptr;
    QLineEdit *FileAddr = nullptr;
    QPushButton *Button1 = nullptr; // "浏览"
    QLabel *Panel1 = nullptr;       // messages
    QPushButton *BitBtn1 = nullptr; // "导入"
    QPushButton *BitBtn2 = nullptr; // "关闭"
    QLabel *StatusBar1 = nullptr;
    QPushButton *SetMax = nullptr, *SetMini = nullptr;

    // The dialogs, replaceable by tests: the template's folder and the file
    // to import; empty when cancelled.
    std::function<QString()> AskFolder;
    std::function<QString()> AskFile;

  public slots:
    void Button1Click();
    void FileAddrChange();
    void BitBtn1Click();
    void Button2Click();
    void BitBtn2Click();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    bool importing_ = false;
    bool cancel_ = false;
};

extern TForm45 *Form45;
