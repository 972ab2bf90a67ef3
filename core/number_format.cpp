#include "number_format.h"

#include "barcode_cut.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace vkt {

namespace {

// A value rounded to 15 significant digits: its digits without trailing
// zeros, and the decimal exponent of the first one.
struct Digits15 {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// std::to_chars is locale-independent; Qt sets the process locale from the
// environment, so printf-style formatting could write a decimal comma.
Digits15 Round15(double value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const std::string_view sci(buf, size_t(r.ptr - buf)); // [-]d.ddddddddddddddde[+-]dd
    Digits15 d;
    d.negative = sci.front() == '-';
    const size_t e = sci.find('e');
    for (char c : sci.substr(d.negative ? 1 : 0, e - (d.negative ? 1 : 0)))
        if (c != '.')
            d.digits += c;
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), d.exponent);
    return d;
}

std::string FixedText(const Digits15 &d)
{
    std::string out = d.negative ? "-" : "";
    if (d.exponent < 0)
        return out + "0." + std::string(size_t(-d.exponent - 1), '0') + d.digits;
    const size_t whole = size_t(d.exponent) + 1;
    if (d.digits.size() <= whole)
        return out + d.digits + std::string(whole - d.digits.size(), '0');
    return out + d.digits.substr(0, whole) + '.' + d.digits.substr(whole);
}

QString Latin1(const std::string &s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

} // namespace

// The form the stored texts and the terminals know: fixed from 0.00001 up to
// 15 integer digits, else a mantissa and a bare exponent ("1E-6", "1.5E20":
// no "+", no leading zeros).  C's %g switches to the exponent below 1E-4
// already and writes "E+20".
QString FormatGeneral(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    // The exponent of the rounded value decides (999999999999999.9 is 1E15).
    const Digits15 d = Round15(value);
    if (d.exponent >= -5 && d.exponent < 15)
        return Latin1(FixedText(d));
    std::string out = d.negative ? "-" : "";
    out += d.digits.substr(0, 1);
    if (d.digits.size() > 1)
        out += '.' + d.digits.substr(1);
    return Latin1(out + 'E' + std::to_string(d.exponent));
}

QString FormatFull15(double value)
{
    if (!std::isfinite(value))
        return FormatGeneral(value);
    if (value == 0)
        return QStringLiteral("0");
    return Latin1(FixedText(Round15(value)));
}

QString FormatFixed6(double value)
{
    if (!std::isfinite(value))
        return FormatGeneral(value);
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

bool ParseNumber(const QString &text, double *value)
{
    // Plain ASCII digits, at most 15 (below 2^53: exact), as nearly every
    // quantity is: their value without the locale's parser, which two
    // checks of each line of a 10,000-line import spent 3,000 instructions on.
    if (!text.isEmpty() && text.size() <= 15) {
        qint64 whole = 0;
        qsizetype i = 0;
        for (; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                break;
            whole = whole * 10 + (c - u'0');
        }
        if (i == text.size()) {
            if (value)
                *value = double(whole);
            return true;
        }
    }
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (QChar c : t) {
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+')
              || c == QLatin1Char('e') || c == QLatin1Char('E')))
            return false;
    }
    bool ok = false;
    double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    if (value)
        *value = v;
    return true;
}

QString VariantText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return FormatGeneral(value.toDouble());
    default:
        return value.toString();
    }
}

bool FigureTooLarge(const QString &text)
{
    double v = 0;
    return ParseNumber(TrimControl(text), &v) && !std::isnan(v) && (std::isinf(v) || std::fabs(v) > kLargestFigure);
}

bool SameFigure(const QVariant &stored, const QString &shown)
{
    const double value = stored.isNull() ? 0 : stored.toDouble();
    double seen = 0;
    if (!shown.trimmed().isEmpty() && !ParseNumber(shown, &seen))
        return false;
    return std::fabs(seen - value) <= 1e-12 * std::max(std::fabs(seen), std::fabs(value));
}

} // namespace vkt
