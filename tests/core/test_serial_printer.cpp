// The receipt printer's serial port, against a pseudo-terminal pair made by
// socat: what is written on one end arrives on the other.
#include "core/gbk.h"
#include "core/serial_printer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStandardPaths>
#include <QtTest>

#include "pty_pair.h"

using namespace vkt;

namespace
{
using test::PtyPair;

QByteArray ReadUntil(QSerialPort &port, int size) { return test::ReadBytes(port, size); }
} // namespace

class TestSerialPrinter : public QObject
{
    Q_OBJECT
  private slots:
    void portNamesSortAsText();
    void openWriteCloseOverPty();
    void openFailures_data();
    void openFailures();
    void closeBeforeOpening();
    void writeAfterTheLineIsGone();
};

void TestSerialPrinter::portNamesSortAsText()
{
    // Names sort as text with case ignored: "COM10" comes before "COM2" because '1' < '2' at the
    // fourth character, and "com1" and "COM1", equal when case is ignored, keep the order they
    // came in.
    QCOMPARE(SortPortNames({"COM2", "COM10", "com1", "COM1"}), (QStringList{"com1", "COM1", "COM10", "COM2"}));
    // No numeric ordering inside a name: "ttyS10" sorts before "ttyS2", and both sort before
    // "ttyUSB0" because 'S' < 'U'.
    QCOMPARE(SortPortNames({"ttyS2", "ttyUSB0", "ttyS10"}), (QStringList{"ttyS10", "ttyS2", "ttyUSB0"}));
}

void TestSerialPrinter::openWriteCloseOverPty()
{
    PtyPair pty;
    if (!pty.Ready())
        QSKIP("socat could not make a pseudo-terminal pair");

    QSerialPort far(pty.B());
    QVERIFY2(far.open(QIODevice::ReadOnly), qPrintable(far.errorString()));

    SerialPrinter printer;
    // Handle() tells the states apart: 0 before any opening or after a close, 1 while open, and -1
    // after a failed opening.
    QCOMPARE(printer.Handle(), 0);
    QString error;
    QCOMPARE(printer.Open(pty.A(), &error), SerialPrinter::OpenResult::Opened);
    QVERIFY(printer.IsOpen());
    QCOMPARE(printer.Handle(), 1);

    // The three raw bytes are built with an explicit length of 3 so that the trailing zero byte is
    // kept; a plain string literal would end at it.
    const QByteArray receipt =
        ToGbk(QStringLiteral("入库单  DH20260101\r\n条码 6901234567890 数量 2\r\n")) + QByteArray("\x1d\x56\x00", 3);
    QVERIFY2(printer.Write(receipt, &error), qPrintable(error));
    // The far end must receive the GBK text and the raw bytes unchanged, byte for byte.
    QCOMPARE(ReadUntil(far, receipt.size()), receipt);

    // Open, close, open again: the second opening works like the first.
    QVERIFY(printer.Close());
    QCOMPARE(printer.Handle(), 0);
    // Once closed, a write returns false and fills the error text instead of failing without a
    // word.
    QVERIFY(!printer.Write("lost", &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(printer.Open(pty.A()), SerialPrinter::OpenResult::Opened);
    QVERIFY(printer.Write("second\r\n"));
    QCOMPARE(ReadUntil(far, 8), QByteArray("second\r\n"));

    // The port is ours alone while open.
    SerialPrinter other;
    // While the first printer holds the port, a second opening of the same name fails and its
    // handle goes to -1, not 0.
    QCOMPARE(other.Open(pty.A()), SerialPrinter::OpenResult::OpenFailed);
    QCOMPARE(other.Handle(), -1);
    QVERIFY(!other.IsOpen());
    QVERIFY(printer.Close());
}

void TestSerialPrinter::openFailures_data()
{
    QTest::addColumn<QString>("name");
    // An empty name counts as a failed opening, not as a missing argument.
    QTest::newRow("no port in the list") << "";
    QTest::newRow("missing device") << "/dev/vkt-no-such-port";
    QTest::newRow("missing short name") << "ttyVKTMISSING9";
}

void TestSerialPrinter::openFailures()
{
    QFETCH(QString, name);
    SerialPrinter printer;
    QCOMPARE(printer.Open(name), SerialPrinter::OpenResult::OpenFailed);
    // A failed opening counts as closed for every writer.
    QCOMPARE(printer.Handle(), -1);
    QCOMPARE(printer.GetState(), SerialPrinter::State::Failed);
    QString error;
    QVERIFY(!printer.Write("x", &error));
    QVERIFY(!error.isEmpty());
    // Close reports false when nothing was opened, so a failed opening never looks like a clean
    // close.
    QVERIFY(!printer.Close());
    // The user-facing failure message is pinned exactly, leading and inner newlines included.
    QCOMPARE(kSerialOpenFailed, QStringLiteral("\n打开端口失败\n端口被占用"));
}

void TestSerialPrinter::closeBeforeOpening()
{
    SerialPrinter printer;
    // Closing a printer that was never opened returns false and leaves the handle at 0, which
    // differs from -1 after a failed opening.
    QVERIFY(!printer.Close());
    QCOMPARE(printer.Handle(), 0);
}

void TestSerialPrinter::writeAfterTheLineIsGone()
{
    PtyPair pty;
    if (!pty.Ready())
        QSKIP("socat could not make a pseudo-terminal pair");
    SerialPrinter printer;
    QCOMPARE(printer.Open(pty.A()), SerialPrinter::OpenResult::Opened);
    // The pair is ended while the printer still holds its end open, so the next write hits a line
    // that is gone.
    pty.Stop();
    // The failure is reported, never taken for a printed receipt.
    QString error;
    QVERIFY(!printer.Write(QByteArray(64, 'x'), &error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestSerialPrinter)
#include "test_serial_printer.moc"
