// Keyboard mode: a barcode from a terminal is typed into the focused window.
// Needs a real X display: the test starts an Xvfb of its own.
#include "core/comm_log.h"
#include "terminal/keystrokes.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

// A line edit that has the keyboard focus, and whether Return reached it.
struct FocusedEdit {
    QLineEdit edit;
    bool entered = false;
    bool Ready()
    {
        QObject::connect(&edit, &QLineEdit::returnPressed, &edit, [this] { entered = true; });
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        return QTest::qWaitForWindowActive(&edit);
    }
};

class KeystrokesTest : public QObject {
    Q_OBJECT
private slots:
    void typesIntoTheFocusedEdit_data();
    void typesIntoTheFocusedEdit();
    void queuedTextLeavesTheLoopFree();
};

void KeystrokesTest::typesIntoTheFocusedEdit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("letters and digits") << "AB12abc\n" << "AB12abc" << QStringList();
    QTest::newRow("signs") << "a-b_c+d@e.f/g\n" << "a-b_c+d@e.f/g" << QStringList();
    // Characters that no key of the keymap carries.
    QTest::newRow("Chinese") << "中文AB12\n" << "中文AB12" << QStringList();
    QTest::newRow("Chinese between letters") << "X电饭煲7号Y\n" << "X电饭煲7号Y" << QStringList();
    QTest::newRow("full-width and symbols") << "（Ａ）€℃\n" << "（Ａ）€℃" << QStringList();
    // A control byte has no key: it is left out and named.
    QTest::newRow("control byte") << QStringLiteral("A\x01" "B\n") << "AB"
                                  << QStringList{"Warn|Keyboard mode: could not type U+0001 of \"A\\x01B\""};
}

void KeystrokesTest::typesIntoTheFocusedEdit()
{
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(QStringList, warnings);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("no X display (Xvfb missing)");
    FocusedEdit target;
    QVERIFY(target.Ready());
    QLineEdit &edit = target.edit;
    const bool &entered = target.entered;
    vkt::CommLog log;
    vkt::TypeAsKeystrokes(text, &log);
    QTRY_VERIFY_WITH_TIMEOUT(entered, 5000);
    QCOMPARE(edit.text(), typed);
    QCOMPARE(log.Lines(), warnings);
}

// A long text was typed on the GUI thread in one go (60,000 characters held
// the terminals up for 91 s): it is typed from a queue, a few characters a
// turn, and the loop runs in between.
void KeystrokesTest::queuedTextLeavesTheLoopFree()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("no X display (Xvfb missing)");
    FocusedEdit target;
    QVERIFY(target.Ready());
    QLineEdit &edit = target.edit;
    const bool &entered = target.entered;
    vkt::CommLog log;
    const QString text = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789中文");
    int turns = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] { ++turns; });
    tick.start(0);
    vkt::QueueKeystrokes(text.left(20), &log);
    vkt::QueueKeystrokes(text.mid(20) + QLatin1Char('\n'), &log);
    QVERIFY(edit.text().isEmpty()); // nothing typed before the loop runs
    QTRY_VERIFY_WITH_TIMEOUT(entered, 10000);
    QCOMPARE(edit.text(), text);
    QVERIFY2(turns >= text.size() / vkt::kTypedPerTurn, qPrintable(QString::number(turns)));
    QCOMPARE(log.Lines(), QStringList());
}

int main(int argc, char **argv)
{
    // An X server of our own: Xvfb picks a display nobody uses and writes its
    // number (a number picked here could be taken by another run meanwhile).
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    QByteArray number;
    if (xvfb.waitForStarted(3000))
        while (!number.contains('\n') && xvfb.waitForReadyRead(10000))
            number += xvfb.readAllStandardOutput();
    if (number.contains('\n')) {
        qputenv("DISPLAY", ":" + number.trimmed());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    int rc;
    {
        QApplication app(argc, argv);
        KeystrokesTest t;
        rc = QTest::qExec(&t, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(3000);
    return rc;
}

#include "test_keystrokes_window.moc"
