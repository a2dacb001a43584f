#include "app/core/Backup.h"

#include "common/core/DatabaseLocation.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/Secrets.h"
#include "data/sharedTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolvane {

namespace {

QString canonicalFolder(const QString &folder)
{
    const QFileInfo fi(folder);
    return fi.exists() ? fi.canonicalFilePath() : QDir::cleanPath(fi.absoluteFilePath());
}

void refuseOwnFolder(const QString &folder, const QString &openFile)
{
    if (openFile.isEmpty())
        return;
    if (canonicalFolder(folder) == canonicalFolder(QFileInfo(openFile).absolutePath()))
        throw AppError(QStringLiteral("The folder %1 holds the open database. Please choose another folder.").arg(folder));
}

void ensureFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("The folder %1 cannot be created.").arg(folder));
}

struct CopyTarget {
    QString target;  // the database file in the folder
    QString partial; // where the copy is written until it is complete
};

// Refuses the open database's folder, makes the folder, and names the files.
CopyTarget prepareTarget(const QString &folder, const QString &openFile)
{
    refuseOwnFolder(folder, openFile);
    ensureFolder(folder);
    CopyTarget t{DatabaseFileIn(folder), DatabaseFileIn(folder) + QStringLiteral(".partial")};
    QFile::remove(t.partial);
    return t;
}

// A copy is written beside its target and put in place only when complete.
void putInPlace(const QString &partial, const QString &target, const QString &what)
{
    QFile::remove(target);
    if (!QFile::rename(partial, target))
        throw AppError(QStringLiteral("%1 could not be put in place in %2.").arg(what, QFileInfo(target).absolutePath()));
}
} // namespace

void BackUpDatabase(Database &source, const QString &targetFolder, const BackupProgress &progress)
{
    const auto [target, partial] = prepareTarget(targetFolder, source.filePath());
    {
        Database dest;
        dest.open(partial, TablePassword(), true);
        bool finished = false;
        try {
            finished = source.backupTo(dest, progress);
        } catch (...) {
            dest.close();
            QFile::remove(partial);
            throw;
        }
        if (!finished) {
            dest.close();
            QFile::remove(partial);
            throw AbortError();
        }
    }
    // The copy opens with the same key before it replaces anything.
    {
        Database check;
        check.open(partial, TablePassword());
        if (scalar(check, QStringLiteral("PRAGMA quick_check")).toString() != QLatin1String("ok"))
            throw DbError(QStringLiteral("The back-up copy is damaged."));
    }
    putInPlace(partial, target, QStringLiteral("The back-up"));
}

void CreateBlankDatabaseInFolder(const QString &folder, const QString &openDatabaseFile)
{
    const auto [target, partial] = prepareTarget(folder, openDatabaseFile);
    {
        Database db;
        db.open(partial, TablePassword(), true);
        CreateBlankDatabase(db);
    }
    putInPlace(partial, target, QStringLiteral("The new database"));
}

} // namespace tolvane
