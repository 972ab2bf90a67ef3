#pragma once
#include "core/form_base_widget.h"

#include <functional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace vkt
{
struct InterfaceSettings;
}

// "界面设置": the product field captions, the fields of each terminal
// screen, the receipt fields and the print titles.  Loaded at every show;
// what was typed and not saved is dropped.
class TForm18 : public VktForm
{
    Q_OBJECT
  public:
    TForm18();

    QGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox8 = nullptr;
    QLineEdit *Edit[19] = {};       // Edit[1] .. Edit[18]; Edit[0] unused
    QComboBox *ComboBox[28] = {};   // ComboBox[1] .. ComboBox[27]; ComboBox[0] unused
    QPushButton *Button1 = nullptr; // "保存设置"
    QPushButton *Button2 = nullptr; // "下载最新 导入模板文件"

    // The login window's template download: asks for a folder, true when written.
    std::function<bool()> WriteTemplates;

    // The controls as settings, and back.
    vkt::InterfaceSettings ReadControls() const;
    void ShowSettings(const vkt::InterfaceSettings &settings);

  public slots:
    void FormShow();
    void Button1Click();
    void Button2Click();

  protected:
    void showEvent(QShowEvent *event) override;
};

extern TForm18 *Form18;
