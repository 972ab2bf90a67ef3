/*
 * Checks that the source tree keeps its folder layout and that CMakeLists.txt links match it.
 * Every .h and .cpp under the folders of the level table is read into memory first, so the set of
 * window headers is complete before any include is judged. A second pass matches each #include
 * line, resolves a bare name against the including file's own folder, and compares folder levels:
 * an upward include, a sideways one or a foreign window header becomes a fault with file and
 * 1-based line. The same pass records which folder library needs which other one, and CheckLinks
 * compares that map with the vkt_folder calls, appending its faults after the include faults.
 */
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

// The level table: a lower number stands lower in the layout, and equal numbers stand side by
// side. A folder missing from the table is not checked at all. The static is built once, on first
// use.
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
    // Gives the text before the first slash, e.g. "core/gbk.h" gives "core". A path without a
    // slash comes back whole ("gbk.h" gives "gbk.h"), which is never a key of the level table.
    return path.section(QLatin1Char('/'), 0, 0);
}

// Every source file of the known folders, as paths relative to root.
QStringList SourceFiles(const QDir &root)
{
    QStringList files;
    // The hash is walked in no fixed order; the sort below makes the file order, and so the fault
    // order, the same on every run. A folder missing from root yields nothing. Subfolders are
    // searched too, so "db/tools/make.cpp" is checked as part of db.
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
    // An unreadable file gives no lines, so none of its includes are checked, yet it still counts
    // among the files read.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

// A window of the window set declares its global: "extern TForm12 *Form12;".
bool DeclaresWindow(const QStringList &lines)
{
    // The line must start with extern, then a type whose name begins with T, then a pointer name
    // and a semicolon. A class declaration alone does not make a header a window header.
    static const QRegularExpression global(QStringLiteral(R"(^\s*extern\s+T\w*\s*\*\s*\w+\s*;)"));
    for (const QString &l : lines)
        if (global.match(l).hasMatch())
            return true;
    return false;
}

// The library a file of the tree builds into (see vkt_folder in
// CMakeLists.txt): vkt_<folder> or vkt_<folder>_windows; empty for a file in
// a subfolder or the program's main.
QString LibraryOf(const QString &file)
{
    // Only a file lying directly in a folder has a library: "core/a.cpp" has one slash, while
    // "db/tools/make.cpp" has two and gives none, so its includes add no link needs.
    if (file.count(QLatin1Char('/')) != 1)
        return {};
    // The suffix test runs on the name without its extension: "printing/b_window.h" gives
    // vkt_printing_windows, while "printing/p.h" gives vkt_printing.
    static const QRegularExpression window(QStringLiteral("_(window|windows|dialog|widget)$"));
    const QString name = QFileInfo(file).completeBaseName();
    if (name == QLatin1String("main"))
        return {};
    return QStringLiteral("vkt_") + FirstComponent(file) +
           (window.match(name).hasMatch() ? QStringLiteral("_windows") : QString());
}

// One vkt_folder call: its line in CMakeLists.txt and the vkt_ libraries it lists.
struct Declared {
    int line = 0;
    QSet<QString> links;
};

// The folder libraries each vkt_folder(...) call of CMakeLists.txt links.
QHash<QString, Declared> DeclaredLinks(const QDir &root)
{
    QHash<QString, Declared> declared;
    QFile f(root.filePath(QStringLiteral("CMakeLists.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return declared;
    const QString text = QString::fromUtf8(f.readAll());
    // MultilineOption lets ^ match at each line start. Because [^)] also matches newlines, a
    // call's arguments may span lines, up to the first closing parenthesis.
    static const QRegularExpression call(QStringLiteral(R"(^[ \t]*vkt_folder\((\w+)([^)]*)\))"),
                                         QRegularExpression::MultilineOption);
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int line = text.left(m.capturedStart()).count(QLatin1Char('\n')) + 1;
        const QString lib = QStringLiteral("vkt_") + m.captured(1);
        // The GUI-free library and its _windows library both get the call's line, and both entries
        // exist even when nothing is linked, so every call yields two libraries to check.
        declared[lib].line = declared[lib + QStringLiteral("_windows")].line = line;
        QString into;
        for (const QString &token :
             m.captured(2).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            // A small state machine: names after USES go to the plain library and names after
            // WINDOWS_USES to the windows one; LINKS stops collecting, so a later vkt_ name counts
            // for neither. Tokens before any keyword and names without the vkt_ prefix, such as
            // Qt6::Gui, are ignored.
            if (token == QLatin1String("USES"))
                into = lib;
            else if (token == QLatin1String("WINDOWS_USES"))
                into = lib + QStringLiteral("_windows");
            else if (token == QLatin1String("LINKS"))
                into.clear();
            else if (!into.isEmpty() && token.startsWith(QLatin1String("vkt_")))
                declared[into].links.insert(token);
        }
    }
    return declared;
}

// Each folder library must link exactly the folder libraries whose headers
// its files include.
void CheckLinks(const QDir &root, const QHash<QString, QHash<QString, QString>> &needed, QList<IncludeFault> &faults)
{
    const QHash<QString, Declared> declared = DeclaredLinks(root);
    // Without CMakeLists.txt or without any vkt_folder call, the link check is skipped.
    if (declared.isEmpty())
        return;
    QStringList libs = declared.keys();
    libs.sort();
    for (const QString &lib : libs) {
        const Declared &d = declared[lib];
        // A library that includes nothing gets an empty hash here, so every link it declares is
        // reported as extra. A library that needs links but has no vkt_folder call is never
        // visited.
        const QHash<QString, QString> &uses = needed.value(lib);
        QStringList missing;
        // Each entry reads like "vkt_db (core/a.cpp:1)": the needed library and the first include
        // that needed it.
        for (auto it = uses.cbegin(); it != uses.cend(); ++it)
            if (!d.links.contains(it.key()))
                missing << QStringLiteral("%1 (%2)").arg(it.key(), it.value());
        // Sorted so that both kinds of fault for one library come out in a fixed order, every
        // missing link before any extra one.
        missing.sort();
        for (const QString &m : missing)
            faults.append({QStringLiteral("CMakeLists.txt"), d.line,
                           QStringLiteral("%1 does not link %2, whose header it includes").arg(lib, m)});
        QStringList extra;
        for (const QString &l : d.links)
            if (!uses.contains(l))
                extra << l;
        extra.sort();
        for (const QString &e : extra)
            faults.append({QStringLiteral("CMakeLists.txt"), d.line,
                           QStringLiteral("%1 links %2, but includes none of its headers").arg(lib, e)});
    }
}

} // namespace

int FolderLevel(const QString &folder)
{
    // Returns -1 for any folder outside the table, which the include pass treats as outside the
    // layout.
    return Levels().value(folder, -1);
}

QList<IncludeFault> CheckIncludes(const QString &rootPath, int *files)
{
    const QDir root(rootPath);
    // Sources are read completely before any include is judged, since the window-header set must
    // already be complete.
    const QStringList sources = SourceFiles(root);
    QHash<QString, QStringList> text;
    QSet<QString> windowHeaders;
    for (const QString &file : sources) {
        text.insert(file, ReadLines(root, file));
        if (file.endsWith(QLatin1String(".h")) && DeclaresWindow(text.value(file)))
            windowHeaders.insert(file);
    }
    // Counts every file found, including any that could not be read.
    if (files)
        *files = sources.size();

    // Accepts quotes or angle brackets, blanks at the start of the line and blanks after the #, so
    // "  #  include <app/x.h>" is checked too.
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*["<]([^">]+)[">])"));
    QList<IncludeFault> faults;
    QHash<QString, QHash<QString, QString>> needed; // library -> library it includes -> first place
    for (const QString &file : sources) {
        const QString folder = FirstComponent(file);
        const QFileInfo self(file);
        const QStringList &lines = text[file];
        for (int i = 0; i < lines.size(); ++i) {
            const QRegularExpressionMatch m = include.match(lines.at(i));
            if (!m.hasMatch())
                continue;
            // A name without a slash that exists beside the file is rewritten as a path from root:
            // "gbk.h" in core/gbk.cpp becomes "core/gbk.h". For "db/tools/make.cpp" the folder is
            // "db/tools".
            QString target = m.captured(1);
            // "gbk.h" beside the file is a header of the file's own folder.
            if (!target.contains(QLatin1Char('/')) &&
                QFile::exists(root.filePath(self.path() + QLatin1Char('/') + target)))
                target = QDir::cleanPath(self.path() + QLatin1Char('/') + target);
            // A bare name that was not found beside the file keeps no slash and is skipped below,
            // even when its text happens to equal a folder name.
            const QString targetFolder = FirstComponent(target);
            if (FolderLevel(targetFolder) < 0 || !target.contains(QLatin1Char('/')))
                continue; // Qt, the system, or a library outside the folders
            const QString lib = LibraryOf(file);
            const QString targetLib = LibraryOf(target);
            // A folder's windows library links its own GUI-free one by itself.
            if (!lib.isEmpty() && !targetLib.isEmpty() && targetLib != lib &&
                lib != targetLib + QStringLiteral("_windows") && !needed[lib].contains(targetLib))
                needed[lib].insert(targetLib, QStringLiteral("%1:%2").arg(file).arg(i + 1));
            // The branches form one else-if chain, so one include line yields at most one fault.
            // An upward include is reported ahead of the window rule.
            if (FolderLevel(targetFolder) > FolderLevel(folder))
                faults.append(
                    {file, i + 1,
                     QStringLiteral("includes %1, but %2/ stands above %3/").arg(target, targetFolder, folder)});
            // Folders of one level know nothing of each other: what both need
            // goes a level down, what joins them is handed over by the shell.
            else if (FolderLevel(targetFolder) == FolderLevel(folder) && targetFolder != folder)
                faults.append(
                    {file, i + 1,
                     QStringLiteral("includes %1, but %2/ stands beside %3/").arg(target, targetFolder, folder)});
            else if (windowHeaders.contains(target) && folder != QLatin1String("app") &&
                     QFileInfo(target).completeBaseName() != self.completeBaseName())
                faults.append({file, i + 1,
                               QStringLiteral("includes the window header %1; only the shell in app/ knows the "
                                              "windows, a window is handed what it needs")
                                   .arg(target)});
        }
    }
    // Runs after every file, when the needs map is complete, so link faults always follow the
    // include faults.
    CheckLinks(root, needed, faults);
    return faults;
}

} // namespace vkt::layout
