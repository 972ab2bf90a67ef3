#pragma once
#include "core/form_base_widget.h"

#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSqlRecord;

// "仓库信息编辑": a new warehouse, or the one the list filled in; the hidden
// Id alone tells the two apart.  Stays open after a save, emptied for the
// next new warehouse.
class TEditStore : public VktForm
{
    Q_OBJECT
  public:
    TEditStore();

    QLabel *Panel1 = nullptr;        // "新建仓库" / "编辑仓库信息"
    QLineEdit *Edit1 = nullptr;      // name
    QPlainTextEdit *Edit2 = nullptr; // address
    QLineEdit *Id = nullptr;         // hidden: the key being edited, empty for a new one
    QStringList Shown;               // name and address as opened (empty for a new one)
    QLabel *Warn = nullptr;
    QPushButton *Button1 = nullptr; // "保存"
    QPushButton *SetMax = nullptr, *SetMini = nullptr;

    // Shown modally for the list: an empty row makes a new warehouse; a row
    // of the list is edited, and its fields are emptied again on close.
    void Open(const QSqlRecord &row);
    // The list's search again after a save; set by the shell.
    std::function<void()> Saved;

  public slots:
    void FormShow();
    void Edit1Change();
    void Edit2Change();
    void Button1Click();

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void SetColour(QWidget *box, const QColor &colour);
};

extern TEditStore *EditStore;
