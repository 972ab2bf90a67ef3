/*
 * Runs the poppler command-line tools as child processes and reads what they print. RunTool is the
 * one path to every tool. PdfText, PdfPageSizes and PdfPages parse its output, and Keep copies a
 * print to a folder for a person to look at.
 */
#include "pdf_text.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace vkt::test
{

QString RunTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    // A tool that runs past 60 s gives an empty string, the same as a tool that prints nothing.
    if (!p.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString PdfText(const QString &path, int first, int last)
{
    QStringList args = {QStringLiteral("-layout")};
    // With first at 0 or below, no page range is passed and every page is read; last counts only
    // together with first.
    if (first > 0)
        args << QStringLiteral("-f") << QString::number(first) << QStringLiteral("-l") << QString::number(last);
    // The output name "-" sends the text to standard output, which RunTool returns.
    args << path << QStringLiteral("-");
    QString t = RunTool(QStringLiteral("pdftotext"), args);
    t.remove(QRegularExpression(QStringLiteral("\\s")));
    return t;
}

QList<PageSize> PdfPageSizes(const QString &path)
{
    const QString info = RunTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                             QStringLiteral("-l"), QStringLiteral("9"), path});
    QList<PageSize> sizes;
    static const QRegularExpression re(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    auto it = re.globalMatch(info);
    while (it.hasNext()) {
        const auto m = it.next();
        sizes.append({m.captured(1).toDouble(), m.captured(2).toDouble()});
    }
    return sizes;
}

int PdfPages(const QString &path)
{
    static const QRegularExpression re(QStringLiteral("Pages:\\s+(\\d+)"));
    // With no match, for instance when pdfinfo failed, captured(1) is empty and toInt gives 0.
    return re.match(RunTool(QStringLiteral("pdfinfo"), {path})).captured(1).toInt();
}

void Keep(const QString &path, const QString &name, bool png)
{
    const QByteArray dir = qgetenv("VKT_KEEP_PRINTS");
    if (dir.isEmpty())
        return;
    const QDir keep(QString::fromLocal8Bit(dir));
    QDir().mkpath(keep.path());
    const QString target = keep.filePath(name + QStringLiteral(".pdf"));
    // QFile::copy does not overwrite an existing file, so the old copy goes first.
    QFile::remove(target);
    QFile::copy(path, target);
    if (png)
        RunTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-f"),
                 QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), path,
                 keep.filePath(name)});
}

} // namespace vkt::test
