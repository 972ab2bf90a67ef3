#pragma once
// configinfo.ini, section [Sys].  Our own small reader and writer: QSettings
// escapes Chinese keys and splits values at commas, and older installations
// left GBK files behind.
#include <QString>
#include <QStringList>
#include <QVector>

namespace vkt {

class IniSettings {
public:
    // The settings file of the data folder.
    IniSettings();
    explicit IniSettings(const QString &path);

    // A missing key reads as its default; a key present but empty reads as empty.
    // Key lookup ignores ASCII case.
    QString Read(const QString &key, const QString &defaultValue = QString()) const;
    bool Contains(const QString &key) const;
    // Writes the key and saves the whole file at once (QSaveFile, mode 0600).
    bool Write(const QString &key, const QString &value);
    // Several keys in one save.
    bool WriteMany(const QVector<QPair<QString, QString>> &pairs);
    void Reload();
    QString Path() const { return path_; }

private:
    struct Line {
        QString section; // section the line belongs to
        QString key;     // empty for comments, blanks and section headers
        QString value;
        QString raw;     // the line as it stood, for lines we do not own
    };
    int Find(const QString &key) const;
    bool Save();

    QString path_;
    QVector<Line> lines_;
};

// The folder of the executable, or $VKT_HOME when set.
QString DataFolder();
// A file inside the data folder.
QString DataPath(const QString &name);

} // namespace vkt
