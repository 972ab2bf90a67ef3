// The interface settings window as a user drives it: what a save writes, what
// a show loads, and what the terminal server and the handheld file make of
// a save at once.  A window test: the choosers and edits are the window's.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/shared_views.h"
#include "exchange/offline_files.h"
#include "reports/interface_settings.h"
#include "reports/interface_settings_window.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_queries.h"
#include "terminal/terminal_server.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QtTest>

using namespace vkt;
using test::BoxCatcher;

namespace
{

// The key names, in the order a save must write them after the port key: inf1..inf11, then five
// places for each of rk, ck, pd, yk and yd, then nine single keys; 11 + 25 + 9 = 45 names.
const QStringList kKeyOrder = [] {
    QStringList keys;
    for (int i = 1; i <= 11; ++i)
        keys << QStringLiteral("inf%1").arg(i);
    // The kind loop is outer, so all five rk places come before any ck place:
    // rksendback1..rksendback5, then cksendback1.
    for (const char *kind : {"rk", "ck", "pd", "yk", "yd"})
        for (int place = 1; place <= 5; ++place)
            keys << QStringLiteral("%1sendback%2").arg(QLatin1String(kind)).arg(place);
    keys << "RK1"
         << "RK2"
         << "RK3"
         << "CK1"
         << "CK2"
         << "CK3"
         << "YK3"
         << "YD3"
         << "PD3";
    return keys;
}();

// The keys of the file in file order, with their values.
QList<QPair<QString, QString>> FileKeys(const QString &path)
{
    // Gives an empty list when the file cannot be opened, so a missing file and an empty one look
    // alike to the callers.
    QList<QPair<QString, QString>> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return keys;
    // The split is on '\n' only; a '\r' before it is removed by trimmed(). Splitting at the first
    // '=' lets a value hold further '=' signs.
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines with no '=' or with '=' in first place are skipped, which drops section headers
        // such as "[Sys]".
        if (eq > 0)
            keys.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return keys;
}

void Pick(QComboBox *c, const QString &text)
{
    // An empty text clears the choice. A text not among the items also gives -1 from findText, so
    // it clears the choice too.
    c->setCurrentIndex(text.isEmpty() ? -1 : c->findText(text));
}

} // namespace

class InterfaceSettingsWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataFolder> folder_;
    // The tests expect the port key written by Start to be the first key of this file.
    QString Ini() const { return folder_->File(QStringLiteral("configinfo.ini")); }

    // Shows the window over a settings file as given, with default captions.
    void Start(const QString &settings)
    {
        // Each test starts from its own settings text, so one test's save cannot feed the next
        // test's loading.
        folder_->WriteSettings(settings);
        // Captions are reset to the defaults for the same reason; a save changes
        // Form1->ColumnCaptions.
        Form1->ColumnCaptions = ProductColumns();
        // Hiding first makes show() raise a fresh show even when the window is already up, so the
        // settings are loaded again.
        Form18->hide();
        Form18->show();
    }

    // Returns the texts of the message boxes caught while the save button is clicked.
    QStringList Save()
    {
        BoxCatcher boxes;
        Form18->Button1->click();
        return boxes.texts;
    }

  private slots:
    void initTestCase()
    {
        folder_ = std::make_unique<test::TempDataFolder>();
        // A settings file must exist before the windows are created; port=0 is the only key.
        folder_->WriteSettings("[Sys]\nport=0\n");
        CreateAllWindows();
        QString error;
        QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
        SetViewSql(*Form1);
        // The QUERY and handheld-file test below expects price columns in its output, with this
        // setting in place.
        Form1->PriceRight = "show";
        Form1->DbConnected = 1;
        // One product with its stock row: 50 in, 13 out, 37 in stock at CK001. The QUERY test
        // expects 37, 19.9, 12.5 and r3 from these rows.
        QVERIFY(Form1->Db()
                    .Exec("INSERT INTO JBZL (条码, 名称, 货号, 规格, 型号, 进价, 售价, 单位, 备注一, 备注二, 备注三) "
                          "VALUES ('6901', '电饭煲', 'H1', 'S1', 'M1', 12.5, 19.9, '台', 'r1', 'r2', 'r3')")
                    .Ok());
        QVERIFY(Form1->Db()
                    .Exec("INSERT INTO KC (条码, 入库数量, 出库数量, 仓库, 库存) VALUES ('6901', 50, 13, 'CK001', 37)")
                    .Ok());
    }

    void cleanupTestCase() { Form18->hide(); }

    // Saving what a fresh installation shows writes every key, defaults included,
    // in the fixed order, and says so with its blanks and line feeds.
    void saveUnchangedWritesAllKeys()
    {
        Start("[Sys]\nport=0\n");
        // The message begins with exactly 14 blanks; the comparison is exact, so any change to
        // that spacing fails the test.
        QCOMPARE(Save(), QStringList{QString(14, ' ') + "保存成功\n\n(更改字段名后 需重启软件才生效)"});
        QList<QPair<QString, QString>> keys = FileKeys(Ini());
        // takeFirst removes the port key that Start wrote. The rest must equal kKeyOrder exactly,
        // with no extra or doubled keys.
        QCOMPARE(keys.takeFirst().first, QStringLiteral("port"));
        QStringList names;
        for (const auto &k : keys)
            names << k.first;
        QCOMPARE(names, kKeyOrder);
        const IniSettings ini(Ini());
        QCOMPARE(ini.Read("inf6"), QStringLiteral("进价"));
        QCOMPARE(ini.Read("rksendback3"), QStringLiteral("6"));
        QCOMPARE(ini.Read("ydsendback5"), QStringLiteral("9"));
        // The RK1 and CK1 defaults join two field numbers with '*'.
        QCOMPARE(ini.Read("RK1"), QStringLiteral("2*6"));
        QCOMPARE(ini.Read("RK2"), QStringLiteral("6"));
        QCOMPARE(ini.Read("CK1"), QStringLiteral("2*7"));
        QCOMPARE(ini.Read("CK2"), QStringLiteral("7"));
        for (const char *title : {"RK3", "CK3", "YK3", "YD3", "PD3"})
            QCOMPARE(ini.Read(title), QStringLiteral("青梧数据有限公司"));
    }

    // A caption of blanks is an empty caption, not a missing one; a caption
    // typed in the same save names the place that chose its field.
    void captionsAndPlaces()
    {
        Start("[Sys]\nport=0\n");
        // Blanks trim to an empty caption, but the inf1 key is still written.
        Form18->Edit[1]->setText("   ");
        Form18->Edit[6]->setText(" 成本价 ");
        // Chooser 3 is rk place 3. Item "6" is the sixth product column, 进价, which takes the
        // caption 成本价 typed at Edit[6] in this same save.
        Pick(Form18->ComboBox[3], "6");
        Pick(Form18->ComboBox[1], "1");
        Save();
        const IniSettings ini(Ini());
        QVERIFY(ini.Contains("inf1"));
        // The default "x" shows the key exists but is empty; a missing key would return "x".
        QCOMPARE(ini.Read("inf1", "x"), QString());
        QCOMPARE(ini.Read("inf6"), QStringLiteral("成本价"));
        QCOMPARE(ini.Read("rksendback3"), QStringLiteral("6"));
        QCOMPARE(Form1->ColumnCaptions.at(0), QString());
        QCOMPARE(Form1->ColumnCaptions.at(5), QStringLiteral("成本价"));
        QCOMPARE(Form1->SendBackColumns[kSendBackRK][2].column, QStringLiteral("进价"));
        QCOMPARE(Form1->SendBackColumns[kSendBackRK][2].caption, QStringLiteral("成本价"));
        QCOMPARE(Form1->SendBackColumns[kSendBackRK][0].column, QStringLiteral("条码"));
        // Place 1 picked field 1, 条码, whose caption was blanked above, so the place's caption is
        // empty too.
        QCOMPARE(Form1->SendBackColumns[kSendBackRK][0].caption, QString());
    }

    // The order-check and transfer groups write their own keys and show them back.
    void orderCheckAndTransferGroups()
    {
        Start("[Sys]\nport=0\n");
        // Choosers 16..20 are the yd places and 21..25 the yk places. Each value is a 1-based
        // field number: "8" maps to ProductColumns().at(7).
        const QStringList yd = {"1", "4", "5", "8", "10"}, yk = {"11", "10", "9", "8", "7"};
        for (int place = 1; place <= 5; ++place) {
            Pick(Form18->ComboBox[15 + place], yd.at(place - 1));
            Pick(Form18->ComboBox[20 + place], yk.at(place - 1));
        }
        Save();
        const IniSettings ini(Ini());
        for (int place = 1; place <= 5; ++place) {
            QCOMPARE(ini.Read(QStringLiteral("ydsendback%1").arg(place)), yd.at(place - 1));
            QCOMPARE(ini.Read(QStringLiteral("yksendback%1").arg(place)), yk.at(place - 1));
            QCOMPARE(Form1->SendBackColumns[kSendBackYD][place - 1].column,
                     ProductColumns().at(yd.at(place - 1).toInt() - 1));
            QCOMPARE(Form1->SendBackColumns[kSendBackYK][place - 1].column,
                     ProductColumns().at(yk.at(place - 1).toInt() - 1));
        }
        Form18->hide();
        // The choosers are cleared while the window is hidden, so their values after show() can
        // only come from the file.
        for (int i = 16; i <= 25; ++i)
            Form18->ComboBox[i]->setCurrentIndex(-1);
        Form18->show();
        for (int place = 1; place <= 5; ++place) {
            QCOMPARE(Form18->ComboBox[15 + place]->currentText(), yd.at(place - 1));
            QCOMPARE(Form18->ComboBox[20 + place]->currentText(), yk.at(place - 1));
        }
    }

    // The subtotal choosers write the item position plus one; nothing chosen
    // saves an empty screen key and "0", and shows nothing chosen again.
    void subtotalAndEmptyChoices()
    {
        Start("[Sys]\nport=0\n");
        // Choosers 26 and 27 hold RK2 and CK2. Chooser 2 is rk place 2.
        Pick(Form18->ComboBox[26], "11");
        Pick(Form18->ComboBox[27], "");
        Pick(Form18->ComboBox[2], "");
        Save();
        const IniSettings ini(Ini());
        QCOMPARE(ini.Read("RK2"), QStringLiteral("11"));
        QCOMPARE(ini.Read("CK2"), QStringLiteral("0"));
        QVERIFY(ini.Contains("rksendback2"));
        QCOMPARE(ini.Read("rksendback2", "x"), QString());
        // The place falls back to its default field.
        QCOMPARE(Form1->SendBackColumns[kSendBackRK][1].column, QStringLiteral("货号"));
        Form18->hide();
        Form18->show();
        QCOMPARE(Form18->ComboBox[26]->currentText(), QStringLiteral("11"));
        QCOMPARE(Form18->ComboBox[27]->currentIndex(), -1);
        QCOMPARE(Form18->ComboBox[2]->currentIndex(), -1);
        // Place 3 was never touched, so it shows its default field number 6.
        QCOMPARE(Form18->ComboBox[3]->currentText(), QStringLiteral("6"));
    }

    // A key that is no number 1..11 shows no choice; the keys after it still load.
    void badKeysLoad_data()
    {
        // Each row puts one key before PD3 and ydsendback1. "chooser" is the combo box for that
        // key, and "shown" is the text it must show.
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("chooser");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letters") << "rksendback1=abc" << 1 << "";
        QTest::newRow("empty") << "rksendback1=" << 1 << "";
        QTest::newRow("twelve") << "cksendback2=12" << 7 << "";
        QTest::newRow("zero") << "yksendback5=0" << 25 << "";
        QTest::newRow("RK2 text") << "RK2=x" << 26 << "";
        QTest::newRow("CK2 zero") << "CK2=0" << 27 << "";
        QTest::newRow("blanks around") << "pdsendback1= 4 " << 11 << "4";
    }
    void badKeysLoad()
    {
        QFETCH(QString, settings);
        QFETCH(int, chooser);
        QFETCH(QString, shown);
        // The two keys after the row's key are checked below, which shows that a bad key does not
        // stop the loading of later keys.
        Start("[Sys]\nport=0\n" + settings + "\nPD3=盘点抬头\nydsendback1=8\n");
        QCOMPARE(Form18->ComboBox[chooser]->currentText(), shown);
        QCOMPARE(Form18->ComboBox[16]->currentText(), QStringLiteral("8"));
        QCOMPARE(Form18->Edit[18]->text(), QStringLiteral("盘点抬头"));
    }

    // A caption with "," would split the handheld's caption line: refused, nothing saved.
    void commaCaptionRefused()
    {
        Start("[Sys]\nport=0\n");
        // The file bytes before the refused save, or an empty array if the file cannot be read.
        const QByteArray before = [this] {
            QFile f(Ini());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const QStringList captions = Form1->ColumnCaptions;
        Form18->Edit[2]->setText("名,称");
        const QStringList boxes = Save();
        // Exactly one box, and it names the bad caption. The byte compare below proves nothing was
        // written, not even the other keys.
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().contains(QStringLiteral("名,称")), qPrintable(boxes.first()));
        QFile f(Ini());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(Form1->ColumnCaptions, captions);
    }

    // After a save the terminal server's next QUERY shows the new fields and
    // captions, and the handheld file carries the new screens.
    void queryAndHandheldFileFollowTheSave()
    {
        Start("[Sys]\nport=0\n");
        Form18->Edit[2]->setText("品名");
        // The rk places pick fields 8, 2, 11, 7 and 6. The reply lists each caption and value in
        // that order after the barcode: 单位 台, 品名 电饭煲 (caption set on Edit[2]), 备注三 r3, 售价 19.9, 进价
        // 12.5.
        const QStringList rk = {"8", "2", "11", "7", "6"};
        for (int place = 1; place <= 5; ++place)
            Pick(Form18->ComboBox[place], rk.at(place - 1));
        Save();

        TerminalServer server(*Form1);
        server.ServerName = QStringLiteral("QW");
        InstallQueryHandlers(server, *Form1);
        // Port 0 lets the system pick a free port, and Port() gives the one chosen.
        QVERIFY(server.Listen(0));
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, server.Port());
        QVERIFY(c.waitForConnected(5000));
        // Fields are written with '|' here and turned into '□' before GBK encoding, so '□'
        // separates the fields in the frame.
        auto bytes = [](const QString &fields) { return ToGbk(QString(fields).replace('|', QStringLiteral("□"))); };
        c.write(BuildFrame(bytes("talkandroid-QW|T1|QUERY|6901|CK001|RK|D1"), true));
        const QByteArray expected = BuildFrame(
            bytes("talk|T1|6901,单位,台,品名,电饭煲,备注三,r3,售价,19.9,进价,12.5,库存,37,入库数量,0,"), true);
        QByteArray got;
        // Polls about 5 seconds at most (1000 × 5 ms), stopping once at least the expected number
        // of bytes has arrived.
        for (int i = 0; i < 1000 && got.size() < expected.size(); ++i) {
            QTest::qWait(5);
            got += c.readAll();
        }
        // The comparison is on decoded text, so a failure prints readable fields.
        QCOMPARE(FromGbk(got), FromGbk(expected));

        QTemporaryDir out;
        const HandheldFileResult r =
            WriteProductFile(Form1->Db(), Form1->ColumnCaptions, Form1->PriceRight, IniSettings(), out.path());
        QVERIFY(r.ok);
        QFile f(r.path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Splitting on '\n' leaves each line's '\r', which is why the screen lines are matched
        // with '\r' added.
        const QList<QByteArray> lines = f.readAll().split('\n');
        QVERIFY(lines.at(1).startsWith(ToGbk("条码 ,品名 ,货号 ,")));
        QVERIFY(lines.contains(FixedWidthLine("界面rk ,8*2*11*7*6,") + '\r'));
        // ck was not changed, so its line carries the default places 2, 3, 6, 7 and 9.
        QVERIFY(lines.contains(FixedWidthLine("界面ck ,2*3*6*7*9,") + '\r'));
    }

    // The template button only reports a written template.
    void templateButton()
    {
        Start("[Sys]\nport=0\n");
        Form18->Edit[3]->setText("不存");
        // The real WriteTemplates is put back afterwards, so tests that run later are not
        // affected.
        const auto kept = Form18->WriteTemplates;
        for (bool written : {true, false}) {
            Form18->WriteTemplates = [written] { return written; };
            BoxCatcher boxes;
            Form18->Button2->click();
            // A box appears only when the template was written; a false return shows nothing.
            QCOMPARE(boxes.texts, written ? QStringList{"模板文件已下载到目标路径"} : QStringList{});
        }
        Form18->WriteTemplates = kept;
        // It saves nothing of the window.
        QCOMPARE(FileKeys(Ini()), (QList<QPair<QString, QString>>{{"port", "0"}}));
    }

    void screenshot()
    {
        Start("[Sys]\nport=0\n");
        test::KeepShot(Form18, "i35_TForm18");
    }
};

// QTEST_MAIN makes the application object and runs the private slots in declaration order, between
// initTestCase and cleanupTestCase.
QTEST_MAIN(InterfaceSettingsWindowTest)
#include "test_interface_settings_window.moc"
