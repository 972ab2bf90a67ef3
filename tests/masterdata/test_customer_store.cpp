// The customer list, editor and import without their windows, on both
// database kinds: search, delete, pinyin initials, save, import, export.
#include "commit_cut_proxy.h"
#include "core/commit_failure_text.h"
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/number_format.h"
#include "core/session.h"
#include "core/spreadsheet_reader.h"
#include "db/dialect.h"
#include "db/gateway.h"
#include "db/schema.h"
#include "masterdata/customer_store.h"
#include "test_support.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <xlsxwriter.h>

using namespace vkt;
using namespace vkt::test;

namespace
{
// The captions of KH in the order the field lists of these tests use: 0 number, 1 contact, 2
// initials, 3 company, 5 phone, 6 address, 11 备注二.
const QStringList kNames = CustomerColumns();

// KH as "number|contact|initials|company|phone" lines, in key order.
QStringList Rows(DbGateway &db)
{
    // A stored NULL shows as "NULL" and an empty text as nothing, which lets the expected rows
    // tell the two apart.
    return DumpRows(db, "SELECT 客户编号, 联系人, 拼音码, 公司名称, 联系电话 FROM KH ORDER BY 编号");
}

// 0 when no customer has the number; the tests pass 0 as "no row".
qint64 KeyOf(DbGateway &db, const QString &number)
{
    DbResult r = db.Exec("SELECT 编号 FROM KH WHERE 客户编号 = ?", {number});
    return r.Next() ? r.Value(0).toLongLong() : 0;
}

// QStringList(12) gives twelve empty fields. The initials come from the trimmed contact, as the
// editor fills them.
QStringList Fields(const QString &number, const QString &contact, const QString &company,
                   const QString &phone = QString())
{
    QStringList f(12);
    f[0] = number;
    f[1] = contact;
    f[2] = PinyinInitials(contact.trimmed());
    f[3] = company;
    f[5] = phone;
    return f;
}

// A worksheet "Sheet1" of strings; a cell "#n" is written as the number n.
bool WriteSheet(const QString &path, const QList<QStringList> &rows)
{
    // "#1001" is written as the number 1001, so import tests can check numeric cells read as text.
    // Empty cells are not written at all.
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Sheet1");
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString &v = rows[r][c];
            if (v.startsWith('#'))
                worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), v.mid(1).toDouble(), nullptr);
            else if (!v.isEmpty())
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), v.toUtf8().constData(), nullptr);
        }
    // Nothing reaches the disk until the workbook is closed, so the result of the close is the
    // result of the write.
    return workbook_close(wb) == LXW_NO_ERROR;
}
} // namespace

class CustomerStoreTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void initials_data();
    void initials();
    void hanziInitial_data();
    void hanziInitial();
    void search_data();
    void search();
    void remove_data();
    void remove();
    void save_data();
    void save();
    void editOverTerminalUpload_data();
    void editOverTerminalUpload();
    void renameOntoTakenNumber_data();
    void renameOntoTakenNumber();
    void failedEditKeepsOld_data();
    void failedEditKeepsOld();
    void import_data();
    void import();
    void importWithoutSecondConnection_data();
    void importWithoutSecondConnection();
    void importRoundTrip_data();
    void importRoundTrip();
    void importXlsFixture_data();
    void importXlsFixture();
    void importRowFailure_data();
    void importRowFailure();
    void exportReadBack_data();
    void exportReadBack();
    void writeWhoseCommitAnswerIsLost_data();
    void writeWhoseCommitAnswerIsLost();

  private:
    // The database of one kind from the shared set; every data row picks one through its kind
    // column.
    DbGateway &Db(int kind) { return dbs_.At(kind); }
    // Opened once in initTestCase and reseeded before each row by init.
    FreshDatabases dbs_;
    // Holds the sheets and exports every case writes, and is removed when the test ends.
    QTemporaryDir dir_;
};

void CustomerStoreTest::initTestCase()
{
    QString error;
    QVERIFY2(dbs_.Open(&error), qPrintable(error));
}

namespace
{
// Every case starts from four customers; "A%B" holds a wildcard in its number.
bool SeedCustomers(DbGateway &db)
{
    // Deletes first, so each row starts with exactly these four. Keys are given by the database in
    // insert order, so ordering by key gives C001, C002, C010, A%B. The phone is never set, hence
    // the NULL in the expected rows. && stops at the first failing statement.
    bool ok = db.Exec("DELETE FROM KH").Ok();
    for (const QStringList &r : QList<QStringList>{{"C001", "张三", "ZS", "海尔电器"},
                                                   {"C002", "李四", "LS", "美的集团"},
                                                   {"C010", "王五", "WW", "格力电器"},
                                                   {"A%B", "赵六", "ZL", "100%电器"}})
        ok = ok && db.Exec("INSERT INTO KH(客户编号,联系人,拼音码,公司名称) VALUES(?,?,?,?)", {r[0], r[1], r[2], r[3]}).Ok();
    return ok;
}
} // namespace

void CustomerStoreTest::init()
{
    // Runs before every data row of every case, on each database kind.
    for (const auto &[kind, db] : dbs_.All())
        QVERIFY(SeedCustomers(*db));
}

