#pragma once
#include "core/form_base_widget.h"
#include "core/session.h"
#include "core/shared_state.h"

#include <QPoint>

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

// The login window and, behind it, the session and data-access hub of the
// whole program.  Closing it ends the program.
class TForm1 : public VktForm, public vkt::LoginSession {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    QFrame *Panel3 = nullptr;     // title band, drags the window
    QLabel *closeMark = nullptr;  // the close mark "x" (object name "close")
    QFrame *Panel4 = nullptr;
    QLineEdit *name = nullptr;
    QLineEdit *password = nullptr;
    QPushButton *BitBtn1 = nullptr; // login
    QPushButton *BitBtn2 = nullptr; // reset
    QLabel *warn = nullptr;
    QLabel *SystemInfo = nullptr;

    void BitBtn1Click();
    void BitBtn2Click();

    // The two product import templates into a folder the user chooses
    // ("请选择 下载路径").  False when the choice is cancelled (nothing is
    // written) or the text template could not be written; what failed is
    // shown in a box.
    bool WriteImportTemplates();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void nameKeyDown(int key);
    void passwordKeyDown(int key);
    void closeClick();
    void closeMouseMove();
    void Panel3MouseMove();
    void Panel3MouseDown(Qt::MouseButton button, const QPoint &globalPos);
    void SetCloseMarkLit(bool lit);

    bool loginRunning_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
    bool centred_ = false;
};

extern TForm1 *Form1;
