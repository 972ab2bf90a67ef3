// The peer push's busy guard as the list windows read it.
#include "core/shared_state.h"

#include <QtTest>

using namespace vkt;

class SharedStateTest : public QObject
{
    Q_OBJECT
  private slots:
    void busyText_data();
    void busyText();
};

void SharedStateTest::busyText_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    // In mode "0" nothing is syncing, so there is no busy text whatever kind is asked about.
    QTest::newRow("idle") << "0"
                          << "2"
                          << "";
    QTest::newRow("products") << "1"
                              << "1"
                              << "正在同步基本资料";
    QTest::newRow("inbound") << "2"
                             << "2"
                             << "正在同步入库数据";
    QTest::newRow("outbound") << "3"
                              << "3"
                              << "正在同步出库数据";
    QTest::newRow("stocktaking") << "4"
                                 << "4"
                                 << "正在同步盘点数据";
    QTest::newRow("transfers") << "5"
                               << "5"
                               << "正在同步移库数据";
    // BusyText speaks only when the running mode equals the asked kind; a different kind running
    // gives an empty string.
    QTest::newRow("another kind runs") << "3"
                                       << "2"
                                       << "";
    // A matching mode is not enough: an unknown mode such as 9 also gives empty text.
    QTest::newRow("no such kind") << "9"
                                  << "9"
                                  << "";
}

void SharedStateTest::busyText()
{
    QFETCH(QString, mode);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    PeerPushState push;
    // A fresh PeerPushState starts idle; its SyncMode and SyncSeq defaults are pinned here.
    QCOMPARE(push.SyncMode, QString("0"));
    QCOMPARE(push.SyncSeq, 21);
    // SyncMode is a plain string field, set directly to the row's mode before asking.
    push.SyncMode = mode;
    QCOMPARE(push.BusyText(kind), text);
}

QTEST_GUILESS_MAIN(SharedStateTest)
#include "test_shared_state.moc"
