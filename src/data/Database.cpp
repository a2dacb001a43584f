#include "data/Database.h"

#include "data/QuickSearchIndex.h"
#include "data/TextMatch.h"

#include <sqlcipher/sqlite3.h>

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

namespace tolvane {

namespace {
constexpr int kBusyTimeoutMs = 5000;
const char *kDateFormat = "yyyy-MM-dd";
const char *kDateTimeFormat = "yyyy-MM-dd HH:mm:ss";
} // namespace

DbError::DbError(const QString &message, int code)
    : std::runtime_error(message.toStdString()), m_message(message), m_code(code)
{
}

bool DbError::isConnectionClass() const
{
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

QString dateToStored(const QDate &d)
{
    return d.isValid() ? d.toString(kDateFormat) : QString();
}

QString dateTimeToStored(const QDateTime &dt)
{
    return dt.isValid() ? dt.toString(kDateTimeFormat) : QString();
}

namespace {
// Reads n digits at pos; -1 when any is not a digit. The stored forms are
// fixed-width ISO texts, so this is all the parsing they need.
int digits(const QChar *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const ushort c = p[i].unicode();
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

QDate parseIsoDate(const QString &s)
{
    if (s.size() < 10 || s.at(4) != QLatin1Char('-') || s.at(7) != QLatin1Char('-'))
        return QDate();
    const QChar *p = s.constData();
    const int y = digits(p, 4), m = digits(p + 5, 2), d = digits(p + 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return QDate();
    return QDate(y, m, d);
}
} // namespace

QDate storedToDate(const QString &s)
{
    // A DATE column may also hold a date-time text written by other code.
    return parseIsoDate(s);
}

QDateTime storedToDateTime(const QString &s)
{
    const QDate d = parseIsoDate(s);
    if (!d.isValid())
        return QDateTime();
    if (s.size() < 19)
        return QDateTime(d, QTime(0, 0));
    const QChar *p = s.constData();
    const int h = digits(p + 11, 2), mi = digits(p + 14, 2), se = digits(p + 17, 2);
    if (h < 0 || mi < 0 || se < 0)
        return QDateTime(d, QTime(0, 0));
    return QDateTime(d, QTime(h, mi, se));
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

QString Database::friendlyMessage(int code, const QString &engineText)
{
    static const QRegularExpression widthRe(QStringLiteral("CHECK constraint failed: width_(\\w+?)_(\\d+)"));
    const auto m = widthRe.match(engineText);
    if (m.hasMatch())
        return QStringLiteral("The value of %1 is too long: at most %2 characters are allowed.")
            .arg(m.captured(1), m.captured(2));
    if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
        return QStringLiteral("Key violation: %1").arg(engineText);
    if ((code & 0xff) == SQLITE_NOTADB)
        return QStringLiteral("The database cannot be opened: the table password is wrong or the file is not a Tolvane database.");
    return engineText;
}

void Database::throwLastError(const QString &context) const
{
    const int code = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_MISUSE;
    const QString raw = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("database is not open");
    QString msg = friendlyMessage(code, raw);
    if (!context.isEmpty() && msg == raw)
        msg = context + ": " + raw;
    throw DbError(msg, code);
}

void Database::open(const QString &filePath, const QString &key, bool create)
{
    close();
    const QFileInfo fi(filePath);
    if (!create && !fi.exists())
        throw DbError(QStringLiteral("The database file %1 does not exist.").arg(filePath), SQLITE_CANTOPEN);
    if (fi.exists() && fi.isDir())
        throw DbError(QStringLiteral("%1 is a folder, not a database file.").arg(filePath), SQLITE_CANTOPEN);

    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(filePath.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString raw = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw DbError(QStringLiteral("Cannot open the database %1: %2").arg(filePath, raw), rc);
    }
    if (cipherVersion(db).isEmpty()) {
        sqlite3_close(db);
        throw DbError(QStringLiteral("The database engine has no encryption support."), SQLITE_MISUSE);
    }
    const QByteArray k = key.toUtf8();
    if (k.isEmpty()) {
        sqlite3_close(db);
        throw DbError(QStringLiteral("No table password is configured."), SQLITE_AUTH);
    }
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
        if ((ext & 0xff) == SQLITE_NOTADB || (ext & 0xff) == SQLITE_CORRUPT)
            throw DbError(QStringLiteral("The database %1 cannot be opened: the table password is wrong or the file is not a Tolvane database.")
                              .arg(filePath),
                          SQLITE_NOTADB);
        throw DbError(QStringLiteral("Cannot open the database %1 (error %2).").arg(filePath).arg(ext), ext);
    }
    m_db = db;
    m_path = fi.absoluteFilePath();
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // A rollback journal is safe on shared folders, where WAL is not.
    execBatch(QStringLiteral("PRAGMA journal_mode=DELETE; PRAGMA foreign_keys=OFF;"));
    // Text comparison ignoring case for all of Unicode, and the quick search.
    RegisterTextFunctions(m_db);
    RegisterQuickSearchFunction(*this);
}

void Database::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Database::execBatch(const QString &sql)
{
    if (!m_db)
        throw DbError(QStringLiteral("The database is not open."), SQLITE_MISUSE);
    char *err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString raw = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_free(err);
        const int code = sqlite3_extended_errcode(m_db);
        throw DbError(friendlyMessage(code, raw), code);
    }
}

qint64 Database::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Database::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

bool Database::tableExists(const QString &table)
{
    Query q(*this, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=:n COLLATE NOCASE"));
    q.bind(QStringLiteral(":n"), table);
    return q.next() && q.integer(0) > 0;
}

QStringList Database::columnNames(const QString &table)
{
    // PRAGMA arguments cannot be bound; the name is checked against the
    // schema first so that no outside text reaches the statement.
    if (!tableExists(table))
        return {};
    QString safe = table;
    safe.replace('"', "\"\"");
    Query q(*this, QStringLiteral("PRAGMA table_info(\"%1\")").arg(safe));
    QStringList cols;
    while (q.next())
        cols << q.text(1);
    return cols;
}

bool Database::columnExists(const QString &table, const QString &column)
{
    return columnNames(table).contains(column, Qt::CaseInsensitive);
}

// ---------------------------------------------------------------- Query

Query::Query(Database &db, const QString &sql) : m_db(db), m_sql(sql)
{
    if (!db.isOpen())
        throw DbError(QStringLiteral("The database is not open."), SQLITE_MISUSE);
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db.handle(), utf8.constData(), utf8.size(), &m_stmt, nullptr) != SQLITE_OK)
        db.throwLastError();
}

Query::~Query()
{
    sqlite3_finalize(m_stmt);
}

void Query::bind(const QString &name, const QVariant &value)
{
    const int idx = sqlite3_bind_parameter_index(m_stmt, name.toUtf8().constData());
    if (idx == 0)
        throw DbError(QStringLiteral("Unknown parameter %1").arg(name), SQLITE_RANGE);
    bind(idx, value);
}

void Query::bind(int i, const QVariant &v)
{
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
            const QByteArray s = v.toString().toUtf8();
            rc = sqlite3_bind_text(m_stmt, i, s.constData(), s.size(), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        m_db.throwLastError();
}

bool Query::next()
{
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

void Query::exec()
{
    while (next()) {
    }
    sqlite3_reset(m_stmt);
}

void Query::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Query::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Query::columnName(int i) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

int Query::columnIndex(const QString &name) const
{
    const int n = columnCount();
    for (int i = 0; i < n; ++i)
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString Query::declaredType(int i) const
{
    const char *t = sqlite3_column_decltype(m_stmt, i);
    return t ? QString::fromUtf8(t) : QString();
}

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
    return sqlite3_column_type(m_stmt, i) == SQLITE_NULL;
}

QString Query::text(int i) const
{
    const unsigned char *t = sqlite3_column_text(m_stmt, i);
    if (!t)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char *>(t), sqlite3_column_bytes(m_stmt, i));
}

qint64 Query::integer(int i) const
{
    return sqlite3_column_int64(m_stmt, i);
}

QByteArrayView Query::utf8(int i) const
{
    const unsigned char *t = sqlite3_column_text(m_stmt, i);
    if (!t)
        return {};
    return QByteArrayView(reinterpret_cast<const char *>(t), sqlite3_column_bytes(m_stmt, i));
}

bool Query::isIntegerValue(int i) const
{
    return sqlite3_column_type(m_stmt, i) == SQLITE_INTEGER;
}

QVariant Query::value(int i) const
{
    const int t = sqlite3_column_type(m_stmt, i);
    if (t == SQLITE_NULL)
        return QVariant();
    if (m_types.isEmpty())
        loadTypes();
    const int ft = m_types.value(i, -1);
    if (ft >= 0) {
        switch (static_cast<FieldType>(ft)) {
        case FieldType::Boolean:
            return QVariant(sqlite3_column_int64(m_stmt, i) != 0);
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
            if (t == SQLITE_INTEGER)
                return QVariant(sqlite3_column_int64(m_stmt, i));
            break;
        case FieldType::Text:
            return QVariant(text(i));
        }
    }
    switch (t) {
    case SQLITE_INTEGER:
        return QVariant(sqlite3_column_int64(m_stmt, i));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, i)),
                                   sqlite3_column_bytes(m_stmt, i)));
    default:
        return QVariant(text(i));
    }
}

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
    m_db.execBatch(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    if (!m_done) {
        try {
            m_db.execBatch(QStringLiteral("ROLLBACK"));
        } catch (...) {
            // The connection may already be gone; nothing more can be done.
        }
    }
}

void Transaction::commit()
{
    m_db.execBatch(QStringLiteral("COMMIT"));
    m_done = true;
}

QVariant scalar(Database &db, const QString &sql, const QVariantMap &params)
{
    Query q(db, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.bind(it.key(), it.value());
    return q.next() ? q.value(0) : QVariant();
}

} // namespace tolvane
