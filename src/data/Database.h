#pragma once
// Thin RAII layer over the SQLCipher C API. Everything particular to the
// embedded engine (keying, type names, error codes, date text) stays in this
// layer and in the schema scripts.

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvane {

class ServerConnection;
class ServerStatement;

// What a database error means, independent of the engine's numbering.
enum class DbErrorKind {
    Other,        // syntax, misuse of the program's own statements and the like
    Constraint,   // a key, width or required-value rule refused the row
    Busy,         // another connection holds the database longer than the busy time-out
    Corrupt,      // the file's pages are damaged
    NotADatabase, // wrong key, or not a database file at all
    ReadOnly,     // the file or its folder cannot be written
    Replaced,     // the file was moved or replaced under the open connection
    DiskFull,     // no space left to write
    CantOpen,     // the file (or its journal) cannot be opened or created
    IoError,      // the operating system failed a read or write
    TooComplex,   // a LIKE pattern or statement beyond the engine's limits
    Unreachable,  // the database server cannot be reached (network, server down)
    LogonRefused, // the database server refused the user name or password
};

// An error raised by the database engine. Carries the engine's message and
// its extended result code.
class DbError : public std::runtime_error {
public:
    DbError(const QString &message, int code = 1);
    DbError(const QString &message, DbErrorKind kind);
    const QString &message() const { return m_message; }
    int code() const { return m_code; }
    DbErrorKind kind() const;
    // True when the code says the database file is gone, unreadable or no
    // longer reachable (as opposed to a constraint or syntax error).
    bool isConnectionClass() const;

private:
    QString m_message;
    int m_code;
    int m_kind = -1; // a kind given explicitly, else read from the code
};

// Column types the schema uses, as the data layer understands them.
enum class FieldType { Integer, SmallInt, Boolean, Date, DateTime, Text, AutoInc };

FieldType fieldTypeFromDeclared(const QString &declared);

// Conversions between Qt values and the stored forms: dates as ISO text,
// booleans as 0/1, "no date" as NULL.
QString dateToStored(const QDate &d);
QString dateTimeToStored(const QDateTime &dt);
QDate storedToDate(const QString &s);
QDateTime storedToDateTime(const QString &s);

class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    enum class OpenMode { ReadWrite, Create, ReadOnly };
    // Opens (creating when asked) the database file and keys it with the table
    // password. Throws DbError with a clear message when the file is not a
    // database, holds no tables, or the password is wrong.
    void open(const QString &filePath, const QString &key, bool create = false);
    void open(const QString &filePath, const QString &key, OpenMode mode);
    // Connects to a database server instead (a PostgreSQL connection string,
    // key=value or URI form, without a password). Throws DbError with a clear
    // message when the server cannot be reached or refuses the logon.
    void openServer(const QString &connection);
    // Opens the server as a user who typed a name and password at logon
    // (the connection authenticates as that user's server role).
    void openServer(const QString &connection, const QString &user, const QString &password);
    void close();
    bool isOpen() const { return m_db != nullptr || m_server != nullptr; }
    // True when the database is on a server rather than in a file.
    bool isServer() const { return m_server != nullptr; }
    ServerConnection *server() const { return m_server.get(); }
    // True when opened read-only, or when the file itself cannot be written
    // (the engine then opens it for reading only).
    bool isReadOnly() const { return m_readOnly; }
    QString filePath() const { return m_path; }
    sqlite3 *handle() const { return m_db; }
    void setBusyTimeout(int ms);

    // True when the file at filePath() is no longer the file this connection
    // opened (deleted, moved away or replaced by another file).
    bool fileReplaced() const;

    // A bounded check of the file's pages: "ok", or the first problems found.
    // Stops after about budgetMs milliseconds and then reports "ok" for what
    // it could not reach.
    QString quickCheck(int budgetMs = 3000);

    // A check every write waits for: called before the first statement that
    // could write (and before a transaction begins); it may wait, and throws
    // DbError to refuse the write. The owner is kept alive as long as the
    // gate is set and released by close(). Used by the page check that runs
    // in the background after logon.
    void setWriteGate(std::function<void()> gate, std::shared_ptr<void> owner = {});

    // The engine's local date and time, "yyyy-MM-dd HH:mm:ss".
    QString localTimestamp();

    // Copies every page of this database into the open target database while
    // this one stays open. progress gets pages done and in all and may return
    // false to stop; returns false when stopped. Throws DbError on failure.
    bool backupTo(Database &target, const std::function<bool(int done, int total)> &progress = {});

    // Transactions nest: the outermost is a real transaction, inner ones are
    // savepoints. Depth 0 means no transaction is open.
    int transactionDepth() const { return m_depth; }
    // An action run if the transaction (or savepoint) open now is rolled
    // back; forgotten when the outermost transaction commits. Datasets use it
    // to return to their pending edit when a write they made is undone.
    void onRollback(const void *owner, std::function<void()> action);
    void forgetRollbackActions(const void *owner);

    // Runs a batch of statements separated by semicolons (no parameters).
    void execBatch(const QString &sql);
    qint64 lastInsertRowId() const;
    int changes() const;

    bool tableExists(const QString &table);
    // A table's columns in their order: name, declared type as the schema
    // writes it ("VARCHAR(30)", "BOOLEAN", ...) and place in the primary key
    // (0 when not in it). Empty when there is no such table.
    struct TableColumn {
        QString name;
        QString declared;
        int keyPosition = 0;
    };
    QList<TableColumn> tableColumns(const QString &table);
    // The columns of each unique index of plain columns (no expression, no
    // condition) on a table, the indexes in the order of their names.
    QList<QStringList> uniqueIndexColumns(const QString &table);
    // Whether the schema holds a "table", "index" or "trigger" of that name.
    bool schemaObjectExists(const QString &type, const QString &name);
    bool columnExists(const QString &table, const QString &column);
    QStringList columnNames(const QString &table);

    // The SQLCipher version the engine reports; empty when the engine has no
    // encryption support (then open() refuses to work).
    static QString cipherVersion(sqlite3 *db);

    // Messages for errors whose raw engine text says little to a user.
    static QString friendlyMessage(int code, const QString &engineText);

    [[noreturn]] void throwLastError(const QString &context = {}) const;

private:
    void serverOpened();
    friend class Transaction;
    friend class Query;
    void beforeWrite();
    void execRaw(const QString &sql);
    void beginLevel();
    void commitLevel();
    void rollbackLevel();
    struct RollbackAction {
        int level;
        const void *owner;
        std::function<void()> action;
    };
    sqlite3 *m_db = nullptr;
    std::unique_ptr<ServerConnection> m_server;
    QString m_path;
    bool m_readOnly = false;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    int m_depth = 0;
    QVector<RollbackAction> m_rollbackActions;
    std::function<void()> m_writeGate;
    std::shared_ptr<void> m_writeGateOwner;
};

