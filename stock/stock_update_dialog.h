#pragma once
#include "core/form_base_widget.h"
#include "stock/stock_update.h"

#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// "更新库存 选择": writes the counted stock into the book stock, either
// rebuilding the stock table or setting each counted row, after the
// password was typed again.  Opened by the statistics window alone.
class TUpdataINVSelect : public VktForm
{
    Q_OBJECT
  public:
    TUpdataINVSelect();

    QGroupBox *SelectFace = nullptr; // "请选择更新方式："
    QRadioButton *Select01 = nullptr, *Select02 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *Store = nullptr, *STINV = nullptr, *PDINV = nullptr;
    QLabel *Warn = nullptr; // progress, hidden while idle
    QPushButton *OK = nullptr;

    // Set by the shell: shows the reason in the password re-check and
    // returns true once the password was verified.
    std::function<bool(const QString &reason)> CheckPassword;
    // Set by the shell: after an update the windows that show stock query again.
    std::function<void()> Updated;

    // The summary's totals, given before the dialog is shown.
    void Start(const QString &bookTotal, const QString &countedTotal);

  public slots:
    void FormShow();
    void OKClick();
    void FormCloseQuery();

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    QString bookTotal_, countedTotal_;
    bool running_ = false;
    bool closeAfterRun_ = false; // closed during a run: closes once it has ended
};

extern TUpdataINVSelect *UpdataINVSelect;
