/*
 * Decides where settings, databases, written files and help pages live. CurrentLocationInputs
 * gathers the facts from the process and the disk, ResolveLocations turns them into a set of
 * paths, and Locations keeps the first result for later callers until ForgetLocations drops it.
 * The main choice is whether the program's folder can be written: if so everything stays beside
 * the program, otherwise the system and user folders are used.
 */
#include "common/core/ProgramLocations.h"

#include "common/core/UIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

#ifndef TOLVANE_INSTALL_BINDIR
#define TOLVANE_INSTALL_BINDIR "/usr/bin"
#endif

namespace tolvane {

namespace {
const char *kProgramName = "Tolvane";
const char *kDefaultSystemSettings = "/etc/tolvane/Tolvane.INI";

// Only the last suffix is replaced: "/opt/t/Tolvane" with ".INI" gives "/opt/t/Tolvane.INI", while
// a program named "tool-1.2" would give "tool-1.INI".
QString siblingOf(const QString &programFile, const QString &suffix)
{
    const QFileInfo fi(programFile);
    return fi.absoluteDir().filePath(fi.completeBaseName() + suffix);
}

// The settings' write probe: creating (or emptying) a file named like the
// program with ".txt" beside it tells whether the folder can be written.
bool probeBeside(const QString &programFile)
{
    QFile probe(siblingOf(programFile, QStringLiteral(".txt")));
    const bool ok = probe.open(QIODevice::WriteOnly | QIODevice::Truncate);
    probe.close();
    return ok;
}

// Gives one spelling for comparing folders: "/usr/bin/" and "/usr/lib/../bin" both become
// "/usr/bin".
QString sameFolder(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString helpFolderFor(const QString &programFolder)
{
    // Beside the program (build and copied folders), else where the package
    // puts it: <prefix>/share/tolvane/help for a program in <prefix>/bin.
    const QString beside = QDir(programFolder).filePath(QStringLiteral("help"));
    if (QFileInfo(beside).isDir())
        return beside;
    // A program in /usr/bin gets /usr/share/tolvane/help; this path is returned whether or not it
    // exists.
    return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../share/tolvane/help")));
}

QString databaseFolderSetting(const QString &settingsFile)
{
    if (!QFileInfo::exists(settingsFile))
        return {};
    const QSettings s(settingsFile, QSettings::IniFormat);
    const QString value = s.value(QStringLiteral("VELM/DatabaseFolder")).toString().trimmed();
    if (value.isEmpty())
        return {};
    // A relative value counts from the settings file's folder, not the working directory: "../db"
    // in /etc/tolvane/Tolvane.INI means /etc/db. An absolute value is kept.
    return QDir::cleanPath(QFileInfo(settingsFile).absoluteDir().absoluteFilePath(value));
}

struct Cache {
    QMutex mutex;
    std::optional<ProgramLocations> locations;
};

// The cache is built on first use, so it is ready even for a call made during static
// initialisation.
Cache &cache()
{
    static Cache c;
    return c;
}
} // namespace

QString ProgramLocations::databaseFolder(bool testDatabase) const
{
    return QDir(dataFolder).filePath(testDatabase ? QStringLiteral("Test") : QStringLiteral("Live"));
}

bool IsDeploymentKey(const QString &key)
{
    static const QStringList keys = {
        QStringLiteral("TablePassword"),   QStringLiteral("InitialPassword"),    QStringLiteral("VelmHost"),
        QStringLiteral("CaCertificates"),  QStringLiteral("HttpTimeout"),        QStringLiteral("DatabaseServer"),
        QStringLiteral("DatabaseFolder"),  QStringLiteral("PublisherUrl"),       QStringLiteral("ResourceAdrUrl"),
        QStringLiteral("ResourceTaxonomyUrl"), QStringLiteral("ResourceVelmUrl"),
    };
    return keys.contains(key, Qt::CaseInsensitive);
}

ProgramLocations ResolveLocations(const LocationInputs &in)
{
    ProgramLocations l;
    l.programFolder = QFileInfo(in.programFile).absolutePath();
    // Any folder reported as not writable counts as installed, not just the package's own.
    l.installed = !in.programFolderWritable;
    if (!l.installed) {
        l.deploymentSettingsFile = siblingOf(in.programFile, QStringLiteral(".INI"));
        l.userSettingsFile = l.deploymentSettingsFile;
        l.dataFolder = l.programFolder;
        l.workFolder = l.programFolder;
    } else {
        l.deploymentSettingsFile = in.systemSettingsFile;
        l.userSettingsFile = QDir(in.userConfigFolder).filePath(QStringLiteral("Tolvane.INI"));
        l.dataFolder = in.userDataFolder;
        l.workFolder = in.userDataFolder;
    }
    // This has to follow the choice above, since it reads the deployment settings file picked
    // there. A named folder replaces only dataFolder; workFolder stays, and databaseFolder still
    // adds "Live" or "Test" to the new one.
    const QString named = databaseFolderSetting(l.deploymentSettingsFile);
    if (!named.isEmpty())
        l.dataFolder = named;
    l.helpFolder = helpFolderFor(l.programFolder);
    return l;
}

// Creates the folder if needed, as a user's data folder may not exist on the first run.
QString WorkFolder()
{
    const QString folder = Locations().workFolder;
    QDir().mkpath(folder);
    return folder;
}

QString InstalledProgramFolder()
{
    return QString::fromUtf8(TOLVANE_INSTALL_BINDIR);
}

LocationInputs CurrentLocationInputs()
{
    LocationInputs in;
    in.programFile = ProgramFilePath();
    const QString folder = QFileInfo(in.programFile).absolutePath();
    // The package's folder is never probed: even where it can be written
    // (by root), an installed program keeps nothing there.
    in.programFolderWritable = sameFolder(folder) != sameFolder(InstalledProgramFolder()) && probeBeside(in.programFile);
    // An unset or empty variable falls back to the default path.
    const QString system = qEnvironmentVariable("TOLVANE_SYSTEM_SETTINGS");
    in.systemSettingsFile = system.isEmpty() ? QString::fromLatin1(kDefaultSystemSettings) : system;
    const QString name = QString::fromLatin1(kProgramName);
    in.userConfigFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(name);
    in.userDataFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(name);
    return in;
}

ProgramLocations Locations()
{
    Cache &c = cache();
    const QMutexLocker lock(&c.mutex);
    // Resolving runs with the mutex held, and the mutex is not recursive: nothing called from here
    // may call Locations or ForgetLocations, or it would deadlock. The lock also keeps two threads
    // from probing at once.
    if (!c.locations)
        c.locations = ResolveLocations(CurrentLocationInputs());
    return *c.locations;
}

// The next call to Locations resolves again, write probe included; copies already returned keep
// the old paths.
void ForgetLocations()
{
    Cache &c = cache();
    const QMutexLocker lock(&c.mutex);
    c.locations.reset();
}

QStringList DescribeLocations(const ProgramLocations &l)
{
    QStringList lines;
    lines << QStringLiteral("Program folder: %1").arg(QDir::toNativeSeparators(l.programFolder));
    // The two paths are equal when the program keeps its settings beside itself; one line then
    // serves for both, giving six lines instead of seven.
    if (l.deploymentSettingsFile == l.userSettingsFile) {
        lines << QStringLiteral("Settings file: %1").arg(QDir::toNativeSeparators(l.userSettingsFile));
    } else {
        lines << QStringLiteral("Deployment settings: %1").arg(QDir::toNativeSeparators(l.deploymentSettingsFile));
        lines << QStringLiteral("User settings: %1").arg(QDir::toNativeSeparators(l.userSettingsFile));
    }
    lines << QStringLiteral("Live database: %1").arg(QDir::toNativeSeparators(l.databaseFolder(false)));
    lines << QStringLiteral("Test database: %1").arg(QDir::toNativeSeparators(l.databaseFolder(true)));
    lines << QStringLiteral("Files written: %1").arg(QDir::toNativeSeparators(l.workFolder));
    lines << QStringLiteral("Help pages: %1").arg(QDir::toNativeSeparators(l.helpFolder));
    return lines;
}

} // namespace tolvane
