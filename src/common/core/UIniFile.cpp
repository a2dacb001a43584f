#include "common/core/UIniFile.h"

#include "data/Secrets.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSettings>

namespace tolvane {

namespace {
const char *kSection = "VELM";

QString &programPathRef()
{
    static QString p;
    return p;
}

bool &usableRef()
{
    static bool usable = false;
    return usable;
}

QString siblingWithSuffix(const QString &suffix)
{
    const QFileInfo fi(ProgramFilePath());
    return fi.absoluteDir().filePath(fi.completeBaseName() + suffix);
}
} // namespace

void SetProgramFilePath(const QString &path) { programPathRef() = path; }

QString ProgramFilePath()
{
    if (!programPathRef().isEmpty())
        return programPathRef();
    return QCoreApplication::applicationFilePath();
}

QString ProgramFolder() { return QFileInfo(ProgramFilePath()).absolutePath(); }

QString SettingsFileName() { return siblingWithSuffix(QStringLiteral(".INI")); }

void ProbeSettingsFile()
{
    QFile probe(siblingWithSuffix(QStringLiteral(".txt")));
    // Creating (or emptying) the probe file tells whether the folder is writable.
    usableRef() = probe.open(QIODevice::WriteOnly | QIODevice::Truncate);
    probe.close();
}

bool SettingsUsable() { return usableRef(); }
void SetSettingsUsable(bool usable) { usableRef() = usable; }

QString ReadRawSetting(const QString &section, const QString &key, const QString &defaultValue)
{
    if (!QFileInfo::exists(SettingsFileName()))
        return defaultValue;
    QSettings s(SettingsFileName(), QSettings::IniFormat);
    s.beginGroup(section);
    return s.contains(key) ? s.value(key).toString() : defaultValue;
}

void WriteSectionSetting(const QString &section, const QString &key, const QString &value)
{
    if (!SettingsUsable())
        return;
    QSettings s(SettingsFileName(), QSettings::IniFormat);
    s.beginGroup(section);
    s.setValue(key, value);
    s.endGroup();
    s.sync();
}

QString ReadSetting(const QString &key, const QString &defaultValue)
{
    if (!SettingsUsable())
        return defaultValue;
    return ReadRawSetting(QString::fromLatin1(kSection), key, defaultValue);
}

void WriteSetting(const QString &key, const QString &value)
{
    WriteSectionSetting(QString::fromLatin1(kSection), key, value);
}

int ReadIntSetting(const QString &key, int defaultValue, bool *ok)
{
    const QString text = ReadSetting(key, QString::number(defaultValue));
    bool good = false;
    const int v = text.trimmed().toInt(&good);
    if (ok)
        *ok = good;
    return good ? v : defaultValue;
}

void LoadDeploymentSecrets()
{
    const QString section = QString::fromLatin1(kSection);
    const QByteArray envKey = qgetenv("TOLVANE_TABLE_PASSWORD");
    SetTablePassword(!envKey.isEmpty() ? QString::fromUtf8(envKey) : ReadRawSetting(section, QStringLiteral("TablePassword")));
    const QByteArray envPw = qgetenv("TOLVANE_INITIAL_PASSWORD");
    SetInitialAdminPassword(!envPw.isEmpty() ? QString::fromUtf8(envPw)
                                             : ReadRawSetting(section, QStringLiteral("InitialPassword")));
}

} // namespace tolvane
