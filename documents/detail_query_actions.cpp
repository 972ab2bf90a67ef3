#include "detail_query_actions.h"

#include "db/beside_wait.h"
#include "documents/record_edit.h"

#include <QCoreApplication>

namespace vkt {

namespace {

bool Asked(const DetailQueryUi &ui, const QString &question) { return ui.ask && ui.ask(question); }

void Tell(const DetailQueryUi &ui, const QString &text)
{
    if (ui.tell)
        ui.tell(text);
}

void Call(const std::function<void()> &f)
{
    if (f)
        f();
}

// Shows the busy message when the push of this kind runs.
bool Busy(const DetailQueryUi &ui, DocumentKind kind, const QString &syncMode)
{
    const QString busy = BusyMessage(kind, syncMode);
    if (busy.isEmpty())
        return false;
    Tell(ui, busy);
    return true;
}

DeleteResult NothingDone()
{
    DeleteResult r;
    r.outcome = DeleteOutcome::Skipped;
    return r;
}

} // namespace

DeleteResult RunOneLineDelete(DbGateway &db, DocumentKind kind, const QString &currentEmployee,
                              const QString &keyText, const BarcodeToCodeFn &toCode, const DetailQueryUi &ui,
                              const QSqlRecord &shown)
{
    if (!MayDeleteOneLine(currentEmployee)) {
        Tell(ui, DeleteRefusedText());
        return NothingDone();
    }
    const std::optional<qint64> key = LineKeyFromText(keyText);
    if (!key || !Asked(ui, DeleteOneQuestion()))
        return NothingDone();
    const DeleteResult r = DeleteSavedLine(db, kind, *key, toCode, shown);
    if (!r.Ok()) {
        // Not "failed" when the line may be gone: the user looks first.
        Tell(ui, r.commitUnknown ? r.error : DeleteOneFailedText());
        return r;
    }
    if (r.outcome == DeleteOutcome::Changed)
        Tell(ui, kEditStale);
    // Also when the line was gone already: the grid shows what is there now.
    Call(ui.requery);
    return r;
}

DeleteResult RunBatchDelete(DbGateway &db, DocumentKind kind, const QString &syncMode, const QString &detailSql,
                            const QVariantList &values, const BarcodeToCodeFn &toCode, const DetailQueryUi &ui)
{
    if (Busy(ui, kind, syncMode))
        return NothingDone();
    // The user confirms the lines the query returns now: those, and no line
    // saved while the question is open, are the ones that go.  The bound is
    // taken before the query runs, so every line under it is on the grid.
    QString error;
    const std::optional<qint64> shown = HighestLineKey(db, kind, &error);
    if (!shown) {
        Tell(ui, DeleteBatchFailedText(error));
        DeleteResult failed;
        failed.error = error;
        return failed;
    }
    Call(ui.requery);
    if (!Asked(ui, DeleteBatchQuestion()))
        return NothingDone();
    // Beside the event loop on a connection of its own: the terminals are
    // answered meanwhile, and user input waits, so the button cannot start
    // a second run and the window cannot go away under it.
    DeleteResult r;
    {
        QObject here; // of this thread: the count is shown here
        const DbConnectParams params = db.Params();
        RunBesideEventLoop(
            [&] {
                DbGateway own;
                QString openError;
                if (!own.Open(params, &openError)) {
                    r.outcome = DeleteOutcome::Failed;
                    r.error = openError;
                    return;
                }
                r = DeleteQueriedLines(own, kind, detailSql, values, toCode, shown, [&](int lines) {
                    if (ui.deleting)
                        QMetaObject::invokeMethod(&here, [&ui, lines] { ui.deleting(lines); }, Qt::QueuedConnection);
                });
            },
            QEventLoop::ExcludeUserInputEvents);
        QCoreApplication::sendPostedEvents(&here);
    }
    if (!r.Ok()) {
        // Not "nothing changed" when the lines may be gone.
        Tell(ui, r.commitUnknown ? r.error : DeleteBatchFailedText(r.error));
        return r;
    }
    Call(ui.requery);
    Call(ui.reopenStock);
    Tell(ui, DeleteBatchDoneText(r.linesDeleted));
    return r;
}

ImportResult RunImportButton(DbGateway &db, DocumentKind kind, ImportSource source, const QString &syncMode,
                             const QString &folder, const QString &currentEmployee, const BarcodeToCodeFn &toCode,
                             const DetailQueryUi &ui)
{
    ImportResult none;
    const bool guardFirst = ImportGuardFirst(kind, source);
    if (guardFirst && Busy(ui, kind, syncMode))
        return none;
    if (!Asked(ui, ImportQuestion(kind, source)))
        return none;
    if (!guardFirst && Busy(ui, kind, syncMode))
        return none;
    const ImportResult r = RunImportBeside(
        db.Params(),
        [&](DbGateway &own, const ImportProgressFn &progress) {
            return RunLineImport(own, kind, source, folder, currentEmployee, toCode, progress);
        },
        ui.progress);
    if (!r.ok) {
        Tell(ui, r.error);
        return r;
    }
    Call(ui.reopenStock);
    Tell(ui, ImportDoneText());
    Call(ui.requery);
    return r;
}

} // namespace vkt
