/*
 * Imports products from a chosen file through ImportProductsBesideEventLoop and reports progress
 * and the result in Panel1. importing_ prevents a second import and turns a close into a cancel
 * request. cancel_ is set by closeEvent and polled by the import through a lambda. After an import
 * that calls for it, the list window "TForm14" is asked to run its search again. Template download
 * is delegated to the WriteTemplates callback, and closing clears the path and the panel.
 */
#include "product_import_window.h"

#include "core/session.h"
#include "core/shared_state.h"
#include "core/whole_message_widget.h"
#include "masterdata/product_store.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace vkt;

TJBZLIMP *JBZLIMP = nullptr;

TJBZLIMP::TJBZLIMP() : VktForm(QStringLiteral("商品资料导入"))
{
    JBZLIMP = this;
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(675, 259);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setGeometry(6, 2, 663, 136);
    Memo1 = new QPlainTextEdit(GroupBox1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setStyleSheet(QStringLiteral("background: transparent;"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setGeometry(6, 4, 504, 128);
    // The parts are joined with '\n'; the trailing empty string ends the text with a newline.
    Memo1->setPlainText(QStringList{QStringLiteral("导入要求："),
                                    QStringLiteral("   1、只支持导入 Execl文件 和 制表符分隔的文本文件"),
                                    QStringLiteral("   2、文件中第一行字段名 必须与模板文件中的一致，可直接下载模板进行编辑  "),
                                    QStringLiteral("   3、若是Excel文件，请确保工作簿名称为 sheet1"), QStringLiteral("   "),
                                    QStringLiteral("   若提示 '外部表不是预期的格式' "
                                                   "，请打开要导入的Excel文件，另存为 2003版本的Excel，再重新导入"),
                                    QString()}
                            .join(QLatin1Char('\n')));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Button2 = new QPushButton(QStringLiteral("下载导入模板文件    "), GroupBox1);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(514, 52, 140, 32);

    GroupBox2 = new QGroupBox(QStringLiteral("选择需要导入的文件"), this);
    GroupBox2->setGeometry(6, 140, 663, 114);
    Label1 = new QLabel(QStringLiteral("文件路径：    "), GroupBox2);
    Label1->setStyleSheet(QStringLiteral("font-weight: bold;"));
    Label1->setGeometry(12, 24, 90, 26);
    FileAddr = new QLineEdit(GroupBox2);
    FileAddr->setObjectName(QStringLiteral("FileAddr"));
    FileAddr->setGeometry(100, 24, 450, 26);
    Button1 = new QPushButton(QStringLiteral("浏览"), GroupBox2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setToolTip(QStringLiteral("请选择需要导入的文件"));
    Button1->setGeometry(560, 22, 90, 30);
    Panel1 = new QLabel(GroupBox2);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setStyleSheet(QStringLiteral("color: red; font-weight: bold; font-size: 16px;"));
    Panel1->setWordWrap(true);
    Panel1->setGeometry(12, 54, 440, 56);
    BitBtn1 = new QPushButton(QStringLiteral("导入"), GroupBox2);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(460, 70, 90, 32);
    BitBtn2 = new QPushButton(QStringLiteral("关闭"), GroupBox2);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(560, 70, 90, 32);

    connect(Button1, &QPushButton::clicked, this, &TJBZLIMP::Button1Click);
    connect(FileAddr, &QLineEdit::textChanged, this, &TJBZLIMP::FileAddrChange);
    connect(BitBtn1, &QPushButton::clicked, this, &TJBZLIMP::BitBtn1Click);
    connect(Button2, &QPushButton::clicked, this, &TJBZLIMP::Button2Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QWidget::close);
}

void TJBZLIMP::Button1Click()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("请选择要导入的 文件"), QDir::currentPath(),
        QStringLiteral("Excel Files (*.xls *.xlsx *.XLS *.XLSX);;TXT Files (*.txt *.TXT)"));
    // A cancelled dialog returns an empty path, and the current path is kept.
    if (!file.isEmpty())
        FileAddr->setText(file);
}

void TJBZLIMP::FileAddrChange()
{
    // Only an empty path changes the panel; any other edit leaves the last message.
    if (FileAddr->text().isEmpty())
        Panel1->setText(kImportNoPath);
}

void TJBZLIMP::BitBtn1Click()
{
    // Events are still handled while an import runs, so a second click arrives here and returns at
    // once.
    if (importing_)
        return;
    importing_ = true;
    // Cleared for each run, so a close requested during an earlier import cannot stop this one.
    cancel_ = false;
    BitBtn1->setEnabled(false);
    Button1->setEnabled(false);
    LoginSession &s = *Shared().Session;
    Panel1->setText(QStringLiteral("正在读取文件..."));
    const ProductImportResult r =
        ImportProductsBesideEventLoop(
            s.Db(), FileAddr->text(), s.ColumnCaptions, s.PriceRight,
            [this](int count) { Panel1->setText(QStringLiteral("正在导入...   条数： ") + QString::number(count)); },
            [this] { return cancel_; });
    BitBtn1->setEnabled(true);
    Button1->setEnabled(true);
    // Cleared only after the buttons return, so from here a close goes through again.
    importing_ = false;
    // The rows written before a failure are in the table: the list shows them.
    if (r.SearchAgain()) {
        // If no window of that class exists, nothing is searched.
        if (VktForm *list = VktForm::Find("TForm14"))
            QMetaObject::invokeMethod(list, "BitBtn1Click");
    }
    // The panel holds two lines: a longer message (the captions missing, a
    // database's words) comes in a box as well.
    ShowWholeMessage(Panel1, r.message, r.outcome == ProductImportOutcome::Done ? QMessageBox::Information
                                                                                : QMessageBox::Warning);
}

void TJBZLIMP::Button2Click()
{
    // The panel changes only when the callback is set and reports success.
    if (WriteTemplates && WriteTemplates())
        Panel1->setText(QStringLiteral("模板文件已下载到目标路径"));
}

void TJBZLIMP::closeEvent(QCloseEvent *event)
{
    if (importing_) {
        // "关闭" during an import stops it after the batch under way; the
        // window stays to show how many went in.
        cancel_ = true;
        event->ignore();
        return;
    }
    // The panel is cleared first; clearing a non-empty path then fires FileAddrChange, which puts
    // kImportNoPath back in the panel.
    Panel1->clear();
    FileAddr->clear();
    VktForm::closeEvent(event);
}
