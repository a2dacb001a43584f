#pragma once
// Thin RAII layer over the SQLCipher C API. Everything particular to the
// embedded engine (keying, type names, error codes, date text) stays in this
// layer and in the schema scripts.

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QStringList>
#include <QVector>
#include <memory>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvane {

// An error raised by the database engine. Carries the engine's message and
// its extended result code.
class DbError : public std::runtime_error {
public:
    DbError(const QString &message, int code = 1);
    const QString &message() const { return m_message; }
    int code() const { return m_code; }
    // True when the code says the database file is gone, unreadable or no
    // longer reachable (as opposed to a constraint or syntax error).
    bool isConnectionClass() const;

private:
    QString m_message;
    int m_code;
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

    // Opens (creating when asked) the database file and keys it with the table
    // password. Throws DbError with a clear message when the file is not a
    // database or the password is wrong.
    void open(const QString &filePath, const QString &key, bool create = false);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString filePath() const { return m_path; }
    sqlite3 *handle() const { return m_db; }

    // Runs a batch of statements separated by semicolons (no parameters).
    void execBatch(const QString &sql);
    qint64 lastInsertRowId() const;
    int changes() const;

    bool tableExists(const QString &table);
    bool columnExists(const QString &table, const QString &column);
    QStringList columnNames(const QString &table);

    // The SQLCipher version the engine reports; empty when the engine has no
    // encryption support (then open() refuses to work).
    static QString cipherVersion(sqlite3 *db);

    // Messages for errors whose raw engine text says little to a user.
    static QString friendlyMessage(int code, const QString &engineText);

    [[noreturn]] void throwLastError(const QString &context = {}) const;

private:
    sqlite3 *m_db = nullptr;
    QString m_path;
};

// A prepared statement with named (":name") or positional parameters.
class Query {
public:
    Query(Database &db, const QString &sql);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    void bind(const QString &name, const QVariant &value);
    void bind(int index1, const QVariant &value);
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
    QString m_sql;
    // Declared types of the result columns, read once per statement.
    mutable QVector<int> m_types;
    void loadTypes() const;
};

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    void commit();

private:
    Database &m_db;
    bool m_done = false;
};

// Convenience: first column of the first row, or an invalid QVariant.
QVariant scalar(Database &db, const QString &sql, const QVariantMap &params = {});

} // namespace tolvane
