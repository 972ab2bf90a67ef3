// The template editor as a user reaches it (打印设置 → right click on an
// outbound template → 编辑模板) in the whole window set: it previews sample
// lines even when the outbound query never ran, and the terminal server
// goes on taking uploads while the editor is open.  Set VKT_SHOTS to a
// folder (and run under Xvfb with QT_QPA_PLATFORM=xcb) to keep a screenshot.
#include "app/all_windows.h"
#include "core/gbk.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "printing/print_settings_window.h"
#include "printing/template_editor_widget.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_server.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace vkt;

namespace
{

const QByteArray F = FieldMark;

// An upload packet of a handheld, as the terminals send it.
QByteArray Packet(int no, const QString &record)
{
    const QByteArray field = "C" + QString::asprintf("%02d", no).toLatin1() + "RT," + ToGbk(record) + "\r";
    return BuildFrame("talk-QW" + F + "T1" + F + field, false);
}

// Sends a frame and returns the packet number its acknowledgement names
// (empty: none came).  Runs the event loop while it waits, as the nested
// loop of a modal window does.
QString Send(QTcpSocket &c, const QByteArray &frame)
{
    c.write(frame);
    c.flush();
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && SplitAtMark(got, FrameMark).size() < 2) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        got += c.readAll();
    }
    const QList<QByteArray> fields = SplitAtMark(SplitAtMark(got, FrameMark).value(0), F);
    return fields.size() >= 3 ? QString::fromLatin1(fields.at(2)) : QString();
}

} // namespace

class TemplateEditorWindowTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void previewsSampleLines_data();
    void previewsSampleLines();
    void serverAnswersWhileEditorOpen();

  private:
    // Opens the editor of the template under the radio button through the
    // window's popup menu and runs whileOpen inside its modal loop, then
    // closes it.  Returns false when no editor came up.
    bool WithEditor(QRadioButton *template_, const std::function<void(TemplateEditorDialog &)> &whileOpen);
    std::unique_ptr<test::TempDataFolder> folder_;
};

void TemplateEditorWindowTest::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    folder_->WriteSettings(QStringLiteral("[Sys]\nport=%1\nCK3=样板电器行\n").arg(test::FreePort()));
    const QDir shipped(QStringLiteral(VKT_TEST_DATA_DIR "/../../PrintTemplate"));
    QVERIFY(QDir().mkpath(folder_->File(QStringLiteral("PrintTemplate"))));
    for (const QString &f : shipped.entryList({QStringLiteral("*.vkr")}, QDir::Files))
        QVERIFY(QFile::copy(shipped.filePath(f), folder_->File(QStringLiteral("PrintTemplate/") + f)));
    CreateAllWindows();
    QVERIFY(Form1 && Form2 && PrintSet);
    QString error;
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    Form1->DbConnected = 1;
    Form1->CurrentEmployee = QStringLiteral("01");
    Form1->PriceRight = QStringLiteral("show");
    Form1->LoggedIn = true;
    Form2->AddressLookup = []() { return LocalAddressResult{QStringLiteral("192.0.2.10"), QString()}; };
    Form2->show();
    QVERIFY(Form2->ShowSequenceDone());
    QVERIFY(Form2->ServerSocket1->IsListening());
    PrintSet->ListPrinters = []() { return QStringList{QStringLiteral("Kyocera")}; };
    PrintSet->show();
    PrintSet->PriterSet->setCurrentIndex(2);
}

bool TemplateEditorWindowTest::WithEditor(QRadioButton *template_,
                                          const std::function<void(TemplateEditorDialog &)> &whileOpen)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&]() {
        auto *editor = qobject_cast<TemplateEditorDialog *>(QApplication::activeModalWidget());
        if (!editor)
            return;
        poll.stop();
        seen = true;
        whileOpen(*editor);
        editor->reject();
    });
    poll.start();
    QTest::mousePress(template_, Qt::RightButton);
    PrintSet->PopupMenu1->hide();
    PrintSet->PopupMenu1->actions().first()->trigger(); // "编辑模板", modal
    return seen;
}

void TemplateEditorWindowTest::previewsSampleLines_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("A4") << "CK_PrM_A4";
    QTest::newRow("58mm") << "CK_PrM_58mm";
    QTest::newRow("80mm") << "CK_PrM_80mm";
}

// No outbound query has run on CK_ADOQuery in this program: the editor must
// open at once, on its own sample lines.
void TemplateEditorWindowTest::previewsSampleLines()
{
    QFETCH(QString, button);
    auto *radio = PrintSet->findChild<QRadioButton *>(button);
    QVERIFY(radio);
    ReportData data;
    QString status;
    QVERIFY(WithEditor(radio, [&](TemplateEditorDialog &editor) {
        data = editor.PreviewData();
        status = editor.Status->text();
    }));
    QVERIFY2(status.startsWith(QStringLiteral("共 1 页")), qPrintable(status));
    QCOMPARE(data.Rows().Count(), 3);
    QCOMPARE(data.Text(QStringLiteral("出库明细"), QStringLiteral("@名称"), 0), QStringLiteral("示例电视机"));
    QCOMPARE(data.Text(QStringLiteral("表头信息"), QStringLiteral("公司抬头"), 0), QStringLiteral("样板电器行"));
    QCOMPARE(data.Text(QStringLiteral("客户信息"), QStringLiteral("公司名称"), 0), QStringLiteral("示例家电商行"));
    // The live query was left alone.
    QCOMPARE(Form1->CK_ADOQuery->rowCount(), 0);
}

// A handheld uploads a data set of inbound lines while the editor is open:
// every packet is acknowledged and posted.
void TemplateEditorWindowTest::serverAnswersWhileEditorOpen()
{
    const int before = Form2->REVLIST->Count();
    QStringList acks;
    QVERIFY(WithEditor(PrintSet->CK_PrM_A4, [&](TemplateEditorDialog &editor) {
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, Form2->ServerSocket1->Port());
        if (!c.waitForConnected(5000))
            return;
        const QString time = QStringLiteral("2026/12/12 18:40:00");
        acks << Send(c, Packet(21, QStringLiteral("RK-DH900-CK001|6900000000011,2,%1,01").arg(time)));
        for (int i = 1; i <= 5; ++i)
            acks << Send(c, Packet(i, QStringLiteral("RK-DH900-CK001|69000000000%1,%2,%3,01").arg(20 + i).arg(i).arg(time)));
        const QByteArray shots = qgetenv("VKT_SHOTS");
        if (!shots.isEmpty()) {
            // The main window with its communication log on the left, the
            // settings window under it, the editor on the right.
            Form2->ServerInfoShowClick();
            Form2->move(0, 0);
            PrintSet->move(0, 640);
            editor.setGeometry(780, 60, 1130, 720);
            editor.raise();
            QTest::qWait(500);
            QScreen *screen = QGuiApplication::primaryScreen();
            screen->grabWindow(0).save(QDir(QString::fromLocal8Bit(shots)).filePath(
                QStringLiteral("template-editor-during-upload.png")));
            Form2->ServerInfoShowClick();
        }
    }));
    QCOMPARE(acks, (QStringList{"01", "02", "03", "04", "05", "06"}));
    DbResult r = Form1->Db().Exec(QStringLiteral("SELECT COUNT(*) FROM RK WHERE 入库单据 = ?"), {QStringLiteral("DH900")});
    QVERIFY(r.Next());
    QCOMPARE(r.Value(0).toInt(), 6);
    QVERIFY(Form2->REVLIST->Count() > before);
}

QTEST_MAIN(TemplateEditorWindowTest)
#include "test_template_editor_window.moc"
