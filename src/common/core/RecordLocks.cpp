#include "common/core/RecordLocks.h"
#include "data/SqlDialect.h"

#include "data/Database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostInfo>
#include <QUuid>

#include <cerrno>
#include <csignal>

namespace tolvane {

namespace {
QDateTime nowUtc() { return QDateTime::currentDateTimeUtc(); }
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
    try {
        ReleaseAll();
    } catch (...) {
        // The database may be gone at exit; its locks go stale by themselves.
    }
}

bool RecordLockService::StillHeld(int incidenceNo, QString *holderUser, QString *holderHost)
{
    Query q(m_db, QStringLiteral("SELECT Owner, UserId FROM RecordLock WHERE IncidenceNo = :i"));
    q.bind(QStringLiteral(":i"), incidenceNo);
    QString owner, user;
    if (q.next()) {
        owner = q.text(0);
        user = q.text(1);
    }
    if (owner == m_owner)
        return true;
    if (holderUser)
        *holderUser = user;
    if (holderHost)
        *holderHost = LockOwnerHost(owner);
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
    Query w(m_db, sql::InsertOrReplace(QStringLiteral("RecordLock"),
                                       {QStringLiteral("IncidenceNo"), QStringLiteral("Owner"), QStringLiteral("UserId"),
                                        QStringLiteral("Heartbeat")},
                                       {QStringLiteral(":i"), QStringLiteral(":o"), QStringLiteral(":u"), QStringLiteral(":h")}));
    w.bind(QStringLiteral(":i"), incidenceNo);
    w.bind(QStringLiteral(":o"), m_owner);
    w.bind(QStringLiteral(":u"), m_user.left(20));
    w.bind(QStringLiteral(":h"), dateTimeToStored(QDateTime(nowUtc().date(), nowUtc().time())));
    w.exec();
    tx.commit();
    return true;
}

void RecordLockService::Release(int incidenceNo)
{
    if (m_db.isReadOnly())
        return;
    Query q(m_db, QStringLiteral("DELETE FROM RecordLock WHERE IncidenceNo = :i AND Owner = :o"));
    q.bind(QStringLiteral(":i"), incidenceNo);
    q.bind(QStringLiteral(":o"), m_owner);
    q.exec();
}

void RecordLockService::Heartbeat()
{
    if (m_db.isReadOnly())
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
    Query q(m_db, QStringLiteral("DELETE FROM RecordLock WHERE Owner = :o"));
    q.bind(QStringLiteral(":o"), m_owner);
    q.exec();
}

} // namespace tolvane
