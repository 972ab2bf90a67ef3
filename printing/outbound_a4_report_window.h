#pragma once
#include "core/form_base_widget.h"
#include "printing/outbound_layouts.h"

// "出库单打印": the outbound A4 form.  Outbound documents print through the
// templates, so nothing prints this form; the window carries it as the
// inbound ones carry theirs.
class TCKprint : public VktForm
{
    Q_OBJECT
  public:
    TCKprint();

    vkt::ReportForm &QuickRep1; // labels keep their texts from one print to the next
};

extern TCKprint *CKprint;
