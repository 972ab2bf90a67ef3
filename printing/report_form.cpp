#include "report_form.h"

#include "core/model_reading.h"

#include <QSqlQueryModel>
#include <QSqlRecord>

namespace vkt
{

QString ReportForm::Label(const QString &name) const
{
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
    return SendReportToPrinter(Prepare(data, paperMm), PrinterNameAt(printerNames, printerIndex), error);
}

bool ReportForm::ExportPdf(const ReportData &data, QSizeF paperMm, const QString &path, QString *error) const
{
    return ExportReportPdf(Prepare(data, paperMm), path, error);
}

ReportRows RowsFromQuery(QSqlQueryModel *model, const QString &setName, const QStringList &columns,
                         const QString &prefix)
{
    ReportRows rows;
    rows.name = setName;
    if (!model)
        return rows;
    ReadModelToEnd(model);
    const QSqlRecord head = model->record();
    QList<int> source;
    if (columns.isEmpty()) {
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
    const int n = model->rowCount();
    rows.rows.reserve(n);
    for (int r = 0; r < n; ++r) {
        const QSqlRecord rec = model->record(r);
        QVector<QVariant> values;
        values.reserve(source.size());
        for (int s : source)
            values << (s >= 0 ? rec.value(s) : QVariant());
        rows.rows << values;
    }
    return rows;
}

} // namespace vkt
