/*
 * Looks up bands, named elements and detail columns in a layout, and answers fields for
 * ReportData. A set named like the detail rows is read by column and row; any other set goes to
 * its single-row lookup. Number reads numeric QVariants directly and parses everything else. A
 * missing field, an out-of-range row or text that is no number gives 0.
 */
#include "report_layout.h"

#include "core/number_format.h"

namespace vkt
{

namespace
{
bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

// The first band of that kind in list order; nullptr when there is none.
const ReportBand *ReportLayout::Band(BandKind kind) const
{
    for (const ReportBand &b : bands)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

ReportBand *ReportLayout::Band(BandKind kind)
{
    for (ReportBand &b : bands)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

ReportElement *ReportLayout::Named(const QString &name)
{
    // Empty names never match, so Named("") finds nothing even where unnamed elements exist.
    // Unlike column names, the match is case-sensitive.
    for (ReportBand &b : bands)
        for (ReportElement &e : b.elements)
            if (!e.name.isEmpty() && e.name == name)
                return &e;
    return nullptr;
}

const ReportElement *ReportLayout::Named(const QString &name) const
{
    // The const overload reuses the search of the non-const one and changes nothing.
    return const_cast<ReportLayout *>(this)->Named(name);
}

int ReportRows::Column(const QString &field) const
{
    // Case is ignored, so "Price" finds a column "price"; the first match wins.
    for (int i = 0; i < columns.size(); ++i)
        if (SameName(columns.at(i), field))
            return i;
    return -1;
}

void ReportData::AddSingle(const QString &name, Lookup lookup)
{
    singles_.insert(name, std::move(lookup));
}

bool ReportData::IsRows(const QString &set) const
{
    // Rows with an empty name never match, so until SetRows names them every set goes to the
    // single-row lookups.
    return !rows_.name.isEmpty() && set == rows_.name;
}

bool ReportData::Knows(const QString &set) const
{
    return IsRows(set) || singles_.contains(set);
}

QString ReportData::Text(const QString &set, const QString &field, int row) const
{
    // The detail set is checked first, so a single-row set registered under the same name is never
    // asked.
    if (IsRows(set)) {
        const int c = rows_.Column(field);
        if (c < 0 || row < 0 || row >= rows_.Count())
            return QString();
        return ValueText(rows_.rows.at(row).value(c));
    }
    auto it = singles_.constFind(set);
    // An unknown set, or one registered with an empty lookup, gives an empty text. A lookup that
    // answers nothing also gives an empty text.
    if (it == singles_.constEnd() || !*it)
        return QString();
    return (*it)(field).value_or(QString());
}

double ReportData::Number(const QString &set, const QString &field, int row) const
{
    if (IsRows(set)) {
        const int c = rows_.Column(field);
        if (c < 0 || row < 0 || row >= rows_.Count())
            return 0;
        const QVariant v = rows_.rows.at(row).value(c);
        // Double, Int and LongLong values convert directly. Any other value is parsed as text, and
        // "abc" gives 0.
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            return v.toDouble();
        double d = 0;
        return ParseNumber(v.toString(), &d) ? d : 0;
    }
    double d = 0;
    // Single-row sets go through Text and are then parsed, so no answer gives 0.
    return ParseNumber(Text(set, field, row), &d) ? d : 0;
}

QString ValueText(const QVariant &value) { return VariantText(value); }

} // namespace vkt
