// The print settings window against configinfo.ini, and the template editor.
// A window test: the tabs, lists and radio buttons are what is being checked.
#include "core/ini_settings.h"
#include "printing/print_settings_window.h"
#include "printing/print_template_holder_window.h"
#include "printing/print_templates.h"
#include "printing/template_editor_widget.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

using namespace vkt;

// Qt Test fixture for the print settings window TPrintSet, kept in window_. Qt calls init before
// each test function and cleanup after it, so each test starts from its own empty settings folder.
class PrintSettingsWindowTest : public QObject
{
    Q_OBJECT
  private slots:
    void init();
    // Runs after each test function and releases the window before the folder, so the window is
    // gone before its settings folder is removed.
    void cleanup();
    void loadsByTheReadingRule_data();
    void loadsByTheReadingRule();
    void savesAndReloads();
    void noPageChosenIsSavedBack();
    void listsArePickOnly_data();
    void listsArePickOnly();
    void remoteSwitch();
    void rightClickPicksTemplate();
    void templateEditor();
    void screenshot();

  private:
    // Writes the ini text as the settings file, builds a new window, gives it a fixed printer
    // list, shows it and waits until it is exposed. The default list has three names, which is why
    // loadsByTheReadingRule expects three entries in every printer combo.
    void Open(const QString &ini, const QStringList &printers = {"Kyocera", "POS58", "POS80"});
    // Temporary data folder holding the settings file. The window loads from it, and the separate
    // IniSettings objects in the tests read what its save buttons wrote.
    std::unique_ptr<test::TempDataFolder> folder_;
    // Null until Open is called. templateEditor never opens a window and uses its own objects
    // instead.
    std::unique_ptr<TPrintSet> window_;
};

void PrintSettingsWindowTest::init()
{
    folder_ = std::make_unique<test::TempDataFolder>();
}

void PrintSettingsWindowTest::cleanup()
{
    window_.reset();
    folder_.reset();
}

void PrintSettingsWindowTest::Open(const QString &ini, const QStringList &printers)
{
    // The settings are written before the window exists. The hide/show in savesAndReloads shows
    // that the window reloads the file each time it is shown.
    folder_->WriteSettings(ini);
    window_ = std::make_unique<TPrintSet>();
    // The lambda captures the list by value, so it stays valid after Open returns. It is set
    // before show, so every printer combo is filled from it.
    window_->ListPrinters = [printers]() { return printers; };
    window_->show();
    // A failing QVERIFY here returns only from Open. The failure is still recorded for the calling
    // test.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Each row gives the settings text, the tab to inspect (0 remote, 1 inbound, 2 outbound, 3
// stocktake, 4 transfer, 5 order check), the expected printer combo index and the expected page
// index. On the outbound tab the page is the checked radio.
void PrintSettingsWindowTest::loadsByTheReadingRule_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("printer");
    QTest::addColumn<int>("page"); // outbound tab: the checked radio button
    // With an empty [Sys] no printer is chosen (-1) and the page is 0.
    QTest::newRow("fresh inbound") << "[Sys]\n" << 1 << -1 << 0;
    QTest::newRow("fresh remote") << "[Sys]\n" << 0 << -1 << 0;
    // Printer index 7 is past the three printers, so the combo shows none (-1). Page 4 is still
    // taken from the file.
    QTest::newRow("inbound printer past the list") << "[Sys]\nRKPrinterIndex=7\nRKPrinterPage=4\n" << 1 << -1 << 4;
    // Remote keys have no prefix; the other tabs use RK, CK, PD, YK and YD in front of
    // PrinterIndex and PrinterPage.
    QTest::newRow("remote page -1: nothing chosen") << "[Sys]\nPrinterIndex=1\nPrinterPage=-1\n" << 0 << 1 << -1;
    QTest::newRow("inbound page -1: nothing chosen") << "[Sys]\nRKPrinterPage=-1\n" << 1 << -1 << -1;
    // For the outbound tab -1 means that none of the six radios is checked.
    QTest::newRow("outbound page -1: no template checked") << "[Sys]\nCKPrinterPage=-1\n" << 2 << -1 << -1;
    QTest::newRow("outbound A5") << "[Sys]\nCKPrinterIndex=2\nCKPrinterPage=4\n" << 2 << 2 << 4;
    // Page 9 is past the six radios, so it falls back to 0, the first radio.
    QTest::newRow("outbound page 9") << "[Sys]\nCKPrinterPage=9\n" << 2 << -1 << 0;
    // The stocktake list has four entries, so page 5 selects nothing. Page 2 is its A5 entry,
    // while on the outbound tab A5 is page 4.
    QTest::newRow("stocktake page 5: nothing in its list") << "[Sys]\nPDPrinterPage=5\n" << 3 << -1 << -1;
    QTest::newRow("stocktake A5 is its third") << "[Sys]\nPDPrinterPage=2\n" << 3 << -1 << 2;
    // The transfer list holds two entries, so page 2 selects nothing while printer 0 is kept.
    QTest::newRow("transfer page 2: nothing") << "[Sys]\nYKPrinterIndex=0\nYKPrinterPage=2\n" << 4 << 0 << -1;
    // A negative printer index other than -1 also shows no printer; page 3 is kept.
    QTest::newRow("order check negative printer") << "[Sys]\nYDPrinterIndex=-5\nYDPrinterPage=3\n" << 5 << -1 << 3;
}

