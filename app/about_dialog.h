#pragma once
#include "core/form_base_widget.h"

class QListWidget;

// "关于我们": who made the system, where to find the maker, recent changes.
// Fixed texts only; it reads and writes nothing.
class TForm39 : public VktForm
{
    Q_OBJECT
  public:
    TForm39();

    QListWidget *ListBox1 = nullptr; // version history
};

extern TForm39 *Form39;
