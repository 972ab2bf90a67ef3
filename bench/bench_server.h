#pragma once
// The terminal server of the benchmarks, set up as after a login: the session
// logged in, the view texts and terminal-screen columns read, the query and
// upload handlers installed.  The communication log keeps its newest lines by
// itself, as in the program.
#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "terminal/terminal_queries.h"
#include "terminal/terminal_server.h"
#include "terminal/upload_packets.h"

#include <QDir>

struct BenchServer {
    vkt::TerminalServer server;
    vkt::UploadReceiver receiver;

    // The session's database is open; folder holds the (absent) settings file.
    BenchServer(vkt::LoginSession &session, const QString &folder) : server(session), receiver(session, server)
    {
        session.DbConnected = 1;
        session.LoggedIn = true;
        session.PriceRight = QStringLiteral("show");
        vkt::SetViewSql(session);
        vkt::ReadSendBackColumns(session, vkt::IniSettings(QDir(folder).filePath(QStringLiteral("configinfo.ini"))));
        server.ServerName = QStringLiteral("QW");
        server.Handlers.OnUpload = [this](vkt::RequestContext &rq) { receiver.ReceiveUploadPacket(rq); };
        vkt::InstallQueryHandlers(server, session);
    }
};
