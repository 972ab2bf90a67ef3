// The product list's search and delete, the editor's save and the import,
// on both database kinds.
#include "commit_cut_proxy.h"
#include "core/commit_failure_text.h"
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/spreadsheet_export.h"
#include "core/spreadsheet_reader.h"
#include "core/text_helpers.h"
#include "db/background_reader.h"
#include "db/key_locks.h"
#include "db/own_write_lock.h"
#include "db/paged_query_model.h"
#include "masterdata/product_store.h"
#include "test_support.h"

#include <QtTest>
#include <atomic>
#include <thread>

using namespace vkt;

namespace
{
// The eleven captions in editor order. Typed lists and "field=text" changes index into this order,
// so 0 is 条码, 1 名称, 5 进价 and 6 售价.
const QStringList kCaptions{"条码", "名称", "货号", "规格", "型号", "进价", "售价", "单位", "备注一", "备注二", "备注三"};
// The five columns the row checks compare, dumped as "code|name|purchase|sale|unit".
const QString kAll = "SELECT 条码, 名称, 进价, 售价, 单位 FROM JBZL ORDER BY 条码";

// Runs a search's SQL with its bound values and appends ORDER BY, so q.sql must end where an ORDER
// BY may follow. A failed query returns one "error: ..." entry, so the comparison fails with the
// database's text in view.
QStringList Codes(DbGateway &db, const ProductQuery &q)
{
    DbResult r = db.Exec(q.sql + " ORDER BY 条码", q.values);
    if (!r.Ok())
        return {"error: " + r.errorText};
    QStringList out;
    while (r.Next())
        out << r.Text("条码");
    return out;
}

// Eleven empty fields, with only code, name, purchase price (index 5) and sale price (index 6)
// filled.
QStringList Typed(const QString &code, const QString &name, const QString &purchase, const QString &sale)
{
    QStringList t(11);
    t[0] = code;
    t[1] = name;
    t[5] = purchase;
    t[6] = sale;
    return t;
}

// Inserting a product named "boom" fails (until the next init).
bool FailInsertOfBoom(DbGateway &db, int kind)
{
    // Installs, through the test helper, a trigger that fails any insert into JBZL whose name is
    // "boom", in the dialect of the given kind. A failure to install is printed before returning
    // false, so the test stops at its QVERIFY with the cause visible.
    QString error;
    const bool ok = test::RunStatements(db, test::FailTrigger(DbKind(kind), "JBZL", "INSERT", "NEW.名称 = 'boom'"), &error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

// In code order, as the dump lists them.
QStringList Sorted(QStringList rows)
{
    // Byte-order sort of the expected rows, matching the dump's code order on both kinds: "A%"
    // sorts before "A_1", and "B9" before "b9".
    std::sort(rows.begin(), rows.end());
    return rows;
}

// GBK, or UTF-8 where the file's name says "utf8"; "<80FF>" stands for two
// bytes that are no GBK text.
bool WriteGbk(const QString &path, const QString &text)
{
    QFile f(path);
    // The encoding is chosen by the file name, so "short-utf8.txt" is written as UTF-8. The marker
    // is replaced after encoding, so the two raw bytes land in the file unchanged.
    QByteArray bytes = path.contains(QLatin1String("utf8")) ? text.toUtf8() : ToGbk(text);
    bytes.replace("<80FF>", "\x80\xff");
    // Empty content writes zero bytes and returns false, so each caller must pass some text.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) > 0;
}
} // namespace

// Each data row names a database kind, added through test::KindRows. init resets JBZL to the same
// three products before every row: A_1 holds an underscore for pattern checks, and B9's name holds
// a comma for the export check.
class ProductStoreTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void search_data();
    void search();
    void remove_data();
    void remove();
    void save_data();
    void save();
    void editAfterSaveIsEmpty();
    void renameOntoTakenCode_data();
    void renameOntoTakenCode();
    void editOverTerminalUpload_data();
    void editOverTerminalUpload();
    void failedInsertKeepsProduct_data();
    void failedInsertKeepsProduct();
    void importTemplates_data();
    void importTemplates();
    void importFiles_data();
    void importFiles();
    void importRefused_data();
    void importRefused();
    void besideWritesOnItsOwnConnection();
    void importMeetsAnUploadCrosswise();
    void importBatchTellsItsEnd();
    void importRowFails_data();
    void importRowFails();
    void importPriceTooLarge_data();
    void importPriceTooLarge();
    void importManyRows_data();
    void importManyRows();
    void importCancelled_data();
    void importCancelled();
    void exportReadBack_data();
    void exportReadBack();
    void writeWhoseCommitAnswerIsLost_data();
    void writeWhoseCommitAnswerIsLost();

  private:
    // The open connection for a kind, as the data rows carry it.
    DbGateway &Db(int kind) { return dbs_.At(kind); }
    test::FreshDatabases dbs_;
    // Shared folder for written files; their names carry the kind, or a counter, so rows do not
    // reuse each other's files.
    QTemporaryDir dir_;
};

void ProductStoreTest::initTestCase()
{
    QString error;
    QVERIFY2(dbs_.Open(&error), qPrintable(error));
}

// Each run first drops the trigger a failing-insert test may have left. SQLite's form has no ON
// clause, PostgreSQL's needs the table, and the result is ignored because the trigger is usually
// absent. The table is then emptied and refilled.
void ProductStoreTest::init()
{
    for (const auto &[kind, db] : dbs_.All()) {
        QString error;
        db->Exec(kind == int(DbKind::Access) ? "DROP TRIGGER IF EXISTS injected_failure"
                                             : "DROP TRIGGER IF EXISTS injected_failure ON JBZL");
        QVERIFY2(test::RunStatements(*db,
                                     {"DELETE FROM JBZL",
                                      "INSERT INTO JBZL(条码,名称,货号,进价,售价,单位) VALUES('A_1','电饭煲','H1',80,99.5,'台')",
                                      "INSERT INTO JBZL(条码,名称,货号,进价,售价,单位) VALUES('AB1','水壶','H2',20,35,'个')",
                                      "INSERT INTO JBZL(条码,名称,货号,进价,售价,单位) VALUES('B9','Kettle, big','H3',5,7,'个')"},
                                     &error),
                 qPrintable(error));
    }
}

void ProductStoreTest::search_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("codes");
    using L = QStringList;
    // Both boxes empty: no condition, every product.
    test::KindRows("both empty: every product", QString(), 0, QString(), L{"A_1", "AB1", "B9"});
    test::KindRows("code in full", QString(" AB1 "), 0, QString(), L{"AB1"});
    test::KindRows("code with a trailing percent", QString("A%"), 0, QString(), L{"A_1", "AB1"});
    // "A_1" typed as a code is a pattern, so its underscore matches any one character and AB1
    // comes back too.
    test::KindRows("code's underscore is a typed pattern", QString("A_1"), 0, QString(), L{"A_1", "AB1"});
    test::KindRows("name contains", QString(), 0, QString("壶"), L{"AB1"});
    // The contains search matches the text literally, so "_" finds no name.
    test::KindRows("contains is not a pattern", QString(), 1, QString("_"), L{});
    // The code is matched first, giving A_1 and AB1. Entry 6 then requires 台 in the unit, which
    // only A_1 has.
    test::KindRows("both: code first, then the column", QString("A%"), 6, QString("台"), L{"A_1"});
    // Entry 5 matches the sale price as text: 99.5 is A_1's.
    test::KindRows("sale price contains", QString(), 5, QString("99.5"), L{"A_1"});
    test::KindRows("ASCII case ignored", QString(), 0, QString("KETTLE"), L{"B9"});
    // Entry 10 names no column, so the text is dropped and every product comes back.
    test::KindRows("entry outside the list adds nothing", QString(), 10, QString("x"), L{"A_1", "AB1", "B9"});
    // The quote is bound as a value, so this code matches no product rather than every one.
    test::KindRows("quote is a value", QString("' OR 1=1 --"), 0, QString(), L{});
}

