/*
 * Loads, prepares and prints the outbound report templates, and holds the values those templates
 * read. A TemplateReport goes through LoadFromFile, then Prepare, then Print or ExportPdf; each
 * step refuses until the one before it has succeeded. PrintTemplateHolder keeps the header, remark
 * and customer values and the six template paths indexed by page kind, and MakeData turns these
 * and the outbound lines into report data. LoadAndPrepareTemplate chains both steps for one page
 * kind and printer index. PrintOutboundForTerminal runs it for a terminal's order and prints
 * without a dialog.
 */
#include "print_templates.h"

#include "core/ini_settings.h"
#include "core/model_reading.h"
#include "core/session.h"
#include "report_form.h"
#include "report_template_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQueryModel>
#include <QSqlRecord>

namespace vkt
{

// Resets every step, so a report that fails to load cannot print the pages of an earlier one.
void TemplateReport::Clear()
{
    loaded_ = false;
    prepared_ok_ = false;
    file_.clear();
    printerName_.clear();
    layout_ = ReportLayout();
    prepared_ = PreparedReport();
}

bool TemplateReport::LoadFromFile(const QString &path, QString *error)
{
    // Cleared first, so after any failure below the report counts as not loaded.
    Clear();
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("找不到模板文件：%1").arg(path);
        return false;
    }
    // A parse error is reported with the file path and the parser's line number.
    const TemplateParseResult r = ParseReportTemplate(QString::fromUtf8(f.readAll()));
    if (!r.ok) {
        if (error)
            *error = QStringLiteral("模板文件 %1 第 %2 行：%3").arg(path).arg(r.errorLine).arg(r.error);
        return false;
    }
    layout_ = r.layout;
    file_ = path;
    loaded_ = true;
    return true;
}

bool TemplateReport::Prepare(const ReportData &data, QString *error, const QDateTime &now)
{
    prepared_ok_ = false;
    // The old pages are dropped before the check, so a refused Prepare leaves nothing to print.
    prepared_ = PreparedReport();
    if (!loaded_) {
        if (error)
            *error = QStringLiteral("没有载入模板");
        return false;
    }
    // Once the loaded check has passed, this step cannot fail.
    prepared_ = PrepareReport(layout_, data, {}, QSizeF(), now);
    prepared_ok_ = true;
    return true;
}

bool TemplateReport::Print(QString *error) const
{
    if (!prepared_ok_) {
        if (error)
            *error = QStringLiteral("报表还没有准备好");
        return false;
    }
    return SendReportToPrinter(prepared_, PrinterName(), error);
}

bool TemplateReport::ExportPdf(const QString &path, QString *error) const
{
    if (!prepared_ok_) {
        if (error)
            *error = QStringLiteral("报表还没有准备好");
        return false;
    }
    return ExportReportPdf(prepared_, path, error);
}

// The order matters: OutboundDetailRows passes these names to RowsFromQuery, and
// SampleOutboundData builds its 17 values per line in this order.
const QStringList &OutboundDetailColumns()
{
    static const QStringList cols = {QStringLiteral("条码"),     QStringLiteral("名称"),     QStringLiteral("货号"),
                                     QStringLiteral("规格"),     QStringLiteral("型号"),     QStringLiteral("进价"),
                                     QStringLiteral("售价"),     QStringLiteral("单位"),     QStringLiteral("备注一"),
                                     QStringLiteral("备注二"),   QStringLiteral("备注三"),   QStringLiteral("出库单据"),
                                     QStringLiteral("出库时间"), QStringLiteral("出库数量"), QStringLiteral("出库仓库"),
                                     QStringLiteral("员工编号"), QStringLiteral("员工姓名")};
    return cols;
}

QString TemplateFileExtension()
{
    return QStringLiteral(".vkr");
}

