#pragma once
// Options the program answers on the command line without opening a window:
// --paths (where it keeps its settings, databases and files), --version and
// --help. Any other argument is left to the windowing toolkit, as before.

#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

enum class CommandLineAnswer { Paths, Version, Help };

// The first of the answered options among the arguments (program name
// excluded), if any.
std::optional<CommandLineAnswer> AnsweredOption(const QStringList &arguments);

// The text printed for an option.
QString CommandLineText(CommandLineAnswer option);

// When the arguments hold an answered option: prints its text to standard
// output and returns the exit code. Otherwise returns nothing and the
// program starts as usual.
std::optional<int> AnswerCommandLine(int argc, char **argv);

} // namespace tolvane
