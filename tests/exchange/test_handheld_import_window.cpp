// The handheld file import window as its user meets it, through the shell:
// the detection of the three files in a folder, the import of the ticked ones
// in order through the main window's hidden handler, the reset on closing,
// and what the user is told.  A window test because the detection, the ticks
// and the hand-over to the main window are the window's own.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "core/gbk.h"
#include "db/gateway.h"
#include "exchange/handheld_import_window.h"
#include "window_test_helpers.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace vkt;
using test::BoxCatcher;

namespace
{

const QString kBarcode = QStringLiteral("6901234567890");

// Creates or truncates the file and writes each line as GBK followed by CRLF. A failed open
// returns from this helper only: QtTest records the failure, but the calling case runs on to its
// next check.
void WriteFile(const QString &folder, const QString &name, const QStringList &lines)
{
    QFile f(QDir(folder).filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const QString &l : lines)
        f.write(ToGbk(l + QStringLiteral("\r\n")));
}

// Builds one inbound line whose document part is the given text. For example, Rk("B/未传.TXT") gives
// "RK-B/未传.TXT-CK1|6901234567890,1,2024/05/01 10:00:00,01". The cases expect that document part
// back in the 入库单据 column of RK.
QString Rk(const QString &document)
{
    return QStringLiteral("RK-%1-CK1|%2,1,2024/05/01 10:00:00,01").arg(document, kBarcode);
}

// A folder with the named files, each holding one inbound line whose
// document names the folder and the file.
void MakeDrive(const QTemporaryDir &dir, const QString &tag, const QStringList &names)
{
    // The document is tag, then a slash, then the file name. For example, tag "A" and 未传.TXT give
    // "A/未传.TXT", so Documents() shows both the folder and the file each RK row came from.
    for (const QString &n : names)
        WriteFile(dir.path(), n, {Rk(tag + QLatin1Char('/') + n)});
}

// The documents of the RK lines, in the order they were written.
QStringList Documents()
{
    // Ordering by 编号 makes the list follow the order in which rows were written. The query runs on
    // the database that init() opened for the current case.
    DbResult r = Form1->Db().Exec(QStringLiteral("SELECT 入库单据 FROM RK ORDER BY 编号"));
    QStringList out;
    while (r.Next())
        out << r.Value(0).toString();
    return out;
}

// "shown" or "hidden", then "ticked" or not, per box.
QString Boxes()
{
    QStringList out;
    // Each box gives "+" when shown or "-" when hidden, then "x" when ticked or "_" when not. For
    // example, "-_ +x -_" means only File2 is shown, and it is ticked.
    for (QCheckBox *b : {UploadData->File1, UploadData->File2, UploadData->File3})
        out << QStringLiteral("%1%2").arg(b->isHidden() ? "-" : "+", b->isChecked() ? "x" : "_");
    return out.join(QLatin1Char(' '));
}

// Presses "开始导入" with no box ticked: nothing starts.
void PressWithNothingTicked()
{
    // The spy is set up before the click, so an emit during the click would be counted. A count of
    // zero together with Importing() false shows the press started nothing.
    QSignalSpy ended(UploadData, &TUploadData::ImportEnded);
    QTest::mouseClick(UploadData->BitBtn1, Qt::LeftButton);
    QVERIFY(!UploadData->Importing());
    QCOMPARE(ended.count(), 0);
}

// Presses "开始导入" and waits until the ticked files are done.
void Import()
{
    // Waits up to 30 seconds for exactly one ImportEnded. It then checks that "开始导入" is enabled
    // again once the run is over.
    QSignalSpy ended(UploadData, &TUploadData::ImportEnded);
    QTest::mouseClick(UploadData->BitBtn1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    QVERIFY(UploadData->BitBtn1->isEnabled());
}

// The three names the window looks for. The lowerCaseName case shows that a lower-case extension
// is still found and is reported under these upper-case names.
const QString kBase = QStringLiteral("基本资料.TXT");
const QString kSent = QStringLiteral("未传.TXT");
const QString kJxc = QStringLiteral("进销存.TXT");

} // namespace

// Each private slot is one case. The shell's windows are created once in initTestCase and shared
// by all cases, while each case gets its own database.
class TestHandheldImportWindow : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void layout();
    void onlySecondFile();
    void folderAThenFolderB();
    void closeAndReopen();
    void untickedSecondFile();
    void lowerCaseName();
    void noFolderAndNothingFound();
    void unreadableFileThenTheNext();
    void sameContentAsks();
    void closingDuringImportStops();
    void utf16FileAndALongStatus();
    void screenshots();

