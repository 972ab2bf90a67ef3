/*
 * Parses the report template language: one statement per line, with blank lines and lines starting
 * with # skipped. Tokenize splits each line into bare words, quoted texts and key=value pairs, and
 * the first token names the statement. A single report line must come first and sets paper,
 * margins, title, printer and the default font. Each band line opens a band, and the text, cell
 * and line statements after it add elements to that band. ParseElementText splits element texts
 * into literal parts and bracketed expressions read by ParseExpression. The first error stops
 * parsing with its message and its 1-based line number, keeping the layout built so far.
 */
#include "report_template_format.h"

namespace vkt
{

namespace
{

// One piece of a template line as Tokenize reads it: x=5 gives key x and value 5, a text in double
// quotes gives a quoted value, and bold gives a bare value.
struct Token {
    QString key;   // empty for a bare word or a quoted text
    QString value; // the word, the quoted text, or the value after '='
    bool quoted = false;
    bool hasValue = false;
};

// On success i ends just past the closing quote and out receives the text. A backslash takes the
// next character as written, except that backslash n becomes a newline, so backslash quote gives a
// quote. Without a closing quote it returns false and leaves out untouched.
bool ReadQuoted(const QString &s, int &i, QString *out)
{
    // s[i] is the opening quote
    ++i;
    QString v;
    while (i < s.size()) {
        const QChar c = s.at(i);
        // A backslash as the last character has nothing to escape and is kept as text, and the
        // quote stays unclosed.
        if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar n = s.at(i + 1);
            v += n == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : n;
            i += 2;
            continue;
        }
        if (c == QLatin1Char('"')) {
            ++i;
            *out = v;
            return true;
        }
        v += c;
        ++i;
    }
    return false;
}

// Tokens are separated by whitespace. A word ends at whitespace or '='; with '=' the word becomes
// the lowercased key, and the rest (up to whitespace, or a quoted text) becomes the value, in its
// own case. e.g. cell x=5 "a b" bold gives cell, x=5, the quoted a b, and bold.
bool Tokenize(const QString &line, QList<Token> *tokens, QString *error)
{
    int i = 0;
    while (i < line.size()) {
        while (i < line.size() && line.at(i).isSpace())
            ++i;
        if (i >= line.size())
            break;
        Token t;
        if (line.at(i) == QLatin1Char('"')) {
            if (!ReadQuoted(line, i, &t.value)) {
                *error = QStringLiteral("引号没有结束");
                return false;
            }
            t.quoted = true;
        } else {
            QString word;
            while (i < line.size() && !line.at(i).isSpace() && line.at(i) != QLatin1Char('=')) {
                word += line.at(i);
                ++i;
            }
            if (i < line.size() && line.at(i) == QLatin1Char('=')) {
                ++i;
                t.key = word.toLower();
                t.hasValue = true;
                if (i < line.size() && line.at(i) == QLatin1Char('"')) {
                    if (!ReadQuoted(line, i, &t.value)) {
                        *error = QStringLiteral("引号没有结束");
                        return false;
                    }
                    t.quoted = true;
                } else {
                    // An unquoted value runs to the next whitespace and may itself contain '='; x=
                    // gives an empty value.
                    while (i < line.size() && !line.at(i).isSpace()) {
                        t.value += line.at(i);
                        ++i;
                    }
                }
            } else {
                t.value = word;
            }
        }
        tokens->append(t);
    }
    return true;
}

// Only the whole trimmed text counts: "1,5" or "5mm" fail and leave out unchanged.
bool ToNumber(const QString &text, double *out)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok); // QString::toDouble is always the C locale
    if (ok)
        *out = d;
    return ok;
}

// Reads set.field split at the first dot, so a.b.c is set a, field b.c. A field in double quotes
// loses them, so d."unit price" reads field unit price. A dot placed first or last, or a side left
// empty after trimming, fails.
bool ParseOperand(const QString &text, QString *set, QString *field)
{
    const QString t = text.trimmed();
    const int dot = t.indexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == t.size() - 1)
        return false;
    *set = t.left(dot).trimmed();
    QString f = t.mid(dot + 1).trimmed();
    if (f.size() >= 2 && f.startsWith(QLatin1Char('"')) && f.endsWith(QLatin1Char('"')))
        f = f.mid(1, f.size() - 2);
    *field = f;
    return !set->isEmpty() && !field->isEmpty();
}

