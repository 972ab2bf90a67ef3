/*
 * Imports customers from a chosen spreadsheet, and writes the empty import template to a chosen
 * folder. BitBtn1Click runs the import through ImportCustomersBesideEventLoop while events keep
 * running. Because of that, importing_ blocks a second start, and closeEvent turns a close into a
 * cancel request that is read back through cancel_ after each row. Progress and the final count go
 * to StatusBar1; messages go to Panel1, plus a message box for unreadable files and failed rows.
 * After rows go in, any customer list window is told to search again.
 */
#include "customer_import_window.h"

#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "core/whole_message_widget.h"
#include "masterdata/customer_store.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace vkt;

// Set by the constructor to the instance built last.
TForm45 *Form45 = nullptr;

namespace
{
// Shown in Panel1 both when the path box is emptied and when 导入 is pressed with no path.
const QString kChooseFile = QStringLiteral("请先 选择 要导入的Excel文件！");

// Worked example: a Cancelled run after 37 committed rows gives "导入已取消   条数： 37"; Unreadable and
// HeaderRefused fall through to the no-data text, whatever the count.
QString ImportEndStatus(const CustomerImportResult &r)
{
    // The count of the run that ended, and how it ended: "正在导入" left
    // standing would say it still runs.
    switch (r.outcome) {
    case CustomerImportResult::Done:
        return QStringLiteral("导入完成   条数： %1").arg(r.imported);
    case CustomerImportResult::Cancelled:
        return QStringLiteral("导入已取消   条数： %1").arg(r.imported);
    case CustomerImportResult::RowFailed:
        return QStringLiteral("导入中止   条数： %1").arg(r.imported);
    case CustomerImportResult::Unreadable:
    case CustomerImportResult::HeaderRefused:
        break;
    }
    return QStringLiteral("没有导入任何数据");
}
} // namespace

TForm45::TForm45() : VktForm(QStringLiteral("客户资料导入"))
{
    Form45 = this;
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // StatusBar1's geometry below is computed from this 678 by 279 size (y = 279 - 24), so the two
    // change together.
    setFixedSize(678, 279);

    auto *GroupBox1 = new QGroupBox(this);
    GroupBox1->setGeometry(8, 4, 662, 136);
    Memo1 = new QPlainTextEdit(GroupBox1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setGeometry(8, 8, 520, 120);
    Memo1->setStyleSheet(QStringLiteral("background: palette(button);"));
    Memo1->setPlainText(QStringList{QStringLiteral("导入要求："), QStringLiteral("   1、只支持 Execl文件导入"),
                                    QStringLiteral("   2、文件中第一行字段名 必须与模板文件中的一致  "),
                                    QStringLiteral("   3、客户编号、联系人、公司名称 三个字段不能为空，否则将被忽略"),
                                    QStringLiteral("   "),
                                    QStringLiteral("   若提示 '外部表不是预期的格式' "
                                                   "，请打开要导入的Excel文件，另存为 2003版本的Excel，再重新导入"),
                                    QString()}
                            .join(QLatin1Char('\n')));
    Button2 = new QPushButton(QStringLiteral("下载导入模板    "), GroupBox1);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(536, 50, 118, 32);

    GroupBox2 = new QGroupBox(QStringLiteral("选择需要导入的文件"), this);
    GroupBox2->setGeometry(8, 144, 662, 104);
    auto *Label1 = new QLabel(QStringLiteral("文件路径：    "), GroupBox2);
    Label1->setGeometry(10, 26, 80, 26);
    FileAddr = new QLineEdit(GroupBox2);
    FileAddr->setObjectName(QStringLiteral("FileAddr"));
    FileAddr->setGeometry(90, 26, 440, 26);
    Button1 = new QPushButton(QStringLiteral("浏览"), GroupBox2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setToolTip(QStringLiteral("请选择需要导入的文件"));
    Button1->setGeometry(540, 24, 70, 30);
    Panel1 = new QLabel(GroupBox2);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    Panel1->setWordWrap(true);
    Panel1->setGeometry(10, 58, 420, 40);
    BitBtn1 = new QPushButton(QStringLiteral("导入"), GroupBox2);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setStyleSheet(QStringLiteral("font-weight: bold;"));
    BitBtn1->setGeometry(440, 62, 96, 32);
    BitBtn2 = new QPushButton(QStringLiteral("关闭"), GroupBox2);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setStyleSheet(QStringLiteral("font-weight: bold;"));
    BitBtn2->setGeometry(546, 62, 96, 32);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    StatusBar1->setGeometry(0, 279 - 24, 678, 24);
    SetMax = new QPushButton(this);
    SetMini = new QPushButton(this);
    SetMax->hide();
    SetMini->hide();

    // Button1Click and Button2Click call through these members at click time, so a replacement
    // assigned after construction takes effect.
    AskFolder = [this]() { return QFileDialog::getExistingDirectory(this, QStringLiteral("请选择 下载路径")); };
    AskFile = [this]() {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QStringLiteral("Excel Files (*.xls *.xlsx *.XLS *.XLSX)"));
    };

    connect(Button1, &QPushButton::clicked, this, &TForm45::Button1Click);
    // Also fires when Button1Click sets a path or closeEvent clears it, which keeps Panel1's
    // prompt in step with the box.
    connect(FileAddr, &QLineEdit::textChanged, this, &TForm45::FileAddrChange);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm45::BitBtn1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm45::Button2Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm45::BitBtn2Click);
    connect(SetMax, &QPushButton::clicked, this, &QWidget::showNormal);
    connect(SetMini, &QPushButton::clicked, this, &QWidget::showMinimized);
}

