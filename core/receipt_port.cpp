/*
 * Forwards the port's open check and its writes, unchanged, to the wrapped serial printer.
 */
#include "receipt_port.h"

#include "serial_printer.h"

namespace vkt
{

bool SerialPrinterPort::IsOpen() const
{
    return printer_.IsOpen();
}

bool SerialPrinterPort::Write(const QByteArray &bytes, QString *error)
{
    return printer_.Write(bytes, error);
}

} // namespace vkt
