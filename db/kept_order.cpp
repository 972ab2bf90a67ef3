/*
 * Keeps the order of a sorted read as one key per row, or as whole rows, and rebuilds a page in
 * that order from rows fetched by those keys. Add stores keys as compact integers while every key
 * is an Int, LongLong or UInt, and moves them all into a QVariantList at the first other key.
 * FindTwins numbers the rows that share a key, DistinctKeys builds one statement's key list, and
 * Arrange uses those numbers to put the fetched rows back in place. CompareValues settles the
 * order of ties.
 */
#include "kept_order.h"

#include <QSet>
#include <algorithm>

namespace vkt
{

int CompareValues(const QVariant &a, const QVariant &b)
{
    // NULL sorts first: with a null and b not, this gives 0 - 1 = -1; two nulls give 0.
    if (a.isNull() || b.isNull())
        return int(b.isNull()) - int(a.isNull());
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less)
        return -1;
    if (o == QPartialOrdering::Greater)
        return 1;
    if (o == QPartialOrdering::Equivalent)
        return 0;
    // Values that QVariant cannot order, such as ones of unrelated types, are compared by their
    // text.
    return QString::compare(a.toString(), b.toString());
}

bool SameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

bool OrderKeys::Add(const QVariant &key)
{
    const int size = Size();
    // Once values holds anything, every later key goes there too, whole number or not.
    if (!values.isEmpty() || key.isNull() ||
        (key.typeId() != QMetaType::Int && key.typeId() != QMetaType::LongLong && key.typeId() != QMetaType::UInt)) {
        // A key that is no whole number: every key kept as a value.
        if (values.isEmpty() && !ints.empty()) {
            if (size >= kValuesMost)
                return false;
            values.reserve(qsizetype(ints.size()) + 1024);
            for (qint64 k : ints)
                values << k;
            // Swapping with an empty vector frees its memory, and an empty ints is what Size and
            // Key test to read values instead.
            std::vector<qint64>().swap(ints);
        }
        if (size >= kValuesMost)
            return false;
        values << key;
        return true;
    }
    if (size >= kKeysMost)
        return false;
    ints.push_back(key.toLongLong());
    return true;
}

void OrderKeys::FindTwins()
{
    twinAt.clear();
    if (!ints.empty()) {
        // Keys are mostly line numbers close together: a bit for each
        // number between the least and the greatest finds them in one pass.
        const auto [lo, hi] = std::minmax_element(ints.begin(), ints.end());
        // The unsigned subtraction gives the right span even when lo is negative.
        const quint64 span = quint64(*hi) - quint64(*lo);
        std::vector<qint64> twins;
        // The bitmap is used only when there are at most 64 numbers per key: 1000 keys spanning
        // 64000 still qualify, while a wider spread sorts a copy instead.
        if (span <= quint64(ints.size()) * 64) {
            std::vector<bool> seen(size_t(span) + 1);
            for (qint64 k : ints) {
                // Assigning to this vector<bool> reference sets the bit; a key seen three times is
                // pushed twice, which the set below absorbs.
                auto bit = seen[size_t(quint64(k) - quint64(*lo))];
                if (bit)
                    twins.push_back(k);
                bit = true;
            }
        } else {
            std::vector<qint64> sorted(ints);
            std::sort(sorted.begin(), sorted.end());
            for (size_t i = 1; i < sorted.size(); ++i)
                if (sorted[i] == sorted[i - 1])
                    twins.push_back(sorted[i]);
        }
        if (twins.empty())
            return;
        const QSet<qint64> set(twins.begin(), twins.end());
        QHash<qint64, int> nth;
        // Each row with a shared key gets its ordinal among them: keys 7, 9, 7 give twinAt {0:0,
        // 2:1}.
        for (size_t r = 0; r < ints.size(); ++r)
            if (set.contains(ints[r]))
                twinAt.insert(int(r), nth[ints[r]]++);
        return;
    }
    // Keys that are not whole numbers are compared by their text.
    QSet<QString> seen, twinned; // twinned: keys listed more than once
    for (const QVariant &k : std::as_const(values)) {
        const QString text = k.toString();
        if (seen.contains(text))
            twinned.insert(text);
        seen.insert(text);
    }
    if (twinned.isEmpty())
        return;
    QHash<QString, int> nth;
    for (int r = 0; r < values.size(); ++r) {
        const QString text = values.at(r).toString();
        if (twinned.contains(text))
            twinAt.insert(r, nth[text]++);
    }
}

QVariantList OrderKeys::DistinctKeys(int from, int to) const
{
    QVariantList keys;
    QSet<QString> seen;
    for (int r = from; r < to; ++r) {
        const QVariant k = Key(r);
        if (twinAt.contains(r)) {
            const QString text = k.toString();
            if (seen.contains(text))
                continue;
            seen.insert(text);
        }
        keys << k;
    }
    return keys;
}

QList<QSqlRecord> OrderKeys::Rows(int from, int to, const QSqlRecord &fields) const
{
    QList<QSqlRecord> out;
    to = std::min(to, Size());
    for (int r = from; r < to; ++r) {
        QSqlRecord rec = fields;
        const QVariantList &v = rows.at(r);
        for (int c = 0; c < rec.count() && c < v.size(); ++c)
            rec.setValue(c, v.at(c));
        out << rec;
    }
    return out;
}

QList<QSqlRecord> OrderKeys::Arrange(int from, int to, const QList<QSqlRecord> &read, const QSqlRecord &fields,
                                     const QString &keyField, const QString &sortField, bool ascending) const
{
    QHash<QString, QList<QSqlRecord>> byKey;
    for (const QSqlRecord &r : read)
        byKey[r.value(keyField).toString()] << r;
    for (auto it = byKey.begin(); it != byKey.end(); ++it) {
        if (it->size() < 2)
            continue;
        // Ties on sortField fall back to the values column by column, so the order does not depend
        // on the order in which rows were read.
        std::stable_sort(it->begin(), it->end(), [&](const QSqlRecord &a, const QSqlRecord &b) {
            int c = CompareValues(a.value(sortField), b.value(sortField));
            if (!ascending)
                c = -c;
            for (int i = 0; c == 0 && i < a.count(); ++i)
                c = CompareValues(a.value(i), b.value(i));
            return c < 0;
        });
    }
    QSqlRecord gone = fields;
    gone.clearValues();
    QList<QSqlRecord> out;
    to = std::min(to, Size());
    for (int r = from; r < to; ++r) {
        const QList<QSqlRecord> found = byKey.value(Key(r).toString());
        // Row r takes the nth record under its key; when fewer came back, it gets an empty record.
        const int nth = twinAt.value(r, 0);
        out << (nth < found.size() ? found.at(nth) : gone);
    }
    return out;
}

} // namespace vkt
