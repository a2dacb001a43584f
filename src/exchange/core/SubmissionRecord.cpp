/*
 * Stores what a submission has sent, and to whom the right to submit belongs, in three tables.
 * RecordSubmission saves the row keys of a file before it goes out; the record then ends through
 * CloseSubmission, or through MarkSubmittedAndClose when the rows are to be marked too.
 * OpenSubmissions turns whatever is left back into row lists that the second MarkSubmittedAndClose
 * accepts. SubmissionClaim guards the single row of SubmissionLock: Acquire takes it inside a
 * transaction, Heartbeat keeps it fresh, and Release or the destructor gives it up. A claim that
 * could not be released is remembered in process memory, where the next Acquire looks.
 */
#include "exchange/core/SubmissionRecord.h"
#include "data/SqlDialect.h"

#include "common/core/RecordLocks.h"
#include "data/Database.h"

#include <QSet>

namespace tolvane {

namespace {

// These are the TableName values stored with each row key. OpenSubmissions compares against the
// first to sort the keys back into two lists, so a new spelling would misplace the keys of records
// already in the database.
const char *const kIncidentRows = "Mederr";
const char *const kAnalysisRows = "AQData";

// UTC wall-clock time without a zone, as the lock tables store it.
QDateTime nowUtc()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return QDateTime(now.date(), now.time());
}

// Claims of this process whose press has ended. A claim whose release
// failed (the database busy at that moment) stays in the table; it is this
// process's own and taken over at once rather than waited out.
QSet<QString> &endedClaims()
{
    // Kept in memory only: after the process exits, a leftover claim is judged by LockOwnerGone
    // and the age of its heartbeat instead.
    static QSet<QString> owners;
    return owners;
}

// Stored times carry no zone, so date and time are first declared UTC and then converted: a stored
// 12:00 shows as 14:00 on a machine two hours ahead. An invalid time stays invalid.
QDateTime utcToLocal(const QDateTime &stored)
{
    if (!stored.isValid())
        return {};
    return QDateTime(stored.date(), stored.time(), Qt::UTC).toLocalTime();
}

// One statement is prepared and bound anew for each key. A row that would break a unique key is
// skipped instead of raising an error. The caller's transaction makes these rows appear together
// with their record.
void insertRows(Database &db, qint64 id, const char *table, const QVector<qint64> &keys)
{
    Query q(db, sql::InsertOrIgnore(QStringLiteral("SubmissionRecordRow"),
                                    {QStringLiteral("RecordID"), QStringLiteral("TableName"), QStringLiteral("RowKey")},
                                    {QStringLiteral(":r"), QStringLiteral(":t"), QStringLiteral(":k")}));
    for (const qint64 key : keys) {
        q.reset();
        q.bind(QStringLiteral(":r"), id);
        q.bind(QStringLiteral(":t"), QString::fromLatin1(table));
        q.bind(QStringLiteral(":k"), key);
        q.exec();
    }
}

} // namespace

qint64 RecordSubmission(Database &db, int hospitalNo, const SubmissionContent &content, const QString &uploadName,
                        const QString &localFile, const QDateTime &when, const QString &userId)
{
    Transaction tx(db);
    Query q(db, QStringLiteral("INSERT INTO SubmissionRecord (HospitalNo, UploadName, LocalFile, Started, UserId, "
                               "Incidents, Analyses) VALUES (:h, :u, :f, :s, :user, :i, :a)"));
    q.bind(QStringLiteral(":h"), hospitalNo);
    q.bind(QStringLiteral(":u"), uploadName);
    q.bind(QStringLiteral(":f"), localFile);
    q.bind(QStringLiteral(":s"), dateTimeToStored(when));
    // The user name is cut to 20 characters here, as in the claim's row.
    q.bind(QStringLiteral(":user"), userId.left(20));
    q.bind(QStringLiteral(":i"), qint64(content.incidents.size()));
    q.bind(QStringLiteral(":a"), qint64(content.analyses.size()));
    q.exec();
    // The id must be read before insertRows runs, because its inserts would change the last row
    // id.
    const qint64 id = db.lastInsertRowId();
    insertRows(db, id, kIncidentRows, content.incidents);
    insertRows(db, id, kAnalysisRows, content.analyses);
    tx.commit();
    return id;
}

QVector<OpenSubmission> OpenSubmissions(Database &db)
{
    QVector<OpenSubmission> list;
    {
        // The inner block ends this query before the row query below starts; the records are
        // complete except for their two key lists.
        Query q(db, QStringLiteral("SELECT ID, HospitalNo, UploadName, LocalFile, Started, UserId FROM SubmissionRecord "
                                   "ORDER BY ID"));
        while (q.next()) {
            OpenSubmission r;
            r.id = q.integer(0);
            r.hospitalNo = int(q.integer(1));
            r.uploadName = q.text(2);
            r.localFile = q.text(3);
            r.started = storedToDateTime(q.text(4));
            r.userId = q.text(5);
            list << r;
        }
    }
    Query rows(db, QStringLiteral("SELECT TableName, RowKey FROM SubmissionRecordRow WHERE RecordID = :r ORDER BY RowKey"));
    for (OpenSubmission &r : list) {
        rows.reset();
        rows.bind(QStringLiteral(":r"), r.id);
        // A TableName other than kIncidentRows counts as an analysis key.
        while (rows.next())
            (rows.text(0) == QLatin1String(kIncidentRows) ? r.incidents : r.analyses) << rows.integer(1);
    }
    return list;
}

