/*
 * Runs SQL for the rest of the program over one of two engines: an encrypted SQLite file opened
 * with a key, or a PostgreSQL server reached through ServerConnection. A Database holds the
 * connection, a Query prepares, binds and reads one statement on it, and a Transaction opens a
 * nesting level that is undone unless committed. The methods branch on m_server first and then
 * fall back to the SQLite handle, so that callers see the same values and errors from both. Writes
 * pass an optional gate beforehand, and actions registered during a transaction run again in
 * reverse when their level is rolled back. Failures leave as DbError, which sorts engine codes
 * into kinds the program can act on. A connection must be open before a Query is built.
 */
#include "data/Database.h"
#include "data/CountFunctions.h"

#include "data/QuickSearchIndex.h"
#include "data/ServerEngine.h"
#include "data/SqlDialect.h"
#include "data/TextMatch.h"

#include <sqlcipher/sqlite3.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <sys/stat.h>

namespace tolvane {

namespace {
// Milliseconds that open() lets a statement wait for a locked file; setBusyTimeout() can change
// the wait later.
constexpr int kBusyTimeoutMs = 5000;
// Counted in KiB because open() passes it as a negative cache_size, which SQLite reads as KiB
// rather than pages: 32768 gives 32 MiB.
constexpr int kPageCacheKiB = 32768;
// parseIsoDate() and parseIsoDateTime() read these two forms by fixed character positions, so a
// change here needs the same change there.
const char *kDateFormat = "yyyy-MM-dd";
const char *kDateTimeFormat = "yyyy-MM-dd HH:mm:ss";
} // namespace

// Keeps the message as a QString beside the std::runtime_error text, and the code as given. Pass
// the extended code where there is one: kind() tells a moved file from a plain read-only one by
// it.
DbError::DbError(const QString &message, int code)
    : std::runtime_error(message.toStdString()), m_message(message), m_code(code)
{
}

namespace {
// Gives an error made from a kind a matching SQLite code, so that code which looks at the number
// still works. The mapping cannot be reversed: Other and TooComplex share SQLITE_ERROR, and
// IoError and Unreachable share SQLITE_IOERR.
int codeOfKind(DbErrorKind kind)
{
    switch (kind) {
    case DbErrorKind::Other: return SQLITE_ERROR;
    case DbErrorKind::Constraint: return SQLITE_CONSTRAINT;
    case DbErrorKind::Busy: return SQLITE_BUSY;
    case DbErrorKind::Corrupt: return SQLITE_CORRUPT;
    case DbErrorKind::NotADatabase: return SQLITE_NOTADB;
    case DbErrorKind::ReadOnly: return SQLITE_READONLY;
    case DbErrorKind::Replaced: return SQLITE_READONLY_DBMOVED;
    case DbErrorKind::DiskFull: return SQLITE_FULL;
    case DbErrorKind::CantOpen: return SQLITE_CANTOPEN;
    case DbErrorKind::IoError: return SQLITE_IOERR;
    case DbErrorKind::TooComplex: return SQLITE_ERROR;
    case DbErrorKind::Unreachable: return SQLITE_IOERR;
    case DbErrorKind::LogonRefused: return SQLITE_AUTH;
    }
    return SQLITE_ERROR;
}
} // namespace

DbError::DbError(const QString &message, DbErrorKind kind) : DbError(message, codeOfKind(kind))
{
    // The kind is stored because the code alone would lose it: Unreachable would come back from
    // kind() as IoError.
    m_kind = static_cast<int>(kind);
}

// A kind given at construction wins; otherwise it is worked out from the engine code, and from the
// message where the code says too little.
DbErrorKind DbError::kind() const
{
    if (m_kind >= 0)
        return static_cast<DbErrorKind>(m_kind);
    // Must come before the masking below. The extended code 1032 masks to 8, which is
    // SQLITE_READONLY, and a replaced file would then be reported as a read-only one.
    if (m_code == SQLITE_READONLY_DBMOVED)
        return DbErrorKind::Replaced;
    // The low byte of an extended code is its primary code, so that a unique and a primary key
    // violation both land in the constraint case.
    switch (m_code & 0xff) {
    case SQLITE_CONSTRAINT:
        return DbErrorKind::Constraint;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbErrorKind::Busy;
    case SQLITE_CORRUPT:
        return DbErrorKind::Corrupt;
    case SQLITE_NOTADB:
        return DbErrorKind::NotADatabase;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return DbErrorKind::ReadOnly;
    case SQLITE_FULL:
        return DbErrorKind::DiskFull;
    case SQLITE_CANTOPEN:
        return DbErrorKind::CantOpen;
    case SQLITE_IOERR:
        // SQLite files this out-of-memory code under I/O errors, but it says nothing about the
        // disk, so it is kept out of IoError.
        return (m_code == SQLITE_IOERR_NOMEM) ? DbErrorKind::Other : DbErrorKind::IoError;
    case SQLITE_TOOBIG:
        return DbErrorKind::TooComplex;
    default:
        // An over-long search pattern arrives with the general error code, so the text is the one
        // thing that sets it apart. The second text is matched as well as the engine's own
        // wording.
        if (m_message.contains(QLatin1String("pattern too complex")) || m_message.contains(QLatin1String("search text is too long")))
            return DbErrorKind::TooComplex;
        return DbErrorKind::Other;
    }
}

// True for errors that concern the connection or the file itself rather than the statement. Busy,
// constraint and disk-full errors give false, and so does an ordinary read-only error.
bool DbError::isConnectionClass() const
{
    if (m_kind == static_cast<int>(DbErrorKind::Unreachable))
        return true;
    switch (m_code & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_MISUSE:
        return true;
    case SQLITE_READONLY:
        // The file was moved or replaced under the open connection.
        return m_code == SQLITE_READONLY_DBMOVED;
    default:
        return false;
    }
}

// Maps a declared column type to the program's type. BOOLEAN, SMALLINT and INT match by prefix,
// DATE and DATETIME must match whole, and anything else, such as VARCHAR(40), becomes Text. An
// empty declaration would also become Text, which is why loadTypes() tests for it first.
FieldType fieldTypeFromDeclared(const QString &declared)
{
    const QString d = declared.trimmed().toUpper();
    if (d.startsWith("BOOLEAN"))
        return FieldType::Boolean;
    if (d == "DATETIME")
        return FieldType::DateTime;
    if (d == "DATE")
        return FieldType::Date;
    if (d.startsWith("SMALLINT"))
        return FieldType::SmallInt;
    if (d.startsWith("INTEGER") || d.startsWith("INT"))
        return FieldType::Integer;
    return FieldType::Text;
}

// An invalid date gives a null text; bind() tests validity itself and stores NULL instead.
QString dateToStored(const QDate &d)
{
    return d.isValid() ? d.toString(kDateFormat) : QString();
}

// Whole seconds are kept; the milliseconds of the value are dropped by the format.
QString dateTimeToStored(const QDateTime &dt)
{
    return dt.isValid() ? dt.toString(kDateTimeFormat) : QString();
}

namespace {
// Reads n digits at pos; -1 when any is not a digit. The stored forms are
// fixed-width ISO texts, so this is all the parsing they need. Works on the
// text as the program holds it and on the server's bytes alike.
int digitValue(QChar c)
{
    return c.unicode();
}
int digitValue(char c)
{
    // The cast keeps bytes above 127 from turning negative where char is signed.
    return static_cast<unsigned char>(c);
}

// The caller must have checked that n characters can be read at p. For "2024" the value grows 2,
// 20, 202, 2024.
template <typename Char>
int digits(const Char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const int c = digitValue(p[i]);
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Reads the first ten characters and ignores what follows, so "2024-03-05 10:20:30" gives 5 March
// 2024. The length is tested before the dashes are looked at, which also covers null and empty
// text. A day that does not exist, such as 2024-02-30, gives an invalid QDate.
template <typename Char>
QDate parseIsoDate(const Char *p, qsizetype size)
{
    if (size < 10 || digitValue(p[4]) != '-' || digitValue(p[7]) != '-')
        return QDate();
    const int y = digits(p, 4), m = digits(p + 5, 2), d = digits(p + 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return QDate();
    return QDate(y, m, d);
}

// Without a valid date the result is invalid; with a date but no readable time it is midnight of
// that day. The characters between the fields are not checked, so a blank and a "T" before the
// time both work.
template <typename Char>
QDateTime parseIsoDateTime(const Char *p, qsizetype size)
{
    const QDate d = parseIsoDate(p, size);
    if (!d.isValid())
        return QDateTime();
    if (size < 19)
        return QDateTime(d, QTime(0, 0));
    // The hour, minute and second start at offsets 11, 14 and 17 of "yyyy-MM-dd HH:mm:ss"; text
    // after the nineteenth character, such as a fraction, is ignored.
    const int h = digits(p + 11, 2), mi = digits(p + 14, 2), se = digits(p + 17, 2);
    if (h < 0 || mi < 0 || se < 0)
        return QDateTime(d, QTime(0, 0));
    return QDateTime(d, QTime(h, mi, se));
}

// The server's text of an integer (or of a truth value, "t"/"f") as a number.
qint64 serverInteger(QByteArrayView v, bool truthValue)
{
    // Anything other than "t", an empty value included, counts as false.
    if (truthValue)
        return v == "t" ? 1 : 0;
    // The server's integers are plain decimal digits with an optional
    // sign; anything else (a real, a number with a point) is read as such.
    qint64 n = 0;
    qsizetype k = (!v.isEmpty() && v.front() == '-') ? 1 : 0;
    // Eighteen digits cannot overflow 64 bits, so the loop needs no check; a longer number goes to
    // toLongLong(), which does check.
    if (k < v.size() && v.size() - k <= 18) {
        for (; k < v.size() && v.at(k) >= '0' && v.at(k) <= '9'; ++k)
            n = n * 10 + (v.at(k) - '0');
        // Reached with k at the end when the rest was digits: "-42" starts at k = 1, collects 42
        // and returns -42. At the point in "12.7" the loop stops early and the slower path below
        // takes over.
        if (k == v.size())
            return v.front() == '-' ? -n : n;
    }
    bool ok = false;
    n = v.toLongLong(&ok);
    // A value with a fraction is cut towards zero, so "12.7" gives 12. Text that is no number, and
    // empty text, gives 0.
    return ok ? n : static_cast<qint64>(v.toDouble());
}
} // namespace

QDate storedToDate(const QString &s)
{
    // A DATE column may also hold a date-time text written by other code.
    return parseIsoDate(s.constData(), s.size());
}

// A text holding a date alone gives midnight of that day.
QDateTime storedToDateTime(const QString &s)
{
    return parseIsoDateTime(s.constData(), s.size());
}

// ---------------------------------------------------------------- Database

Database::Database() = default;

Database::~Database()
{
    close();
}

QString Database::cipherVersion(sqlite3 *db)
{
    sqlite3_stmt *st = nullptr;
    QString v;
    if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &st, nullptr) == SQLITE_OK) {
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            v = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    return v;
}

// Turns engine texts a user could not act on into plain sentences; an unrecognised text is
// returned unchanged, which throwLastError() relies on.
QString Database::friendlyMessage(int code, const QString &engineText)
{
    if (engineText.contains(QLatin1String("LIKE or GLOB pattern too complex")))
        return QStringLiteral("The search text is too long: the database searches for texts of at most 50,000 bytes. "
                              "Please shorten it and search again.");
    // The tables carry their text widths in the names of CHECK constraints. From
    // "width_Part_No_12" the match takes "Part_No" and 12, and the message names both.
    static const QRegularExpression widthRe(QStringLiteral("CHECK constraint failed: width_(\\w+?)_(\\d+)"));
    const auto m = widthRe.match(engineText);
    if (m.hasMatch())
        return QStringLiteral("The value of %1 is too long: at most %2 characters are allowed.")
            .arg(m.captured(1), m.captured(2));
    // These are extended codes, so they are recognised only on connections where extended codes
    // are read.
    if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
        return QStringLiteral("Key violation: %1").arg(engineText);
    if ((code & 0xff) == SQLITE_NOTADB)
        return QStringLiteral("The database cannot be opened: the table password is wrong or the file is not a Tolvane database.");
    return engineText;
}

namespace {
// The folder of a database file cannot take the journal the engine writes
// beside the file: every write then fails with "unable to open database file".
QString readOnlyFolderMessage(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    return QStringLiteral("The folder %1 is read-only: the database in it can be read but not changed. "
                          "Ask your IT department for write permission on the folder, then start Tolvane again.")
        .arg(QDir::toNativeSeparators(folder));
}

// A folder that does not exist is not reported as read-only, so the engine's own message stands in
// that case.
bool folderReadOnly(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo folder(QFileInfo(path).absolutePath());
    return folder.exists() && !folder.isWritable();
}

// The message of an engine error on an open connection, with what the
// program knows about the file.
QString describe(int code, const QString &raw, const QString &path)
{
    if ((code & 0xff) == SQLITE_CANTOPEN || (code & 0xff) == SQLITE_READONLY) {
        // A moved file reports a read-only code too, but blaming the folder's permissions would
        // mislead, so it keeps its own message.
        if (code != SQLITE_READONLY_DBMOVED && folderReadOnly(path))
            return readOnlyFolderMessage(path);
    }
    return Database::friendlyMessage(code, raw);
}
} // namespace

// Must be called right after the failing engine call, because the code and text belong to the last
// call on the handle. With no handle it reports misuse instead of reading from null.
void Database::throwLastError(const QString &context) const
{
    const int code = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_MISUSE;
    const QString raw = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("database is not open");
    QString msg = describe(code, raw, m_path);
    // The context is put in front only when the message is still the engine's raw text; a sentence
    // already rewritten for the user stays as it is.
    if (!context.isEmpty() && msg == raw)
        msg = context + ": " + raw;
    throw DbError(msg, code);
}

void Database::open(const QString &filePath, const QString &key, bool create)
{
    open(filePath, key, create ? OpenMode::Create : OpenMode::ReadWrite);
}

// Closes what was open, then checks the file, opens it, applies the key and proves the key by
// reading. The new handle stays local until those checks have passed, so a failure among them
// leaves the object closed. Since close() drops the write gate, a gate has to be set again after
// opening.
void Database::open(const QString &filePath, const QString &key, OpenMode mode)
{
    close();
    const bool create = mode == OpenMode::Create;
    const QFileInfo fi(filePath);
    if (!create && !fi.exists())
        throw DbError(QStringLiteral("The database file %1 does not exist.").arg(filePath), SQLITE_CANTOPEN);
    if (fi.exists() && fi.isDir())
        throw DbError(QStringLiteral("%1 is a folder, not a database file.").arg(filePath), SQLITE_CANTOPEN);
    // SQLite takes a file of zero bytes for a new, empty database, so it would accept whatever key
    // is given and hide the loss of the data.
    if (!create && fi.size() == 0)
        throw DbError(QStringLiteral("The database file %1 is empty (0 bytes): it holds no incidents and is not a Tolvane "
                                     "database. Restore the last back-up into its folder, or remove the empty file.")
                          .arg(QDir::toNativeSeparators(fi.absoluteFilePath())),
                      SQLITE_NOTADB);

    int flags = mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY
                                           : (SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(filePath.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still return a handle; its text and code must be copied before the
        // handle is closed. Without a handle there was no memory to make one, and sqlite3_close()
        // accepts null.
        const QString raw = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        const int ext = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close(db);
        if ((rc & 0xff) == SQLITE_CANTOPEN && folderReadOnly(filePath))
            throw DbError(readOnlyFolderMessage(filePath), ext);
        throw DbError(QStringLiteral("Cannot open the database %1: %2").arg(filePath, raw), ext);
    }
    // Every statement from here on, the key check first, waits for another
    // copy that is saving, as saves do, instead of failing at once.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Checked before the key is used, so that an engine without encryption is refused before a
    // file is created or read with it.
    if (cipherVersion(db).isEmpty()) {
        sqlite3_close(db);
        throw DbError(QStringLiteral("The database engine has no encryption support."), SQLITE_MISUSE);
    }
    const QByteArray k = key.toUtf8();
    if (k.isEmpty()) {
        sqlite3_close(db);
        throw DbError(QStringLiteral("No table password is configured."), SQLITE_AUTH);
    }
    // The key must be set before the first read of the file. Setting it does not test it: a wrong
    // key shows up at the next statement that reads a page.
    rc = sqlite3_key(db, k.constData(), k.size());
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        throw DbError(QStringLiteral("The table password could not be applied."), rc);
    }
    // Verify the key: reading the schema fails when the key is wrong or the
    // file is not a database at all.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const int ext = sqlite3_extended_errcode(db);
        sqlite3_close(db);
        // With a wrong key the decrypted pages make no sense to the engine, so wrong password and
        // foreign file look the same and share one message.
        if ((ext & 0xff) == SQLITE_NOTADB || (ext & 0xff) == SQLITE_CORRUPT)
            throw DbError(QStringLiteral("The database %1 cannot be opened: the table password is wrong or the file is not a Tolvane database.")
                              .arg(filePath),
                          SQLITE_NOTADB);
        if ((ext & 0xff) == SQLITE_CANTOPEN && folderReadOnly(filePath))
            throw DbError(readOnlyFolderMessage(filePath), ext);
        if ((ext & 0xff) == SQLITE_BUSY || (ext & 0xff) == SQLITE_LOCKED)
            throw DbError(QStringLiteral("The database %1 is in use by another program or another copy of Tolvane and "
                                         "could not be opened. Please try again in a moment.")
                              .arg(QDir::toNativeSeparators(fi.absoluteFilePath())),
                          ext);
        throw DbError(QStringLiteral("Cannot open the database %1 (error %2).").arg(filePath).arg(ext), ext);
    }
    if (!create) {
        // A file whose header is readable but that holds no tables (a file
        // emptied or cut short) is not a database of this program.
        sqlite3_stmt *st = nullptr;
        // Stays -1 if the count cannot be read, so that a failed query is not taken for a database
        // without tables.
        qint64 tables = -1;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            tables = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        if (tables == 0) {
            sqlite3_close(db);
            throw DbError(QStringLiteral("The database file %1 holds no tables: it is not a Tolvane database. "
                                         "Restore the last back-up into its folder.")
                              .arg(QDir::toNativeSeparators(fi.absoluteFilePath())),
                          SQLITE_NOTADB);
        }
    }
    // From here the object owns the handle and close() releases it; the failure paths above each
    // closed it themselves.
    m_db = db;
    m_path = fi.absoluteFilePath();
    // A file that cannot be written is opened for reading by the engine even
    // when writing was asked for.
    m_readOnly = mode == OpenMode::ReadOnly || sqlite3_db_readonly(db, "main") == 1;
    m_depth = 0;
    m_rollbackActions.clear();
    // Remembers which file on disk was opened, for fileReplaced() to compare with what the path
    // names later.
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) == 0) {
        m_device = static_cast<quint64>(st.st_dev);
        m_inode = static_cast<quint64>(st.st_ino);
    }
    // A rollback journal is safe on shared folders, where WAL is not.
    if (!m_readOnly)
        execBatch(QStringLiteral("PRAGMA journal_mode=DELETE;"));
    execBatch(QStringLiteral("PRAGMA foreign_keys=OFF;"));
    // Pages are decrypted as they are read into the engine's page cache, at
    // a cost per page; a cache that holds the indexes the charts, the
    // analyzer statistics and the list read again and again (the default
    // is 2 MB) spares repeating that work. An upper bound: only pages read
    // take memory.
    execBatch(QStringLiteral("PRAGMA cache_size=-%1;").arg(kPageCacheKiB));
    // Text comparison ignoring case for all of Unicode, and the quick search.
    RegisterTextFunctions(m_db);
    RegisterCountFunctions(m_db);
    RegisterQuickSearchFunction(*this);
}

