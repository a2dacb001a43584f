/*
 * Answers command-line options without a window and turns each outcome into an exit code.
 * AnswerCommandLine is the way in: it asks the set-up parser first, then the copy parser, then the
 * plain options, and runs the first one that matches. The two parsers hand back a request whose
 * error text, when filled, is printed in place of running the command. The functions that do the
 * work write through a print callback, so they hold no tie to standard output. Exit code 2 means
 * that a needed input was missing and no work was begun, 1 that the work or its output failed.
 */
#include "app/core/CommandLine.h"

#include "common/core/ProgramLocations.h"
#include "common/core/UIniFile.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/Secrets.h"
#include "data/UGlobal.h"
#include "maintenance/core/CopyToServer.h"
#include "data/ServerSecurity.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace tolvane {

// The order of the arguments decides, not the order of the tests: "--help --version" answers Help.
// Arguments that match nothing are passed over.
std::optional<CommandLineAnswer> AnsweredOption(const QStringList &arguments)
{
    for (const QString &a : arguments) {
        if (a == QLatin1String("--paths"))
            return CommandLineAnswer::Paths;
        if (a == QLatin1String("--version"))
            return CommandLineAnswer::Version;
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return CommandLineAnswer::Help;
    }
    return std::nullopt;
}

QString CommandLineText(CommandLineAnswer option)
{
    switch (option) {
    case CommandLineAnswer::Paths:
        return DescribeLocations(Locations()).join(QLatin1Char('\n')) + QLatin1Char('\n');
    case CommandLineAnswer::Version:
        return QStringLiteral("Tolvane %1\n").arg(ProgramProductVersion());
    case CommandLineAnswer::Help:
        // Help leaves the switch for the return below it, so the function also ends in a return
        // for a value that no case names.
        break;
    }
    return QStringLiteral(
        "Usage: tolvane [--paths | --version | --help | --copy-to-server FILE |\n"
        "                --server-setup CONNECTION USER] [toolkit options]\n"
        "Records, analyses, reports and submits a hospital's medication incidents.\n"
        "\n"
        "  --paths    show where the settings, the databases and the files the\n"
        "             program writes are kept, and exit\n"
        "  --version  show the version and exit\n"
        "  --help     show this text and exit\n"
        "  --copy-to-server FILE\n"
        "             copy the database file FILE (opened with the configured\n"
        "             table password) onto the database server of the setting\n"
        "             [VELM] DatabaseServer: into an empty server database, or\n"
        "             as a new hospital of one that holds data; prints the row\n"
        "             counts and checksums of both sides and exits with 0 only\n"
        "             when all are equal and the copy was committed\n"
        "  --server-setup CONNECTION USER\n"
        "             set up the server database that the connection string\n"
        "             names, connected as its owner or a server administrator:\n"
        "             the program's tables, the level roles, grants and row\n"
        "             security, and USER as the first SuperUser, with the\n"
        "             password read from the first line of standard input;\n"
        "             may run again (tools/server-setup makes the database)\n"
        "\n"
        "Without an option the program starts with its logon dialog.\n"
        "See tolvane(1) for the settings and the environment variables.\n");
}

std::optional<CopyToServerRequest> CopyToServerOption(const QStringList &arguments)
{
    const QString option = QStringLiteral("--copy-to-server");
    // The first occurrence of the option settles the result, with a file or with an error; later
    // ones are not looked at.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        CopyToServerRequest r;
        // Both spellings are taken. For "--copy-to-server=a.db" the option is 16 characters long,
        // so mid(17) skips the equals sign and leaves "a.db".
        if (a.startsWith(option + QLatin1Char('=')))
            r.file = a.mid(option.size() + 1);
        else if (a == option && i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1String("--")))
            r.file = arguments.at(i + 1);
        else if (a != option)
            continue;
        // Reached with an empty file when nothing follows the option, when nothing follows the
        // equals sign, or when the next argument starts with "--". So "--copy-to-server --help" is
        // an error and not a copy of a file called "--help"; a file with such a name needs the
        // equals form.
        if (r.file.isEmpty())
            r.error = QStringLiteral("--copy-to-server needs the database file to copy: tolvane --copy-to-server FILE");
        return r;
    }
    return std::nullopt;
}

