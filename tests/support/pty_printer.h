#pragma once
// The receipt printer's port opened on end A of a pseudo-terminal pair, and
// end B open for the test to read what the printer was sent.
#include "core/serial_printer.h"
#include "pty_pair.h"

#include <memory>

namespace vkt::test
{

struct PrinterOnPty {
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<QSerialPort> far;
    SerialPrinter printer;

    // "" when both ends are open; "no socat" when the pair could not be
    // made (the caller skips); else what failed.
    QString Open()
    {
        pty = std::make_unique<PtyPair>();
        if (!pty->Ready())
            return QStringLiteral("no socat");
        far = std::make_unique<QSerialPort>(pty->B());
        if (!far->open(QIODevice::ReadOnly))
            return far->errorString();
        QString error;
        if (printer.Open(pty->A(), &error) != SerialPrinter::OpenResult::Opened)
            return error.isEmpty() ? QStringLiteral("printer port did not open") : error;
        return QString();
    }
    ~PrinterOnPty()
    {
        printer.Close();
        far.reset();
        pty.reset();
    }
};

} // namespace vkt::test
