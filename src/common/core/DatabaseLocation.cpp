#include "common/core/DatabaseLocation.h"

#include "common/core/UIniFile.h"

#include <QDir>

namespace tolvane {

QString DatabaseFolder(bool testDatabase)
{
    return QDir(ProgramFolder()).filePath(testDatabase ? QStringLiteral("Test") : QStringLiteral("Live"));
}

QString DatabaseFileIn(const QString &folder)
{
    return QDir(folder).filePath(QString::fromLatin1(kDatabaseFileName));
}

} // namespace tolvane
