#pragma once
// Per-installation settings kept in an INI file beside the program, named like
// the program file with the extension ".INI", all keys in section "VELM".
// Whether the file may be used is decided once per run by a write probe; when
// it may not, every read gives its default and nothing is written.

#include <QString>

namespace tolvane {

// Folder and base name the settings file and the probe file are derived
// from. Default: the running program's. Tests point them elsewhere.
void SetProgramFilePath(const QString &path);
QString ProgramFilePath();
QString ProgramFolder();

void ProbeSettingsFile();
bool SettingsUsable();
// Forces the flag; used where no probe has run yet (tests, tools).
void SetSettingsUsable(bool usable);
QString SettingsFileName();

QString ReadSetting(const QString &key, const QString &defaultValue = QString());
void WriteSetting(const QString &key, const QString &value);

// Integer settings: a value that is not a whole number gives the default and
// reports it through ok (false), so callers can tell a damaged file.
int ReadIntSetting(const QString &key, int defaultValue, bool *ok = nullptr);

// Reads a key of a given section whatever the usability flag says (used for
// deployment values such as the table password and for the grid layout).
QString ReadRawSetting(const QString &section, const QString &key, const QString &defaultValue = QString());
void WriteSectionSetting(const QString &section, const QString &key, const QString &value);

// Sets the table password and the first user's initial password from the
// environment (TOLVANE_TABLE_PASSWORD, TOLVANE_INITIAL_PASSWORD) or else from
// the settings file keys "TablePassword" and "InitialPassword".
void LoadDeploymentSecrets();

} // namespace tolvane
