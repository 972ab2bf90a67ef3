#pragma once
#include "core/form_base_widget.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

// "打印设置": the printer and page kind of each document kind and of the
// remote print, and the remote-print switch, in configinfo.ini [Sys].  The
// outbound tab also opens a template in the template editor.
class TPrintSet : public VktForm
{
    Q_OBJECT
  public:
    TPrintSet();

    QTabWidget *PriterSet = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr, *TabSheet4 = nullptr,
            *TabSheet5 = nullptr, *TabSheet6 = nullptr;
    QComboBox *YCSelectPrinter = nullptr, *YCSelectPrintTyte = nullptr;
    QComboBox *RKSelectPrinter = nullptr, *RKSelectPrintTyte = nullptr;
    QComboBox *CKSelectPrinter = nullptr, *CKSelectPrintTyte = nullptr; // the page list is filled but hidden
    QComboBox *PDSelectPrinter = nullptr, *PDSelectPrintTyte = nullptr;
    QComboBox *YKSelectPrinter = nullptr, *YKSelectPrintTyte = nullptr;
    QComboBox *YDSelectPrinter = nullptr, *YDSelectPrintTyte = nullptr;
    QPushButton *YCSave = nullptr, *RKSave = nullptr, *CKSave = nullptr, *PDSave = nullptr, *YKSave = nullptr,
                *YDSave = nullptr;
    QCheckBox *Tab1Control = nullptr;
    QRadioButton *CK_PrM_A4 = nullptr, *CK_PrM_241_2 = nullptr, *CK_PrM_58mm = nullptr, *CK_PrM_58mmCOM = nullptr,
                 *CK_PrM_A5 = nullptr, *CK_PrM_80mm = nullptr;
    QMenu *PopupMenu1 = nullptr;

    int EditTemplateIndex = 0; // the template "编辑模板" opens

    // Where the printer list comes from; tests give their own.
    std::function<QStringList()> ListPrinters;
    // Opens a template in the editor ("编辑模板"); the shell hands the
    // template holder's designer.
    std::function<void(const QString &path)> EditTemplate;
    // The printer names the lists show (the main window's PrinterNames).
    QStringList Printers() const { return printers_; }
    // The template file "编辑模板" opens.
    QString TemplateToEdit() const;

  public slots:
    void FormShow();
    void TabSheet1Show();
    void TabSheet2Show();
    void TabSheet3Show();
    void TabSheet4Show();
    void TabSheet5Show();
    void TabSheet6Show();
    void YCSaveClick();
    void RKSaveClick();
    void CKSaveClick();
    void PDSaveClick();
    void YKSaveClick();
    void YDSaveClick();
    void Tab1ControlClick();
    void N1Click();

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void FillPrinters(QComboBox *box);
    // The printer index a list's choice stands for.
    int ChosenPrinter(const QComboBox *box) const;
    void LoadTab(int kind, QComboBox *printer, QComboBox *page);
    void SaveTab(int kind, QComboBox *printer, QComboBox *page);
    void ShowSwitch(bool on);
    void Saved();
    QList<QRadioButton *> Radios() const;
    QStringList printers_;
};

extern TPrintSet *PrintSet;
