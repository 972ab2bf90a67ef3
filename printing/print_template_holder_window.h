#pragma once
#include "core/form_base_widget.h"
#include "printing/print_templates.h"

// "PrintModeSet": never shown; the holder of the outbound templates.  The
// holder itself is GUI-free (vkt::TemplateHolder(), shared with the remote
// print); the members below are its names as the windows use them.
class TPrintModeSet : public VktForm
{
    Q_OBJECT
  public:
    TPrintModeSet();

    vkt::PrintTemplateHolder &Holder;
    QString &ReportTitle;
    QString &ReportInfo;
    QString &ReportRemark;
    QStringList &ReportCustomer;
    const QStringList &TemplateFiles;
    vkt::TemplateReport &PrintReport;
    vkt::TemplateReport &YCPrintReport;

    // Opens the template file in our template editor (modal unless told).
    // A file that cannot be read is an error; nothing is opened or written.
    bool DesignTemplate(const QString &path, QString *error = nullptr, bool modal = true);
};

extern TPrintModeSet *PrintModeSet;
