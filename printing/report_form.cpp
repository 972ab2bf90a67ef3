/*
 * ReportForm keeps a layout and a table of label texts and hands both to PrepareReport on every
 * prepare, so printing and PDF export lay out fresh pages from the data and paper of that call.
 * RowsFromQuery snapshots a query into ReportRows, either from a QSqlQueryModel read to its end or
 * from a PagedQueryModel walked row by row. PickColumns fixes the column names and their source
 * indexes once, and AddRow copies each record by those indexes.
 */
#include "report_form.h"

#include "core/model_reading.h"
#include "db/paged_query_model.h"

#include <QSqlQueryModel>
#include <QSqlRecord>

namespace vkt
{

QString ReportForm::Label(const QString &name) const
{
    // A text set with SetLabel wins over the designed text. A name that is neither set nor in the
    // layout gives an empty text.
    auto it = labels_.constFind(name);
    if (it != labels_.constEnd())
        return *it;
    const ReportElement *e = layout_.Named(name);
    return e ? e->source : QString();
}

PreparedReport ReportForm::Prepare(const ReportData &data, QSizeF paperMm, const QDateTime &now) const
{
    return PrepareReport(layout_, data, labels_, paperMm, now);
}

bool ReportForm::Print(const ReportData &data, QSizeF paperMm, const QStringList &printerNames, int printerIndex,
                       QString *error) const
{
    // The pages are prepared at the current time, since Prepare's default is used.
    return SendReportToPrinter(Prepare(data, paperMm), PrinterNameAt(printerNames, printerIndex), error);
}

bool ReportForm::ExportPdf(const ReportData &data, QSizeF paperMm, const QString &path, QString *error) const
{
    return ExportReportPdf(Prepare(data, paperMm), path, error);
}

namespace
{
// The columns of a result as the data set names them, and where each comes from.
QList<int> PickColumns(ReportRows &rows, const QSqlRecord &head, const QStringList &columns, const QString &prefix)
{
    QList<int> source;
    if (columns.isEmpty()) {
        // With no columns asked for, every field of the record is taken, each under prefix + its
        // name.
        for (int i = 0; i < head.count(); ++i) {
            rows.columns << prefix + head.fieldName(i);
            source << i;
        }
    } else {
        for (const QString &c : columns) {
            rows.columns << prefix + c;
            source << head.indexOf(c); // case-insensitive; -1 when the query lacks it
        }
    }
    return source;
}

void AddRow(ReportRows &rows, const QList<int> &source, const QSqlRecord &rec)
{
    QVector<QVariant> values;
    values.reserve(source.size());
    // A source index of -1 gives a null QVariant, which the data set reads as empty.
    for (int s : source)
        values << (s >= 0 ? rec.value(s) : QVariant());
    rows.rows << values;
}
} // namespace

ReportRows RowsFromQuery(QSqlQueryModel *model, const QString &setName, const QStringList &columns,
                         const QString &prefix)
{
    ReportRows rows;
    rows.name = setName;
    if (!model)
        return rows;
    // The model is read to its end before rowCount is taken, so the count is meant to cover the
    // whole result.
    ReadModelToEnd(model);
    const QList<int> source = PickColumns(rows, model->record(), columns, prefix);
    const int n = model->rowCount();
    rows.rows.reserve(n);
    for (int r = 0; r < n; ++r)
        AddRow(rows, source, model->record(r));
    return rows;
}

ReportRows RowsFromQuery(const PagedQueryModel *model, const QString &setName, const QStringList &columns,
                         const QString &prefix)
{
    ReportRows rows;
    rows.name = setName;
    if (!model || !model->IsOpen())
        return rows;
    // Column indexes come from Fields() once, before the walk, and are reused for every row.
    const QList<int> source = PickColumns(rows, model->Fields(), columns, prefix);
    model->ForEachRow([&](const QSqlRecord &rec) {
        AddRow(rows, source, rec);
        return true;
    });
    return rows;
}

} // namespace vkt
