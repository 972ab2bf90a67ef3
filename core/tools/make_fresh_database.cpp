// Makes the fresh database that ships with the program: every table, the
// warehouse "CK001" and the super account "01".  With --server it makes them
// in the PostgreSQL database that a settings file names instead.
#include "core/ini_settings.h"
#include "core/login.h"
#include "db/schema.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool server = argc > 1 && std::strcmp(argv[1], "--server") == 0;
    if (argc < 2 || (server && argc != 3)) {
        std::fprintf(stderr, "usage: vkt_makedb FILE [SETTINGS_FILE]\n"
                             "       vkt_makedb --server SETTINGS_FILE\n");
        return 2;
    }
    QString password = QString::fromLatin1(vkt::kSuperPasswordDefault);
    const QString settings = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (!settings.isEmpty()) {
        if (server && !QFile::exists(settings)) {
            std::fprintf(stderr, "vkt_makedb: no settings file %s\n", qPrintable(settings));
            return 2;
        }
        vkt::IniSettings ini(settings);
        password = ini.Read(QString::fromLatin1(vkt::kSuperPasswordKey), password);
    }
    vkt::DbGateway db;
    QString error;
    if (server) {
        // The server database is never dropped here: one that holds any
        // table already is left as it is.
        const vkt::DbConnectParams p = vkt::ServerConnectParams(vkt::IniSettings(settings));
        bool created = false;
        if (!db.Open(p, &error) || !vkt::CreateSchemaIfEmpty(db, password, &created, &error)) {
            std::fprintf(stderr, "vkt_makedb: %s\n", qPrintable(error));
            return 1;
        }
        db.Close();
        if (!created) {
            std::fprintf(stderr, "vkt_makedb: database %s already holds tables; nothing was changed\n",
                         qPrintable(p.database));
            return 1;
        }
        return 0;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    QFile::remove(file);
    {
        // Made for the owner alone: SQLite gives its log files the same mode.
        QFile made(file);
        if (!made.open(QIODevice::WriteOnly) || !made.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            std::fprintf(stderr, "vkt_makedb: cannot create %s\n", qPrintable(file));
            return 1;
        }
    }
    vkt::DbConnectParams p;
    p.file = file;
    if (!db.Open(p, &error) || !vkt::CreateFreshSchema(db, password, &error)) {
        std::fprintf(stderr, "vkt_makedb: %s\n", qPrintable(error));
        return 1;
    }
    db.Close();
    return 0;
}
