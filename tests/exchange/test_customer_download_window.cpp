// The customer download window and the handheld download buttons of the list
// windows, clicked as a user would: the folder dialog answered, the message
// boxes caught, the files looked at.  A window test: the buttons, dialogs and
// the shell's wiring are what is tested.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/gbk.h"
#include "exchange/customer_download_window.h"
#include "exchange/offline_files.h"
#include "exchange/template_view_window.h"
#include "masterdata/customer_list_window.h"
#include "masterdata/product_list_window.h"
#include "masterdata/warehouse_list_window.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <xlsxwriter.h>

using namespace vkt;
using test::BoxCatcher;

namespace
{

// Answers the next folder dialog with folder, and keeps its caption.
class FolderAnswer
{
  public:
    // Polls every 5 ms for the active modal widget. A folder dialog runs its own event loop, and
    // the timer still fires inside it, so the dialog is answered from within that loop. The timer
    // keeps ticking until a QFileDialog is active, then stops after answering it, so each press
    // needs its own FolderAnswer.
    explicit FolderAnswer(const QString &folder)
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, folder]() {
            // Message boxes are modal too, but they are no QFileDialog, so they are passed over
            // and left to BoxCatcher.
            if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                caption = d->windowTitle();
                d->setDirectory(folder);
                d->selectFile(folder);
                // accept is invoked by name and at once, so the dialog's loop ends with folder as
                // its answer and the press that opened it goes on.
                QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
                timer_.stop();
            }
        });
        timer_.start();
    }
    // Stays empty if no folder dialog came up, so comparing it with the expected caption also
    // checks that one did.
    QString caption;

  private:
    QTimer timer_;
};

