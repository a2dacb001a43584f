#pragma once
// Where the program's database lives: the folder "Live" (or "Test"), beside
// the program file or in the data folder of an installed program (see
// ProgramLocations), holding one encrypted database file.

#include <QString>

namespace tolvane {

inline constexpr const char *kDatabaseFileName = "Tolvane.db";

QString DatabaseFolder(bool testDatabase);
QString DatabaseFileIn(const QString &folder);

} // namespace tolvane
