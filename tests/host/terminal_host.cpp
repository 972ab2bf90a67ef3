// A test-only host: the terminal server with its upload path over a database,
// without the login window.  Prints "PORT n" once it listens.  Used by the
// crash tests, which kill it at random moments, and by the test of two
// servers on one PostgreSQL database (whose schema the test makes).
//   vkt_terminal_host DBFILE [PORT]
//   vkt_terminal_host --pg HOST PGPORT DATABASE USER [PORT]
// With VKT_HOST_HOLD_SYNC=1 the log's sync that releases the upload answers
// never ends: batches commit, nothing is answered (the kill test between the
// commit and the sync).
// With VKT_HOST_DESK=1 it also holds what a desktop has open meanwhile: a
// list over a long result on the session's models, and a file dialog shown
// on the database's folder (the kill test with windows open).
// It also takes the desktop's own writes as lines on its standard input, each
// done as the window does it while the terminals go on uploading, and answers
// "DONE <word>" or "FAILED <word> <why>":
//   BACKUP FOLDER       数据备份 into the folder (beside the event loop)
//   RESTORE FOLDER      数据恢复 from the folder (checked beside, then swapped)
//   STOCKUPDATE 1|2     the stock update, way one or two (beside the event loop)
//   TRANSFER NUMBER FROM TO BARCODE...   a transfer entry window's save
#include "core/database_files_dialog.h"
#include "core/schema_upgrade.h"
#include "core/session.h"
#include "db/beside_wait.h"
#include "db/schema.h"
#include "reports/database_maintenance.h"
#include "stock/stock_entry.h"
#include "stock/stock_update.h"
#include "terminal/terminal_server.h"
#include "terminal/upload_packets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>
#include <memory>
#include <unistd.h>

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

void Answer(const QByteArray &word, const QString &why, bool ok)
{
    if (ok)
        std::printf("DONE %s\n", word.constData());
    else
        std::printf("FAILED %s %s\n", word.constData(), qPrintable(why));
    std::fflush(stdout);
}

// One command line of the standard input, done on the GUI thread as the window does it.
void RunCommand(vkt::LoginSession &session, const QByteArray &line)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    const QByteArray word = words.value(0);
    const vkt::DbConnectParams params = session.Db().Params();
    const QString arg = QString::fromLocal8Bit(words.value(1));
    if (word == "BACKUP") {
        vkt::MaintenanceResult r;
        vkt::RunBesideEventLoop([&] { r = vkt::BackupDatabase(params, arg); });
        Answer(word, r.reason, r.ok);
    } else if (word == "RESTORE") {
        vkt::MaintenanceResult r;
        vkt::RestoreCandidate candidate;
        vkt::RunBesideEventLoop([&] { r = vkt::PrepareRestore(params, arg, &candidate); });
        if (r.ok)
            r = vkt::ApplyRestore(session, candidate);
        Answer(word, r.reason, r.ok);
    } else if (word == "STOCKUPDATE") {
        const auto way = arg == QLatin1String("1") ? vkt::StockUpdateWay::Rebuild : vkt::StockUpdateWay::SetCounted;
        vkt::StockUpdateResult r;
        vkt::RunBesideEventLoop([&] {
            vkt::DbGateway db;
            if (db.Open(params, &r.error))
                r = vkt::UpdateStockFromCounts(db, way);
        });
        Answer(word, r.error, r.ok);
    } else if (word == "TRANSFER" && words.size() >= 5) {
        vkt::StockEntryHeader h{arg, QString::fromLocal8Bit(words[2]), QString::fromLocal8Bit(words[3]),
                                QStringLiteral("01")};
        QList<vkt::StockEntryRow> rows;
        for (int i = 4; i < words.size(); ++i)
            rows.append({i - 3, QString::fromLocal8Bit(words[i]), QStringLiteral("1")});
        vkt::StockEntryUi ui{[](const QString &) { return true; }, [](const QString &) {}, nullptr, nullptr};
        const vkt::EntryCommitResult r = vkt::CommitStockEntry(session.Db(), &session.Log(),
                                                               vkt::StockEntryKind::Transfer, h, rows, nullptr, ui);
        Answer(word, r.error, r.outcome == vkt::EntryCommitOutcome::Posted);
    } else {
        Answer(word, QStringLiteral("unknown command"), false);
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
    if (qEnvironmentVariableIntValue("VKT_HOST_HOLD_SYNC") == 1)
        receiver.LogSync = [](const QString &) {
            for (;;)
                QThread::sleep(1);
            return false;
        };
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
    QByteArray input;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            commands.setEnabled(false);
            return;
        }
        input.append(buffer, n);
        for (qsizetype end; (end = input.indexOf('\n')) >= 0;) {
            const QByteArray line = input.left(end);
            input.remove(0, end + 1);
            commands.setEnabled(false); // a command that runs beside the event loop is not entered twice
            RunCommand(session, line);
            commands.setEnabled(true);
        }
    });
    return app->exec();
}