QStringList ProvideShippedTemplates(const QString &dataFolder, QString *error)
{
    QStringList written;
    const QString folder = QDir(dataFolder).filePath(QStringLiteral("PrintTemplate"));
    // An existing folder, even an empty one, counts as provided: nothing is written and *error is
    // left as it was.
    if (QFileInfo::exists(folder))
        return written;
    QStringList failed;
    // If the folder cannot be made, the loop gets an empty list and only the folder is reported.
    if (!QDir().mkpath(folder))
        failed << folder;
    const QDir shipped(QStringLiteral(":/PrintTemplate"));
    for (const QString &name : failed.isEmpty() ? shipped.entryList(QDir::Files) : QStringList()) {
        QFile from(shipped.filePath(name));
        // Written, not copied: a copy would keep the resource's read-only
        // mode, and the template editor saves over the file.
        QFile to(QDir(folder).filePath(name));
        // NewOnly refuses a file that already exists, so nothing is overwritten; a failure at any
        // step lists the file as failed.
        if (from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
            to.write(from.readAll()) >= 0 && to.flush())
            written << to.fileName();
        else
            failed << to.fileName();
    }
    if (error)
        *error = failed.isEmpty() ? QString()
                                  : QStringLiteral("无法在数据文件夹中放入模板文件：%1").arg(failed.join(QStringLiteral("，")));
    return written;
}

QStringList BuildTemplateFiles(const QString &dataFolder)
{
    const QDir dir(QDir(dataFolder).filePath(QStringLiteral("PrintTemplate")));
    const QString ext = TemplateFileExtension();
    // Six paths indexed by page kind; index 3, the serial kind, holds the text "null" in place of
    // a file. With data folder D, index 0 is D/PrintTemplate/CK_Print__A4.vkr.
    return {dir.filePath(QStringLiteral("CK_Print__A4") + ext),   dir.filePath(QStringLiteral("CK_Print__241-2") + ext),
            dir.filePath(QStringLiteral("CK_Print__58mm") + ext), QStringLiteral("null"),
            dir.filePath(QStringLiteral("CK_Print__A5") + ext),   dir.filePath(QStringLiteral("CK_Print__80mm") + ext)};
}

PrintTemplateHolder::PrintTemplateHolder()
{
    // Twelve empty slots, the layout FillCustomer keeps: slot 0 holds the customer number and
    // slots 1 to 11 hold the KH fields.
    for (int i = 0; i < 12; ++i)
        ReportCustomer << QString();
    const QString folder = DataFolder();
    // A failure shows at the print, as the missing file it leaves.
    ProvideShippedTemplates(folder);
    TemplateFiles = BuildTemplateFiles(folder);
}

std::optional<QString> PrintTemplateHolder::CK_Print_INFOGetValue(const QString &field) const
{
    const QString f = field.trimmed();
    if (f == u"公司抬头")
        return ReportTitle;
    if (f == u"单据信息")
        return ReportInfo;
    if (f == u"备注")
        return ReportRemark;
    return std::nullopt;
}

std::optional<QString> PrintTemplateHolder::CK_Print_KHINFOGetValue(const QString &field) const
{
    // The field's position in CustomerColumns is its slot; value() gives an empty text for a slot
    // past the end of the list.
    const int i = CustomerColumns().indexOf(field.trimmed());
    if (i < 0)
        return std::nullopt;
    return ReportCustomer.value(i).trimmed();
}

std::optional<QString> PrintTemplateHolder::CK_Print_FieldNameGetValue(const QString &field,
                                                                       const QStringList &columnCaptions)
{
    const QString f = field.trimmed();
    const int product = ProductColumns().indexOf(f);
    if (product >= 0)
        return columnCaptions.value(product).trimmed();
    // The time column is offered as "扫码时间" and was answered as "出库时间":
    // both names answer, each with its own text, like the other fixed columns.
    static const QStringList same = {QStringLiteral("出库单据"), QStringLiteral("扫码时间"), QStringLiteral("出库时间"),
                                     QStringLiteral("出库数量"), QStringLiteral("出库仓库"), QStringLiteral("员工编号"),
                                     QStringLiteral("员工姓名")};
    // These answer with the trimmed field name itself.
    if (same.contains(f))
        return f;
    return std::nullopt;
}

ReportData PrintTemplateHolder::MakeData(const QStringList &columnCaptions, const QString &priceRight,
                                         QSqlQueryModel *outboundQuery) const
{
    return MakeData(columnCaptions, priceRight, OutboundDetailRows(outboundQuery));
}