void CustomerStoreTest::initials_data()
{
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("initials");
    QTest::newRow("two characters") << "张三" << "ZS";
    QTest::newRow("怡 has its own letter") << "王怡" << "WY";
    QTest::newRow("inner space and Latin kept") << "李四 Li" << "LS Li";
    QTest::newRow("ASCII then Chinese") << "ABC公司" << "ABCGS";
    // The second character yields no letter, so only "Z" remains.
    QTest::newRow("level-2 character has none") << "张鑫" << "Z";
    QTest::newRow("所长") << "所长" << "SC";
    QTest::newRow("学生") << "学生" << "XS";
    QTest::newRow("blanks around") << "  张三 \t" << "ZS";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks only") << "   " << "";
    QTest::newRow("digits and punctuation") << "No.1 店" << "No.1 D";
    // 丂 is GBK 81 40: its second byte is printable, its first pairs with
    // the next high byte; 张 (D5 C5) then leaves C5 alone at the end.
    QTest::newRow("trailing lone byte dropped") << "丂张" << "@";
    QTest::newRow("lone byte only") << "丂" << "@";
}

void CustomerStoreTest::initials()
{
    QFETCH(QString, contact);
    QFETCH(QString, initials);
    QCOMPARE(PinyinInitials(contact), initials);
}

void CustomerStoreTest::hanziInitial_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("letter");
    // The code holds the character's two bytes, high byte first. The rows sit at the edges of
    // letter ranges and at letters that are skipped; 0 means no letter.
    QTest::newRow("below the table") << 0xB0A0 << 0;
    QTest::newRow("A first") << 0xB0A1 << int('A');
    QTest::newRow("A last") << 0xB0C4 << int('A');
    QTest::newRow("B first") << 0xB0C5 << int('B');
    QTest::newRow("H last, no I") << 0xBBF6 << int('H');
    QTest::newRow("J first") << 0xBBF7 << int('J');
    QTest::newRow("O last") << 0xC5BD << int('O');
    QTest::newRow("T last, no U V") << 0xCDD9 << int('T');
    QTest::newRow("Z last") << 0xD7F9 << int('Z');
    QTest::newRow("past Z") << 0xD7FA << 0;
    QTest::newRow("怡") << 0xE2F9 << int('Y');
    QTest::newRow("level 2 other") << 0xF6CE << 0;
}

void CustomerStoreTest::hanziInitial()
{
    QFETCH(int, code);
    QFETCH(int, letter);
    QByteArray hz;
    // 0xB0A1 becomes the bytes B0 then A1.
    hz.append(char(code >> 8)).append(char(code & 0xFF));
    QCOMPARE(int(HanziInitial(hz)), letter);
    // One byte alone never yields a letter.
    QCOMPARE(int(HanziInitial(hz.left(1))), 0);
}

void CustomerStoreTest::search_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    using L = QStringList;
    // KindRows supplies the kind column itself. entry picks the column the text is searched in: 0
    // contact, 1 initials, 2 company; found is in key order.
    KindRows("both empty: every customer", QString(), 2, QString(), L{"C001", "C002", "C010", "A%B"});
    KindRows("number in full", QString("C001"), 2, QString(), L{"C001"});
    // The blanks are trimmed and the trailing % is a wildcard: C001 and C002 begin with "C00",
    // while C010 does not.
    KindRows("number with trailing %", QString(" C00% "), 2, QString(), L{"C001", "C002"});
    // "_" stands for one character: "C0_0" finds only C010.
    KindRows("number typed with _", QString("C0_0"), 2, QString(), L{"C010"});
    KindRows("company contains", QString(), 2, QString("电器"), L{"C001", "C010", "A%B"});
    // A % typed in the text is a plain character, so "0%" is found only in "100%电器".
    KindRows("typed % is a character", QString(), 2, QString("0%"), L{"A%B"});
    KindRows("contact column", QString(), 0, QString("李"), L{"C002"});
    KindRows("initials ignore case", QString(), 1, QString("zs"), L{"C001"});
    KindRows("both with AND", QString("C0%"), 2, QString("电器"), L{"C001", "C010"});
    // Entry 11 names no column, so the text adds no condition and every customer is found.
    KindRows("entry outside the list adds nothing", QString(), 11, QString("电器"),
             L{"C001", "C002", "C010", "A%B"});
    // The quote travels as a bound value: no match and no SQL error.
    KindRows("quote is a value", QString("C'"), 2, QString(), L{});
}

void CustomerStoreTest::search()
{
    QFETCH(int, kind);
    QFETCH(QString, number);
    QFETCH(int, entry);
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    DbGateway &db = Db(kind);
    const CustomerQuery q = CustomerSearch(db.Dialect(), number, entry, text);
    // Neither typed value may appear in the SQL text; both must arrive in q.values.
    QVERIFY(!q.sql.contains("电器") && !q.sql.contains("C0"));
    // One WHERE exactly when there is a value, and one AND only when both number and text give a
    // condition.
    QCOMPARE(q.sql.count("WHERE"), q.values.isEmpty() ? 0 : 1);
    QCOMPARE(q.sql.count(" AND "), q.values.size() > 1 ? 1 : 0);
    QStringList got;
    DbResult r = db.Exec(q.sql + " ORDER BY 编号", q.values);
    QVERIFY2(r.Ok(), qPrintable(r.errorText));
    while (r.Next())
        got << r.Text("客户编号");
    QCOMPARE(got, found);
}

void CustomerStoreTest::remove_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QString>("number"); // the row deleted; empty: no row (key 0)
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("left");
    using O = CustomerDeleteOutcome;
    // Employee "01" may delete and "02" is refused, leaving all four rows; a key of 0 gives NoRow.
    KindRows("01 deletes one row", QString("01"), QString("A%B"), int(O::Deleted), 3);
    KindRows("another employee is refused", QString("02"), QString("C001"), int(O::Refused), 4);
    KindRows("no current row", QString("01"), QString(), int(O::NoRow), 4);
}

