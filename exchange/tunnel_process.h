#pragma once
// The tunnel program "skyhook" (the plug-in "飞云桥"): an outside product
// that is not shipped with the server.  It lives in the folder "skyhook" of
// the data folder and is started with the merchant account, its password and
// the ports on its command line, as an argument list, never through a shell.
// Only the copy this program started is ever stopped.
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

namespace vkt
{

// What the main window's tunnel box holds, as typed.
struct TunnelInput {
    QString account;    // Edit_SHM
    QString password;   // Edit_SHMpw
    QString port;       // PORT, the terminal server's port
    QString hiddenPort; // SYPORT, "51778"
};

// -acc <account> -pw <password> -vkt <port> -sy <hidden port> -db 1433, trimmed.
QStringList TunnelArguments(const TunnelInput &in);

inline const QString kTunnelBadAccount = QStringLiteral("请输入正确的商户名和密码");
inline const QString kTunnelMissing = QStringLiteral("找不到飞云桥外网插件");

class TunnelRunner : public QObject
{
    Q_OBJECT
  public:
    explicit TunnelRunner(QObject *parent = nullptr);
    ~TunnelRunner() override;

    // The program's folder (the data folder's "skyhook" unless set) and file.
    QString folder;
    QString Program() const;
    // How long our copy may take to end before it is killed.
    int stopWaitMs = 500;

    // The button "外网同步": stops our running copy (without waiting on the
    // event loop's thread), then starts the program again when the input is
    // whole.  The outcome comes as a signal.
    void Press(const TunnelInput &in);
    bool Busy() const { return stopping_; }
    QProcess *Process() const { return process_; }

  signals:
    void Message(const QString &text);   // a box to show
    void Started(const TunnelInput &in); // running; the settings are saved
    void Ended();                        // the press is done, whatever came of it

  private:
    void StartNow(const TunnelInput &in);

    QProcess *process_;
    bool stopping_ = false;
};

} // namespace vkt
