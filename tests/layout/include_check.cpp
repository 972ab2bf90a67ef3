#include "include_check.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace vkt::layout
{

namespace
{

const QHash<QString, int> &Levels()
{
    static const QHash<QString, int> levels{
        {QStringLiteral("db"), 0},       {QStringLiteral("core"), 1},     {QStringLiteral("documents"), 2},
        {QStringLiteral("printing"), 2}, {QStringLiteral("terminal"), 3}, {QStringLiteral("masterdata"), 3},
        {QStringLiteral("stock"), 3},    {QStringLiteral("exchange"), 3}, {QStringLiteral("reports"), 3},
        {QStringLiteral("app"), 4},
    };
    return levels;
}

QString FirstComponent(const QString &path)
{
    return path.section(QLatin1Char('/'), 0, 0);
}

// Every source file of the known folders, as paths relative to root.
QStringList SourceFiles(const QDir &root)
{
    QStringList files;
    for (auto it = Levels().cbegin(); it != Levels().cend(); ++it) {
        QDirIterator dir(root.filePath(it.key()), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                         QDirIterator::Subdirectories);
        while (dir.hasNext())
            files << root.relativeFilePath(dir.next());
    }
    files.sort();
    return files;
}

QStringList ReadLines(const QDir &root, const QString &file)
{
    QFile f(root.filePath(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

// A window of the window set declares its global: "extern TForm12 *Form12;".
bool DeclaresWindow(const QStringList &lines)
{
    static const QRegularExpression global(QStringLiteral(R"(^\s*extern\s+T\w*\s*\*\s*\w+\s*;)"));
    for (const QString &l : lines)
        if (global.match(l).hasMatch())
            return true;
    return false;
}

} // namespace

int FolderLevel(const QString &folder)
{
    return Levels().value(folder, -1);
}

QList<IncludeFault> CheckIncludes(const QString &rootPath, int *files)
{
    const QDir root(rootPath);
    const QStringList sources = SourceFiles(root);
    QHash<QString, QStringList> text;
    QSet<QString> windowHeaders;
    for (const QString &file : sources) {
        text.insert(file, ReadLines(root, file));
        if (file.endsWith(QLatin1String(".h")) && DeclaresWindow(text.value(file)))
            windowHeaders.insert(file);
    }
    if (files)
        *files = sources.size();

    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*["<]([^">]+)[">])"));
    QList<IncludeFault> faults;
    for (const QString &file : sources) {
        const QString folder = FirstComponent(file);
        const QFileInfo self(file);
        const QStringList &lines = text[file];
        for (int i = 0; i < lines.size(); ++i) {
            const QRegularExpressionMatch m = include.match(lines.at(i));
            if (!m.hasMatch())
                continue;
            QString target = m.captured(1);
            // "gbk.h" beside the file is a header of the file's own folder.
            if (!target.contains(QLatin1Char('/')) &&
                QFile::exists(root.filePath(self.path() + QLatin1Char('/') + target)))
                target = QDir::cleanPath(self.path() + QLatin1Char('/') + target);
            const QString targetFolder = FirstComponent(target);
            if (FolderLevel(targetFolder) < 0 || !target.contains(QLatin1Char('/')))
                continue; // Qt, the system, or a library outside the folders
            if (FolderLevel(targetFolder) > FolderLevel(folder))
                faults.append(
                    {file, i + 1,
                     QStringLiteral("includes %1, but %2/ stands above %3/").arg(target, targetFolder, folder)});
            else if (windowHeaders.contains(target) && folder != QLatin1String("app") &&
                     QFileInfo(target).completeBaseName() != self.completeBaseName())
                faults.append({file, i + 1,
                               QStringLiteral("includes the window header %1; only the shell in app/ knows the "
                                              "windows, a window is handed what it needs")
                                   .arg(target)});
        }
    }
    return faults;
}

} // namespace vkt::layout
