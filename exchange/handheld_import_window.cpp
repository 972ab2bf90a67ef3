/*
 * Lets the user pick a handheld's folder, shows a tick box for each of the three export files
 * found there, and imports the ticked ones one after another. BitBtn1Click queues the indices of
 * the ticked boxes. NextFile asks ImportFile for a run of the first index, wires its status line
 * and Finished signal, and starts it. The Finished handler drops that index, unticks the box or
 * clears the queue depending on the outcome, and posts NextFile again; once the queue is empty,
 * EndImport gives back the buttons and emits ImportEnded. run_ and closeAfterRun_ let a close
 * during a run cancel it and close the window once the run has finished.
 */
#include "handheld_import_window.h"

#include "core/barcode_cut.h"
#include "core/main_window_settings.h"
#include "core/whole_message_widget.h"
#include "exchange/handheld_file_import.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

// Set by the constructor, so it points at the last window made.
TUploadData *UploadData = nullptr;

namespace
{
QLabel *BoldLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}
} // namespace

TUploadData::TUploadData() : VktForm(QStringLiteral("手持机数据导入"))
{
    UploadData = this;
    // Index i of these names goes with captions[i] and Box(i); FileAddrChange and NextFile look
    // names up by that same index.
    HandheldFileNames = vkt::HandheldFileNameTexts();
    // A tool window: only the close button.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(684, 203);

    GroupBox2 = new QGroupBox(this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(0, 0, 684, 203);

    Label1 = BoldLabel(QStringLiteral("1、请选择 手持机 盘符："), GroupBox2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 14, 170, 24);
    FileAddr = new QLineEdit(GroupBox2);
    FileAddr->setObjectName(QStringLiteral("FileAddr"));
    FileAddr->setReadOnly(true);
    FileAddr->setGeometry(190, 14, 380, 24);
    Button1 = new QPushButton(QStringLiteral("浏览"), GroupBox2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setToolTip(QStringLiteral("请选择需要导入数据的手持机盘符"));
    Button1->setGeometry(580, 12, 80, 28);

    TS1 = BoldLabel(QStringLiteral("2、请选择要导入的数据："), GroupBox2);
    TS1->setObjectName(QStringLiteral("TS1"));
    TS1->setGeometry(16, 46, 170, 22);
    const QString captions[3] = {QStringLiteral("基本资料.TXT （导入N/LV型号手持机  采集的商品信息）"),
                                 QStringLiteral("未传.TXT          （导入WIFI型号  手持机  采集的条码数据）"),
                                 QStringLiteral("进销存.TXT     （导入N/LV型号手持机 采集的条码数据）")};
    QCheckBox **boxes[3] = {&File1, &File2, &File3};
    // Every box starts hidden and unticked; FileAddrChange shows only those whose file is in the
    // chosen folder.
    for (int i = 0; i < 3; ++i) {
        auto *b = new QCheckBox(captions[i], GroupBox2);
        b->setObjectName(QStringLiteral("File%1").arg(i + 1));
        b->setGeometry(190, 46 + i * 22, 470, 22);
        b->hide();
        *boxes[i] = b;
    }
    TS1->hide();

    Label2 = new QLabel(
        QStringLiteral("提示：请将手持机数据线插入手持机左侧的第二个接口，然后打开手持机，进入“USB连接”模式。"),
        GroupBox2);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setStyleSheet(QStringLiteral("color: red;"));
    Label2->setWordWrap(true);
    Label2->setGeometry(16, 114, 652, 36);

    // The status line, a panel at the bottom with the two buttons on it.
    auto *panel = new QWidget(GroupBox2);
    panel->setGeometry(0, 156, 684, 47);
    Panel1 = new QLabel(panel);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    QFont pf = Panel1->font();
    pf.setBold(true);
    pf.setPixelSize(16);
    Panel1->setFont(pf);
    Panel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Two lines of it: a file's name and its outcome may run past one.
    Panel1->setWordWrap(true);
    Panel1->setGeometry(12, 0, 460, 47);
    BitBtn1 = new QPushButton(QStringLiteral("开始导入"), panel);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(482, 8, 90, 32);
    BitBtn2 = new QPushButton(QStringLiteral("关闭"), panel);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(582, 8, 90, 32);

    connect(Button1, &QPushButton::clicked, this, &TUploadData::Button1Click);
    connect(FileAddr, &QLineEdit::textChanged, this, &TUploadData::FileAddrChange);
    connect(BitBtn1, &QPushButton::clicked, this, &TUploadData::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TUploadData::BitBtn2Click);
}

QCheckBox *TUploadData::Box(int i) const
{
    // i runs from 0 to 2, the same index as captions and HandheldFileNames.
    QCheckBox *const boxes[3] = {File1, File2, File3};
    return boxes[i];
}

void TUploadData::Button1Click()
{
    // An empty field starts the dialog at the guessed removable drive, which may itself be empty;
    // otherwise it starts at the folder chosen before.
    const QString start = FileAddr->text().isEmpty() ? vkt::HandheldDriveGuess() : FileAddr->text();
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("请选择 手持机 盘符:"), start);
    // A cancelled dialog returns empty and leaves the field as it was; a new text fires
    // FileAddrChange through textChanged.
    if (!folder.isEmpty())
        FileAddr->setText(folder);
}

void TUploadData::FileAddrChange(const QString &text)
{
    // Exactly the files found are shown and ticked: a tick left from another
    // folder would import a file the user cannot see.
    const QString folder = vkt::TrimControl(text);
    bool found = false;
    for (int i = 0; i < 3; ++i) {
        // value(i) yields an empty name when the list holds fewer than three names.
        const bool here = !folder.isEmpty() && !vkt::FindHandheldFile(folder, HandheldFileNames.value(i)).isEmpty();
        Box(i)->setChecked(here);
        Box(i)->setVisible(here);
        found = found || here;
    }
    TS1->setVisible(found);
    // The warning shows only for a folder that holds none of the three files; an empty folder
    // clears the line.
    Panel1->setText(folder.isEmpty() || found ? QString() : QStringLiteral("未找到手持机 导出的条码数据文件"));
}

void TUploadData::BitBtn1Click()
{
    // A second click while files are being imported is ignored.
    if (Importing())
        return;
    if (FileAddr->text().isEmpty()) {
        Panel1->setText(QStringLiteral("请先选择 手持机 盘符"));
        return;
    }
    // Boxes are queued in File1..File3 order, e.g. File1 and File3 ticked gives queue_ {0, 2}.
    for (int i = 0; i < 3; ++i)
        if (Box(i)->isChecked())
            queue_ << i;
    if (queue_.isEmpty())
        return;
    // The run goes on the event loop: nothing may start another meanwhile.
    BitBtn1->setEnabled(false);
    Button1->setEnabled(false);
    NextFile();
}

void TUploadData::NextFile()
{
    // closeAfterRun_, set by closeEvent, stops the queue before the next file starts.
    if (queue_.isEmpty() || closeAfterRun_) {
        EndImport();
        return;
    }
    const int i = queue_.first();
    // Without an ImportFile function, or when it returns null, the whole import ends here.
    vkt::HandheldFileImport *run = ImportFile ? ImportFile(HandheldFileNames.value(i)) : nullptr;
    if (!run) {
        EndImport();
        return;
    }
    run_ = run;
    // No is the default button, so the default answer declines importing the same content again.
    run->AskAgain = [this](const QString &question) {
        return QMessageBox::question(this, QStringLiteral("提示"), question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    connect(run, &vkt::HandheldFileImport::StatusChanged, Panel1,
            [this](const QString &text) { vkt::SetFittingText(Panel1, text); });
    connect(run, &vkt::HandheldFileImport::Finished, this, [this, run, i](vkt::HandheldFileImport::Outcome o) {
        using O = vkt::HandheldFileImport::Outcome;
        // Deleted later, not at once, since Finished is emitted from within the run's own code.
        run->deleteLater();
        run_ = nullptr;
        queue_.removeFirst();
        switch (o) {
        case O::Done:
        case O::Empty:
        case O::Declined:
        case O::ImportedElsewhere:
            // These outcomes leave nothing more to do for the file, so its box is unticked and a
            // later click skips it; Unreadable and Failed keep the tick.
            Box(i)->setChecked(false);
            break;
        case O::Unreadable:
            // The next ticked file is still tried.
            QMessageBox::warning(this, QStringLiteral("提示"),
                                 QStringLiteral("%1 无法读取：%2").arg(run->fileName(), run->error()));
            break;
        case O::Failed:
            // The database is gone: the files after it would fail alike.
            QMessageBox::warning(this, QStringLiteral("提示"), run->StatusText());
            queue_.clear();
            break;
        // Cancelled follows the Cancel in closeEvent; with the queue empty, the posted NextFile
        // calls EndImport.
        case O::Cancelled:
        case O::NoFolder:
        case O::Running:
            queue_.clear();
            break;
        }
        // The next file once the finished run's handlers have returned.
        QMetaObject::invokeMethod(this, &TUploadData::NextFile, Qt::QueuedConnection);
    });
    run->Start();
}

void TUploadData::EndImport()
{
    // The queue may still hold indices when NextFile ended early because no run was made.
    queue_.clear();
    BitBtn1->setEnabled(true);
    Button1->setEnabled(true);
    emit ImportEnded();
    // Reset before close() so that the next import, after the window is opened again, is not
    // stopped at its first file by NextFile's check.
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        close();
    }
}

void TUploadData::BitBtn2Click()
{
    close();
}

void TUploadData::closeEvent(QCloseEvent *event)
{
    // Set only while a run is under way; the Finished handler clears it.
    if (run_) {
        // Stops after the line in hand; the window closes when it has.
        closeAfterRun_ = true;
        run_->Cancel();
        event->ignore();
        return;
    }
    Panel1->clear();
    FileAddr->clear(); // runs the detection: every box hidden and unticked
    TS1->hide();
    // Done again because setting an already empty field fires no textChanged, so FileAddrChange
    // would not run.
    for (int i = 0; i < 3; ++i) {
        Box(i)->setChecked(false);
        Box(i)->hide();
    }
    VktForm::closeEvent(event);
}
