#pragma once
#include "core/form_base_widget.h"
#include "printing/outbound_layouts.h"

// "出库小票打印": the outbound 58 mm receipt form.  Outbound documents print through the
// templates, so nothing prints this form; the window carries it as the
// inbound ones carry theirs.
class TCKPrint58 : public VktForm
{
    Q_OBJECT
  public:
    TCKPrint58();

    vkt::ReportForm &QuickRep1; // labels keep their texts from one print to the next
};

extern TCKPrint58 *CKPrint58;
