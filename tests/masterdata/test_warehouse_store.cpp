// The warehouse list and editor's statements on both database kinds.
#include "commit_cut_proxy.h"
#include "core/commit_failure_text.h"
#include "core/gbk.h"
#include "masterdata/warehouse_store.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;

namespace
{
// STORE as "name|address" lines, in key order.
QStringList Rows(DbGateway &db)
{
    // Ordering by the 编号 key makes the rows come out in insertion order, which is why every
    // expected list starts with CK001 and then 北仓, the order init() inserts them.
    DbResult r = db.Exec("SELECT 仓库, 地址 FROM STORE ORDER BY 编号");
    QStringList out;
    while (r.Next())
        out << r.Text("仓库") + "|" + r.Text("地址");
    return out;
}

// Returns the 编号 of the first row whose name matches exactly, or 0 when there is none. The tests
// turn it into the id that SaveWarehouse and DeleteWarehouse take; remove() passes 0 itself for
// "no current row".
qint64 KeyOf(DbGateway &db, const QString &name)
{
    DbResult r = db.Exec("SELECT 编号 FROM STORE WHERE 仓库 = ?", {name});
    return r.Next() ? r.Value(0).toLongLong() : 0;
}
} // namespace

// Every data function goes through test::KindRows, which fills the kind column. Each body then
// reads that kind back and runs on the matching database from dbs_, so every case is checked on
// each opened kind.
class WarehouseStoreTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void save_data();
    void save();
    void editOverTerminalUpload_data();
    void editOverTerminalUpload();
    void remove_data();
    void remove();
    void search_data();
    void search();
    void checks_data();
    void checks();
    void writeWhoseCommitAnswerIsLost_data();
    void writeWhoseCommitAnswerIsLost();

  private:
    // The reference stays owned by dbs_ for the whole run; slots never close or replace it.
    DbGateway &Db(int kind) { return dbs_.At(kind); }
    test::FreshDatabases dbs_;
};

void WarehouseStoreTest::initTestCase()
{
    QString error;
    // If any database fails to open, the run stops here with its reason, before any slot touches
    // STORE.
    QVERIFY2(dbs_.Open(&error), qPrintable(error));
}

// Every case starts from the fresh table: CK001 with a one-space address,
// and a second warehouse with a stock row under its name.
void WarehouseStoreTest::init()
{
    // CK001 goes in before 北仓, so it gets the lower key and Rows lists it first. KC is emptied
    // before its single 北仓 stock row is added back, so remove() can count exactly one.
    for (const auto &[kind, db] : dbs_.All()) {
        QVERIFY(db->Exec("DELETE FROM STORE").Ok());
        QVERIFY(db->Exec("INSERT INTO STORE(仓库,地址) VALUES('CK001',' ')").Ok());
        QVERIFY(db->Exec("DELETE FROM KC").Ok());
        QVERIFY(db->Exec("INSERT INTO STORE(仓库,地址) VALUES('北仓','北京路')").Ok());
        // This stock row shares 北仓's name so remove() can show that the warehouse and its stock
        // are handled separately.
        QVERIFY(db->Exec("INSERT INTO KC(条码,入库数量,出库数量,仓库,库存) VALUES('P1',1,0,'北仓',1)").Ok());
    }
}

