#pragma once
// Small text helpers shared by every window: the split that the record, row
// and setting formats use, the wrap of long texts on narrow report labels,
// and the product import templates.
#include <QSet>
#include <QString>
#include <QStringList>

namespace vkt {

class IniSettings;
struct ExportSessionInfo;

// Replaces the list's content with the pieces of text between separators
// (empty pieces kept, nothing trimmed) and returns their number; an empty
// text gives no piece.  Works on characters, so a double-byte character is
// never cut, whatever its GBK bytes are.
int SplitText(const QString &text, QStringList &list, QChar separator);

// The text without control characters (below 0x20, and DEL): a value that
// goes to a receipt or label printer as text.  A terminal can store or send
// any byte, and ESC and its kin in a value would reach the printer as
// commands of their own (ESC p opens the cash drawer).
QString PrintableText(const QString &text);

// head + n times one, separated by sep, + tail: the text of a many-row
// statement.  Statements differ only in their row counts, and a batch of
// uploads would build the same long texts over and over: each is built once
// a thread and kept.
QString Repeated(const QString &head, const QString &one, const QString &sep, const QString &tail, int n);

// One copy of each text met again and again (a warehouse, a document, a
// quantity on every line of a large file): the copies share it.  Holds a few
// thousand texts at most; past that, texts go through as they are.
class SharedTexts {
public:
    QString Take(const QString &text);

private:
    QSet<QString> texts_;
};

// Inserts blanks so that a word-wrapping label of widthPixels breaks the text
// where it would overflow; bytePixels is the width of one GBK byte.  Pieces
// never end inside a double-byte character.  Each piece holds at least one
// character, so a label narrower than one byte still ends.
QString WrapToWidth(const QString &text, int widthPixels, int bytePixels);

// The product import templates in folder: the spreadsheet
// "商品资料导入模板.xls" (written as .xlsx), headed by the product captions
// of the price right (no 进价 without it), and the GBK text
// "商品资料导入模板.txt", headed by all eleven.
struct TemplatesResult {
    bool ok = false;      // both files written
    QString message;      // what failed, for the caller to show
    QStringList written;  // the files that were written
};
TemplatesResult WriteImportTemplates(const QString &folder, const ExportSessionInfo &info,
                                     const IniSettings &settings);

} // namespace vkt
