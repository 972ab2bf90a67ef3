// What the main window reads and writes without the window: the settings of
// its show, the server name, the printer keys, this machine's address and the
// saved communication log.
#include "core/comm_log.h"
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/main_window_settings.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>
#include <sys/stat.h>

using namespace vkt;

// Qt Test slots for the main window's settings helpers. Each *_data slot feeds rows to the test of
// the same name, and QFETCH and QTEST look up its columns by name.
class TestMainWindowSettings : public QObject
{
    Q_OBJECT
  private slots:
    void startSettings_data();
    void startSettings();
    void serverNameWrittenTrimmed_data();
    void serverNameWrittenTrimmed();
    void blankPrinterKeys_data();
    void blankPrinterKeys();
    void localAddress_data();
    void localAddress();
    void trayHint();
    void logExport();
    void logExportIntoMissingFolder();
};

void TestMainWindowSettings::startSettings_data()
{
    // Each row gives the settings text, then the fields ReadServerStartSettings is expected to
    // produce. Rows with an invalid port put 0 in the port column, and that value is never
    // compared.
    QTest::addColumn<QString>("ini"); // empty: no settings file at all
    QTest::addColumn<bool>("portValid");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("portError");

    // Text that is not an integer (empty text and a fraction included) gets the first message. An
    // integer outside 1..65535 gets the second. Both quote the raw text as read.
    const QString notInt = QStringLiteral("端口“%1”不是整数");
    const QString notPort = QStringLiteral("端口“%1”不在 1~65535 之间");
    // With no file, the defaults are port 10000 and server name "QW", with no tunnel account or
    // password.
    QTest::newRow("no settings file") << "" << true << 10000 << "10000"
                                      << "QW"
                                      << ""
                                      << ""
                                      << "";
    // A server name other than QW also becomes the tunnel account, and FYQpw becomes the tunnel
    // password.
    QTest::newRow("own server name") << "[Sys]\nport=20000\nQWname=门店一\nFYQpw=s3cret\n"
                                     << true << 20000 << "20000"
                                     << "门店一"
                                     << "门店一"
                                     << "s3cret"
                                     << "";
    // A name equal to the default "QW" still leaves the account empty.
    QTest::newRow("QW name keeps the account empty") << "[Sys]\nQWname=QW\n"
                                                     << true << 10000 << "10000"
                                                     << "QW"
                                                     << ""
                                                     << ""
                                                     << "";
    // Blanks around the digits still parse, while portText keeps the raw text with its blanks.
    QTest::newRow("blanks around the port") << "[Sys]\nport= 14737 \n"
                                            << true << 14737 << " 14737 "
                                            << "QW"
                                            << ""
                                            << ""
                                            << "";
    QTest::newRow("port no number") << "[Sys]\nport=abc\n"
                                    << false << 0 << "abc"
                                    << "QW"
                                    << ""
                                    << "" << notInt.arg("abc");
    QTest::newRow("port empty") << "[Sys]\nport=\n"
                                << false << 0 << ""
                                << "QW"
                                << ""
                                << "" << notInt.arg("");
    QTest::newRow("port with a fraction") << "[Sys]\nport=10000.5\n"
                                          << false << 0 << "10000.5"
                                          << "QW"
                                          << ""
                                          << "" << notInt.arg("10000.5");
    // 70000 is an integer, so it gets the range message rather than the not-an-integer one.
    QTest::newRow("port beyond TCP") << "[Sys]\nport=70000\n"
                                     << false << 0 << "70000"
                                     << "QW"
                                     << ""
                                     << "" << notPort.arg("70000");
    QTest::newRow("negative port") << "[Sys]\nport=-1\n"
                                   << false << 0 << "-1"
                                   << "QW"
                                   << ""
                                   << "" << notPort.arg("-1");
    // Port 0 listened on a port the system picked while "0" was shown.
    QTest::newRow("port zero") << "[Sys]\nport=0\n"
                               << false << 0 << "0"
                               << "QW"
                               << ""
                               << "" << notPort.arg("0");
}

