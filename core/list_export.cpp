/*
 * Writes a list's rows to an export file, either delimited text or a spreadsheet. Rows come from a
 * pass over the model's own rows, or from its statement read again. FeedOf wraps that pass into a
 * feed of database-typed values, reporting progress after each row. TextFeed turns the values into
 * texts for WriteDelimitedFile. ExportListBeside runs the statement read while the event loop
 * turns, and queues at most one progress call at a time onto the caller's thread.
 */
#include "list_export.h"

#include "core/event_pump.h"
#include "core/gbk.h"
#include "core/ini_settings.h"
#include "core/number_format.h"
#include "db/paged_query_model.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <optional>

namespace vkt
{

QString ExportSeparator(const QString &sep, const QString &sepother)
{
    // Codes 0 to 3 pick comma, semicolon, tab and space; any other code uses sepother as it
    // stands, which may be longer than one character.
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
    // Only type "0", the default, gives delimited text; any other value gives a spreadsheet.
    f.delimited = settings.Read(QStringLiteral("type"), QStringLiteral("0")) == QLatin1String("0");
    f.separator = ExportSeparator(settings.Read(QStringLiteral("sep"), QStringLiteral("0")),
                                  settings.Read(QStringLiteral("sepother"), QStringLiteral("~")));
    return f;
}

bool ExportColumnList(const QString &setting, int columnCount, QList<int> *columns)
{
    columns->clear();
    // A -1 ends the list early, so "2,0,-1,5" gives columns 2 and 0. An entry that is no number or
    // lies outside 0..columnCount-1 fails the whole list, and so does an empty setting, whose one
    // entry is no number.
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
    QString out = cell;
    // A tab text is read a line at a time (an editor, our own imports): a
    // line break inside a field would cut its record in two.
    if (separator == QLatin1String("\t")) {
        out.replace(QLatin1String("\r\n"), QLatin1String(" "));
        out.replace(QLatin1Char('\r'), QLatin1Char(' '));
        out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    // A cell holding a quote, a line break or a separator character is wrapped in quotes with
    // inner quotes doubled: a"b with ',' becomes "a""b".
    bool quote =
        out.contains(QLatin1Char('"')) || out.contains(QLatin1Char('\r')) || out.contains(QLatin1Char('\n'));
    // Any character of a longer own separator counts: "a~" before "~~"
    // would read back as a different split.
    for (const QChar c : separator)
        quote = quote || out.contains(c);
    if (!quote)
        return out;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QByteArray DelimitedLine(const QStringList &cells, const QString &separator)
{
    QStringList written;
    written.reserve(cells.size());
    for (const QString &c : cells)
        written << DelimitedCell(c, separator);
    return ToGbk(written.join(separator)) + "\r\n";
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
        const QByteArray line = DelimitedLine(cells, separator);
        // written is checked before whole, so a failed write is reported with the file's own error
        // rather than as unfinished data.
        written = file.write(line) == line.size();
        return written;
    });
    if (!written)
        return fail(file.errorString());
    if (!whole)
        return fail(QStringLiteral("未读完全部数据"));
    // Nothing reaches the path before commit; every failure above cancels the save and leaves an
    // earlier file as it was.
    if (!file.commit())
        return fail(file.errorString());
    HandOnFileMode(path);
    out.status = ExportStatus::Written;
    return out;
}

namespace
{
// Where the export's fields stand in the result (-1: an empty cell); every
// row of a pass has the same columns, so they are looked up once.
QList<int> FieldPositions(const QStringList &fields, const QSqlRecord &names)
{
    QList<int> at;
    at.reserve(fields.size());
    for (const QString &f : fields)
        at << (f.isEmpty() ? -1 : names.indexOf(f));
    return at;
}

QSqlRecord Names(const QSqlRecord &row)
{
    return row;
}

QSqlRecord Names(const QSqlQuery &row)
{
    return row.record();
}

// The writer's feed over a pass that calls its function once per row (a
// QSqlRecord or the query on the row), values as the database typed them;
// progress after each row.
template <typename Pass>
CellFeed FeedOf(const Pass &pass, const QStringList &fields, const std::function<bool(int rows)> &progress)
{
    // pass, fields and progress are held by reference, so the feed must be called while they live,
    // as it is within WriteExport's call.
    return [&pass, &fields, &progress](const std::function<bool(const QVariantList &)> &row) {
        int done = 0;
        bool cancelled = false;
        std::optional<QList<int>> at;
        const bool read = pass([&](const auto &r) {
            if (!at)
                at = FieldPositions(fields, Names(r));
            QVariantList cells;
            cells.reserve(at->size());
            for (const int i : *at)
                cells << (i < 0 ? QVariant(QString()) : r.value(i));
            if (!row(cells))
                return false;
            // done counts rows handed on; a progress function returning false ends the pass, and
            // the feed reports it as unfinished.
            cancelled = progress && !progress(++done);
            return !cancelled;
        });
        // The feed is whole only when the pass reports success and progress never asked to stop.
        return read && !cancelled;
    };
}

// A text file has no types: numbers in the general form.
RowFeed TextFeed(const CellFeed &feed)
{
    return [&feed](const std::function<bool(const QStringList &)> &row) {
        return feed([&row](const QVariantList &cells) {
            QStringList texts;
            texts.reserve(cells.size());
            for (const QVariant &c : cells)
                texts << VariantText(c);
            return row(texts);
        });
    };
}

ExportResult WriteExport(const ListExport &what, const ExportSessionInfo &info, const IniSettings &settings,
                         const CellFeed &feed)
{
    // fileBase gets .TXT for delimited text and .xls for the spreadsheet.
    if (what.format.delimited)
        return WriteDelimitedFile(what.fileBase + QStringLiteral(".TXT"), what.format.separator, TextFeed(feed));
    return ExportCellsToExcel(what.kind, feed, what.fileBase + QStringLiteral(".xls"), info, settings);
}
} // namespace

ExportResult ExportList(const PagedQueryModel &rows, const ListExport &what, const ExportSessionInfo &info,
                        const IniSettings &settings, const std::function<bool(int rows)> &progress)
{
    const auto pass = [&rows](const std::function<bool(const QSqlRecord &)> &fn) { return rows.ForEachRow(fn); };
    return WriteExport(what, info, settings, FeedOf(pass, what.fields, progress));
}

ExportResult ExportStatement(const DbConnectParams &params, const BackgroundRead &read, const ListExport &what,
                             const ExportSessionInfo &info, const IniSettings &settings,
                             const std::function<bool(int rows)> &progress)
{
    const auto pass = [&](const std::function<bool(const QSqlQuery &)> &fn) {
        return ReadEveryRow(params, read, fn);
    };
    return WriteExport(what, info, settings, FeedOf(pass, what.fields, progress));
}

ExportResult ExportListBeside(const PagedQueryModel &rows, const ListExport &what, const ExportSessionInfo &info,
                              const IniSettings &settings, const ExportWatch &watch)
{
    const auto cancelled = [&watch] { return watch.cancel && watch.cancel->load(); };
    // A model that cannot be read beside is exported on this thread, pumping events whenever the
    // pump is due so the window keeps being handled and shows progress.
    if (!rows.CanReadBeside()) {
        EventPump pump;
        return ExportList(rows, what, info, settings, [&](int done) {
            if (pump.Due()) {
                if (watch.shown)
                    watch.shown(done);
                pump.Pump();
            }
            if (watch.afterRow && !watch.afterRow(done))
                return false;
            return !cancelled();
        });
    }
    // The thread reads copies of its own; the window may change the list
    // (a sort, a new query) while the file is written.
    struct Job {
        DbConnectParams params;
        BackgroundRead read;
        ListExport what;
        ExportSessionInfo info;
        IniSettings settings;
    };
    // The copies are taken before the read starts, so the export sees the list as it stood when
    // asked.
    const Job job{rows.Params(), rows.OrderedRead(), what, info, settings};
    std::atomic<int> done{0};
    // The read sets posted and the queued call clears it, so a slow event loop never piles up
    // progress calls; done always carries the latest count.
    std::atomic<bool> posted{false}; // one progress call queued at a time
    // Queued calls target this object, so they run on the caller's thread.
    QObject here;                    // a progress call still queued when it goes is dropped
    ExportResult result;
    RunBesideEventLoop([&] {
        QElapsedTimer since;
        result = ExportStatement(job.params, job.read, job.what, job.info, job.settings, [&](int n) {
            done.store(n);
            // Progress is shown at most once every kShownEveryMs, the first time on row one, since
            // the timer starts invalid.
            if (watch.shown && (!since.isValid() || since.elapsed() >= ExportWatch::kShownEveryMs) &&
                !posted.exchange(true)) {
                since.start();
                QMetaObject::invokeMethod(
                    &here,
                    [&] {
                        watch.shown(done.load());
                        posted.store(false);
                    },
                    Qt::QueuedConnection);
            }
            // afterRow and the cancel flag are checked after every row; either one ends the export
            // as unfinished.
            if (watch.afterRow && !watch.afterRow(n))
                return false;
            return !cancelled();
        });
    });
    return result;
}

QString ExportOutcomeText(const ExportResult &result)
{
    // Only a failed export carries a message; any other status reads as done.
    return result.status == ExportStatus::Failed ? result.message : QStringLiteral("导出完成");
}

} // namespace vkt
