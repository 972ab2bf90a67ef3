#include "login.h"

#include "core/barcode_cut.h"
#include "core/ini_settings.h"
#include "core/schema_upgrade.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "db/connect_trial.h"
#include "db/password_hash.h"
#include "db/read_connections.h"
#include "db/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

namespace vkt {

namespace {

void Say(const LoginStatus &status, const QString &text)
{
    if (status)
        status(text);
}

// A right is granted when its ZC row exists and holds the marker.
QString ReadRight(DbGateway &db, const QString &key)
{
    DbResult r = db.Exec(QStringLiteral("SELECT * FROM ZC WHERE 序列号 = ?"), {key});
    if (!r.Ok())
        throw std::runtime_error(r.errorText.toStdString());
    if (r.Next() && TrimControl(r.Text(QStringLiteral("注册码"))) == kRightGranted)
        return QStringLiteral("show");
    return QStringLiteral("unshow");
}

// What the four server keys hold when none is set.
const QStringList &ServerDefaults()
{
    static const QStringList values = {QStringLiteral("local"), QStringLiteral("VERUVO"), QStringLiteral("sa"),
                                       QStringLiteral("604827")};
    return values;
}

// The four [Sys] keys of kind DB_MSSQL.  When all four are empty their
// defaults are written back (and used).
DbConnectParams ServerParams(IniSettings &ini)
{
    const QStringList keys = ServerKeys();
    bool allEmpty = true;
    for (const QString &key : keys)
        allEmpty = allEmpty && ini.Read(key).isEmpty();
    if (allEmpty) {
        QVector<QPair<QString, QString>> pairs;
        for (int i = 0; i < keys.size(); ++i)
            pairs.append({keys.at(i), ServerDefaults().at(i)});
        ini.WriteMany(pairs);
    }
    return ServerConnectParams(ini);
}

// Connects by DbKind; on failure returns false with the warning-label text.
bool Connect(LoginSession &s, IniSettings &ini, QString *warning)
{
    DbGateway &db = s.Db();
    // The lists' kept read connections belong to the database left behind.
    CloseReadConnections();
    if (DbKindFromName(s.DbKind) == DbKind::Mssql) {
        const DbConnectParams p = ServerParams(ini);
        db.Close();
        QString error;
        // A host that does not answer is waited for beside the event loop, the
        // window repainting, and for kLoginConnectWaitMs at most; only a server
        // that took the trial is connected to here.
        if (!TryConnectBeside(p, kLoginConnectWaitMs, &error) || !db.Open(p, &error)) {
            *warning = ServerConnectFailure(p, error);
            db.Close();
            return false;
        }
        // A new server database is empty: the first login makes the tables
        // and the super account, as the database file ships with them.
        bool created = false;
        if (!CreateSchemaIfEmpty(db, ini.Read(QString::fromLatin1(kSuperPasswordKey),
                                              QString::fromLatin1(kSuperPasswordDefault)),
                                 &created, &error)) {
            *warning = error;
            db.Close();
            return false;
        }
        if (created)
            s.Log().Add(QStringLiteral("提示|空数据库已建立全部数据表和超级用户01"));
        return true;
    }
    // The file kind has no database password: the [Sys] password key is not read.
    db.Close();
    const QString file = DataPath(QStringLiteral("VKT.db"));
    if (!QFile::exists(file)) {
        *warning = QStringLiteral("数据库文件不存在，请确保当前目录存在【VKT.db】文件");
        return false;
    }
    DbConnectParams p;
    p.kind = DbKind::Access;
    p.file = file;
    QString error;
    if (!db.Open(p, &error)) {
        const QFileInfo info(file);
        *warning = DatabaseFileFailure(file, error, info.isReadable() && info.isWritable(),
                                       QFileInfo(info.absolutePath()).isWritable());
        db.Close();
        return false;
    }
    return true;
}

// The stored hash of a number that has no row: the check then costs as much
// as a real one, so the time taken does not tell which numbers exist.
const QString &DummyHash()
{
    static const QString hash = HashPassword(QStringLiteral("no such employee"));
    return hash;
}

LoginResult Fail(LoginOutcome outcome, const QString &warning, const LoginStatus &status)
{
    Say(status, warning);
    return {outcome, warning};
}

} // namespace

QString DatabaseFileFailure(const QString &file, const QString &driverError, bool fileReadWrite, bool folderWritable)
{
    const QString text = driverError.toLower();
    const QString folder = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
    const QString path = QDir::toNativeSeparators(file);
    if (!fileReadWrite)
        return QStringLiteral("数据库文件【%1】不能读写，请让运行本程序的用户能读写该文件（%2）").arg(path, driverError);
    if (!folderWritable || text.contains(QLatin1String("readonly")) || text.contains(QLatin1String("read-only")))
        return QStringLiteral("数据文件夹【%1】不能写入，数据库无法打开，请让运行本程序的用户能写入该文件夹（%2）")
            .arg(folder, driverError);
    if (text.contains(QLatin1String("not a database")) || text.contains(QLatin1String("malformed"))
        || text.contains(QLatin1String("corrupt")))
        return QStringLiteral("数据库文件【%1】已损坏，不是有效的数据库，请从备份恢复（%2）").arg(path, driverError);
    if (text.contains(QLatin1String("unable to open")))
        return QStringLiteral("数据库文件【%1】无法打开，请检查数据文件夹【%2】的读写权限（%3）").arg(path, folder, driverError);
    return QStringLiteral("数据库连接出错，请重试 或者 联系客服（%1：%2）").arg(path, driverError);
}

QString ServerConnectFailure(const DbConnectParams &params, const QString &driverError)
{
    // The driver's text comes in several lines and names the server once
    // more; the label shows the reason in one paragraph.
    static const QRegularExpression server(QStringLiteral("^connection to server at \"[^\"]*\"( \\([^)]*\\))?, port \\d+ failed: "));
    QString why = driverError.simplified();
    why.remove(server);
    why.remove(QStringLiteral(" QPSQL: Unable to connect"));
    return QStringLiteral("无法连接数据库服务器 %1:%2（%3）").arg(params.host).arg(params.port).arg(why.trimmed());
}

const QString kPriceRightKey = QStringLiteral("9c1e08bf6d2p");
const QString kStockRightKey = QStringLiteral("9c1e08bf6d2q");
const QString kRightGranted = QStringLiteral("e81b-04dc-92a6");
const QString kRightDenied = QStringLiteral("7d20-b19e-c4a8");

const QStringList &ServerKeys()
{
    static const QStringList keys = {QStringLiteral("服务器名称"), QStringLiteral("数据库名称"), QStringLiteral("登录名"),
                                     QStringLiteral("密码")};
    return keys;
}

DbConnectParams ServerConnectParams(const IniSettings &ini)
{
    QStringList values;
    for (const QString &key : ServerKeys())
        values << ini.Read(key);
    if (values.join(QString()).isEmpty())
        values = ServerDefaults();
    QString host = values.at(0), database = values.at(1), user = values.at(2), password = values.at(3);
    if (database.trimmed().isEmpty())
        database = QStringLiteral("VERUVO");
    DbConnectParams p;
    p.kind = DbKind::Mssql;
    host = host.trimmed();
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const int port = host.mid(colon + 1).toInt(&ok);
        if (ok && port > 0 && port < 65536) {
            p.port = port;
            host.truncate(colon);
        }
    }
    if (host.compare(QLatin1String("local"), Qt::CaseInsensitive) == 0)
        host = QStringLiteral("127.0.0.1");
    p.host = host;
    p.database = database;
    p.user = user;
    p.password = password;
    return p;
}

