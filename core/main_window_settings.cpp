/*
 * Reads and writes the main window's settings and builds its texts without the window itself.
 * ReadServerStartSettings passes the stored port through ParsePort, so a bad port comes back as
 * portValid false with a message rather than as a number. The ServerStatus builders turn listening
 * and database states into a short panel text plus a longer tooltip. ChooseLocalAddress holds the
 * address choice apart from FindLocalAddress, which supplies the real interfaces and host lookup.
 * SaveLogExport writes the communication log as one file.
 */
#include "main_window_settings.h"

#include "barcode_cut.h"
#include "comm_log.h"
#include "ini_settings.h"
#include "spreadsheet_export.h"

#include <QDir>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSaveFile>

namespace vkt
{

const QString kNoHostName = QStringLiteral("本机网络故障，无法接入局域网，请联系网络管理员");
const QString kNoLocalAddress = QStringLiteral("本机网络故障，无法获取IP，请联系管理员");

const QStringList &HandheldFileNameTexts()
{
    static const QStringList names = {QStringLiteral("基本资料.TXT"), QStringLiteral("未传.TXT"),
                                      QStringLiteral("进销存.TXT")};
    return names;
}

bool ParsePort(const QString &text, quint16 *port, QString *error)
{
    const QString t = TrimControl(text);
    bool ok = false;
    // Base 10 only: "abc" fails here with the "not an integer" message, while "70000" parses and
    // fails the range check below.
    const int value = t.toInt(&ok, 10);
    if (!ok) {
        if (error)
            *error = QStringLiteral("端口“%1”不是整数").arg(t);
        return false;
    }
    // Port 0 would listen on a port the system picks, while showing "0".
    if (value < 1 || value > 65535) {
        if (error)
            *error = QStringLiteral("端口“%1”不在 1~65535 之间").arg(t);
        return false;
    }
    if (port)
        *port = quint16(value);
    return true;
}

ServerStartSettings ReadServerStartSettings(const IniSettings &ini)
{
    ServerStartSettings s;
    s.portText = ini.Read(QStringLiteral("port"), QStringLiteral("10000"));
    // ParsePort fills port and portError in place; when portValid is false, port keeps its value
    // of 0.
    s.portValid = ParsePort(s.portText, &s.port, &s.portError);
    s.serverName = ini.Read(QStringLiteral("QWname"), QStringLiteral("QW"));
    // "QW" is the stored default name and gives no tunnel account; any other name, such as
    // "shop1", is used as the account itself.
    s.tunnelAccount = s.serverName == QLatin1String("QW") ? QString() : s.serverName;
    s.tunnelPassword = ini.Read(QStringLiteral("FYQpw"), QString());
    return s;
}

bool WriteServerName(IniSettings &ini, const QString &typed)
{
    return ini.Write(QStringLiteral("QWname"), TrimControl(typed));
}

void WriteBackBlankPrinterKeys(IniSettings &ini)
{
    QVector<QPair<QString, QString>> back;
    // Only a key that exists and holds nothing but blanks is collected, so a missing key stays
    // missing; all repairs go out in one WriteMany call.
    for (const QString key : {QStringLiteral("PrinterIndex"), QStringLiteral("PrinterPage")}) {
        if (ini.Contains(key) && TrimControl(ini.Read(key, QStringLiteral("-1"))).isEmpty())
            back.append({key, QStringLiteral("-1")});
    }
    if (!back.isEmpty())
        ini.WriteMany(back);
}

QString TrayHint(const QString &versionLabel, const QString &currentEmployee)
{
    return QStringLiteral("进销存服务器\n") + versionLabel + QStringLiteral("\n当前账号：") +
           TrimControl(currentEmployee);
}

ServerStatus ListeningStatus() { return {QStringLiteral("服务器已经开启，正在监听..."), QString()}; }

ServerStatus PortNotNumberStatus(const QString &portError, const QString &boxText)
{
    return {QStringLiteral("服务器未在监听：") + portError, boxText};
}

ServerStatus PortFailureStatus(const QString &port, const QString &reason, int retrySeconds, const QString &boxText)
{
    const QString head = QStringLiteral("服务器未在监听：端口") + port.trimmed();
    // The panel gets the reason without the system's own words in brackets.
    QString shortReason = reason.section(QStringLiteral("（"), 0, 0);
    if (shortReason == QStringLiteral("已被其他程序占用"))
        shortReason = QStringLiteral("被占用");
    ServerStatus s;
    s.text = head + shortReason;
    s.tip = head + reason;
    if (retrySeconds > 0) {
        s.text += QStringLiteral("，每%1秒重试").arg(retrySeconds);
        s.tip += QStringLiteral("，每%1秒重试一次").arg(retrySeconds);
    }
    s.tip += QStringLiteral("。");
    if (!boxText.isEmpty())
        s.tip += QLatin1Char('\n') + boxText;
    return s;
}

ServerStatus DatabaseLostStatus(const QString &where, int retrySeconds)
{
    return {QStringLiteral("服务器未在监听：数据库无法连接，正在重试"),
            QStringLiteral("数据库（%1）无法连接，终端端口已关闭，终端暂时连不上。\n"
                           "每%2秒重试一次，数据库恢复后自动重新连接并开始监听。")
                .arg(where)
                .arg(retrySeconds)};
}

LocalAddressResult ChooseLocalAddress(const QString &hostName, const QList<QHostAddress> &interfaceAddresses,
                                      const HostResolver &resolve)
{
    LocalAddressResult r;
    // A blank host name fails at once, before any address is looked at.
    if (TrimControl(hostName).isEmpty()) {
        r.failure = kNoHostName;
        return r;
    }
    // Terminals on the shop's network need an address they can reach; the
    // host name often resolves to a loopback address only.
    for (const QHostAddress &a : interfaceAddresses) {
        // The first non-loopback IPv4 address in list order wins; IPv6 addresses are skipped.
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
            r.address = a.toString();
            return r;
        }
    }
    // With no resolver the list is empty and the result is kNoLocalAddress. Resolved addresses are
    // not checked for loopback, so a loopback IPv4 address is accepted here.
    const QList<QHostAddress> resolved = resolve ? resolve(hostName) : QList<QHostAddress>();
    for (const QHostAddress &a : resolved) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            r.address = a.toString();
            return r;
        }
    }
    r.failure = kNoLocalAddress;
    return r;
}

LocalAddressResult FindLocalAddress()
{
    QList<QHostAddress> up;
    for (const QNetworkInterface &nif : QNetworkInterface::allInterfaces()) {
        const auto flags = nif.flags();
        // Addresses of every protocol are gathered from interfaces that are up and running;
        // ChooseLocalAddress does the IPv4 filtering.
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : nif.addressEntries())
            up << e.ip();
    }
    return ChooseLocalAddress(QHostInfo::localHostName(), up,
                              [](const QString &name) { return QHostInfo::fromName(name).addresses(); });
}

QString LogExportFileName(const QDateTime &now)
{
    return QStringLiteral("数据备份-") + now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".txt");
}

QString SaveLogExport(const CommLog &log, const QString &folder, const QDateTime &now, QString *error)
{
    const QString path = QDir(folder).filePath(LogExportFileName(now));
    // QSaveFile replaces the target only on commit, so a failed open, a short write or a failed
    // commit returns an empty path with the error and leaves no partial file at that path.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return QString();
    }
    const QByteArray bytes = log.ToGbkText();
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return QString();
    }
    HandOnFileMode(path);
    return path;
}

} // namespace vkt
