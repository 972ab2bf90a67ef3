#pragma once
// Numbers written for people and peers: C locale, "general" form with up to
// 15 significant digits, no trailing zeros, fixed from 0.00001 up to 15
// integer digits, else the exponent as "1E-6" or "1E15"; "%f" form
// with six decimals where a format asks for it.
#include <QString>
#include <QVariant>

namespace vkt {

QString FormatGeneral(double value);
// Fifteen significant digits written out in full, never with an exponent.
QString FormatFull15(double value);
QString FormatFixed6(double value);
// Parses a decimal number written in the C locale (blanks around allowed).
// Returns false for empty or non-numeric text.
bool ParseNumber(const QString &text, double *value);

// No quantity or price anyone scans or types is larger.
constexpr double kLargestFigure = 1e12;
// A text that reads as a number beyond the bound (an EAN-13 scanned into a
// quantity cell): unlike a text that is no number it takes no default, the
// caller refuses it.  Blanks and control bytes around it are ignored.
bool FigureTooLarge(const QString &text);
// A stored figure against the text a grid showed of it: NULL and an empty
// text are 0; the text may have lost the digits past the fifteenth.
bool SameFigure(const QVariant &stored, const QString &shown);

// A value read from the database as people and peers see it: NULL empty,
// floating-point numbers in the general form, anything else as its text.
QString VariantText(const QVariant &value);

} // namespace vkt
