#include "plain_stocktake_export.h"

#include "core/barcode_cut.h"
#include "core/session.h"
#include "core/spreadsheet_export.h"

#include <QDir>

namespace vkt {

namespace {

// A record head as part of a file name.  It is a terminal's text: a "/" or
// "\\" in it would put the file into another folder ("../.." out of the one
// chosen), and a control character has no place in a name.
QString FileNamePart(const QString &key)
{
    QString out = key;
    for (QChar &c : out)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    return out;
}

} // namespace

PlainExportResult ExportPlainStocktake(const LoginSession &session, const QStringList &plainData, const QString &folder,
                                       const QString &stamp)
{
    PlainExportResult result;
    QStringList keys;
    for (const QString &entry : plainData)
        keys << QStringLiteral("普通盘点-") + entry;
    keys.sort(Qt::CaseInsensitive);

    QString previous;
    QStringList rows;
    auto write = [&]() {
        const QString name = QDir(TrimControl(folder)).filePath(FileNamePart(previous) + QLatin1Char('-') + stamp + QStringLiteral(".xls"));
        ExportResult r = ExportToExcel(session, rows, name);
        if (r.Ok())
            result.files << r.path;
        else if (r.status == ExportStatus::Failed && result.error.isEmpty())
            result.error = r.message;
    };
    for (const QString &entry : keys) {
        const QStringList pieces = TrimControl(entry).split(QLatin1Char('|'));
        if (pieces.size() < 2) {
            // A record without "|" has no rows: the export stops here.
            result.ok = false;
            result.error = QStringLiteral("List index out of bounds (1)");
            return result;
        }
        const QString key = TrimControl(pieces.at(0));
        const QString row = QStringLiteral("PL,") + TrimControl(pieces.at(1));
        if (key != previous) {
            if (!previous.isEmpty())
                write();
            rows.clear();
            previous = key;
        }
        rows << row;
    }
    if (!rows.isEmpty() && !previous.isEmpty())
        write();
    result.ok = result.error.isEmpty();
    return result;
}

} // namespace vkt
