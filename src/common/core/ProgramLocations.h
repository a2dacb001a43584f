#pragma once
// Where the program keeps its settings, its databases and the files it
// writes. This is the one place that decides them.
//
// Run from a folder it can write (the build folder, a copied folder), the
// program keeps everything beside its program file: the settings file named
// like the program with ".INI", the "Live" and "Test" database folders, the
// submission files and the connection test file.
//
// Installed (its folder cannot be written, or it is the folder the package
// installs into): the deployment's settings are read from the system settings
// file (/etc/tolvane/Tolvane.INI, or TOLVANE_SYSTEM_SETTINGS), which the
// program never writes; what it remembers for a user goes to that user's
// settings file (<config folder>/Tolvane/Tolvane.INI); the databases live in
// the folder the "DatabaseFolder" setting names, by default the user's data
// folder (<data folder>/Tolvane), which also takes the files it writes.

#include <QString>
#include <QStringList>

namespace tolvane {

// What the decision depends on. CurrentLocationInputs() gathers it from the
// running process; tests give their own.
struct LocationInputs {
    QString programFile;              // full path of the program file
    bool programFolderWritable = true; // may the program write beside itself
    QString systemSettingsFile;       // deployment settings of an installed program
    QString userConfigFolder;         // the user's folder for this program's settings
    QString userDataFolder;           // the user's folder for this program's data
};

struct ProgramLocations {
    bool installed = false;
    QString programFolder;
    QString deploymentSettingsFile; // deployment keys come from here
    QString userSettingsFile;       // remembered things are read and written here
    QString dataFolder;             // holds the "Live" and "Test" folders
    QString workFolder;             // submission files and the connection test file
    QString helpFolder;             // the help pages

    QString databaseFolder(bool testDatabase) const;
};

// Keys of section "VELM" that belong to the deployment: an installed program
// reads them from the system settings file only and never writes them.
bool IsDeploymentKey(const QString &key);

// Decides the locations. Reads "DatabaseFolder" from the deployment settings
// file (a relative folder is taken from that file's folder); writes nothing.
ProgramLocations ResolveLocations(const LocationInputs &in);

// The running program's inputs: its program file, whether its folder can be
// written (the write probe of the settings, never tried in the folder the
// package installs into), TOLVANE_SYSTEM_SETTINGS or /etc/tolvane/Tolvane.INI,
// and the user's configuration and data folders (XDG_CONFIG_HOME,
// XDG_DATA_HOME, else ~/.config and ~/.local/share).
LocationInputs CurrentLocationInputs();

// The running program's locations, decided at first use and kept until the
// program file path is set again or ForgetLocations() is called.
ProgramLocations Locations();
void ForgetLocations();

// The running program's folder for the files it writes, created when missing.
QString WorkFolder();

// The folder the package installs the program into.
QString InstalledProgramFolder();

// The locations as lines of "what: where", for `--paths` and the about box.
QStringList DescribeLocations(const ProgramLocations &l);

} // namespace tolvane
