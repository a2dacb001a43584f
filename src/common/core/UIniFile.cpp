#include "common/core/UIniFile.h"

#include "common/core/ProgramLocations.h"

#include "data/Secrets.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QMutex>
#include <QSettings>

#include <map>
#include <memory>
#include <optional>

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
} // namespace

void SetProgramFilePath(const QString &path)
{
    programPathRef() = path;
    ForgetLocations();
}

QString ProgramFilePath()
{
    if (!programPathRef().isEmpty())
        return programPathRef();
    return QCoreApplication::applicationFilePath();
}

QString ProgramFolder() { return QFileInfo(ProgramFilePath()).absolutePath(); }

QString SettingsFileName() { return Locations().userSettingsFile; }

QString DeploymentSettingsFileName() { return Locations().deploymentSettingsFile; }

void ProbeSettingsFile()
{
    ForgetLocations();
    const ProgramLocations l = Locations();
    if (!l.installed) {
        // Deciding the locations has just created (or emptied) the probe
        // file beside the program: the folder can be written.
        usableRef() = true;
        return;
    }
    // An installed program remembers things in the user's own settings file.
    const QString folder = QFileInfo(l.userSettingsFile).absolutePath();
    usableRef() = QDir().mkpath(folder) && QFileInfo(folder).isWritable();
}

bool SettingsUsable() { return usableRef(); }
void SetSettingsUsable(bool usable) { usableRef() = usable; }

namespace {
// A settings file is parsed once and kept for the run: a large file took
// seconds to parse, and start-up reads a dozen keys. The kept copy is
// checked against the file's size and time at every read, so a file that
// another copy changed (or that was removed) is read again; writes go
// through the kept copy and are seen by every later read. Run from its own
// folder the program has one settings file; installed, it reads two (the
// deployment's and the user's), each kept once.
class SettingsStore {
public:
    template <typename F>
    auto with(const QString &name, F &&f)
    {
        const QMutexLocker lock(&m_mutex);
        std::unique_ptr<QSettings> &settings = m_files[name];
        if (!settings)
            settings = std::make_unique<QSettings>(name, QSettings::IniFormat);
        else
            settings->sync(); // reads the file again only when it changed
        return f(*settings);
    }
    // Ends the kept copies while the application still exists.
    void reset()
    {
        const QMutexLocker lock(&m_mutex);
        m_files.clear();
    }

private:
    QMutex m_mutex;
    std::map<QString, std::unique_ptr<QSettings>> m_files;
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

bool isDeployment(const QString &section, const QString &key)
{
    return section == QLatin1String(kSection) && IsDeploymentKey(key);
}

// The value of a key in one file, or nothing when the file or key is absent.
std::optional<QString> readFrom(const QString &file, const QString &section, const QString &key)
{
    if (!QFileInfo::exists(file))
        return std::nullopt;
    return settingsStore().with(file, [&](QSettings &s) -> std::optional<QString> {
        const QString k = keyIn(section, key);
        if (!s.contains(k))
            return std::nullopt;
        return s.value(k).toString();
    });
}

// Deployment keys come from the deployment's file alone; anything else from
// the user's file, where the deployment's file may give its starting value.
QString readKey(const ProgramLocations &l, const QString &section, const QString &key, const QString &defaultValue)
{
    if (isDeployment(section, key))
        return readFrom(l.deploymentSettingsFile, section, key).value_or(defaultValue);
    if (auto v = readFrom(l.userSettingsFile, section, key))
        return *v;
    if (l.deploymentSettingsFile != l.userSettingsFile)
        return readFrom(l.deploymentSettingsFile, section, key).value_or(defaultValue);
    return defaultValue;
}
} // namespace

QString ReadRawSetting(const QString &section, const QString &key, const QString &defaultValue)
{
    return readKey(Locations(), section, key, defaultValue);
}

void WriteSectionSetting(const QString &section, const QString &key, const QString &value)
{
    if (!SettingsUsable())
        return;
    const ProgramLocations l = Locations();
    // The deployment's file belongs to the deployment: an installed program
    // never writes it, nor shadows its keys in the user's file.
    if (l.installed && isDeployment(section, key))
        return;
    settingsStore().with(l.userSettingsFile, [&](QSettings &s) {
        s.setValue(keyIn(section, key), value);
        s.sync();
    });
}

QString ReadSetting(const QString &key, const QString &defaultValue)
{
    const ProgramLocations l = Locations();
    // An installed program always has its deployment's values; what is
    // remembered is read only once the settings are known to be usable.
    if (!SettingsUsable() && !(l.installed && IsDeploymentKey(key)))
        return defaultValue;
    return readKey(l, QString::fromLatin1(kSection), key, defaultValue);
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
