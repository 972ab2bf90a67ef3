/*
 * Reads and writes the Sys section of an INI file while keeping every other line as it stood.
 * Reload splits the file into Line records holding section, key, value and raw text. Find, Read
 * and Contains look only at keys of Sys. WriteMany edits or inserts records, and Save rebuilds the
 * file from them, writing raw text for lines it did not touch.
 */
#include "ini_settings.h"

#include "gbk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace vkt {

namespace {
const QString kSection = QStringLiteral("Sys");

// ASCII letters compare without case and every other character exactly, so "Sys" matches "SYS"
// while Chinese keys must match exactly.
bool SameKey(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        QChar x = a.at(i), y = b.at(i);
        if (x.unicode() < 128 && y.unicode() < 128) {
            if (QChar::toLower(x.unicode()) != QChar::toLower(y.unicode()))
                return false;
        } else if (x != y) {
            return false;
        }
    }
    return true;
}
} // namespace

QString DataFolder()
{
    // A non-empty VKT_HOME wins; without an application object, the current folder is used.
    const QByteArray home = qgetenv("VKT_HOME");
    if (!home.isEmpty())
        return QDir(QString::fromLocal8Bit(home)).absolutePath();
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString DataPath(const QString &name) { return QDir(DataFolder()).filePath(name); }

IniSettings::IniSettings() : IniSettings(DataPath(QStringLiteral("configinfo.ini"))) {}

IniSettings::IniSettings(const QString &path) : path_(path) { Reload(); }

void IniSettings::Reload()
{
    lines_.clear();
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = f.readAll();
    // The UTF-8 mark is dropped first, so it never becomes part of the first key.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : FromGbk(bytes);
    QString section;
    const QStringList rows = text.split(QLatin1Char('\n'));
    for (int i = 0; i < rows.size(); ++i) {
        QString raw = rows.at(i);
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        // A file ending in a line break leaves an empty last piece after the split; dropping it
        // keeps each save from adding a blank line.
        if (i == rows.size() - 1 && raw.isEmpty())
            break;
        Line line;
        line.raw = raw;
        const QString t = raw.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            section = t.mid(1, t.size() - 2).trimmed();
            line.section = section;
        } else {
            line.section = section;
            int eq = raw.indexOf(QLatin1Char('='));
            // eq > 0 needs text before '=', and a line starting with ';' stays a comment even when
            // it holds '='.
            if (eq > 0 && !t.startsWith(QLatin1Char(';'))) {
                line.key = raw.left(eq).trimmed();
                line.value = raw.mid(eq + 1);
            }
        }
        lines_.append(line);
    }
}

int IniSettings::Find(const QString &key) const
{
    for (int i = 0; i < lines_.size(); ++i) {
        const Line &l = lines_.at(i);
        if (!l.key.isEmpty() && SameKey(l.section, kSection) && SameKey(l.key, key))
            return i;
    }
    return -1;
}

QString IniSettings::Read(const QString &key, const QString &defaultValue) const
{
    int i = Find(key);
    return i < 0 ? defaultValue : lines_.at(i).value;
}

bool IniSettings::Contains(const QString &key) const { return Find(key) >= 0; }

bool IniSettings::Write(const QString &key, const QString &value)
{
    return WriteMany({{key, value}});
}

bool IniSettings::WriteMany(const QVector<QPair<QString, QString>> &pairs)
{
    for (const auto &p : pairs) {
        // Line breaks would split the entry; the file keeps one line per key.
        QString v = p.second;
        v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        int i = Find(p.first);
        if (i >= 0) {
            lines_[i].value = v;
            // Clearing raw makes Save write key=value from the fields; untouched lines keep their
            // own spelling and spacing.
            lines_[i].raw.clear();
            continue;
        }
        // Append after the last line of [Sys], creating the section if needed.
        int last = -1;
        for (int j = 0; j < lines_.size(); ++j)
            if (SameKey(lines_.at(j).section, kSection))
                last = j;
        if (last < 0) {
            Line head;
            head.section = kSection;
            head.raw = QStringLiteral("[Sys]");
            lines_.append(head);
            last = int(lines_.size()) - 1;
        } else {
            // Steps back over blank lines closing the section: with [Sys], a=1, a blank line, then
            // [Net], last starts at the blank line and ends at a=1, so the new key goes right
            // after a=1.
            while (last > 0 && lines_.at(last).key.isEmpty() && lines_.at(last).raw.trimmed().isEmpty())
                --last;
        }
        Line l;
        l.section = kSection;
        l.key = p.first;
        l.value = v;
        lines_.insert(last + 1, l);
    }
    return Save();
}

bool IniSettings::Save()
{
    QString out;
    for (const Line &l : lines_) {
        if (!l.key.isEmpty() && l.raw.isEmpty())
            out += l.key + QLatin1Char('=') + l.value;
        else
            out += l.raw;
        // Every line is saved with CR LF and the text as UTF-8, so a GBK file becomes UTF-8 on its
        // first write.
        out += QStringLiteral("\r\n");
    }
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // It holds database and tunnel passwords: owner only, before any byte is written.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(out.toUtf8());
    return f.commit();
}

} // namespace vkt
