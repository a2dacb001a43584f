#pragma once
// Record locks between running copies that share one database: an incident
// opened for editing gets a lock row in RecordLock naming its owner, which
// is what other copies show when they are refused.
//
// On the embedded file the row is the lock: it is refreshed by a heartbeat,
// and a lock whose heartbeat is older than the stale time (or whose copy on
// this machine has ended) belongs to a copy that is gone and is taken over.
//
// On a database server the lock is the server's lock for the holder's
// connection (see SessionLocks), and the row only names the holder: a copy
// that crashed or lost its connection loses its locks with its session at
// once, a row whose lock nobody holds is replaced by the next copy that
// asks, and no heartbeat is needed. After a lost connection was made again
// the copy holds none of its locks, so StillHeld refuses its saves.
//
// The RecordLock table comes with the database (schema scripts and upgrade
// chain).

#include <QString>

namespace tolvane {

class Database;

// The owner name of a lock: "user@host:pid:tag", unique to one copy of the
// program (the tag tells two connections of one process apart).
QString NewLockOwner(const QString &userName);
// The host an owner name gives; empty when it names none.
QString LockOwnerHost(const QString &owner);
// True when the owner is a copy on this machine whose process has ended: its
// locks are stale at once.
bool LockOwnerGone(const QString &owner);

class RecordLockService {
public:
    RecordLockService(Database &db, const QString &userName, int staleSeconds = 120);
    ~RecordLockService();

    // True when this copy now holds the lock (or already did). Otherwise
    // holder receives the user name of the copy that holds it.
    bool Acquire(int incidenceNo, QString *holder = nullptr);
    void Release(int incidenceNo);
    // True when this copy's lock on the incident is still in place. Otherwise
    // holderUser and holderHost receive who holds it now (both empty when
    // nobody does). A save asks this inside its transaction before writing,
    // so that a copy whose lock was taken over cannot overwrite the changes
    // made meanwhile.
    bool StillHeld(int incidenceNo, QString *holderUser = nullptr, QString *holderHost = nullptr);
    // Refreshes the heartbeat of every lock this copy holds (the file only).
    void Heartbeat();
    void ReleaseAll();
    const QString &OwnerId() const { return m_owner; }
    int heartbeatIntervalMs() const { return m_staleSeconds * 1000 / 3; }

private:
    bool acquireOnServer(int incidenceNo, QString *holder);
    void releaseOnServer(int incidenceNo);
    bool stillHeldOnServer(int incidenceNo, QString *holderUser, QString *holderHost);
    Database &m_db;
    QString m_owner;
    QString m_user;
    int m_staleSeconds;
};

} // namespace tolvane