// The connection is built before serverOpened() runs: if building it throws, m_server stays empty
// and no opened connection is reported to the dialect code.
void Database::openServer(const QString &connection)
{
    close();
    m_server = std::make_unique<ServerConnection>(connection);
    serverOpened();
}

void Database::openServer(const QString &connection, const QString &user, const QString &password)
{
    close();
    const ServerLogin login{user, password};
    m_server = std::make_unique<ServerConnection>(connection, &login);
    serverOpened();
}

// Puts the shared state into the same starting condition as open() does for a file. m_path holds
// the server's description here, not a file path, so file checks must not use it.
void Database::serverOpened()
{
    m_path = m_server->description;
    m_readOnly = false;
    m_depth = 0;
    m_rollbackActions.clear();
    sql::ConnectionOpened(true);
}

// May be called repeatedly and on an object that was never opened; the destructor and the opening
// methods rely on that.
void Database::close()
{
    if (m_server) {
        // Balances the ConnectionOpened() of serverOpened(), and is reached once per server
        // connection because m_server is empty afterwards.
        m_server.reset();
        sql::ConnectionClosed(true);
    }
    if (m_db) {
        // The _v2 form accepts statements that are not finalized yet: the engine keeps the
        // connection until the last of them is gone.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_depth = 0;
    // The registered actions are dropped without being run, so a transaction should be ended
    // before closing.
    m_rollbackActions.clear();
    m_readOnly = false;
    // The gate's owner may hold a thread reading this file: it ends here.
    m_writeGate = nullptr;
    m_writeGateOwner.reset();
}

// The owner is held beside the gate to keep alive whatever the gate uses; both are released in
// close().
void Database::setWriteGate(std::function<void()> gate, std::shared_ptr<void> owner)
{
    m_writeGate = std::move(gate);
    m_writeGateOwner = std::move(owner);
}

// Runs before the write reaches the engine. A gate that throws therefore stops the write, and
// callers must let the exception through.
void Database::beforeWrite()
{
    if (m_writeGate)
        m_writeGate();
}

void Database::setBusyTimeout(int ms)
{
    // Both settings count in milliseconds.
    if (m_server)
        m_server->exec(QStringLiteral("SET lock_timeout = %1").arg(ms).toUtf8());
    if (m_db)
        sqlite3_busy_timeout(m_db, ms);
}

// Compares device and inode, so a file put in place of the opened one is noticed even under the
// same name. A path that can no longer be read counts as replaced; a server or a closed object
// gives false.
bool Database::fileReplaced() const
{
    if (!m_db)
        return false;
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0)
        return true;
    return static_cast<quint64>(st.st_dev) != m_device || static_cast<quint64>(st.st_ino) != m_inode;
}

