/*
 * Keeps the hidden holder window, whose members are references into the shared template holder,
 * and opens a template file in the template editor. DesignTemplate builds the editor, loads the
 * file, and shows the editor modal or not; the editor frees itself when closed.
 */
#include "print_template_holder_window.h"

#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "printing/print_settings.h"
#include "printing/template_editor_widget.h"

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
    // The sample data is built each time the editor asks for it, from the session's column
    // captions (empty without a session) and the CK3 title.
    auto *editor = new TemplateEditorDialog(
        path,
        []() {
            const vkt::LoginSession *session = vkt::Shared().Session;
            return vkt::SampleOutboundData(session ? session->ColumnCaptions : QStringList(),
                                           vkt::ReadPrintTitle(vkt::IniSettings(), QStringLiteral("CK3")));
        },
        nullptr);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    QString e;
    if (!editor->Load(&e)) {
        // The editor was never shown, so no close will free it; it is deleted here.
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
