#include "maintenance_window.h"

#include "core/folder_chooser_widget.h"
#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_state.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>
#include <cstdio>

TForm16 *Form16 = nullptr;

namespace
{

const QString kTitle = QStringLiteral("提示");

vkt::LoginSession *Session()
{
    return vkt::Shared().Session;
}

// Where each box sits: three columns, the handling order row by row, the
// hidden CheckBox10 in the last place so that no gap shows without it.
struct BoxPlace {
    int number;
    int row;
    int column;
};
constexpr BoxPlace kPlaces[] = {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {7, 1, 0},  {4, 1, 1}, {5, 1, 2},
                                {6, 2, 0}, {8, 2, 1}, {9, 2, 2}, {11, 3, 0}, {10, 3, 1}};

// While it lives, the clicks and keys that waited are dropped, as the
// outcome's box would drop them; a close is no click.
class ClicksHeldBack : public QObject
{
  public:
    ClicksHeldBack() { qApp->installEventFilter(this); }

  protected:
    bool eventFilter(QObject *, QEvent *event) override { return event->isInputEvent(); }
};

} // namespace

TForm16::TForm16() : VktForm(QStringLiteral("数据维护"))
{
    Form16 = this;
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(544, 339);

    GroupBox3 = new QGroupBox(QStringLiteral("数据清空"), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setGeometry(8, 6, 528, 186);
    for (const BoxPlace &p : kPlaces) {
        const vkt::ClearBox *box = vkt::FindClearBox(QStringLiteral("CheckBox%1").arg(p.number));
        auto *c = new QCheckBox(box->caption, GroupBox3);
        c->setObjectName(box->name);
        c->setGeometry(20 + p.column * 170, 26 + p.row * 30, 168, 24);
        c->setVisible(!box->hidden);
        CheckBoxes[p.number] = c;
    }
    BitBtn3 = new QPushButton(QStringLiteral("数据清空"), GroupBox3);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setGeometry(410, 144, 100, 30);

    // The two hidden panels: a note and one button each.
    auto panel = [this](QGroupBox *&group, QPushButton *&button, int number, int x, const QString &caption,
                        const QString &note) {
        group = new QGroupBox(caption, this);
        group->setObjectName(QStringLiteral("GroupBox%1").arg(number));
        group->setGeometry(x, 198, 260, 90);
        (new QLabel(note, group))->setGeometry(14, 24, 236, 22);
        button = new QPushButton(caption, group);
        button->setObjectName(QStringLiteral("BitBtn%1").arg(number));
        button->setGeometry(146, 50, 100, 30);
    };
    panel(GroupBox1, BitBtn1, 1, 8, QStringLiteral("数据备份"), QStringLiteral("把整个数据库备份到选定的文件夹"));
    panel(GroupBox2, BitBtn2, 2, 276, QStringLiteral("数据恢复"), QStringLiteral("用选定文件夹里的备份替换数据库"));

    // Backup and restore run on a worker thread: this shows that one runs.
    Progress = new QLabel(this);
    Progress->setGeometry(10, 300, 150, 26);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 0);
    ProgressBar->setGeometry(164, 302, 270, 22);
    CancelButton = new QPushButton(QStringLiteral("取消"), this);
    CancelButton->setGeometry(444, 298, 92, 30);
    for (QWidget *w :
         {static_cast<QWidget *>(Progress), static_cast<QWidget *>(ProgressBar), static_cast<QWidget *>(CancelButton)})
        w->hide();

    // Created disabled and hidden, as the window has always been.
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3})
        b->setEnabled(false);
    GroupBox1->hide();
    GroupBox2->hide();

    ChooseFolder = [this]() { return vkt::ChooseFolder(this); };
    connect(BitBtn3, &QPushButton::clicked, this, &TForm16::BitBtn3Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm16::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm16::BitBtn2Click);
    connect(CancelButton, &QPushButton::clicked, this, [this]() { cancel_ = true; });
}

TForm16::~TForm16()
{
    StopJob();
}

void TForm16::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm16::FormShow()
{
    const bool super = Session() && Session()->CurrentEmployee.trimmed() == QLatin1String("01");
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3})
        b->setEnabled(super && !Busy());
    const bool hidden = vkt::IniSettings().Read(QStringLiteral("ShowHiddenFunctions")).trimmed() == QLatin1String("1");
    GroupBox1->setVisible(hidden);
    GroupBox2->setVisible(hidden);
    CheckBoxes[10]->setVisible(hidden);
}

QStringList TForm16::TickedBoxes() const
{
    QStringList names;
    for (const vkt::ClearBox &b : vkt::ClearBoxes()) {
        const QCheckBox *c = findChild<QCheckBox *>(b.name);
        if (c && c->isChecked())
            names << b.name;
    }
    return names;
}

