/*
 * Maps an import file's header row onto the captions an import needs, and reads such files either
 * whole or a row at a time. MapImportHeader counts how often each caption is needed and which
 * cells name it, then hands out columns left to right. Both readers go through the spreadsheet
 * reader, map the header and set the outcome. They keep the encodings tried so that Problem can
 * name them.
 */
#include "import_header_map.h"

#include <QHash>

namespace vkt
{

QString ImportHeaderMap::Problem() const
{
    QStringList parts;
    if (!missing.isEmpty())
        parts << QStringLiteral("缺少字段：") + missing.join(QStringLiteral("、"));
    if (!repeated.isEmpty())
        parts << QStringLiteral("重复字段：") + repeated.join(QStringLiteral("、"));
    // The encodings tried are named only when a caption is missing, not for repeats alone.
    return parts.join(QStringLiteral("；")) + (missing.isEmpty() ? QString() : EncodingsTriedText(encodingsTried));
}

ImportHeaderMap MapImportHeader(const QStringList &header, const QStringList &needed)
{
    ImportHeaderMap map;
    map.columns.fill(-1, needed.size());
    // The cells naming each caption, left to right.
    QHash<QString, QVector<int>> cells;
    for (int c = 0; c < header.size(); ++c)
        cells[header.at(c).trimmed()].append(c);
    QHash<QString, int> wanted;
    for (const QString &caption : needed)
        ++wanted[caption];
    QHash<QString, int> taken;
    for (int i = 0; i < needed.size(); ++i) {
        const QString &caption = needed.at(i);
        const QVector<int> found = cells.value(caption);
        // A caption named by more cells than it is needed gets no column at all: needed holds it
        // once and cells 2 and 5 name it, so found.size() 2 > 1 and it is listed as repeated.
        if (found.size() > wanted.value(caption)) {
            if (!map.repeated.contains(caption))
                map.repeated << caption;
            continue;
        }
        // The k-th occurrence of a caption in needed takes the k-th cell naming it; fewer cells
        // than occurrences make it missing.
        const int k = taken[caption]++;
        if (k < found.size())
            map.columns[i] = found.at(k);
        else if (!map.missing.contains(caption))
            map.missing << caption;
    }
    map.ok = map.missing.isEmpty() && map.repeated.isEmpty();
    // A refused map keeps no columns, so no row can be read half-mapped.
    if (!map.ok)
        map.columns.fill(-1);
    return map;
}

ImportFile ReadImportFile(const QString &path, ImportFileKind kind, const QStringList &needed)
{
    ImportFile file;
    SheetReadResult read = kind == ImportFileKind::Spreadsheet ? ReadSpreadsheet(path) : ReadTabText(path, needed);
    if (!read.ok) {
        file.error = read.error;
        return file;
    }
    file.map = MapImportHeader(read.table.header, needed);
    file.table = std::move(read.table);
    file.map.encodingsTried = read.encodingsTried;
    file.outcome = file.map.ok ? ImportFile::Read : ImportFile::HeaderRefused;
    return file;
}

ImportFile ReadImportFileRows(const QString &path, ImportFileKind kind, const QStringList &needed,
                              const ImportRowFn &row)
{
    ImportFile file;
    QStringList cells;
    const SheetRowHandler rows{
        [&](const QStringList &header) { file.map = MapImportHeader(header, needed); },
        [&](int index, const QStringList &found) {
            if (!file.map.ok || !row)
                return;
            cells.clear();
            for (int column : std::as_const(file.map.columns))
                cells << found.value(column).trimmed();
            // Rows after the header count from 0 here, while the file counts the header as row 1,
            // hence index + 2.
            row(index + 2, cells);
        }};
    const SheetReadStatus read = kind == ImportFileKind::Spreadsheet ? ReadSpreadsheetRows(path, rows)
                                                                      : ReadTabTextRows(path, rows, needed);
    if (!read.ok) {
        // An unreadable file drops whatever map its header gave, so only the error is reported.
        file.map = {};
        file.error = read.error;
        return file;
    }
    file.map.encodingsTried = read.encodingsTried;
    file.outcome = file.map.ok ? ImportFile::Read : ImportFile::HeaderRefused;
    return file;
}

} // namespace vkt
