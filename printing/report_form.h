#pragma once
// A report form: a layout with named labels that callers fill before printing
// (they keep their texts from one print to the next), printed on the paper
// each print names.  GUI-free; the preview lives in report_preview_widget.
#include "report_renderer.h"

class QSqlQueryModel;

namespace vkt
{
class PagedQueryModel;

class ReportForm
{
  public:
    ReportForm() = default;
    explicit ReportForm(ReportLayout layout) : layout_(std::move(layout)) {}

    const ReportLayout &Layout() const { return layout_; }
    void SetLayout(ReportLayout layout) { layout_ = std::move(layout); }

    void SetLabel(const QString &name, const QString &text) { labels_.insert(name, text); }
    // The label's text: what was set, else its text as designed.
    QString Label(const QString &name) const;
    const QHash<QString, QString> &Labels() const { return labels_; }

    // Paper is given on every call (width, length in mm; length 0: as long as
    // the content), so no print inherits the paper of the one before.
    PreparedReport Prepare(const ReportData &data, QSizeF paperMm,
                           const QDateTime &now = QDateTime::currentDateTime()) const;
    bool Print(const ReportData &data, QSizeF paperMm, const QStringList &printerNames, int printerIndex,
               QString *error = nullptr) const;
    bool ExportPdf(const ReportData &data, QSizeF paperMm, const QString &path, QString *error = nullptr) const;

  private:
    ReportLayout layout_;
    QHash<QString, QString> labels_;
};

// A snapshot of a query's rows as the detail data set.  columns empty: every
// column of the query under its own name; otherwise those columns, each under
// prefix + name (missing ones read as empty).
ReportRows RowsFromQuery(QSqlQueryModel *model, const QString &setName, const QStringList &columns = {},
                         const QString &prefix = QString());
// The same from a list that reads its rows a page at a time, in its order.
ReportRows RowsFromQuery(const PagedQueryModel *model, const QString &setName, const QStringList &columns = {},
                         const QString &prefix = QString());

} // namespace vkt