void CustomerStoreTest::remove()
{
    QFETCH(int, kind);
    QFETCH(QString, employee);
    QFETCH(QString, number);
    QFETCH(int, outcome);
    QFETCH(int, left);
    DbGateway &db = Db(kind);
    // An empty number stands for the key 0, i.e. no current row.
    QCOMPARE(int(DeleteCustomer(db, employee, number.isEmpty() ? 0 : KeyOf(db, number))), outcome);
    QCOMPARE(Rows(db).size(), left);
    if (outcome == int(CustomerDeleteOutcome::Deleted))
        QCOMPARE(KeyOf(db, number), 0);
}

void CustomerStoreTest::save_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("editing"); // the customer the editor was opened on; empty: new
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("rows");
    using O = CustomerSaveOutcome;
    using L = QStringList;
    const L before = {"C001|张三|ZS|海尔电器|NULL", "C002|李四|LS|美的集团|NULL", "C010|王五|WW|格力电器|NULL",
                      "A%B|赵六|ZL|100%电器|NULL"};
    // Empty fields are checked in the order number, contact, company, so all empty reports field
    // 0. field is -1 once saved.
    KindRows("all empty: the number first", QString(), Fields("", "", ""), int(O::EmptyField), 0,
             QString("客户编号 不能为空！"), before);
    KindRows("then the contact", QString(), Fields("C9", "", ""), int(O::EmptyField), 1, QString("联系人 不能为空！"),
             before);
    KindRows("then the company", QString(), Fields("C9", "孙七", ""), int(O::EmptyField), 3,
             QString("公司名称 不能为空！"), before);
    // " C002" is trimmed before the duplicate check, and the message names the trimmed number.
    KindRows("duplicate number refused", QString(), Fields(" C002", "孙七", "某店"), int(O::Duplicate), 0,
             QString("客户编号 C002 已存在，请重新输入！"), before);
    // "%" is taken as its own number, not as matching every customer, so it is saved; its initials
    // SQ come from the contact.
    KindRows("a % number is only itself", QString(), Fields("%", "孙七", "某店", "123"), int(O::Saved), -1,
             QString(" 保存成功！"), before + L{"%|孙七|SQ|某店|123"});
    // Number and company are trimmed, the contact keeps its leading blank, and 32 ones in the
    // phone are cut to 30.
    KindRows("new: contact kept as typed, phone cut to 30 bytes", QString(),
             Fields(" C9 ", " 孙七", " 某店 ", QString(32, '1')), int(O::Saved), -1, QString(" 保存成功！"),
             before + L{"C9| 孙七|SQ|某店|" + QString(30, '1')});
    // 26 bytes at two bytes per character keeps 13 characters, while the initials keep all 14
    // letters of the typed contact.
    KindRows("contact cut to 26 bytes at a character", QString(), Fields("C9", "一二三四五六七八九十一二三四", "某店"),
             int(O::Saved), -1, QString(" 保存成功！"), before + L{"C9|一二三四五六七八九十一二三|YESSWLQBJSYESS|某店|"});
    // The edit keeps the number but gets a new key, so C002 moves to the end in key order; its
    // NULL phone becomes "5".
    KindRows("edit keeps the number, new key", QString("C002"), Fields("C002", "李四", "美的电器", "5"), int(O::Saved),
             -1, QString(" 保存成功！"),
             L{"C001|张三|ZS|海尔电器|NULL", "C010|王五|WW|格力电器|NULL", "A%B|赵六|ZL|100%电器|NULL",
               "C002|李四|LS|美的电器|5"});
}

void CustomerStoreTest::save()
{
    QFETCH(int, kind);
    QFETCH(QString, editing);
    QFETCH(QStringList, fields);
    QFETCH(int, outcome);
    QFETCH(int, field);
    QFETCH(QString, message);
    QFETCH(QStringList, rows);
    DbGateway &db = Db(kind);
    // A new customer passes an empty key text; an edit passes its old key.
    const qint64 oldKey = editing.isEmpty() ? 0 : KeyOf(db, editing);
    const CustomerSaveResult r = SaveCustomer(db, fields, editing.isEmpty() ? QString() : QString::number(oldKey), kNames);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.field, field);
    QCOMPARE(r.message, message);
    QCOMPARE(Rows(db), rows);
    // An edit writes the customer under a new key.
    if (oldKey)
        QVERIFY(KeyOf(db, editing) != oldKey);
}

void CustomerStoreTest::editOverTerminalUpload_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("before");    // a statement before the editor opens C002
    QTest::addColumn<QString>("meanwhile"); // a terminal's write between open and save
    QTest::addColumn<QStringList>("changes"); // field=text typed over what was shown
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("row"); // C002 afterwards; empty: none
    using O = CustomerSaveOutcome;
    using L = QStringList;
    const QString saved = " 保存成功！", stale = "数据已被修改，请重新查询";
    // The terminal sets the phone while the editor changes only the company: both changes stay.
    KindRows("another field's upload stays", QString(), QString("UPDATE KH SET 联系电话 = '888' WHERE 客户编号 = 'C002'"),
             L{"3=美的电器"}, int(O::Saved), saved, QString("C002|李四|LS|美的电器|888"));
    // The company changed meanwhile and is typed over too, so the save is refused as Changed; the
    // row keeps the terminal's company, and the typed phone is not written either.
    KindRows("same field changed meanwhile", QString(), QString("UPDATE KH SET 公司名称 = '美的' WHERE 客户编号 = 'C002'"),
             L{"3=美的电器", "5=1"}, int(O::Changed), stale, QString("C002|李四|LS|美的|NULL"));
    // A row deleted meanwhile stays deleted rather than being written again.
    KindRows("deleted meanwhile is not made again", QString(), QString("DELETE FROM KH WHERE 客户编号 = 'C002'"),
             L{"3=美的电器"}, int(O::Changed), stale, QString());
    KindRows("a stored long contact is kept whole", QString("UPDATE KH SET 联系人 = '%1' WHERE 客户编号 = 'C002'").arg(QString(30, 'x')),
             QString(), L{"5=1"}, int(O::Saved), saved, QString("C002|%1|LS|美的集团|1").arg(QString(30, 'x')));
    // 51 characters are refused as too long and the row is kept; 50 (next row) are saved.
    KindRows("longer than the column is refused", QString(), QString(), L{"3=" + QString(51, QChar(0x5E97))},
             int(O::TooLong), QString("公司名称 超过50个字，不能保存！"), QString("C002|李四|LS|美的集团|NULL"));
    KindRows("the column's width fits", QString(), QString(), L{"3=" + QString(50, QChar(0x5E97))}, int(O::Saved),
             saved, QString("C002|李四|LS|%1|NULL").arg(QString(50, QChar(0x5E97))));
}

