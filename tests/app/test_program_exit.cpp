// The program's own clean exit on the database file.  The server is started
// as a shop starts it, on an X display of the test's own, logged in through
// its login window, a handheld uploads inbound lines over TCP, and the main
// window is closed as its close button closes it.  The program must end
// with its connections closed: VKT.db alone then holds every acknowledged
// line and no log is left beside it.  Needs Xvfb and libxdo.
#include "core/gbk.h"
#include "core/terminal_frame.h"
#include "db/schema.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <functional>

#ifdef VKT_TEST_XDO
extern "C" {
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xdo.h>
}
#endif

namespace {

const QString kLoginTitle = QStringLiteral("进销存服务器（家电版）--员工登录");
const QString kMainTitle = QStringLiteral("进销存服务器");

// Waits for a condition the program reaches by itself (a window shown, a
// port listening, the process ended), up to a limit far beyond its need.
bool WaitFor(const std::function<bool()> &ready, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

QByteArray Packet(int no, int line)
{
    const QByteArray f = vkt::FieldMark;
    const QByteArray field = "C" + QByteArray::number(no).rightJustified(2, '0') + "RT,"
        + vkt::ToGbk(QStringLiteral("RK-D%1-CK001|B%1,1,2024-01-05 10:00:00,01").arg(line)) + "\r";
    return vkt::BuildFrame("talk-QW" + f + "T1" + f + field + (no == 21 ? f + QByteArray("EXIT-1") : QByteArray()),
                           false);
}

int AckNumber(const QByteArray &reply)
{
    const QList<QByteArray> fields = vkt::SplitAtMark(vkt::SplitAtMark(reply, vkt::FrameMark).value(0), vkt::FieldMark);
    bool ok = false;
    const int n = fields.value(2).toInt(&ok);
    return ok && fields.size() >= 3 ? n : -1;
}

// The inbound lines of a database file opened read-only, by their barcodes.
QStringList Lines(const QString &file, QString *error)
{
    QStringList out;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exit_check"));
        d.setDatabaseName(file);
        d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery q(d);
        if (!d.open() || !q.exec(QStringLiteral("SELECT 条码 FROM RK ORDER BY 条码")))
            *error = d.lastError().text() + q.lastError().text();
        while (q.next())
            out << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("exit_check"));
    return out;
}

#ifdef VKT_TEST_XDO
// An X server of the test's own and a hand on it.
class Desk
{
  public:
    Desk()
    {
        // Xvfb picks a display nobody uses and writes its number.
        xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp")});
        if (!xvfb_.waitForStarted(5000))
            return;
        QByteArray number;
        while (!number.contains('\n') && xvfb_.waitForReadyRead(10000))
            number += xvfb_.readAllStandardOutput();
        if (!number.contains('\n'))
            return;
        display_ = ":" + number.trimmed();
        xdo_ = xdo_new(display_.constData());
    }
    ~Desk()
    {
        if (xdo_)
            xdo_free(xdo_);
        xvfb_.terminate();
        xvfb_.waitForFinished(3000);
    }
    bool Up() const { return xdo_ != nullptr; }
    QByteArray DisplayName() const { return display_; }

    // A shown top-level window with the title, or 0.
    Window Find(const QString &title) const
    {
        Display *x = xdo_->xdpy;
        Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
        unsigned int n = 0;
        Window found = 0;
        if (!XQueryTree(x, root, &root, &parent, &children, &n))
            return 0;
        for (unsigned int i = 0; i < n && !found; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable && Title(children[i]) == title)
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }

    // A left click at a point of the window, where a user's pointer would be.
    void Click(Window w, int x, int y) const
    {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(xdo_->xdpy, w, DefaultRootWindow(xdo_->xdpy), x, y, &rx, &ry, &child);
        xdo_move_mouse(xdo_, rx, ry, 0);
        xdo_click_window(xdo_, CURRENTWINDOW, 1);
    }

    // Keys typed into the window that has the keyboard.
    void Type(const char *text) const { xdo_enter_text_window(xdo_, CURRENTWINDOW, text, 12000); }
    void Key(const char *key) const { xdo_send_keysequence_window(xdo_, CURRENTWINDOW, key, 12000); }

    // What the window's close button does: the window manager asks the
    // program to close the window (WM_DELETE_WINDOW).
    void AskToClose(Window w) const
    {
        Display *x = xdo_->xdpy;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, w, False, NoEventMask, &e);
        XFlush(x);
    }

  private:
    QString Title(Window w) const
    {
        Display *x = xdo_->xdpy;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        QString title;
        if (XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(x, "UTF8_STRING", False), &type, &format, &items, &after, &data) == Success
            && data) {
            title = QString::fromUtf8(reinterpret_cast<const char *>(data), int(items));
            XFree(data);
        }
        return title;
    }

    QProcess xvfb_;
    QByteArray display_;
    xdo_t *xdo_ = nullptr;
};
#endif

} // namespace

class ProgramExitTest : public QObject
{
    Q_OBJECT
  private slots:
    void databaseFileWholeAfterClose_data();
    void databaseFileWholeAfterClose();
};