void InitSession(LoginSession &session)
{
    const IniSettings ini;
    InitSession(session, ini);
}

void InitSession(LoginSession &session, const IniSettings &ini)
{
    session.DbKind = DbKindName(DbKindFromName(ini.Read(QStringLiteral("DbKind"), QStringLiteral("DB_ACCESS"))));
    session.VersionLabel = session.DbKind == QLatin1String("DB_MSSQL")
        ? QStringLiteral("版本号：VKT.net-8.3.3.7 家电版")
        : QStringLiteral("版本号：VKT-8.3.3.7 家电版");
    session.CurrentEmployee = QStringLiteral(" ");
    session.ColumnCaptions.clear();
    for (int n = 1; n <= 11; ++n)
        session.ColumnCaptions << ini.Read(QStringLiteral("inf%1").arg(n), ProductColumns().at(n - 1));
    session.CustomerColumnNames = CustomerColumns();
}

void ResetSessionOnShow(LoginSession &session)
{
    session.DbConnected = 0;
    session.LoggedIn = false;
}

LoginResult RunLogin(LoginSession &s, const QString &name, const QString &password, const LoginStatus &status)
{
    Say(status, QString());
    const QString number = TrimControl(name);
    const QString typed = TrimControl(password);
    if (number.isEmpty())
        return Fail(LoginOutcome::EmptyName, QStringLiteral("用户名不能为空！"), status);
    if (typed.isEmpty())
        return Fail(LoginOutcome::EmptyPassword, QStringLiteral("密码不能为空！"), status);

    IniSettings ini;
    if (s.DbConnected == 0) {
        Say(status, QStringLiteral("正在连接数据库..."));
        QString warning;
        if (!Connect(s, ini, &warning))
            return Fail(LoginOutcome::ConnectFailed, warning, status);
        s.DbConnected = 1;
    }
    DbGateway &db = s.Db();

    s.PriceRight = ReadRight(db, kPriceRightKey);
    s.StockRight = ReadRight(db, kStockRightKey);

    // The number is a bound value matched with "=": "%" or "_" finds only itself.
    DbResult r = db.Exec(QStringLiteral("SELECT 员工编号, 密码 FROM YG WHERE 员工编号 = ?"), {number});
    if (!r.Ok())
        throw std::runtime_error(r.errorText.toStdString());
    const bool found = r.Next();
    const QString storedNumber = found ? r.Text(QStringLiteral("员工编号")) : QString();
    const QString storedRaw = found ? r.Text(QStringLiteral("密码")) : QString();
    const QString stored = found ? TrimControl(storedRaw) : DummyHash();
    r.query.finish();
    // An older YG holds passwords in the clear.
    const bool hashed = LooksLikePasswordHash(stored);
    bool matches = VerifyPassword(typed, hashed ? stored : DummyHash());
    if (!hashed) // the hash above was only so that this check takes as long
        matches = MatchesPlainPassword(typed, stored);
    if (!matches || !found)
        return Fail(LoginOutcome::Mismatch, QStringLiteral("密码与用户名不匹配，请重新输入！"), status);
    if (!hashed) {
        // From its first login on, that employee's password is kept as a hash
        // only.  Should the update fail, its outcome is in the log and the
        // login goes on: the password still matches the next time.
        db.Exec(QStringLiteral("UPDATE YG SET 密码 = ? WHERE 员工编号 = ? AND 密码 = ?"),
                {HashPassword(typed), storedNumber, storedRaw});
    }

    s.CurrentEmployee = storedNumber;
    if (s.CurrentEmployee == QLatin1String("01")) {
        s.PriceRight = QStringLiteral("show");
        s.StockRight = QStringLiteral("show");
    }

    Say(status, QStringLiteral("正在初始化相关配置..."));
    s.CustomerPickMode = QStringLiteral("NOR");
    s.StorePickMode = QStringLiteral("NOR");
    ReadSendBackColumns(s, ini);
    s.BarcodeLength = ReadBarcodeLength(ini);
    s.BarcodeStart = ReadBarcodeStart(ini);
    SetViewSql(s);

    Say(status, QStringLiteral("正在检验数据库..."));
    QString warning;
    if (!RunSchemaUpgrade(s, &warning))
        return Fail(LoginOutcome::UpgradeFailed, warning, status);

    Say(status, QString());
    s.LoggedIn = true;
    LoginResult done{LoginOutcome::LoggedIn, QString()};
    if (!s.PostingRefusal.isEmpty())
        done.notice = QStringLiteral("数据库中有无法合并的重复记录，唯一索引未能建立：\n%1\n"
                                     "修复之前，终端上传的单据一律拒收（数据留在终端上，不会丢失），请联系客服。")
                          .arg(s.PostingRefusal);
    return done;
}

} // namespace vkt
