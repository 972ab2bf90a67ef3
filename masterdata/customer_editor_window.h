#pragma once
#include "core/form_base_widget.h"

#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSqlRecord;

// "客户资料编辑": one customer entered or corrected; the contact's pinyin
// initials fill 拼音码 as it is typed.  Prepared and shown modally by the
// customer list.
class TForm44 : public VktForm
{
    Q_OBJECT
  public:
    TForm44();

    QLabel *Panel1 = nullptr; // "新增客户资料" / "编辑客户资料"
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr,
              *Edit6 = nullptr;
    QPlainTextEdit *Edit7 = nullptr; // 地址
    QLineEdit *Edit8 = nullptr, *Edit9 = nullptr, *Edit10 = nullptr, *Edit11 = nullptr, *Edit12 = nullptr;
    QLineEdit *Id = nullptr; // hidden: the key of the customer edited
    QStringList Shown;       // the texts the customer was opened with (empty for a new one)
    QLabel *Label[12] = {};
    QLabel *Warn = nullptr;
    QPushButton *Button1 = nullptr; // "保存"
    QPushButton *SetMax = nullptr, *SetMini = nullptr;

    // Shown modally for the list: an empty row makes a new customer; a row of the
    // list is edited, and the fields are emptied again on close.
    void Open(const QSqlRecord &row);
    // The list's search again after a save; set by the shell.
    std::function<void()> Saved;

    // The twelve texts in KH column order, as typed.
    QStringList Fields() const;

  public slots:
    void FormShow();
    void Edit1Change();
    void Edit2Change();
    void Edit4Change();
    void Edit6Change();
    void Button1Click();

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void Colour(QLineEdit *box, bool empty);
    QWidget *FieldWidget(int i) const;
};

extern TForm44 *Form44;