void WarehouseStoreTest::save_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QString>("editing"); // the warehouse the editor was opened on; empty: new
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("rows");
    using O = WarehouseSaveOutcome;
    using L = QStringList;
    // This is the table as init() leaves it. Every refused or failed save must leave exactly these
    // two rows.
    const L before = {"CK001| ", "北仓|北京路"};
    // The success text begins with a space and is compared exactly, space included.
    const QString saved = " 保存成功！";
    test::KindRows("new", QString("02"), QString(), QString("南仓"), QString("南京路"), int(O::Saved), saved,
                   before + L{"南仓|南京路"});
    test::KindRows("new duplicate", QString("02"), QString(), QString("CK001"), QString(), int(O::Duplicate),
                   QString("仓库 CK001 已存在，请重新输入！"), before);
    // The name is trimmed before the duplicate test, so it collides with 北仓. The message uses the
    // text as typed: "仓库 " + "  北仓 " + " 已存在…" gives three spaces before 北仓 and two after.
    test::KindRows("new trimmed, message as typed", QString("02"), QString(), QString("  北仓 "), QString(),
                   int(O::Duplicate), QString("仓库   北仓  已存在，请重新输入！"), before);
    // Trimming gives the stored name 南仓. An all-blank address is stored as one space, the same
    // form init() uses for CK001.
    test::KindRows("new blank address is one space", QString("02"), QString(), QString(" 南仓 "), QString("   "),
                   int(O::Saved), saved, before + L{"南仓| "});
    test::KindRows("quotes are stored", QString("02"), QString(), QString("O'Brien"), QString("1 'A' St"),
                   int(O::Saved), saved, before + L{"O'Brien|1 'A' St"});
    // These three rows together show the duplicate test is literal on every kind. % and _ act as
    // no wildcards, and ck001 differs from CK001 by case, so each is saved beside CK001.
    test::KindRows("duplicate test is exact: percent", QString("02"), QString(), QString("CK%"), QString(),
                   int(O::Saved), saved, before + L{"CK%| "});
    test::KindRows("duplicate test is exact: case", QString("02"), QString(), QString("ck001"), QString(),
                   int(O::Saved), saved, before + L{"ck001| "});
    test::KindRows("duplicate test is exact: underscore", QString("02"), QString(), QString("CK00_"), QString(),
                   int(O::Saved), saved, before + L{"CK00_| "});
    test::KindRows("empty name", QString("02"), QString(), QString("  "), QString(), int(O::EmptyName),
                   QString("仓库 不能为空！"), before);
    test::KindRows("name with a dash", QString("02"), QString(), QString("A-B"), QString(), int(O::BadName),
                   QString("输入的仓库名称不能出现 , - | 这三个符号"), before);
    test::KindRows("address with a comma", QString("02"), QString(), QString("南仓"), QString("a,b"),
                   int(O::BadAddress), QString("输入的地址不能出现 ,号"), before);
    // Employee 01 edits the row found by name. The empty address is again stored as one space,
    // giving 东仓| .
    test::KindRows("edit", QString("01"), QString("北仓"), QString("东仓"), QString(""), int(O::Saved), saved,
                   L{"CK001| ", "东仓| "});
    // Renaming 北仓 onto an existing name is saved, leaving two CK001 rows. Only the new-warehouse
    // cases above meet the duplicate check.
    test::KindRows("rename onto another is accepted", QString("01"), QString("北仓"), QString("CK001"), QString("x"),
                   int(O::Saved), saved, L{"CK001| ", "CK001|x"});
    // Employee 02 may add, as the earlier rows show, but an edit by 02 is refused and nothing
    // changes.
    test::KindRows("edit by a sub-account", QString("02"), QString("北仓"), QString("东仓"), QString(), int(O::Refused),
                   QString("当前登陆账号 没有编辑的权限!"), before);
}

void WarehouseStoreTest::save()
{
    QFETCH(int, kind);
    QFETCH(QString, employee);
    QFETCH(QString, editing);
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(QStringList, rows);
    DbGateway &db = Db(kind);
    // An empty editing value means a new warehouse, so the id is empty. Otherwise the key is
    // looked up in the same database the save will run on.
    const QString id = editing.isEmpty() ? QString() : QString::number(KeyOf(db, editing));
    const WarehouseSaveResult r = SaveWarehouse(db, employee, name, address, id);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.message, message);
    // Rows returns the whole table, so a stray insert or a missed update shows as a list mismatch.
    QCOMPARE(Rows(db), rows);
}

