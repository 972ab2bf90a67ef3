#include "offline_download_widget.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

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
    ui.Progress = [label](const QString &text) {
        if (!label)
            return;
        label->setText(text);
        label->repaint();
    };
    ui.Inform = [owner](const QString &text) {
        QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                        owner);
        box.exec();
    };
    return ui;
}

} // namespace vkt