void ProductStoreTest::search()
{
    QFETCH(int, kind);
    QFETCH(QString, code);
    QFETCH(int, entry);
    QFETCH(QString, text);
    QFETCH(QStringList, codes);
    DbGateway &db = Db(kind);
    QCOMPARE(Codes(db, ProductSearch(db.Dialect(), code, entry, text)), Sorted(codes));
}

void ProductStoreTest::remove_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("codes");
    using O = ProductDeleteOutcome;
    // "01" deletes A_1 by exact code; AB1, which the pattern A_1 would match, stays.
    test::KindRows("underscore removes only itself", QString("01"), QString("A_1"), int(O::Deleted),
                   QStringList{"AB1", "B9"});
    // "%" is matched exactly, so although the outcome is Deleted, no product is removed.
    test::KindRows("percent removes nothing else", QString("01"), QString("%"), int(O::Deleted),
                   QStringList{"A_1", "AB1", "B9"});
    // Only "01" may delete; "02" is refused and the table stays whole.
    test::KindRows("sub-account refused", QString("02"), QString("A_1"), int(O::Refused),
                   QStringList{"A_1", "AB1", "B9"});
    // A blank code, " ", finds no row.
    test::KindRows("no row", QString("01"), QString(" "), int(O::NoRow), QStringList{"A_1", "AB1", "B9"});
}

void ProductStoreTest::remove()
{
    QFETCH(int, kind);
    QFETCH(QString, employee);
    QFETCH(QString, code);
    QFETCH(int, outcome);
    QFETCH(QStringList, codes);
    DbGateway &db = Db(kind);
    // After each delete, the full list is dumped through the same search with both boxes empty.
    QCOMPARE(int(DeleteProduct(db, employee, code)), outcome);
    QCOMPARE(Codes(db, ProductSearch(db.Dialect(), {}, 0, {})), Sorted(codes));
}

void ProductStoreTest::save_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("rows");
    using O = ProductSaveOutcome;
    using L = QStringList;
    // "show" carries the price right; any other text, as in "unshow", does not.
    const QString show = "show", saved = " 保存成功！";
    const L before{"A_1|电饭煲|80|99.5|台", "AB1|水壶|20|35|个", "B9|Kettle, big|5|7|个"};
    // " N1 " is stored as N1, and empty prices are stored as 0.
    test::KindRows("only a code", show, QString(), Typed(" N1 ", "", "", ""), int(O::Saved), saved,
                   before + L{"N1||0|0|"});
    test::KindRows("prices 12.5 and 0", show, QString(), Typed("N1", "锅", "12.5", "0"), int(O::Saved), saved,
                   before + L{"N1|锅|12.5|0|"});
    test::KindRows("purchase price abc", show, QString(), Typed("N1", "", "abc", ""), int(O::BadPurchasePrice),
                   QString("进价 只能填数字！"), before);
    test::KindRows("sale price abc", show, QString(), Typed("N1", "", "1", "abc"), int(O::BadSalePrice),
                   QString("售价 只能填数字！"), before);
    // A price beyond the postings' bound would go into every outbound line.
    test::KindRows("sale price beyond the bound", show, QString(), Typed("N1", "", "1", "1e13"), int(O::BadSalePrice),
                   QString("售价 过大！"), before);
    // 99999999999999 is over the bound as well, refused with its own message for the purchase
    // price.
    test::KindRows("purchase price beyond the bound", show, QString(), Typed("N1", "", "99999999999999", ""),
                   int(O::BadPurchasePrice), QString("进价 过大！"), before);
    // With no code, the code check comes first, so "abc" as purchase price is not reported.
    test::KindRows("abc and no code: the code only", show, QString(), Typed("  ", "", "abc", ""), int(O::EmptyCode),
                   QString("条码 不能为空！"), before);
    // The message names the trimmed code, and nothing is written.
    test::KindRows("duplicate, message as typed", show, QString(), Typed(" AB1", "x", "", ""), int(O::Duplicate),
                   QString("条码 AB1 已存在，请重新输入！"), before);
    // "A%" is compared exactly, so it is no duplicate of A_1 or AB1 and is saved as a new product.
    test::KindRows("duplicate test is exact", show, QString(), Typed("A%", "x", "", ""), int(O::Saved), saved,
                   L{"A%|x|0|0|"} + before);
    // An edit without the opened fields replaces the whole row: the typed unit is empty, so AB1's
    // 个 is lost.
    test::KindRows("edit replaces the name", show, QString("AB1"), Typed("AB1", "大水壶", "21", "36"), int(O::Saved),
                   saved, L{"A_1|电饭煲|80|99.5|台", "AB1|大水壶|21|36|", "B9|Kettle, big|5|7|个"});
    test::KindRows("edit of A_1 leaves AB1", show, QString("A_1"), Typed("A_1", "锅", "1", "2"), int(O::Saved), saved,
                   L{"A_1|锅|1|2|", "AB1|水壶|20|35|个", "B9|Kettle, big|5|7|个"});
    // Without the price right, the typed "abc" is ignored and the stored 20 stays, while the new
    // sale price 36 is written.
    test::KindRows("sub-account's edit keeps the stored price", QString("unshow"), QString("AB1"),
                   Typed("AB1", "水壶", "abc", "36"), int(O::Saved), saved,
                   L{"A_1|电饭煲|80|99.5|台", "AB1|水壶|20|36|", "B9|Kettle, big|5|7|个"});
    // Without the price right, a new product's purchase price is 0 whatever was typed (55 here).
    test::KindRows("sub-account's new product costs 0", QString("unshow"), QString(), Typed("N1", "", "55", "6"),
                   int(O::Saved), saved, before + L{"N1||0|6|"});
}

void ProductStoreTest::save()
{
    QFETCH(int, kind);
    QFETCH(QString, priceRight);
    QFETCH(QString, id);
    QFETCH(QStringList, typed);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(QStringList, rows);
    DbGateway &db = Db(kind);
    const ProductSaveResult r = SaveProduct(db, kCaptions, priceRight, typed, id);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.message, message);
    // Both sides are sorted, so the expected rows may be written in any order.
    QStringList want = rows; // the dump is in code order (byte order on both kinds)
    std::sort(want.begin(), want.end());
    QCOMPARE(test::DumpRows(db, kAll), want);
}

// After an edit the window is emptied with the code locked: a second save
// has no code and is refused.
void ProductStoreTest::editAfterSaveIsEmpty()
{
    for (const auto &[kind, db] : dbs_.All()) {
        // Eleven empty fields and no id: the code check refuses the save before anything else is
        // read.
        const ProductSaveResult r = SaveProduct(*db, kCaptions, "show", QStringList(11), QString());
        QCOMPARE(int(r.outcome), int(ProductSaveOutcome::EmptyCode));
        QCOMPARE(r.message, QString("条码 不能为空！"));
    }
}

