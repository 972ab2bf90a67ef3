/*
 * A fixed-size window where the user picks or types a customer spreadsheet and sends it to the
 * handheld download, with progress shown in its status label. Button1 fills Edit1 from a file
 * dialog. Button2 runs the download while downloading_ is set and the button is disabled.
 * closeEvent refuses to close while that flag is set. Button3 calls the shell-supplied
 * ShowTemplate.
 */
#include "customer_download_window.h"

#include "exchange/offline_download_widget.h"
#include "exchange/offline_files.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

// Global pointer, pointed at each TForm41 as it is constructed; null until one is.
TForm41 *Form41 = nullptr;

TForm41::TForm41() : VktForm(QStringLiteral("客户资料下载"))
{
    Form41 = this;
    setObjectName(QStringLiteral("Form41"));
    setFixedSize(560, 190);

    auto *caption = new QLabel(QStringLiteral("资料文件："), this);
    caption->setGeometry(20, 28, 80, 26);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(100, 28, 320, 26);
    Button1 = new QPushButton(QStringLiteral("资料文件"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(430, 26, 110, 30);
    Button2 = new QPushButton(QStringLiteral("下载客户资料到 手持机"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(100, 84, 200, 40);
    Button3 = new QPushButton(QStringLiteral("模板查看"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setGeometry(320, 84, 100, 40);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    StatusBar1->setGeometry(0, 164, 560, 26);

    connect(Button1, &QPushButton::clicked, this, &TForm41::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm41::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm41::Button3Click);
}

void TForm41::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Only a show started by the program clears the file field; a spontaneous one from the window
    // system keeps the path.
    if (!event->spontaneous())
        FormShow();
}

void TForm41::FormShow()
{
    Edit1->clear();
}

void TForm41::Button1Click()
{
    const QString file =
        QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Excel (*.xls *.xlsx);;* (*)"));
    // A cancelled dialog returns an empty path, which leaves the current text as it is.
    if (!file.isEmpty())
        Edit1->setText(file);
}

void TForm41::Button2Click()
{
    // The sheet is read beside the event loop: a press meanwhile starts nothing.
    if (downloading_)
        return;
    downloading_ = true;
    Button2->setEnabled(false);
    vkt::DownloadCustomerFile(Edit1->text(), vkt::HandheldDownloadUiFor(this, StatusBar1));
    Button2->setEnabled(true);
    downloading_ = false;
}

void TForm41::closeEvent(QCloseEvent *event)
{
    // The window stays until the file is written whole, to show how it ended.
    if (downloading_) {
        event->ignore();
        return;
    }
    VktForm::closeEvent(event);
}

void TForm41::Button3Click()
{
    // Does nothing when the shell left ShowTemplate unset.
    if (ShowTemplate)
        ShowTemplate();
}
