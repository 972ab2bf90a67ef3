/*
 * Turns scanned barcodes into product codes by cutting a window of byte positions, as counted by
 * GbkLength, with rule numbers taken from settings, from the session or from text. The settings
 * readers write "0" back for unusable values. CutBarcode trims control characters first, and the
 * LoginSession methods clamp negative rules before cutting. ChosenProductCodes collects rows whose
 * shown text matches their chosen-code role.
 */
#include "barcode_cut.h"

#include "gbk.h"
#include "ini_settings.h"
#include "session.h"

#include <QAbstractItemModel>

namespace vkt {

namespace {

int ReadRuleSetting(IniSettings &settings, const QString &key)
{
    const QString value = TrimControl(settings.Read(key, QString()));
    bool ok = false;
    const int n = value.toInt(&ok, 10);
    // A missing or non-numeric value is stored back as "0", so the next read succeeds; negative
    // numbers pass through unchanged.
    if (value.isEmpty() || !ok) {
        settings.Write(key, QStringLiteral("0"));
        return 0;
    }
    return n;
}

} // namespace

int ReadBarcodeLength(IniSettings &settings) { return ReadRuleSetting(settings, QStringLiteral("Length")); }

int ReadBarcodeStart(IniSettings &settings) { return ReadRuleSetting(settings, QStringLiteral("SPBarStartNum")); }

int ReadBarcodeLength()
{
    IniSettings settings;
    return ReadBarcodeLength(settings);
}

int ReadBarcodeStart()
{
    IniSettings settings;
    return ReadBarcodeStart(settings);
}

QString TrimControl(const QString &text)
{
    qsizetype b = 0, e = text.size();
    // Code points up to 32 (controls and space) are stripped from both ends only.
    while (b < e && text.at(b).unicode() <= 32)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

QString CutBarcode(const QString &barcode, int length, int start)
{
    const QString t = TrimControl(barcode);
    if (t.isEmpty())
        return barcode;
    const int total = GbkLength(t);
    // Returns the untrimmed input when no rule is set (both values ≤ 0) or when start is at or
    // past the end.
    if (!((start > 0 || length > 0) && start < total))
        return barcode;
    const int rest = total - qMax(start, 0);
    // Example: total 10, start 3, length 4 gives rest 7 and n 4, so the window is [3,7); a length
    // of 0 or ≥ rest runs to the end.
    const int n = (length > 0 && length < rest) ? length : rest;
    const int from = qMax(start, 0);
    const int to = from + n;

    // Walk the characters with their byte spans; a character cut in two
    // shows as U+FFFD instead of a stray lead or trail byte.
    QString out;
    int pos = 0;
    for (qsizetype i = 0; i < t.size() && pos < to;) {
        // Keeps a surrogate pair together as one character.
        const qsizetype step = (t.at(i).isHighSurrogate() && i + 1 < t.size()) ? 2 : 1;
        const QString ch = t.mid(i, step);
        const int len = GbkLength(ch);
        const int a = pos, b = pos + len;
        // Characters wholly inside the window are kept, a character straddling an edge becomes one
        // replacement character, and characters outside are dropped.
        if (a >= from && b <= to)
            out += ch;
        else if (b > from && a < to)
            out += QChar(QChar::ReplacementCharacter);
        pos = b;
        i += step;
    }
    return out;
}

int BarcodeRuleNumber(const QString &text)
{
    bool ok = false;
    const int n = TrimControl(text).toInt(&ok, 10);
    // Zero, negative or non-numeric text yields 0, which disables that part of the rule.
    return (ok && n > 0) ? n : 0;
}

QString LoginSession::BarcodeToCode(const QString &barcode)
{
    if (TrimControl(barcode).isEmpty())
        return barcode;
    // Clamps and stores back into the session, while BarcodeRule clamps only its captured copies.
    if (BarcodeLength < 0)
        BarcodeLength = 0;
    if (BarcodeStart < 0)
        BarcodeStart = 0;
    return CutBarcode(barcode, BarcodeLength, BarcodeStart);
}

std::function<QString(const QString &)> LoginSession::BarcodeRule() const
{
    // Captured by value, so later session changes don't alter the returned rule.
    return [length = qMax(0, BarcodeLength), start = qMax(0, BarcodeStart)](const QString &barcode) {
        return TrimControl(barcode).isEmpty() ? barcode : CutBarcode(barcode, length, start);
    };
}

QString LoginSession::BarcodeToCodeWith(const QString &lengthText, const QString &startText,
                                        const QString &barcode) const
{
    return CutBarcode(barcode, BarcodeRuleNumber(lengthText), BarcodeRuleNumber(startText));
}

QSet<QString> ChosenProductCodes(const QAbstractItemModel &model, int column)
{
    QSet<QString> codes;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex cell = model.index(r, column);
        const QString shown = TrimControl(model.data(cell, Qt::DisplayRole).toString());
        // Empty cells are skipped, and repeated codes collapse in the set.
        if (!shown.isEmpty() && shown == TrimControl(model.data(cell, kChosenProductCodeRole).toString()))
            codes.insert(shown);
    }
    return codes;
}

} // namespace vkt
