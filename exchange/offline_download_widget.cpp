#include "offline_download_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <memory>

namespace vkt
{

HandheldDownloadUi HandheldDownloadUiFor(QWidget *parent, QLabel *progress)
{
    HandheldDownloadUi ui;
    QPointer<QWidget> owner(parent);
    QPointer<QLabel> label(progress);
    ui.AskFolder = [owner](const QString &caption) {
        return QFileDialog::getExistingDirectory(owner, caption, QString());
    };
    // A million rows would spend their time painting: the label is painted
    // at most ten times a second, and at once for the last text.
    auto painted = std::make_shared<QElapsedTimer>();
    ui.Progress = [label, painted](const QString &text) {
        if (!label)
            return;
        label->setText(text);
        if (!painted->isValid() || painted->elapsed() >= 100 || text.isEmpty()) {
            label->repaint();
            painted->start();
        }
    };
    ui.Inform = [owner](const QString &text) {
        QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), text, QMessageBox::Ok, owner);
        box.exec();
    };
    return ui;
}

} // namespace vkt