// An edit that changes AB1's code: onto a code another product has it is
// refused as a new product's would be, and nothing changes; onto a free code
// (exact, so "b9" is free) the product moves.  Replaced whole, or with the
// fields the editor opened it with.
void ProductStoreTest::renameOntoTakenCode_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("withShown");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("rows");
    using O = ProductSaveOutcome;
    using L = QStringList;
    const L before{"A_1|电饭煲|80|99.5|台", "AB1|水壶|20|35|个", "B9|Kettle, big|5|7|个"};
    // Each case runs twice: once as a whole-row replacement and once with the fields the editor
    // opened.
    for (const bool withShown : {false, true}) {
        const QString way = withShown ? " (fields as opened)" : " (whole row)";
        // " B9" is trimmed to B9, B9's row, so the rename is refused as a new product's would be.
        test::KindRows("onto a taken code" + way, withShown, QString(" B9"), int(O::Duplicate),
                       QString("条码 B9 已存在，请重新输入！"), before);
        // "A_1" is taken exactly by A_1, so this is refused too.
        test::KindRows("onto a taken code with a wildcard" + way, withShown, QString("A_1"), int(O::Duplicate),
                       QString("条码A_1 已存在，请重新输入！"), before);
        // AB1's values move to N1 and AB1 no longer exists.
        test::KindRows("onto a free code" + way, withShown, QString("N1"), int(O::Saved), QString(" 保存成功！"),
                       L{"A_1|电饭煲|80|99.5|台", "B9|Kettle, big|5|7|个", "N1|水壶|20|35|个"});
        // The code check is case-sensitive, so "b9" is free, and AB1 becomes b9 next to B9.
        test::KindRows("onto a code of another case" + way, withShown, QString("b9"), int(O::Saved),
                       QString(" 保存成功！"), L{"A_1|电饭煲|80|99.5|台", "B9|Kettle, big|5|7|个", "b9|水壶|20|35|个"});
    }
}

void ProductStoreTest::renameOntoTakenCode()
{
    QFETCH(int, kind);
    QFETCH(bool, withShown);
    QFETCH(QString, code);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(QStringList, rows);
    DbGateway &db = Db(kind);
    const QString whole = "SELECT * FROM JBZL ORDER BY 条码";
    const QStringList before = test::DumpRows(db, whole);
    // The eleven fields as the editor opened AB1, in caption order.
    const QStringList shown{"AB1", "水壶", "H2", "", "", "20", "35", "个", "", "", ""};
    QStringList typed = shown;
    typed[0] = code;
    // An empty shown list means replace the whole row; the opened fields make the save write only
    // what changed.
    const ProductSaveResult r = SaveProduct(db, kCaptions, "show", typed, "AB1", withShown ? shown : QStringList());
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.message, message);
    QStringList want = rows;
    std::sort(want.begin(), want.end());
    QCOMPARE(test::DumpRows(db, kAll), want);
    // A refused rename must leave every column, not only the five dumped, as it was.
    if (outcome == int(ProductSaveOutcome::Duplicate))
        QCOMPARE(test::DumpRows(db, whole), before);
}

void ProductStoreTest::editOverTerminalUpload_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<QString>("meanwhile"); // a terminal's write between open and save
    // "6=36" means the user typed 36 over the sale price; "1=" means the name was emptied.
    QTest::addColumn<QStringList>("changes"); // field=text the user typed over what was shown
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("row"); // AB1 afterwards; empty: none
    using O = ProductSaveOutcome;
    using L = QStringList;
    const QString show = "show";
    // Nothing happened meanwhile: only the sale price changes, and the unit 个 stays because the
    // opened fields are passed.
    test::KindRows("nothing meanwhile", show, QString(), L{"6=36"}, int(O::Saved), QString("AB1|水壶|20|36|个"));
    // The terminal renamed AB1. The user changed only the sale price, so the upload's name 电水壶 is
    // kept.
    test::KindRows("another field's upload stays", show, QString("UPDATE JBZL SET 名称 = '电水壶' WHERE 条码 = 'AB1'"),
                   L{"6=36"}, int(O::Saved), QString("AB1|电水壶|20|36|个"));
    // Nothing typed writes nothing, so the terminal's 把 stays.
    test::KindRows("nothing changed writes nothing", show, QString("UPDATE JBZL SET 单位 = '把' WHERE 条码 = 'AB1'"),
                   L{}, int(O::Saved), QString("AB1|水壶|20|35|把"));
    // An emptied name counts as a change and is written; the terminal's unit stays.
    test::KindRows("an emptied field is written", show, QString("UPDATE JBZL SET 单位 = '把' WHERE 条码 = 'AB1'"),
                   L{"1="}, int(O::Saved), QString("AB1||20|35|把"));
    // Both the user and the terminal changed the sale price. The save is refused as Changed, and
    // the user's name change is not written either.
    test::KindRows("same field changed meanwhile", show, QString("UPDATE JBZL SET 售价 = 40 WHERE 条码 = 'AB1'"),
                   L{"6=36", "1=大水壶"}, int(O::Changed), QString("AB1|水壶|20|40|个"));
    // The terminal wrote the same 36 the user typed, so there is no conflict.
    test::KindRows("same field, same value", show, QString("UPDATE JBZL SET 售价 = 36 WHERE 条码 = 'AB1'"),
                   L{"6=36"}, int(O::Saved), QString("AB1|水壶|20|36|个"));
    test::KindRows("a text changed meanwhile", show, QString("UPDATE JBZL SET 名称 = '电水壶' WHERE 条码 = 'AB1'"),
                   L{"1=大水壶"}, int(O::Changed), QString("AB1|电水壶|20|35|个"));
    // The row is gone, so the save reports Changed rather than inserting AB1 again.
    test::KindRows("deleted meanwhile is not made again", show, QString("DELETE FROM JBZL WHERE 条码 = 'AB1'"),
                   L{"6=36"}, int(O::Changed), QString());
    // 35.0 equals the shown 35 as a number, so the price counts as unchanged and the terminal's 40
    // stays.
    test::KindRows("price typed as 35.0 is no change", show, QString("UPDATE JBZL SET 售价 = 40 WHERE 条码 = 'AB1'"),
                   L{"6=35.0"}, int(O::Saved), QString("AB1|水壶|20|40|个"));
    // Without the price right, the emptied purchase price is not the user's change, so the
    // terminal's 22 stays.
    test::KindRows("without the price right the purchase price is not the user's", QString("unshow"),
                   QString("UPDATE JBZL SET 进价 = 22 WHERE 条码 = 'AB1'"), L{"5=", "6=36"}, int(O::Saved),
                   QString("AB1|水壶|22|36|个"));
}

// The editor opened AB1 from the list; a terminal's upload lands before 保存.
void ProductStoreTest::editOverTerminalUpload()
{
    QFETCH(int, kind);
    QFETCH(QString, priceRight);
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, changes);
    QFETCH(int, outcome);
    QFETCH(QString, row);
    DbGateway &db = Db(kind);
    const QStringList shown{"AB1", "水壶", "H2", "", "", "20", "35", "个", "", "", ""};
    QStringList typed;
    QString error;
    // Runs the meanwhile statement after the editor took shown, and builds typed from shown with
    // the changes applied.
    QVERIFY2(test::TypeOverUpload(db, meanwhile, shown, changes, &typed, &error), qPrintable(error));
    const ProductSaveResult r = SaveProduct(db, kCaptions, priceRight, typed, "AB1", shown);
    QCOMPARE(int(r.outcome), outcome);
    if (outcome == int(ProductSaveOutcome::Changed))
        QCOMPARE(r.message, QString("数据已被修改，请重新查询"));
    QCOMPARE(test::DumpRows(db, "SELECT 条码, 名称, 进价, 售价, 单位 FROM JBZL WHERE 条码 = 'AB1'"),
             row.isEmpty() ? QStringList() : QStringList{row});
    // AB1 and the two other products, or two when AB1 was deleted meanwhile.
    QCOMPARE(test::DumpRows(db, "SELECT COUNT(*) FROM JBZL"), QStringList{row.isEmpty() ? "2" : "3"});
}

