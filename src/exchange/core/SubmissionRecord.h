#pragma once
// What keeps a submission from reaching VELM twice without anyone knowing.
//
// The open submission record (tables SubmissionRecord and
// SubmissionRecordRow) is written in one transaction before a file leaves
// for the server: the upload name, the local file and exactly the incident
// and analysis rows the file carries. On acceptance the rows are marked and
// the record closed in one transaction; on a refusal the record is closed
// and the rows stay pending. A record still open later means a run ended in
// between (killed, the marking refused, the reply lost): VELM may or may not
// hold those rows, which no question to the server can settle, so the next
// Submit asks the user.
//
// The submission claim (table SubmissionLock, one row) lets only one copy
// submit on a database at a time. It names the copy (user, host, process),
// when it began and a heartbeat; a claim whose heartbeat is older than the
// stale time, or whose process on this machine has ended, belongs to a copy
// that is gone and is taken over, as record locks are.

#include "exchange/core/SubmissionFile.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace tolvane {

class Database;

struct OpenSubmission {
    qint64 id = 0;
    int hospitalNo = 0;
    QString uploadName;  // empty: nothing was to be uploaded (test database)
    QString localFile;   // the file written beside the program
    QDateTime started;   // local time the record was written
    QString userId;
    QVector<qint64> incidents; // IncidenceNo of every incident the file carries
    QVector<qint64> analyses;  // ID of every analysis row it carries
};

// Writes the record of a file about to be sent, in one transaction, and
// returns its id.
qint64 RecordSubmission(Database &db, int hospitalNo, const SubmissionContent &content, const QString &uploadName,
                        const QString &localFile, const QDateTime &when, const QString &userId);
// Every record left open, oldest first.
QVector<OpenSubmission> OpenSubmissions(Database &db);
// Closes a record; its rows stay as they are.
void CloseSubmission(Database &db, qint64 id);
// Marks exactly the given rows as submitted at the given time and closes
// the record, in one transaction; a failure changes nothing.
void MarkSubmittedAndClose(Database &db, qint64 id, const SubmissionContent &content, const QDateTime &when,
                           const SubmissionObserver &observer = {});
void MarkSubmittedAndClose(Database &db, const OpenSubmission &record, const QDateTime &when);

// Who holds the submission claim.
struct SubmissionHolder {
    QString user;
    QString host;
    QDateTime since; // local time
};

class SubmissionClaim {
public:
    SubmissionClaim(Database &db, const QString &userName, int staleSeconds = 120);
    // Releases the claim when it is held; a failure is left to go stale.
    ~SubmissionClaim();
    SubmissionClaim(const SubmissionClaim &) = delete;
    SubmissionClaim &operator=(const SubmissionClaim &) = delete;

    // True when this copy now holds the claim. Otherwise holder receives who
    // holds it. Raises DbError when the database cannot be read or written.
    bool Acquire(SubmissionHolder *holder = nullptr);
    // Refreshes the heartbeat of the claim held.
    void Heartbeat();
    void Release();
    bool Held() const { return m_held; }
    int heartbeatIntervalMs() const { return m_staleSeconds * 1000 / 3; }
    const QString &OwnerId() const { return m_owner; }

private:
    Database &m_db;
    QString m_owner;
    QString m_user;
    int m_staleSeconds;
    bool m_held = false;
};

} // namespace tolvane
