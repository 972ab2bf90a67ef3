#pragma once
// The serial port of the receipt and label printer.  The main window opens
// and closes it; receipts and labels are written to it while it is open.
// The state keeps the meaning of the old port handle: 0 is closed (before
// any opening, after a failed configuration and after closing), -1 is a
// failed opening; both count as closed for every writer.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class QSerialPort;

namespace vkt
{

// The messages the port's buttons show.
extern const QString kSerialOpenFailed;   // "\n打开端口失败\n端口被占用"
extern const QString kSerialConfigFailed; // "\n通信端口设置错误！"
extern const QString kSerialNotOpen;      // "\n串口未打开！"

// The machine's serial ports, sorted as text (COM10 before COM2, ttyS10
// before ttyS2).
QStringList SerialPortNames();
// The same order for a given list.
QStringList SortPortNames(QStringList names);

class SerialPrinter
{
  public:
    enum class State { Closed, Failed, Open };
    enum class OpenResult { Opened, OpenFailed, ConfigFailed };

    SerialPrinter();
    ~SerialPrinter();
    SerialPrinter(const SerialPrinter &) = delete;
    SerialPrinter &operator=(const SerialPrinter &) = delete;

    // Opens the named port for reading and writing, alone, and sets 9600 baud,
    // 8 data bits, no parity, 1 stop bit; nothing else is changed.  A port
    // that cannot be opened leaves the state Failed; one that cannot be
    // configured is closed again and leaves it Closed.
    OpenResult Open(const QString &portName, QString *error = nullptr);
    // False when the port was not open (closed or failed).
    bool Close();

    State GetState() const { return state_; }
    bool IsOpen() const { return state_ == State::Open; }
    // 0, -1 or 1: the old handle's meaning, for code that logs or compares it.
    int Handle() const;
    QString PortName() const;

    // Writes the whole buffer and waits until the system has taken it.
    // Returns false with a reason when the port is closed, the write fails or
    // only part of the bytes went out in time.
    bool Write(const QByteArray &bytes, QString *error = nullptr);

  private:
    std::unique_ptr<QSerialPort> port_;
    State state_ = State::Closed;
};

} // namespace vkt