// The two arrays put each tab's printer combo and page combo at the tab's own index, so one table
// covers all six tabs.
void PrintSettingsWindowTest::loadsByTheReadingRule()
{
    QFETCH(QString, ini);
    QFETCH(int, tab);
    QFETCH(int, printer);
    QFETCH(int, page);
    Open(ini);
    TPrintSet &w = *window_;
    // Whatever the row, the remote tab must be current right after opening.
    QCOMPARE(w.PriterSet->currentIndex(), 0); // the remote tab ends on top
    w.PriterSet->setCurrentIndex(tab);
    QComboBox *printers[] = {w.YCSelectPrinter, w.RKSelectPrinter, w.CKSelectPrinter,
                             w.PDSelectPrinter, w.YKSelectPrinter, w.YDSelectPrinter};
    // The outbound tab has no page combo, so its slot is null and the else branch checks its
    // radios instead.
    QComboBox *pages[] = {w.YCSelectPrintTyte, w.RKSelectPrintTyte, nullptr,
                          w.PDSelectPrintTyte, w.YKSelectPrintTyte, w.YDSelectPrintTyte};
    QCOMPARE(printers[tab]->count(), 3);
    QCOMPARE(printers[tab]->currentIndex(), printer);
    if (pages[tab]) {
        QCOMPARE(pages[tab]->currentIndex(), page);
        // When nothing is chosen the combo must also show empty text, not the text of some entry.
        if (page < 0)
            QCOMPARE(pages[tab]->currentText(), QString());
    } else {
        // The radio order is the page number: A4 0, 241_2 1, 58mm 2, 58mmCOM 3, A5 4, 80mm 5. So
        // CKPrinterPage=4 checks CK_PrM_A5, and checking 80mm saves 5 in savesAndReloads.
        QRadioButton *radios[] = {w.CK_PrM_A4,      w.CK_PrM_241_2, w.CK_PrM_58mm,
                                  w.CK_PrM_58mmCOM, w.CK_PrM_A5,    w.CK_PrM_80mm};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(radios[i]->isChecked(), i == page);
    }
    // These list sizes and texts are checked on every row, whatever tab the row looks at.
    QCOMPARE(w.PDSelectPrintTyte->count(), 4);
    QCOMPARE(w.PDSelectPrintTyte->itemText(2), QStringLiteral("A5 打印模板 (210 * 148mm)"));
    QCOMPARE(w.YKSelectPrintTyte->count(), 2);
    QCOMPARE(w.YDSelectPrintTyte->itemText(3), QStringLiteral("80mm POS 打印模板"));
}

