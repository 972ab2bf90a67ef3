#pragma once
// The barcode rule dialog's save without its window: both boxes read as whole
// numbers (empty or not a number is 0), both [Sys] keys written, and the
// session's rule replaced at once, so the next cut follows it.
#include <QString>

namespace vkt
{

class IniSettings;
class LoginSession;

struct BarcodeRuleSave {
    int length = 0;       // M, what CutNum shows afterwards
    int start = 0;        // N, what StartNum shows afterwards
    bool written = false; // false when configinfo.ini could not be written
};

// A box's text as the rule's number: trimmed, a whole number or 0.  No range
// test: a pasted negative number is kept (the cut counts it as 0).
int BarcodeRuleBoxNumber(const QString &text);

BarcodeRuleSave SaveBarcodeRule(IniSettings &settings, LoginSession &session, const QString &cutText,
                                const QString &startText);

// What the dialog's boxes show: the keys as stored, "0" when absent.
QString StoredBarcodeLength(const IniSettings &settings);
QString StoredBarcodeStart(const IniSettings &settings);

} // namespace vkt
