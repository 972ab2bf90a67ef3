#include "app/all_windows.h"
#include "core/exit_signals.h"
#include "core/ini_settings.h"
#include "app/login_window.h"
#include "core/startup.h"
#include "reports/database_maintenance.h"

#include <QApplication>
#include <QLockFile>
#include <QMessageBox>
#include <cstdio>
#include <exception>

namespace {

void ShowError(const QString &text)
{
    // Titled here: a window title carries nothing but its own caption.
    QMessageBox::critical(nullptr, vkt::kAppTitle, text);
}

// An exception that escapes an event handler is shown and the program goes on.
class VktApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            ShowError(vkt::UserErrorText(QStringLiteral("操作没有完成，出现错误。"), QString::fromUtf8(e.what())));
        } catch (...) {
            ShowError(QStringLiteral("操作没有完成，出现错误。"));
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    VktApplication app(argc, argv);
    // No display name: the platform would add it to every window title.
    QApplication::setApplicationName(vkt::kAppTitle);
    vkt::InstallChineseQtTexts(app);
    // One copy per data folder: two servers on one database and one port
    // would fight over both.
    QString lockError;
    const std::unique_ptr<QLockFile> lock = vkt::TakeInstanceLock(vkt::DataFolder(), &lockError);
    if (!lock) {
        QMessageBox::information(nullptr, QStringLiteral("提示"), lockError);
        return 1;
    }
    // A shutdown's or a service stop's signal ends the program as a close
    // answered 是 does: the lock and the database's log are not left behind.
    vkt::ExitSignals exitSignals;
    QObject::connect(&exitSignals, &vkt::ExitSignals::Received, &app, &EndOnSignal);
    vkt::RaiseDescriptorLimit();
    // The copy a restore killed midway left beside the database, and a second
    // name of the database it left: this copy holds the folder's lock, and no
    // job of it runs yet.
    vkt::RemoveRestoreLeftovers(vkt::DataFolder());
    // The settings hold the database password; the database holds everything.
    vkt::ProtectDataFiles(vkt::DataFolder());
    vkt::KeepNewFilesPrivate();
    // The login window ends the program, visible or hidden; no other window does.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        CreateAllWindows();
    } catch (const std::exception &e) {
        ShowError(vkt::UserErrorText(QStringLiteral("程序启动时出错。"), QString::fromUtf8(e.what())));
        return 0;
    } catch (...) {
        ShowError(QStringLiteral("程序启动时出错。"));
        return 0;
    }
    Form1->show();
    app.exec();
    StopJobsAtExit();
    // Every connection closes before the program ends, so that VKT.db alone
    // holds every write; a log that must stay is said where the shell or
    // the service manager keeps the program's output.
    const QString kept = Form1->CloseForExit();
    if (!kept.isEmpty())
        std::fprintf(stderr, "%s\n", kept.toLocal8Bit().constData());
    return 0;
}
