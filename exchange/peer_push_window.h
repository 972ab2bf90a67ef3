#pragma once
#include "core/form_base_widget.h"

#include "core/shared_state.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vkt
{
class PeerPushRun;
class PeerDirectoryClient;
}

// "进销存网络应用": the peer's name, address and port, the buttons that open
// the data windows with their push button shown, the run's progress, and the
// peer-address lookup at the directory.  Its push state (SyncMode and the
// rest) is in the shared state, where the data windows read their busy guard.
class TForm38 : public VktForm {
    Q_OBJECT
public:
    TForm38();
    ~TForm38() override;

    vkt::PeerPushState &Push() { return vkt::Shared().PeerPush; }
    vkt::PeerPushRun &Run() { return *run_; }
    vkt::PeerDirectoryClient &Directory() { return *directory_; }

    QLineEdit *Edit1 = nullptr; // "服务器名称", Server-QWname
    QLineEdit *Edit2 = nullptr; // "服务器IP", Server-QWIP
    QLineEdit *Edit3 = nullptr; // "服务器端口", Server-QWPORT
    QPushButton *BitBtn1 = nullptr; // "网络同步服务器IP": the lookup
    QPushButton *Button5 = nullptr, *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr,
                *Button4 = nullptr; // open the data windows of the five kinds
    QPushButton *Button6 = nullptr; // "停止同步": ends a run at once
    QLabel *StatusBar1 = nullptr;

    // The account dialog of the lookup; tests answer it.  Returns false when
    // the user gave up (an empty or cancelled account).
    std::function<bool(QString *account, QString *password)> AskAccount;

    void FormShow();
    void BitBtn1Click();
    // Button5, Button1..Button4: the data window of the kind ("1".."5"),
    // shown with its push button.
    void OpenDataWindow(const QString &mode);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Save(const char *key, const QString &text);
    void OnLookupReply(const QByteArray &reply);

    vkt::PeerPushRun *run_ = nullptr;
    vkt::PeerDirectoryClient *directory_ = nullptr;
    bool filling_ = false;
};

extern TForm38 *Form38;
