#pragma once
// The product code inside a scanned barcode: skip a number of leading bytes,
// take a number of the bytes that follow.  Counted on the GBK bytes, the unit
// the handhelds and the barcode-rule dialog count in.
#include <QSet>
#include <QString>

class QAbstractItemModel;

namespace vkt {

class IniSettings;

// A chooser that fills a grid's barcode cell from the product table puts the
// code under this role as well.  While the cell still shows that code it is a
// product code already, which the barcode rule never cuts again; a code typed
// or scanned over it is cut as ever.
inline constexpr int kChosenProductCodeRole = Qt::UserRole + 47;
// The codes of a column whose cells still show what a chooser put there, trimmed.
QSet<QString> ChosenProductCodes(const QAbstractItemModel &model, int column);

// [Sys] Length and [Sys] SPBarStartNum.  A missing, empty or non-integer value
// reads as 0 and is written back as "0"; a negative value is returned as it is.
int ReadBarcodeLength(IniSettings &settings);
int ReadBarcodeStart(IniSettings &settings);
// The same on the data folder's configinfo.ini.
int ReadBarcodeLength();
int ReadBarcodeStart();

// Delphi-style trim: every leading and trailing character of code 32 or less.
QString TrimControl(const QString &text);

// The cut itself.  A barcode that is not cut (blank, no rule, start at or past
// its end) comes back exactly as given; a cut result comes from the trimmed
// text.  A cut that falls inside a double-byte character leaves U+FFFD for
// that half rather than half a character's bytes.
QString CutBarcode(const QString &barcode, int length, int start);

// A length or start text as the terminal server passes it: trimmed; empty,
// no integer or negative counts as 0.
int BarcodeRuleNumber(const QString &text);

} // namespace vkt
