#include "common/core/UIniFile.h"

#include "data/Secrets.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QMutex>
#include <QSettings>

#include <memory>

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

namespace {
// The settings file is parsed once and kept for the run: a large file took
// seconds to parse, and start-up reads a dozen keys. The kept copy is
// checked against the file's size and time at every read, so a file that
// another copy changed (or that was removed) is read again; writes go
// through the kept copy and are seen by every later read.
class SettingsStore {
public:
    template <typename F>
    auto with(F &&f)
    {
        const QMutexLocker lock(&m_mutex);
        const QString name = SettingsFileName();
        if (!m_settings || m_name != name) {
            m_settings = std::make_unique<QSettings>(name, QSettings::IniFormat);
            m_name = name;
        } else {
            m_settings->sync(); // reads the file again only when it changed
        }
        return f(*m_settings);
    }
    // Ends the kept copy while the application still exists.
    void reset()
    {
        const QMutexLocker lock(&m_mutex);
        m_settings.reset();
        m_name.clear();
    }

private:
    QMutex m_mutex;
    QString m_name;
    std::unique_ptr<QSettings> m_settings;
};

SettingsStore &settingsStore()
{
    static SettingsStore store;
    static const bool cleanUp = [] {
        qAddPostRoutine([] { settingsStore().reset(); });
        return true;
    }();
    Q_UNUSED(cleanUp);
    return store;
}

QString keyIn(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}
} // namespace

QString ReadRawSetting(const QString &section, const QString &key, const QString &defaultValue)
{
    if (!QFileInfo::exists(SettingsFileName()))
        return defaultValue;
    return settingsStore().with([&](QSettings &s) {
        const QString k = keyIn(section, key);
        return s.contains(k) ? s.value(k).toString() : defaultValue;
    });
}

void WriteSectionSetting(const QString &section, const QString &key, const QString &value)
{
    if (!SettingsUsable())
        return;
    settingsStore().with([&](QSettings &s) {
        s.setValue(keyIn(section, key), value);
        s.sync();
    });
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