  private:
    std::unique_ptr<test::TempDataFolder> data_;
    // One temporary directory per case. They are kept in the vector instead of being dropped after
    // each case, so a directory holding a database lives as long as the test object.
    std::vector<std::unique_ptr<QTemporaryDir>> dbs_;
};

void TestHandheldImportWindow::initTestCase()
{
    // The settings are written before CreateAllWindows, so the windows are built with this [Sys]
    // section already in place.
    data_ = std::make_unique<test::TempDataFolder>();
    data_->WriteSettings(QStringLiteral("[Sys]\nport=0\n"));
    CreateAllWindows();
    QVERIFY(Form1 && Form2 && UploadData);
    Form1->PriceRight = QStringLiteral("show");
}

// Each case on a database of its own: the import remembers what it took.
void TestHandheldImportWindow::init()
{
    // Opens a fresh Access database in a new directory; on failure the error text becomes the
    // failure message. Showing the window here means each case starts with it visible.
    dbs_.push_back(std::make_unique<QTemporaryDir>());
    QString error;
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, dbs_.back()->path(), &error), qPrintable(error));
    UploadData->show();
}

void TestHandheldImportWindow::cleanup()
{
    // Closing resets the folder field, the status panel, TS1 and all three boxes, as
    // closeAndReopen checks. The next case therefore starts from the empty state.
    UploadData->close();
}

void TestHandheldImportWindow::layout()
{
    QCOMPARE(UploadData->windowTitle(), QStringLiteral("手持机数据导入"));
    // The long-status case in utf16FileAndALongStatus measures its text against the panel inside
    // this size.
    QCOMPARE(UploadData->size(), QSize(684, 203));
    QVERIFY(UploadData->windowFlags() & Qt::Tool);
    QCOMPARE(UploadData->Label1->text(), QStringLiteral("1、请选择 手持机 盘符："));
    QVERIFY(UploadData->FileAddr->isReadOnly());
    QCOMPARE(UploadData->Button1->text(), QStringLiteral("浏览"));
    QCOMPARE(UploadData->Button1->toolTip(), QStringLiteral("请选择需要导入数据的手持机盘符"));
    QCOMPARE(UploadData->TS1->text(), QStringLiteral("2、请选择要导入的数据："));
    QCOMPARE(UploadData->File1->text(), QStringLiteral("基本资料.TXT （导入N/LV型号手持机  采集的商品信息）"));
    QCOMPARE(UploadData->File2->text(), QStringLiteral("未传.TXT          （导入WIFI型号  手持机  采集的条码数据）"));
    QCOMPARE(UploadData->File3->text(), QStringLiteral("进销存.TXT     （导入N/LV型号手持机 采集的条码数据）"));
    QCOMPARE(UploadData->BitBtn1->text(), QStringLiteral("开始导入"));
    QCOMPARE(UploadData->BitBtn2->text(), QStringLiteral("关闭"));
    QVERIFY(UploadData->TS1->isHidden());
    // No folder has been given yet, so every box is hidden and unticked.
    QCOMPARE(Boxes(), QStringLiteral("-_ -_ -_"));
    QVERIFY(UploadData->Panel1->font().bold());
    // The shell hands the window the main window's import, and the main
    // window the window's folder.
    QVERIFY(UploadData->ImportFile);
    // Setting the field's text is enough for the main window's ImportFolder to follow it at once;
    // no button press is involved.
    UploadData->FileAddr->setText(QStringLiteral("/nowhere"));
    QCOMPARE(Form2->ImportFolder(), QStringLiteral("/nowhere"));
    // The main window's BitBtn3 stays hidden from the user; the window reaches the import through
    // the ImportFile hand-over checked above.
    QCOMPARE(Form2->BitBtn3->isHidden(), true);
}

void TestHandheldImportWindow::onlySecondFile()
{
    // Setting the folder alone runs the detection: TS1 appears and only the box for the file
    // present is shown and ticked. The status panel stays empty until a run reports.
    QTemporaryDir drive;
    MakeDrive(drive, "B", {kSent});
    UploadData->FileAddr->setText(drive.path());
    QVERIFY(!UploadData->TS1->isHidden());
    QCOMPARE(Boxes(), QStringLiteral("-_ +x -_"));
    QCOMPARE(UploadData->Panel1->text(), QString());
    Import();
    QCOMPARE(Documents(), QStringList{"B/" + kSent});
    // The main window receives the bare file name, not the full path.
    QCOMPARE(Form2->ImportFileName, kSent);
    // The status reads the file name, then "导入完成", then the line count in full-width brackets.
    QCOMPARE(UploadData->Panel1->text(), QStringLiteral("未传.TXT 导入完成（1条）"));
    // A file that imported keeps its box shown but loses the tick.
    QCOMPARE(Boxes(), QStringLiteral("-_ +_ -_"));
    QVERIFY(Form1->Log().Lines().contains(Rk("B/" + kSent)));
    // A second press: every box was unticked by the first.
    PressWithNothingTicked();
    QCOMPARE(Documents(), QStringList{"B/" + kSent});
    QCOMPARE(UploadData->Panel1->text(), QStringLiteral("未传.TXT 导入完成（1条）"));
}