// The buttons are not the only way in: every handler checks the account itself.
bool TForm16::RefuseUnlessSuper()
{
    if (Session() && Session()->CurrentEmployee.trimmed() == QLatin1String("01"))
        return false;
    Show({false, QStringLiteral("当前登陆账号 没有数据维护的权限!"), QString()});
    return true;
}

void TForm16::BitBtn3Click()
{
    if (RefuseUnlessSuper() || Busy())
        return;
    const QStringList boxes = TickedBoxes();
    if (!boxes.isEmpty()) {
        QStringList captions;
        for (const QString &name : boxes)
            captions << QStringLiteral("    ") + vkt::FindClearBox(name)->caption;
        const QString question = QStringLiteral("将清空以下数据表：\n") + captions.join(QLatin1Char('\n')) +
                                 QStringLiteral("\n清空后数据无法找回，确定要清空吗？");
        if (QMessageBox::question(this, kTitle, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
            QMessageBox::Yes)
            return;
        if (!CheckPassword ||
            !CheckPassword(QStringLiteral("数据清空会删除所选数据表的全部数据，需要验证账号密码，才能继续执行。")))
            return;
    }
    const vkt::MaintenanceResult cleared = vkt::ClearTables(*Session(), boxes, vkt::ConfiguredSuperPassword());
    if (TablesChanged)
        TablesChanged();
    Show(cleared);
}

void TForm16::BitBtn1Click()
{
    if (RefuseUnlessSuper() || Busy())
        return;
    const QString folder = ChooseFolder ? ChooseFolder() : QString();
    if (folder.isEmpty())
        return;
    const vkt::DbConnectParams params = Session()->Db().Params();
    auto pending = std::make_shared<vkt::PendingBackup>();
    RunJob(
        QStringLiteral("数据备份"), QStringLiteral("正在备份..."),
        [params, folder, pending, this]() { return vkt::WriteBackup(params, folder, pending.get(), &cancel_); },
        // Put in place only here, after any exit question's answer: the
        // older backup stays until then.
        [pending, this](const vkt::MaintenanceResult &r) { Show(r.ok ? vkt::PlaceBackup(*pending) : r); },
        // Written but stopped before its place: the folder keeps what it held.
        [pending]() { vkt::DropBackup(*pending); });
}

void TForm16::BitBtn2Click()
{
    if (RefuseUnlessSuper() || Busy())
        return;
    const QString folder = ChooseFolder ? ChooseFolder() : QString();
    if (folder.isEmpty())
        return;
    const QString question = QStringLiteral("将用所选文件夹里的备份替换当前数据库。\n"
                                            "当前数据库会另存一份；恢复期间终端服务暂停。\n确定要恢复吗？");
    if (QMessageBox::question(this, kTitle, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    if (!CheckPassword || !CheckPassword(QStringLiteral("数据恢复会替换当前数据库，需要验证账号密码，才能继续执行。")))
        return;
    const vkt::DbConnectParams params = Session()->Db().Params();
    auto candidate = std::make_shared<vkt::RestoreCandidate>();
    RunJob(
        QStringLiteral("数据恢复"), QStringLiteral("正在检查备份..."),
        [params, folder, candidate, this]() { return vkt::PrepareRestore(params, folder, candidate.get(), &cancel_); },
        [candidate, this](const vkt::MaintenanceResult &r) {
            if (!r.ok) {
                Show(r);
                return;
            }
            SetBusy(QStringLiteral("正在恢复..."));
            swapping_ = true;
            const vkt::MaintenanceResult applied = vkt::ApplyRestore(*Session(), *candidate);
            // A close asked for during the swap waits among the window
            // system's events: let it in while the swap still counts as
            // under way, so that it is kept for the swap's end instead of
            // dropped under the outcome's box.
            {
                ClicksHeldBack held;
                QCoreApplication::processEvents();
            }
            swapping_ = false;
            SetBusy(QString());
            if (TablesChanged)
                TablesChanged();
            // A close that waited for the swap: the outcome, then the end.
            const bool end = endAfterSwap_, quiet = quietEnd_;
            endAfterSwap_ = quietEnd_ = false;
            if (quiet)
                Said(applied);
            else
                Show(applied);
            if (end && EndProgram)
                EndProgram();
        },
        // Checked but not swapped in: the copy (or the server's database) goes.
        [candidate]() {
            if (candidate->valid)
                vkt::DiscardCandidate(*candidate);
        });
}

void TForm16::SetBusy(const QString &text)
{
    const bool busy = !text.isEmpty();
    Progress->setText(text);
    for (QWidget *w :
         {static_cast<QWidget *>(Progress), static_cast<QWidget *>(ProgressBar), static_cast<QWidget *>(CancelButton)})
        w->setVisible(busy);
    const bool super = Session() && Session()->CurrentEmployee.trimmed() == QLatin1String("01");
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3})
        b->setEnabled(super && !busy);
    if (busy)
        repaint();
}

void TForm16::RunJob(const QString &name, const QString &text, std::function<vkt::MaintenanceResult()> work,
                     std::function<void(const vkt::MaintenanceResult &)> done, std::function<void()> abandon)
{
    cancel_ = false;
    jobName_ = name;
    jobResult_ = std::make_shared<vkt::MaintenanceResult>();
    jobDone_ = std::move(done);
    jobAbandon_ = std::move(abandon);
    job_ = QThread::create([work, result = jobResult_]() { *result = work(); });
    const quint64 serial = ++jobSerial_;
    // Queued from the job's thread: a job stopped meanwhile is not this one.
    connect(job_, &QThread::finished, this, [this, serial]() { EndJob(serial); });
    SetBusy(text);
    job_->start();
}

void TForm16::EndJob(quint64 serial)
{
    if (!job_ || serial != jobSerial_)
        return;
    if (holdEnd_) {
        endHeld_ = true;
        return;
    }
    job_->deleteLater();
    job_ = nullptr;
    SetBusy(QString());
    const auto done = std::move(jobDone_);
    jobAbandon_ = nullptr;
    done(*jobResult_);
    emit JobFinished();
}

bool TForm16::StopForExit(QWidget *asker)
{
    // A restore swapping its database in is not stopped: the close waits
    // for the swap and ends the program after it.
    if (swapping_) {
        endAfterSwap_ = true;
        return false;
    }
    if (!job_)
        return true;
    const QString what = jobName_ == QStringLiteral("数据备份")
                             ? QStringLiteral("未写完的备份文件会被删除，这次备份没有完成（文件夹里原有的文件不变）。")
                             : QStringLiteral("恢复用的副本会被删除，当前数据库保持不变。");
    const QString question = QStringLiteral("%1正在进行。\n退出程序会停止%1：%2\n确定要退出吗？").arg(jobName_, what);
    QMessageBox box(QMessageBox::Question, kTitle, question, QMessageBox::Yes | QMessageBox::No, asker);
    box.setDefaultButton(QMessageBox::No);
    holdEnd_ = true;
    question_ = &box;
    box.exec();
    question_ = nullptr;
    holdEnd_ = false;
    const bool yes = box.clickedButton() == box.button(QMessageBox::Yes);
    if (!yes) {
        // Back to the window: a job that ended meanwhile is handled now.
        if (endHeld_) {
            endHeld_ = false;
            EndJob(jobSerial_);
        }
        return false;
    }
    StopJob();
    return true;
}

bool TForm16::StopWithoutAsking()
{
    if (swapping_) {
        endAfterSwap_ = quietEnd_ = true;
        return false;
    }
    // Its caller stops the job once the question's loop has ended.
    if (question_)
        question_->button(QMessageBox::Yes)->click();
    else
        StopJob();
    return true;
}

void TForm16::StopJob()
{
    if (!job_)
        return;
    cancel_ = true;
    job_->wait();
    // The job removed what it wrote when it saw the cancel; a restore that
    // had already checked its copy leaves it to be removed here.
    ++jobSerial_;
    delete job_;
    job_ = nullptr;
    holdEnd_ = endHeld_ = false;
    LastResult = *jobResult_;
    if (jobAbandon_)
        jobAbandon_();
    jobAbandon_ = nullptr;
    jobDone_ = nullptr;
    SetBusy(QString());
}

void TForm16::Said(const vkt::MaintenanceResult &r)
{
    // No box on an end the system asked for: the outcome goes where the
    // shell or the service manager keeps the program's output.
    LastResult = r;
    const QString text = r.reason.isEmpty() ? r.message : r.message + QLatin1Char(' ') + r.reason;
    std::fprintf(stderr, "%s|%s\n", r.ok ? "Info" : "Warn", text.toLocal8Bit().constData());
}

void TForm16::Show(const vkt::MaintenanceResult &r)
{
    LastResult = r;
    const QString text = r.reason.isEmpty() ? r.message : r.message + QLatin1Char('\n') + r.reason;
    // Failures of backup and restore keep the old confirmation look, with only an OK button.
    QMessageBox box(r.ok ? QMessageBox::Information : QMessageBox::Warning, kTitle, text, QMessageBox::Ok, this);
    box.exec();
}