void ProductStoreTest::failedInsertKeepsProduct_data()
{
    QTest::addColumn<int>("kind");
    test::KindRows("insert fails");
}

void ProductStoreTest::failedInsertKeepsProduct()
{
    QFETCH(int, kind);
    DbGateway &db = Db(kind);
    // The trigger fires only on INSERT, so the edit fails in its insert. AB1 still holding its old
    // values shows that what the save did before the insert is undone.
    QVERIFY(FailInsertOfBoom(db, kind));
    const QStringList before = test::DumpRows(db, kAll);
    const ProductSaveResult r = SaveProduct(db, kCaptions, "show", Typed("AB1", "boom", "1", "2"), "AB1");
    QCOMPARE(int(r.outcome), int(ProductSaveOutcome::Failed));
    QCOMPARE(r.message, QString("发生错误，保存失败！"));
    QCOMPARE(test::DumpRows(db, kAll), before);
}

void ProductStoreTest::importTemplates_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<bool>("sheet");
    test::KindRows("01 spreadsheet", QString("show"), true);
    test::KindRows("01 text", QString("show"), false);
    test::KindRows("sub-account spreadsheet", QString("unshow"), true);
    test::KindRows("sub-account text", QString("unshow"), false);
}

// The templates the system writes, filled and imported.
void ProductStoreTest::importTemplates()
{
    QFETCH(int, kind);
    QFETCH(QString, priceRight);
    QFETCH(bool, sheet);
    DbGateway &db = Db(kind);
    QTemporaryDir dir;
    IniSettings settings(dir.filePath("configinfo.ini"));
    ExportSessionInfo info;
    info.columnCaptions = kCaptions;
    info.priceRight = priceRight;
    // Writes both templates into a fresh folder, with the captions and price right of this row.
    const TemplatesResult t = WriteImportTemplates(dir.path(), info, settings);
    QVERIFY2(t.ok, qPrintable(t.message));
    const bool show = priceRight == "show";
    QString path;
    if (sheet) {
        // The spreadsheet template is the header alone; the user adds rows under it.
        const SheetReadResult header = ReadSpreadsheet(dir.filePath("商品资料导入模板.xlsx"));
        QVERIFY(header.ok);
        // Rows built as cell lists joined by commas for ExportToExcel. The purchase price column
        // is added only with the price right, since the template for a sub-account has no 进价.
        QStringList row1{"JBZL", "AB1", "新水壶", "", "", ""}, row2{"JBZL", "%", "百分号", "", "", ""};
        if (show)
            row1 << "9", row2 << "1";
        row1 << "40" << "只" << "" << "" << "";
        row2 << "2" << "" << "" << "" << "";
        path = dir.filePath("filled.xlsx");
        const ExportResult w = ExportToExcel(QStringList{row1.join(','), row2.join(',')}, path, info, settings);
        QVERIFY2(w.Ok(), qPrintable(w.message));
        // The filled file must carry the template's own header, so the import reads it as the
        // template says.
        QCOMPARE(ReadSpreadsheet(path).table.header, header.table.header);
    } else {
        // The text template holds all eleven captions: a sub-account's 进价 column is ignored.
        QFile f(dir.filePath("商品资料导入模板.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Two rows appended to the text template: AB1 with every cell, and % with only seven
        // cells. The rest of the % row reads as empty.
        const QString text = FromGbk(f.readAll()) + "AB1\t新水壶\t\t\t\t9\t40\t只\t\t\t\r\n%\t百分号\t\t\t\t1\t2\r\n";
        path = dir.filePath("filled.txt");
        QVERIFY(WriteGbk(path, text));
    }
    int seen = 0;
    // The progress callback returns true to carry on; seen keeps the last count, 2.
    const ProductImportResult r = ImportProducts(db, path, kCaptions, priceRight, [&](int n) {
        seen = n;
        return true;
    });
    QCOMPARE(r.message, QString("导入完成（2条）"));
    QCOMPARE(int(r.outcome), int(ProductImportOutcome::Done));
    QCOMPARE(seen, 2);
    // Without the price right, the typed purchase prices 9 and 1 are ignored: AB1 keeps 20, and
    // the new % gets 0.
    QCOMPARE(test::DumpRows(db, kAll),
             Sorted(QStringList{QString("%|百分号|%1|2|").arg(show ? "1" : "0"), "A_1|电饭煲|80|99.5|台",
                          QString("AB1|新水壶|%1|40|只").arg(show ? "9" : "20"), "B9|Kettle, big|5|7|个"}));
}

void ProductStoreTest::importFiles_data()
{
    QTest::addColumn<int>("kind");
    // A committed fixture path, or a file name written with the content below, prefixed by the
    // kind.
    QTest::addColumn<QString>("file");    // a committed fixture, or the name of the text below
    QTest::addColumn<QString>("content"); // GBK text to write; empty: the fixture as it is
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("rows");
    const QStringList before{"A_1|电饭煲|80|99.5|台", "AB1|水壶|20|35|个", "B9|Kettle, big|5|7|个"};
    // Columns in another order with an extra one, a 13-digit numeric code,
    // 12.5 and "abc" prices, a row without code, the code "%".
    test::KindRows("committed xls", QString(VKT_TEST_DATA_DIR "/product_import.xls"), QString(),
                   QString("导入完成（3条）"),
                   before + QStringList{"%|百分号|0|0|", "6901234567890|电饭煲|8|12.5|", "K-1|水壶|0|0|"});
    // A short line reads its missing cells as empty, an empty line is
    // skipped, two rows of one code leave the later.
    test::KindRows("GBK text", QString("short.txt"),
                   kCaptions.join('\t') + "\r\nAB1\t壶甲\r\n\r\nAB1\t壶乙\t\t\t\t3\t4\r\nN2\r\n",
                   QString("导入完成（3条）"),
                   QStringList{"A_1|电饭煲|80|99.5|台", "AB1|壶乙|3|4|", "B9|Kettle, big|5|7|个", "N2||0|0|"});
    // Saved as UTF-8, with its mark or without.
    for (const QString &mark : {QString(QChar(0xFEFF)), QString()})
        test::KindRows(mark.isEmpty() ? "UTF-8 text" : "UTF-8 text with its mark", QString("short-utf8.txt"),
                       mark + kCaptions.join('\t') + "\r\nAB1\t壶甲\r\n\r\nAB1\t壶乙\t\t\t\t3\t4\r\nN2\r\n",
                       QString("导入完成（3条）"),
                       QStringList{"A_1|电饭煲|80|99.5|台", "AB1|壶乙|3|4|", "B9|Kettle, big|5|7|个", "N2||0|0|"});
}

void ProductStoreTest::importFiles()
{
    QFETCH(int, kind);
    QFETCH(QString, file);
    QFETCH(QString, content);
    QFETCH(QString, message);
    QFETCH(QStringList, rows);
    DbGateway &db = Db(kind);
    QString path = file;
    if (!content.isEmpty()) {
        // The kind prefix keeps the two kinds' files apart inside dir_.
        path = dir_.filePath(QString::number(kind) + file);
        QVERIFY(WriteGbk(path, content));
    }
    const ProductImportResult r = ImportProducts(db, path, kCaptions, "show");
    QCOMPARE(r.message, message);
    QCOMPARE(test::DumpRows(db, kAll), Sorted(rows));
}

void ProductStoreTest::importRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");    // file name; empty: a blank path
    QTest::addColumn<QString>("content"); // GBK text
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message"); // the start of it
    using O = ProductImportOutcome;
    // A valid header and one row, used where the file is refused for another reason.
    const QString all = kCaptions.join('\t') + "\r\nN1\tx\r\n";
    QStringList lacking = kCaptions;
    // Index 3 is 规格, the caption the UTF-8 case names as missing.
    lacking.removeAt(3);
    QStringList twice = kCaptions;
    twice << "名称";
    test::KindRows("blank path", QString(), QString(), int(O::NoPath), QString("请先 选择 要导入的文件！"));
    test::KindRows("another kind", QString("products.csv"), all, int(O::UnknownKind), QString("只支持导入"));
    test::KindRows("missing caption", QString("lack.txt"), lacking.join('\t') + "\r\nN1\r\n", int(O::HeaderRefused),
                   QString("字段名不匹配！请查看导入模板!并确定文件分隔符为制表符！"));
    test::KindRows("repeated caption", QString("twice.txt"), twice.join('\t') + "\r\nN1\r\n", int(O::HeaderRefused),
                   QString("字段名不匹配！请查看导入模板!并确定文件分隔符为制表符！"));
    // Text saved under a spreadsheet name; any message is accepted, the outcome alone is checked.
    test::KindRows("not a spreadsheet", QString("fake.xls"), all, int(O::Unreadable), QString());
    test::KindRows("a line that is no GBK", QString("bad.txt"), kCaptions.join('\t') + "\r\nN1\tx\r\n<80FF>\tx\r\n",
                   int(O::Unreadable), QString("按UTF-8读取，第1行不是有效的文字；按GBK读取，第3行不是有效的文字"));
    test::KindRows("UTF-8 without the captions", QString("lack-utf8.txt"), lacking.join('\t') + "\r\n壶\r\n",
                   int(O::HeaderRefused),
                   QString("字段名不匹配！请查看导入模板!并确定文件分隔符为制表符！\n缺少字段：%1（文本文件按 UTF-8、GBK 编码读取，都没有找到所需字段）")
                       .arg(kCaptions.at(3)));
}

void ProductStoreTest::importRefused()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, content);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    DbGateway &db = Db(kind);
    // A path of spaces stands for the blank path row.
    QString path = "   ";
    if (!name.isEmpty()) {
        path = dir_.filePath(QString::number(kind) + name);
        QVERIFY(WriteGbk(path, content));
    }
    const QStringList before = test::DumpRows(db, kAll);
    const ProductImportResult r = ImportProducts(db, path, kCaptions, "show");
    QCOMPARE(int(r.outcome), outcome);
    QVERIFY2(r.message.startsWith(message), qPrintable(r.message));
    QVERIFY(!r.message.contains("导入完成"));
    // A refused file writes nothing, so the list needs no new search.
    QVERIFY(!r.SearchAgain());
    QCOMPARE(test::DumpRows(db, kAll), before);
}