void TestMainWindowSettings::startSettings()
{
    QFETCH(QString, ini);
    // IniSettings is built with no path below, so the test relies on it reading configinfo.ini
    // from the folder set up here.
    test::TempDataFolder folder;
    // An empty ini column means no file is written at all, which is the first-start case checked
    // at the end.
    if (!ini.isEmpty())
        folder.WriteSettings(ini);
    const ServerStartSettings s = ReadServerStartSettings(IniSettings());
    QTEST(s.portValid, "portValid");
    // port is only meaningful when portValid holds.
    if (s.portValid)
        QTEST(int(s.port), "port");
    QTEST(s.portError, "portError");
    QTEST(s.portText, "portText");
    QTEST(s.serverName, "serverName");
    QTEST(s.tunnelAccount, "account");
    QTEST(s.tunnelPassword, "password");
    // Reading writes nothing: a first start leaves no settings file behind.
    QCOMPARE(QFile::exists(folder.File("configinfo.ini")), !ini.isEmpty());
}

void TestMainWindowSettings::serverNameWrittenTrimmed_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("blanks around") << "  门店A  "
                                   << "门店A";
    QTest::newRow("tab and line end") << "\t门店A\r\n"
                                      << "门店A";
    QTest::newRow("inner blanks stay") << " 门 店 "
                                       << "门 店";
    // Only characters up to 0x20 are trimmed; a wide space is part of the name.
    QTest::newRow("ideographic space stays") << QStringLiteral("\u3000门店") << QStringLiteral("\u3000门店");
    QTest::newRow("empty") << ""
                           << "";
}

// The file already holds QWname=old and a port. After the write, the name must be replaced and the
// port kept.
void TestMainWindowSettings::serverNameWrittenTrimmed()
{
    QFETCH(QString, typed);
    test::TempDataFolder folder;
    folder.WriteSettings("[Sys]\nQWname=old\nport=10000\n");
    IniSettings ini;
    QVERIFY(WriteServerName(ini, typed));
    // A second IniSettings reads the file afresh, so the checks see what reached the file rather
    // than what the first object holds. The "missing" default tells an absent key from an empty
    // one: in the "empty" row the key is written empty, not removed.
    IniSettings again;
    QTEST(again.Read("QWname", "missing"), "stored");
    QCOMPARE(again.Read("port"), QStringLiteral("10000"));
}

// "missing" in index or page means the key must still be absent after the write-back.
void TestMainWindowSettings::blankPrinterKeys_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("index"); // "missing" when the key must stay absent
    QTest::addColumn<QString>("page");

    QTest::newRow("keys missing are not written") << "[Sys]\nport=10000\n"
                                                  << "missing"
                                                  << "missing";
    QTest::newRow("empty values become -1") << "[Sys]\nPrinterIndex=\nPrinterPage=\n"
                                            << "-1"
                                            << "-1";
    QTest::newRow("blank values become -1") << "[Sys]\nPrinterIndex=   \nPrinterPage=\t\n"
                                            << "-1"
                                            << "-1";
    QTest::newRow("set values stay") << "[Sys]\nPrinterIndex=2\nPrinterPage=3\n"
                                     << "2"
                                     << "3";
    QTest::newRow("one blank, one set") << "[Sys]\nPrinterIndex=1\nPrinterPage= \n"
                                        << "1"
                                        << "-1";
    // Only empty or whitespace-only values are replaced. Non-numeric text is left for whatever
    // reads it, and a key that is absent is not created.
    QTest::newRow("odd text stays for its reader") << "[Sys]\nPrinterIndex=x\n"
                                                   << "x"
                                                   << "missing";
}

void TestMainWindowSettings::blankPrinterKeys()
{
    QFETCH(QString, ini);
    test::TempDataFolder folder;
    folder.WriteSettings(ini);
    IniSettings settings;
    // Rewrites blank printer keys to -1 in the file. The fresh IniSettings below confirms the
    // change was saved.
    WriteBackBlankPrinterKeys(settings);
    IniSettings again;
    QTEST(again.Read("PrinterIndex", "missing"), "index");
    QTEST(again.Read("PrinterPage", "missing"), "page");
}

