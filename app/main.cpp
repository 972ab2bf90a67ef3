#include "app/all_windows.h"
#include "app/login_window.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

namespace {

// An exception that escapes an event handler is shown and the program goes on.
class VktApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            QMessageBox::critical(nullptr, applicationDisplayName(), QString::fromUtf8(e.what()));
        } catch (...) {
            QMessageBox::critical(nullptr, applicationDisplayName(), QString());
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    VktApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("进销存(仓库版)"));
    QApplication::setApplicationName(QStringLiteral("进销存(仓库版)"));
    // The login window ends the program, visible or hidden; no other window does.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        CreateAllWindows();
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()));
        return 0;
    } catch (...) {
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), QString());
        return 0;
    }
    Form1->show();
    app.exec();
    return 0;
}
