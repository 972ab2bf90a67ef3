#include "text_helpers.h"

#include "gbk.h"
#include "list_export.h"
#include "spreadsheet_export.h"

#include <QDir>
#include <QHash>
#include <QPair>
#include <QSaveFile>
#include <algorithm>

namespace vkt {

int SplitText(const QString &text, QStringList &list, QChar separator)
{
    list.clear();
    if (text.isEmpty())
        return 0;
    // The pieces QString::split(separator, Qt::KeepEmptyParts) gives, found
    // by a plain loop: split made a text of the separator and searched for it
    // as for a word, some 3,000 instructions for a handheld record's few fields.
    const QChar *const data = text.constData();
    const qsizetype size = text.size();
    // Room for every piece at once: grown piece by piece, the list moved
    // itself more often than it took a piece.
    list.reserve(std::count(data, data + size, separator) + 1);
    qsizetype from = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == separator) {
            list.append(text.sliced(from, i - from));
            from = i + 1;
        }
    }
    list.append(text.sliced(from, size - from));
    return int(list.size());
}

QString SharedTexts::Take(const QString &text)
{
    const auto found = texts_.constFind(text);
    if (found != texts_.cend())
        return *found;
    if (texts_.size() < 4096)
        texts_.insert(text);
    return text;
}

QString WrapToWidth(const QString &text, int widthPixels, int bytePixels)
{
    QByteArray rest = ToGbk(text);
    const qint64 c = bytePixels;
    const qint64 w = widthPixels;
    if (rest.isEmpty() || rest.size() * c <= w)
        return text;

    QByteArray result;
    do {
        // Position i is 1-based, as the label width is measured from the
        // first byte; a lead byte (high bit set) moves on by two.
        qint64 i = 1;
        while (i * c < w && i <= rest.size())
            i += (static_cast<unsigned char>(rest.at(i - 1)) & 0x80) ? 2 : 1;
        qsizetype piece = qsizetype(qMin<qint64>(i - 1, rest.size()));
        if (piece <= 0)
            piece = qMin<qsizetype>((static_cast<unsigned char>(rest.at(0)) & 0x80) ? 2 : 1, rest.size());
        if (!result.isEmpty())
            result += ' ';
        result += rest.left(piece);
        rest.remove(0, piece);
    } while (!rest.isEmpty() && rest.size() * c > w);
    result += ' ';
    result += rest;
    return FromGbk(result);
}

TemplatesResult WriteImportTemplates(const QString &folder, const ExportSessionInfo &info,
                                     const IniSettings &settings)
{
    TemplatesResult out;
    const QDir dir(folder);
    QStringList problems;

    // The spreadsheet is headed as every product export: without the
    // purchase price for an employee who may not see it.
    const ExportResult sheet =
        ExportToExcel({QStringLiteral("JBZL,")}, dir.filePath(QStringLiteral("商品资料导入模板.xls")), info, settings);
    if (sheet.status == ExportStatus::Written)
        out.written << sheet.path;
    else
        problems << sheet.message;

    const QString textPath = dir.filePath(QStringLiteral("商品资料导入模板.txt"));
    QStringList captions = info.columnCaptions.mid(0, 11);
    while (captions.size() < 11)
        captions << QString();
    QSaveFile f(textPath);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(DelimitedLine(captions, QStringLiteral("\t")));
        if (f.commit()) {
            HandOnFileMode(textPath);
            out.written << textPath;
        }
        else
            problems << QStringLiteral("写入文件失败：%1（%2）").arg(textPath, f.errorString());
    } else {
        problems << QStringLiteral("写入文件失败：%1（%2）").arg(textPath, f.errorString());
    }

    out.ok = problems.isEmpty();
    out.message = problems.join(QLatin1Char('\n'));
    return out;
}

namespace {
// A statement's parts as Repeated keeps its text: looked up without joining
// them first (a copy of a few hundred characters, every batch, every statement).
struct RepeatKey {
    QString head, one, sep, tail;
    int n;
    bool operator==(const RepeatKey &o) const
    {
        return n == o.n && head == o.head && tail == o.tail && one == o.one && sep == o.sep;
    }
};

// The sizes, the count and the ends of the long parts: enough to tell a
// program's few hundred statements apart; equal keys decide the rest.
size_t qHash(const RepeatKey &k, size_t seed)
{
    return qHashMulti(seed, k.n, k.head.size(), k.tail.size(), k.one, k.sep, QStringView(k.head).right(24),
                      QStringView(k.tail).left(24));
}
} // namespace

QString PrintableText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            out += c;
    return out;
}

QString Repeated(const QString &head, const QString &one, const QString &sep, const QString &tail, int n)
{
    thread_local QHash<RepeatKey, QString> kept;
    const RepeatKey key{head, one, sep, tail, n};
    auto it = kept.constFind(key);
    if (it != kept.cend())
        return *it;
    if (kept.size() > 500)
        kept.clear();
    QString text = head;
    text.reserve(head.size() + n * (one.size() + sep.size()) + tail.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            text += sep;
        text += one;
    }
    text += tail;
    return *kept.insert(key, text);
}

} // namespace vkt
