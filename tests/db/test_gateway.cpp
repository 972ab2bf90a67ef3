#include "db/gateway.h"
#include "db/schema.h"
#include "test_support.h"

#include <QtTest>

using namespace vkt;

class GatewayTest : public QObject {
    Q_OBJECT
private slots:
    void translate_data();
    void translate();
};

void GatewayTest::translate_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("top") << 0 << "SELECT TOP 1 编号 FROM RK" << "SELECT 编号 FROM RK LIMIT 1";
    QTest::newRow("top2 pg") << 1 << "SELECT TOP 2 客户编号 FROM CK" << "SELECT 客户编号 FROM CK LIMIT 2";
    QTest::newRow("brackets") << 0 << "ALTER TABLE [RK] ADD [编码] VARCHAR(50)" << "ALTER TABLE RK ADD 编码 VARCHAR(50)";
    QTest::newRow("identity sqlite") << 0 << "CREATE TABLE KH (编号 int IDENTITY (1,1) NOT NULL PRIMARY KEY, a TEXT)"
                                     << "CREATE TABLE KH (编号 INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT)";
    QTest::newRow("identity pg") << 1 << "ALTER TABLE [RK] ADD [编号] int IDENTITY (1,1) NOT NULL PRIMARY KEY"
                                 << "ALTER TABLE RK ADD 编号 SERIAL PRIMARY KEY";
    QTest::newRow("literal kept") << 0 << "INSERT INTO [STORE](仓库,地址) VALUES('[CK001]','x')"
                                  << "INSERT INTO STORE(仓库,地址) VALUES('[CK001]','x')";
}

void GatewayTest::translate()
{
    QFETCH(int, kind);
    QFETCH(QString, in);
    QFETCH(QString, out);
    auto d = SqlDialect::Create(kind ? DbKind::Mssql : DbKind::Access);
    QCOMPARE(d->Translate(in), out);
}

QTEST_GUILESS_MAIN(GatewayTest)
#include "test_gateway.moc"
