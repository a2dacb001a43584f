#include "common/core/RecordLocks.h"
#include "data/SqlDialect.h"

#include "data/Database.h"
#include "data/SessionLocks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostInfo>
#include <QUuid>

#include <cerrno>
#include <csignal>

namespace tolvane {

namespace {
QDateTime nowUtc() { return QDateTime::currentDateTimeUtc(); }

// The space of the server's connection locks that incident locks use.
constexpr int kIncidentLocks = 0x544C0001;

struct LockRow {
    bool exists = false;
    QString owner;
    QString user;
};

LockRow lockRow(Database &db, int incidenceNo)
{
    Query q(db, QStringLiteral("SELECT Owner, UserId FROM RecordLock WHERE IncidenceNo = :i"));
    q.bind(QStringLiteral(":i"), incidenceNo);
    LockRow row;
    if (q.next()) {
        row.exists = true;
        row.owner = q.text(0);
        row.user = q.text(1);
    }
    return row;
}

void writeLockRow(Database &db, int incidenceNo, const QString &owner, const QString &user)
{
    Query w(db, sql::InsertOrReplace(QStringLiteral("RecordLock"),
                                     {QStringLiteral("IncidenceNo"), QStringLiteral("Owner"), QStringLiteral("UserId"),
                                      QStringLiteral("Heartbeat")},
                                     {QStringLiteral(":i"), QStringLiteral(":o"), QStringLiteral(":u"), QStringLiteral(":h")}));
    w.bind(QStringLiteral(":i"), incidenceNo);
    w.bind(QStringLiteral(":o"), owner);
    w.bind(QStringLiteral(":u"), user.left(20));
    w.bind(QStringLiteral(":h"), dateTimeToStored(QDateTime(nowUtc().date(), nowUtc().time())));
    w.exec();
}
} // namespace

QString NewLockOwner(const QString &userName)
{
    return QStringLiteral("%1@%2:%3:%4")
        .arg(userName.left(20), QHostInfo::localHostName().left(30))
        .arg(QCoreApplication::applicationPid())
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
}

QString LockOwnerHost(const QString &owner)
{
    const int at = owner.indexOf('@');
    return at < 0 ? QString() : owner.mid(at + 1).section(':', 0, 0);
}

bool LockOwnerGone(const QString &owner)
{
    const int at = owner.indexOf('@');
    const QStringList rest = owner.mid(at + 1).split(':');
    if (at < 0 || rest.size() < 3 || rest[0] != QHostInfo::localHostName().left(30))
        return false;
    bool ok = false;
    const qint64 pid = rest[1].toLongLong(&ok);
    return ok && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

RecordLockService::RecordLockService(Database &db, const QString &userName, int staleSeconds)
    : m_db(db), m_owner(NewLockOwner(userName)), m_user(userName), m_staleSeconds(staleSeconds)
{
}

RecordLockService::~RecordLockService()
{
    m_db.forgetRollbackActions(this);
    try {
        ReleaseAll();
    } catch (...) {
        // The database may be gone at exit; its locks go stale by themselves.
    }
}

bool RecordLockService::StillHeld(int incidenceNo, QString *holderUser, QString *holderHost)
{
    if (m_db.isServer())
        return stillHeldOnServer(incidenceNo, holderUser, holderHost);
    const LockRow row = lockRow(m_db, incidenceNo);
    if (row.owner == m_owner)
        return true;
    if (holderUser)
        *holderUser = row.user;
    if (holderHost)
        *holderHost = LockOwnerHost(row.owner);
    return false;
}

bool RecordLockService::stillHeldOnServer(int incidenceNo, QString *holderUser, QString *holderHost)
{
    const SessionLockHolders held = SessionLockHeld(m_db, kIncidentLocks, incidenceNo);
    const LockRow row = lockRow(m_db, incidenceNo);
    // The row alone tells apart two services sharing this connection.
    if (held.thisConnection && row.owner == m_owner)
        return true;
    // A row is somebody's only while its connection holds the lock.
    const bool named = held.anyConnection && row.exists && row.owner != m_owner;
    if (holderUser)
        *holderUser = named ? row.user : QString();
    if (holderHost)
        *holderHost = named ? LockOwnerHost(row.owner) : QString();
    return false;
}

bool RecordLockService::Acquire(int incidenceNo, QString *holder)
{
    // A database opened read-only (a damaged file) is only looked at.
    if (m_db.isReadOnly()) {
        if (holder)
            *holder = QStringLiteral("nobody: the database is open read-only");
        return false;
    }
    if (m_db.isServer())
        return acquireOnServer(incidenceNo, holder);
    Transaction tx(m_db);
    Query q(m_db, QStringLiteral("SELECT Owner, UserId, Heartbeat FROM RecordLock WHERE IncidenceNo = :i"));
    q.bind(QStringLiteral(":i"), incidenceNo);
    if (q.next()) {
        const QString owner = q.text(0);
        const QDateTime beat = storedToDateTime(q.text(2));
        const bool stale = !beat.isValid() || beat.secsTo(QDateTime(nowUtc().date(), nowUtc().time())) > m_staleSeconds ||
                           LockOwnerGone(owner);
        if (owner != m_owner && !stale) {
            if (holder)
                *holder = q.text(1);
            return false;
        }
    }
    writeLockRow(m_db, incidenceNo, m_owner, m_user);
    tx.commit();
    return true;
}

bool RecordLockService::acquireOnServer(int incidenceNo, QString *holder)
{
    const SessionLockResult taken = TrySessionLock(m_db, kIncidentLocks, incidenceNo);
    if (taken != SessionLockResult::Taken) {
        const LockRow row = lockRow(m_db, incidenceNo);
        // Held by this connection: ours, unless another service on the same
        // connection wrote the row.
        const bool ours = taken == SessionLockResult::AlreadyHeld && (!row.exists || row.owner == m_owner);
        if (!ours) {
            // The holder writes its row right after taking the lock; until
            // that is committed there is no name to give.
            if (holder)
                *holder = row.user.isEmpty() ? QStringLiteral("another user") : row.user;
            return false;
        }
    }
    // Replaces a row left by a connection that has ended.
    try {
        writeLockRow(m_db, incidenceNo, m_owner, m_user);
    } catch (...) {
        if (taken == SessionLockResult::Taken) {
            try {
                ReleaseSessionLock(m_db, kIncidentLocks, incidenceNo);
            } catch (const DbError &) {
                // A connection that failed has lost the lock with its session.
            }
        }
        throw;
    }
    // The server keeps the lock through a rollback; the row goes with it, so
    // the lock goes too.
    if (taken == SessionLockResult::Taken && m_db.transactionDepth() > 0)
        m_db.onRollback(this, [this, incidenceNo] { ReleaseSessionLock(m_db, kIncidentLocks, incidenceNo); });
    return true;
}

void RecordLockService::Release(int incidenceNo)
{
    if (m_db.isReadOnly())
        return;
    if (m_db.isServer()) {
        releaseOnServer(incidenceNo);
        return;
    }
    Query q(m_db, QStringLiteral("DELETE FROM RecordLock WHERE IncidenceNo = :i AND Owner = :o"));
    q.bind(QStringLiteral(":i"), incidenceNo);
    q.bind(QStringLiteral(":o"), m_owner);
    q.exec();
}

void RecordLockService::releaseOnServer(int incidenceNo)
{
    // Another service on this connection may hold it: then it is theirs.
    const LockRow row = lockRow(m_db, incidenceNo);
    if (row.exists && row.owner != m_owner)
        return;
    if (row.exists) {
        Query q(m_db, QStringLiteral("DELETE FROM RecordLock WHERE IncidenceNo = :i AND Owner = :o"));
        q.bind(QStringLiteral(":i"), incidenceNo);
        q.bind(QStringLiteral(":o"), m_owner);
        q.exec();
    }
    ReleaseSessionLock(m_db, kIncidentLocks, incidenceNo);
}

void RecordLockService::Heartbeat()
{
    // On the server a lock lives as long as its connection.
    if (m_db.isReadOnly() || m_db.isServer())
        return;
    Query q(m_db, QStringLiteral("UPDATE RecordLock SET Heartbeat = :h WHERE Owner = :o"));
    q.bind(QStringLiteral(":h"), dateTimeToStored(QDateTime(nowUtc().date(), nowUtc().time())));
    q.bind(QStringLiteral(":o"), m_owner);
    q.exec();
}

void RecordLockService::ReleaseAll()
{
    if (m_db.isReadOnly())
        return;
    if (m_db.isServer()) {
        QList<int> held;
        Query q(m_db, QStringLiteral("SELECT IncidenceNo FROM RecordLock WHERE Owner = :o"));
        q.bind(QStringLiteral(":o"), m_owner);
        while (q.next())
            held << static_cast<int>(q.integer(0));
        for (int incidenceNo : held)
            releaseOnServer(incidenceNo);
        return;
    }
    Query q(m_db, QStringLiteral("DELETE FROM RecordLock WHERE Owner = :o"));
    q.bind(QStringLiteral(":o"), m_owner);
    q.exec();
}

} // namespace tolvane
