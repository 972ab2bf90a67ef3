#pragma once
// The outbound report templates: the holder of what a template needs (the
// template files by page kind, the header and customer texts, the report
// components PrintReport and YCPrintReport) and the four data sets a
// template reads: "表头信息", "字段抬头", "客户信息" and "出库明细".
// GUI-free; the window TPrintModeSet and the remote print share one holder.
#include "report_renderer.h"

#include <optional>

class QSqlQueryModel;

namespace vkt
{

class DbGateway;
class LoginSession;

// One report component: empty it, load a template file, name its printer,
// prepare the pages from the data sets, print them or write them as PDF.
class TemplateReport
{
  public:
    void Clear();
    // A missing or unreadable file, or a text that is no template, is an
    // error; the report stays empty.
    bool LoadFromFile(const QString &path, QString *error = nullptr);
    bool Loaded() const { return loaded_; }
    QString FileName() const { return file_; }
    const ReportLayout &Layout() const { return layout_; }

    // Empty: the printer the template names, else the default printer.
    void SetPrinterName(const QString &name) { printerName_ = name; }
    QString PrinterName() const { return printerName_.isEmpty() ? layout_.printer : printerName_; }
    // We never show a print dialog; kept so callers can say so, as the remote print does.
    bool ShowPrintDialog = true;

    // Lays out the pages anew; earlier prepared pages are discarded.
    bool Prepare(const ReportData &data, QString *error = nullptr, const QDateTime &now = QDateTime::currentDateTime());
    const PreparedReport &Prepared() const { return prepared_; }
    bool Print(QString *error = nullptr) const;
    bool ExportPdf(const QString &path, QString *error = nullptr) const;

  private:
    bool loaded_ = false;
    bool prepared_ok_ = false;
    QString file_;
    QString printerName_;
    ReportLayout layout_;
    PreparedReport prepared_;
};

// The seventeen outbound view columns "出库明细" offers, each as "@" + name.
const QStringList &OutboundDetailColumns();
// A data folder without PrintTemplate/ (one started by hand with VKT_HOME)
// gets the templates the program ships, as the run script copies them.  A
// folder that has one is the shop's and is left as it is: no template is
// written over, nor one the shop took away put back.  Returns the files
// written; *error says what could not be.
QStringList ProvideShippedTemplates(const QString &dataFolder, QString *error = nullptr);

// The template paths by page kind; entry 3 (serial printer) is "null".
QStringList BuildTemplateFiles(const QString &dataFolder);
QString TemplateFileExtension(); // ".vkr"

class PrintTemplateHolder
{
  public:
    PrintTemplateHolder(); // TemplateFiles from the data folder (ProvideShippedTemplates first)
    virtual ~PrintTemplateHolder() = default;

    QString ReportTitle;
    QString ReportInfo;
    QString ReportRemark;
    QStringList ReportCustomer; // 12 texts in the order of the KH columns
    QStringList TemplateFiles;
    TemplateReport PrintReport;   // desktop preview and the editor
    TemplateReport YCPrintReport; // prints of handheld terminals

    // The value callbacks of the single-row data sets (field name trimmed
    // first; a name they do not know gets no value).
    std::optional<QString> CK_Print_INFOGetValue(const QString &field) const;
    std::optional<QString> CK_Print_KHINFOGetValue(const QString &field) const;
    static std::optional<QString> CK_Print_FieldNameGetValue(const QString &field, const QStringList &columnCaptions);

    // The four data sets as the members stand now.  "@进价" prints empty
    // unless priceRight is "show".
    ReportData MakeData(const QStringList &columnCaptions, const QString &priceRight,
                        QSqlQueryModel *outboundQuery) const;
    // The same over rows of "出库明细" given as they are.
    ReportData MakeData(const QStringList &columnCaptions, const QString &priceRight, ReportRows lines) const;

    // ReportCustomer from a customer number: entry 0 the number, 1 to 11 the
    // trimmed KH columns of the row with exactly that number, else empty.
    bool FillCustomer(DbGateway &db, const QString &customerNumber, QString *error = nullptr);
};

// The holder of the program (the TPrintModeSet window's).
PrintTemplateHolder &TemplateHolder();

// What the template editor previews: the title over a sample header, a
// sample customer and a few sample lines; never the live outbound query, which
// may be a million rows or none at all.
ReportData SampleOutboundData(const QStringList &columnCaptions, const QString &title);

// What a printing caller does with a report component: empty it, load the
// template of the page kind, name the printer when the index is 0 or more,
// prepare the pages from the holder's data sets.
bool LoadAndPrepareTemplate(TemplateReport &report, const PrintTemplateHolder &holder, int pageKind,
                            const QStringList &printerNames, int printerIndex, const QStringList &columnCaptions,
                            const QString &priceRight, QSqlQueryModel *outboundQuery, QString *error = nullptr,
                            const QDateTime &now = QDateTime::currentDateTime());

// The same over the rows of "出库明细" taken already (OutboundDetailRows).
bool LoadAndPrepareTemplate(TemplateReport &report, const PrintTemplateHolder &holder, int pageKind,
                            const QStringList &printerNames, int printerIndex, const QStringList &columnCaptions,
                            const QString &priceRight, const ReportRows &outboundLines, QString *error = nullptr,
                            const QDateTime &now = QDateTime::currentDateTime());
// The rows of "出库明细" of an outbound query, read to the end now.
ReportRows OutboundDetailRows(QSqlQueryModel *outboundQuery);

// The remote print of one outbound document whose lines the session's
// CK_ADOQuery holds: header and customer filled (title given, information and
// remark empty), template of the page kind loaded into YCPrintReport,
// printed without dialog.  False with the error when anything fails.
bool PrintOutboundForTerminal(PrintTemplateHolder &holder, LoginSession &session, const QString &title, int pageKind,
                              const QStringList &printerNames, int printerIndex, QString *error = nullptr);

} // namespace vkt
