#include "core/session.h"
#include "terminal/master_data_upload.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;

class MasterDataUploadTest : public QObject {
    Q_OBJECT
private slots:
    void kinds_data();
    void product_data();
    void product();
    void customerAndWarehouse_data() { kinds_data(); }
    void customerAndWarehouse();
    void overlongValuesAreStoredWhole_data() { kinds_data(); }
    void overlongValuesAreStoredWhole();

private:
    QTemporaryDir dir_;
};

void MasterDataUploadTest::kinds_data()
{
    QTest::addColumn<int>("kind");
    for (DbKind k : test::TestKinds())
        QTest::newRow(qPrintable(DbKindName(k))) << int(k);
}

void MasterDataUploadTest::product_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("priceRight");
    QTest::addColumn<QString>("values");   // the eleven values joined by ","
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("row");      // 名称|货号|进价|售价 after, "-" when no row
    QTest::addColumn<QString>("logLine");
    for (DbKind k : test::TestKinds()) {
        const QString n = DbKindName(k) + " ";
        QTest::newRow(qPrintable(n + "new, sale price only, right shown"))
            << int(k) << "show" << "N1,,,,,,12.5,,,," << int(MasterDataResult::Written) << "   |   |0|12.5" << "";
        QTest::newRow(qPrintable(n + "new, right hidden: purchase price unset"))
            << int(k) << "unshow" << "N1,,,,,9,12.5,,,," << int(MasterDataResult::Written) << "   |   |NULL|12.5" << "";
        QTest::newRow(qPrintable(n + "new, purchase price no number"))
            << int(k) << "show" << "N1,笔,,,,abc,,,,," << int(MasterDataResult::Written) << "笔|   |0|0"
            << "提示|进价 abc 不是纯数值,已自动改为 0";
        QTest::newRow(qPrintable(n + "known, only filled values"))
            << int(k) << "show" << "P1,A,,,,,x,,,," << int(MasterDataResult::Written) << "A|H1|3|0"
            << "提示|售价 x 不是纯数值,已自动改为 0";
        QTest::newRow(qPrintable(n + "known, nothing filled"))
            << int(k) << "show" << "P1,,,,,,,,,," << int(MasterDataResult::NothingToWrite) << "Pen|H1|3|5" << "";
        QTest::newRow(qPrintable(n + "known, only purchase price, right hidden"))
            << int(k) << "unshow" << "P1,,,,,9,,,,," << int(MasterDataResult::NothingToWrite) << "Pen|H1|3|5" << "";
        QTest::newRow(qPrintable(n + "key with wildcard touches only itself"))
            << int(k) << "show" << "P%,X,,,,,,,,," << int(MasterDataResult::Written) << "X|   |0|0" << "";
    }
}

void MasterDataUploadTest::product()
{
    QFETCH(int, kind);
    QFETCH(QString, priceRight);
    QFETCH(QString, values);
    QFETCH(int, outcome);
    QFETCH(QString, row);
    QFETCH(QString, logLine);
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    s.PriceRight = priceRight;
    QVERIFY(s.Db().Exec("INSERT INTO JBZL (条码, 名称, 货号, 进价, 售价) VALUES ('P1', 'Pen', 'H1', 3, 5)").Ok());
    const QStringList v = values.split(',');
    const MasterDataResult r = ApplyProductUpload(s, v);
    QCOMPARE(int(r.outcome), outcome);
    DbResult q = s.Db().Exec("SELECT 名称, 货号, 进价, 售价 FROM JBZL WHERE 条码 = ?", {v.at(0)});
    QVERIFY(q.Next());
    const QString got = QStringList{q.Text("名称"), q.Text("货号"),
                                    q.Value("进价").isNull() ? "NULL" : q.Text("进价"), q.Text("售价")}
                            .join('|');
    QCOMPARE(got, row);
    QVERIFY(!q.Next());
    if (!logLine.isEmpty())
        QVERIFY2(s.Log().Lines().contains(logLine), qPrintable(s.Log().Lines().join('\n')));
    // The existing product is untouched by another key.
    if (v.at(0) != "P1") {
        q = s.Db().Exec("SELECT 名称 FROM JBZL WHERE 条码 = 'P1'");
        QVERIFY(q.Next());
        QCOMPARE(q.Text("名称"), QString("Pen"));
    }
}

