// include_check [ROOT]: the layout check the test command runs on the tree
// (the includes of every folder and the folder libraries' links).
// Prints each fault as "file:line: message" and fails when there is one.
#include "include_check.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    int files = 0;
    const QList<vkt::layout::IncludeFault> faults = vkt::layout::CheckIncludes(root, &files);
    QTextStream out(stdout);
    for (const auto &f : faults)
        out << f.file << ':' << f.line << ": " << f.message << '\n';
    if (files == 0) {
        out << "include check: no source files under " << root << '\n';
        return 1;
    }
    out << "include check: " << files << " files, " << faults.size() << " faults\n";
    return faults.isEmpty() ? 0 : 1;
}
