#pragma once
#include "core/form_base_widget.h"

class QLineEdit;
class QPushButton;

// The print-information dialogs of every document kind look alike: the
// document-information line with a hint under it, the remark, and "确定".
// Enter in the first edit moves to the remark; Enter in the remark and the
// button call the dialog's own Button1Click, which each dialog connects.
class VktPrintInfoForm : public VktForm
{
    Q_OBJECT
  public:
    VktPrintInfoForm(const QString &caption, const QString &hint);

    QLineEdit *Edit1 = nullptr; // document information
    QLineEdit *Edit2 = nullptr; // remark
    QPushButton *Button1 = nullptr;

  signals:
    void Confirmed();
};
