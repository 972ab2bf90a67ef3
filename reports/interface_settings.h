#pragma once
// The interface settings as plain values: the eleven product captions, the
// five product fields of each terminal screen, the receipt fields and the
// print titles.  Loaded from and saved to [Sys] of configinfo.ini; a save
// also brings the session's ColumnCaptions and SendBackColumns up to date,
// so the terminal server's next product query shows the new fields.
#include <QString>
#include <QStringList>
#include <array>

namespace vkt
{

class IniSettings;
class LoginSession;

struct InterfaceSettings {
    QStringList captions; // eleven, product field 1 first
    // Per screen kind (kSendBackRK .. kSendBackYK) and place: "1".."11", or
    // empty when nothing is chosen.
    std::array<std::array<QString, 5>, 5> screens;
    QString rk1, rk2, rk3; // rk2: "1".."11" or empty
    QString ck1, ck2, ck3;
    QString yk3, yd3, pd3;
};

// The choice a stored number shows: "1".."11" for a whole number in that
// range (blanks around allowed), empty for anything else.
QString ChoiceText(const QString &stored);

// What the window shows: the captions in memory, the keys with this
// window's defaults.  A bad key shows no choice and the loading goes on.
InterfaceSettings LoadInterfaceSettings(const IniSettings &ini, const QStringList &captions);

// Why the settings cannot be saved, empty when they can: a caption holding
// "," would split the handheld file's caption line and the export headers.
QString InterfaceSettingsRefusal(const InterfaceSettings &settings);

// Writes the 45 keys in one save (texts trimmed; an empty screen choice as
// an empty key, an empty subtotal choice as "0"), then sets the session's
// captions and resolves the 25 screen places.  False, with the session
// untouched, when the file cannot be written.
bool SaveInterfaceSettings(const InterfaceSettings &settings, IniSettings &ini, LoginSession &session);

// "              保存成功\n\n(更改字段名后 需重启软件才生效)"
extern const QString kInterfaceSavedText;

} // namespace vkt
