/*
 * Gives the file import the window's side: message boxes for questions and notices, the status
 * callback for progress, and reopening of shared views after the import. The import itself runs
 * with the session's database, employee and barcode rule, the peer sync mode and the data folder.
 * The second overload only turns a label into that status callback.
 */
#include "file_import_widget.h"

#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_state.h"

#include <QLabel>
#include <QMessageBox>

namespace vkt
{

ImportResult ImportDocumentFile(QWidget *window, const std::function<void(const QString &)> &showStatus,
                                FileImportKind kind, ImportSource source)
{
    LoginSession &s = *Shared().Session;
    FileImportUi ui;
    // Counts as consent only when the user picks Yes.
    ui.ask = [window](const QString &q) {
        return QMessageBox::information(window, QStringLiteral("提示"), q, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    ui.tell = [window](const QString &t) { QMessageBox::information(window, QStringLiteral("提示"), t); };
    ui.progress = [showStatus](int count) {
        if (showStatus)
            showStatus(ImportProgressText(count));
    };
    ui.status = showStatus;
    // A view that fails to reopen shows its error text in a critical box.
    ui.reopenView = [&s, window](const QString &key) {
        QString error;
        if (!s.ReopenView(key, &error))
            QMessageBox::critical(window, QStringLiteral("错误"), error);
    };
    ui.stockRows = [&s]() { return SharedViewRowCount(s, QStringLiteral("KC")); };
    return RunFileImportButton(s.Db(), kind, source, Shared().PeerPush.SyncMode, DataFolder(), s.CurrentEmployee,
                               s.BarcodeRule(), ui);
}

ImportResult ImportDocumentFile(QWidget *window, QLabel *statusBar, FileImportKind kind, ImportSource source)
{
    return ImportDocumentFile(
        window,
        [statusBar](const QString &text) {
            // A null label makes every status update do nothing.
            if (!statusBar)
                return;
            statusBar->setText(text);
            // Repaint draws at once, before control returns to the event loop.
            statusBar->repaint();
        },
        kind, source);
}

} // namespace vkt