// A prepared statement with named (":name") or positional parameters.
class Query {
public:
    Query(Database &db, const QString &sql);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    // Text has NUL characters removed: the engine's text functions stop at
    // them, so a stored NUL would hide the rest of the value from width
    // checks and searches.
    void bind(const QString &name, const QVariant &value);
    void bind(int index1, const QVariant &value);
    // Binds every ":name" of the map.
    void bindAll(const QVariantMap &params);
    // Steps to the next row; false at the end.
    bool next();
    // Runs a statement that returns no rows (or ignores them).
    void exec();
    void reset();

    int columnCount() const;
    QString columnName(int i) const;
    int columnIndex(const QString &name) const; // -1 when absent
    QString declaredType(int i) const;
    bool isNull(int i) const;
    // Typed by the column's declared type: BOOLEAN gives bool, DATE a QDate,
    // DATETIME a QDateTime, integers qlonglong, text QString, NULL an invalid
    // QVariant of no type.
    QVariant value(int i) const;
    QVariant value(const QString &name) const;
    QString text(int i) const;
    qint64 integer(int i) const;
    // The stored UTF-8 bytes of a value, valid until the next step; for
    // writers that copy rows out without building texts.
    QByteArrayView utf8(int i) const;
    // True when the value is stored as an integer (not text, real or null).
    bool isIntegerValue(int i) const;

    Database &database() const { return m_db; }

private:
    Database &m_db;
    sqlite3_stmt *m_stmt = nullptr;
    std::unique_ptr<ServerStatement> m_server;
    QString m_sql;
    // Declared types of the result columns, read once per statement.
    mutable QVector<int> m_types;
    void loadTypes() const;
    QVariant serverValue(int i) const;
    QVariant untypedValue(int i) const;
};

// Rolls back unless committed. Transactions nest: inside another one this is
// a savepoint, which commit() releases into the enclosing transaction and
// the destructor rolls back alone. Only the outermost commit writes.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Database &m_db;
    bool m_done = false;
};

// Removes NUL characters from text.
QString StripNul(const QString &text);

// Convenience: first column of the first row, or an invalid QVariant.
QVariant scalar(Database &db, const QString &sql, const QVariantMap &params = {});

} // namespace tolvane
