#include "list_export.h"

#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/number_format.h"
#include "db/paged_query_model.h"

#include <QDir>
#include <QSaveFile>

namespace vkt
{

QString ExportSeparator(const QString &sep, const QString &sepother)
{
    if (sep == QLatin1String("0"))
        return QStringLiteral(",");
    if (sep == QLatin1String("1"))
        return QStringLiteral(";");
    if (sep == QLatin1String("2"))
        return QStringLiteral("\t");
    if (sep == QLatin1String("3"))
        return QStringLiteral(" ");
    return sepother;
}

ExportFormat ReadExportFormat(const IniSettings &settings)
{
    ExportFormat f;
    f.delimited = settings.Read(QStringLiteral("type"), QStringLiteral("0")) == QLatin1String("0");
    f.separator = ExportSeparator(settings.Read(QStringLiteral("sep"), QStringLiteral("0")),
                                  settings.Read(QStringLiteral("sepother"), QStringLiteral("~")));
    return f;
}

bool ExportColumnList(const QString &setting, int columnCount, QList<int> *columns)
{
    columns->clear();
    for (const QString &entry : setting.split(QLatin1Char(','))) {
        bool ok = false;
        const int n = entry.trimmed().toInt(&ok);
        if (!ok)
            return false;
        if (n == -1)
            break;
        if (n < 0 || n >= columnCount)
            return false;
        *columns << n;
    }
    return true;
}

QString DelimitedCell(const QString &cell, const QString &separator)
{
    bool quote =
        cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char('\r')) || cell.contains(QLatin1Char('\n'));
    // Any character of a longer own separator counts: "a~" before "~~"
    // would read back as a different split.
    for (const QChar c : separator)
        quote = quote || cell.contains(c);
    if (!quote)
        return cell;
    QString out = cell;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

ExportResult WriteDelimitedFile(const QString &path, const QString &separator, const RowFeed &feed)
{
    ExportResult out;
    out.path = path;
    QSaveFile file(path);
    auto fail = [&](const QString &why) {
        file.cancelWriting();
        out.status = ExportStatus::Failed;
        out.message = QStringLiteral("导出文件失败：%1（%2）").arg(QDir::toNativeSeparators(path), why);
        return out;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    bool written = true;
    const bool whole = feed([&](const QStringList &cells) {
        QStringList quoted;
        quoted.reserve(cells.size());
        for (const QString &c : cells)
            quoted << DelimitedCell(c, separator);
        const QByteArray line = ToGbk(quoted.join(separator)) + "\r\n";
        written = file.write(line) == line.size();
        return written;
    });
    if (!written)
        return fail(file.errorString());
    if (!whole)
        return fail(QStringLiteral("未读完全部数据"));
    if (!file.commit())
        return fail(file.errorString());
    out.status = ExportStatus::Written;
    return out;
}

ExportResult ExportList(const PagedQueryModel &rows, const ListExport &what, const ExportSessionInfo &info,
                        const IniSettings &settings, const std::function<bool(int rows)> &progress)
{
    const RowFeed feed = [&](const std::function<bool(const QStringList &)> &row) {
        int done = 0;
        bool cancelled = false;
        const bool read = rows.ForEachRow([&](const QSqlRecord &r) {
            QStringList cells;
            cells.reserve(what.fields.size());
            for (const QString &f : what.fields)
                cells << (f.isEmpty() ? QString() : VariantText(r.value(f)));
            if (!row(cells))
                return false;
            cancelled = progress && !progress(++done);
            return !cancelled;
        });
        return read && !cancelled;
    };
    if (what.format.delimited)
        return WriteDelimitedFile(what.fileBase + QStringLiteral(".TXT"), what.format.separator, feed);
    return ExportToExcel(what.kind, feed, what.fileBase + QStringLiteral(".xls"), info, settings);
}

QString ExportOutcomeText(const ExportResult &result)
{
    return result.status == ExportStatus::Failed ? result.message : QStringLiteral("导出完成");
}

} // namespace vkt