// A missing or unreadable file reads as empty, so a startsWith check against non-empty bytes
// fails.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class CustomerDownloadWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataFolder> folder_;
    // Stands for the handheld's drive: every folder dialog is answered with it, and the downloaded
    // files land here.
    QTemporaryDir drive_;

  private slots:
    // Runs once. The windows are created here and shared by every test function, on a fresh Access
    // database seeded with one warehouse, one customer K1 and one product 6901 at purchase price
    // 12.5 and sale price 19.9.
    void initTestCase()
    {
        folder_ = std::make_unique<test::TempDataFolder>();
        folder_->WriteSettings("[Sys]\nport=0\n");
        CreateAllWindows();
        QString error;
        QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
        // The shell's captions and price right are set as a logged-in session would have them.
        Form1->ColumnCaptions = ProductColumns();
        Form1->PriceRight = "show";
        QVERIFY(Form1->Db().Exec("INSERT INTO STORE (仓库, 地址) VALUES ('北仓', '')").Ok());
        QVERIFY(Form1->Db().Exec("INSERT INTO KH (客户编号, 联系人) VALUES ('K1', '张三')").Ok());
        QVERIFY(Form1->Db()
                    .Exec("INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 进价, 售价) VALUES ('6901', '电饭煲', 'H1', "
                          "'S1', 'M1', 12.5, 19.9)")
                    .Ok());
    }

    // Runs after each test function and removes the drive's files, so a file one test wrote cannot
    // pass another test's check.
    void cleanup()
    {
        for (const QString &f : QDir(drive_.path()).entryList(QDir::Files))
            QFile::remove(QDir(drive_.path()).filePath(f));
    }

    // The list windows' buttons write their files through the shell's wiring.
    void listButtonsWriteTheirFiles()
    {
        // One button: how to press it, the file it must write, the folder dialog's caption, the
        // only message box expected, and the bytes the file must begin with.
        struct Case {
            std::function<void()> click;
            QString file, caption, box;
            QByteArray start;
        };
        // The second case's expected start goes through ToGbk because the contact name is written
        // to the handheld file as GBK bytes.
        const QList<Case> cases = {
            {[] { Store->Button1->click(); }, "CKLB.TXT", "请选择 手持机 所在磁盘", "下载完成 （2 条）",
             QByteArray("CK001\r\n")},
            {[] { Form43->ToolButton8->trigger(); }, "CKDH.TXT", "请选择 手持机 所在磁盘", "下载完成 （1 条）",
             ToGbk("张三\r\n")},
            {[] { Form14->DataDown->click(); }, "INF.TXT", "请选择要下载的 手持机盘符", "下载完成",
             QByteArray("2,10,150,")},
        };
        // A fresh FolderAnswer and BoxCatcher per case keep each caption and box list to that one
        // press.
        for (const Case &c : cases) {
            FolderAnswer answer(drive_.path());
            BoxCatcher boxes;
            // The press returns only after the folder dialog and the message box have run their
            // own loops, so caption and texts are complete here.
            c.click();
            QCOMPARE(answer.caption, c.caption);
            QCOMPARE(boxes.texts, QStringList{c.box});
            QVERIFY2(ReadAll(QDir(drive_.path()).filePath(c.file)).startsWith(c.start), qPrintable(c.file));
        }
        // After the three presses, the download button is enabled and the warning label and the
        // status bar are blank.
        QVERIFY(Form14->DataDown->isEnabled());
        QCOMPARE(Form14->ShowWarn->text(), QString());
        QCOMPARE(Store->StatusBar1->text(), QString());
    }

    // CST.TXT from the chosen sheet, the file field emptied at each show.
    void customerFile()
    {
        const QString sheet = QDir(drive_.path()).filePath("kh.xlsx");
        // libxlsxwriter takes a C path, so the temporary path is passed in the local 8-bit
        // encoding.
        lxw_workbook *wb = workbook_new(QFile::encodeName(sheet).constData());
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Sheet1");
        const char *const cells[2][7] = {{"客户编号", "联系人", "拼音码", "公司名称", "公司职位", "联系电话", "地址"},
                                         {"K1", "张三", "ZS", "青梧", "经理", "138", "北京路"}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 7; ++c)
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), cells[r][c], nullptr);
        // Closing writes the workbook, and only then can the window read it.
        QCOMPARE(workbook_close(wb), LXW_NO_ERROR);

        // Hiding and showing again must empty the field, so "stale" is gone after show.
        Form41->Edit1->setText("stale");
        Form41->hide();
        Form41->show();
        QCOMPARE(Form41->Edit1->text(), QString());
        {
            // No FolderAnswer is live in this scope, so a folder dialog here would block. With the
            // field empty, the press must stop at the prompt.
            BoxCatcher boxes;
            Form41->Button2->click();
            QCOMPARE(boxes.texts, QStringList{"请先 选择 要下载的资料文件！"});
        }
        Form41->Edit1->setText(sheet);
        FolderAnswer answer(drive_.path());
        BoxCatcher boxes;
        Form41->Button2->click();
        QCOMPARE(answer.caption, QStringLiteral("请选择 手持机 所在磁盘"));
        QCOMPARE(boxes.texts, QStringList{"下载完成"});
        // The count is 1 because the header row is not counted as a customer.
        QCOMPARE(Form41->StatusBar1->text(), QStringLiteral("下载完成...   条数： 1"));
        const QList<QByteArray> lines = ReadAll(QDir(drive_.path()).filePath("CST.TXT")).split('\n');
        // Split at LF, one customer gives four pieces, and the third holds the customer's
        // fixed-width line, still ending in CR. With 3000 customers the same layout gives 3003
        // pieces.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(2), FixedWidthLine("K1 ,张三 ,ZS ,青梧 ,经理 ,138 ,北京路") + '\r');
        Form41->hide();
    }

    // A large sheet is read beside the event loop: the loop turns meanwhile,
    // a second press and a close start nothing, and it ends as before.
    void largeCustomerFileBesideTheLoop()
    {
        // Enough rows that the read spans turns of the event loop, which ticks > 0 below proves.
        const int rows = 3000;
        const QString sheet = QDir(drive_.path()).filePath("many.xlsx");
        lxw_workbook *wb = workbook_new(QFile::encodeName(sheet).constData());
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Sheet1");
        const char *const header[7] = {"客户编号", "联系人", "拼音码", "公司名称", "公司职位", "联系电话", "地址"};
        for (int c = 0; c < 7; ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), header[c], nullptr);
        // Each cell holds r * 10 + c as text, so row 1 reads 10 to 16 and row 3000 reads 30000 to
        // 30006.
        for (int r = 1; r <= rows; ++r)
            for (int c = 0; c < 7; ++c)
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), QByteArray::number(r * 10 + c).constData(),
                                       nullptr);
        QCOMPARE(workbook_close(wb), LXW_NO_ERROR);

        Form41->show();
        Form41->Edit1->setText(sheet);
        FolderAnswer answer(drive_.path());
        BoxCatcher boxes;
        int ticks = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            // Only while the sheet is read: the folder dialog and the box turn loops of their own.
            if (Form41->StatusBar1->text().startsWith("正在下载...")) {
                ++ticks;
                // Called as a method, not through Button2, which Qt ignores while disabled, so the
                // guard inside Button2Click itself is what is tested.
                Form41->Button2Click(); // a second press: nothing starts
                Form41->close();        // nor does the window go before the file is whole
            }
        });
        // With interval 0 the watch fires on every turn of the loop, including the turns inside
        // the read.
        watch.start(0);
        Form41->Button2->click();
        watch.stop();
        QVERIFY(ticks > 0);
        QCOMPARE(boxes.texts, QStringList{"下载完成"});
        QCOMPARE(Form41->StatusBar1->text(), QStringLiteral("下载完成...   条数： %1").arg(rows));
        // The close calls during the read left the window open, and the button is enabled again.
        QVERIFY(Form41->isVisible());
        QVERIFY(Form41->Button2->isEnabled());
        const QList<QByteArray> lines = ReadAll(QDir(drive_.path()).filePath("CST.TXT")).split('\n');
        QCOMPARE(lines.size(), rows + 3);
        // Once the read is over, close works.
        Form41->close();
        QVERIFY(!Form41->isVisible());
    }

    void templateViewAndScreenshots()
    {
        // Hidden first, so its being visible afterwards comes from Button3.
        Form42->hide();
        Form41->show();
        Form41->Edit1->setText("/media/handheld/客户资料.xls");
        // The field and the status text are set as a finished download would leave them; no file
        // is created at this path.
        Form41->StatusBar1->setText("下载完成...   条数： 2");
        Form41->Button3->click();
        QVERIFY(Form42->isVisible());
        QVERIFY(!Form42->Image1->pixmap().isNull());
        test::KeepShot(Form41, "i35_TForm41");
        test::KeepShot(Form42, "i35_TForm42");
        Form42->hide();
        Form41->hide();
    }
};

// QTEST_MAIN builds a QApplication here, which the widgets, modal dialogs and activeModalWidget
// need.
QTEST_MAIN(CustomerDownloadWindowTest)
#include "test_customer_download_window.moc"
