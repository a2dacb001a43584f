#pragma once
// Moving a hospital's data from an embedded database file onto the database
// server: every table of the file is copied into an empty server database,
// or, when the server already holds data, into a new hospital of it.
//
// Everything written to the server happens in one transaction: a refusal,
// a Cancel, an error or a difference found by the check rolls it all back,
// so the server is never left half-filled. Before the commit every copied
// table is read back from the server and compared with the file: the
// number of rows and a checksum over the rows (see CopyTableCheck).
//
// Into a server that holds data:
//   - the file's hospital(s) take new hospital numbers, above every number
//     the server uses, and every row carrying HospitalNo follows;
//   - an incident number, analysis number, reporter number or submission
//     record number the server already uses is given a fresh number, and
//     every row that refers to it follows (incidents, analyses, revision
//     rows, the submission records' rows, an incident's reporter, and the
//     revision rows that recorded a former reporter or incident number);
//   - pick lists, drug names and directory groups get the file's entries
//     the server lacks; the fixed vocabularies, the organisation and the
//     internet settings stay the server's;
//   - a file whose hospital the server already holds (the same name
//     ignoring case, or the same Web ID) is refused.
// Into an empty server database (no tables yet, or no hospital, incident,
// analysis, revision, reporter, nursing unit or submission record), the
// file's numbers are kept and its lists replace the seeded ones.
//
// Users are copied without their passwords (the server keeps none): each
// needs one set in Users on the server. A user the server already has at
// the same hospital is kept as it is. Record locks, the submission claim
// and the file's version row are the file's own and are not copied.
//
// Table and column names come from the program's schema description, never
// from the file; every value reaches the server as a bound parameter.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

namespace tolvane {

class Database;
class TdmVELM;

// Called as the copy goes on: rows done and rows in all (copying and
// checking each count), and the table at work. Returning false cancels the
// copy: the server is left as it was.
using CopyProgress = std::function<bool(qint64 done, qint64 total, const QString &table)>;

// One table's comparison. The checksum is SHA-256 over the SHA-256 of each
// row, sorted: each row's values as the program reads them (texts, dates and
// times as stored, numbers, booleans as 0 or 1, NULL marked apart), the
// file's with the new numbers applied. Passwords are not part of it.
struct CopyTableCheck {
    enum Treatment {
        Copied,   // the file's rows were added
        Replaced, // the file's rows replaced the server's (an empty server)
        Merged,   // the file's entries the server lacked were added
        Kept,     // the server's rows were kept; shown for comparison only
    };
    QString table;
    Treatment treatment = Copied;
    qint64 fileRows = 0;
    qint64 serverRows = 0; // of the rows the copy wrote (Merged: the file's entries found)
    qint64 added = 0;      // Merged: entries added
    QByteArray fileChecksum;
    QByteArray serverChecksum;
    bool equal() const { return fileRows == serverRows && fileChecksum == serverChecksum; }
    // Whether a difference makes the copy fail (not for a kept table).
    bool counts() const { return treatment != Kept; }
};

// Numbers given to the file's rows that would have clashed: what (as the
// report names it, e.g. "Incident") and each old number with its new one,
// in the order of the old numbers.
struct CopyRenumbering {
    QString what;
    QList<QPair<qint64, qint64>> numbers;
};

enum class CopyOutcome {
    Copied,    // committed; every count and checksum equal
    Refused,   // nothing written: the file cannot be copied into this target
    Cancelled, // nothing written: the progress callback asked to stop
    Different, // nothing written: the check found a difference
    Failed,    // nothing written: a database error (message says which)
};

struct CopyResult {
    CopyOutcome outcome = CopyOutcome::Failed;
    QString message;      // why it was refused or failed
    bool connectionLost = false; // the server could not be reached
    QString source;       // the file
    QString target;       // the server database
    bool intoEmpty = false;
    // The file's hospital numbers and the numbers they have on the server.
    QList<QPair<qint64, qint64>> hospitals;
    QStringList hospitalNames; // of the file, by its hospital numbers' order
    QList<CopyTableCheck> tables;
    QList<CopyRenumbering> renumbered;
    QStringList usersAdded; // "name (hospital n)": need a password on the server
    QStringList usersKept;
    bool succeeded() const { return outcome == CopyOutcome::Copied; }
    // The report shown to the user and printed by the command line.
    QString report() const;
};

// Copies the open file database into the open server database (see above).
// Never throws a database error: the result says what happened.
CopyResult CopyToServer(Database &file, Database &server, const CopyProgress &progress = {});
// Opens the file for reading with its table password, then copies it. A
// wrong password or a file that is not a database is a Failed result with
// a clear message.
CopyResult CopyFileToServer(const QString &filePath, const QString &tablePassword, Database &server,
                            const CopyProgress &progress = {});

// Whether the logged-on user's stored level is "SuperUser" (such a user
// works with the active level "Administrator", so IsSuperUser alone does
// not tell). The test the Copy Database to Server command is enabled by.
bool StoredLevelIsSuperUser(TdmVELM &dm);

// "17 became 1017, 20-29 became 1018-1027": runs of consecutive numbers
// joined, and after `shown` runs "and n more" with the count left out.
QString DescribeRenumbering(const QList<QPair<qint64, qint64>> &numbers, int shown = 8);

} // namespace tolvane
