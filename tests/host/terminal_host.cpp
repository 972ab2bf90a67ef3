// A test-only host: the terminal server with its upload path over a database,
// without the login window.  Prints "PORT n" once it listens.  Used by the
// crash test, which kills it at random moments, and by the test of two
// servers on one PostgreSQL database (whose schema the test makes).
//   vkt_terminal_host DBFILE [PORT]
//   vkt_terminal_host --pg HOST PGPORT DATABASE USER [PORT]
// With VKT_HOST_DESK=1 it also holds what a desktop has open meanwhile: a
// list over a long result on the session's models, and a file dialog shown
// on the database's folder (the kill test with windows open).
#include "core/database_files_dialog.h"
#include "core/schema_upgrade.h"
#include "core/session.h"
#include "db/schema.h"
#include "terminal/terminal_server.h"
#include "terminal/upload_packets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <cstdio>
#include <memory>

namespace {

// The desktop's share: a long list read on the session's models, and a file
// dialog listing the database's folder, shown until the host is killed.
void OpenDesk(vkt::LoginSession &session, const QString &file)
{
    vkt::GuardDatabaseFilesInDialogs();
    session.OpenQuery(session.RK_ADOQuery,
                      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                     "SELECT i, (SELECT COUNT(*) FROM RK) FROM n"));
    auto *dialog = new QFileDialog(nullptr, QStringLiteral("x"), QFileInfo(file).absolutePath());
    dialog->show();
    // Its listing, icons and types have their turns before the uploads start.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        dialog->grab();
    }
}

} // namespace

int main(int argc, char **argv)
{
    const bool desk = qEnvironmentVariableIntValue("VKT_HOST_DESK") == 1;
    const std::unique_ptr<QCoreApplication> app =
        desk ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    const bool pg = argc >= 6 && QByteArray(argv[1]) == "--pg";
    if (argc < 2 || (QByteArray(argv[1]) == "--pg" && !pg)) {
        std::fprintf(stderr, "usage: vkt_terminal_host DBFILE [PORT] | --pg HOST PGPORT DATABASE USER [PORT]\n");
        return 2;
    }
    vkt::LoginSession session;
    vkt::DbConnectParams p;
    if (pg) {
        p.kind = vkt::DbKind::Mssql;
        p.host = QString::fromLocal8Bit(argv[2]);
        p.port = QString::fromLocal8Bit(argv[3]).toInt();
        p.database = QString::fromLocal8Bit(argv[4]);
        p.user = QString::fromLocal8Bit(argv[5]);
    } else {
        p.file = QString::fromLocal8Bit(argv[1]);
    }
    const bool fresh = !pg && !QFile::exists(p.file);
    QString error;
    if (!session.Db().Open(p, &error) || (fresh && !vkt::CreateFreshSchema(session.Db(), QStringLiteral("x"), &error))) {
        std::fprintf(stderr, "host: %s\n", qPrintable(error));
        return 1;
    }
    session.DbConnected = 1;
    session.LoggedIn = true;
    session.PriceRight = QStringLiteral("show");
    vkt::TerminalServer server(session);
    server.ServerName = QStringLiteral("QW");
    vkt::UploadReceiver receiver(session, server);
    server.Handlers.OnUpload = [&](vkt::RequestContext &rq) { receiver.ReceiveUploadPacket(rq); };
    // The log keeps every statement's number; a host that runs long must not fill memory with it.
    QObject::connect(&session.Log(), &vkt::CommLog::LineAdded, &session.Log(), [&] {
        if (session.Log().Count() > 10000)
            session.Log().Clear();
    });
    const int portArg = pg ? 6 : 2;
    const quint16 port = argc > portArg ? quint16(QString::fromLatin1(argv[portArg]).toUInt()) : 0;
    if (!server.Listen(port, &error)) {
        std::fprintf(stderr, "host: %s\n", qPrintable(error));
        return 1;
    }
    if (desk && !pg)
        OpenDesk(session, p.file);
    std::printf("PORT %u\n", unsigned(server.Port()));
    std::fflush(stdout);
    return app->exec();
}
