#include "app/core/Backup.h"

#include "common/core/DatabaseLocation.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/FileErrors.h"
#include "data/Secrets.h"
#include "data/sharedTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

namespace {

std::function<void(const QString &, const QString &)> &beforeReplaceHook()
{
    static std::function<void(const QString &, const QString &)> hook;
    return hook;
}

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

// The files the engine keeps beside a database while it writes it.
void removeWithCompanions(const QString &file)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
}

// One writer at a time in a folder: copies left by a run that died are
// removed only by the holder of this lock, so a copy that another Tolvane is
// still writing is never taken for a leftover.
class FolderWriteLock {
public:
    explicit FolderWriteLock(const QString &target) : m_lock(target + QStringLiteral(".lock"))
    {
        m_lock.setStaleLockTime(0); // only a dead owner makes the lock stale
        if (!m_lock.tryLock(0)) {
            if (m_lock.error() == QLockFile::LockFailedError)
                throw AppError(QStringLiteral("Another copy of Tolvane is writing a database into %1. Please wait until it "
                                              "has finished, then try again.")
                                   .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath())));
            // The lock says no more; a disk with no room left is the likely cause.
            const QString why = WriteFailureReason(target, QString(), 0);
            throw AppError(QStringLiteral("The folder %1 cannot be written%2.")
                               .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()),
                                    why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        }
    }

private:
    QLockFile m_lock;
};

struct CopyTarget {
    QString target;  // the database file in the folder
    QString partial; // where this run writes the copy until it is complete
};

// Refuses the open database's folder, makes the folder, and names the files.
// Each run writes under a name of its own: a copy left by an earlier run
// (complete or not) stays untouched until a new copy is in place.
CopyTarget prepareTarget(const QString &folder, const QString &openFile)
{
    refuseOwnFolder(folder, openFile);
    ensureFolder(folder);
    const QString target = DatabaseFileIn(folder);
    const QString partial =
        QStringLiteral("%1.%2.partial").arg(target).arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    return {target, partial};
}

// Copies of earlier runs that died before putting theirs in place.
void removeLeftovers(const QString &target)
{
    const QFileInfo t(target);
    const QStringList names = t.dir().entryList({t.fileName() + QStringLiteral(".partial*"),
                                                 t.fileName() + QStringLiteral(".*.partial*")},
                                                QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        QFile::remove(t.dir().filePath(name));
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The complete copy replaces the target in one rename: at every moment the
// folder holds either the earlier database or the new one, whole.
void putInPlace(const QString &partial, const QString &target, const QString &what)
{
    if (beforeReplaceHook())
        beforeReplaceHook()(partial, target);
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        const int err = errno;
        throw AppError(QStringLiteral("%1 could not be put in place in %2: %3")
                           .arg(what, QDir::toNativeSeparators(QFileInfo(target).absolutePath()),
                                WriteFailureReason(target, QString(), err)));
    }
    syncFolder(QFileInfo(target).absolutePath());
}

// An engine error while writing the copy, in words about the target folder:
// the open database is only read, so a full disk is the target's.
[[noreturn]] void rethrowForTarget(const DbError &e, const QString &target, const QString &what)
{
    if (e.kind() == DbErrorKind::DiskFull)
        throw AppError(QStringLiteral("%1 could not be written to %2: %3.")
                           .arg(what, QDir::toNativeSeparators(QFileInfo(target).absolutePath()),
                                WriteFailureReason(target, QString(), ENOSPC)));
    throw e;
}
} // namespace

void SetBeforeReplaceHookForTest(std::function<void(const QString &partial, const QString &target)> hook)
{
    beforeReplaceHook() = std::move(hook);
}

void BackUpDatabase(Database &source, const QString &targetFolder, const BackupProgress &progress)
{
    const auto [target, partial] = prepareTarget(targetFolder, source.filePath());
    const FolderWriteLock lock(target);
    const QString what = QStringLiteral("The back-up");
    try {
        {
            Database dest;
            dest.open(partial, TablePassword(), true);
            if (!source.backupTo(dest, progress))
                throw AbortError();
        }
        // The copy opens with the same key before it replaces anything.
        Database check;
        check.open(partial, TablePassword());
        if (scalar(check, QStringLiteral("PRAGMA quick_check")).toString() != QLatin1String("ok"))
            throw DbError(QStringLiteral("The back-up copy is damaged."));
    } catch (const DbError &e) {
        removeWithCompanions(partial);
        rethrowForTarget(e, target, what);
    } catch (...) {
        removeWithCompanions(partial);
        throw;
    }
    putInPlace(partial, target, what);
    removeLeftovers(target);
}

void CreateBlankDatabaseInFolder(const QString &folder, const QString &openDatabaseFile)
{
    const auto [target, partial] = prepareTarget(folder, openDatabaseFile);
    const FolderWriteLock lock(target);
    const QString what = QStringLiteral("The new database");
    try {
        Database db;
        db.open(partial, TablePassword(), true);
        CreateBlankDatabase(db);
    } catch (const DbError &e) {
        removeWithCompanions(partial);
        rethrowForTarget(e, target, what);
    } catch (...) {
        removeWithCompanions(partial);
        throw;
    }
    putInPlace(partial, target, what);
    removeLeftovers(target);
}

} // namespace tolvane
