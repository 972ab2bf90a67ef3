#pragma once
// A report layout is data: a page in millimetres, margins, bands, and the
// elements of each band placed in millimetres.  Report forms and the outbound
// templates are both layouts; the renderer turns a layout and its data sets
// into pages.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

namespace vkt
{

enum class BandKind { Title, PageHeader, ColumnHeader, Detail, Summary, PageFooter };

enum class ElementKind { Text, Cell, Line };

enum FrameSide : unsigned {
    FrameNone = 0,
    FrameLeft = 1,
    FrameTop = 2,
    FrameRight = 4,
    FrameBottom = 8,
    FrameAll = 15
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

struct ReportFontSpec {
    QString family = QStringLiteral("Arial");
    double size = 10;
    bool bold = false;
    bool italic = false;
};

// One piece of an element's text: a literal, or one of the expressions a text
// may hold between brackets.
struct TextPart {
    enum Kind { Literal, Field, Product, Sum, SumProduct, LineNo, Page, Pages, Date, Time, Now };
    Kind kind = Literal;
    QString text;         // the literal
    QString set1, field1; // first operand
    QString set2, field2; // second operand of a product
};

struct ReportElement {
    ElementKind kind = ElementKind::Text;
    double x = 0, y = 0, w = 0, h = 0; // mm from the band's top left; a line runs from (x,y) to (x+w,y+h)
    QString name;                      // a named text: its whole text is set before printing
    QString source;                    // the text as written
    QList<TextPart> parts;
    ReportFontSpec font;
    HAlign align = HAlign::Left;
    VAlign valign = VAlign::Middle;
    unsigned frame = FrameNone;
    bool wrap = false;
    int wrapBytePixels = 0; // > 0: blanks go in where the text reaches the width, one GBK byte that wide (96 dpi)
    bool dashed = false;
    double lineWidth = 0.2; // mm, for rules and cell frames
};

struct ReportBand {
    BandKind kind = BandKind::Detail;
    double height = 0;
    QList<ReportElement> elements;
};

struct ReportLayout {
    QString title;
    QString printer;         // the template's own printer; empty: the system's default
    double pageWidth = 210;  // mm
    double pageHeight = 297; // mm; 0: the page is as long as its content (receipt paper)
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    ReportFontSpec font;
    QList<ReportBand> bands;

    const ReportBand *Band(BandKind kind) const;
    ReportBand *Band(BandKind kind);
    // The element with that name, in any band.
    ReportElement *Named(const QString &name);
    const ReportElement *Named(const QString &name) const;
};

// The one multi-row data set of a report.
struct ReportRows {
    QString name;
    QStringList columns; // as a template names them
    QVector<QVector<QVariant>> rows;

    int Column(const QString &field) const; // -1 when absent; ASCII case ignored
    int Count() const { return int(rows.size()); }
};

// The data sets a report reads: single-row sets that answer a field by name
// (no answer leaves the text empty), and the multi-row detail set.
class ReportData
{
  public:
    using Lookup = std::function<std::optional<QString>(const QString &field)>;

    void AddSingle(const QString &name, Lookup lookup);
    void SetRows(ReportRows rows) { rows_ = std::move(rows); }
    const ReportRows &Rows() const { return rows_; }
    bool IsRows(const QString &set) const;
    bool Knows(const QString &set) const;

    // The field as text; for the detail set, of the given row (out of range: empty).
    QString Text(const QString &set, const QString &field, int row) const;
    // The field as a number (empty or not numeric: 0).
    double Number(const QString &set, const QString &field, int row) const;

  private:
    QHash<QString, Lookup> singles_;
    ReportRows rows_;
};

// A database value as people read it: numbers in the general form, the rest as text.
QString ValueText(const QVariant &value);

} // namespace vkt
