/*
 * Turns the barcode rule's two box texts into numbers and puts them into the session and the
 * settings file. It also reads the stored values back for display.
 */
#include "barcode_rule.h"

#include "core/ini_settings.h"
#include "core/session.h"

namespace vkt
{

int BarcodeRuleBoxNumber(const QString &text)
{
    bool ok = false;
    // " 5 " gives 5, while "", "5a" and "5.0" fail toInt and give 0.
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

BarcodeRuleSave SaveBarcodeRule(IniSettings &settings, LoginSession &session, const QString &cutText,
                                const QString &startText)
{
    BarcodeRuleSave r;
    r.length = BarcodeRuleBoxNumber(cutText);
    r.start = BarcodeRuleBoxNumber(startText);
    // The session takes the new rule before the write, so the rule holds even when r.written comes
    // back false.
    session.BarcodeLength = r.length;
    session.BarcodeStart = r.start;
    // Both keys on every save, changed or not, in one write of the file.
    r.written = settings.WriteMany({{QStringLiteral("Length"), QString::number(r.length)},
                                    {QStringLiteral("SPBarStartNum"), QString::number(r.start)}});
    return r;
}

QString StoredBarcodeLength(const IniSettings &settings)
{
    return settings.Read(QStringLiteral("Length"), QStringLiteral("0"));
}

QString StoredBarcodeStart(const IniSettings &settings)
{
    return settings.Read(QStringLiteral("SPBarStartNum"), QStringLiteral("0"));
}

} // namespace vkt
