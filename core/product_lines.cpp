/*
 * Supplies the product column list and the byte-wise comparison behind the handheld files' custom
 * sort. Strings are converted to GBK and trimmed of bytes up to 32 before being compared as
 * unsigned bytes, so the order follows the GBK encoding rather than Unicode.
 */
#include "product_lines.h"

#include "core/gbk.h"
#include "core/session.h"

#include <algorithm>

namespace vkt
{

const QStringList &ProductFieldNames()
{
    return ProductColumns();
}

namespace
{
QByteArray TrimControls(const QByteArray &bytes)
{
    qsizetype first = 0, last = bytes.size();
    while (first < last && quint8(bytes.at(first)) <= 32)
        ++first;
    while (last > first && quint8(bytes.at(last - 1)) <= 32)
        --last;
    return bytes.mid(first, last - first);
}
} // namespace

int CompareTrimmedLines(const QByteArray &a, const QByteArray &b)
{
    const QByteArray x = TrimControls(a), y = TrimControls(b);
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int d = int(quint8(x.at(i))) - int(quint8(y.at(i)));
        if (d != 0)
            return d;
    }
    // When one line is a prefix of the other, the shorter one sorts first, so "AB" comes before
    // "ABC".
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

int CompareTrimmedLines(const QStringList &list, int index1, int index2)
{
    return CompareTrimmedLines(ToGbk(list.value(index1)), ToGbk(list.value(index2)));
}

void SortTrimmedLines(QStringList &lines)
{
    // stable_sort keeps lines that are equal after trimming in their input order.
    std::stable_sort(lines.begin(), lines.end(), [](const QString &a, const QString &b) {
        return CompareTrimmedLines(ToGbk(a), ToGbk(b)) < 0;
    });
}

} // namespace vkt
