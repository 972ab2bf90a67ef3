// The program's own clean exit on the database file.  The server is started
// as a shop starts it, on an X display of the test's own, logged in through
// its login window, a handheld uploads inbound lines over TCP, and the main
// window is closed as its close button closes it.  The program must end
// with its connections closed: VKT.db alone then holds every acknowledged
// line and no log is left beside it; a backup or restore under way at the
// close is asked about, stopped and leaves nothing; a backup that ends while
// the question is up keeps its result back until the answer; a close during
// a restore's swap ends the program after it; SIGTERM, SIGINT and SIGHUP
// end it as a close answered 是, and more of them while it ends change
// nothing.  Needs Xvfb and libxdo.
#include "core/gbk.h"
#include "core/terminal_frame.h"
#include "db/schema.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <functional>
#include <csignal>

#ifdef VKT_TEST_XDO
extern "C" {
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

// Does act until done holds, waiting up to 3 s each time, ten times at most:
// a click or key that comes before a window takes input is lost, not queued.
bool Until(const std::function<void()> &act, const std::function<bool()> &done)
{
    for (int i = 0; i < 10; ++i) {
        act();
        if (WaitFor(done, 3000))
            return true;
    }
    return false;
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

// The bytes of a file that no program has open, to tell that it did not change.
QByteArray Digest(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The fresh database the build makes for a new shop.
bool FreshDatabase(const QString &file)
{
    vkt::DbGateway fresh;
    vkt::DbConnectParams p;
    p.file = file;
    return fresh.Open(p) && vkt::CreateFreshSchema(fresh, QStringLiteral("604827"));
}

// A handheld's inbound lines from..from+count-1, each acknowledged; their
// barcodes go into acked.  no: the packet number the handheld is at.
bool Upload(QTcpSocket &c, int &no, int from, int count, QStringList *acked)
{
    for (int line = from; line < from + count; ++line) {
        c.write(Packet(no, line));
        if (!c.waitForBytesWritten(5000))
            return false;
        QByteArray reply;
        while (vkt::SplitAtMark(reply, vkt::FrameMark).size() < 2 && c.waitForReadyRead(10000))
            reply += c.readAll();
        const int expected = no >= 20 ? 1 : no + 1;
        if (AckNumber(reply) != expected)
            return false;
        acked->append(QStringLiteral("B%1").arg(line));
        no = expected;
    }
    return true;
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
        // A window may go between listing it and asking for its attributes
        // (a question answered, a dialog closed): not found, not an abort.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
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

    // The whole screen into VKT_KEEP_SHOTS/name.png, when that is set.
    void Shot(const QString &name) const
    {
        const QString dir = qEnvironmentVariable("VKT_KEEP_SHOTS");
        if (dir.isEmpty())
            return;
        Display *x = xdo_->xdpy;
        const int w = DisplayWidth(x, DefaultScreen(x)), h = DisplayHeight(x, DefaultScreen(x));
        XImage *image = XGetImage(x, DefaultRootWindow(x), 0, 0, w, h, AllPlanes, ZPixmap);
        if (!image)
            return;
        QImage out(w, h, QImage::Format_RGB32);
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                out.setPixel(col, row, QRgb(XGetPixel(image, col, row)) | 0xff000000u);
        XDestroyImage(image);
        out.save(QDir(dir).filePath(name + QStringLiteral(".png")));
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
        // Handed to the program's connection before this returns.
        XSync(x, False);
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

// The program started as a shop starts it, on the desk's display, with the
// additions to its environment.
void StartOn(const Desk &desk, QProcess &server, const QProcessEnvironment &more)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(desk.DisplayName()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(more);
    server.setProcessEnvironment(env);
    server.start(QStringLiteral(VKT_SERVER), {});
}

// The program started (StartOn), logged in as 01 through its login window,
// and a handheld connected to its terminal port.  Empty, or what went wrong.
QString StartLoggedIn(const Desk &desk, QProcess &server, QTcpSocket &handheld, quint16 port,
                      const QProcessEnvironment &more = {})
{
    StartOn(desk, server, more);
    if (!server.waitForStarted(5000))
        return QStringLiteral("not started: ") + server.errorString();
    // The login window: the password field, the password, Enter.
    Window login = 0;
    if (!WaitFor([&] { return (login = desk.Find(kLoginTitle)) != 0; }))
        return QStringLiteral("no login window");
    desk.Click(login, 124 + 115, 72 + 76 + 16);
    desk.Type("604827");
    desk.Key("Return");
    if (!WaitFor([&] {
            handheld.abort();
            handheld.connectToHost(QHostAddress::LocalHost, port);
            return handheld.waitForConnected(1000);
        }))
        return QStringLiteral("the terminal port does not answer: ") +
               QString::fromLocal8Bit(server.readAllStandardError());
    return QString();
}

const QString kQuestionTitle = QStringLiteral("提示");

// A question's or a box's button by its key (alt+y 是, alt+n 否, Return
// OK), while one is up.
std::function<void()> Answer(const Desk &desk, const char *key)
{
    return [&desk, key] {
        if (const Window w = desk.Find(kQuestionTitle)) {
            desk.Click(w, 10, 10);
            desk.Key(key);
        }
    };
}

// 系统维护 → 数据维护: the menu bar's first menu, then the last (系统维护)
// by the keyboard, its second entry.  0 when it did not open.
Window OpenMaintenance(const Desk &desk, Window main)
{
    Window maintenance = 0;
    Until(
        [&] {
            desk.Key("Escape"); // a menu an earlier try left open
            desk.Click(main, 20, 10);
            desk.Key("Left");
            desk.Key("Down");
            desk.Key("Return");
        },
        [&] { return (maintenance = desk.Find(QStringLiteral("数据维护"))) != 0; });
    return maintenance;
}

// 数据备份 or 数据恢复 on their panels' buttons, into (or from) the folder the
// chooser opens in, the program's working folder; a restore's question is
// answered 是 and the password given.  Empty, or what went wrong.
QString StartJob(const Desk &desk, Window maintenance, bool restore)
{
    const QString chooserTitle = QStringLiteral("选择文件夹");
    Window chooser = 0;
    if (!Until([&] { desk.Click(maintenance, restore ? 472 : 204, 263); },
               [&] { return (chooser = desk.Find(chooserTitle)) != 0; }))
        return QStringLiteral("no folder chooser");
    // It opens in the backup folder: Return chooses it.
    if (!Until(
            [&] {
                desk.Click(chooser, 10, 10);
                desk.Key("Return");
            },
            [&] { return desk.Find(chooserTitle) == 0; }))
        return QStringLiteral("the folder chooser stays");
    if (!restore)
        return QString();
    // Its question, then the password.
    auto questionGone = [&] { return desk.Find(kQuestionTitle) == 0; };
    if (!WaitFor([&] { return desk.Find(kQuestionTitle) != 0; }) || !Until(Answer(desk, "alt+y"), questionGone))
        return QStringLiteral("no restore question");
    const QString passwordTitle = QStringLiteral("登录密码验证");
    if (!WaitFor([&] { return desk.Find(passwordTitle) != 0; }))
        return QStringLiteral("no password check");
    if (!Until(
            [&] {
                if (const Window w = desk.Find(passwordTitle)) {
                    desk.Click(w, 10, 10);
                    desk.Key("ctrl+a");
                    desk.Type("604827");
                    desk.Key("Return");
                }
            },
            [&] { return desk.Find(passwordTitle) == 0; }))
        return QStringLiteral("the password check stays");
    return QString();
}
#endif

// A shop of the kind in the data folder: the fresh database file, or
// (PostgreSQL) an empty database on the test's own server, which the first
// login fills.  extra: more [Sys] lines.  Empty, or what went wrong.
QString MakeShop(const vkt::test::TempDataFolder &folder, quint16 port, vkt::test::PgServer *pg, const QString &extra)
{
    QString settings = QStringLiteral("[Sys]\nSuperInitPassword=604827\nport=%1\nQWname=QW\n").arg(port) + extra;
    if (pg) {
        if (!pg->CreateDatabase(QStringLiteral("exitshop")))
            return QStringLiteral("no database: ") + pg->Error();
        settings += QStringLiteral("DbKind=DB_MSSQL\n服务器名称=127.0.0.1:%1\n数据库名称=exitshop\n登录名=postgres\n密码=\n")
                        .arg(pg->Port());
    } else if (!FreshDatabase(folder.File(QStringLiteral("VKT.db")))) {
        return QStringLiteral("no fresh database");
    }
    folder.WriteSettings(settings);
    return QString();
}

// The clients connected to the shop's PostgreSQL database, -1 when it
// cannot be asked.
int PgClients(vkt::test::PgServer &pg)
{
    vkt::DbGateway admin;
    if (!admin.Open(pg.Params(QStringLiteral("postgres"))))
        return -1;
    vkt::DbResult r = admin.Exec(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = 'exitshop' "
                                                "AND backend_type = 'client backend'"));
    return r.Next() ? r.Value(0).toInt() : -1;
}

// The end of a clean exit: status 0, no log beside VKT.db, the folder's
// lock gone, and (PostgreSQL) no connection of the program left.  Empty, or
// what is wrong.
QString CleanEnd(QProcess &server, const vkt::test::TempDataFolder &folder, vkt::test::PgServer *pg)
{
    if (server.state() != QProcess::NotRunning && !server.waitForFinished(60000))
        return QStringLiteral("the program did not end");
    if (server.exitStatus() != QProcess::NormalExit || server.exitCode() != 0)
        return QStringLiteral("ended with status %1 (%2)")
            .arg(server.exitCode())
            .arg(server.exitStatus() == QProcess::NormalExit ? "exit" : "crash");
    const QDir dir(folder.Path());
    for (const char *name : {"VKT.db-wal", "VKT.db-shm", "vkt_server.lock"})
        if (dir.exists(QLatin1String(name)))
            return QLatin1String(name) + QStringLiteral(" left in the data folder");
    if (pg && !WaitFor([&] { return PgClients(*pg) == 0; }))
        return QStringLiteral("%1 connections left on the database").arg(PgClients(*pg));
    return QString();
}

#ifdef VKT_TEST_XDO
// The program on a shop of the kind with the backup and restore panels
// shown, started in a backup folder that holds an older backup (the folder
// chooser opens there), with the test's gates on its copies and its swap;
// on an X display of the test's own.
class Run
{
  public:
    // onPg: the shop on a PostgreSQL server of the test's own (started once
    // the display is up); else on the database file.
    explicit Run(bool onPg)
    {
        if (onPg && desk.Up()) {
            ownPg = std::make_unique<vkt::test::PgServer>();
            pg = ownPg.get();
        }
    }
    ~Run()
    {
        for (const char *gate : {"gate", "swap"})
            QFile::remove(Gate(gate));
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    // gates: "gate" holds a backup's or restore's copy at its start, "swap"
    // a restore's swap.  login: through the login window, a handheld's 20
    // lines uploaded.  Empty, or what went wrong.
    QString Start(const QStringList &gates, bool login = true)
    {
        const quint16 port = vkt::test::FreePort();
        QString made = MakeShop(folder, port, pg, QStringLiteral("ShowHiddenFunctions=1\n"));
        if (!made.isEmpty())
            return made;
        older = QDir(backups.path()).filePath(pg ? QStringLiteral("exitshop.bak") : QStringLiteral("VKT.db"));
        if (pg) {
            QFile f(older);
            if (!f.open(QIODevice::WriteOnly) || f.write("an older backup") != 15)
                return QStringLiteral("no older backup");
        } else if (!FreshDatabase(older)) {
            return QStringLiteral("no older backup");
        }
        olderBytes = Digest(older);
        for (const QString &g : gates)
            if (!QFile(Gate(g)).open(QIODevice::WriteOnly))
                return QStringLiteral("no gate");
        QProcessEnvironment more;
        // The folder chooser opens where the program was started, with no
        // folder remembered from an earlier run.
        server.setWorkingDirectory(backups.path());
        more.insert(QStringLiteral("XDG_CONFIG_HOME"), Gate(QStringLiteral("config")));
        more.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VKT_WRITE_GATE));
        more.insert(QStringLiteral("VKT_WRITE_GATE"), Gate(QStringLiteral("gate")));
        more.insert(QStringLiteral("VKT_WRITE_GATE_REACHED"), Gate(QStringLiteral("reached")));
        more.insert(QStringLiteral("VKT_WRITE_GATE_SYNCED"), Gate(QStringLiteral("synced")));
        more.insert(QStringLiteral("VKT_SWAP_GATE"), Gate(QStringLiteral("swap")));
        more.insert(QStringLiteral("VKT_SWAP_GATE_REACHED"), Gate(QStringLiteral("swapping")));
        if (pg)
            more.insert(QStringLiteral("VKT_SWAP_GATE_PORT"), QString::number(pg->Port()));
        if (!login) {
            StartOn(desk, server, more);
            if (!WaitFor([&] { return desk.Find(kLoginTitle) != 0; }))
                return QStringLiteral("no login window");
            return QString();
        }
        const QString started = StartLoggedIn(desk, server, handheld, port, more);
        if (!started.isEmpty())
            return started;
        if (!Upload(handheld, no, 0, 20, &acked))
            return QStringLiteral("lines not acknowledged");
        acked.sort();
        if (!WaitFor([&] { return (main = desk.Find(kMainTitle)) != 0; }))
            return QStringLiteral("no main window");
        return QString();
    }

    // 数据维护's backup or restore started; empty, or what went wrong.
    QString StartJob(bool restore)
    {
        const Window maintenance = OpenMaintenance(desk, main);
        if (!maintenance)
            return QStringLiteral("no 数据维护");
        return ::StartJob(desk, maintenance, restore);
    }

    QString Gate(const QString &name) const { return QDir(gates.path()).filePath(name); }
    QString Gate(const char *name) const { return Gate(QLatin1String(name)); }
    bool Reached(const char *name) const { return QFile::exists(Gate(name)); }
    // All the program has said on its standard error so far.
    QString Said()
    {
        // Without an event loop the pipes are read only in a wait.
        if (server.state() == QProcess::Running)
            server.waitForReadyRead(10);
        said += QString::fromLocal8Bit(server.readAllStandardError());
        return said;
    }
    // Why the test cannot run here, or null.
    const char *Missing() const
    {
        if (!desk.Up())
            return "no Xvfb";
        if (pg && !pg->Available())
            return "no PostgreSQL";
        return nullptr;
    }
    // The backup folder's files, hidden ones too.
    QStringList Backups() const
    {
        return QDir(backups.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    QStringList LinesInUse()
    {
        QTemporaryDir elsewhere;
        const QString copy = QDir(elsewhere.path()).filePath(QStringLiteral("VKT.db"));
        QString error;
        if (!QFile::copy(folder.File(QStringLiteral("VKT.db")), copy))
            return {QStringLiteral("no copy")};
        const QStringList lines = Lines(copy, &error);
        return error.isEmpty() ? lines : QStringList{error};
    }

    Desk desk;
    std::unique_ptr<vkt::test::PgServer> ownPg;
    vkt::test::PgServer *pg = nullptr; // the shop's server; none for the database file
    vkt::test::TempDataFolder folder;
    QTemporaryDir backups, gates;
    QString older;
    QByteArray olderBytes;
    QProcess server;
    QTcpSocket handheld;
    int no = 21;
    QStringList acked;
    Window main = 0;
    QString said;
};
#endif

} // namespace

class ProgramExitTest : public QObject
{
    Q_OBJECT
  private slots:
    void databaseFileWholeAfterClose_data();
    void databaseFileWholeAfterClose();
    void jobStoppedAtClose_data();
    void jobStoppedAtClose();
    void backupEndsUnderQuestion_data();
    void backupEndsUnderQuestion();
    void closeDuringSwap_data();
    void closeDuringSwap();
    void endsOnSignal_data();
    void endsOnSignal();
    void secondSignalChangesNothing_data();
    void secondSignalChangesNothing();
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
    QVERIFY(FreshDatabase(db));

    QProcess server;
    auto ended = qScopeGuard([&] {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    });
    QTcpSocket c;
    const QString started = StartLoggedIn(desk, server, c, port);
    QVERIFY2(started.isEmpty(), qPrintable(started));

    // A handheld's inbound lines, each acknowledged.
    const int lines = 40;
    QStringList acked;
    int no = 21;
    QVERIFY(Upload(c, no, 0, lines, &acked));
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

void ProgramExitTest::jobStoppedAtClose_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("backup") << false;
    QTest::newRow("restore") << true;
}

// 数据维护's backup or restore under way (held at its first write) while
// handhelds go on uploading, and the main window closed: the program asks,
// 否 goes back to the window, and on 是 the job is stopped and the program
// ends as after any clean exit.  Nothing of the job is left: no part file in
// the backup folder (an older backup there as it was), no restore copy in
// the data folder, the database in use whole with every acknowledged line.
void ProgramExitTest::jobStoppedAtClose()
{
#ifndef VKT_TEST_XDO
    QSKIP("built without libxdo");
#else
    QFETCH(bool, restore);
    Desk desk;
    if (!desk.Up())
        QSKIP("no Xvfb");
    vkt::test::TempDataFolder folder;
    const quint16 port = vkt::test::FreePort();
    folder.WriteSettings(
        QStringLiteral("[Sys]\nSuperInitPassword=604827\nport=%1\nQWname=QW\nShowHiddenFunctions=1\n").arg(port));
    const QString db = folder.File(QStringLiteral("VKT.db"));
    QVERIFY(FreshDatabase(db));
    // The backup folder: an older backup in it (the one a restore reads).
    QTemporaryDir backups;
    const QString older = QDir(backups.path()).filePath(QStringLiteral("VKT.db"));
    QVERIFY(FreshDatabase(older));
    const QByteArray olderBytes = Digest(older);
    QTemporaryDir gates;
    const QString gate = QDir(gates.path()).filePath(QStringLiteral("gate"));
    const QString reached = QDir(gates.path()).filePath(QStringLiteral("reached"));
    QVERIFY(QFile(gate).open(QIODevice::WriteOnly));

    QProcess server;
    auto ended = qScopeGuard([&] {
        QFile::remove(gate);
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    });
    auto said = [&] { return QString::fromLocal8Bit(server.readAllStandardError()); };
    QProcessEnvironment more;
    // The folder chooser opens where the program was started, with no
    // folder remembered from an earlier run.
    server.setWorkingDirectory(backups.path());
    more.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(gates.path()).filePath(QStringLiteral("config")));
    more.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VKT_WRITE_GATE));
    more.insert(QStringLiteral("VKT_WRITE_GATE"), gate);
    more.insert(QStringLiteral("VKT_WRITE_GATE_REACHED"), reached);
    QTcpSocket c;
    const QString started = StartLoggedIn(desk, server, c, port, more);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    QStringList acked;
    int no = 21;
    QVERIFY(Upload(c, no, 0, 20, &acked));

    Window main = 0;
    QVERIFY(WaitFor([&] { return (main = desk.Find(kMainTitle)) != 0; }));
    const Window maintenance = OpenMaintenance(desk, main);
    QVERIFY(maintenance != 0);
    const QString job = StartJob(desk, maintenance, restore);
    QVERIFY2(job.isEmpty(), qPrintable(job));
    const QString &questionTitle = kQuestionTitle;
    auto answer = [&](const char *key) { return Answer(desk, key); };
    auto questionGone = [&] { return desk.Find(questionTitle) == 0; };
    // The job is under way, held at its first write; the handhelds go on.
    QVERIFY2(WaitFor([&] { return QFile::exists(reached); }), qPrintable(said()));
    const QStringList partFiles = restore ? QDir(folder.Path()).entryList({QStringLiteral("VKT.db.restore-*")}, QDir::Files)
                                          : QDir(backups.path()).entryList({QStringLiteral(".VKT.db.part-*")},
                                                                           QDir::Files | QDir::Hidden);
    QVERIFY2(!partFiles.isEmpty(), "the job's file is not where it was chosen");
    QVERIFY(Upload(c, no, 20, 20, &acked));
    acked.sort();

    // The close: asked first; 否 goes back to the window, the job going on.
    desk.AskToClose(main);
    QVERIFY2(WaitFor([&] { return desk.Find(questionTitle) != 0; }), qPrintable(said()));
    desk.Shot(restore ? QStringLiteral("exit_question_restore") : QStringLiteral("exit_question_backup"));
    QVERIFY(Until(answer("alt+n"), questionGone));
    QVERIFY(desk.Find(kMainTitle) != 0);
    QCOMPARE(server.state(), QProcess::Running);
    for (const QString &name : partFiles)
        QVERIFY(QFile::exists(QDir(restore ? folder.Path() : backups.path()).filePath(name)));

    // Closed again, 是: the job stops at once (the gate opens only once the
    // question is gone), and the program ends.
    desk.AskToClose(main);
    QVERIFY(WaitFor([&] { return desk.Find(questionTitle) != 0; }));
    Until(answer("alt+y"), questionGone);
    QFile::remove(gate);
    QVERIFY(server.waitForFinished(60000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
    const QString stderrText = said();
    QVERIFY2(!stderrText.contains(QStringLiteral("Warn|")), qPrintable(stderrText));
    QVERIFY2(!QFile::exists(db + QStringLiteral("-wal")), "VKT.db-wal left beside VKT.db");
    QVERIFY(!QFile::exists(db + QStringLiteral("-shm")));

    // Nothing of the job: the backup folder as it was, no restore copy.
    QCOMPARE(QDir(backups.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"VKT.db"});
    QCOMPARE(Digest(older), olderBytes);
    QCOMPARE(QDir(folder.Path()).entryList({QStringLiteral("VKT.db*")}, QDir::Files | QDir::Hidden | QDir::System),
             QStringList{"VKT.db"});

    // VKT.db alone, as an administrator copies it: the database in use, whole.
    QTemporaryDir elsewhere;
    const QString copy = QDir(elsewhere.path()).filePath(QStringLiteral("VKT.db"));
    QVERIFY(QFile::copy(db, copy));
    QString error;
    QCOMPARE(Lines(copy, &error), acked);
    QCOMPARE(error, QString());
#endif
}

void ProgramExitTest::backupEndsUnderQuestion_data()
{
    QTest::addColumn<bool>("pg");
    QTest::addColumn<bool>("yes");
    QTest::newRow("database file, 是") << false << true;
    QTest::newRow("database file, 否") << false << false;
    QTest::newRow("PostgreSQL, 是") << true << true;
    QTest::newRow("PostgreSQL, 否") << true << false;
}

// A backup that ends while the exit question is up (held at its start until
// the question shows, then written, checked and on the disk) keeps its
// result back until the answer.  是: the folder as the question says, the
// older backup unchanged and no part file; 否: the backup put in place as it
// would have been, its box shown, the program going on.
void ProgramExitTest::backupEndsUnderQuestion()
{
#ifndef VKT_TEST_XDO
    QSKIP("built without libxdo");
#else
    QFETCH(bool, pg);
    QFETCH(bool, yes);
    Run run(pg);
    if (const char *missing = run.Missing())
        QSKIP(missing);
    const Desk &desk = run.desk;
    const QString started = run.Start({QStringLiteral("gate")});
    QVERIFY2(started.isEmpty(), qPrintable(started + run.Said()));
    const QString job = run.StartJob(false);
    QVERIFY2(job.isEmpty(), qPrintable(job));
    QVERIFY2(WaitFor([&] { return run.Reached("reached"); }), qPrintable(run.Said()));
    const QString name = QFileInfo(run.older).fileName();

    desk.AskToClose(run.main);
    QVERIFY2(WaitFor([&] { return desk.Find(kQuestionTitle) != 0; }), qPrintable(run.Said()));
    // The backup goes on to its end under the question.
    QFile::remove(run.Gate("gate"));
    QVERIFY2(WaitFor([&] { return run.Reached("synced"); }), qPrintable(run.Said()));
    QCOMPARE(Digest(run.older), run.olderBytes);
    if (yes) {
        Until(Answer(desk, "alt+y"), [&] { return desk.Find(kQuestionTitle) == 0; });
        const QString end = CleanEnd(run.server, run.folder, run.pg);
        QVERIFY2(end.isEmpty(), qPrintable(end + run.Said()));
        QCOMPARE(run.Backups(), QStringList{name});
        QCOMPARE(Digest(run.older), run.olderBytes);
        if (!pg)
            QCOMPARE(run.LinesInUse(), run.acked);
        return;
    }
    // 否: the backup in place, then its box.
    QVERIFY(Until(Answer(desk, "alt+n"), [&] { return Digest(run.older) != run.olderBytes; }));
    QVERIFY(WaitFor([&] { return desk.Find(kQuestionTitle) != 0; }));
    desk.Shot(pg ? QStringLiteral("backup_placed_after_no_pg") : QStringLiteral("backup_placed_after_no"));
    QCOMPARE(run.Backups(), QStringList{name});
    if (!pg) {
        QString error;
        QCOMPARE(Lines(run.older, &error), run.acked);
    }
    QVERIFY(Until(Answer(desk, "Return"), [&] { return desk.Find(kQuestionTitle) == 0; }));
    QCOMPARE(run.server.state(), QProcess::Running);
    desk.AskToClose(run.main);
    const QString end = CleanEnd(run.server, run.folder, run.pg);
    QVERIFY2(end.isEmpty(), qPrintable(end + run.Said()));
#endif
}

void ProgramExitTest::closeDuringSwap_data()
{
    QTest::addColumn<bool>("pg");
    QTest::newRow("database file") << false;
    QTest::newRow("PostgreSQL") << true;
}

// A close during a restore's swap ("正在恢复...", the program held in the
// swap's rename of the file, or in its first connection to PostgreSQL)
// waits for the swap: its outcome shows, and after its OK the program ends
// as after any clean exit, on the restored database.
void ProgramExitTest::closeDuringSwap()
{
#ifndef VKT_TEST_XDO
    QSKIP("built without libxdo");
#else
    QFETCH(bool, pg);
    Run run(pg);
    if (const char *missing = run.Missing())
        QSKIP(missing);
    const Desk &desk = run.desk;
    const QString started = run.Start(pg ? QStringList() : QStringList{QStringLiteral("swap")});
    QVERIFY2(started.isEmpty(), qPrintable(started + run.Said()));
    if (pg) {
        // A backup to restore, made by the program; then the gate, which
        // the login's connection has passed.
        QString job = run.StartJob(false);
        QVERIFY2(job.isEmpty(), qPrintable(job));
        QVERIFY2(WaitFor([&] { return desk.Find(kQuestionTitle) != 0; }), qPrintable(run.Said()));
        QVERIFY(Until(Answer(desk, "Return"), [&] { return desk.Find(kQuestionTitle) == 0; }));
        QVERIFY(Digest(run.older) != run.olderBytes);
        QVERIFY(QFile(run.Gate("swap")).open(QIODevice::WriteOnly));
        const QString maintenance = ::StartJob(desk, desk.Find(QStringLiteral("数据维护")), true);
        QVERIFY2(maintenance.isEmpty(), qPrintable(maintenance));
    } else {
        const QString job = run.StartJob(true);
        QVERIFY2(job.isEmpty(), qPrintable(job));
    }
    QVERIFY2(WaitFor([&] { return run.Reached("swapping"); }), qPrintable(run.Said()));
    desk.AskToClose(run.main);
    QFile::remove(run.Gate("swap"));
    // The outcome's box, the program waiting for its OK.
    QVERIFY2(WaitFor([&] { return desk.Find(kQuestionTitle) != 0; }), qPrintable(run.Said()));
    desk.Shot(pg ? QStringLiteral("close_during_swap_outcome_pg") : QStringLiteral("close_during_swap_outcome"));
    QCOMPARE(run.server.state(), QProcess::Running);
    Until(Answer(desk, "Return"), [&] { return desk.Find(kQuestionTitle) == 0; });
    const QString end = CleanEnd(run.server, run.folder, run.pg);
    QVERIFY2(end.isEmpty(), qPrintable(end + run.Said()));
    if (pg) {
        // The database before the restore kept beside under a name of its own.
        vkt::DbGateway admin;
        QVERIFY(admin.Open(run.pg->Params(QStringLiteral("postgres"))));
        vkt::DbResult r = admin.Exec(
            QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname LIKE 'exitshop\\_before\\_restore\\_%'"));
        QVERIFY(r.Next());
        QCOMPARE(r.Value(0).toInt(), 1);
        return;
    }
    // The restored database (the older backup, no line) in use; the one
    // before it kept beside, with every acknowledged line.
    QCOMPARE(run.LinesInUse(), QStringList());
    const QStringList kept =
        QDir(run.folder.Path()).entryList({QStringLiteral("VKT.db.before-restore-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QString error;
    QCOMPARE(Lines(run.folder.File(kept.first()), &error), run.acked);
#endif
}

void ProgramExitTest::endsOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("when"); // "login", "idle", "backup", "question", "swap"
    QTest::addColumn<bool>("pg");
    QTest::newRow("SIGTERM, idle") << int(SIGTERM) << QStringLiteral("idle") << false;
    QTest::newRow("SIGINT, idle") << int(SIGINT) << QStringLiteral("idle") << false;
    QTest::newRow("SIGHUP, idle") << int(SIGHUP) << QStringLiteral("idle") << false;
    QTest::newRow("SIGTERM, at the login window") << int(SIGTERM) << QStringLiteral("login") << false;
    QTest::newRow("SIGTERM, during a backup") << int(SIGTERM) << QStringLiteral("backup") << false;
    // The exit question up (a close during a backup): answered 是.
    QTest::newRow("SIGTERM, exit question up") << int(SIGTERM) << QStringLiteral("question") << false;
    // A restore's swap is not stopped: it ends, its outcome said, no box.
    QTest::newRow("SIGTERM, during a restore's swap") << int(SIGTERM) << QStringLiteral("swap") << false;
    QTest::newRow("SIGTERM, idle, PostgreSQL") << int(SIGTERM) << QStringLiteral("idle") << true;
    QTest::newRow("SIGTERM, during a backup, PostgreSQL") << int(SIGTERM) << QStringLiteral("backup") << true;
}

// What a shutdown or a service stop sends ends the program as a close
// answered 是, with no question: a backup under way stopped (held at its
// start until the program has taken the signal) and nothing of it left,
// every connection closed, the log merged, the folder's lock removed,
// status 0.
void ProgramExitTest::endsOnSignal()
{
#ifndef VKT_TEST_XDO
    QSKIP("built without libxdo");
#else
    QFETCH(int, signalNumber);
    QFETCH(QString, when);
    QFETCH(bool, pg);
    Run run(pg);
    if (const char *missing = run.Missing())
        QSKIP(missing);
    const Desk &desk = run.desk;
    const bool swap = when == QLatin1String("swap");
    const bool backup = when == QLatin1String("backup") || when == QLatin1String("question");
    const QString started = run.Start({swap ? QStringLiteral("swap") : QStringLiteral("gate")}, when != QLatin1String("login"));
    QVERIFY2(started.isEmpty(), qPrintable(started + run.Said()));
    if (!pg && when != QLatin1String("login"))
        QVERIFY(QFile::exists(run.folder.File(QStringLiteral("VKT.db-wal"))));
    QVERIFY(QFile::exists(run.folder.File(QStringLiteral("vkt_server.lock"))));
    if (backup || swap) {
        const QString job = run.StartJob(swap);
        QVERIFY2(job.isEmpty(), qPrintable(job));
        QVERIFY2(WaitFor([&] { return run.Reached(swap ? "swapping" : "reached"); }), qPrintable(run.Said()));
    }
    if (when == QLatin1String("question")) {
        desk.AskToClose(run.main);
        QVERIFY2(WaitFor([&] { return desk.Find(kQuestionTitle) != 0; }), qPrintable(run.Said()));
    }
    QCOMPARE(::kill(pid_t(run.server.processId()), signalNumber), 0);
    // The swap goes on to its end: the signal waits for it.
    if (swap)
        QFile::remove(run.Gate("swap"));
    if (backup) {
        // Taken, the job stopped: only then may the copy go on.
        const QString taken = QStringLiteral("Info|%1 received").arg(QLatin1String(
            signalNumber == SIGTERM ? "SIGTERM" : signalNumber == SIGINT ? "SIGINT" : "SIGHUP"));
        QVERIFY2(WaitFor([&] { return run.Said().contains(taken) || run.server.state() == QProcess::NotRunning; }),
                 qPrintable(run.Said()));
        QFile::remove(run.Gate("gate"));
    }
    const QString end = CleanEnd(run.server, run.folder, run.pg);
    QVERIFY2(end.isEmpty(), qPrintable(end + run.Said()));
    QVERIFY2(!run.Said().contains(QStringLiteral("Warn|")), qPrintable(run.Said()));
    QCOMPARE(run.Backups(), QStringList{QFileInfo(run.older).fileName()});
    QCOMPARE(Digest(run.older), run.olderBytes);
    if (swap) {
        // Restored (the older backup has no line), and said where the
        // service manager keeps the program's output.
        QVERIFY2(run.Said().contains(QStringLiteral("Info|恢复成功 恢复前的数据库保存为 VKT.db.before-restore-")),
                 qPrintable(run.Said()));
        QCOMPARE(run.LinesInUse(), QStringList());
    } else if (!pg && when != QLatin1String("login")) {
        QCOMPARE(run.LinesInUse(), run.acked);
    }
#endif
}

namespace
{
const char *SignalName(int s)
{
    return s == SIGTERM ? "SIGTERM" : s == SIGINT ? "SIGINT" : "SIGHUP";
}
} // namespace

void ProgramExitTest::secondSignalChangesNothing_data()
{
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QString>("when"); // "idle", "backup", "swap"
    // A service stop and then a shutdown; Ctrl+C pressed twice; a hangup.
    for (const int second : {SIGTERM, SIGINT, SIGHUP}) {
        // The program ends within a few ms here: the second comes at once.
        QTest::addRow("idle, SIGTERM, then %s", SignalName(second)) << second << 0 << QStringLiteral("idle");
        // A backup's stop holds the end: the second comes while it waits.
        for (const int gap : {0, 10, 30, 60, 100})
            QTest::addRow("backup, SIGTERM, then %s %d ms later", SignalName(second), gap)
                << second << gap << QStringLiteral("backup");
        // Both come while a restore swaps its database in.
        for (const int gap : {0, 100})
            QTest::addRow("swap, SIGTERM, then %s %d ms later", SignalName(second), gap)
                << second << gap << QStringLiteral("swap");
    }
}

// SIGTERM, and the second signal that many ms later, sent again every few
// ms until the program has ended, so that every step of the way out meets
// one (the job's stop, the windows, the connections, the lock, the
// program's own teardown): none of them changes anything.  A backup or a
// swap under way is held until 150 ms after the first, past every gap.
// Only the first is said, the end is clean and the status 0.
void ProgramExitTest::secondSignalChangesNothing()
{
#ifndef VKT_TEST_XDO
    QSKIP("built without libxdo");
#else
    QFETCH(int, second);
    QFETCH(int, gapMs);
    QFETCH(QString, when);
    Run run(false);
    if (const char *missing = run.Missing())
        QSKIP(missing);
    const bool swap = when == QLatin1String("swap"), backup = when == QLatin1String("backup");
    const QString started = run.Start({swap ? QStringLiteral("swap") : QStringLiteral("gate")});
    QVERIFY2(started.isEmpty(), qPrintable(started + run.Said()));
    QVERIFY(QFile::exists(run.folder.File(QStringLiteral("VKT.db-wal"))));
    if (backup || swap) {
        const QString job = run.StartJob(swap);
        QVERIFY2(job.isEmpty(), qPrintable(job));
        QVERIFY2(WaitFor([&] { return run.Reached(swap ? "swapping" : "reached"); }), qPrintable(run.Said()));
    } else {
        QFile::remove(run.Gate("gate"));
    }
    const pid_t pid = pid_t(run.server.processId());
    QCOMPARE(::kill(pid, SIGTERM), 0);
    QElapsedTimer t;
    t.start();
    bool held = backup || swap;
    int sent = 0;
    // The wait for the process's end also paces the signals: once it has
    // ended no signal goes to its number again.
    while (run.server.state() == QProcess::Running) {
        if (t.elapsed() >= gapMs) {
            QCOMPARE(::kill(pid, second), 0);
            ++sent;
        }
        // A backup is let go once the program has taken the signal (else it
        // would end by itself); the swap ends first in any case.
        if (held && t.elapsed() >= 150 &&
            (swap || run.Said().contains(QStringLiteral(" received: ")))) {
            QFile::remove(run.Gate(swap ? "swap" : "gate"));
            held = false;
        }
        if (run.server.waitForFinished(2))
            break;
        QVERIFY2(t.elapsed() < 60000, "the program does not end");
    }
    // The row is about a second signal: one came while the program ended.
    QVERIFY2(sent > 0, "the program ended before the second signal");
    const QString end = CleanEnd(run.server, run.folder, run.pg);
    QVERIFY2(end.isEmpty(), qPrintable(end + QStringLiteral(" after %1 x %2\n").arg(sent).arg(SignalName(second)) +
                                       run.Said()));
    // The one the program took first: both may wait for it together, and
    // the kernel hands SIGHUP and SIGINT out before SIGTERM.
    const QString said = run.Said();
    QCOMPARE(said.count(QStringLiteral(" received: ")), 1);
    QVERIFY2(said.contains(QStringLiteral("Info|SIGTERM received: ")) ||
                 said.contains(QStringLiteral("Info|%1 received: ").arg(QLatin1String(SignalName(second)))),
             qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("Warn|")), qPrintable(said));
    // Nothing of the job left; the database the one the end was asked of.
    QCOMPARE(run.Backups(), QStringList{QFileInfo(run.older).fileName()});
    QCOMPARE(Digest(run.older), run.olderBytes);
    if (swap) {
        QVERIFY2(said.contains(QStringLiteral("Info|恢复成功 恢复前的数据库保存为 VKT.db.before-restore-")),
                 qPrintable(said));
        QCOMPARE(run.LinesInUse(), QStringList());
    } else {
        QCOMPARE(run.LinesInUse(), run.acked);
    }
#endif
}

QTEST_GUILESS_MAIN(ProgramExitTest)
#include "test_program_exit.moc"
