#pragma once
// The program's start-up: one copy per program file, splash window, logon,
// data module, main window, message loop.

namespace tolvane {
int RunApplication(int argc, char **argv);
}
