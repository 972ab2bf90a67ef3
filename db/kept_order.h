#pragma once
// A title click's order kept: the key of each row in that order (or, where
// several columns make a row's key, the rows themselves), read once beside,
// so that every later page in that order is read by its keys instead of
// ordering a million joined lines again.
#include <QHash>
#include <QList>
#include <QSqlRecord>
#include <QVariant>
#include <QVariantList>
#include <vector>

namespace vkt
{

struct OrderKeys {
    // The most rows kept: by their keys (whole numbers, 8 bytes each; other
    // keys, as values), or whole where several columns make the key.  A
    // longer order pages by its values.
    static constexpr int kKeysMost = 12000000;
    static constexpr int kValuesMost = 2000000;
    static constexpr int kRowsMost = 50000;

    bool whole = false;         // rows holds every row; else the keys
    std::vector<qint64> ints;   // the keys, where every one is a whole number
    QVariantList values;        // the keys otherwise
    QList<QVariantList> rows;   // whole: every row's values
    QHash<int, int> twinAt;     // each row whose key another row has too: which of them it is
    bool tooLong = false;       // more rows than are kept: not used
    int Size() const { return whole ? int(rows.size()) : ints.empty() ? int(values.size()) : int(ints.size()); }
    QVariant Key(int row) const { return ints.empty() ? values.value(row) : QVariant(ints.at(size_t(row))); }
    // Adds a row's key; false once there are more than are kept.
    bool Add(const QVariant &key);
    // Marks the rows whose key another row has too (twinAt).
    void FindTwins();
    // The keys of rows from..to-1, each once, for one statement.
    QVariantList DistinctKeys(int from, int to) const;
    // Rows from..to-1 of a whole order, as records of fields.
    QList<QSqlRecord> Rows(int from, int to, const QSqlRecord &fields) const;
    // The rows read by the keys of rows from..to-1, put where the order has
    // them (keyField names the key); a row gone since the order was read
    // shows empty.  Rows under one key (a line whose product is listed
    // twice) are put in sortField's order (ascending or not), then by their
    // values, one by one where the order has that key.
    QList<QSqlRecord> Arrange(int from, int to, const QList<QSqlRecord> &read, const QSqlRecord &fields,
                              const QString &keyField, const QString &sortField, bool ascending) const;
};

// The rows' order where the database leaves it open (twins under one key):
// by the value first, then by the text; NULL first.
int CompareValues(const QVariant &a, const QVariant &b);
// Equal as the database's = sees it; NULL equals NULL here (IS NULL there).
bool SameValue(const QVariant &a, const QVariant &b);

} // namespace vkt
