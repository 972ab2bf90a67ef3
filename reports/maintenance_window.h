#pragma once
#include "core/form_base_widget.h"
#include "reports/database_maintenance.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QThread;

// "数据维护": clearing chosen tables, and the backup and restore panels that
// show only with [Sys] ShowHiddenFunctions=1.  Only the super account "01"
// runs any of it.  The work itself is reports/database_maintenance.
class TForm16 : public VktForm
{
    Q_OBJECT
  public:
    TForm16();
    ~TForm16() override;

    QGroupBox *GroupBox3 = nullptr; // "数据清空"
    QGroupBox *GroupBox1 = nullptr; // "数据备份"
    QGroupBox *GroupBox2 = nullptr; // "数据恢复"
    // CheckBox1 .. CheckBox11 by number; index 0 unused.  CheckBox10 is hidden.
    QCheckBox *CheckBoxes[12] = {};
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *BitBtn3 = nullptr;
    QLabel *Progress = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *CancelButton = nullptr;

    // The password re-check before a destructive action, handed in by the
    // shell: shows the reason and returns true once the password was verified.
    std::function<bool(const QString &reason)> CheckPassword;
    // Asks for a folder; empty when cancelled.  Tests put a fixed answer here.
    std::function<QString()> ChooseFolder;
    // After a clear or a restore: what other windows count from the tables
    // is read again.
    std::function<void()> TablesChanged;

    // The names of the ticked boxes, in the order the clearing handles them.
    QStringList TickedBoxes() const;
    bool Busy() const { return job_ != nullptr; }

    // The program's end while a backup or restore runs.  StopForExit asks
    // (the job's name, that it will be stopped) and returns false on 否, the
    // job going on; on 是, or with no job, it returns true once the job is
    // stopped and its files (the part of a backup, the copy of a restore)
    // are removed.  While it asks, a job that ends waits with its outcome:
    // no restore swaps in and no backup takes the older one's place under
    // the question.  StopJob does the same without asking.  A restore
    // already swapping its database in is not stopped: a close then waits
    // for the swap, whose outcome shows, and the program ends through
    // EndProgram.
    bool StopForExit(QWidget *asker);
    void StopJob();
    // The end the system asks for (a signal): no question.  A job is
    // stopped as 是 stops it (an exit question that is up is answered 是)
    // and true returned.  False during a restore's swap: the swap ends the
    // program after it, its outcome said on the standard error, no box.
    bool StopWithoutAsking();
    // Ends the program once a close has waited for a restore's swap; the
    // shell sets it.
    std::function<void()> EndProgram;
    // The job ended while the exit question is up: its outcome waits.
    bool EndWaiting() const { return endHeld_; }
    // The last outcome shown, for tests.
    vkt::MaintenanceResult LastResult;

  public slots:
    void FormShow();
    void BitBtn3Click(); // "数据清空"
    void BitBtn1Click(); // "数据备份"
    void BitBtn2Click(); // "数据恢复"

  signals:
    void JobFinished();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    bool RefuseUnlessSuper();
    void SetBusy(const QString &text);
    // name: the job as the exit question names it; abandon: what is left of
    // a job stopped before its end was handled (a checked restore copy).
    void RunJob(const QString &name, const QString &text, std::function<vkt::MaintenanceResult()> work,
                std::function<void(const vkt::MaintenanceResult &)> done,
                std::function<void()> abandon = {});
    void EndJob(quint64 serial);
    void Show(const vkt::MaintenanceResult &r);
    void Said(const vkt::MaintenanceResult &r);

    QThread *job_ = nullptr;
    quint64 jobSerial_ = 0;
    QString jobName_;
    std::shared_ptr<vkt::MaintenanceResult> jobResult_;
    std::function<void(const vkt::MaintenanceResult &)> jobDone_;
    std::function<void()> jobAbandon_;
    bool holdEnd_ = false; // the exit question is up
    bool endHeld_ = false; // and the job ended meanwhile
    QMessageBox *question_ = nullptr; // the exit question, while it is up
    bool swapping_ = false;     // a restore swaps its database in
    bool endAfterSwap_ = false; // and a close came meanwhile
    bool quietEnd_ = false;     // from the system: no box
    std::atomic_bool cancel_{false};
};

extern TForm16 *Form16;