void MasterDataUploadTest::customerAndWarehouse()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    // No company name: nothing written.
    QCOMPARE(ApplyCustomerUpload(s, false, "K1,张三,,,").outcome, MasterDataResult::NothingToWrite);
    QCOMPARE(ApplyCustomerUpload(s, false, "K1,张三,ZS,某公司,经理,123").outcome, MasterDataResult::Written);
    // The same number again: the row is replaced, an empty contact included.
    QCOMPARE(ApplyCustomerUpload(s, false, " K1 ,,ZS,某公司2").outcome, MasterDataResult::Written);
    DbResult q = s.Db().Exec("SELECT 联系人, 公司名称, 联系电话, 备注二 FROM KH WHERE 客户编号 = 'K1'");
    QVERIFY(q.Next());
    QCOMPARE(q.Text("联系人"), QString());
    QCOMPARE(q.Text("公司名称"), QString("某公司2"));
    QCOMPARE(q.Text("联系电话"), QString());
    QVERIFY(!q.Next());
    // Base64 fields are decoded.
    QCOMPARE(ApplyCustomerUpload(s, true, "SzI=,,,5YWs5Y+4").outcome, MasterDataResult::Written);
    q = s.Db().Exec("SELECT COUNT(*) FROM KH WHERE 客户编号 = 'K2'");
    QVERIFY(q.Next());
    QCOMPARE(q.Value(0).toInt(), 1);

    QCOMPARE(ApplyWarehouseUpload(s, false, "CK002,A1").outcome, MasterDataResult::Written);
    QCOMPARE(ApplyWarehouseUpload(s, false, "CK002,A1").outcome, MasterDataResult::Written);
    QCOMPARE(ApplyWarehouseUpload(s, false, ",A1").outcome, MasterDataResult::NothingToWrite);
    q = s.Db().Exec("SELECT COUNT(*), MAX(地址) FROM STORE WHERE 仓库 = 'CK002'");
    QVERIFY(q.Next());
    QCOMPARE(q.Value(0).toInt(), 1);
    QCOMPARE(q.Value(1).toString(), QString("A1"));
}

// A terminal's value longer than any column the desktop shows (a 200-character
// code, a 300-character name) is stored whole on either kind: written is
// never "acknowledged and dropped".
void MasterDataUploadTest::overlongValuesAreStoredWhole()
{
    QFETCH(int, kind);
    LoginSession s;
    QString error;
    QVERIFY2(test::OpenFreshDatabase(s.Db(), DbKind(kind), dir_.path(), &error), qPrintable(error));
    s.PriceRight = QStringLiteral("show");
    const QString code = QString(200, QLatin1Char('C'));
    const QString name = QString(300, QChar(0x7535)); // 电
    QCOMPARE(ApplyProductUpload(s, {code, name, "", "", "", "", "1", "", "", "", ""}).outcome,
             MasterDataResult::Written);
    DbResult q = s.Db().Exec("SELECT 名称 FROM JBZL WHERE 条码 = ?", {code});
    QVERIFY(q.Next());
    QCOMPARE(q.Text("名称"), name);
    q = DbResult();
    QCOMPARE(ApplyCustomerUpload(s, false, code + "," + name + ",PY," + name).outcome, MasterDataResult::Written);
    q = s.Db().Exec("SELECT 联系人, 公司名称 FROM KH WHERE 客户编号 = ?", {code});
    QVERIFY(q.Next());
    QCOMPARE(q.Text("联系人"), name);
    QCOMPARE(q.Text("公司名称"), name);
    q = DbResult();
    QCOMPARE(ApplyWarehouseUpload(s, false, code + "," + name).outcome, MasterDataResult::Written);
    q = s.Db().Exec("SELECT 地址 FROM STORE WHERE 仓库 = ?", {code});
    QVERIFY(q.Next());
    QCOMPARE(q.Text("地址"), name);
}

QTEST_GUILESS_MAIN(MasterDataUploadTest)
#include "test_master_data_upload.moc"
