#include "app/core/CommandLine.h"

#include "common/core/ProgramLocations.h"
#include "data/UGlobal.h"

#include <QCoreApplication>

#include <cstdio>

namespace tolvane {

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
        break;
    }
    return QStringLiteral(
        "Usage: tolvane [--paths | --version | --help] [toolkit options]\n"
        "Records, analyses, reports and submits a hospital's medication incidents.\n"
        "\n"
        "  --paths    show where the settings, the databases and the files the\n"
        "             program writes are kept, and exit\n"
        "  --version  show the version and exit\n"
        "  --help     show this text and exit\n"
        "\n"
        "Without an option the program starts with its logon dialog.\n"
        "See tolvane(1) for the settings and the environment variables.\n");
}

std::optional<int> AnswerCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<CommandLineAnswer> option = AnsweredOption(arguments);
    if (!option)
        return std::nullopt;
    // Knows its own file (for --paths) without a display.
    const QCoreApplication app(argc, argv);
    const QByteArray text = CommandLineText(*option).toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace tolvane
