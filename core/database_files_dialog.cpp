#include "database_files_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QWidget>

namespace vkt {

QIcon NameOnlyIconProvider::icon(IconType type) const
{
    return QFileIconProvider::icon(type);
}

QIcon NameOnlyIconProvider::icon(const QFileInfo &info) const
{
    // The default looks the type up by content, opening the file.
    if (info.isRoot())
        return icon(Drive);
    return icon(info.isDir() ? Folder : File);
}

QString NameOnlyIconProvider::type(const QFileInfo &info) const
{
    // In Chinese, as the rest of the dialog.
    if (info.isRoot())
        return QStringLiteral("驱动器");
    if (info.isDir())
        return QStringLiteral("文件夹");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("文件") : suffix.toUpper() + QStringLiteral(" 文件");
}

namespace {

// A file dialog's rows without the database's own files.
class WithoutDatabaseFiles : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files)
            return true;
        const QModelIndex index = files->index(row, 0, parent);
        return files->isDir(index) || !IsDatabaseFileName(files->fileName(index));
    }
};

class DialogGuard : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Polish comes before a window first shows, before its view asks for
        // an icon; a file model lists its folder before that, by names only.
        if (event->type() == QEvent::Polish || event->type() == QEvent::Show) {
            auto *w = qobject_cast<QWidget *>(watched);
            if (w && w->isWindow())
                Guard(w);
        }
        return false;
    }

private:
    void Guard(QWidget *window)
    {
        if (auto *dialog = qobject_cast<QFileDialog *>(window)) {
            if (dialog->iconProvider() != &provider_)
                dialog->setIconProvider(&provider_);
            if (!dynamic_cast<WithoutDatabaseFiles *>(dialog->proxyModel()))
                dialog->setProxyModel(new WithoutDatabaseFiles(dialog));
        }
        // The rest: a print dialog's output-file completer, any other.
        for (QFileSystemModel *model : window->findChildren<QFileSystemModel *>())
            if (model->iconProvider() != &provider_)
                model->setIconProvider(&provider_);
    }

    NameOnlyIconProvider provider_;
};

} // namespace

void GuardDatabaseFilesInDialogs()
{
    static DialogGuard *guard = nullptr;
    if (guard || !qApp)
        return;
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    guard = new DialogGuard(qApp);
    qApp->installEventFilter(guard);
}

} // namespace vkt