void TForm45::Button1Click()
{
    // A cancelled dialog or an unset AskFile gives an empty path, which leaves the box as it was.
    const QString path = AskFile ? AskFile() : QString();
    if (!path.isEmpty())
        FileAddr->setText(path);
}

void TForm45::FileAddrChange()
{
    if (FileAddr->text().isEmpty())
        Panel1->setText(kChooseFile);
    else
        Panel1->clear();
}

void TForm45::BitBtn1Click()
{
    // Events run during the import, so a second click on 导入 can arrive here while the first still
    // runs; the flag turns it away.
    if (importing_)
        return;
    if (FileAddr->text().isEmpty()) {
        Panel1->setText(kChooseFile);
        return;
    }
    importing_ = true;
    // Reset here because closeEvent sets it and nothing else clears it: a close asked for during
    // an earlier import would otherwise stop this one after its first row.
    cancel_ = false;
    // The count shown is this import's: an earlier one's would pass for it.
    StatusBar1->clear();
    // Import and template download stay disabled until the run returns, whatever its outcome.
    BitBtn1->setEnabled(false);
    Button2->setEnabled(false);
    // Read and written beside the event loop: the terminals are answered meanwhile.
    const CustomerImportResult r = ImportCustomersBesideEventLoop(
        Shared().Session->Db(), FileAddr->text().trimmed(), Shared().Session->CustomerColumnNames,
        [this](int rows) {
            // The newest count: the last one stays when it ends.
            StatusBar1->setText(QStringLiteral("正在导入...   条数： ") + QString::number(rows));
        },
        [this] { return cancel_; });
    // Restored before the result is shown, so every outcome, failure included, leaves the window
    // ready for another import.
    BitBtn1->setEnabled(true);
    Button2->setEnabled(true);
    importing_ = false;
    // Rows written before a stop are whole replacements: the list shows them too.
    if (r.imported > 0 || r.Ok()) {
        // Found by class name and invoked as a slot by name, so nothing happens when no customer
        // list window exists.
        if (VktForm *list = VktForm::Find("TForm43"))
            QMetaObject::invokeMethod(list, "BitBtn1Click");
    }
    StatusBar1->setText(ImportEndStatus(r));
    // Unreadable files and failed rows get a message box as well as Panel1; HeaderRefused, Done
    // and Cancelled only show their message in Panel1.
    if (r.outcome == CustomerImportResult::Unreadable || r.outcome == CustomerImportResult::RowFailed) {
        SetFittingText(Panel1, r.message);
        QMessageBox::critical(this, QStringLiteral("错误"), r.message);
    } else {
        ShowWholeMessage(Panel1, r.message);
    }
}

void TForm45::Button2Click()
{
    // An empty folder, from a cancelled dialog or an unset AskFolder, writes nothing.
    const QString folder = AskFolder ? AskFolder() : QString();
    if (folder.isEmpty())
        return;
    const IniSettings settings;
    const ExportResult r = WriteCustomerTemplate(folder, ExportSessionInfo::From(*Shared().Session), settings);
    if (r.status == ExportStatus::Failed)
        QMessageBox::critical(this, QStringLiteral("错误"), r.message);
}

void TForm45::BitBtn2Click()
{
    // Goes through closeEvent, so during an import this asks for a cancel instead of closing.
    close();
}

void TForm45::closeEvent(QCloseEvent *event)
{
    if (importing_) {
        // "关闭" during an import stops it after the row under way; the
        // window stays to show how many went in (hidden, the count would
        // only meet the user at the next opening, beside an empty path).
        cancel_ = true;
        event->ignore();
        return;
    }
    // Clearing FileAddr after Panel1 fires FileAddrChange when a path was there, so the next
    // opening shows the choose-file prompt in Panel1 rather than an empty message.
    StatusBar1->clear();
    Panel1->clear();
    FileAddr->clear();
    VktForm::closeEvent(event);
}
