#pragma once
// The print settings of configinfo.ini [Sys]: the printer and page kind of each
// document kind and of remote prints, and the one rule by which every reader
// turns the stored texts into a printer index and a page kind.
#include <QString>
#include <QStringList>

namespace vkt
{

class IniSettings;

// The six page kinds, in their fixed order.
const QStringList &PageKindTexts();
constexpr int kPageKindCount = 6;

// Whose settings: the remote print of handheld terminals, or a document kind.
enum class PrintDocKind { Remote, RK, CK, PD, YK, YD };

struct PrintKeys {
    QString printerKey;
    QString pageKey;
};
PrintKeys KeysFor(PrintDocKind kind);

struct PrintChoice {
    int printerIndex = -1; // into PrinterNames; -1 the system's default printer
    int pageKind = 0;
};

// The reading rule.  Printer: default "-1"; no whole number, negative, or not
// below the number of printers: -1.  Page: default "0"; no whole number, or
// not below the number of page kinds (six, also for the shortened lists): 0.
// A negative page stays: it is what a list with nothing chosen saves, and it
// prints nothing.
PrintChoice ReadPrintChoice(const QString &printerText, const QString &pageText, int printerCount);
PrintChoice ReadPrintChoice(const IniSettings &ini, PrintDocKind kind, int printerCount);

// "N" alone switches remote printing off.
bool RemotePrintEnabled(const IniSettings &ini);

// A print title (RK3, CK3, YK3, YD3, PD3), untrimmed, "青梧数据有限公司" when missing.
QString ReadPrintTitle(const IniSettings &ini, const QString &key);
QString DefaultPrintTitle();
// The address line of the 58 mm inbound receipt (ADDR), untrimmed, with its
// placeholder when missing.
QString ReadPrintAddress(const IniSettings &ini);

// The one entry of a printer list on a machine without printers.
extern const QString kSystemDefaultPrinter; // "系统默认打印机"

// The system's printers, by name, in the order printer indexes count.
QStringList SystemPrinterNames();

} // namespace vkt