// host is the machine name, interfaces are the addresses that are up, and resolved is what a
// lookup of the host name returns. A row expects either an address or a failure text.
void TestMainWindowSettings::localAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("interfaces");
    QTest::addColumn<QStringList>("resolved");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("failure");

    // Interface addresses are tried in list order, and the first acceptable one wins.
    QTest::newRow("interface address") << "shop" << QStringList{"192.168.1.20", "10.0.0.5"} << QStringList{}
                                       << "192.168.1.20"
                                       << "";
    QTest::newRow("loopback and IPv6 skipped")
        << "shop" << QStringList{"127.0.0.1", "fe80::1", "10.0.0.5"} << QStringList{} << "10.0.0.5"
        << "";
    // With no usable interface address, the lookup of the host name is used instead, and here its
    // IPv4 entry is chosen over the IPv6 loopback.
    QTest::newRow("no interface: the host name's address")
        << "shop" << QStringList{} << QStringList{"::1", "127.0.1.1"} << "127.0.1.1"
        << "";
    // The empty host name is reported even though an interface address exists.
    QTest::newRow("empty host name") << "" << QStringList{"192.168.1.20"} << QStringList{} << "" << kNoHostName;
    // A loopback-only interface list and an empty lookup give the no-address failure.
    QTest::newRow("nothing found") << "shop" << QStringList{"127.0.0.1"} << QStringList{} << "" << kNoLocalAddress;
}

void TestMainWindowSettings::localAddress()
{
    QFETCH(QString, host);
    QFETCH(QStringList, interfaces);
    QFETCH(QStringList, resolved);
    QList<QHostAddress> up;
    for (const QString &a : interfaces)
        up << QHostAddress(a);
    // The lookup is passed in as a lambda, so no real name resolution happens. It ignores the host
    // it is given and returns the row's resolved list.
    const LocalAddressResult r = ChooseLocalAddress(host, up, [&](const QString &) {
        QList<QHostAddress> out;
        for (const QString &a : resolved)
            out << QHostAddress(a);
        return out;
    });
    QTEST(r.address, "address");
    QTEST(r.failure, "failure");
}

// The result is a fixed title line, the version text as given, then the account with its
// surrounding blanks trimmed, all joined by newlines.
void TestMainWindowSettings::trayHint()
{
    QCOMPARE(TrayHint(QStringLiteral("版本号：VKT-8.3.3.7 家电版"), QStringLiteral(" 01 ")),
             QStringLiteral("进销存服务器\n版本号：VKT-8.3.3.7 家电版\n当前账号：01"));
}

// The saved log is handed on as every export is (0644), though the program
// keeps its own files private (umask 077).
void TestMainWindowSettings::logExport()
{
    QTemporaryDir dir;
    // The scope guard restores the previous mask on every exit from the slot, including an early
    // return from a failed QCOMPARE, so later tests do not run under 077.
    const mode_t oldMask = ::umask(077);
    const auto restoreMask = qScopeGuard([&] { ::umask(oldMask); });
    CommLog log;
    log.Add(QStringLiteral("提示|RK-DH20260101-CK001|条码,1"));
    log.Add(QStringLiteral("0"));
    log.Add(QStringLiteral("Warn|Database Connect Failed"));
    // A fixed time makes the file name predictable: the prefix, then the time written as year,
    // month, day, hour, minute and second with no separators.
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
    QString error;
    const QString path = SaveLogExport(log, dir.path(), now, &error);
    QCOMPARE(error, QString());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("数据备份-20260304050607.txt"));
    // 0644 under a 077 umask means SaveLogExport sets the mode itself.
    QCOMPARE(test::FileMode(path), 0644);
    // A folder given with a trailing separator gets no second one.
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(dir.path()).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Each entry is written GBK-encoded and followed by CRLF, the last one included. ASCII entries
    // come out byte for byte.
    const QByteArray expected =
        ToGbk(QStringLiteral("提示|RK-DH20260101-CK001|条码,1")) + "\r\n0\r\n" + "Warn|Database Connect Failed\r\n";
    QCOMPARE(bytes, expected);
    // GBK: two bytes per Chinese character, no UTF-8 anywhere.
    QVERIFY(bytes.startsWith("\xCC\xE1\xCA\xBE|"));

    // The same folder with a trailing "/" and the same time yields the same path, with the mode
    // still 0644.
    const QString again = SaveLogExport(log, dir.path() + QStringLiteral("/"), now, &error);
    QCOMPARE(again, path);
    QCOMPARE(test::FileMode(again), 0644);
}

void TestMainWindowSettings::logExportIntoMissingFolder()
{
    QTemporaryDir dir;
    CommLog log;
    log.Add(QStringLiteral("0"));
    QString error;
    // A nested folder that does not exist is not created. The save fails with an empty path and an
    // error text.
    const QString path =
        SaveLogExport(log, dir.filePath(QStringLiteral("gone/deeper")), QDateTime::currentDateTime(), &error);
    QVERIFY(path.isEmpty());
    QVERIFY(!error.isEmpty());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestMainWindowSettings)
#include "test_main_window_settings.moc"