void ProductStoreTest::importRowFails_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("beside"); // as the window runs it
    test::KindRows("third row", 2, false);
    // Rows go in a batch at a time, several to a statement: the failing
    // row's batch and statement hold rows that must stay.
    test::KindRows("row 122, in the third statement of the first batch", 120, false);
    test::KindRows("row 1203, in a later batch", 1201, false);
    test::KindRows("row 1203, beside the event loop", 1201, true);
}

void ProductStoreTest::importRowFails()
{
    QFETCH(int, kind);
    QFETCH(int, before);
    QFETCH(bool, beside);
    DbGateway &db = Db(kind);
    QVERIFY(FailInsertOfBoom(db, kind));
    QString text = kCaptions.join('\t') + "\r\n";
    QStringList expected = {"A_1|电饭煲|80|99.5|台", "AB1|水壶|20|35|个", "B9|Kettle, big|5|7|个"};
    // The rows before the bad one must all stay, with names n1.. and prices 0.
    for (int i = 1; i <= before; ++i) {
        text += QString("N%1\tn%1\r\n").arg(i);
        expected << QString("N%1|n%1|0|0|").arg(i);
    }
    // The failing row reuses AB1, so its old values must survive. N0 after it must never be read.
    text += "AB1\tboom\r\nN0\tc\r\n";
    const QString path = dir_.filePath(QString("fail%1-%2.txt").arg(kind).arg(before));
    QVERIFY(WriteGbk(path, text));
    const ProductImportResult r = beside ? ImportProductsBesideEventLoop(db, path, kCaptions, "show")
                                         : ImportProducts(db, path, kCaptions, "show");
    QCOMPARE(int(r.outcome), int(ProductImportOutcome::RowFailed));
    QCOMPARE(r.count, before);
    QCOMPARE(r.failedRow, before + 2);
    // The database's own words follow.
    QVERIFY2(r.message.startsWith(QString("第%1行导入失败，已导入%2条：").arg(before + 2).arg(before)),
             qPrintable(r.message));
    // Something must follow the colon: the database's own error text.
    QVERIFY2(r.message.size() > QString("第%1行导入失败，已导入%2条：").arg(before + 2).arg(before).size(),
             qPrintable(r.message));
    // The failed row's product keeps its old values; the rows after it are not read.
    QCOMPARE(Sorted(test::DumpRows(db, kAll)), Sorted(expected));
}

// PostgreSQL: a terminal's upload batch holds X's key and then asks for Y's,
// while the import's batch holds Y's (its keys are locked sorted) and waits
// for X's.  PostgreSQL ends the import's statement as a deadlock (it waited
// first).  No row of the file is at fault: the batch runs again once the
// upload has committed, and the file goes in whole.
void ProductStoreTest::importMeetsAnUploadCrosswise()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL");
    DbGateway &db = Db(int(DbKind::Mssql));
    QString x, y;
    // Tries X0/Y0, X1/Y1 and so on until Y's lock hash sorts below X's. The import, locking
    // sorted, then takes Y first while the upload holds X.
    for (int i = 0; x.isEmpty(); ++i) {
        const QString a = QString("X%1").arg(i), b = QString("Y%1").arg(i);
        if (KeyLockHash({"JBZL", b}) < KeyLockHash({"JBZL", a})) {
            x = a;
            y = b;
        }
    }
    const QString path = dir_.filePath("crosswise.txt");
    QVERIFY(WriteGbk(path, kCaptions.join('\t') + "\r\n" + x + "\tfromfile\r\n" + y + "\tfromfile\r\n"));
    QString error;
    DbGateway upload;
    // A second connection stands for the terminal.
    QVERIFY2(upload.Open(db.Params(), &error), qPrintable(error));
    // The upload is not the one PostgreSQL ends.
    QVERIFY(upload.Exec("SET deadlock_timeout = '10min'").Ok());
    DbTransaction batch(upload);
    // The upload takes X's key inside its open transaction.
    QVERIFY(LockRowKeys(upload, "JBZL", {x}).Ok());
    ProductImportResult r;
    const DbConnectParams params = db.Params();
    // The import runs on its own connection in a thread, so the main thread can drive the upload
    // while the import waits.
    std::thread importer([&] {
        DbGateway own;
        QString e;
        if (own.Open(params, &e))
            r = ImportProducts(own, path, kCaptions, "show");
    });
    // Polls, for up to 20 s, until some session waits on a lock, that is, the import is blocked on
    // X.
    QTRY_VERIFY_WITH_TIMEOUT(test::DumpRows(db, "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = "
                                                "'Lock'")
                                     .value(0)
                                     .toInt() > 0,
                             20000);
    const bool second = LockRowKeys(upload, "JBZL", {y}).Ok(); // waits until the import's statement is ended
    // The upload writes X and commits. The rerun batch then replaces X with the file's row, so
    // both codes end up "fromfile".
    const bool committed = upload.Exec(QString("INSERT INTO JBZL (条码, 名称) VALUES ('%1', 'terminal')").arg(x)).Ok() &&
                           batch.Commit();
    importer.join();
    QVERIFY(second);
    QVERIFY(committed);
    QCOMPARE(int(r.outcome), int(ProductImportOutcome::Done));
    QCOMPARE(r.count, 2);
    QCOMPARE(test::DumpRows(db, QString("SELECT 条码, 名称 FROM JBZL WHERE 条码 IN ('%1', '%2') ORDER BY 条码").arg(x, y)),
             (QStringList{x + "|fromfile", y + "|fromfile"}));
}