bool ParseExpression(const QString &expr, TextPart *part, QString *error)
{
    const QString e = expr.trimmed();
    // Keywords match in any case; set and field names keep their case, since they are read from e,
    // not upper.
    const QString upper = e.toUpper();
    static const QHash<QString, TextPart::Kind> words = {
        {QStringLiteral("LINE"), TextPart::LineNo}, {QStringLiteral("PAGE"), TextPart::Page},
        {QStringLiteral("PAGES"), TextPart::Pages}, {QStringLiteral("DATE"), TextPart::Date},
        {QStringLiteral("TIME"), TextPart::Time},   {QStringLiteral("NOW"), TextPart::Now}};
    if (words.contains(upper)) {
        part->kind = words.value(upper);
        return true;
    }
    QString inner = e;
    bool sum = false;
    // SUM(...) is stripped to its inside in any case, and the rest splits at the first star:
    // SUM(d.qty*d.price) is a SumProduct, d.qty*d.price a Product, SUM(d.qty) a Sum, d.qty a
    // Field.
    if (upper.startsWith(QLatin1String("SUM(")) && upper.endsWith(QLatin1Char(')'))) {
        sum = true;
        inner = e.mid(4, e.size() - 5);
    }
    const int star = inner.indexOf(QLatin1Char('*'));
    if (star >= 0) {
        if (!ParseOperand(inner.left(star), &part->set1, &part->field1) ||
            !ParseOperand(inner.mid(star + 1), &part->set2, &part->field2)) {
            *error = QStringLiteral("无法识别的表达式 [%1]").arg(expr);
            return false;
        }
        part->kind = sum ? TextPart::SumProduct : TextPart::Product;
        return true;
    }
    if (!ParseOperand(inner, &part->set1, &part->field1)) {
        *error = QStringLiteral("无法识别的表达式 [%1]").arg(expr);
        return false;
    }
    part->kind = sum ? TextPart::Sum : TextPart::Field;
    return true;
}

// Kind names match in any case; an unknown word returns false and leaves kind unchanged.
bool ParseBandKind(const QString &word, BandKind *kind)
{
    static const QHash<QString, BandKind> kinds = {{QStringLiteral("title"), BandKind::Title},
                                                   {QStringLiteral("pageheader"), BandKind::PageHeader},
                                                   {QStringLiteral("columnheader"), BandKind::ColumnHeader},
                                                   {QStringLiteral("detail"), BandKind::Detail},
                                                   {QStringLiteral("summary"), BandKind::Summary},
                                                   {QStringLiteral("pagefooter"), BandKind::PageFooter}};
    auto it = kinds.constFind(word.toLower());
    if (it == kinds.constEnd())
        return false;
    *kind = *it;
    return true;
}

// Besides all and none, any mix of l, t, r and b is accepted in any order and case, e.g. tb for
// top and bottom. An empty value gives FrameNone; any other letter fails and leaves frame as it
// was.
bool ParseFrame(const QString &value, unsigned *frame)
{
    const QString v = value.toLower();
    if (v == QLatin1String("all")) {
        *frame = FrameAll;
        return true;
    }
    if (v == QLatin1String("none")) {
        *frame = FrameNone;
        return true;
    }
    unsigned f = FrameNone;
    for (QChar c : v) {
        switch (c.unicode()) {
        case 'l':
            f |= FrameLeft;
            break;
        case 't':
            f |= FrameTop;
            break;
        case 'r':
            f |= FrameRight;
            break;
        case 'b':
            f |= FrameBottom;
            break;
        default:
            return false;
        }
    }
    *frame = f;
    return true;
}

