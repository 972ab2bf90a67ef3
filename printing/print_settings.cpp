/*
 * Holds the print settings shared by the document kinds. These are the page-kind texts, whose
 * indexes are the page kinds, and the ini keys for each document kind's printer index and page
 * kind. It also parses those values into a PrintChoice and supplies the print title, the address,
 * the remote-print switch and the installed printer names. Every reader passes an ini default, so
 * a missing key still yields a usable choice.
 */
#include "print_settings.h"

#include "core/ini_settings.h"

#include <QPrinterInfo>

namespace vkt
{

const QStringList &PageKindTexts()
{
    // Built once; index 0 is A4, 1 continuous, 2 58 mm, 3 58 mm serial, 4 210 x 148 mm and 5 80
    // mm.
    static const QStringList kinds = {
        QStringLiteral("A4 打印模板 (210 * 297mm)"), QStringLiteral("241-2 打印模板 (241 * 140mm)"),
        QStringLiteral("58mm POS 打印模板"),         QStringLiteral("58mm POS 打印模板 (串口)"),
        QStringLiteral("A5 打印模板 (210 * 148mm)"), QStringLiteral("80mm POS 打印模板")};
    return kinds;
}

PrintKeys KeysFor(PrintDocKind kind)
{
    switch (kind) {
    // Remote printing uses the unprefixed keys; each document kind adds its own prefix.
    case PrintDocKind::Remote:
        return {QStringLiteral("PrinterIndex"), QStringLiteral("PrinterPage")};
    case PrintDocKind::RK:
        return {QStringLiteral("RKPrinterIndex"), QStringLiteral("RKPrinterPage")};
    case PrintDocKind::CK:
        return {QStringLiteral("CKPrinterIndex"), QStringLiteral("CKPrinterPage")};
    case PrintDocKind::PD:
        return {QStringLiteral("PDPrinterIndex"), QStringLiteral("PDPrinterPage")};
    case PrintDocKind::YK:
        return {QStringLiteral("YKPrinterIndex"), QStringLiteral("YKPrinterPage")};
    case PrintDocKind::YD:
        return {QStringLiteral("YDPrinterIndex"), QStringLiteral("YDPrinterPage")};
    }
    // Only a value outside the enum gets here; it yields empty keys.
    return {};
}

PrintChoice ReadPrintChoice(const QString &printerText, const QString &pageText, int printerCount)
{
    PrintChoice c;
    bool ok = false;
    const int printer = printerText.trimmed().toInt(&ok);
    // A negative index other than -1 would name no printer at all; it reads
    // as the default printer like every other unusable value.
    c.printerIndex = ok && printer >= 0 && printer < printerCount ? printer : -1;
    const int page = pageText.trimmed().toInt(&ok);
    // Text that does not parse, such as "abc", reads as page kind 0, as does any number at or
    // above kPageKindCount.
    c.pageKind = ok && page < kPageKindCount ? page : 0;
    return c;
}

PrintChoice ReadPrintChoice(const IniSettings &ini, PrintDocKind kind, int printerCount)
{
    const PrintKeys keys = KeysFor(kind);
    return ReadPrintChoice(ini.Read(keys.printerKey, QStringLiteral("-1")), ini.Read(keys.pageKey, QStringLiteral("0")),
                           printerCount);
}

bool RemotePrintEnabled(const IniSettings &ini)
{
    // Only exactly "N" turns remote printing off; a missing key, "n" or any other text leaves it
    // on.
    return ini.Read(QStringLiteral("PrintControl"), QStringLiteral("Y")) != QLatin1String("N");
}

QString DefaultPrintTitle()
{
    return QStringLiteral("青梧数据有限公司");
}

QString ReadPrintTitle(const IniSettings &ini, const QString &key)
{
    // DefaultPrintTitle is the default passed to Read, so each title key (RK3, CK3 and others)
    // shares one fallback.
    return ini.Read(key, DefaultPrintTitle());
}

QString ReadPrintAddress(const IniSettings &ini)
{
    return ini.Read(QStringLiteral("ADDR"), QStringLiteral("XXX省XXX市XXX路XXX街道XXX号 电话：186xxxxxxxxx"));
}

const QString kSystemDefaultPrinter = QStringLiteral("系统默认打印机");

QStringList SystemPrinterNames()
{
    // Qt's list of printers installed on this machine.
    return QPrinterInfo::availablePrinterNames();
}

} // namespace vkt