// The editor opened C002 from the list; a terminal's upload lands before 保存.
void CustomerStoreTest::editOverTerminalUpload()
{
    QFETCH(int, kind);
    QFETCH(QString, before);
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, changes);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(QString, row);
    DbGateway &db = Db(kind);
    if (!before.isEmpty())
        QVERIFY(db.Exec(before).Ok());
    const qint64 key = KeyOf(db, "C002");
    QStringList shown;
    {
        // Reads the fields as the editor shows them: each column as trimmed text.
        DbResult r = db.Exec("SELECT * FROM KH WHERE 编号 = ?", {key});
        QVERIFY(r.Next());
        for (const QString &c : kNames)
            shown << VariantText(r.query.value(c)).trimmed();
    }
    QStringList typed;
    QString error;
    // Passing shown to SaveCustomer lets the save compare the opened fields with typed and with
    // the row as it now stands, which the rows above check.
    QVERIFY2(test::TypeOverUpload(db, meanwhile, shown, changes, &typed, &error), qPrintable(error));
    const CustomerSaveResult r = SaveCustomer(db, typed, QString::number(key), kNames, shown);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.message, message);
    // Only C002 is checked; an empty row means it must be gone.
    QCOMPARE(DumpRows(db, "SELECT 客户编号, 联系人, 拼音码, 公司名称, 联系电话 FROM KH WHERE 客户编号 = 'C002'"),
             row.isEmpty() ? QStringList() : QStringList{row});

}

// An edit that changes C002's number: onto a number another customer has
// it is refused as a new customer's would be, and KH stays as it was; onto a
// free number (exact, so "A_B" is free) the customer moves.  Replaced whole,
// or with the fields the editor opened it with.
void CustomerStoreTest::renameOntoTakenNumber_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("withShown");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("rows");
    using O = CustomerSaveOutcome;
    using L = QStringList;
    const L before = {"C001|张三|ZS|海尔电器|NULL", "C002|李四|LS|美的集团|NULL", "C010|王五|WW|格力电器|NULL",
                      "A%B|赵六|ZL|100%电器|NULL"};
    const L others = {"C001|张三|ZS|海尔电器|NULL", "C010|王五|WW|格力电器|NULL", "A%B|赵六|ZL|100%电器|NULL"};
    // Each case runs twice: with no shown fields the row is replaced whole, with them only the
    // changed fields count.
    for (const bool withShown : {false, true}) {
        const QString way = withShown ? " (fields as opened)" : " (whole row)";
        // Replaced whole, the empty phone box is stored empty; merged, the stored NULL stays.
        const QString phone = withShown ? "NULL" : "";
        // " C010" is trimmed and found taken, so the rename is refused like a new customer's.
        KindRows("onto a taken number" + way, withShown, QString(" C010"), int(O::Duplicate),
                 QString("客户编号 C010 已存在，请重新输入！"), before);
        KindRows("onto a taken number with a wildcard" + way, withShown, QString("A%B"), int(O::Duplicate),
                 QString("客户编号A%B 已存在，请重新输入！"), before);
        // The free number moves the customer, which gets a new key and so comes last.
        KindRows("onto a free number" + way, withShown, QString("C003"), int(O::Saved), QString(" 保存成功！"),
                 others + L{"C003|李四|LS|美的集团|" + phone});
        // The number is compared exactly, so "A_B" is free although a LIKE pattern would match
        // "A%B".
        KindRows("onto a number like a taken one" + way, withShown, QString("A_B"), int(O::Saved),
                 QString(" 保存成功！"), others + L{"A_B|李四|LS|美的集团|" + phone});
    }
}

void CustomerStoreTest::renameOntoTakenNumber()
{
    QFETCH(int, kind);
    QFETCH(bool, withShown);
    QFETCH(QString, number);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(QStringList, rows);
    DbGateway &db = Db(kind);
    const QString whole = "SELECT * FROM KH ORDER BY 编号";
    const QStringList before = DumpRows(db, whole);
    const qint64 key = KeyOf(db, "C002");
    QStringList shown;
    {
        DbResult r = db.Exec("SELECT * FROM KH WHERE 编号 = ?", {key});
        QVERIFY(r.Next());
        for (const QString &c : kNames)
            shown << VariantText(r.query.value(c)).trimmed();
    }
    // Everything as opened except the number.
    QStringList typed = shown;
    typed[0] = number;
    const CustomerSaveResult r =
        SaveCustomer(db, typed, QString::number(key), kNames, withShown ? shown : QStringList());
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.message, message);
    QCOMPARE(Rows(db), rows);
    // A refused rename must leave every column of every row as before, not only the columns Rows
    // shows.
    if (outcome == int(CustomerSaveOutcome::Duplicate))
        QCOMPARE(DumpRows(db, whole), before);
}