// Font attributes shared by the report line and the elements.
bool ApplyFontToken(const Token &t, ReportFontSpec *font, bool *handled, QString *error)
{
    *handled = true;
    // handled stays true for a font token, and false tells the caller to read the token itself. A
    // false return means only a size that is not a number above 0.
    if (t.key == QLatin1String("font")) {
        font->family = t.value;
    } else if (t.key == QLatin1String("size")) {
        if (!ToNumber(t.value, &font->size) || font->size <= 0) {
            *error = QStringLiteral("字号不对：%1").arg(t.value);
            return false;
        }
    } else if (t.key.isEmpty() && !t.quoted && t.value.toLower() == QLatin1String("bold")) {
        font->bold = true;
    } else if (t.key.isEmpty() && !t.quoted && t.value.toLower() == QLatin1String("italic")) {
        font->italic = true;
    } else if (t.key.isEmpty() && !t.quoted && t.value.toLower() == QLatin1String("regular")) {
        // regular clears both flags, so an element can drop the report line's bold or italic.
        font->bold = false;
        font->italic = false;
    } else {
        *handled = false;
    }
    return true;
}

// e.g. 210x297 split on x gives 210 and 297; anything but exactly two numbers fails.
bool ParsePair(const QString &value, QChar sep, double *a, double *b)
{
    const QStringList p = value.split(sep);
    return p.size() == 2 && ToNumber(p.at(0), a) && ToNumber(p.at(1), b);
}

} // namespace

// Text between single brackets is an expression, and [[ and ]] are a literal [ and ]. e.g. Total
// [SUM(d.amount)] yuan gives a literal, a Sum and a literal. A lone ] is kept as text.
bool ParseElementText(const QString &text, QList<TextPart> *parts, QString *error)
{
    parts->clear();
    QString literal;
    auto flush = [&]() {
        if (!literal.isEmpty()) {
            TextPart p;
            p.kind = TextPart::Literal;
            p.text = literal;
            parts->append(p);
            literal.clear();
        }
    };
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('[') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('[')) {
            literal += c;
            i += 2;
            continue;
        }
        if (c == QLatin1Char(']') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char(']')) {
            literal += c;
            i += 2;
            continue;
        }
        if (c == QLatin1Char('[')) {
            // The expression ends at the next ], so doubled brackets have no escape meaning inside
            // one.
            const int end = text.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0) {
                *error = QStringLiteral("缺少 ]");
                return false;
            }
            TextPart p;
            if (!ParseExpression(text.mid(i + 1, end - i - 1), &p, error))
                return false;
            // The pending literal goes in before the expression's part, which keeps the parts in
            // text order.
            flush();
            parts->append(p);
            i = end + 1;
            continue;
        }
        literal += c;
        ++i;
    }
    flush();
    return true;
}