// Sets a printer and page on each of the six tabs and saves each through its own button. It then
// reads the file back and re-shows the window to see every tab load what was written.
void PrintSettingsWindowTest::savesAndReloads()
{
    // Other=kept shows that saving leaves unrelated keys in [Sys] as they were.
    Open(QStringLiteral("[Sys]\nOther=kept\n"));
    TPrintSet &w = *window_;
    w.YCSelectPrinter->setCurrentIndex(1);
    w.YCSelectPrintTyte->setCurrentIndex(5);
    w.YCSave->click();
    w.PriterSet->setCurrentIndex(1);
    w.RKSelectPrinter->setCurrentIndex(2);
    w.RKSelectPrintTyte->setCurrentIndex(4);
    w.RKSave->click();
    w.PriterSet->setCurrentIndex(2);
    w.CKSelectPrinter->setCurrentIndex(0);
    // The outbound page is chosen by radio: 80mm is written as CKPrinterPage 5.
    w.CK_PrM_80mm->setChecked(true);
    w.CKSave->click();
    w.PriterSet->setCurrentIndex(3);
    // Index -1 on the stocktake printer is written as -1, as the expected list shows.
    w.PDSelectPrinter->setCurrentIndex(-1);
    w.PDSelectPrintTyte->setCurrentIndex(3);
    w.PDSave->click();
    w.PriterSet->setCurrentIndex(4);
    w.YKSelectPrinter->setCurrentIndex(1);
    w.YKSelectPrintTyte->setCurrentIndex(1);
    w.YKSave->click();
    w.PriterSet->setCurrentIndex(5);
    w.YDSelectPrinter->setCurrentIndex(2);
    w.YDSelectPrintTyte->setCurrentIndex(2);
    w.YDSave->click();
    // After the saves a message box named SavedBox is among the window's children.
    QVERIFY(w.findChild<QMessageBox *>(QStringLiteral("SavedBox")));

    // The values are read through a separate IniSettings from the file, not from the window's
    // widgets.
    const IniSettings ini;
    const QList<QPair<QString, QString>> expected = {
        {"PrinterIndex", "1"},   {"PrinterPage", "5"},   {"RKPrinterIndex", "2"},  {"RKPrinterPage", "4"},
        {"CKPrinterIndex", "0"}, {"CKPrinterPage", "5"}, {"PDPrinterIndex", "-1"}, {"PDPrinterPage", "3"},
        {"YKPrinterIndex", "1"}, {"YKPrinterPage", "1"}, {"YDPrinterIndex", "2"},  {"YDPrinterPage", "2"},
        {"Other", "kept"}};
    for (const auto &[key, value] : expected)
        QCOMPARE(ini.Read(key), value);

    // Opened again: every tab shows what was saved.
    w.hide();
    // Cleared while the window is hidden, so the 1 seen after show can only come from reloading
    // the file.
    w.YCSelectPrinter->setCurrentIndex(-1);
    w.show();
    QCOMPARE(w.YCSelectPrinter->currentIndex(), 1);
    QCOMPARE(w.YCSelectPrintTyte->currentIndex(), 5);
    QCOMPARE(w.RKSelectPrinter->currentIndex(), 2);
    QCOMPARE(w.RKSelectPrintTyte->currentIndex(), 4);
    w.PriterSet->setCurrentIndex(2);
    QVERIFY(w.CK_PrM_80mm->isChecked());
    w.PriterSet->setCurrentIndex(3);
    QCOMPARE(w.PDSelectPrintTyte->currentIndex(), 3);
    w.PriterSet->setCurrentIndex(4);
    QCOMPARE(w.YKSelectPrinter->currentIndex(), 1);
    QCOMPARE(w.YKSelectPrintTyte->currentIndex(), 1);
    w.PriterSet->setCurrentIndex(5);
    QCOMPARE(w.YDSelectPrinter->currentIndex(), 2);
    QCOMPARE(w.YDSelectPrintTyte->currentIndex(), 2);
}

// -1 (nothing chosen) goes back to the file until the user picks a page.
void PrintSettingsWindowTest::noPageChosenIsSavedBack()
{
    Open(QStringLiteral("[Sys]\nPrinterPage=-1\nRKPrinterPage=-1\nCKPrinterPage=-1\nCKPrinterIndex=0\n"));
    TPrintSet &w = *window_;
    // Each save is clicked without touching the lists, so the -1 loaded from the file is what each
    // one writes.
    w.YCSave->click();
    w.PriterSet->setCurrentIndex(1);
    w.RKSave->click();
    w.PriterSet->setCurrentIndex(2);
    w.CKSave->click();
    const IniSettings ini;
    for (const char *key : {"PrinterPage", "RKPrinterPage", "CKPrinterPage"})
        QCOMPARE(ini.Read(QString::fromLatin1(key)), QStringLiteral("-1"));
    // Opened again after a pick: the picked page is saved and shown.
    w.PriterSet->setCurrentIndex(0);
    // Picking remote page 4 and checking the 58mm radio (page 2) writes 4 and 2 in place of the
    // -1s.
    w.YCSelectPrintTyte->setCurrentIndex(4);
    w.YCSave->click();
    w.PriterSet->setCurrentIndex(2);
    w.CK_PrM_58mm->setChecked(true);
    w.CKSave->click();
    QCOMPARE(IniSettings().Read(QStringLiteral("PrinterPage")), QStringLiteral("4"));
    QCOMPARE(IniSettings().Read(QStringLiteral("CKPrinterPage")), QStringLiteral("2"));
    // Hiding and showing reloads from the file, and the remote page list now shows entry 4.
    w.hide();
    w.show();
    QCOMPARE(w.YCSelectPrintTyte->currentIndex(), 4);
}

