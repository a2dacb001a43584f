/*
 * Turns the choice of live or test database into its folder, and a folder into the database file's
 * path.
 */
#include "common/core/DatabaseLocation.h"

#include "common/core/ProgramLocations.h"

#include <QDir>

namespace tolvane {

QString DatabaseFolder(bool testDatabase)
{
    return Locations().databaseFolder(testDatabase);
}

QString DatabaseFileIn(const QString &folder)
{
    return QDir(folder).filePath(QString::fromLatin1(kDatabaseFileName));
}

} // namespace tolvane