void CustomerStoreTest::failedEditKeepsOld_data()
{
    QTest::addColumn<int>("kind");
    KindRows("insert fails");
}

// A trigger makes the insert of company 'boom' fail. Since a saved edit gives the customer a new
// key, the unchanged rows and the unchanged key of C001 show that the old row was not removed
// either.
void CustomerStoreTest::failedEditKeepsOld()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    QString error;
    QVERIFY2(RunStatements(db, FailTrigger(DbKind(kind), "KH", "INSERT", "NEW.公司名称 = 'boom'"), &error),
             qPrintable(error));
    const QStringList before = Rows(db);
    const qint64 key = KeyOf(db, "C001");
    const CustomerSaveResult r = SaveCustomer(db, Fields("C001", "张三", "boom"), QString::number(key), kNames);
    QCOMPARE(int(r.outcome), int(CustomerSaveOutcome::Failed));
    QCOMPARE(r.message, QString("发生错误，保存失败！"));
    QCOMPARE(Rows(db), before);
    QCOMPARE(KeyOf(db, "C001"), key);
    // Drops the trigger so later cases can write; the statement differs by kind, the non-Access
    // kind needing the table's name.
    QVERIFY(RunStatements(db, {kind == int(DbKind::Access) ? "DROP TRIGGER injected_failure"
                                                            : "DROP TRIGGER injected_failure ON KH"}));
}

void CustomerStoreTest::import_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<QStringList>>("sheet");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("imported");
    QTest::addColumn<QStringList>("rows");
    using L = QStringList;
    using O = CustomerImportResult;
    const L before = {"C001|张三|ZS|海尔电器|NULL", "C002|李四|LS|美的集团|NULL", "C010|王五|WW|格力电器|NULL",
                      "A%B|赵六|ZL|100%电器|NULL"};
    // Captions shuffled, blanks around, extra columns; numeric cells as text.
    L header = {" 公司名称 ", "备注", "客户编号", "联系人", "拼音码", "公司职位", "联系电话", "地址",
                "电子邮箱",    "QQ号码", "微信",   "备注一", "备注二", ""};
    QList<L> sheet = {header,
                      {"新公司", "x", "#1001", "  孙七 ", "", "", "#13800138000"},
                      {"", "", "C002", "李四四", "LSS"},       // empty company imported
                      {"某店", "", "", "没编号"},               // no number: skipped
                      {"某店", "", "C777", " "},               // blank contact: skipped
                      {"替换", "", "%", "百分"},                // "%" replaces only itself
                      {"长", "", "C030", QString(30, 'a')}};    // contact cut to 26
    // Four rows are imported and two skipped. Numeric cells come in as text without a decimal
    // part; the contact is trimmed; the initials are taken from the sheet, not computed, so they
    // may stay empty. C002 is replaced and gets a new key, so it moves to the end.
    KindRows("by caption, any order", sheet, int(O::Done), 4,
             L{"C001|张三|ZS|海尔电器|NULL", "C010|王五|WW|格力电器|NULL", "A%B|赵六|ZL|100%电器|NULL",
               "1001|孙七||新公司|13800138000", "C002|李四四|LSS||", "%|百分||替换|",
               "C030|" + QString(26, 'a') + "||长|"});
    L repeated = header;
    repeated[1] = "联系人"; // 联系人 twice
    repeated[12] = "x";     // and 备注二 missing
    // A caption given twice and one missing: the whole sheet is refused and KH stays as seeded.
    KindRows("repeated and missing caption refused", QList<L>{repeated, {"新", "孙", "C5", "孙"}},
             int(O::HeaderRefused), 0, before);
    L lower = header;
    lower[9] = "qq号码";
    // "qq号码" does not match its caption, so the sheet is refused.
    KindRows("caption case matters", QList<L>{lower, {"新", "", "C5", "孙"}}, int(O::HeaderRefused), 0, before);
    // Both rows count as imported; the second replaces the first.
    KindRows("two rows, one number: the later stays",
             QList<L>{header, {"甲", "", "C9", "孙"}, {"乙", "", "C9", "周"}}, int(O::Done), 2,
             before + L{"C9|周||乙|"});
}

void CustomerStoreTest::import()
{
    QFETCH(int, kind);
    QFETCH(QList<QStringList>, sheet);
    QFETCH(int, outcome);
    QFETCH(int, imported);
    QFETCH(QStringList, rows);
    DbGateway &db = Db(kind);
    const QString path = dir_.filePath(QString("import%1.xlsx").arg(kind));
    QVERIFY(WriteSheet(path, sheet));
    QList<int> counts;
    // The callback gets the running count once per imported row, and returning true lets the
    // import go on.
    const CustomerImportResult r = ImportCustomers(db, path, kNames, [&](int n) {
        counts << n;
        return true;
    });
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.imported, imported);
    QCOMPARE(counts.size(), imported);
    // One message for a finished import and one for a refused header.
    QCOMPARE(r.message, outcome == int(CustomerImportResult::Done) ? QString("导入完成")
                                                                   : QString("字段名不匹配！请查看导入模板!"));
    // Empty cells are stored as empty texts.
    QCOMPARE(Rows(db), rows);
}

