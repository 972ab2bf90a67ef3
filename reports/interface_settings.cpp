/*
 * Converts between ini keys and InterfaceSettings values. LoadInterfaceSettings reads each key
 * with a default, InterfaceSettingsRefusal checks the captions before a save, and
 * SaveInterfaceSettings writes everything in one WriteMany call and only then updates the session.
 */
#include "interface_settings.h"

#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "printing/print_settings.h"

#include <QPair>
#include <QVector>

namespace vkt
{

const QString kInterfaceSavedText =
    QString(14, QLatin1Char(' ')) + QStringLiteral("保存成功\n\n(更改字段名后 需重启软件才生效)");

QString ChoiceText(const QString &stored)
{
    bool ok = false;
    const int n = stored.trimmed().toInt(&ok);
    // Example: " 7 " gives "7", while "0", "12" or "x" give an empty choice.
    return ok && n >= 1 && n <= 11 ? QString::number(n) : QString();
}

InterfaceSettings LoadInterfaceSettings(const IniSettings &ini, const QStringList &captions)
{
    InterfaceSettings s;
    // Always eleven captions, padded with empty strings when the session has fewer.
    for (int i = 0; i < 11; ++i)
        s.captions << captions.value(i);
    for (int kind = kSendBackRK; kind <= kSendBackYK; ++kind)
        for (int place = 1; place <= 5; ++place)
            s.screens[kind][place - 1] =
                ChoiceText(ini.Read(SendBackKey(kind, place), QString::number(SendBackFieldNumber(QString(), place))));
    // The field lists and print titles are kept as raw text; only the subtotal choices rk2 and ck2
    // pass through ChoiceText.
    s.rk1 = ini.Read(QStringLiteral("RK1"), QStringLiteral("2*6"));
    s.rk2 = ChoiceText(ini.Read(QStringLiteral("RK2"), QStringLiteral("6")));
    s.rk3 = ini.Read(QStringLiteral("RK3"), DefaultPrintTitle());
    s.ck1 = ini.Read(QStringLiteral("CK1"), QStringLiteral("2*7"));
    s.ck2 = ChoiceText(ini.Read(QStringLiteral("CK2"), QStringLiteral("7")));
    s.ck3 = ini.Read(QStringLiteral("CK3"), DefaultPrintTitle());
    s.yk3 = ini.Read(QStringLiteral("YK3"), DefaultPrintTitle());
    s.yd3 = ini.Read(QStringLiteral("YD3"), DefaultPrintTitle());
    s.pd3 = ini.Read(QStringLiteral("PD3"), DefaultPrintTitle());
    return s;
}

QString InterfaceSettingsRefusal(const InterfaceSettings &settings)
{
    // Only the first caption containing a comma is reported, numbered from 1.
    for (int i = 0; i < settings.captions.size(); ++i)
        if (settings.captions.at(i).contains(QLatin1Char(',')))
            return QStringLiteral("第%1个字段名“%2”含有英文逗号“,”，请修改后再保存！")
                .arg(i + 1)
                .arg(settings.captions.at(i).trimmed());
    return QString();
}

bool SaveInterfaceSettings(const InterfaceSettings &settings, IniSettings &ini, LoginSession &session)
{
    QVector<QPair<QString, QString>> keys;
    QStringList captions;
    // Keys inf1 to inf11; a missing caption is written empty.
    for (int i = 0; i < 11; ++i) {
        captions << settings.captions.value(i).trimmed();
        keys.append({QStringLiteral("inf%1").arg(i + 1), captions.last()});
    }
    // The file's order of the screens puts transfers before order checks.
    for (int kind : {kSendBackRK, kSendBackCK, kSendBackPD, kSendBackYK, kSendBackYD})
        for (int place = 1; place <= 5; ++place)
            keys.append({SendBackKey(kind, place), settings.screens[kind][place - 1].trimmed()});
    // A subtotal field with nothing chosen is "0", which no reader takes.
    auto subtotal = [](const QString &choice) {
        const QString c = choice.trimmed();
        return c.isEmpty() ? QStringLiteral("0") : c;
    };
    keys.append({QStringLiteral("RK1"), settings.rk1.trimmed()});
    keys.append({QStringLiteral("RK2"), subtotal(settings.rk2)});
    keys.append({QStringLiteral("RK3"), settings.rk3.trimmed()});
    keys.append({QStringLiteral("CK1"), settings.ck1.trimmed()});
    keys.append({QStringLiteral("CK2"), subtotal(settings.ck2)});
    keys.append({QStringLiteral("CK3"), settings.ck3.trimmed()});
    keys.append({QStringLiteral("YK3"), settings.yk3.trimmed()});
    keys.append({QStringLiteral("YD3"), settings.yd3.trimmed()});
    keys.append({QStringLiteral("PD3"), settings.pd3.trimmed()});
    if (!ini.WriteMany(keys)) {
        // Reloads the file before returning false; the session's captions and places are left as
        // they were.
        ini.Reload();
        return false;
    }
    // Set only after a successful write, in the trimmed form that was stored.
    session.ColumnCaptions = captions;
    // The places follow the keys just written by the login's own rule.
    ReadSendBackColumns(session, ini);
    return true;
}

} // namespace vkt
