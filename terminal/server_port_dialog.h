#pragma once
#include "core/form_base_widget.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vkt {
class TerminalServer;
}

// "服务器端口设置": moves the terminal server to another port.  The port is
// listened on before it is stored; a refused text or a port that cannot be
// opened leaves the old port listening and the setting as it was.
class TForm23 : public VktForm {
    Q_OBJECT
public:
    TForm23();

    QLineEdit *Edit1 = nullptr; // the port text
    QPushButton *BitBtn1 = nullptr; // "设置"
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr,
           *Label6 = nullptr;

    // The server the dialog moves, and where a moved port is shown; the shell
    // hands the main window's ServerSocket1 and PORT.
    vkt::TerminalServer *Server = nullptr;
    std::function<void(const QString &port)> PortMoved;

public slots:
    void FormShow();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent *event) override;
};

extern TForm23 *Form23;