// On the database file an upload that finds an import's batch holding the
// write lock is told when the batch lets it go, as by the program's other
// long writes: it waits for one batch, not for a poll of the lock.
void ProductStoreTest::importBatchTellsItsEnd()
{
    DbGateway &db = Db(int(DbKind::Access));
    if (!BackgroundReader::CanReadBeside(db.Params()))
        QSKIP("no second connection to an in-memory database");
    // The file path identifies the write lock both connections share.
    const QString file = db.Params().file;
    const QString path = dir_.filePath("many batches.txt");
    QString text = kCaptions.join('\t') + "\r\n";
    // Codes padded to five digits: i = 7 gives B00007.
    for (int i = 0; i < 20000; ++i)
        text += QString("B%1\t批%1\r\n").arg(i, 5, 10, QChar('0'));
    QVERIFY(WriteGbk(path, text));
    std::atomic<bool> done{false};
    ProductImportResult r;
    const DbConnectParams params = db.Params();
    std::thread importer([&] {
        DbGateway own;
        QString e;
        if (own.Open(params, &e))
            r = ImportProducts(own, path, kCaptions, "show");
        done = true;
    });
    DbGateway upload;
    QString error;
    QVERIFY2(upload.Open(params, &error), qPrintable(error));
    int busy = 0, told = 0;
    // Until the import ends: note the lock's release count, try to begin a transaction with no
    // busy wait, and when that fails as busy, wait up to 5 s for a release after the noted count.
    while (!done) {
        const quint64 releases = OwnWriteLock::Releases(file);
        bool got = false;
        {
            BriefBusyWait brief(upload, 0);
            DbTransaction tx(upload);
            got = tx.Active();
        }
        // A begun transaction is closed at the end of the block; other failures are not counted.
        if (got || !upload.LastFailureWasBusy())
            continue;
        ++busy;
        // Any answer other than NotOurs means the import's batch told of its release.
        if (OwnWriteLock::WaitForRelease(file, releases, 5000) != OwnWriteLock::Wait::NotOurs)
            ++told;
    }
    importer.join();
    QCOMPARE(int(r.outcome), int(ProductImportOutcome::Done));
    QCOMPARE(r.count, 20000);
    QVERIFY(busy > 0);
    // Each busy attempt must have been told; a poll with no release would count busy without told.
    QCOMPARE(told, busy);
}

// As the window runs it, the import reads, checks and writes on a connection
// of its own, on SQLite too: nothing of it runs through the caller's
// connection, which the terminals' uploads use meanwhile.  A trigger of the
// caller's connection alone (a TEMP one) would refuse every product.
void ProductStoreTest::besideWritesOnItsOwnConnection()
{
    DbGateway &db = Db(int(DbKind::Access));
    // A TEMP trigger exists only on this connection and fails any insert made through it.
    QVERIFY(db.Exec("CREATE TEMP TRIGGER caller_only BEFORE INSERT ON main.JBZL "
                    "BEGIN SELECT RAISE(FAIL, 'written through the caller''s connection'); END")
                .Ok());
    const QString path = dir_.filePath("own connection.txt");
    QVERIFY(WriteGbk(path, kCaptions.join('\t') + "\r\nOWN1\t自己的连接\r\n"));
    const ProductImportResult direct = ImportProducts(db, path, kCaptions, "show");
    // The direct import writes through db, so the trigger refuses its row.
    QCOMPARE(int(direct.outcome), int(ProductImportOutcome::RowFailed)); // the trigger works
    QList<int> counts;
    const ProductImportResult r =
        ImportProductsBesideEventLoop(db, path, kCaptions, "show", [&](int count) { counts << count; });
    // Dropped before the checks, so a failing compare cannot leave it for later tests.
    QVERIFY(db.Exec("DROP TRIGGER temp.caller_only").Ok());
    QCOMPARE(r.message, QString("导入完成（1条）"));
    // A count of 0 before any row is written, then 1 after the batch.
    QCOMPARE(counts, (QList<int>{0, 1}));
    QCOMPARE(test::DumpRows(db, "SELECT 名称 FROM JBZL WHERE 条码 = 'OWN1'"), QStringList{"自己的连接"});
    QVERIFY(db.Exec("DELETE FROM JBZL WHERE 条码 = 'OWN1'").Ok());
}

void ProductStoreTest::importPriceTooLarge_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<QString>("rows"); // after the header, code \t purchase \t sale
    QTest::addColumn<QString>("message"); // empty: imported
    // Used before a bad row, so the refusal must also undo this valid row.
    const QString fine = "N1\t1\t2\r\n";
    // Row 1203 is in a later batch than the first rows: nothing of the file may go in.
    QString many;
    for (int i = 1; i <= 1200; ++i)
        many += QString("M%1\t1\t2\r\n").arg(i);
    test::KindRows("sale price, an EAN-13", QString("show"), fine + "N2\t1\t6901234567890\r\n",
                   QString("第3行导入失败，没有导入任何数据：售价过大（6901234567890）"));
    test::KindRows("purchase price", QString("show"), fine + "N2\t1e13\t2\r\n",
                   QString("第3行导入失败，没有导入任何数据：进价过大（1e13）"));
    test::KindRows("the first of two, in a later batch", QString("show"),
                   many + "N2\t1\t-2e12\r\nN3\t1e13\t1\r\n",
                   QString("第1202行导入失败，没有导入任何数据：售价过大（-2e12）"));
    // 1e12 is at the bound and accepted.
    test::KindRows("at the bound", QString("show"), fine + "N2\t1e12\t1e12\r\n", QString());
    // Text that is no number is stored as 0 and does not refuse the file.
    test::KindRows("no number stays 0", QString("show"), fine + "N2\tabc\tx\r\n", QString());
}

// A price beyond the postings' bound refuses the whole file, naming its row.
void ProductStoreTest::importPriceTooLarge()
{
    QFETCH(int, kind);
    QFETCH(QString, priceRight);
    QFETCH(QString, rows);
    QFETCH(QString, message);
    DbGateway &db = Db(kind);
    // A counter across rows gives each written file a fresh name.
    static int files = 0;
    const QString path = dir_.filePath(QString("large%1-%2.txt").arg(kind).arg(++files));
    // The captions are in another order, so the rows are code, purchase price, sale price.
    QVERIFY(WriteGbk(path, "条码\t进价\t售价\t名称\t货号\t规格\t型号\t单位\t备注一\t备注二\t备注三\r\n" + rows));
    const QStringList before = test::DumpRows(db, kAll);
    const ProductImportResult r = ImportProducts(db, path, kCaptions, priceRight);
    if (message.isEmpty()) {
        QCOMPARE(int(r.outcome), int(ProductImportOutcome::Done));
        // One product per line of rows.
        QCOMPARE(r.count, int(rows.count('\n')));
        return;
    }
    QCOMPARE(int(r.outcome), int(ProductImportOutcome::RowFailed));
    QCOMPARE(r.message, message);
    QCOMPARE(r.count, 0);
    QCOMPARE(test::DumpRows(db, kAll), before);
}