void CustomerStoreTest::importWithoutSecondConnection_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<QStringList>>("sheet");
    using L = QStringList;
    // A sheet row in kNames order, with the company, number and contact set.
    auto row = [](const QString &company, const QString &number, const QString &contact) {
        L r(kNames.size());
        r[0] = number;
        r[1] = contact;
        r[3] = company;
        return r;
    };
    KindRows("rows written, replaced and skipped",
             QList<L>{kNames, row("新店", "C5", "孙"), row("某店", "", "没编号"), row("新名", "C001", "张三丰")});
    L repeated = kNames;
    // Column 2 repeats column 1's caption, so the header must be refused.
    repeated[2] = kNames[1];
    KindRows("header refused", QList<L>{repeated, row("新店", "C5", "孙")});
}

// Where no second connection can be opened (a database in memory; a
// PostgreSQL database that takes no new connections) the import goes
// through the caller's connection: the rows, counts and messages are those
// of the import on its own connection.  In memory a second connection
// opened an empty database of its own, and every row failed there.
void CustomerStoreTest::importWithoutSecondConnection()
{
    QFETCH(int, kind);
    QFETCH(QList<QStringList>, sheet);
    const QString path = dir_.filePath(QString("fallback%1.xlsx").arg(kind));
    QVERIFY(WriteSheet(path, sheet));
    DbGateway &db = Db(kind);
    QList<int> besideCounts;
    // The reference run, on the usual path with a second connection.
    const CustomerImportResult beside =
        ImportCustomersBesideEventLoop(db, path, kNames, [&](int n) { besideCounts << n; });
    const QStringList besideRows = Rows(db);

    // Again from the same customers, without a second connection.
    DbGateway memory;
    DbGateway *here = &db;
    // A database cannot refuse connections from its own: another one says it.
    DbGateway admin;
    // %1 is filled with false to refuse connections and with true to allow them again.
    const QString alter = "ALTER DATABASE " + db.Params().database + " ALLOW_CONNECTIONS %1";
    bool refusing = false;
    // exchange clears the flag before re-allowing, so the explicit call and the guard together
    // re-enable at most once.
    auto takeConnections = [&] {
        if (std::exchange(refusing, false))
            QVERIFY(admin.Exec(alter.arg("true")).Ok());
    };
    // Whatever check fails: the cases after this one open connections too.
    const auto atEnd = qScopeGuard(takeConnections);
    if (DbKind(kind) == DbKind::Access) {
        DbConnectParams p;
        p.file = ":memory:";
        QString error;
        // A database file of ":memory:" with a fresh schema: a second connection to it could not
        // see this one's tables.
        QVERIFY2(memory.Open(p, &error) && CreateFreshSchema(memory, "x", &error), qPrintable(error));
        here = &memory;
    } else {
        QVERIFY(admin.Open(SharedPgServer().Params("postgres")));
        const DbResult refuse = admin.Exec(alter.arg("false"));
        QVERIFY2(refuse.Ok(), qPrintable(refuse.errorText));
        refusing = true;
        DbGateway second;
        // Proves a second connection is refused, so the import must fall back to the given one.
        QVERIFY(!second.Open(db.Params()));
    }
    // Reseeds, since the reference run changed db and the in-memory database starts empty.
    QVERIFY(SeedCustomers(*here));
    QList<int> counts;
    const CustomerImportResult r = ImportCustomersBesideEventLoop(*here, path, kNames, [&](int n) { counts << n; });
    // Allows connections again right away, before the comparisons.
    takeConnections();
    QCOMPARE(int(r.outcome), int(beside.outcome));
    QCOMPARE(r.imported, beside.imported);
    QCOMPARE(r.message, beside.message);
    QCOMPARE(Rows(*here), besideRows);
    // Every row's count here; beside, the newest at least once more at the end.
    QCOMPARE(counts.size(), r.imported);
    // Only the last count is compared; the reference run may report its newest count again at the
    // end.
    QCOMPARE(counts.value(counts.size() - 1), besideCounts.value(besideCounts.size() - 1));
}

void CustomerStoreTest::importRoundTrip_data()
{
    QTest::addColumn<int>("kind");
    KindRows("template filled");
}

// The template the system writes, its header kept, rows added by the
// project's writer, imported.
void CustomerStoreTest::importRoundTrip()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    ExportSessionInfo info;
    info.customerColumnNames = kNames;
    // Settings from a configinfo.ini in dir_, given to both the template and the export.
    const IniSettings settings(dir_.filePath("configinfo.ini"));
    QTemporaryDir folder;
    const ExportResult t = WriteCustomerTemplate(folder.path(), info, settings);
    QVERIFY2(t.Ok(), qPrintable(t.message));
    QCOMPARE(QFileInfo(t.path).fileName(), QString("客户资料导入模板.xlsx"));
    const SheetReadResult header = ReadSpreadsheet(t.path);
    QVERIFY(header.ok);
    QCOMPARE(header.table.header, kNames);

    // An .xls name is asked for, but the import reads f.path, the file actually written
    // (exportReadBack shows such a name coming back as .xlsx).
    const QString filled = folder.filePath("filled.xls");
    const ExportResult f = ExportToExcel(
        "KH",
        [](const std::function<bool(const QStringList &)> &row) {
            // The first row's comma must survive inside one cell; the second row is short, and its
            // missing fields read as empty. && stops at the first row that is refused.
            return row({"K1", "钱八", "QB", "钱氏, 商行", "", "", "", "", "", "", "", "备注"}) &&
                   row({"C001", "张三丰", "ZSF", "海尔电器", "经理"});
        },
        filled, info, settings);
    QVERIFY2(f.Ok(), qPrintable(f.message));
    const CustomerImportResult r = ImportCustomers(db, f.path, kNames);
    QVERIFY2(r.Ok(), qPrintable(r.message));
    QCOMPARE(r.imported, 2);
    // C001 is replaced with the sheet's position 经理, and K1's last field lands in 备注二.
    QCOMPARE(DumpRows(db, "SELECT 客户编号, 联系人, 公司名称, 公司职位, 备注二 FROM KH WHERE 客户编号 IN ('K1','C001') "
                          "ORDER BY 客户编号"),
             (QStringList{"C001|张三丰|海尔电器|经理|", "K1|钱八|钱氏, 商行||备注"}));
}