// Deletes the row keys first, then the record they refer to. An id that is not there deletes
// nothing and raises no error.
void CloseSubmission(Database &db, qint64 id)
{
    Transaction tx(db);
    Query rows(db, QStringLiteral("DELETE FROM SubmissionRecordRow WHERE RecordID = :r"));
    rows.bind(QStringLiteral(":r"), id);
    rows.exec();
    Query record(db, QStringLiteral("DELETE FROM SubmissionRecord WHERE ID = :r"));
    record.bind(QStringLiteral(":r"), id);
    record.exec();
    tx.commit();
}

void MarkSubmittedAndClose(Database &db, qint64 id, const SubmissionContent &content, const QDateTime &when,
                           const SubmissionObserver &observer)
{
    Transaction tx(db);
    // An exception from either call leaves before the commit below, so rows are not marked while
    // their record stays open, nor the record closed with rows unmarked.
    MarkSubmitted(db, content, when, observer);
    CloseSubmission(db, id);
    tx.commit();
}

void MarkSubmittedAndClose(Database &db, const OpenSubmission &record, const QDateTime &when)
{
    // Only the key lists are filled. The bytes stay empty and the section flags false, so
    // hasRecords() says false for this content.
    SubmissionContent rows;
    rows.incidents = record.incidents;
    rows.analyses = record.analyses;
    MarkSubmittedAndClose(db, record.id, rows, when);
}

// ---------------------------------------------------------------------------

SubmissionClaim::SubmissionClaim(Database &db, const QString &userName, int staleSeconds)
    : m_db(db), m_owner(NewLockOwner(userName)), m_user(userName), m_staleSeconds(staleSeconds)
{
}

SubmissionClaim::~SubmissionClaim()
{
    // An exception leaving a destructor would end the program, so a failed release is caught and
    // noted.
    try {
        Release();
    } catch (...) {
        // Left in the table: this process takes it over at its next press,
        // other copies once it has gone stale.
        endedClaims().insert(m_owner);
    }
}

// Reads the present claim and replaces it within one transaction. It refuses only when the row
// names another owner whose claim is not stale; an absent row, a stale one or one with this
// object's own owner leads to the write.
bool SubmissionClaim::Acquire(SubmissionHolder *holder)
{
    if (m_held)
        return true;
    Transaction tx(m_db);
    {
        Query q(m_db, QStringLiteral("SELECT Owner, UserId, Since, Heartbeat FROM SubmissionLock WHERE ID = 1"));
        if (q.next()) {
            const QString owner = q.text(0);
            const QDateTime beat = storedToDateTime(q.text(3));
            // With the default of 120 seconds, a heartbeat exactly 120 seconds old still holds and
            // one 121 seconds old does not. An unreadable heartbeat counts as stale, so a damaged
            // row cannot block submitting for good.
            const bool stale = !beat.isValid() || beat.secsTo(nowUtc()) > m_staleSeconds || LockOwnerGone(owner) ||
                               endedClaims().contains(owner);
            if (owner != m_owner && !stale) {
                if (holder)
                    *holder = SubmissionHolder{q.text(1), LockOwnerHost(owner), utcToLocal(storedToDateTime(q.text(2)))};
                return false;
            }
        }
    }
    // Writing ID 1 again keeps the table at one row. A takeover starts Since afresh together with
    // the heartbeat.
    Query w(m_db, sql::InsertOrReplace(QStringLiteral("SubmissionLock"),
                                       {QStringLiteral("ID"), QStringLiteral("Owner"), QStringLiteral("UserId"),
                                        QStringLiteral("Since"), QStringLiteral("Heartbeat")},
                                       {QStringLiteral("1"), QStringLiteral(":o"), QStringLiteral(":u"), QStringLiteral(":s"),
                                        QStringLiteral(":h")}));
    const QString now = dateTimeToStored(nowUtc());
    w.bind(QStringLiteral(":o"), m_owner);
    w.bind(QStringLiteral(":u"), m_user.left(20));
    w.bind(QStringLiteral(":s"), now);
    w.bind(QStringLiteral(":h"), now);
    w.exec();
    tx.commit();
    // Set only after the commit, so a failed write leaves the object without a claim and Release
    // has nothing to delete.
    m_held = true;
    return true;
}

// Must run more often than the stale time; heartbeatIntervalMs gives a third of it, 40000 ms for
// 120 seconds. The owner condition keeps a late call from refreshing a claim that another copy has
// since taken over.
void SubmissionClaim::Heartbeat()
{
    if (!m_held)
        return;
    Query q(m_db, QStringLiteral("UPDATE SubmissionLock SET Heartbeat = :h WHERE ID = 1 AND Owner = :o"));
    q.bind(QStringLiteral(":h"), dateTimeToStored(nowUtc()));
    q.bind(QStringLiteral(":o"), m_owner);
    q.exec();
}

void SubmissionClaim::Release()
{
    if (!m_held)
        return;
    // Deletes the row only while it still names this owner, so a successor's claim survives. If
    // the delete throws, m_held stays true and the destructor tries once more.
    Query q(m_db, QStringLiteral("DELETE FROM SubmissionLock WHERE ID = 1 AND Owner = :o"));
    q.bind(QStringLiteral(":o"), m_owner);
    q.exec();
    m_held = false;
}

} // namespace tolvane
