#pragma once
// What the main window reads, writes and saves, without the window: the
// settings of its show sequence, this machine's address, the fixed lists it
// shares with the print windows, and the saved communication log.
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace vkt
{

class CommLog;
class IniSettings;

// Message texts of the show sequence.
extern const QString kNoHostName;     // "本机网络故障，无法接入局域网，请联系网络管理员"
extern const QString kNoLocalAddress; // "本机网络故障，无法获取IP，请联系管理员"

// The handheld export files, in the order the import looks for them.
const QStringList &HandheldFileNameTexts();

// [Sys] port read as a whole decimal number (blanks around it allowed) that
// a TCP port can hold.  Otherwise false and the conversion's message.
bool ParsePort(const QString &text, quint16 *port, QString *error);

struct ServerStartSettings {
    QString portText; // [Sys] port as stored, shown in PORT
    bool portValid = false;
    quint16 port = 0;
    QString portError;      // why portText is no port
    QString serverName;     // [Sys] QWname, shown in Edit1
    QString tunnelAccount;  // Edit_SHM: the server name, empty when it is "QW"
    QString tunnelPassword; // [Sys] FYQpw
};
ServerStartSettings ReadServerStartSettings(const IniSettings &ini);

// The server name as typed goes to [Sys] QWname trimmed.
bool WriteServerName(IniSettings &ini, const QString &typed);

// [Sys] PrinterIndex and PrinterPage: a key present with only blanks is
// written back as "-1"; a missing key is not written.
void WriteBackBlankPrinterKeys(IniSettings &ini);

// The tray icon's hint after the show.
QString TrayHint(const QString &versionLabel, const QString &currentEmployee);

// The first status panel: what the terminal server does, in a text its 300
// pixels hold, and the whole of it for the panel's tooltip.
struct ServerStatus {
    QString text;
    QString tip;
};
// "服务器已经开启，正在监听..."
ServerStatus ListeningStatus();
// [Sys] port is no number; boxText is what the show's box said.
ServerStatus PortNotNumberStatus(const QString &portError, const QString &boxText);
// Listening on port failed for reason (the terminal server's words after
// "端口n"); retrySeconds > 0 when it is tried again that often.
ServerStatus PortFailureStatus(const QString &port, const QString &reason, int retrySeconds, const QString &boxText);
// The database connection is lost and the terminal port closed until it is
// back: where names the database (host:port or the file), retrySeconds how
// often it is tried.
ServerStatus DatabaseLostStatus(const QString &where, int retrySeconds);

// This machine's address for the server information: the first IPv4 address
// of an interface that is up and not loopback, else the first IPv4 address
// the host name resolves to.  failure holds the message when there is none.
struct LocalAddressResult {
    QString address;
    QString failure;
};
using HostResolver = std::function<QList<QHostAddress>(const QString &hostName)>;
LocalAddressResult ChooseLocalAddress(const QString &hostName, const QList<QHostAddress> &interfaceAddresses,
                                      const HostResolver &resolve);
// The same for this machine, through QNetworkInterface and QHostInfo.
LocalAddressResult FindLocalAddress();

// "数据备份-yyyymmddhhnnss.txt"
QString LogExportFileName(const QDateTime &now);
// Saves every line of the log into the folder as GBK text, CRLF after each
// line, in one piece, handed on as every export is (HandOnFileMode).
// Returns the file's path, or an empty text with *error.
QString SaveLogExport(const CommLog &log, const QString &folder, const QDateTime &now, QString *error = nullptr);

} // namespace vkt
