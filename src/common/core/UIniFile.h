#pragma once
// Per-installation settings kept in an INI file, all keys in section "VELM".
// Run from its own folder, the program has one file beside it, named like the
// program file with the extension ".INI"; whether it may be used is decided
// once per run by a write probe. An installed program reads its deployment's
// keys from the system settings file and keeps what it remembers in the
// user's own file (ProgramLocations decides which files). While the settings
// are not usable, every remembered value reads as its default and nothing is
// written.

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
// The file remembered values are written to (beside the program, or the
// user's own file for an installed program).
QString SettingsFileName();
// The file the deployment's keys are read from (the same file when run from
// the program's own folder; the system settings file when installed).
QString DeploymentSettingsFileName();

QString ReadSetting(const QString &key, const QString &defaultValue = QString());
void WriteSetting(const QString &key, const QString &value);

// Integer settings: a value that is not a whole number gives the default and
// reports it through ok (false), so callers can tell a damaged file.
int ReadIntSetting(const QString &key, int defaultValue, bool *ok = nullptr);

// Reads a key of a given section whatever the usability flag says (used for
// deployment values such as the table password and for the grid layout).
// An installed program never writes a deployment key.
QString ReadRawSetting(const QString &section, const QString &key, const QString &defaultValue = QString());
void WriteSectionSetting(const QString &section, const QString &key, const QString &value);

// Sets the table password and the first user's initial password from the
// environment (TOLVANE_TABLE_PASSWORD, TOLVANE_INITIAL_PASSWORD) or else from
// the settings file keys "TablePassword" and "InitialPassword".
void LoadDeploymentSecrets();

} // namespace tolvane