void WarehouseStoreTest::editOverTerminalUpload_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("meanwhile"); // a terminal's write between open and save
    QTest::addColumn<QString>("name");      // as typed; 北仓|北京路 was shown
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("rows");
    using O = WarehouseSaveOutcome;
    using L = QStringList;
    // stale is the text returned when the stored row no longer matches what the editor displayed.
    const QString saved = " 保存成功！", stale = "数据已被修改，请重新查询";
    // The terminal changes only the address, leaving the name the editor opened.
    const QString upload = "UPDATE STORE SET 地址 = '南京路' WHERE 仓库 = '北仓'";
    // The user renamed the warehouse but left the address as shown. The save writes the name, and
    // the terminal's 南京路 survives: 东仓|南京路.
    test::KindRows("the uploaded address stays", upload, QString("东仓"), QString("北京路"), int(O::Saved), saved,
                   L{"CK001| ", "东仓|南京路"});
    // The user and the terminal both changed the address. The save reports Changed and keeps the
    // terminal's value instead of overwriting it.
    test::KindRows("the same address changed meanwhile", upload, QString("北仓"), QString("西京路"), int(O::Changed),
                   stale, L{"CK001| ", "北仓|南京路"});
    // If the row is gone, the save reports Changed and does not insert it again.
    test::KindRows("deleted meanwhile", QString("DELETE FROM STORE WHERE 仓库 = '北仓'"), QString("东仓"),
                   QString("北京路"), int(O::Changed), stale, L{"CK001| "});
    // An empty meanwhile means no terminal write. The name is 51 copies of one double-byte
    // character, one over the 50-character limit, and is refused before any write.
    test::KindRows("a name longer than the column", QString(), QString(51, QChar(0x4ED3)), QString("北京路"),
                   int(O::BadName), QString("仓库 超过50个字，不能保存！"), L{"CK001| ", "北仓|北京路"});
    test::KindRows("an address longer than the column", QString(), QString("北仓"), QString(51, 'x'),
                   int(O::BadAddress), QString("地址 超过50个字，不能保存！"), L{"CK001| ", "北仓|北京路"});
}

// The editor opened 北仓 from the list; a terminal's upload lands before 保存.
void WarehouseStoreTest::editOverTerminalUpload()
{
    QFETCH(int, kind);
    QFETCH(QString, meanwhile);
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(QStringList, rows);
    DbGateway &db = Db(kind);
    // The key is read before the terminal's statement runs. In the delete case, id therefore names
    // a row that no longer exists when the save runs.
    const QString id = QString::number(KeyOf(db, "北仓"));
    const QStringList shown{"北仓", "北京路"};
    QStringList typed;
    QString error;
    // TypeOverUpload runs meanwhile on the database and then applies each "index=text" pair to a
    // copy of shown, returning the result in typed. shown is also passed to the save, so it can
    // compare against what the editor displayed.
    QVERIFY2(test::TypeOverUpload(db, meanwhile, shown, {"0=" + name, "1=" + address}, &typed, &error),
             qPrintable(error));
    const WarehouseSaveResult r = SaveWarehouse(db, "01", typed[0], typed[1], id, shown);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.message, message);
    QCOMPARE(Rows(db), rows);
}

void WarehouseStoreTest::remove_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QString>("name"); // empty: no current row
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("rows");
    using O = WarehouseDeleteOutcome;
    // The super account deletes, 02 is refused, and key 0 gives NoRow. In every case the KC row is
    // left.
    test::KindRows("by 01", QString("01"), QString("北仓"), int(O::Deleted), QStringList{"CK001| "});
    test::KindRows("by a sub-account", QString("02"), QString("北仓"), int(O::Refused),
                   QStringList{"CK001| ", "北仓|北京路"});
    test::KindRows("no row", QString("01"), QString(), int(O::NoRow), QStringList{"CK001| ", "北仓|北京路"});
}

