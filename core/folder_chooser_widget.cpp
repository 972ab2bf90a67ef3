/*
 * Asks the user for an existing folder through Qt's directory dialog, with a shared title.
 */
#include "folder_chooser_widget.h"

#include <QFileDialog>

namespace vkt {

const QString kChooseFolderTitle = QStringLiteral("选择文件夹");

QString ChooseFolder(QWidget *owner)
{
    return QFileDialog::getExistingDirectory(owner, kChooseFolderTitle);
}

} // namespace vkt