namespace {
struct Deadline {
    QElapsedTimer timer;
    qint64 budget;
};

// A progress handler for SQLite: returning non-zero makes the running statement end with
// SQLITE_INTERRUPT.
int stopAfterDeadline(void *p)
{
    auto *d = static_cast<Deadline *>(p);
    return d->timer.elapsed() > d->budget ? 1 : 0;
}
} // namespace

// Returns "ok" or the problems found, one per line. Running out of time is not an error, so "ok"
// means that nothing was found within the budget, not that the whole file was read.
QString Database::quickCheck(int budgetMs)
{
    // The server keeps its own files whole; there are no pages to check here.
    if (m_server)
        return QStringLiteral("ok");
    if (!m_db)
        throw DbError(QStringLiteral("The database is not open."), SQLITE_MISUSE);
    Deadline d;
    d.budget = budgetMs;
    d.timer.start();
    // The engine calls the handler about once per 1000 of its internal steps, so a check can run
    // slightly over the budget.
    sqlite3_progress_handler(m_db, 1000, &stopAfterDeadline, &d);
    QStringList problems;
    sqlite3_stmt *st = nullptr;
    // The argument limits the report to 20 problems, after which the engine stops looking.
    int rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check(20)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            const QString line = t ? QString::fromUtf8(t) : QString();
            if (line != QLatin1String("ok"))
                problems << line;
        }
    }
    // Taken before the statement is finalized and the handler removed, so that later calls cannot
    // change what is reported.
    const int ext = sqlite3_extended_errcode(m_db);
    const QString raw = QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_finalize(st);
    // The handler points to a local variable, so it must be removed before the method returns; it
    // would also cut short later statements.
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    if (rc != SQLITE_DONE && rc != SQLITE_INTERRUPT && rc != SQLITE_OK) {
        // A page the check cannot even read is damage as well.
        if ((ext & 0xff) == SQLITE_CORRUPT || (ext & 0xff) == SQLITE_NOTADB || (ext & 0xff) == SQLITE_IOERR)
            problems << raw;
        else
            throw DbError(friendlyMessage(ext, raw), ext);
    }
    return problems.isEmpty() ? QStringLiteral("ok") : problems.join('\n');
}

