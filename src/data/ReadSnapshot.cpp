#include "data/ReadSnapshot.h"

#include "data/Database.h"
#include "data/ServerEngine.h"

#include <QString>

namespace tolvane {

ReadSnapshot::ReadSnapshot(Database &db) : m_db(db)
{
    // The server takes a snapshot per statement unless a transaction asks
    // for one; the embedded engine holds its read lock from the first read
    // of a savepoint to its release.
    if (m_db.isServer() && !m_db.server()->inTransaction()) {
        m_db.execBatch(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        m_ownTransaction = true;
        return;
    }
    m_db.execBatch(QStringLiteral("SAVEPOINT snapshot_read"));
}

ReadSnapshot::~ReadSnapshot()
{
    try {
        m_db.execBatch(m_ownTransaction ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE snapshot_read"));
    } catch (...) {
        // Only reads happened; nothing is lost if the end fails.
    }
}

} // namespace tolvane
