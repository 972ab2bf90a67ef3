// A test-only host that restores the database over and over, for the crash
// test that kills it at random moments.  It opens DBFILE, then restores from
// the folders given, in turn, forever, printing "RESTORED n" after each.
//   vkt_restore_host DBFILE FOLDER...
// With VKT_HOST_KILL_AT_STEP=n it kills itself (SIGKILL) as soon as a
// restore reaches RestoreStep n: a kill at one chosen moment.
#include "core/session.h"
#include "reports/database_maintenance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: vkt_restore_host DBFILE FOLDER...\n");
        return 2;
    }
    vkt::LoginSession session;
    vkt::DbConnectParams p;
    p.file = QString::fromLocal8Bit(argv[1]);
    QString error;
    if (!session.Db().Open(p, &error)) {
        std::fprintf(stderr, "host: %s\n", qPrintable(error));
        return 1;
    }
    session.DbConnected = 1;
    const bool killAtStep = qEnvironmentVariableIsSet("VKT_HOST_KILL_AT_STEP");
    const auto killAt = vkt::RestoreStep(qEnvironmentVariableIntValue("VKT_HOST_KILL_AT_STEP"));
    const vkt::RestoreStepHook hook = [&](vkt::RestoreStep step) {
        if (killAtStep && step == killAt)
            ::raise(SIGKILL);
        return true;
    };
    for (long n = 0;; ++n) {
        const QString folder = QString::fromLocal8Bit(argv[2 + n % (argc - 2)]);
        vkt::RestoreCandidate candidate;
        vkt::MaintenanceResult r = vkt::PrepareRestore(p, folder, &candidate);
        if (r.ok)
            r = vkt::ApplyRestore(session, candidate, hook);
        if (!r.ok) {
            std::fprintf(stderr, "host: %s %s\n", qPrintable(r.message), qPrintable(r.reason));
            return 1;
        }
        // The rollback copies would fill the disk in a long run.
        const QString kept = r.reason.section(QLatin1Char(' '), -1);
        QFile::remove(QFileInfo(p.file).absoluteDir().filePath(kept));
        std::printf("RESTORED %ld\n", n);
        std::fflush(stdout);
    }
}
