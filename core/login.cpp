#include "login.h"

#include "core/barcode_cut.h"
#include "core/ini_settings.h"
#include "core/schema_upgrade.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "db/password_hash.h"

#include <QFile>
#include <stdexcept>

namespace vkt {

namespace {

const QString kPriceRightKey = QStringLiteral("9c1e08bf6d2p");
const QString kStockRightKey = QStringLiteral("9c1e08bf6d2q");
const QString kRightMarker = QStringLiteral("e81b-04dc-92a6");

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
    if (r.Next() && TrimControl(r.Text(QStringLiteral("注册码"))) == kRightMarker)
        return QStringLiteral("show");
    return QStringLiteral("unshow");
}

// The PostgreSQL server of kind DB_MSSQL from the four [Sys] keys.  When all
// four are empty their defaults are written back and used.
DbConnectParams ServerParams(IniSettings &ini)
{
    const QString hostKey = QStringLiteral("服务器名称"), dbKey = QStringLiteral("数据库名称"),
                  userKey = QStringLiteral("登录名"), passKey = QStringLiteral("密码");
    QString host = ini.Read(hostKey), database = ini.Read(dbKey), user = ini.Read(userKey),
            password = ini.Read(passKey);
    if (host.isEmpty() && database.isEmpty() && user.isEmpty() && password.isEmpty()) {
        host = QStringLiteral("local");
        database = QStringLiteral("VERUVO");
        user = QStringLiteral("sa");
        password = QStringLiteral("604827");
        ini.WriteMany({{hostKey, host}, {dbKey, database}, {userKey, user}, {passKey, password}});
    }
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

// Connects by DbKind; on failure returns false with the warning-label text.
bool Connect(LoginSession &s, IniSettings &ini, QString *warning)
{
    DbGateway &db = s.Db();
    if (DbKindFromName(s.DbKind) == DbKind::Mssql) {
        const DbConnectParams p = ServerParams(ini);
        db.Close();
        QString error;
        if (!db.Open(p, &error)) {
            // The driver's own message; it names host, port, database and user, never the password.
            *warning = error;
            db.Close();
            return false;
        }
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
    if (!db.Open(p)) {
        *warning = QStringLiteral("数据库连接出错，请重试 或者 联系客服");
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
    const QString storedHash = found ? TrimControl(r.Text(QStringLiteral("密码"))) : DummyHash();
    r.query.finish();
    if (!VerifyPassword(typed, storedHash) || !found)
        return Fail(LoginOutcome::Mismatch, QStringLiteral("密码与用户名不匹配，请重新输入！"), status);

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
    return {LoginOutcome::LoggedIn, QString()};
}

} // namespace vkt
