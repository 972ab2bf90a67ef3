#pragma once
#include "core/comm_log.h"
#include "core/form_base_widget.h"
#include "core/main_window_settings.h"
#include "core/serial_printer.h"
#include "core/shared_state.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMenuBar;
class QProcess;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QToolButton;

namespace vkt
{
class TunnelRunner;
class PeerDirectoryClient;
class HandheldFileImport;
class TerminalServer;
class UploadReceiver;
class SkippedRecordsDialog;
class SkippedRecordsWatch;
struct SkippedSummary;
} // namespace vkt

// The main window: function menu and navigation panel, the terminal server,
// the communication log, the serial printer port, the tray icon.  Closing it
// ends the program.
class TForm2 : public VktForm
{
    Q_OBJECT
  public:
    TForm2();
    ~TForm2() override;

    // --- members other windows share ---
    vkt::CommLog *REVLIST = nullptr;        // the communication log, shared with the session
    // The port, the printers, the page kinds and the verdict live in the shared
    // state, where the other windows read them; these name them as before.
    vkt::SerialPrinter &SerialPrinterHandle = vkt::Shared().SerialPrinterHandle; // the receipt and label printer's port
    QString ImportFileName;                 // handheld file being imported
    QStringList HandheldFileNames;          // "基本资料.TXT", "未传.TXT", "进销存.TXT"
    QString &PasswordVerified = vkt::Shared().PasswordVerified;
    QStringList &PrinterNames = vkt::Shared().PrinterNames; // the system's printers, empty until the show
    QStringList &PageKinds = vkt::Shared().PageKinds;       // the six page kinds
    vkt::TerminalServer *ServerSocket1 = nullptr;
    // The tunnel program, when this program started one; only it is stopped at exit.
    QProcess *TunnelProcess = nullptr;

    // --- components ---
    QMenuBar *MainMenu1 = nullptr;
    QWidget *MianShow = nullptr;    // navigation panel
    QGroupBox *GroupBox1 = nullptr; // "外网同步"
    QLineEdit *Edit_SHM = nullptr, *Edit_SHMpw = nullptr, *SYPORT = nullptr;
    QPushButton *Button1 = nullptr; // "外网同步": the tunnel start
    QPushButton *BitBtn5 = nullptr; // "服务器IP注册": the registration at the directory (hidden)
    vkt::TunnelRunner *Tunnel = nullptr;           // starts and stops our tunnel program
    vkt::PeerDirectoryClient *Directory = nullptr; // the registration's connection
    QGroupBox *SVShow = nullptr;    // "服务器配置信息"
    QLineEdit *SVNameShow = nullptr, *SVIPShow = nullptr, *SVPortShow = nullptr;
    QToolButton *OpenSVShow = nullptr, *CloseSVShow = nullptr;
    QWidget *ServerInfo = nullptr; // information panel, collapsed at start
    QPushButton *ServerInfoShow = nullptr;
    QString SVisShow = QStringLiteral("NO");
    QLineEdit *Edit1 = nullptr; // server name terminals address
    QLineEdit *IP = nullptr, *PORT = nullptr;
    QListView *ListBox1 = nullptr;                      // connected devices
    QComboBox *ComboBox1 = nullptr;                     // serial ports
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr; // "打开", "关闭"
    QCheckBox *CheckBox1 = nullptr;                     // "键盘模式"
    QListView *LogView = nullptr;                       // shows REVLIST
    QPushButton *BitBtn6 = nullptr;                     // "导出通信日志"
    QPushButton *BitBtn4 = nullptr;                     // "导出普通盘点", never shown
    QPushButton *BitBtn3 = nullptr;                     // "此按钮做为调用按钮", never shown
    // The folder the handheld file import reads from: the import window's
    // path, which the shell hands here.
    std::function<QString()> ImportFolder;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanels[3] = {nullptr, nullptr, nullptr};
    QSystemTrayIcon *MianTrayIcon = nullptr; // null where the desktop has no tray
    QMenu *HideOption = nullptr;

    QString StatusText(int panel) const;
    // The tray hint; nothing happens without a tray.
    void SetTrayHint(const QString &hint);
    QString TrayHint() const { return trayHint_; }
    // Saves the log into the folder and tells the user; the button asks for the folder.
    void ExportLogTo(const QString &folder);
    bool ShowSequenceDone() const { return shown_; }
    // The upload handler of ServerSocket1 (its keyboard mode follows CheckBox1).
    vkt::UploadReceiver *Uploads() const { return uploads_.get(); }
    // How the show finds this machine's address; tests put a fixed answer here.
    std::function<vkt::LocalAddressResult()> AddressLookup = vkt::FindLocalAddress;

  public slots:
    void FormCreate();
    void FormShow();
    void FormClose();
    void Edit1Change(const QString &text);
    void BitBtn6Click();
    void BitBtn4Click();
    // The import of the handheld file ImportFileName from ImportFolder(), not
    // yet started: the caller shows its progress and starts it.  Null when
    // there is no folder.
    vkt::HandheldFileImport *BitBtn3Click();
    // The plain stocktake export into a folder; false with a message box when it stopped.
    bool ExportPlainStocktakeTo(const QString &folder);
    void ServerInfoShowClick();
    void OpenSVShowClick();
    void CloseSVShowClick();
    void BitBtn1Click();
    void BitBtn2Click();
    void MianTrayIconClick();
    void N38Click();
    void N39Click();
    void Button1Click(); // the tunnel program's start
    void BitBtn5Click(); // the registration of this server's address

    // The third status panel: how many uploaded records were kept in SKIPREC
    // instead of applied, the latest of them in its tip, read now (after
    // anything that can change the table); a timer keeps it following the
    // table too.  A click on it opens the list of them.
    void ShowSkippedRecords();
    void OpenSkippedRecords();

  public:
    vkt::SkippedRecordsWatch *SkippedWatch() const { return skippedWatch_; }
    vkt::SkippedRecordsDialog *SkippedList() const { return skippedList_; }
    // The password re-check of the maintenance window, handed in by the shell.
    std::function<bool(const QString &reason)> CheckPassword;
    // Before the program ends: a backup or restore under way is stopped if
    // the user agrees (asked over asker); false leaves the program running.
    std::function<bool(QWidget *asker)> StopJobsForExit;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void BuildMenu();
    QWidget *BuildBanner();
    QWidget *BuildNavigation();
    QWidget *BuildServerInfo();
    void RestoreFromTray();
    void PostPendingGridEdits();
    void StopTunnel();
    bool JobsStoppedForExit();

    std::unique_ptr<vkt::UploadReceiver> uploads_;
    bool shown_ = false;
    // Shows in the first status panel what the terminal server does: the
    // port's state, unless the database is lost (the port is closed then).
    void ShowServerStatus();
    void ShowSkippedSummary(const vkt::SkippedSummary &s);
    vkt::SkippedRecordsWatch *skippedWatch_ = nullptr;
    vkt::SkippedRecordsDialog *skippedList_ = nullptr;
    vkt::ServerStatus portStatus_;
    bool databaseLost_ = false;
    bool configBoxFilled_ = false; // the configuration box follows the port once the show filled it
    bool closing_ = false;
    bool askingToStopJobs_ = false;
    bool logScrollPending_ = false; // a record was logged while the panel was closed
    QString trayHint_ = QStringLiteral("进销存服务器");
};

extern TForm2 *Form2;