void WarehouseStoreTest::remove()
{
    QFETCH(int, kind);
    QFETCH(QString, employee);
    QFETCH(QString, name);
    QFETCH(int, outcome);
    QFETCH(QStringList, rows);
    DbGateway &db = Db(kind);
    // An empty name stands for no current row and passes key 0.
    QCOMPARE(int(DeleteWarehouse(db, employee, name.isEmpty() ? 0 : KeyOf(db, name))), outcome);
    QCOMPARE(Rows(db), rows);
    // Stock under the name stays whatever happened to the warehouse.
    DbResult kc = db.Exec("SELECT COUNT(*) FROM KC WHERE 仓库 = '北仓'");
    QVERIFY(kc.Next());
    QCOMPARE(kc.Value(0).toInt(), 1);
}

void WarehouseStoreTest::search_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QStringList>("names");
    test::KindRows("none", QString(), QString(), QStringList{"CK001", "北仓"});
    // Only 北京路 contains 京. CK001's one-space address does not match.
    test::KindRows("address alone", QString(), QString("京"), QStringList{"北仓"});
    // The two filters combine: "ck" matches only CK001, whose address lacks 京, so nothing is
    // listed.
    test::KindRows("both", QString("ck"), QString("京"), QStringList{});
    // The name filter is trimmed and ignores case, so " ck0 " finds CK001 as part of the name.
    test::KindRows("name ignores case", QString(" ck0 "), QString(), QStringList{"CK001"});
    // The text is searched for as an ordinary warehouse name. It finds none, and no YG columns
    // come back.
    test::KindRows("union lists only warehouses", QString("' UNION SELECT 1, 员工编号, 密码 FROM YG --"), QString(),
                   QStringList{});
}

void WarehouseStoreTest::search()
{
    QFETCH(int, kind);
    QFETCH(QString, store);
    QFETCH(QString, other);
    QFETCH(QStringList, names);
    DbGateway &db = Db(kind);
    // WarehouseSearch only builds the statement and its values for the dialect. The slot runs them
    // itself, so each kind's SQL is executed for real.
    const WarehouseQuery q = WarehouseSearch(db.Dialect(), store, other);
    DbResult r = db.Exec(q.sql, q.values);
    QVERIFY2(r.Ok(), qPrintable(r.errorText));
    QStringList got;
    while (r.Next())
        got << r.Text("仓库");
    QCOMPARE(got, names);
}

void WarehouseStoreTest::checks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("dropped");
    // cut26 is GbkLeft at kWarehouseNameBytes. The ascii row shows that limit: 30 'x' become 26.
    QTest::addColumn<QString>("cut26");
    QTest::newRow("plain") << "北仓"
                           << "北仓"
                           << "北仓";
    // DropNameKeys removes , - and |. GbkLeft leaves them alone, since 7 bytes fit.
    QTest::newRow("keys dropped") << "A,B-C|D"
                                  << "ABCD"
                                  << "A,B-C|D";
    // 13 double-byte characters make exactly 26 bytes and fit whole.
    QTest::newRow("13 double-byte fit") << QString(13, QChar(0x4ED3)) << QString(13, QChar(0x4ED3))
                                        << QString(13, QChar(0x4ED3));
    // 'a' plus 13 double-byte characters is 27 bytes. GbkLeft drops the whole last character
    // rather than split it, keeping 1 + 24 = 25 bytes.
    QTest::newRow("never half a character")
        << "a" + QString(13, QChar(0x4ED3)) << "a" + QString(13, QChar(0x4ED3)) << "a" + QString(12, QChar(0x4ED3));
    QTest::newRow("ascii") << QString(30, 'x') << QString(30, 'x') << QString(26, 'x');
}

void WarehouseStoreTest::checks()
{
    QFETCH(QString, typed);
    QFETCH(QString, dropped);
    QFETCH(QString, cut26);
    QCOMPARE(DropNameKeys(typed), dropped);
    QCOMPARE(GbkLeft(typed, kWarehouseNameBytes), cut26);
}