void TestHandheldImportWindow::folderAThenFolderB()
{
    QTemporaryDir a, b;
    MakeDrive(a, "A", {kBase, kSent, kJxc});
    MakeDrive(b, "B", {kSent});
    // Detection first finds all three files in A. Switching to B runs it again: the boxes of files
    // B lacks are hidden and unticked.
    UploadData->FileAddr->setText(a.path());
    QCOMPARE(Boxes(), QStringLiteral("+x +x +x"));
    // Only what B holds stays: no hidden tick imports a file from elsewhere.
    UploadData->FileAddr->setText(b.path());
    QCOMPARE(Boxes(), QStringLiteral("-_ +x -_"));
    Import();
    QCOMPARE(Documents(), QStringList{"B/" + kSent});
}

void TestHandheldImportWindow::closeAndReopen()
{
    QTemporaryDir a, c;
    MakeDrive(a, "A", {kBase, kSent, kJxc});
    MakeDrive(c, "C", {kJxc});
    UploadData->FileAddr->setText(a.path());
    QCOMPARE(Boxes(), QStringLiteral("+x +x +x"));
    // "关闭" hides the window and also clears the field, the status, TS1 and the boxes. Reopening
    // therefore starts from nothing, and only C's file is found.
    QTest::mouseClick(UploadData->BitBtn2, Qt::LeftButton);
    QVERIFY(!UploadData->isVisible());
    QCOMPARE(UploadData->FileAddr->text(), QString());
    QCOMPARE(UploadData->Panel1->text(), QString());
    QVERIFY(UploadData->TS1->isHidden());
    QCOMPARE(Boxes(), QStringLiteral("-_ -_ -_"));
    UploadData->show();
    UploadData->FileAddr->setText(c.path());
    QCOMPARE(Boxes(), QStringLiteral("-_ -_ +x"));
    Import();
    QCOMPARE(Documents(), QStringList{"C/" + kJxc});
}

void TestHandheldImportWindow::untickedSecondFile()
{
    QTemporaryDir a;
    MakeDrive(a, "A", {kBase, kSent, kJxc});
    UploadData->FileAddr->setText(a.path());
    // The unticked file is skipped while the other two are imported in box order, first 基本资料 and
    // then 进销存. The panel ends with the status of the last file run.
    UploadData->File2->setChecked(false);
    Import();
    QCOMPARE(Documents(), QStringList({"A/" + kBase, "A/" + kJxc}));
    QCOMPARE(UploadData->Panel1->text(), QStringLiteral("进销存.TXT 导入完成（1条）"));
    // After a run every shown box is unticked, whether its file was imported or skipped.
    QCOMPARE(Boxes(), QStringLiteral("+_ +_ +_"));
}

void TestHandheldImportWindow::lowerCaseName()
{
    QTemporaryDir drive;
    // Written directly with a document of "lower", not through MakeDrive. The lower-case ".txt"
    // still lands in File2 and is reported as 未传.TXT.
    WriteFile(drive.path(), QStringLiteral("未传.txt"), {Rk("lower")});
    UploadData->FileAddr->setText(drive.path());
    QCOMPARE(Boxes(), QStringLiteral("-_ +x -_"));
    Import();
    QCOMPARE(Documents(), QStringList{"lower"});
    QCOMPARE(UploadData->Panel1->text(), QStringLiteral("未传.TXT 导入完成（1条）"));
}