void ProductStoreTest::importManyRows_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<bool>("beside"); // as the window runs it
    test::KindRows("01", QString("show"), false);
    test::KindRows("01, beside the event loop", QString("show"), true);
    test::KindRows("sub-account: stored prices stay", QString("unshow"), false);
    test::KindRows("sub-account, beside the event loop", QString("unshow"), true);
}

// Some thousand rows, several batches of several statements each: codes
// repeated next to each other, within a statement's rows, across batches and
// of products already there; rows without code; prices that are no number.
// The table must be what one replacement after the other makes of it.
void ProductStoreTest::importManyRows()
{
    QFETCH(int, kind);
    QFETCH(QString, priceRight);
    QFETCH(bool, beside);
    DbGateway &db = Db(kind);
    const bool show = priceRight == "show";
    QMap<QString, QString> expected{{"A_1", "A_1|电饭煲|80|99.5|台"},
                                    {"AB1", "AB1|水壶|20|35|个"},
                                    {"B9", "B9|Kettle, big|5|7|个"}};
    QHash<QString, double> stored{{"A_1", 80}, {"AB1", 20}, {"B9", 5}};
    QString text = kCaptions.join('\t') + "\r\n";
    int count = 0;
    // 1600 rows, reusing codes in the ways the comment above lists. The expected map and the
    // stored prices follow each row in order, replacing what a code held before.
    for (int i = 0; i < 1600; ++i) {
        // Row 1100 is C0 again, the code of row 0, in an earlier batch.
        QString code = QString("C%1").arg(i % 1100); // rows 1100.. repeat codes of earlier batches
        // Row 3 becomes C1, the code of row 1.
        if (i % 7 == 3)
            code = QString("C%1").arg(i - 2); // two rows back: in the same statement
        // Row 4, where i % 9 == 4, becomes C3, the code row 3 was just given.
        if (i % 9 == 4)
            code = QString("C%1").arg(i - 1); // the row before
        if (i == 60 || i == 61 || i == 1250)
            code = "AB1";
        if (i == 520)
            code = "A_1";
        // Rows 5, 102 and so on have no code, are skipped, and are not counted.
        if (i % 97 == 5)
            code.clear();
        const QString name = QString("n%1").arg(i);
        // Every fifth row has "abc", stored as 0; otherwise i % 13 + 0.5, so row 1 gives 1.5.
        const QString purchase = i % 5 == 0 ? QString("abc") : QString::number(i % 13 + 0.5);
        const QString sale = QString::number(i);
        const QString unit = i % 2 ? QString("台") : QString();
        text += QStringList{code, name, "h", "s", "m", purchase, sale, unit, "", "", ""}.join('\t') + "\r\n";
        if (code.isEmpty())
            continue;
        ++count;
        // Without the price right, a code keeps the purchase price stored so far: 20 for AB1 and
        // 80 for A_1, and 0 for a new code, even when repeated.
        const double price = show ? (i % 5 == 0 ? 0 : i % 13 + 0.5) : stored.value(code, 0);
        stored[code] = price;
        expected[code] = QStringList{code, name, QString::number(price), sale, unit}.join('|');
    }
    const QString path = dir_.filePath(QString("many%1-%2-%3.txt").arg(kind).arg(priceRight).arg(beside));
    QVERIFY(WriteGbk(path, text));
    QList<int> seen;
    const auto progress = [&](int n) {
        seen << n;
        return true;
    };
    const ProductImportResult r = beside ? ImportProductsBesideEventLoop(db, path, kCaptions, priceRight, progress)
                                         : ImportProducts(db, path, kCaptions, priceRight, progress);
    QCOMPARE(r.message, QString("导入完成（%1条）").arg(count));
    QCOMPARE(int(r.outcome), int(ProductImportOutcome::Done));
    QCOMPARE(r.count, count);
    // A count after each batch, growing, the last one all of them.
    QVERIFY(seen.size() >= 4);
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QCOMPARE(seen.last(), count);
    QCOMPARE(Sorted(test::DumpRows(db, kAll)), Sorted(expected.values()));
}

void ProductStoreTest::importCancelled_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("beside"); // as the window runs it
    // 0 stops at the first report, which comes before any batch; 1 stops after the first batch.
    QTest::addColumn<int>("stopAt");  // the count at which the stop is asked for
    test::KindRows("here, after the first batch", false, 1);
    test::KindRows("beside the event loop, after the first batch", true, 1);
    test::KindRows("here, while the file is read", false, 0);
    test::KindRows("beside the event loop, while the file is read", true, 0);
}

// A stop keeps whole batches: the file's first rows up to the count, nothing
// after them, the products before untouched; asked for before the first
// batch, nothing of the file goes in.
void ProductStoreTest::importCancelled()
{
    QFETCH(int, kind);
    QFETCH(bool, beside);
    QFETCH(int, stopAt);
    DbGateway &db = Db(kind);
    QString text = kCaptions.join('\t') + "\r\n";
    for (int i = 1; i <= 3000; ++i)
        text += QString("N%1\tn%1\r\n").arg(i);
    const QString path = dir_.filePath(QString("cancel%1-%2.txt").arg(kind).arg(beside));
    QVERIFY(WriteGbk(path, text));
    int shown = -1;
    int batches = 0;
    // Two stop shapes: the beside form takes a separate stop query, and the direct form stops when
    // its progress callback returns false. batches counts the reports made after rows were
    // written.
    const ProductImportResult r =
        beside ? ImportProductsBesideEventLoop(
                     db, path, kCaptions, "show",
                     [&](int n) {
                         shown = n;
                         batches += n > 0;
                     },
                     [&] { return shown >= stopAt; })
               : ImportProducts(db, path, kCaptions, "show", [&](int n) {
                     shown = n;
                     batches += n > 0;
                     return n < stopAt;
                 });
    QCOMPARE(int(r.outcome), int(ProductImportOutcome::Cancelled));
    QCOMPARE(r.message, QString("导入已取消，已导入%1条").arg(r.count));
    // A cancelled import wrote rows, so the list should be searched again.
    QVERIFY(r.SearchAgain());
    // The last count reported is the count kept.
    QCOMPARE(shown, r.count);
    QCOMPARE(batches, stopAt == 0 ? 0 : 1);
    if (stopAt == 0)
        QCOMPARE(r.count, 0);
    else
        QVERIFY(r.count > 0 && r.count < 3000);
    QStringList expected = {"A_1|电饭煲|80|99.5|台", "AB1|水壶|20|35|个", "B9|Kettle, big|5|7|个"};
    // Only whole batches stay: the first r.count rows of the file, in file order.
    for (int i = 1; i <= r.count; ++i)
        expected << QString("N%1|n%1|0|0|").arg(i);
    QCOMPARE(Sorted(test::DumpRows(db, kAll)), Sorted(expected));
}

void ProductStoreTest::exportReadBack_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("priceRight");
    test::KindRows("01: eleven columns", QString("show"));
    test::KindRows("sub-account: ten columns", QString("unshow"));
}

