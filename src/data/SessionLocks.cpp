#include "data/SessionLocks.h"

#include "data/Database.h"

namespace tolvane {

namespace {
// The server's advisory locks named by two 32-bit numbers; the lock list
// shows the pair as class and object number (the second form of key).
const char *const kHeldByCondition = "locktype = 'advisory' AND objsubid = 2 AND granted "
                                     "AND classid = CAST(CAST(:space AS integer) AS oid) "
                                     "AND objid = CAST(CAST(:key AS integer) AS oid)";

void requireServer(Database &db)
{
    if (!db.isServer())
        throw DbError(QStringLiteral("Connection locks exist only on a database server."), DbErrorKind::Other);
}

void bindName(Query &q, int space, int key)
{
    q.bind(QStringLiteral(":space"), space);
    q.bind(QStringLiteral(":key"), key);
}
} // namespace

SessionLockResult TrySessionLock(Database &db, int space, int key)
{
    requireServer(db);
    // The check comes first so that a lock already held is not counted twice
    // (the server would then want two releases).
    Query q(db, QStringLiteral("SELECT CASE WHEN EXISTS (SELECT 1 FROM pg_locks WHERE pid = pg_backend_pid() AND %1) THEN 2 "
                               "WHEN pg_try_advisory_lock(CAST(:space AS integer), CAST(:key AS integer)) THEN 1 ELSE 0 END")
                    .arg(QLatin1String(kHeldByCondition)));
    bindName(q, space, key);
    const qint64 answer = q.next() ? q.integer(0) : 0;
    return answer == 2 ? SessionLockResult::AlreadyHeld : answer == 1 ? SessionLockResult::Taken : SessionLockResult::Refused;
}

void ReleaseSessionLock(Database &db, int space, int key)
{
    requireServer(db);
    // Only a lock this connection holds is released: the server warns about
    // any other.
    Query q(db, QStringLiteral("SELECT pg_advisory_unlock(CAST(:space AS integer), CAST(:key AS integer)) FROM pg_locks "
                               "WHERE pid = pg_backend_pid() AND %1")
                    .arg(QLatin1String(kHeldByCondition)));
    bindName(q, space, key);
    while (q.next()) {
    }
}

SessionLockHolders SessionLockHeld(Database &db, int space, int key)
{
    requireServer(db);
    Query q(db, QStringLiteral("SELECT coalesce(max(CASE WHEN pid = pg_backend_pid() THEN 1 ELSE 0 END), 0), count(*) "
                               "FROM pg_locks WHERE %1")
                    .arg(QLatin1String(kHeldByCondition)));
    bindName(q, space, key);
    SessionLockHolders held;
    if (q.next()) {
        held.thisConnection = q.integer(0) != 0;
        held.anyConnection = q.integer(1) > 0;
    }
    return held;
}

} // namespace tolvane
