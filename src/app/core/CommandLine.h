#pragma once
// Options the program answers on the command line without opening a window:
// --paths (where it keeps its settings, databases and files), --version,
// --help, and --copy-to-server FILE (copies a database file onto the
// database server the settings name). Any other argument is left to the
// windowing toolkit, as before.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tolvane {

enum class CommandLineAnswer { Paths, Version, Help };

// The first of the answered options among the arguments (program name
// excluded), if any.
std::optional<CommandLineAnswer> AnsweredOption(const QStringList &arguments);

// The text printed for an option.
QString CommandLineText(CommandLineAnswer option);

// --copy-to-server FILE (or --copy-to-server=FILE) among the arguments: the
// file, or an error text when the option has no file after it.
struct CopyToServerRequest {
    QString file;
    QString error;
};
std::optional<CopyToServerRequest> CopyToServerOption(const QStringList &arguments);

// Copies the file (opened with the configured table password) onto the
// server of the setting [VELM] DatabaseServer, printing progress lines and
// the copy's report. Returns 0 when every count and checksum matched and
// the copy was committed, 1 when the copy did not happen, 2 when there is
// no server setting.
int CopyToServerFromCommandLine(const QString &file, const std::function<void(const QString &)> &print);

// When the arguments hold an answered option: prints its text to standard
// output and returns the exit code. Otherwise returns nothing and the
// program starts as usual.
std::optional<int> AnswerCommandLine(int argc, char **argv);

} // namespace tolvane
