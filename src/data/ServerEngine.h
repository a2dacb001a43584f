#pragma once
// The database server engine (PostgreSQL through libpq) behind Database and
// Query. Statements keep the program's form: named (":name") and positional
// ("?") parameters become the server's numbered ones, quoted names are
// matched as the server stores unquoted ones, and each statement inside a
// transaction runs under a savepoint of its own, so that a failed statement
// leaves the transaction usable as the embedded engine does. Result values
// come back typed by the columns' declared types as the program's schema
// names them (BOOLEAN, DATE, DATETIME are domains on the server).

#include "data/Database.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace tolvane {

// A statement in the server's form.
struct ServerSql {
    QByteArray text;
    // The program's name of each numbered parameter in order ("?" for a
    // positional one).
    QStringList parameters;
    // Every word of the statement, for giving result columns the spelling
    // the statement used (the server reports unquoted names in lower case).
    QStringList words;
};
ServerSql TranslateForServer(const QString &sql);
// The statement with every ORDER BY item placing NULL as the embedded engine
// does: first when ascending, last when descending.
QString OrderNullsAsEmbedded(const QString &sql);

// Throws DbError when a connection string names a password: passwords are
// typed at logon or come from the client library's own password file.
void CheckServerConnectionString(const QString &connection);

// The name and password a user typed at logon; the connection authenticates
// with them instead of the connection string's user.
struct ServerLogin {
    QString user;
    QString password;
};

// The keywords and values libpq is given for a connection string and an
// optional logon: the logon's user and password, and the encryption rules.
// A connection over the network must use TLS (sslmode "require" unless the
// string asks for more; "verify-full" when it names a CA file, sslrootcert)
// and, for a typed password, SCRAM bound to that TLS channel
// (channel_binding "require"). A connection through a local socket needs
// neither.
QList<QPair<QByteArray, QByteArray>> ServerConnectionKeywords(const QString &connection, const ServerLogin *login);

class ServerConnection {
public:
    explicit ServerConnection(const QString &connection, const ServerLogin *login = nullptr);
    ~ServerConnection();
    ServerConnection(const ServerConnection &) = delete;
    ServerConnection &operator=(const ServerConnection &) = delete;

    PGconn *handle() const { return m_conn; }
    // Runs statements without parameters; throws DbError.
    void exec(const QByteArray &sql);
    // Runs a statement with its values under a savepoint of its own, in one
    // exchange with the server; returns the statement's result, or the
    // failure that kept it from running (the caller rolls back to the
    // savepoint after a failure).
    PGresult *execGuarded(const QByteArray &sql, const QVector<const char *> &values);
    // True while a transaction is open on the server.
    bool inTransaction() const;
    // Reconnects when the connection was lost; false when it still cannot
    // reach the server. Only outside a transaction.
    bool ensureConnected();

    // Throws the DbError for a failed result (cleared here) or a lost
    // connection.
    [[noreturn]] void raise(PGresult *failed, const QString &context = {}) const;

    // The declared type name ("BOOLEAN", "DATE", ...) of a table's column by
    // its number; the types are read once per table.
    QString declaredType(unsigned int tableOid, int column);
    // The program's spelling of a column or table name the server reports in
    // lower case.
    static QString programName(const QString &serverName, const QStringList &words);
    // Remembers the spelling of the names a statement that makes tables
    // gives them.
    static void rememberNames(const QString &sql);
    // The program's declared type for a server type name ("tolvane_boolean"
    // is "BOOLEAN", "text" of a known width "VARCHAR(30)", ...).
    static QString declaredTypeName(const QString &serverType, int width = 0);

    // The server's SCRAM-SHA-256 verifier of a password for a role: what the
    // server stores, made here so that the password never travels.
    QByteArray passwordVerifier(const QString &role, const QString &password);

    int changes = 0;
    QString description; // host and database, for messages

private:
    friend class ServerStatement;
    // Whatever is sent next on the connection first has the statement whose
    // rows are still coming keep the rest of them.
    void settle();
    void loadDeclaredTypes(unsigned int tableOid);
    PGconn *m_conn = nullptr;
    QHash<unsigned int, QVector<QString>> m_declared;
    ServerStatement *m_streaming = nullptr; // a read whose rows are still coming
};

// A statement on the server. A read outside a transaction takes its rows as
// the server sends them: the program works on the first rows while the
// server still makes the others, and holds one row at a time instead of the
// whole result. Until they have all come the connection is the read's;
// anything else sent on it first has the read keep the rest of its rows (the
// statement then goes on from them), and a read given up reads the rest to
// the end. A failure after some rows comes after those rows, as on the file.
class ServerStatement {
public:
    ServerStatement(ServerConnection &conn, Database &db, const QString &sql);
    ~ServerStatement();
    ServerStatement(const ServerStatement &) = delete;
    ServerStatement &operator=(const ServerStatement &) = delete;

    int parameterIndex(const QString &name) const; // 1-based; 0 when absent
    int parameterCount() const { return m_sql.parameters.size(); }
    void bind(int index1, const QVariant &value);
    void clearBindings();
    bool next();
    void reset();

    int columnCount() const;
    QString columnName(int i) const;
    QString declaredType(int i) const;
    bool isNull(int i) const;
    QByteArrayView utf8(int i) const;
    bool isInteger(int i) const;
    bool isReal(int i) const;
    bool isBoolean(int i) const;

    // The kind of the server's type of a column, kept from the result, for
    // converting a value already read without asking the result again.
    enum class Kind { Boolean, Integer, Numeric, Real, Other };
    Kind kind(int i) const { return i >= 0 && i < m_kinds.size() ? m_kinds.at(i) : kindOf(typeOf(i)); }

private:
    friend class ServerConnection;
    void run();
    // Sends the read and takes its first row; the rows that follow come
    // through next().
    PGresult *startStream(const QVector<const char *> &values);
    // The connection is needed for something else: the rest of the rows are
    // read and kept in one result that next() goes on through after the row
    // held.
    void keepRest();
    // The rest of the rows are read and dropped, so that the connection is
    // free again.
    void endStream();
    // Ends the read as a finished exchange: the result closing it, then the
    // end of the exchange.
    void closeStream(PGresult *last);
    // The result's column for a column of the statement: the row number a
    // statement did not name is not one of its columns.
    int column(int i) const { return m_columns.value(i, i); }
    // The server's type of a column of the statement.
    unsigned int typeOf(int i) const;
    static Kind kindOf(unsigned int type);
    QVector<int> m_columns;
    QVector<unsigned int> m_types; // by column of the statement
    QVector<Kind> m_kinds;         // by column of the statement
    ServerConnection &m_conn;
    Database &m_db;
    ServerSql m_sql;
    QVector<QByteArray> m_values;
    QVector<bool> m_null;
    PGresult *m_result = nullptr;
    int m_row = -1;
    bool m_ran = false;
    bool m_read = false;      // the statement only reads: its rows are streamed outside a transaction
    bool m_streaming = false; // rows are still coming from the server
    bool m_ahead = false;     // m_result holds the first row, not given yet
    PGresult *m_rest = nullptr;    // the rows after the one held, kept when the connection was needed
    PGresult *m_failure = nullptr; // a failure after the kept rows, reported after them
};

} // namespace tolvane