void TestHandheldImportWindow::noFolderAndNothingFound()
{
    // Pressing "开始导入" with an empty folder field only tells the user to choose the drive first.
    QTest::mouseClick(UploadData->BitBtn1, Qt::LeftButton);
    QCOMPARE(UploadData->Panel1->text(), QStringLiteral("请先选择 手持机 盘符"));
    QTemporaryDir empty;
    // A folder holding only some other .TXT file counts as nothing found. TS1 and all the boxes
    // stay hidden, and a press starts nothing.
    WriteFile(empty.path(), QStringLiteral("其它.TXT"), {Rk("x")});
    UploadData->FileAddr->setText(empty.path());
    QCOMPARE(UploadData->Panel1->text(), QStringLiteral("未找到手持机 导出的条码数据文件"));
    QVERIFY(UploadData->TS1->isHidden());
    QCOMPARE(Boxes(), QStringLiteral("-_ -_ -_"));
    PressWithNothingTicked();
    QCOMPARE(Documents(), QStringList());
}

void TestHandheldImportWindow::unreadableFileThenTheNext()
{
    QTemporaryDir a;
    MakeDrive(a, "A", {kBase, kSent});
    UploadData->FileAddr->setText(a.path());
    // The file is removed after detection, so its box is still ticked when the run reaches it.
    QVERIFY(QFile::remove(QDir(a.path()).filePath(kBase))); // the drive went away under it
    BoxCatcher boxes;
    Import();
    // One message box names the file and says it cannot be read. The run still goes on to the next
    // ticked file.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().startsWith("基本资料.TXT 无法读取："), qPrintable(boxes.texts.first()));
    QCOMPARE(Documents(), QStringList{"A/" + kSent});
    // The failed file keeps its tick, so the next press tries it again; the file that imported
    // loses its tick.
    QCOMPARE(Boxes(), QStringLiteral("+x +_ -_"));
}

void TestHandheldImportWindow::sameContentAsks()
{
    QTemporaryDir a;
    MakeDrive(a, "A", {kSent});
    UploadData->FileAddr->setText(a.path());
    Import();
    // Clearing first turns the second setText into a real change of text, so the folder is scanned
    // again and File2 is ticked anew.
    UploadData->FileAddr->clear();
    UploadData->FileAddr->setText(a.path());
    {
        // The same content a second time asks one question mentioning 导入过. Answering No writes no
        // row, the panel says the file was not imported, and the file is left on the drive.
        BoxCatcher no(QMessageBox::No);
        Import();
        QCOMPARE(no.texts.size(), 1);
        QVERIFY2(no.texts.first().contains(QStringLiteral("导入过")), qPrintable(no.texts.first()));
    }
    QCOMPARE(Documents(), QStringList{"A/" + kSent});
    QCOMPARE(UploadData->Panel1->text(), QStringLiteral("未传.TXT 未导入：内容已导入过"));
    // The file stays on the drive.
    QVERIFY(QFile::exists(QDir(a.path()).filePath(kSent)));
    UploadData->FileAddr->clear();
    UploadData->FileAddr->setText(a.path());
    {
        // Answering Yes imports the same content again, giving two rows with the same document.
        BoxCatcher yes(QMessageBox::Yes);
        Import();
        QCOMPARE(yes.texts.size(), 1);
    }
    QCOMPARE(Documents(), QStringList({"A/" + kSent, "A/" + kSent}));
}

// "关闭" during a run ends the file in hand whole, never half of it, and
// then closes; the ticked files after it wait for the next import.
void TestHandheldImportWindow::closingDuringImportStops()
{
    QTemporaryDir a;
    // Written before MakeDrive, and MakeDrive only adds 进销存.TXT, so 未传.TXT keeps its three lines
    // L1 to L3.
    WriteFile(a.path(), kSent, {Rk("L1"), Rk("L2"), Rk("L3")});
    MakeDrive(a, "A", {kJxc});
    UploadData->FileAddr->setText(a.path());
    QCOMPARE(Boxes(), QStringLiteral("-_ +x +x"));
    // The click on "关闭" comes in the middle of the run, when L2 reaches the communication log. The
    // connection is removed right after the run because the log object outlives this case.
    const QMetaObject::Connection c = connect(&Form1->Log(), &CommLog::LineAdded, this, [](const QString &line) {
        if (line == Rk("L2"))
            QTest::mouseClick(UploadData->BitBtn2, Qt::LeftButton);
    });
    Import();
    disconnect(c);
    QVERIFY(!UploadData->isVisible());
    // All three lines of the file in hand are written even though the close came at L2. 进销存.TXT is
    // never started, and closing resets the boxes.
    QCOMPARE(Documents(), QStringList({"L1", "L2", "L3"}));
    QCOMPARE(Boxes(), QStringLiteral("-_ -_ -_"));

    UploadData->show();
    UploadData->FileAddr->setText(a.path());
    {
        // On the second run 未传.TXT is found again and asks, because its content was already
        // imported. The single question shows that only that file is asked about; answering No
        // leaves it out, and 进销存.TXT is imported.
        BoxCatcher no(QMessageBox::No);
        Import();
        QCOMPARE(no.texts.size(), 1);
    }
    QCOMPARE(Documents(), QStringList({"L1", "L2", "L3", "A/" + kJxc}));
}

