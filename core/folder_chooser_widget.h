#pragma once
// The folder chooser of the exports, the backup and the restore: Qt's own
// dialog as every file dialog here (the program's guard of the database's
// files applies to it), its title in Chinese as the rest of it.
#include <QString>

class QWidget;

namespace vkt {

extern const QString kChooseFolderTitle; // "选择文件夹"
// The folder chosen, or empty when the user cancelled.
QString ChooseFolder(QWidget *owner);

} // namespace vkt