void ProductStoreTest::exportReadBack()
{
    QFETCH(int, kind);
    QFETCH(QString, priceRight);
    DbGateway &db = Db(kind);
    QTemporaryDir dir;
    IniSettings settings(dir.filePath("configinfo.ini"));
    ExportSessionInfo info;
    info.columnCaptions = kCaptions;
    info.priceRight = priceRight;
    PagedQueryModel all(db);
    QVERIFY(all.SetQuery("SELECT * FROM JBZL", {}, {"条码"}));
    // The stamp goes into the file name: 商品资料-20261212120000.xlsx in the given folder.
    const ListExport what = ProductExport(dir.path() + "/", "20261212120000", priceRight);
    const ExportResult r = ExportList(all, what, info, settings);
    QVERIFY2(r.Ok(), qPrintable(r.message));
    QCOMPARE(r.path, dir.filePath("商品资料-20261212120000.xlsx"));
    const SheetReadResult back = ReadSpreadsheet(r.path);
    QVERIFY2(back.ok, qPrintable(back.error));
    const bool show = priceRight == "show";
    QStringList header = kCaptions;
    // Index 5 is 进价, which a sub-account's export leaves out.
    if (!show)
        header.removeAt(5);
    QCOMPARE(back.table.header, header);
    QCOMPARE(back.table.rows.size(), 3);
    // A comma inside a value stays in its cell.
    QStringList b9{"B9", "Kettle, big", "H3", "", ""};
    if (show)
        b9 << "5";
    b9 << "7" << "个";
    QCOMPARE(back.table.rows.at(2).mid(0, b9.size()), b9);
    // The prices are figures a spreadsheet sums; the code stays text.
    const QStringList cells = test::XlsxCellTypes(r.path);
    // A4 is B9's code cell, one header row above the data, stored as a string cell.
    QVERIFY2(cells.contains("A4 s"), qPrintable(cells.join(", ")));
    // B9's prices are numeric cells: F and G with the right, and only G's value moved to F without
    // it.
    const QStringList figures = show ? QStringList{"F4 n 5", "G4 n 7"} : QStringList{"F4 n 7"};
    for (const QString &figure : figures)
        QVERIFY2(cells.contains(figure), qPrintable(figure + " not in " + cells.join(", ")));
    // Handed on as every export.
    QCOMPARE(test::FileMode(r.path), 0644);
}

// PostgreSQL: the connection goes at the write's COMMIT.  "保存失败",
// "导入失败" or a failed delete only when nothing was written; a write that
// may have gone through says so, and a delete's list is searched again.
void ProductStoreTest::writeWhoseCommitAnswerIsLost_data()
{
    QTest::addColumn<QString>("job");
    // Whether the proxy passes the COMMIT on before cutting.
    QTest::addColumn<bool>("reachesServer");  // the COMMIT gets to the server, which commits
    QTest::addColumn<bool>("serverAfter");    // the server can be asked afterwards
    QTest::addColumn<QStringList>("written"); // JBZL when the COMMIT went through
    const QStringList a1 = {"A_1|电饭煲|80|99.5|台"}, b9 = {"B9|Kettle, big|5|7|个"};
    const QStringList ab1 = {"AB1|水壶|20|35|个"};
    // What each job leaves in JBZL when its COMMIT went through.
    const struct {
        const char *job;
        QStringList written;
    } jobs[] = {
        {"add", a1 + ab1 + b9 + QStringList{"N1|新品|1|2|"}},
        {"edit", a1 + QStringList{"AB1|大水壶|20|36|"} + b9},
        {"edit of the changed fields", a1 + QStringList{"AB1|水壶|20|36|个"} + b9},
        {"delete", a1 + b9},
        {"import", a1 + ab1 + b9 + QStringList{"N1|n1|0|0|"}},
    };
    for (const auto &j : jobs)
        test::AddCommitCutRows(QString(j.job), j.written);
}

void ProductStoreTest::writeWhoseCommitAnswerIsLost()
{
    QFETCH(QString, job);
    QFETCH(bool, reachesServer);
    QFETCH(bool, serverAfter);
    QFETCH(QStringList, written);
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("PostgreSQL test server unavailable");
    DbGateway &direct = Db(int(DbKind::Mssql));
    const QStringList before = test::DumpRows(direct, kAll);
    const QString path = dir_.filePath("commit-cut.txt");
    QVERIFY(WriteGbk(path, kCaptions.join('\t') + "\r\nN1\tn1\r\n"));
    // A proxy in front of the server's port cuts the client's connection at the COMMIT; desk
    // connects through it.
    test::CommitCutProxy proxy(direct.Params().port);
    DbGateway desk;
    QString error;
    QVERIFY2(proxy.Open(desk, direct.Params(), &error), qPrintable(error));
    // Arms the single cut with this row's two choices.
    proxy.Arm(reachesServer, serverAfter);
    bool ok = false;
    bool unknown = false; // the outcome the job reports as not known
    QString message, failedText;
    if (job.startsWith("add") || job.startsWith("edit")) {
        const QStringList shown{"AB1", "水壶", "H2", "", "", "20", "35", "个", "", "", ""};
        QStringList typed = shown;
        typed[6] = "36";
        const ProductSaveResult r =
            job == "add"    ? SaveProduct(desk, kCaptions, "show", Typed("N1", "新品", "1", "2"), QString())
            : job == "edit" ? SaveProduct(desk, kCaptions, "show", Typed("AB1", "大水壶", "20", "36"), "AB1")
                            : SaveProduct(desk, kCaptions, "show", typed, "AB1", shown);
        ok = r.outcome == ProductSaveOutcome::Saved;
        // A save reports the unknown outcome by message only.
        unknown = !ok && r.message == CommitUnknownText();
        message = r.message;
        failedText = "发生错误，保存失败！";
    } else if (job == "delete") {
        const ProductDeleteOutcome o = DeleteProduct(desk, "01", "AB1", &message);
        ok = o == ProductDeleteOutcome::Deleted;
        unknown = o == ProductDeleteOutcome::Unknown;
        QCOMPARE(unknown, message == CommitUnknownText());
    } else {
        const ProductImportResult r = ImportProducts(desk, path, kCaptions, "show");
        ok = r.outcome == ProductImportOutcome::Done;
        // The import names the row range and a count of 0 when its commit answer is lost.
        unknown = r.message == "第2至2行：" + CommitUnknownText() + "已导入0条";
        if (!ok)
            QCOMPARE(int(r.outcome), int(ProductImportOutcome::RowFailed));
        if (!ok && !unknown)
            QVERIFY2(r.message.startsWith("第2行导入失败，已导入0条："), qPrintable(r.message));
    }
    // Each job reaches exactly one COMMIT.
    QCOMPARE(proxy.cut.load(), 1);
    // The direct connection sees the job's rows only when the COMMIT reached the server.
    QCOMPARE(Sorted(test::DumpRows(direct, kAll)), Sorted(reachesServer ? written : before));
    // Success only when the commit happened and the server could confirm it. If the server cannot
    // be asked, the job must say its outcome is unknown. Otherwise it failed, and a save says so
    // in its usual words.
    QCOMPARE(ok, reachesServer && serverAfter);
    QCOMPARE(unknown, reachesServer && !serverAfter);
    if (!ok && !unknown && !failedText.isEmpty())
        QCOMPARE(message, failedText);
}

QTEST_GUILESS_MAIN(ProductStoreTest)
#include "test_product_store.moc"