int CopyToServerFromCommandLine(const QString &file, const std::function<void(const QString &)> &print)
{
    // A deployment's value, read as the table password is: the command does
    // not probe or write the settings file.
    const QString connection = ReadRawSetting(QStringLiteral("VELM"), QStringLiteral("DatabaseServer")).trimmed();
    // The value was trimmed above, so a setting of blanks alone counts as not set.
    if (connection.isEmpty()) {
        print(QStringLiteral("No database server is set: the setting [VELM] DatabaseServer names the server to copy to "
                             "(tolvane --paths shows the settings file).\n"));
        return 2;
    }
    // The server is opened before the file is handed on, so an unreachable server ends the command
    // before any copying starts.
    Database server;
    try {
        server.openServer(connection);
    } catch (const DbError &e) {
        print(QStringLiteral("The database server cannot be reached: %1\n").arg(DatabaseErrorText(e)));
        return 1;
    }
    print(QStringLiteral("Copying %1 to %2\n").arg(file, server.filePath()));
    QString lastTable;
    int lastTenth = -1;
    // Prints a line only when the table or the full tenth of the total changes, which keeps a long
    // copy from flooding the output. With 2000 rows in all, row 399 gives 3990 / 2000 = 1, shown
    // as 10%, and row 400 gives 2, shown as 20%. A total of 0 counts as tenth 0 to avoid dividing
    // by zero.
    const CopyResult r = CopyFileToServer(file, TablePassword(), server, [&](qint64 done, qint64 total, const QString &table) {
        const int tenth = total > 0 ? int(done * 10 / total) : 0;
        if (!table.isEmpty() && (table != lastTable || tenth != lastTenth))
            print(QStringLiteral("%1%  %2 (%3 of %4 rows)\n").arg(tenth * 10, 3).arg(table).arg(done).arg(total));
        lastTable = table;
        lastTenth = tenth;
        return true;
    });
    // The report is printed whether or not the copy succeeded, since it explains the exit code
    // that follows.
    print(QStringLiteral("\n") + r.report());
    return r.succeeded() ? 0 : 1;
}

std::optional<ServerSetupRequest> ServerSetupOption(const QStringList &arguments)
{
    // Matches the whole argument only, so there is no form with an equals sign here.
    const int i = arguments.indexOf(QStringLiteral("--server-setup"));
    if (i < 0)
        return std::nullopt;
    ServerSetupRequest r;
    // Two arguments must follow the option: with it at index 0, a list of 3 passes and a list of 2
    // does not. Values of blanks alone count as missing.
    if (i + 2 >= arguments.size() || arguments.at(i + 1).trimmed().isEmpty() || arguments.at(i + 2).trimmed().isEmpty()) {
        r.error = QStringLiteral("--server-setup needs the database's connection string and the first SuperUser's name: "
                                 "tolvane --server-setup CONNECTION USER");
        return r;
    }
    r.connection = arguments.at(i + 1);
    r.user = arguments.at(i + 2).trimmed();
    return r;
}

int ServerSetupFromCommandLine(const ServerSetupRequest &request, const QString &password,
                               const std::function<void(const QString &)> &print)
{
    // Checked before the database is opened, so a run without a password changes nothing. The test
    // is on what ServerLogonPassword makes of the input, while the set-up below gets the password
    // as it was read.
    if (ServerLogonPassword(password).isEmpty()) {
        print(QStringLiteral("No password for %1: give it on the first line of standard input.\n").arg(request.user));
        return 2;
    }
    try {
        Database db;
        db.openServer(request.connection);
        print(QStringLiteral("Setting up %1\n").arg(db.filePath()));
        // The set-up runs once, before the first pass of the loop, so these lines appear after it
        // has returned; if it throws, none of them is printed.
        for (const QString &line : SetUpServerDatabase(db, request.user, password))
            print(QStringLiteral("  %1\n").arg(line));
    } catch (const DbError &e) {
        print(QStringLiteral("The set-up failed: %1\n").arg(DatabaseErrorText(e)));
        return 1;
    } catch (const AppError &e) {
        print(QStringLiteral("The set-up failed: %1\n").arg(e.message()));
        return 1;
    }
    print(QStringLiteral("The database is set up.\n"));
    return 0;
}

std::optional<int> AnswerCommandLine(int argc, char **argv)
{
    QStringList arguments;
    // Starts at 1 to leave out the program name, which the parsers do not expect.
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Comes before the other options, so "--help --server-setup CONNECTION USER" sets the database
    // up and shows no help. An application object is made only inside a matching branch: Qt allows
    // one at a time, and a caller that gets nothing back is still free to make its own.
    if (const auto setup = ServerSetupOption(arguments)) {
        const QCoreApplication app(argc, argv);
        const auto print = [](const QString &text) {
            const QByteArray bytes = text.toLocal8Bit();
            std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
            // Flushed after every text, so that progress shows at once even when the output goes
            // to a pipe or a file.
            std::fflush(stdout);
        };
        if (!setup->error.isEmpty()) {
            print(setup->error + QLatin1Char('\n'));
            return 2;
        }
        // The password comes on standard input, never on the command line,
        // where other users of the machine could read it.
        QTextStream in(stdin);
        return ServerSetupFromCommandLine(*setup, in.readLine(), print);
    }
    if (const auto copy = CopyToServerOption(arguments)) {
        const QCoreApplication app(argc, argv);
        const auto print = [](const QString &text) {
            const QByteArray bytes = text.toLocal8Bit();
            std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
            std::fflush(stdout);
        };
        if (!copy->error.isEmpty()) {
            print(copy->error + QLatin1Char('\n'));
            return 2;
        }
        // Must come before the copy, which asks for TablePassword() to open the file.
        LoadDeploymentSecrets();
        return CopyToServerFromCommandLine(copy->file, print);
    }
    const std::optional<CommandLineAnswer> option = AnsweredOption(arguments);
    if (!option)
        return std::nullopt;
    // Knows its own file (for --paths) without a display.
    const QCoreApplication app(argc, argv);
    const QByteArray text = CommandLineText(*option).toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    // Output is buffered, so a failed write, such as to a full disk, may show only at the flush;
    // it then gives 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace tolvane