void ProgramExitTest::databaseFileWholeAfterClose_data()
{
    QTest::addColumn<bool>("readerHeld");
    // The usual end: nothing else has the file open.
    QTest::newRow("alone") << false;
    // Another program reads the database while the program ends: the log
    // cannot be merged then, and the program says so; it stays for whoever
    // opens the file next, who takes it in.
    QTest::newRow("another reader") << true;
}

void ProgramExitTest::databaseFileWholeAfterClose()
{
#ifndef VKT_TEST_XDO
    QSKIP("built without libxdo");
#else
    QFETCH(bool, readerHeld);
    Desk desk;
    if (!desk.Up())
        QSKIP("no Xvfb");
    vkt::test::TempDataFolder folder;
    const quint16 port = vkt::test::FreePort();
    folder.WriteSettings(QStringLiteral("[Sys]\nSuperInitPassword=604827\nport=%1\nQWname=QW\n").arg(port));
    const QString db = folder.File(QStringLiteral("VKT.db"));
    {
        // The fresh database the build makes for a new shop.
        vkt::DbGateway fresh;
        vkt::DbConnectParams p;
        p.file = db;
        QVERIFY(fresh.Open(p));
        QVERIFY(vkt::CreateFreshSchema(fresh, QStringLiteral("604827")));
    }

    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(desk.DisplayName()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    server.setProcessEnvironment(env);
    server.start(QStringLiteral(VKT_SERVER), {});
    QVERIFY(server.waitForStarted(5000));
    auto ended = qScopeGuard([&] {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    });

    // The login window: the password field, the password, Enter.
    Window login = 0;
    QVERIFY(WaitFor([&] { return (login = desk.Find(kLoginTitle)) != 0; }));
    desk.Click(login, 124 + 115, 72 + 76 + 16);
    desk.Type("604827");
    desk.Key("Return");
    QTcpSocket c;
    QVERIFY2(WaitFor([&] {
                 c.abort();
                 c.connectToHost(QHostAddress::LocalHost, port);
                 return c.waitForConnected(1000);
             }),
             server.readAllStandardError().constData());

    // A handheld's inbound lines, each acknowledged.
    const int lines = 40;
    QStringList acked;
    for (int line = 0, no = 21; line < lines; ++line) {
        c.write(Packet(no, line));
        QVERIFY(c.waitForBytesWritten(5000));
        QByteArray reply;
        while (vkt::SplitAtMark(reply, vkt::FrameMark).size() < 2 && c.waitForReadyRead(10000))
            reply += c.readAll();
        const int expected = no >= 20 ? 1 : no + 1;
        QCOMPARE(AckNumber(reply), expected);
        acked << QStringLiteral("B%1").arg(line);
        no = expected;
    }
    acked.sort();
    c.disconnectFromHost();

    // Another program holding a read of the database while the program ends.
    std::unique_ptr<QSqlQuery> held;
    if (readerHeld) {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("held"));
        d.setDatabaseName(db);
        QVERIFY(d.open());
        held = std::make_unique<QSqlQuery>(d);
        QVERIFY(held->exec(QStringLiteral("BEGIN")));
        QVERIFY(held->exec(QStringLiteral("SELECT COUNT(*) FROM RK")));
        QVERIFY(held->next());
        QCOMPARE(held->value(0).toInt(), lines);
    }

    // The main window's close button.
    Window main = 0;
    QVERIFY(WaitFor([&] { return (main = desk.Find(kMainTitle)) != 0; }));
    desk.AskToClose(main);
    QVERIFY(server.waitForFinished(30000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(server.readAllStandardError());

    if (readerHeld) {
        // Said where the program's output goes, and the log still there for
        // the reader and for whoever opens the file next.
        QVERIFY2(said.contains(QStringLiteral("Warn|Database log not merged into %1 at exit").arg(db)), qPrintable(said));
        QVERIFY(QFile::exists(db + QStringLiteral("-wal")));
        held->exec(QStringLiteral("COMMIT"));
        held.reset();
        QSqlDatabase::database(QStringLiteral("held"), false).close();
        QSqlDatabase::removeDatabase(QStringLiteral("held"));
    } else {
        QVERIFY2(!said.contains(QStringLiteral("Warn|")), qPrintable(said));
    }
    QVERIFY2(!QFile::exists(db + QStringLiteral("-wal")), "VKT.db-wal left beside VKT.db");
    QVERIFY(!QFile::exists(db + QStringLiteral("-shm")));

    // VKT.db alone, as an administrator copies it to another machine.
    QTemporaryDir elsewhere;
    const QString copy = QDir(elsewhere.path()).filePath(QStringLiteral("VKT.db"));
    QVERIFY(QFile::copy(db, copy));
    QString error;
    QCOMPARE(Lines(copy, &error), acked);
    QCOMPARE(error, QString());
#endif
}

QTEST_GUILESS_MAIN(ProgramExitTest)
#include "test_program_exit.moc"
