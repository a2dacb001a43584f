#pragma once
// Back-up of the open database into another folder, and a new seeded
// database in a folder, both under the same table password.

#include <QString>
#include <functional>

namespace tolvane {

class Database;

// Progress: pages copied so far and in all; return false to stop.
using BackupProgress = std::function<bool(int done, int total)>;

// Copies every table, with its data and indexes, into the database file of
// the target folder while the source stays open. The copy is written beside
// the target under a name of its own and, once complete and checked,
// replaces the target in one rename: an earlier back-up there survives any
// failure, and copies left by earlier failed runs are removed only after the
// new one is in place. A full disk is reported as the target folder's. A
// target that is the open database's own folder is refused.
void BackUpDatabase(Database &source, const QString &targetFolder, const BackupProgress &progress = {});

// Creates a new, seeded database in the folder (replacing one already
// there). Refuses the open database's own folder.
void CreateBlankDatabaseInFolder(const QString &folder, const QString &openDatabaseFile = QString());

// Test seam: called with the complete copy and the target just before the
// copy replaces the target (a test may end the process there).
void SetBeforeReplaceHookForTest(std::function<void(const QString &partial, const QString &target)> hook);

} // namespace tolvane