// Gives the same form as kDateTimeFormat from both engines. On a server it is the server's clock
// in the session's time zone, not that of this computer.
QString Database::localTimestamp()
{
    Query q(*this, m_server ? QStringLiteral("SELECT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')")
                            : QStringLiteral("SELECT strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')"));
    return q.next() ? q.text(0) : QString();
}

// Copies the file page by page into an open target and replaces the target's contents. Returns
// false when progress asked to stop, and throws on failure. With progress given, it is called
// between steps with the pages done and the total, and returning false stops the copy.
bool Database::backupTo(Database &target, const std::function<bool(int, int)> &progress)
{
    constexpr int kPagesPerStep = 256;
    if (m_server || target.m_server)
        throw DbError(QStringLiteral("A database on a server is backed up by the server's administrator."),
                      DbErrorKind::Other);
    if (!m_db || !target.m_db)
        throw DbError(QStringLiteral("The database is not open."), SQLITE_MISUSE);
    // A failure to start is recorded on the target connection, which is why the target throws the
    // error.
    sqlite3_backup *b = sqlite3_backup_init(target.m_db, "main", m_db, "main");
    if (!b)
        target.throwLastError(QStringLiteral("Back-up"));
    int rc = SQLITE_OK;
    bool stopped = false;
    while ((rc = sqlite3_backup_step(b, kPagesPerStep)) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        const int total = sqlite3_backup_pagecount(b);
        // With 1000 pages in total and 744 remaining, it reports 256 of 1000. A busy or locked
        // step also comes here, so the user can stop while the copy is waiting.
        if (progress && !progress(total - sqlite3_backup_remaining(b), total)) {
            stopped = true;
            break;
        }
    }
    const int total = sqlite3_backup_pagecount(b);
    // Must run on each way out of the loop, as it releases the copy; when the copy is incomplete
    // it rolls the target back.
    sqlite3_backup_finish(b);
    if (stopped)
        return false;
    if (rc != SQLITE_DONE) {
        // The step's own result says what failed (a full disk, a read-only
        // target); the target's error text may be empty.
        const int code = sqlite3_extended_errcode(target.m_db) != SQLITE_OK ? sqlite3_extended_errcode(target.m_db) : rc;
        const QString raw = QString::fromUtf8(sqlite3_errstr(rc));
        throw DbError(QStringLiteral("The back-up failed: %1").arg(describe(code, raw, target.m_path)), code);
    }
    // The last step leaves the loop without a report, so completion is announced here. The lower
    // bound of 1 keeps a caller that divides by the total from dividing by zero. The answer is
    // ignored because the copy is done.
    if (progress)
        progress(qMax(1, total), qMax(1, total));
    return true;
}

