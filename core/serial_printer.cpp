/*
 * Wraps one QSerialPort for the receipt and label printer. Open creates and configures the port,
 * Write pushes bytes and blocks until they drain or time out, and Close drops the port. state_
 * records Closed, Failed or Open, and every write checks it first. Port names are listed and
 * sorted ignoring case.
 */
#include "serial_printer.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>

namespace vkt
{

const QString kSerialOpenFailed = QStringLiteral("\n打开端口失败\n端口被占用");
const QString kSerialConfigFailed = QStringLiteral("\n通信端口设置错误！");
const QString kSerialNotOpen = QStringLiteral("\n串口未打开！");

QStringList SortPortNames(QStringList names)
{
    // stable_sort keeps names that differ only in case, such as "com1" and "COM1", in their input
    // order; the comparison goes character by character, so "COM10" sorts before "COM2".
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

QStringList SerialPortNames()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return SortPortNames(names);
}

SerialPrinter::SerialPrinter() = default;
SerialPrinter::~SerialPrinter() = default;

// Maps the state to the old handle values: Open gives 1, Failed gives -1, and Closed falls through
// to 0.
int SerialPrinter::Handle() const
{
    switch (state_) {
    case State::Open:
        return 1;
    case State::Failed:
        return -1;
    case State::Closed:
        break;
    }
    return 0;
}

QString SerialPrinter::PortName() const
{
    return port_ ? port_->portName() : QString();
}

SerialPrinter::OpenResult SerialPrinter::Open(const QString &portName, QString *error)
{
    // A second opening while open leaves the open port alone, as the disabled
    // "打开" button does on the window.
    if (state_ == State::Open) {
        if (error)
            *error = QStringLiteral("port already open");
        return OpenResult::Opened;
    }
    // A new QSerialPort is made for each opening, so nothing from an earlier failed opening
    // carries over.
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(portName);
    // An empty name short-circuits before open is tried; both failures drop the port and leave
    // Failed, so Handle reports -1.
    if (portName.isEmpty() || !port_->open(QIODevice::ReadWrite)) {
        if (error)
            *error = portName.isEmpty() ? QStringLiteral("no port name") : port_->errorString();
        port_.reset();
        state_ = State::Failed;
        return OpenResult::OpenFailed;
    }
    // The && chain stops at the first setter that fails, so errorString describes that setting.
    const bool configured = port_->setBaudRate(QSerialPort::Baud9600) && port_->setDataBits(QSerialPort::Data8) &&
                            port_->setParity(QSerialPort::NoParity) && port_->setStopBits(QSerialPort::OneStop);
    if (!configured) {
        if (error)
            *error = port_->errorString();
        port_->close();
        port_.reset();
        state_ = State::Closed;
        return OpenResult::ConfigFailed;
    }
    state_ = State::Open;
    return OpenResult::Opened;
}

bool SerialPrinter::Close()
{
    // Closing a Failed or Closed printer changes nothing and reports false.
    if (state_ != State::Open)
        return false;
    port_->close();
    port_.reset();
    state_ = State::Closed;
    return true;
}

bool SerialPrinter::Write(const QByteArray &bytes, QString *error)
{
    if (state_ != State::Open) {
        if (error)
            *error = QStringLiteral("serial port not open");
        return false;
    }
    // An empty buffer succeeds without touching the port.
    if (bytes.isEmpty())
        return true;
    const qint64 queued = port_->write(bytes);
    if (queued != bytes.size()) {
        if (error)
            *error = port_->errorString();
        // A partial queue is cleared, so that a later write does not send a fragment of this one.
        port_->clear(QSerialPort::Output);
        return false;
    }
    // At 9600 baud a byte takes about a millisecond on the wire; allow that
    // for the whole buffer and two seconds more before calling it stuck.
    QDeadlineTimer deadline(2000 + bytes.size() * 10 * 1000 / 9600);
    while (port_->bytesToWrite() > 0) {
        // Each wait lasts at most what remains of the deadline, and at least 1 ms; a timeout or
        // error ends the loop with failure.
        if (deadline.hasExpired() || !port_->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // The bytes that left the buffer, reported beside the total.
            const qint64 sent = bytes.size() - port_->bytesToWrite();
            if (error)
                *error =
                    QStringLiteral("%1 of %2 bytes written: %3").arg(sent).arg(bytes.size()).arg(port_->errorString());
            // Bytes left behind must not go out later, after the next print.
            port_->clear(QSerialPort::Output);
            return false;
        }
    }
    return true;
}

} // namespace vkt