// PostgreSQL: the connection goes at the write's COMMIT.  "保存失败" or a
// failed delete only when nothing was written; a write that may have gone
// through says so.
void WarehouseStoreTest::writeWhoseCommitAnswerIsLost_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("reachesServer");  // the COMMIT gets to the server, which commits
    QTest::addColumn<bool>("serverAfter");    // the server can be asked afterwards
    QTest::addColumn<QStringList>("written"); // STORE when the COMMIT went through
    // AddCommitCutRows adds this job's rows with the columns above. written is what STORE must
    // hold when the COMMIT reached the server.
    const struct {
        const char *job;
        QStringList written;
    } jobs[] = {
        {"add", {"CK001| ", "北仓|北京路", "南仓|南京路"}},
        {"edit", {"CK001| ", "北仓|新地址"}},
        {"edit of the changed fields", {"CK001| ", "北仓|新地址"}},
        {"delete", {"CK001| "}},
    };
    for (const auto &j : jobs)
        test::AddCommitCutRows(QString(j.job), j.written);
}

void WarehouseStoreTest::writeWhoseCommitAnswerIsLost()
{
    QFETCH(QString, job);
    QFETCH(bool, reachesServer);
    QFETCH(bool, serverAfter);
    QFETCH(QStringList, written);
    // Without the server-backed kind, this case is skipped.
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    DbGateway &direct = Db(int(DbKind::Mssql));
    // before and the key are read over the direct connection, which the proxy never cuts, so they
    // give the real table state.
    const QStringList before = Rows(direct);
    const QString id = QString::number(KeyOf(direct, "北仓"));
    // The proxy forwards to the direct connection's port. desk opens through it, so only desk's
    // connection is cut.
    test::CommitCutProxy proxy(direct.Params().port);
    DbGateway desk;
    QString error;
    QVERIFY2(proxy.Open(desk, direct.Params(), &error), qPrintable(error));
    // Arm decides whether the COMMIT reaches the server, and whether the server can still be asked
    // afterwards.
    proxy.Arm(reachesServer, serverAfter);
    bool ok = false;
    bool unknown = false; // the outcome the job reports as not known
    if (job == "delete") {
        QString message;
        const WarehouseDeleteOutcome o = DeleteWarehouse(desk, "01", id.toLongLong(), &message);
        ok = o == WarehouseDeleteOutcome::Deleted;
        unknown = o == WarehouseDeleteOutcome::Unknown;
        // Unknown must come with exactly CommitUnknownText, and that text only with Unknown.
        QCOMPARE(unknown, message == CommitUnknownText());
    } else {
        // The three save paths are a new warehouse (empty id), a full edit by id, and an edit that
        // passes the shown fields.
        const WarehouseSaveResult r = job == "add" ? SaveWarehouse(desk, "01", "南仓", "南京路", QString())
                                      : job == "edit"
                                          ? SaveWarehouse(desk, "01", "北仓", "新地址", id)
                                          : SaveWarehouse(desk, "01", "北仓", "新地址", id, {"北仓", "北京路"});
        ok = r.outcome == WarehouseSaveOutcome::Saved;
        // Any failure other than the unknown-outcome text must be the plain save-failed message.
        unknown = !ok && r.message == CommitUnknownText();
        if (!ok && !unknown)
            QCOMPARE(r.message, QString(" 发生错误，保存失败！"));
    }
    // Exactly one cut proves the connection went at the write's COMMIT and at no other step.
    QCOMPARE(proxy.cut.load(), 1);
    // STORE matches written exactly when the COMMIT reached the server. If it did not, neither ok
    // nor unknown may be set.
    QCOMPARE(Rows(direct), reachesServer ? written : before);
    QCOMPARE(ok, reachesServer && serverAfter);
    // Success needs the COMMIT to arrive and the answer to come back. An arrived COMMIT with an
    // unreachable server must be reported as unknown, not as a failure.
    QCOMPARE(unknown, reachesServer && !serverAfter);
}

QTEST_GUILESS_MAIN(WarehouseStoreTest)
#include "test_warehouse_store.moc"
