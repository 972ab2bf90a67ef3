#pragma once
// Where receipt and label bytes go: the serial printer, or a test's buffer.
#include <QByteArray>
#include <QString>

namespace vkt
{

class SerialPrinter;

class ReceiptPort
{
  public:
    virtual ~ReceiptPort() = default;
    // False stands for the old handle 0 or -1: nothing may be written.
    virtual bool IsOpen() const = 0;
    // The whole buffer or false with the reason; a short write is a failure.
    virtual bool Write(const QByteArray &bytes, QString *error) = 0;
};

// The main window's serial printer as a receipt port.
class SerialPrinterPort : public ReceiptPort
{
  public:
    explicit SerialPrinterPort(SerialPrinter &printer) : printer_(printer) {}
    bool IsOpen() const override;
    bool Write(const QByteArray &bytes, QString *error) override;

  private:
    SerialPrinter &printer_;
};

} // namespace vkt