// Two rows. Installed printers are listed as they are; an empty list gives a single default entry
// that saves as -1.
void PrintSettingsWindowTest::listsArePickOnly_data()
{
    QTest::addColumn<QStringList>("printers");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("saved"); // the printer index a save writes
    // Saved index 1 is the second name, matching RKPrinterIndex=1 in the file.
    QTest::newRow("printers installed") << QStringList{"Kyocera", "POS80"} << QStringList{"Kyocera", "POS80"} << "1";
    // One entry that stands for the system's default printer (-1).
    QTest::newRow("no printer") << QStringList{} << QStringList{QStringLiteral("系统默认打印机")} << "-1";
}

// Printer and paper lists offer only what is there: nothing can be typed.
void PrintSettingsWindowTest::listsArePickOnly()
{
    QFETCH(QStringList, printers);
    QFETCH(QStringList, shown);
    QFETCH(QString, saved);
    // The file holds RKPrinterIndex=1 for both rows; with no printers that index does not exist.
    Open(QStringLiteral("[Sys]\nRKPrinterIndex=1\n"), printers);
    TPrintSet &w = *window_;
    // Every combo in the window, printer and page alike, must be non-editable. The object name
    // goes into the failure message.
    for (QComboBox *box : w.findChildren<QComboBox *>()) {
        QVERIFY2(!box->isEditable(), qPrintable(box->objectName()));
        // Only the six printer combos end with SelectPrinter, and each must list exactly the
        // expected entries.
        if (box->objectName().endsWith(QLatin1String("SelectPrinter"))) {
            QStringList items;
            for (int i = 0; i < box->count(); ++i)
                items << box->itemText(i);
            QCOMPARE(items, shown);
        }
    }
    w.PriterSet->setCurrentIndex(1);
    // With no printers the combo sits on the single default entry, index 0.
    QCOMPARE(w.RKSelectPrinter->currentIndex(), printers.isEmpty() ? 0 : 1);
    w.RKSave->click();
    // Saving that default entry writes -1, not its combo position 0.
    QCOMPARE(IniSettings().Read(QStringLiteral("RKPrinterIndex")), saved);
    // The screenshot part runs only when VKT_SCREENSHOT_DIR is set; otherwise the test ends after
    // the save check.
    const QByteArray dir = qgetenv("VKT_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        // Message boxes left from the save are closed before the grab.
        for (QMessageBox *box : w.findChildren<QMessageBox *>())
            box->close();
        w.PriterSet->setCurrentIndex(1);
        w.RKSelectPrinter->showPopup();
        // The short wait lets the popup appear before the window is grabbed.
        QTest::qWait(100);
        const QString name = printers.isEmpty() ? QStringLiteral("printset_no_printer") : QStringLiteral("printset_printers");
        w.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
        w.RKSelectPrinter->hidePopup();
    }
}

// The remote-printing switch on tab 0 is stored as PrintControl and written at each click, with no
// save button.
void PrintSettingsWindowTest::remoteSwitch()
{
    // A lowercase n in the file is the edge case checked here.
    Open(QStringLiteral("[Sys]\nPrintControl=n\n"));
    TPrintSet &w = *window_;
    QVERIFY(w.Tab1Control->isChecked()); // only "N" switches it off
    QCOMPARE(w.Tab1Control->text(), QStringLiteral("已开启远程打印"));
    // One click both writes N and changes the label text.
    w.Tab1Control->click();
    QCOMPARE(IniSettings().Read(QStringLiteral("PrintControl")), QStringLiteral("N"));
    QCOMPARE(w.Tab1Control->text(), QStringLiteral("已关闭远程打印"));
    // After hide and show the stored N is read back as unchecked, and the next click writes Y.
    w.hide();
    w.show();
    QVERIFY(!w.Tab1Control->isChecked());
    w.Tab1Control->click();
    QCOMPARE(IniSettings().Read(QStringLiteral("PrintControl")), QStringLiteral("Y"));
}