// Outside a transaction nothing can be rolled back, so the action is dropped. Inside, it is filed
// under the current level to run if that level is undone.
void Database::onRollback(const void *owner, std::function<void()> action)
{
    if (m_depth > 0)
        m_rollbackActions.append({m_depth, owner, std::move(action)});
}

// The owner is compared as an address and not used otherwise. An object whose actions refer to
// itself must withdraw them before it goes away.
void Database::forgetRollbackActions(const void *owner)
{
    m_rollbackActions.removeIf([owner](const RollbackAction &a) { return a.owner == owner; });
}

// Level 1 is a real transaction and deeper levels are savepoints named after the depth before the
// increase: the second level is SAVEPOINT tolvane_1 and leaves m_depth at 2. The gate runs once,
// for the outermost level.
void Database::beginLevel()
{
    if (m_depth == 0) {
        beforeWrite();
        // A server connection lost since the last statement is made again
        // here, as a statement outside a transaction would make it; when it
        // cannot be, BEGIN reports why.
        if (m_server)
            m_server->ensureConnected();
        // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here
        // and not at a later statement in the middle of the work.
        execRaw(m_server ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    } else {
        execRaw(QStringLiteral("SAVEPOINT tolvane_%1").arg(m_depth));
    }
    // Raised after the statement has succeeded, so a failed BEGIN or SAVEPOINT leaves the depth as
    // it was.
    ++m_depth;
}

void Database::commitLevel()
{
    if (m_depth == 1) {
        // A failed COMMIT leaves the transaction open; the caller's rollback
        // then undoes it.
        execRaw(QStringLiteral("COMMIT"));
        m_depth = 0;
        m_rollbackActions.clear();
        return;
    }
    // At depth 2 this releases tolvane_1, the savepoint made when the depth was 1.
    execRaw(QStringLiteral("RELEASE tolvane_%1").arg(m_depth - 1));
    // What the savepoint wrote now belongs to the enclosing transaction.
    for (auto &a : m_rollbackActions)
        if (a.level == m_depth)
            a.level = m_depth - 1;
    --m_depth;
}

// Undoes the current level in the database and then in the program's own state. Exceptions from
// the rollback statements and from the actions are swallowed, because this runs from the
// Transaction destructor, where one that escaped would end the program.
void Database::rollbackLevel()
{
    const int level = m_depth;
    try {
        // An engine may already have ended the transaction after a serious error. The statements
        // are skipped in that case, while the depth is still lowered and the actions still run.
        if ((m_db && !sqlite3_get_autocommit(m_db)) || (m_server && m_server->inTransaction())) {
            if (level == 1)
                execRaw(QStringLiteral("ROLLBACK"));
            else
                execRaw(QStringLiteral("ROLLBACK TO tolvane_%1; RELEASE tolvane_%1").arg(level - 1));
        }
    } catch (...) {
        // The connection may already be gone, or the engine has rolled the
        // whole transaction back by itself.
    }
    m_depth = qMax(0, level - 1);
    // Undo in reverse order of the writes.
    QVector<std::function<void()>> undo;
    // With actions A at level 1 and B and C at level 2, rolling back level 2 runs C, then B, and
    // leaves A registered.
    for (int i = m_rollbackActions.size() - 1; i >= 0; --i)
        if (m_rollbackActions[i].level >= level) {
            // The actions leave the list before the first of them runs, so one that registers or
            // withdraws actions does not disturb this loop.
            undo << std::move(m_rollbackActions[i].action);
            m_rollbackActions.removeAt(i);
        }
    for (auto &f : undo) {
        // Caught one by one, so that a failing action does not keep the others from running.
        try {
            f();
        } catch (...) {
        }
    }
}

namespace {
// Statements that only open, end or mark a transaction, or read or set the
// connection's own options: they write nothing by themselves.
bool isTransactionControl(const QString &sql)
{
    static const QLatin1String words[] = {QLatin1String("SAVEPOINT"), QLatin1String("RELEASE"),
                                           QLatin1String("ROLLBACK"), QLatin1String("COMMIT"),
                                           QLatin1String("END"), QLatin1String("PRAGMA")};
    const QString t = sql.trimmed();
    for (const QLatin1String &w : words)
        if (t.startsWith(w, Qt::CaseInsensitive))
            return true;
    return false;
}
} // namespace

// The entry for statements without results, with the write gate in front. Transaction statements
// go straight to execRaw(), so that committing or rolling back does not trigger the gate again.
void Database::execBatch(const QString &sql)
{
    if (m_writeGate && !isTransactionControl(sql))
        beforeWrite();
    execRaw(sql);
}

// Runs one or more statements without asking the gate. On a file the engine stops at the first
// failing statement, and those before it stay in effect unless a transaction is rolled back.
void Database::execRaw(const QString &sql)
{
    if (m_server) {
        // Gets the program's own text, before the translation for the server.
        ServerConnection::rememberNames(sql);
        m_server->exec(TranslateForServer(sql).text);
        return;
    }
    if (!m_db)
        throw DbError(QStringLiteral("The database is not open."), SQLITE_MISUSE);
    char *err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        // The text is copied before sqlite3_free() releases it; the handle's message serves when
        // the engine returned none.
        const QString raw = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_free(err);
        const int code = sqlite3_extended_errcode(m_db);
        throw DbError(friendlyMessage(code, raw), code);
    }
}

