// Makes the fresh database that ships with the program: every table, the
// warehouse "CK001" and the super account "01".
#include "core/ini_settings.h"
#include "db/schema.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vkt_makedb FILE [SETTINGS_FILE]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    QString password = QString::fromLatin1(vkt::kSuperPasswordDefault);
    if (argc > 2) {
        vkt::IniSettings ini(QString::fromLocal8Bit(argv[2]));
        password = ini.Read(QString::fromLatin1(vkt::kSuperPasswordKey), password);
    }
    QFile::remove(file);
    vkt::DbGateway db;
    vkt::DbConnectParams p;
    p.file = file;
    QString error;
    if (!db.Open(p, &error) || !vkt::CreateFreshSchema(db, password, &error)) {
        std::fprintf(stderr, "vkt_makedb: %s\n", qPrintable(error));
        return 1;
    }
    db.Close();
    return 0;
}
