#include "print_template_holder_window.h"

#include "app/ini_settings.h"
#include "app/login_window.h"
#include "printing/print_settings.h"
#include "printing/template_editor_dialog.h"

#include <QMessageBox>

TPrintModeSet *PrintModeSet = nullptr;

TPrintModeSet::TPrintModeSet()
    : VktForm(QStringLiteral("PrintModeSet")), Holder(vkt::TemplateHolder()), ReportTitle(Holder.ReportTitle),
      ReportInfo(Holder.ReportInfo), ReportRemark(Holder.ReportRemark), ReportCustomer(Holder.ReportCustomer),
      TemplateFiles(Holder.TemplateFiles), PrintReport(Holder.PrintReport), YCPrintReport(Holder.YCPrintReport)
{
    PrintModeSet = this;
}

bool TPrintModeSet::DesignTemplate(const QString &path, QString *error, bool modal)
{
    auto *editor = new TemplateEditorDialog(
        path,
        []() {
            return vkt::SampleOutboundData(Form1 ? Form1->ColumnCaptions : QStringList(),
                                           vkt::ReadPrintTitle(vkt::IniSettings(), QStringLiteral("CK3")));
        },
        nullptr);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    QString e;
    if (!editor->Load(&e)) {
        delete editor;
        if (error)
            *error = e;
        else
            QMessageBox::warning(this, QStringLiteral("错误"), e);
        return false;
    }
    if (modal)
        editor->exec();
    else
        editor->show();
    return true;
}
