#pragma once
// The process's peak resident memory, as the benchmarks report it.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace vkt::bench {

// VmHWM of /proc/self/status in KiB; -1 when it cannot be read.
inline long PeakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace vkt::bench
