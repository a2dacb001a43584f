#pragma once
// Options the program answers on the command line without opening a window:
// --paths (where it keeps its settings, databases and files), --version,
// --help, --copy-to-server FILE (copies a database file onto the
// database server the settings name) and --server-setup CONNECTION USER
// (sets a server database up for the program). Any other argument is left to the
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

// --server-setup CONNECTION USER among the arguments: the administrator's
// connection string of the server database and the first SuperUser's name,
// or an error text when either is missing.
struct ServerSetupRequest {
    QString connection;
    QString user;
    QString error;
};
std::optional<ServerSetupRequest> ServerSetupOption(const QStringList &arguments);
// Sets the database up (SetUpServerDatabase), printing what it did. Returns
// 0 when it is set up, 1 when the set-up failed (nothing of it is kept
// beyond what had committed before), 2 without a password.
int ServerSetupFromCommandLine(const ServerSetupRequest &request, const QString &password,
                               const std::function<void(const QString &)> &print);

// When the arguments hold an answered option: prints its text to standard
// output and returns the exit code. Otherwise returns nothing and the
// program starts as usual.
std::optional<int> AnswerCommandLine(int argc, char **argv);

} // namespace tolvane
