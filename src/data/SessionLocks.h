#pragma once
// Locks a database server holds for one connection (its session): they last
// until released or until the connection ends, so a copy of the program that
// crashed, was killed or lost its connection leaves none behind. A lock is
// named by two numbers: a space (what kind of thing is locked) and a key
// within it. Only a database server has them; every call throws DbError on
// the embedded file.

namespace tolvane {

class Database;

enum class SessionLockResult {
    Refused,     // another connection holds it
    Taken,       // this connection took it now
    AlreadyHeld, // this connection held it before (taking it again adds nothing)
};

// Takes the lock for this connection unless another connection holds it.
// A lock this connection already holds is not taken twice, so one release
// always frees it. Not undone by a rollback.
SessionLockResult TrySessionLock(Database &db, int space, int key);
// Releases the lock when this connection holds it; otherwise does nothing.
void ReleaseSessionLock(Database &db, int space, int key);

struct SessionLockHolders {
    bool thisConnection = false;
    bool anyConnection = false; // this one or another
};
// Who holds the lock now, as the server sees it. After a lost connection
// was made again, the new session holds none of the old one's locks.
SessionLockHolders SessionLockHeld(Database &db, int space, int key);

} // namespace tolvane