TemplateParseResult ParseReportTemplate(const QString &text)
{
    TemplateParseResult r;
    ReportLayout &layout = r.layout;
    // Lines are split on newline only; the trimming below removes the carriage return of CRLF
    // text.
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool sawReport = false;
    ReportBand *band = nullptr;
    // Returns a copy of r marked failed, holding the layout as far as it got.
    auto fail = [&](int line, const QString &message) {
        r.ok = false;
        r.errorLine = line;
        r.error = message;
        return r;
    };
    for (int n = 0; n < lines.size(); ++n) {
        const int lineNo = n + 1;
        const QString line = lines.at(n).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QList<Token> tokens;
        QString error;
        if (!Tokenize(line, &tokens, &error))
            return fail(lineNo, error);
        // A trimmed, non-empty line yields at least one token, so first() exists; its value names
        // the statement, in any case.
        const QString statement = tokens.first().value.toLower();
        tokens.removeFirst();

        if (statement == QLatin1String("report")) {
            if (sawReport || !layout.bands.isEmpty())
                return fail(lineNo, QStringLiteral("report 只能写一次，且写在最前面"));
            sawReport = true;
            for (const Token &t : tokens) {
                bool handled = false;
                if (!ApplyFontToken(t, &layout.font, &handled, &error))
                    return fail(lineNo, error);
                if (handled)
                    continue;
                // page takes width x length in mm, with the x in any case; the width must be above
                // 0, and a length of 0 is allowed for an endless page.
                if (t.key == QLatin1String("page")) {
                    if (!ParsePair(t.value.toLower(), QLatin1Char('x'), &layout.pageWidth, &layout.pageHeight) ||
                        layout.pageWidth <= 0 || layout.pageHeight < 0)
                        return fail(lineNo, QStringLiteral("纸张尺寸不对：%1").arg(t.value));
                } else if (t.key == QLatin1String("margins")) {
                    // margins are left,top,right,bottom in mm, and all four must be numbers.
                    const QStringList m = t.value.split(QLatin1Char(','));
                    double v[4];
                    if (m.size() != 4 || !ToNumber(m[0], &v[0]) || !ToNumber(m[1], &v[1]) || !ToNumber(m[2], &v[2]) ||
                        !ToNumber(m[3], &v[3]))
                        return fail(lineNo, QStringLiteral("页边距应写作 左,上,右,下：%1").arg(t.value));
                    layout.marginLeft = v[0];
                    layout.marginTop = v[1];
                    layout.marginRight = v[2];
                    layout.marginBottom = v[3];
                } else if (t.key == QLatin1String("title")) {
                    layout.title = t.value;
                } else if (t.key == QLatin1String("printer")) {
                    layout.printer = t.value;
                } else {
                    return fail(lineNo,
                                QStringLiteral("report 不认识的属性：%1").arg(t.key.isEmpty() ? t.value : t.key));
                }
            }
            continue;
        }

        if (statement == QLatin1String("band")) {
            // The kind must be a bare word right after band. Each kind may appear only once, so
            // Band(kind) finds the single band of that kind.
            if (tokens.isEmpty() || !tokens.first().key.isEmpty())
                return fail(lineNo, QStringLiteral("band 后面要写区域种类"));
            ReportBand b;
            if (!ParseBandKind(tokens.first().value, &b.kind))
                return fail(lineNo, QStringLiteral("不认识的区域种类：%1").arg(tokens.first().value));
            if (layout.Band(b.kind))
                return fail(lineNo, QStringLiteral("区域重复：%1").arg(tokens.first().value));
            tokens.removeFirst();
            bool haveHeight = false;
            // height, at least 0, is the only attribute and is required.
            for (const Token &t : tokens) {
                if (t.key == QLatin1String("height") && ToNumber(t.value, &b.height) && b.height >= 0)
                    haveHeight = true;
                else
                    return fail(lineNo, QStringLiteral("band 不认识的属性：%1").arg(t.key.isEmpty() ? t.value : t.key));
            }
            if (!haveHeight)
                return fail(lineNo, QStringLiteral("band 要写 height"));
            layout.bands.append(b);
            // band is re-pointed after every append, since appending to the list may move its
            // items.
            band = &layout.bands.last();
            continue;
        }

        ReportElement e;
        if (statement == QLatin1String("text")) {
            e.kind = ElementKind::Text;
        } else if (statement == QLatin1String("cell")) {
            e.kind = ElementKind::Cell;
            // A cell differs from text only in being framed on all sides by default.
            e.frame = FrameAll;
        } else if (statement == QLatin1String("line")) {
            e.kind = ElementKind::Line;
        } else {
            return fail(lineNo, QStringLiteral("不认识的语句：%1").arg(statement));
        }
        if (!band)
            return fail(lineNo, QStringLiteral("元素要写在某个 band 之后"));
        // Elements start from the report line's font, which comes first in the template, then
        // apply their own font tokens. A line takes none, so bold on a line is an error.
        e.font = layout.font;
        bool haveText = false;
        double x2 = 0, y2 = 0;
        bool haveX2 = false, haveY2 = false;
        for (const Token &t : tokens) {
            bool handled = false;
            if (e.kind != ElementKind::Line) {
                if (!ApplyFontToken(t, &e.font, &handled, &error))
                    return fail(lineNo, error);
                if (handled)
                    continue;
            }
            double *slot = nullptr;
            // x1 and y1 are aliases of x and y. x2 and y2 are held apart and turned into w and h
            // after the loop, so their order against x and y does not matter.
            if (t.key == QLatin1String("x") || t.key == QLatin1String("x1"))
                slot = &e.x;
            else if (t.key == QLatin1String("y") || t.key == QLatin1String("y1"))
                slot = &e.y;
            else if (t.key == QLatin1String("w"))
                slot = &e.w;
            else if (t.key == QLatin1String("h"))
                slot = &e.h;
            else if (t.key == QLatin1String("x2")) {
                slot = &x2;
                haveX2 = true;
            } else if (t.key == QLatin1String("y2")) {
                slot = &y2;
                haveY2 = true;
            } else if (t.key == QLatin1String("width") && e.kind != ElementKind::Text)
                slot = &e.lineWidth;
            if (slot) {
                if (!ToNumber(t.value, slot))
                    return fail(lineNo, QStringLiteral("%1 要写数字（毫米）：%2").arg(t.key, t.value));
                continue;
            }
            // A line takes only coordinates, width, and dashed or solid.
            if (e.kind == ElementKind::Line) {
                if (t.key.isEmpty() && !t.quoted && t.value.toLower() == QLatin1String("dashed")) {
                    e.dashed = true;
                    continue;
                }
                if (t.key.isEmpty() && !t.quoted && t.value.toLower() == QLatin1String("solid")) {
                    e.dashed = false;
                    continue;
                }
                return fail(lineNo, QStringLiteral("line 不认识的属性：%1").arg(t.key.isEmpty() ? t.value : t.key));
            }
            if (t.key == QLatin1String("name")) {
                e.name = t.value;
            } else if (t.key == QLatin1String("align")) {
                const QString v = t.value.toLower();
                if (v == QLatin1String("left"))
                    e.align = HAlign::Left;
                else if (v == QLatin1String("center"))
                    e.align = HAlign::Center;
                else if (v == QLatin1String("right"))
                    e.align = HAlign::Right;
                else
                    return fail(lineNo, QStringLiteral("align 只能是 left、center、right"));
            } else if (t.key == QLatin1String("valign")) {
                const QString v = t.value.toLower();
                if (v == QLatin1String("top"))
                    e.valign = VAlign::Top;
                else if (v == QLatin1String("middle"))
                    e.valign = VAlign::Middle;
                else if (v == QLatin1String("bottom"))
                    e.valign = VAlign::Bottom;
                else
                    return fail(lineNo, QStringLiteral("valign 只能是 top、middle、bottom"));
            } else if (t.key == QLatin1String("frame")) {
                if (!ParseFrame(t.value, &e.frame))
                    return fail(lineNo, QStringLiteral("frame 只能是 all、none 或 l t r b 的组合"));
            } else if (t.key.isEmpty() && !t.quoted && t.value.toLower() == QLatin1String("wrap")) {
                e.wrap = true;
            } else if (t.key == QLatin1String("wrapbytes")) {
                bool ok = false;
                e.wrapBytePixels = t.value.toInt(&ok);
                if (!ok || e.wrapBytePixels <= 0)
                    return fail(lineNo, QStringLiteral("wrapbytes 要写大于 0 的整数"));
                e.wrap = true;
            } else if (t.key.isEmpty() && t.quoted) {
                // The single quoted token is the element's text; a second one fails.
                if (haveText)
                    return fail(lineNo, QStringLiteral("一个元素只能有一段文字"));
                haveText = true;
                e.source = t.value;
            } else {
                return fail(lineNo, QStringLiteral("不认识的属性：%1").arg(t.key.isEmpty() ? t.value : t.key));
            }
        }
        if (e.kind == ElementKind::Line) {
            // e.g. x=10 x2=60 gives w = 50; a line may run left or up with a negative w or h.
            if (haveX2)
                e.w = x2 - e.x;
            if (haveY2)
                e.h = y2 - e.y;
        } else {
            // Text and cells need a positive box; lines may have a w or h of zero for straight
            // strokes.
            if (e.w <= 0 || e.h <= 0)
                return fail(lineNo, QStringLiteral("元素要写 w 和 h（毫米，大于 0）"));
            if (!e.name.isEmpty()) {
                // A named text prints what the caller sets; until then its text as written.
                TextPart p;
                // Brackets in a named text are not parsed into expressions.
                p.text = e.source;
                e.parts = {p};
            } else if (!ParseElementText(e.source, &e.parts, &error)) {
                return fail(lineNo, error);
            }
        }
        band->elements.append(e);
    }
    if (!sawReport)
        return fail(0, QStringLiteral("缺少 report 行"));
    r.ok = true;
    return r;
}

// On a parse error the warning names what and the line, and the partial layout is still returned.
ReportLayout BuiltInLayout(const QString &text, const char *what)
{
    TemplateParseResult r = ParseReportTemplate(text);
    if (!r.ok)
        qWarning("built-in %s, line %d: %s", what, r.errorLine, qPrintable(r.error));
    return r.layout;
}

} // namespace vkt