// A right click on an outbound radio chooses which template to edit without changing the checked
// page. A left click does both.
void PrintSettingsWindowTest::rightClickPicksTemplate()
{
    Open(QStringLiteral("[Sys]\nCKPrinterPage=0\n"));
    TPrintSet &w = *window_;
    w.PriterSet->setCurrentIndex(2);
    QVERIFY(w.CK_PrM_A4->isChecked());
    // A5 is page 4, so EditTemplateIndex becomes 4 and TemplateToEdit ends with the A5 template's
    // file name.
    QTest::mousePress(w.CK_PrM_A5, Qt::RightButton);
    QCOMPARE(w.EditTemplateIndex, 4);
    QVERIFY(w.CK_PrM_A4->isChecked()); // the right click checks nothing
    QVERIFY(w.TemplateToEdit().endsWith(QStringLiteral("CK_Print__A5.vkr")));
    // The menu is hidden before the next press.
    w.PopupMenu1->hide();
    QTest::mousePress(w.CK_PrM_58mmCOM, Qt::RightButton); // the serial kind has no template
    // The index keeps the 4 from the A5 right click.
    QCOMPARE(w.EditTemplateIndex, 4);
    // A left click checks the radio and moves the edit index to its page, 1.
    QTest::mouseClick(w.CK_PrM_241_2, Qt::LeftButton);
    QCOMPARE(w.EditTemplateIndex, 1);
    QVERIFY(w.CK_PrM_241_2->isChecked());
}

// Covers the template holder failing on a missing file, then the editor loading, previewing,
// refusing a broken text and saving a good one.
void PrintSettingsWindowTest::templateEditor()
{
    TPrintModeSet holder;
    QString error;
    const QString missing = folder_->File(QStringLiteral("PrintTemplate/none.vkr"));
    // A missing template fails with an error that names its path, and the file is not created.
    QVERIFY(!holder.DesignTemplate(missing, &error, false));
    QVERIFY(error.contains(missing));
    QVERIFY(!QFile::exists(missing));

    // A valid template with a 100 mm wide page, so the preview width can be checked.
    const QString path = folder_->File(QStringLiteral("edit.vkr"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("report page=100x60 margins=5,5,5,5\nband title height=10\ntext x=0 y=0 w=90 h=8 \"第一版\"\n");
    f.close();
    TemplateEditorDialog editor(path, nullptr);
    QVERIFY(editor.Load());
    QVERIFY(!editor.Preview->pixmap().isNull());
    // The preview width is the page width at 96 dots per inch: 100 * 96 / 25.4 = 377.95, rounded
    // to 378.
    QCOMPARE(editor.Preview->pixmap().width(), qRound(100 * 96 / 25.4));
    editor.Text->setPlainText(QStringLiteral("report page=100x60\nband title height=10\ntext x=0 \"坏\"\n"));
    editor.RefreshPreview();
    QVERIFY(editor.Status->text().contains(QStringLiteral("第 3 行")));
    QVERIFY(!editor.Save(&error)); // a broken template is not written over a good one
    // The file still holds the first version after the refused save.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(f.readAll()).contains(QStringLiteral("第一版")));
    f.close();
    // A valid text without margins saves and replaces the file.
    editor.Text->setPlainText(
        QStringLiteral("report page=100x60\nband title height=10\ntext x=0 y=0 w=90 h=8 \"第二版\"\n"));
    QVERIFY(editor.Save(&error));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(f.readAll()).contains(QStringLiteral("第二版")));
}

// Saves images of two tabs and the editor to VKT_KEEP_PRINTS; skipped when it is unset.
void PrintSettingsWindowTest::screenshot()
{
    const QByteArray dir = qgetenv("VKT_KEEP_PRINTS");
    if (dir.isEmpty())
        QSKIP("set VKT_KEEP_PRINTS to keep screenshots");
    Open(QStringLiteral("[Sys]\nCKPrinterPage=4\n"));
    window_->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/printset-remote.png"));
    window_->PriterSet->setCurrentIndex(2);
    window_->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/printset-outbound.png"));
    // Copies the A4 template from the source tree next to the test data into the temporary folder,
    // so the editor opens a copy.
    QFile::copy(QStringLiteral(VKT_TEST_DATA_DIR "/../../PrintTemplate/CK_Print__A4.vkr"),
                folder_->File(QStringLiteral("a4.vkr")));
    TemplateEditorDialog editor(folder_->File(QStringLiteral("a4.vkr")), nullptr);
    QVERIFY(editor.Load());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/template-editor.png"));
}

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(PrintSettingsWindowTest)
#include "test_print_settings_window.moc"
