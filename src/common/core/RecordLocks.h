#pragma once
// Record locks between running copies that share one database: an incident
// opened for editing gets a lock row naming its owner, refreshed by a
// heartbeat. A lock whose heartbeat is older than the stale time belongs to
// a copy that is gone and is taken over.

#include <QString>

namespace tolvane {

class Database;

class RecordLockService {
public:
    RecordLockService(Database &db, const QString &userName, int staleSeconds = 120);
    ~RecordLockService();

    // True when this copy now holds the lock (or already did). Otherwise
    // holder receives the user name of the copy that holds it.
    bool Acquire(int incidenceNo, QString *holder = nullptr);
    void Release(int incidenceNo);
    // Refreshes the heartbeat of every lock this copy holds.
    void Heartbeat();
    void ReleaseAll();
    const QString &OwnerId() const { return m_owner; }
    int heartbeatIntervalMs() const { return m_staleSeconds * 1000 / 3; }

private:
    void ensureTable();
    Database &m_db;
    QString m_owner;
    QString m_user;
    int m_staleSeconds;
};

} // namespace tolvane