ReportData PrintTemplateHolder::MakeData(const QStringList &columnCaptions, const QString &priceRight,
                                         ReportRows rows) const
{
    ReportData data;
    // Values are taken now: the prepared pages do not change when the next
    // print overwrites the members.
    const QString title = ReportTitle, info = ReportInfo, remark = ReportRemark;
    const QStringList customer = ReportCustomer;
    const QStringList captions = columnCaptions;
    data.AddSingle(QStringLiteral("表头信息"), [title, info, remark](const QString &field) -> std::optional<QString> {
        const QString f = field.trimmed();
        if (f == u"公司抬头")
            return title;
        if (f == u"单据信息")
            return info;
        if (f == u"备注")
            return remark;
        return std::nullopt;
    });
    data.AddSingle(QStringLiteral("字段抬头"),
                   [captions](const QString &field) { return CK_Print_FieldNameGetValue(field, captions); });
    data.AddSingle(QStringLiteral("客户信息"), [customer](const QString &field) -> std::optional<QString> {
        const int i = CustomerColumns().indexOf(field.trimmed());
        if (i < 0)
            return std::nullopt;
        return customer.value(i).trimmed();
    });
    // Anything but exactly "show" hides prices: the @进价 cell of each row becomes a null value,
    // while the column itself stays.
    if (priceRight != QLatin1String("show")) {
        const int price = rows.Column(QStringLiteral("@进价"));
        for (auto &row : rows.rows)
            if (price >= 0 && price < row.size())
                row[price] = QVariant();
    }
    data.SetRows(std::move(rows));
    return data;
}

bool PrintTemplateHolder::FillCustomer(DbGateway &db, const QString &customerNumber, QString *error)
{
    const QString number = customerNumber.trimmed();
    // Reset before the lookup, so a failed query or an unknown number leaves only the number in
    // slot 0.
    ReportCustomer = QStringList();
    for (int i = 0; i < 12; ++i)
        ReportCustomer << QString();
    ReportCustomer[0] = number;
    // An empty number counts as no customer and succeeds without a query.
    if (number.isEmpty())
        return true;
    DbResult r = db.Exec(QStringLiteral("SELECT * FROM KH WHERE 客户编号 = ?"), {number});
    if (!r.Ok()) {
        if (error)
            *error = r.errorText;
        return false;
    }
    // Only the first matching row is used; no row leaves slots 1 to 11 empty and still succeeds.
    if (r.Next())
        for (int i = 1; i < 12; ++i)
            ReportCustomer[i] = r.Text(CustomerColumns().at(i)).trimmed();
    return true;
}

ReportData SampleOutboundData(const QStringList &columnCaptions, const QString &title)
{
    // A local holder, so the shared one is left untouched; its constructor still runs the
    // shipped-template step.
    PrintTemplateHolder sample;
    sample.ReportTitle = title;
    sample.ReportInfo = QStringLiteral("单据信息（示例）");
    sample.ReportRemark = QStringLiteral("备注（示例）");
    sample.ReportCustomer = {QStringLiteral("KH001"),         QStringLiteral("王先生"),
                             QStringLiteral("SLKH"),          QStringLiteral("示例家电商行"),
                             QStringLiteral("采购"),          QStringLiteral("13800000000"),
                             QStringLiteral("示例市示例路1号"), QStringLiteral("kh001@example.com"),
                             QStringLiteral("10001"),         QStringLiteral("kh001"),
                             QString(),                       QString()};
    ReportRows rows;
    rows.name = QStringLiteral("出库明细");
    for (const QString &c : OutboundDetailColumns())
        rows.columns << QStringLiteral("@") + c;
    const QString time = QStringLiteral("2026-01-01 09:00:00");
    const QString number = QStringLiteral("DH20260101090000");
    struct Line {
        const char *code, *name, *article, *size, *model;
        double cost, price, quantity;
        const char *unit;
    };
    static const Line lines[] = {{"6900000000011", "示例电视机", "TV-55", "55寸", "L55", 2000, 2599, 1, "台"},
                                 {"6900000000028", "示例洗衣机", "XQ-80", "8kg", "XQB80", 900, 1299, 2, "台"},
                                 {"6900000000035", "示例电饭煲", "FB-40", "4L", "FB40", 10.5, 19.9, 3, "只"}};
    for (const Line &l : lines)
        rows.rows.append(QVector<QVariant>{QString::fromUtf8(l.code), QString::fromUtf8(l.name), QString::fromUtf8(l.article),
                          QString::fromUtf8(l.size), QString::fromUtf8(l.model), l.cost, l.price,
                          QString::fromUtf8(l.unit), QString(), QString(), QString(), number, time, l.quantity,
                          QStringLiteral("CK001"), QStringLiteral("01"), QStringLiteral("管理员")});
    // Prices are shown in the sample.
    return sample.MakeData(columnCaptions, QStringLiteral("show"), std::move(rows));
}