qint64 Database::lastInsertRowId() const
{
    if (m_server) {
        // The key the last insert took from its table's sequence.
        try {
            Query q(const_cast<Database &>(*this), QStringLiteral("SELECT lastval()"));
            // The server raises an error when no sequence has been used in the session yet; that
            // case gives 0, as on a file without an insert.
            return q.next() ? q.integer(0) : 0;
        } catch (const DbError &) {
            return 0;
        }
    }
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Database::changes() const
{
    if (m_server)
        return m_server->changes;
    return m_db ? sqlite3_changes(m_db) : 0;
}

// Ignores case on both engines: the server folds unquoted names to lower case, so the wanted name
// is lowered to match.
bool Database::tableExists(const QString &table)
{
    if (m_server) {
        Query q(*this, QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                                      "AND table_name = lower(:n)"));
        q.bind(QStringLiteral(":n"), table);
        return q.next() && q.integer(0) > 0;
    }
    Query q(*this, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=:n COLLATE NOCASE"));
    q.bind(QStringLiteral(":n"), table);
    return q.next() && q.integer(0) > 0;
}

// On a file, type and name must match the stored spelling exactly; on a server the name is lowered
// first.
bool Database::schemaObjectExists(const QString &type, const QString &name)
{
    if (m_server) {
        // The server keeps triggers in a catalogue of their own and not among its relations, so
        // they need a separate query.
        if (type == QLatin1String("trigger")) {
            Query q(*this, QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgname = lower(:n)"));
            q.bind(QStringLiteral(":n"), name);
            return q.next() && q.integer(0) > 0;
        }
        Query q(*this, QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace s ON s.oid = c.relnamespace "
                                      "WHERE s.nspname = current_schema() AND c.relname = lower(:n) AND c.relkind = :k"));
        q.bind(QStringLiteral(":n"), name);
        // The server marks an index with "i" and an ordinary table with "r"; a type other than
        // index or trigger is looked up as a table.
        q.bind(QStringLiteral(":k"), type == QLatin1String("index") ? QStringLiteral("i") : QStringLiteral("r"));
        return q.next() && q.integer(0) > 0;
    }
    Query q(*this, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = :t AND name = :n"));
    q.bind(QStringLiteral(":t"), type);
    q.bind(QStringLiteral(":n"), name);
    return q.next() && q.integer(0) > 0;
}

// Returns the columns in table order, or an empty list for an unknown table. keyPosition counts
// from 1 within the primary key and is 0 outside it: for a key on (B, A), B has 1 and A has 2.
QList<Database::TableColumn> Database::tableColumns(const QString &table)
{
    QList<TableColumn> cols;
    if (!tableExists(table))
        return cols;
    if (m_server) {
        Query q(*this, QStringLiteral(
            "SELECT a.attname, t.typname, coalesce((SELECT u.n FROM unnest(k.indkey::int2[]) WITH ORDINALITY AS "
            "u(num, n) WHERE u.num = a.attnum), 0) "
            "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
            "LEFT JOIN pg_index k ON k.indrelid = a.attrelid AND k.indisprimary "
            "WHERE a.attrelid = to_regclass(lower(:n)) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"));
        q.bind(QStringLiteral(":n"), table);
        // A text column's width is in the name of its width check.
        QHash<QString, int> widths;
        {
            Query w(*this, QStringLiteral("SELECT conname FROM pg_constraint WHERE conrelid = to_regclass(lower(:n)) "
                                          "AND contype = 'c'"));
            w.bind(QStringLiteral(":n"), table);
            static const QRegularExpression widthName(QStringLiteral("^width_(\\w+?)_(\\d+)$"));
            while (w.next()) {
                const auto m = widthName.match(w.text(0));
                if (m.hasMatch())
                    widths.insert(m.captured(1).toLower(), m.captured(2).toInt());
            }
        }
        while (q.next()) {
            if (q.text(0) == QLatin1String("rowid"))
                continue;
            TableColumn c;
            c.name = ServerConnection::programName(q.text(0), {});
            c.declared = ServerConnection::declaredTypeName(q.text(1), widths.value(q.text(0).toLower()));
            c.keyPosition = int(q.integer(2));
            cols << c;
        }
        return cols;
    }
    // PRAGMA arguments cannot be bound; the name was checked against the
    // schema above so that no outside text reaches the statement.
    QString safe = table;
    // A double quote inside a quoted SQL name is written twice, so the name cannot end the quotes
    // early.
    safe.replace('"', "\"\"");
    Query q(*this, QStringLiteral("PRAGMA table_info(\"%1\")").arg(safe));
    while (q.next())
        cols << TableColumn{q.text(1), q.text(2), int(q.integer(5))};
    return cols;
}

// Lists the columns of each unique index that covers the whole table and consists of plain
// columns. Partial indexes are left out because they do not make a value unique across the table,
// and indexes on expressions because they name no simple column.
QList<QStringList> Database::uniqueIndexColumns(const QString &table)
{
    QList<QStringList> result;
    if (!tableExists(table))
        return result;
    if (m_server) {
        // Each column of the index as the server writes it back: a plain
        // name, or lower(name) for a column compared ignoring case (the
        // embedded engine's NOCASE column), or another expression.
        Query q(*this, QStringLiteral(
            "SELECT c.relname, (SELECT string_agg(pg_get_indexdef(i.indexrelid, k.n, true), ',' ORDER BY k.n) "
            "FROM generate_series(1, i.indnatts) AS k(n)) "
            "FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
            "WHERE i.indrelid = to_regclass(lower(:n)) AND i.indisunique AND i.indpred IS NULL AND NOT i.indisprimary "
            "ORDER BY c.relname"));
        q.bind(QStringLiteral(":n"), table);
        // Group 1 is filled for "lower(name)" and group 2 for "name"; one of them is empty after a
        // match.
        static const QRegularExpression plainColumn(QStringLiteral("^(?:lower\\((\\w+)\\)|(\\w+))$"));
        while (q.next()) {
            QStringList cols;
            for (const QString &part : q.text(1).split(QLatin1Char(','))) {
                const auto m = plainColumn.match(part.trimmed());
                if (!m.hasMatch()) {
                    // One expression rules out the whole index, since the remaining columns alone
                    // need not be unique. An expression with commas, such as coalesce(a, b), is
                    // split into pieces that do not match either, and ends here too.
                    cols.clear();
                    break;
                }
                cols << ServerConnection::programName(m.captured(1).isEmpty() ? m.captured(2) : m.captured(1), {});
            }
            // The row number's own index is not a key of the table's data.
            if (!cols.isEmpty() && !cols.contains(QStringLiteral("rowid"), Qt::CaseInsensitive))
                result << cols;
        }
        return result;
    }
    QString safe = table;
    safe.replace('"', "\"\"");
    QStringList indexes;
    {
        Query q(*this, QStringLiteral("PRAGMA index_list(\"%1\")").arg(safe));
        while (q.next())
            if (q.integer(q.columnIndex(QStringLiteral("unique"))) == 1 &&
                q.integer(q.columnIndex(QStringLiteral("partial"))) == 0)
                indexes << q.text(q.columnIndex(QStringLiteral("name")));
    }
    // Sorted by index name, as the server's query orders its result.
    indexes.sort();
    // A copy, because the quotes in it are doubled below.
    for (QString index : indexes) {
        QStringList cols;
        bool plain = true;
        index.replace('"', "\"\"");
        Query q(*this, QStringLiteral("PRAGMA index_info(\"%1\")").arg(index));
        while (q.next()) {
            // The engine gives no name for an index part that is an expression or the row number.
            if (q.isNull(2))
                plain = false;
            else
                cols << q.text(2);
        }
        if (plain && !cols.isEmpty())
            result << cols;
    }
    return result;
}

QStringList Database::columnNames(const QString &table)
{
    QStringList cols;
    for (const auto &c : tableColumns(table))
        cols << c.name;
    return cols;
}

// Ignores case, as SQL names do; false for an unknown table as well.
bool Database::columnExists(const QString &table, const QString &column)
{
    return columnNames(table).contains(column, Qt::CaseInsensitive);
}

// ---------------------------------------------------------------- Query

Query::Query(Database &db, const QString &sql) : m_db(db), m_sql(sql)
{
    if (!db.isOpen())
        throw DbError(QStringLiteral("The database is not open."), SQLITE_MISUSE);
    if (db.m_server) {
        // A statement that writes passes the write gate, as on the file
        // (where the engine tells a reading statement apart).
        if (db.m_writeGate) {
            // Goes by the first word: a statement starting with something other than SELECT or
            // VALUES, such as WITH, passes the gate even if it only reads.
            const QString first = sql.trimmed().section(QRegularExpression(QStringLiteral("\\s")), 0, 0).toUpper();
            if (first != QLatin1String("SELECT") && first != QLatin1String("VALUES"))
                db.beforeWrite();
        }
        m_server = std::make_unique<ServerStatement>(*db.m_server, db, sql);
        return;
    }
    const QByteArray utf8 = sql.toUtf8();
    // The engine compiles the first statement of the text and leaves the rest, so several
    // statements belong in execBatch().
    if (sqlite3_prepare_v2(db.handle(), utf8.constData(), utf8.size(), &m_stmt, nullptr) != SQLITE_OK)
        db.throwLastError();
    // The handle is null for text without a statement, such as a mere comment, so it is tested
    // before it is asked about.
    if (db.m_writeGate && m_stmt && !sqlite3_stmt_readonly(m_stmt)) {
        try {
            db.beforeWrite();
        } catch (...) {
            // A constructor that throws gets no destructor call, so the statement must be released
            // here or it would leak.
            sqlite3_finalize(m_stmt);
            throw;
        }
    }
}

Query::~Query()
{
    // Null on a server connection, which sqlite3_finalize() accepts.
    sqlite3_finalize(m_stmt);
}

// Removes zero characters before text is bound. SQLite's text functions may stop at the first one,
// leaving the rest of the value stored but out of their sight.
QString StripNul(const QString &text)
{
    if (!text.contains(QChar(0)))
        return text;
    QString s = text;
    s.remove(QChar(0));
    return s;
}

void Query::bindAll(const QVariantMap &params)
{
    for (auto it = params.begin(); it != params.end(); ++it)
        bind(it.key(), it.value());
}

// The name includes its prefix, as in ":n". An unknown name throws, so a misspelt parameter does
// not silently stay NULL.
void Query::bind(const QString &name, const QVariant &value)
{
    if (m_server) {
        const int idx = m_server->parameterIndex(name);
        if (idx == 0)
            throw DbError(QStringLiteral("Unknown parameter %1").arg(name), SQLITE_RANGE);
        m_server->bind(idx, value);
        return;
    }
    const int idx = sqlite3_bind_parameter_index(m_stmt, name.toUtf8().constData());
    if (idx == 0)
        throw DbError(QStringLiteral("Unknown parameter %1").arg(name), SQLITE_RANGE);
    bind(idx, value);
}

// Positions count from 1. Bind before the first next() or after reset(); SQLite refuses values for
// a statement that is already running. The value's own type decides how it is stored, so that
// numbers compare as numbers and dates get the fixed text form.
void Query::bind(int i, const QVariant &v)
{
    if (m_server) {
        m_server->bind(i, v);
        return;
    }
    int rc = SQLITE_OK;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(m_stmt, i);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int(m_stmt, i, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(m_stmt, i, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, i, v.toDouble());
            break;
        case QMetaType::QDate: {
            const QDate d = v.toDate();
            if (!d.isValid())
                rc = sqlite3_bind_null(m_stmt, i);
            else
                rc = sqlite3_bind_text(m_stmt, i, dateToStored(d).toUtf8().constData(), -1, SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            if (!dt.isValid())
                rc = sqlite3_bind_null(m_stmt, i);
            else
                rc = sqlite3_bind_text(m_stmt, i, dateTimeToStored(dt).toUtf8().constData(), -1, SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(m_stmt, i, b.constData(), b.size(), SQLITE_TRANSIENT);
            break;
        }
        default: {
            // Types not listed above are stored as their text.
            const QByteArray s = StripNul(v.toString()).toUtf8();
            rc = sqlite3_bind_text(m_stmt, i, s.constData(), s.size(), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        m_db.throwLastError();
}

// Moves to the next row; true means a row can be read, false that the statement has ended.
bool Query::next()
{
    if (m_server)
        return m_server->next();
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // sqlite3_step's own result names the error; errmsg holds its text.
    const int code = sqlite3_extended_errcode(m_db.handle());
    const QString raw = QString::fromUtf8(sqlite3_errmsg(m_db.handle()));
    sqlite3_reset(m_stmt);
    throw DbError(Database::friendlyMessage(code, raw), code);
}

// Runs the statement to its end and discards rows. Bindings are kept, so it can be run again after
// changing just the parameters that differ.
void Query::exec()
{
    if (m_server) {
        m_server->reset();
        while (m_server->next()) {
        }
        return;
    }
    while (next()) {
    }
    sqlite3_reset(m_stmt);
}

// Also clears the bindings: parameters not bound again are NULL in the next run. exec() keeps
// them.
void Query::reset()
{
    if (m_server) {
        m_server->reset();
        m_server->clearBindings();
        return;
    }
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Query::columnCount() const
{
    if (m_server)
        return m_server->columnCount();
    return sqlite3_column_count(m_stmt);
}

QString Query::columnName(int i) const
{
    if (m_server)
        return m_server->columnName(i);
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

// The first match wins when two columns share a name, as a join can produce; -1 means there is
// none.
int Query::columnIndex(const QString &name) const
{
    const int n = columnCount();
    for (int i = 0; i < n; ++i)
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Empty for an expression, which has no column to take a type from.
QString Query::declaredType(int i) const
{
    if (m_server)
        return m_server->declaredType(i);
    const char *t = sqlite3_column_decltype(m_stmt, i);
    return t ? QString::fromUtf8(t) : QString();
}

// Stores the column types on the first call of value(), so that reading many rows does not parse
// the declarations each time. -1 stands for a column without a declared type.
void Query::loadTypes() const
{
    const int n = columnCount();
    m_types.resize(n);
    for (int i = 0; i < n; ++i) {
        const QString decl = declaredType(i);
        m_types[i] = decl.isEmpty() ? -1 : static_cast<int>(fieldTypeFromDeclared(decl));
    }
}

bool Query::isNull(int i) const
{
    if (m_server)
        return m_server->isNull(i);
    return sqlite3_column_type(m_stmt, i) == SQLITE_NULL;
}

QString Query::text(int i) const
{
    if (m_server) {
        const QByteArrayView v = m_server->utf8(i);
        return v.isNull() ? QString() : QString::fromUtf8(v);
    }
    const unsigned char *t = sqlite3_column_text(m_stmt, i);
    if (!t)
        return QString();
    // The length is asked for after the text: sqlite3_column_text() may convert the value, and the
    // size has to be that of the converted form.
    return QString::fromUtf8(reinterpret_cast<const char *>(t), sqlite3_column_bytes(m_stmt, i));
}

// NULL gives 0 on both engines, so use isNull() where the difference matters.
qint64 Query::integer(int i) const
{
    if (m_server)
        return serverInteger(m_server->utf8(i), m_server->isBoolean(i));
    return sqlite3_column_int64(m_stmt, i);
}

// Returns a view without copying. On a file it points into the engine's memory and ends with the
// next step, reset or destruction of the statement; copy it to keep it longer.
QByteArrayView Query::utf8(int i) const
{
    if (m_server)
        return m_server->utf8(i);
    const unsigned char *t = sqlite3_column_text(m_stmt, i);
    if (!t)
        return {};
    return QByteArrayView(reinterpret_cast<const char *>(t), sqlite3_column_bytes(m_stmt, i));
}

bool Query::isIntegerValue(int i) const
{
    if (m_server)
        return m_server->isInteger(i);
    return sqlite3_column_type(m_stmt, i) == SQLITE_INTEGER;
}

// Converts a column to the type it was declared with. NULL, and a date text that cannot be read,
// give an invalid QVariant.
QVariant Query::value(int i) const
{
    if (m_server)
        return serverValue(i);
    if (isNull(i))
        return QVariant();
    if (m_types.isEmpty())
        loadTypes();
    const int ft = m_types.value(i, -1);
    if (ft >= 0) {
        switch (static_cast<FieldType>(ft)) {
        case FieldType::Boolean:
            return QVariant(integer(i) != 0);
        case FieldType::Date: {
            const QDate d = storedToDate(text(i));
            return d.isValid() ? QVariant(d) : QVariant();
        }
        case FieldType::DateTime: {
            const QDateTime dt = storedToDateTime(text(i));
            return dt.isValid() ? QVariant(dt) : QVariant();
        }
        case FieldType::Integer:
        case FieldType::SmallInt:
        case FieldType::AutoInc:
            // SQLite lets an integer column hold other kinds of value; such a value falls through
            // to untypedValue() and keeps its own type instead of becoming 0.
            if (isIntegerValue(i))
                return QVariant(integer(i));
            break;
        case FieldType::Text:
            return QVariant(text(i));
        }
    }
    return untypedValue(i);
}

// The server's value read once and converted from its bytes: the list reads
// every value of every row this way.
QVariant Query::serverValue(int i) const
{
    if (m_types.isEmpty())
        loadTypes();
    const QByteArrayView v = m_server->utf8(i);
    if (v.isNull())
        return QVariant();
    const int ft = m_types.value(i, -1);
    if (ft >= 0) {
        switch (static_cast<FieldType>(ft)) {
        case FieldType::Boolean:
            return QVariant(serverInteger(v, m_server->kind(i) == ServerStatement::Kind::Boolean) != 0);
        case FieldType::Date: {
            const QDate d = parseIsoDate(v.data(), v.size());
            return d.isValid() ? QVariant(d) : QVariant();
        }
        case FieldType::DateTime: {
            const QDateTime dt = parseIsoDateTime(v.data(), v.size());
            return dt.isValid() ? QVariant(dt) : QVariant();
        }
        case FieldType::Integer:
        case FieldType::SmallInt:
        case FieldType::AutoInc: {
            // The value is read already: its column's type tells the rest.
            const ServerStatement::Kind k = m_server->kind(i);
            // A numeric without a point, such as "12", is read as an integer; "12.5" goes on to
            // untypedValue() so that its fraction is not lost.
            if (k == ServerStatement::Kind::Integer || (k == ServerStatement::Kind::Numeric && !v.contains('.')))
                return QVariant(serverInteger(v, false));
            break;
        }
        case FieldType::Text:
            return QVariant(QString::fromUtf8(v));
        }
    }
    return untypedValue(i);
}

QVariant Query::untypedValue(int i) const
{
    // A value of no declared type (an expression) as the engine holds it;
    // the server's truth values as the file's 0 and 1.
    if (m_server) {
        if (m_server->isBoolean(i) || m_server->isInteger(i))
            return QVariant(integer(i));
        if (m_server->isReal(i))
            return QVariant(m_server->utf8(i).toDouble());
        return QVariant(text(i));
    }
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(sqlite3_column_int64(m_stmt, i));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, i)),
                                   sqlite3_column_bytes(m_stmt, i)));
    // Text, and NULL when called for one, end here; value() has already returned for NULL.
    default:
        return QVariant(text(i));
    }
}

// Unlike columnIndex(), throws for an unknown name. The name is searched at each call, so a loop
// over many rows is cheaper with the index looked up once.
QVariant Query::value(const QString &name) const
{
    const int i = columnIndex(name);
    if (i < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(name), SQLITE_RANGE);
    return value(i);
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Database &db) : m_db(db)
{
    m_db.beginLevel();
}

// Rolls back unless commit() succeeded, also when an exception passes through. Nested transactions
// must end in the reverse order of their start, because the database tracks them by depth alone.
Transaction::~Transaction()
{
    if (!m_done)
        m_db.rollbackLevel();
}

void Transaction::commit()
{
    if (m_done)
        return;
    m_db.commitLevel();
    // Set after the commit has succeeded: if it throws, the destructor still rolls the level back.
    m_done = true;
}

// Returns the first column of the first row; no row and a NULL value both give an invalid QVariant
// and cannot be told apart.
QVariant scalar(Database &db, const QString &sql, const QVariantMap &params)
{
    Query q(db, sql);
    q.bindAll(params);
    return q.next() ? q.value(0) : QVariant();
}

} // namespace tolvane
