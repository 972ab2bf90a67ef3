#pragma once
#include "core/form_base_widget.h"

class QLabel;

// "模板查看": a picture of an example customer sheet for CST.TXT.
class TForm42 : public VktForm
{
    Q_OBJECT
  public:
    TForm42();

    QLabel *Image1 = nullptr;
};

extern TForm42 *Form42;