void CustomerStoreTest::importXlsFixture_data()
{
    QTest::addColumn<int>("kind");
    KindRows("xls");
}

void CustomerStoreTest::importXlsFixture()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    // A real .xls file kept in the test data folder.
    const CustomerImportResult r =
        ImportCustomers(db, QStringLiteral(VKT_TEST_DATA_DIR "/customer_import.xls"), kNames);
    QVERIFY2(r.Ok(), qPrintable(r.message));
    QCOMPARE(r.imported, 2);
    QCOMPARE(DumpRows(db, "SELECT 客户编号, 联系人, 拼音码, 公司名称, 联系电话 FROM KH WHERE 客户编号 IN ('C001','2002') "
                          "ORDER BY 客户编号"),
             (QStringList{"2002|周九|ZJ|九号店|13900001111", "C001|张三|ZS|海尔电器(新)|"}));
}

void CustomerStoreTest::importRowFailure_data()
{
    QTest::addColumn<int>("kind");
    KindRows("second row fails");
}

void CustomerStoreTest::importRowFailure()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    QString error;
    QVERIFY2(RunStatements(db, FailTrigger(DbKind(kind), "KH", "INSERT", "NEW.公司名称 = 'boom'"), &error),
             qPrintable(error));
    const QString path = dir_.filePath(QString("fail%1.xlsx").arg(kind));
    // With the header as sheet row 1, C001 is row 3 and its company 'boom' makes the trigger fail.
    QVERIFY(WriteSheet(path, {kNames, {"C5", "孙", "", "好"}, {"C001", "张", "", "boom"}, {"C6", "周", "", "好"}}));
    const CustomerImportResult r = ImportCustomers(db, path, kNames);
    QCOMPARE(int(r.outcome), int(CustomerImportResult::RowFailed));
    QCOMPARE(r.imported, 1);
    // The message names the sheet row, the failed customer number and the count imported before
    // it.
    QVERIFY2(r.message.contains("第 3 行") && r.message.contains("C001") && r.message.contains("已导入 1 条"),
             qPrintable(r.message));
    QVERIFY(!r.message.contains("导入完成"));
    // The failed row's customer is kept; the row after it is not reached.
    QCOMPARE(DumpRows(db, "SELECT 客户编号, 公司名称 FROM KH WHERE 客户编号 IN ('C5','C001','C6') ORDER BY 客户编号"),
             (QStringList{"C001|海尔电器", "C5|好"}));
    QVERIFY(RunStatements(db, {kind == int(DbKind::Access) ? "DROP TRIGGER injected_failure"
                                                            : "DROP TRIGGER injected_failure ON KH"}));

    // A file that is not a spreadsheet must be refused as unreadable with some message, not taken
    // as an empty sheet.
    const QString junk = dir_.filePath("junk.xlsx");
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a spreadsheet");
    f.close();
    const CustomerImportResult bad = ImportCustomers(db, junk, kNames);
    QCOMPARE(int(bad.outcome), int(CustomerImportResult::Unreadable));
    QVERIFY(!bad.message.isEmpty());
}

void CustomerStoreTest::exportReadBack_data()
{
    QTest::addColumn<int>("kind");
    KindRows("every customer");
}

void CustomerStoreTest::exportReadBack()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    // The address is column 6; the comma checks that it stays within one cell.
    QVERIFY(db.Exec("UPDATE KH SET 地址 = ? WHERE 客户编号 = 'C002'", {"北京, 朝阳"}).Ok());
    ExportSessionInfo info;
    info.customerColumnNames = kNames;
    const IniSettings settings(dir_.filePath("configinfo.ini"));
    QList<int> done;
    // The callback is told each written row's number and the total; it answers true only when the
    // total is the four seeded customers.
    const ExportResult r = ExportCustomers(db, dir_.filePath(QString("客户资料-%1.xls").arg(kind)), info, settings,
                                           [&](int n, int total) {
                                               done << n;
                                               return total == 4;
                                           });
    QVERIFY2(r.Ok(), qPrintable(r.message));
    // The name asked for ends in .xls, but the file written ends in .xlsx.
    QVERIFY(r.path.endsWith(".xlsx"));
    QCOMPARE(done, (QList<int>{1, 2, 3, 4}));
    const SheetReadResult back = ReadSpreadsheet(r.path);
    QVERIFY(back.ok);
    QCOMPARE(back.table.header, kNames);
    QCOMPARE(back.table.rows.size(), 4);
    // Cell rows count from the first data row, not the header. Cell(1, 7) is C002's stored NULL,
    // read back empty.
    QCOMPARE(back.table.Cell(0, 0), QString("C001"));
    QCOMPARE(back.table.Cell(1, 6), QString("北京, 朝阳"));
    QCOMPARE(back.table.Cell(1, 7), QString());
    QCOMPARE(back.table.Cell(3, 3), QString("100%电器"));

    QVERIFY(db.Exec("DELETE FROM KH").Ok());
    const ExportResult none = ExportCustomers(db, dir_.filePath("none.xls"), info, settings);
    // An empty KH writes no file and reports NothingToWrite.
    QCOMPARE(none.status, ExportStatus::NothingToWrite);
}

