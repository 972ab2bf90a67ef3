#pragma once
// A receipt port that keeps every write apart; closed, or failing from a
// given write on, when a test says so.
#include "core/receipt_port.h"

#include <QList>

namespace vkt::test
{

class RecordingPort : public ReceiptPort
{
  public:
    bool IsOpen() const override { return open; }
    bool Write(const QByteArray &bytes, QString *error) override
    {
        if (failFrom >= 0 && writes.size() >= failFrom) {
            if (error)
                *error = QStringLiteral("3 of %1 bytes written").arg(bytes.size());
            return false;
        }
        writes << bytes;
        return true;
    }
    QList<QByteArray> writes;
    bool open = true;
    int failFrom = -1;
};

} // namespace vkt::test