PrintTemplateHolder &TemplateHolder()
{
    // Built on the first call and shared by every caller; the holder window binds its references
    // to this one.
    static PrintTemplateHolder holder;
    return holder;
}

bool LoadAndPrepareTemplate(TemplateReport &report, const PrintTemplateHolder &holder, int pageKind,
                            const QStringList &printerNames, int printerIndex, const QStringList &columnCaptions,
                            const QString &priceRight, QSqlQueryModel *outboundQuery, QString *error,
                            const QDateTime &now)
{
    return LoadAndPrepareTemplate(report, holder, pageKind, printerNames, printerIndex, columnCaptions, priceRight,
                                  OutboundDetailRows(outboundQuery), error, now);
}

ReportRows OutboundDetailRows(QSqlQueryModel *outboundQuery)
{
    return RowsFromQuery(outboundQuery, QStringLiteral("出库明细"), OutboundDetailColumns(), QStringLiteral("@"));
}

bool LoadAndPrepareTemplate(TemplateReport &report, const PrintTemplateHolder &holder, int pageKind,
                            const QStringList &printerNames, int printerIndex, const QStringList &columnCaptions,
                            const QString &priceRight, const ReportRows &outboundLines, QString *error,
                            const QDateTime &now)
{
    report.Clear();
    // The bound is TemplateFiles' size, six from BuildTemplateFiles; an out-of-range kind fails
    // before any file is touched.
    if (pageKind < 0 || pageKind >= holder.TemplateFiles.size()) {
        if (error)
            *error = QStringLiteral("没有这种纸张的模板：%1").arg(pageKind);
        return false;
    }
    if (!report.LoadFromFile(holder.TemplateFiles.at(pageKind).trimmed(), error))
        return false;
    // A negative index leaves the printer name that Clear emptied.
    if (printerIndex >= 0)
        report.SetPrinterName(PrinterNameAt(printerNames, printerIndex));
    return report.Prepare(holder.MakeData(columnCaptions, priceRight, outboundLines), error, now);
}

bool PrintOutboundForTerminal(PrintTemplateHolder &holder, LoginSession &session, const QString &title, int pageKind,
                              const QStringList &printerNames, int printerIndex, QString *error)
{
    // These write into the holder passed in, replacing the header values of the previous print.
    holder.ReportTitle = title;
    holder.ReportInfo.clear();
    holder.ReportRemark.clear();
    QSqlQueryModel *lines = session.CK_ADOQuery;
    // Fetched to the end before rowCount, because a query model reports only the rows fetched so
    // far.
    ReadModelToEnd(lines);
    // The customer comes from the first line only; with no lines it is empty and FillCustomer
    // succeeds with no customer.
    const QString customer =
        lines->rowCount() > 0 ? lines->record(0).value(QStringLiteral("客户编号")).toString() : QString();
    if (!holder.FillCustomer(session.Db(), customer, error))
        return false;
    // The remote print has its own report, so it leaves PrintReport alone.
    TemplateReport &report = holder.YCPrintReport;
    if (!LoadAndPrepareTemplate(report, holder, pageKind, printerNames, printerIndex, session.ColumnCaptions,
                                session.PriceRight, lines, error))
        return false;
    report.ShowPrintDialog = false;
    return report.Print(error);
}

} // namespace vkt
