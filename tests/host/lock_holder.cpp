// A test-only copy of the program's start: takes the data folder's lock,
// prints "LOCKED" (or "REFUSED" and the message) and, when it has the lock,
// runs until it is killed.
//   vkt_lock_holder FOLDER
#include "core/startup.h"

#include <QCoreApplication>
#include <QLockFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vkt_lock_holder FOLDER\n");
        return 2;
    }
    QString error;
    const std::unique_ptr<QLockFile> lock = vkt::TakeInstanceLock(QString::fromLocal8Bit(argv[1]), &error);
    if (!lock) {
        std::printf("REFUSED %s\n", qPrintable(error));
        std::fflush(stdout);
        return 1;
    }
    std::printf("LOCKED\n");
    std::fflush(stdout);
    return app.exec();
}
