#pragma once
// Remote printing: a handheld terminal's "PRINT" request prints a stored
// inbound (RK) or outbound (CK) document on the server's printers.
//
// Request fields: 3 the document number (trimmed), 4 the kind "RK" or "CK"
// (trimmed; any other prints nothing).  [Sys] PrinterIndex, PrinterPage and
// PrintControl are read at every request ("N" switches remote printing off).
// By page kind: RK prints through the inbound report forms (0 A4, 1 241-2 on
// 240 x 140 mm, 2 the 58 mm receipt with the price right, 4 A4 form on
// 210 x 148 mm, 5 nothing); CK through the outbound template of the page
// kind; 3 is the serial receipt for both.  The terminal gets no reply: the
// outcome is at most one line in the communication log.
//
// The print reads the document with queries of its own: a terminal's print
// never changes what a desktop window shows.  The document number is bound
// and matched exactly.
#include "printing/print_settings.h"
#include "printing/report_renderer.h"

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <memory>

class QSqlQueryModel;

namespace vkt {

class LoginSession;
class PrintTemplateHolder;
class ReceiptPort;
class SerialPrinter;
class TerminalServer;
struct InboundForms;

// Hands prepared pages to a printer (empty name: the system's default).
using ReportOutput = std::function<bool(const PreparedReport &report, const QString &printerName, QString *error)>;

struct RemotePrintTarget {
    ReceiptPort *serial = nullptr;           // the receipt printer; null counts as closed
    QStringList printerNames;                // PrinterNames, indexed by PrinterIndex
    QStringList pageKinds = PageKindTexts(); // PageKinds
    ReportOutput output;                     // empty: SendReportToPrinter, no dialog
    InboundForms *forms = nullptr;           // empty: the program's report forms
    PrintTemplateHolder *holder = nullptr;   // empty: the program's template holder
    QDateTime now;                           // invalid: the time of the request
};

// The log lines, document number given trimmed.
QString SerialClosedLine(const QString &number);   // "提示|还没有连接串口打印机，单据…打印失败！"
QString SerialRefusedLine(const QString &number);  // "提示|单据…打印失败！您没有权限打印进价！"
QString InboundPrintedLine(const QString &number); // "入库单：…打印成功"
QString InboundRefusedLine(const QString &number); // "入库单：…打印失败，无权限打印进价"
QString OutboundPrintedLine(const QString &number); // "出库单：…打印成功"
QString PrintFailedLine(const QString &number);     // "单据号：…打印失败"

// An inbound document's lines, in the order they were entered, and the
// totals printed under them, read from one snapshot: a line a terminal
// posts meanwhile is in both or in neither.  False with the database's
// text when a read failed.
struct InboundDocument {
    std::unique_ptr<QSqlQueryModel> lines;
    QString totalQuantity;
    QString totalAmount;
};
bool ReadInboundDocument(LoginSession &session, const QString &number, InboundDocument *document, QString *error);

// Serves one PRINT request given as its decoded fields.
void ServePrintRequest(const QStringList &fields, LoginSession &session, const RemotePrintTarget &target);

// Assigns the server's PRINT hook.  The printer names and page kinds are
// asked for at each request (the main window fills them at its show).
void InstallPrintHandler(TerminalServer &server, LoginSession &session, SerialPrinter &serialPrinter,
                         std::function<QStringList()> printerNames, std::function<QStringList()> pageKinds,
                         ReportOutput output = {});

} // namespace vkt