// PostgreSQL: the connection goes at the write's COMMIT.  "保存失败",
// "导入失败" or a failed delete only when nothing was written; a write that
// may have gone through says so.
void CustomerStoreTest::writeWhoseCommitAnswerIsLost_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("reachesServer");  // the COMMIT gets to the server, which commits
    QTest::addColumn<bool>("serverAfter");    // the server can be asked afterwards
    QTest::addColumn<QStringList>("written"); // KH when the COMMIT went through
    const QStringList others = {"C001|张三|ZS|海尔电器|NULL", "C010|王五|WW|格力电器|NULL",
                                "A%B|赵六|ZL|100%电器|NULL"};
    const QStringList c002 = {"C002|李四|LS|美的集团|NULL"};
    // For each job, the rows KH must hold when its COMMIT went through; AddCommitCutRows adds the
    // rows for the flags.
    const struct {
        const char *job;
        QStringList written;
    } jobs[] = {
        {"add", others + c002 + QStringList{"C020|张三|ZS|孙记|"}},
        {"edit", others + QStringList{"C002|李四|LS|美的集团|123"}},
        {"edit of the changed fields", others + QStringList{"C002|李四|LS|美的集团|123"}},
        {"delete", others},
        {"import", others + c002 + QStringList{"C020|张三|ZS|孙记|"}},
    };
    for (const auto &j : jobs)
        test::AddCommitCutRows(QString(j.job), j.written);
}

void CustomerStoreTest::writeWhoseCommitAnswerIsLost()
{
    QFETCH(QString, job);
    QFETCH(bool, reachesServer);
    QFETCH(bool, serverAfter);
    QFETCH(QStringList, written);
    // Runs only when that database kind is among the kinds under test.
    if (!TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    DbGateway &direct = Db(int(DbKind::Mssql));
    // Edits and imports give rows new keys, so rows are compared as sorted sets, not in key order.
    auto sorted = [](QStringList rows) {
        rows.sort();
        return rows;
    };
    const QStringList before = Rows(direct);
    const qint64 key = KeyOf(direct, "C002");
    QStringList shown;
    {
        DbResult r = direct.Exec("SELECT * FROM KH WHERE 编号 = ?", {key});
        QVERIFY(r.Next());
        for (const QString &c : kNames)
            shown << VariantText(r.query.value(c)).trimmed();
    }
    const QString path = dir_.filePath("commit-cut.xlsx");
    // The import job's sheet: the header and the same new customer the add job saves.
    QVERIFY(WriteSheet(path, {kNames, Fields("C020", "张三", "孙记")}));
    // desk reaches the server through the proxy, which Arm sets to cut the connection at the
    // COMMIT; direct still reaches the server, to check what was really stored.
    test::CommitCutProxy proxy(direct.Params().port);
    DbGateway desk;
    QString error;
    QVERIFY2(proxy.Open(desk, direct.Params(), &error), qPrintable(error));
    proxy.Arm(reachesServer, serverAfter);
    bool ok = false;
    bool unknown = false; // the outcome the job reports as not known
    QString message, failedText;
    if (job.startsWith("add") || job.startsWith("edit")) {
        QStringList typed = shown;
        typed[5] = "123";
        // add saves a new customer, edit replaces C002 whole, and the third job passes shown so
        // only the typed phone counts as changed.
        const CustomerSaveResult r =
            job == "add" ? SaveCustomer(desk, Fields("C020", "张三", "孙记"), QString(), kNames)
            : job == "edit"
                ? SaveCustomer(desk, Fields("C002", "李四", "美的集团", "123"), QString::number(key), kNames)
                : SaveCustomer(desk, typed, QString::number(key), kNames, shown);
        ok = r.outcome == CustomerSaveOutcome::Saved;
        // "Not known" is told apart from a plain failure by its message alone.
        unknown = !ok && r.message == CommitUnknownText();
        message = r.message;
        failedText = "发生错误，保存失败！";
    } else if (job == "delete") {
        const CustomerDeleteOutcome o = DeleteCustomer(desk, "01", key, &message);
        ok = o == CustomerDeleteOutcome::Deleted;
        unknown = o == CustomerDeleteOutcome::Unknown;
        // The delete reports the "not known" text exactly when its outcome is Unknown.
        QCOMPARE(unknown, message == CommitUnknownText());
    } else {
        const CustomerImportResult r = ImportCustomers(desk, path, kNames);
        ok = r.outcome == CustomerImportResult::Done;
        // The import's "not known" message names sheet row 2 and C020, with 0 rows imported and
        // the import stopped.
        unknown = r.message == "第 2 行（客户编号 C020）：" + CommitUnknownText() + "已导入 0 条，导入中止。";
        if (!ok)
            QCOMPARE(int(r.outcome), int(CustomerImportResult::RowFailed));
        if (!ok && !unknown)
            QVERIFY2(r.message.startsWith("第 2 行（客户编号 C020）导入失败："), qPrintable(r.message));
    }
    // Exactly one connection was cut, whichever job ran.
    QCOMPARE(proxy.cut.load(), 1);
    // KH holds the job's rows only when the COMMIT reached the server; otherwise it is as before.
    QCOMPARE(sorted(Rows(direct)), sorted(reachesServer ? written : before));
    // Success only when the COMMIT went through and the server can still be asked; "not known"
    // only when it went through but the server could not be asked. When it never arrived, the job
    // reports a plain failure.
    QCOMPARE(ok, reachesServer && serverAfter);
    QCOMPARE(unknown, reachesServer && !serverAfter);
    // Only the save jobs set failedText; the delete and the import were checked above.
    if (!ok && !unknown && !failedText.isEmpty())
        QCOMPARE(message, failedText);
}

QTEST_GUILESS_MAIN(CustomerStoreTest)
#include "test_customer_store.moc"