// A file a Windows editor saved as "Unicode" is read like any other, and
// the status of a run with a line left out stands whole in its panel.
void TestHandheldImportWindow::utf16FileAndALongStatus()
{
    QTemporaryDir drive;
    QFile f(QDir(drive.path()).filePath(kJxc));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file starts with the UTF-16LE byte order mark FF FE and holds two lines. The second line
    // has only the frame head and the barcode, with none of the fields after them.
    f.write("\xFF\xFE" + QStringEncoder(QStringConverter::Utf16LE)
                             .encode(Rk(QStringLiteral("单一")) + "\r\nRK-DH1-CK1|" + kBarcode + "\r\n"));
    f.close();
    UploadData->FileAddr->setText(drive.path());
    QCOMPARE(Boxes(), QStringLiteral("-_ -_ +x"));
    BoxCatcher boxes;
    Import();
    // The short line gives no message box; it is only counted in the status as not imported.
    QCOMPARE(boxes.texts, QStringList{});
    QCOMPARE(Documents(), QStringList{QStringLiteral("单一")});
    QLabel *panel = UploadData->Panel1;
    QCOMPARE(panel->text(), QStringLiteral("进销存.TXT 导入完成（2条），其中1条未导入（见通信日志）"));
    // The text is laid out at the panel's own width with a tall height, wrapping only if the panel
    // wraps. The result must fit the panel's contents rectangle in both width and height.
    const QRect need = QFontMetrics(panel->font())
                           .boundingRect(QRect(0, 0, panel->contentsRect().width(), 10000),
                                         panel->wordWrap() ? int(Qt::TextWordWrap) : 0, panel->text());
    QVERIFY2(need.width() <= panel->contentsRect().width() && need.height() <= panel->contentsRect().height(),
             qPrintable(QStringLiteral("%1x%2").arg(need.width()).arg(need.height())));
    test::KeepShot(UploadData, QStringLiteral("i68_handheld_import_utf16"));
}

void TestHandheldImportWindow::screenshots()
{
    const QString out = qEnvironmentVariable("VKT_SCREENSHOT_DIR");
    // Without VKT_SCREENSHOT_DIR set, the case is skipped.
    if (out.isEmpty())
        QSKIP("VKT_SCREENSHOT_DIR not set");
    QTemporaryDir a;
    MakeDrive(a, "A", {kBase, kSent, kJxc});
    QStringList many;
    // 20000 lines replace the one-line 未传.TXT that MakeDrive wrote, since WriteFile truncates.
    // This keeps the run long enough for the poll to see the running status.
    for (int i = 0; i < 20000; ++i)
        many << Rk(QStringLiteral("S%1").arg(i));
    WriteFile(a.path(), kSent, many);
    UploadData->move(40, 40);
    UploadData->raise();
    UploadData->activateWindow();
    QTest::qWait(200);
    QVERIFY(UploadData->grab().save(QDir(out).filePath("handheld_import_empty.png")));
    UploadData->FileAddr->setText(a.path());
    // 基本资料.TXT is unticked, so the run covers only the other two files.
    UploadData->File1->setChecked(false);
    QTest::qWait(200);
    QVERIFY(UploadData->grab().save(QDir(out).filePath("handheld_import_found.png")));
    // Mid-run: the count of lines taken, shown while the file is written beside.
    QTimer poll;
    bool shot = false;
    // Polls every millisecond, and the shot flag keeps it to the first capture whose status
    // mentions 条数. The flag is set only when the save succeeds.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!shot && UploadData->Panel1->text().contains(QStringLiteral("条数")))
            shot = UploadData->grab().save(QDir(out).filePath("handheld_import_running.png"));
    });
    poll.start(1);
    Import();
    poll.stop();
    QTest::qWait(200);
    QVERIFY(UploadData->grab().save(QDir(out).filePath("handheld_import_done.png")));
    QTemporaryDir none;
    // An empty folder gives the nothing-found state for the last picture.
    UploadData->FileAddr->setText(none.path());
    QTest::qWait(200);
    QVERIFY(UploadData->grab().save(QDir(out).filePath("handheld_import_nothing.png")));
}

QTEST_MAIN(TestHandheldImportWindow)
#include "test_handheld_import_window.moc"
