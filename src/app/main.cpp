// Tolvane's entry point.

#include "app/core/CommandLine.h"
#include "app/gui/Startup.h"

int main(int argc, char **argv)
{
    // A result that is present ends the program here, even with code 0.
    if (const auto answered = tolvane::AnswerCommandLine(argc, argv))
        return *answered;
    return tolvane::RunApplication(argc, argv);
}
