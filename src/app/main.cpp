// Tolvane's entry point.

#include "app/gui/Startup.h"

int main(int argc, char **argv)
{
    return tolvane::RunApplication(argc, argv);
}
