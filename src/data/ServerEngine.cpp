/*
 * Runs statements written for the embedded engine on a PostgreSQL server through libpq. The text
 * is rewritten first (parameters, quoted names, place of NULL), then a ServerStatement binds its
 * values as text, runs and steps through the rows, while its ServerConnection holds the session
 * and looks up names and types. Outside a transaction a read streams its rows, and the connection
 * remembers that statement in m_streaming; settle() must make it take in the rest before another
 * command is sent. Inside a transaction a statement runs under its own savepoint and gets its
 * result whole. A failed result goes to raise(), which turns the server's state code into a
 * DbErrorKind.
 */
#include "data/ServerEngine.h"

#include "data/sharedTables.h"

#include <libpq-fe.h>

#include <QDate>
#include <QDateTime>
#include <QMutex>
#include <QRegularExpression>

namespace tolvane {

namespace {
// Type numbers of the server's built-in types the program reads.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

// A busy row or table waits this long before the statement fails as busy,
// as a busy file does on the embedded engine.
constexpr int kLockTimeoutMs = 5000;

// A digit may continue a word but not start one, so ":5" is copied as it stands while ":p5" is a
// parameter.
bool isWordStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Replaces libpq's default handling, which prints the server's notices to standard error.
void noNotices(void *, const char *) {}

// Empty when there is no result or the failure carries no code, as with errors libpq reports
// itself; raise() then goes by the state of the connection.
QString sqlState(const PGresult *r)
{
    const char *s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return s ? QString::fromLatin1(s) : QString();
}

QString field(const PGresult *r, int code)
{
    const char *s = r ? PQresultErrorField(r, code) : nullptr;
    return s ? QString::fromUtf8(s) : QString();
}

// The first two characters of a state are its class. Some classes map as a whole, others only by
// single codes: "57014" (statement cancelled) is Busy, while "57P01" (server shutting down) is
// Unreachable.
DbErrorKind kindOfState(const QString &state)
{
    const QString cls = state.left(2);
    if (cls == QLatin1String("23"))
        return DbErrorKind::Constraint;
    // 55P03 is what a statement gets when the lock_timeout set by the constructor runs out, so a
    // lock held too long is reported like a busy file.
    if (state == QLatin1String("40001") || state == QLatin1String("40P01") || state == QLatin1String("55P03") ||
        state == QLatin1String("55006") || state == QLatin1String("57014"))
        return DbErrorKind::Busy;
    if (cls == QLatin1String("08") || state == QLatin1String("57P01") || state == QLatin1String("57P02") ||
        state == QLatin1String("57P03"))
        return DbErrorKind::Unreachable;
    if (state == QLatin1String("53100"))
        return DbErrorKind::DiskFull;
    // A missing privilege (42501) is reported like a read-only transaction (25006): in both cases
    // the server refuses the change, not the data.
    if (state == QLatin1String("25006") || state == QLatin1String("42501"))
        return DbErrorKind::ReadOnly;
    if (cls == QLatin1String("28") || state == QLatin1String("3D000"))
        return DbErrorKind::CantOpen;
    if (cls == QLatin1String("54") || state == QLatin1String("2201B"))
        return DbErrorKind::TooComplex;
    if (cls == QLatin1String("XX"))
        return DbErrorKind::Corrupt;
    return DbErrorKind::Other;
}
} // namespace

// ---------------------------------------------------------------- statements

QString OrderNullsAsEmbedded(const QString &sql);

// One pass from left to right, copying the text and replacing parameters by $n. "a = :x OR b = :x
// OR c = ?" becomes "a = $1 OR b = $1 OR c = $2" with the parameters ":x" and "?". Literals and
// comments are passed over whole, so a "?" or ":" in them is not taken for a parameter. The words
// found are kept in their own spelling for programName().
ServerSql TranslateForServer(const QString &statement)
{
    // The test only spares a second scan. A hit on a name such as OrderNo does no harm, because
    // the rewriting looks for the whole words ORDER and BY.
    const QString sql = statement.contains(QLatin1String("ORDER"), Qt::CaseInsensitive) ? OrderNullsAsEmbedded(statement)
                                                                                         : statement;
    ServerSql out;
    QString s;
    s.reserve(sql.size() + 16);
    const int n = sql.size();
    // The number given to each named parameter. Numbers start at 1, so the 0 that value() returns
    // for an unknown name means not seen yet.
    QHash<QString, int> numbers;
    for (int i = 0; i < n;) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'')) {
            // A literal, '' standing for a quote.
            int j = i + 1;
            // In 'it''s' the doubled quote is skipped as a pair, so the literal ends at the last
            // quote and not in the middle.
            while (j < n) {
                if (sql.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && sql.at(j + 1) == QLatin1Char('\'')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Without a closing quote j is n, and qMin keeps the copy within the text.
            s += QStringView(sql).mid(i, qMin(n, j + 1) - i);
            i = j + 1;
        } else if (c == QLatin1Char('"')) {
            // The program's schema names are created unquoted, which the
            // server stores in lower case; a quoted name means the same.
            const int j = sql.indexOf(QLatin1Char('"'), i + 1);
            const int end = j < 0 ? n : j;
            const QString name = sql.mid(i + 1, end - i - 1);
            // The spelling is noted before it is lowered; the server's answer names the column in
            // lower case, and this is how the program's spelling is found again.
            out.words << name;
            s += QLatin1Char('"') + name.toLower() + QLatin1Char('"');
            i = end + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            const int j = sql.indexOf(QLatin1Char('\n'), i);
            const int end = j < 0 ? n : j;
            s += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const int j = sql.indexOf(QLatin1String("*/"), i + 2);
            const int end = j < 0 ? n : j + 2;
            s += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            // The two colons of a cast are taken together. Otherwise the second one in "x::text"
            // would start a parameter named ":text".
            s += QLatin1String("::");
            i += 2;
        } else if (c == QLatin1Char(':') && i + 1 < n && isWordStart(sql.at(i + 1))) {
            int j = i + 1;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            // The name keeps its colon, which is the form parameterIndex() looks for.
            const QString name = sql.mid(i, j - i);
            int number = numbers.value(name);
            if (number == 0) {
                out.parameters << name;
                number = out.parameters.size();
                numbers.insert(name, number);
            }
            s += QLatin1Char('$') + QString::number(number);
            i = j;
        } else if (c == QLatin1Char('?')) {
            // Unlike a named parameter, each "?" gets a number of its own: the size of the list
            // after it was added.
            out.parameters << QStringLiteral("?");
            s += QLatin1Char('$') + QString::number(out.parameters.size());
            ++i;
        } else if (isWordStart(c)) {
            int j = i + 1;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            // Keywords land in the list as well as names; they only matter if the server returns a
            // column of that name.
            out.words << sql.mid(i, j - i);
            s += QStringView(sql).mid(i, j - i);
            i = j;
        } else {
            s += c;
            ++i;
        }
    }
    out.text = s.toUtf8();
    return out;
}

namespace {
// Compares without regard to case and as a whole word, so LIMIT is not found in "LIMITS" or
// "row_limit". A position at or past the end gives false, which lets callers pass an index they
// have just moved on.
bool keywordAt(const QString &sql, int i, QLatin1String word)
{
    if (i + word.size() > sql.size() || QStringView(sql).mid(i, word.size()).compare(word, Qt::CaseInsensitive) != 0)
        return false;
    const bool before = i == 0 || !isWordChar(sql.at(i - 1));
    const bool after = i + word.size() == sql.size() || !isWordChar(sql.at(i + word.size()));
    return before && after;
}

// The end of an ORDER BY item's text: "DESC" orders it descending; a given
// NULLS order is kept.
void closeOrderItem(QString &out, qsizetype itemStart)
{
    const QString item = out.mid(itemStart).trimmed();
    if (item.isEmpty() || item.contains(QLatin1String("NULLS"), Qt::CaseInsensitive))
        return;
    // NULL counts as the smallest value in the embedded engine, so it comes first in ascending and
    // last in descending order. "Name" and "Name ASC" get NULLS FIRST, "Name DESC" gets NULLS
    // LAST.
    static const QRegularExpression desc(QStringLiteral("\\bDESC\\s*$"), QRegularExpression::CaseInsensitiveOption);
    // Trailing blanks stay after the addition.
    qsizetype end = out.size();
    // Stepping back over the blanks keeps the one before a following LIMIT, so the added words do
    // not run into it.
    while (end > itemStart && out.at(end - 1).isSpace())
        --end;
    out.insert(end, desc.match(item).hasMatch() ? QLatin1String(" NULLS LAST") : QLatin1String(" NULLS FIRST"));
}
} // namespace

// Copies the text while keeping a stack of the ORDER BY lists now open, and completes an item
// where it ends. "ORDER BY b, c DESC LIMIT 5" becomes "ORDER BY b NULLS FIRST, c DESC NULLS LAST
// LIMIT 5".
QString OrderNullsAsEmbedded(const QString &sql)
{
    // The embedded engine puts NULL before every value; the server after.
    // Each item of an ORDER BY gets the embedded engine's place for NULL.
    QString out;
    out.reserve(sql.size() + 32);
    const int n = sql.size();
    // For each open ORDER BY: its parenthesis depth and where its item began.
    struct Open {
        int depth;
        // A position in the output, not in the input: earlier additions have already shifted the
        // two against each other.
        qsizetype itemStart;
    };
    QVector<Open> open;
    int depth = 0;
    for (int i = 0; i < n;) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = i + 1;
            // A doubled quote needs no case of its own here: 'it''s' is copied as two literals
            // side by side, which gives the same text.
            while (j < n && sql.at(j) != c)
                ++j;
            out += QStringView(sql).mid(i, qMin(n, j + 1) - i);
            i = j + 1;
            continue;
        }
        // The depth must match, so the comma or LIMIT of an inner bracket does not end an outer
        // item. The test stands before the depth is changed below: in "OVER (ORDER BY x)" the list
        // was opened at depth 1, and the closing bracket is met while the depth is still 1.
        const bool ends = !open.isEmpty() && open.last().depth == depth &&
                          (c == QLatin1Char(')') || c == QLatin1Char(';') || keywordAt(sql, i, QLatin1String("LIMIT")) ||
                           keywordAt(sql, i, QLatin1String("OFFSET")) || keywordAt(sql, i, QLatin1String("UNION")));
        if (ends) {
            closeOrderItem(out, open.last().itemStart);
            open.removeLast();
        }
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            // The bracket itself is copied at the foot of the loop, after the addition made above.
            --depth;
        } else if (c == QLatin1Char(',') && !open.isEmpty() && open.last().depth == depth) {
            // A comma at the list's own depth separates items; the one in "coalesce(a, b)" lies a
            // level deeper and is copied as plain text.
            closeOrderItem(out, open.last().itemStart);
            out += c;
            open.last().itemStart = out.size();
            ++i;
            continue;
        } else if (keywordAt(sql, i, QLatin1String("ORDER"))) {
            int j = i + 5;
            while (j < n && sql.at(j).isSpace())
                ++j;
            // ORDER without BY after it falls through and is copied letter by letter like other
            // text.
            if (keywordAt(sql, j, QLatin1String("BY"))) {
                out += QStringView(sql).mid(i, j + 2 - i);
                i = j + 2;
                // The item starts right after BY, at the present end of the output, with its
                // leading blank included.
                open.append({depth, out.size()});
                continue;
            }
        }
        out += c;
        ++i;
    }
    // The end of the text also ends an item, as in a statement that closes with its ORDER BY.
    while (!open.isEmpty()) {
        closeOrderItem(out, open.last().itemStart);
        open.removeLast();
    }
    return out;
}

// Throws CantOpen when the text cannot be parsed or holds a password that is not blank. libpq's
// own parser is used, so a password inside a connection URI is found as well as one written
// "password=...".
void CheckServerConnectionString(const QString &connection)
{
    char *err = nullptr;
    PQconninfoOption *options = PQconninfoParse(connection.toUtf8().constData(), &err);
    if (!options) {
        // libpq may leave no message when memory ran out, hence the substitute. The text is copied
        // before the message is freed.
        const QString why = err ? QString::fromUtf8(err).trimmed() : QStringLiteral("out of memory");
        PQfreemem(err);
        throw DbError(QStringLiteral("The database server setting [VELM] DatabaseServer cannot be read: %1").arg(why),
                      DbErrorKind::CantOpen);
    }
    bool password = false;
    // The array ends with an entry whose keyword is null.
    for (PQconninfoOption *o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            password = true;
    // Freed before the exception below, which would otherwise leak the options.
    PQconninfoFree(options);
    if (password)
        throw DbError(QStringLiteral("The database server setting [VELM] DatabaseServer holds a password. Passwords are "
                                     "not kept in the settings file: remove it from the setting; the password is typed "
                                     "at logon or kept in the user's own password file of the database client."),
                      DbErrorKind::CantOpen);
}

// ---------------------------------------------------------------- connection

QList<QPair<QByteArray, QByteArray>> ServerConnectionKeywords(const QString &connection, const ServerLogin *login)
{
    // Takes the settings given in the text, raises the encryption mode for a network host and puts
    // in the login. A text that cannot be parsed gives an empty list; the constructor runs
    // CheckServerConnectionString first, so there it has already thrown.
    QList<QPair<QByteArray, QByteArray>> keywords;
    char *err = nullptr;
    PQconninfoOption *options = PQconninfoParse(connection.toUtf8().constData(), &err);
    if (!options) {
        PQfreemem(err);
        return keywords;
    }
    QByteArray host, sslmode, rootcert;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        // Options not given are left out, so that libpq still fills them from its environment
        // variables and defaults.
        if (!o->val || !*o->val)
            continue;
        keywords << qMakePair(QByteArray(o->keyword), QByteArray(o->val));
        if (qstrcmp(o->keyword, "host") == 0)
            host = o->val;
        else if (qstrcmp(o->keyword, "sslmode") == 0)
            sslmode = o->val;
        else if (qstrcmp(o->keyword, "sslrootcert") == 0)
            rootcert = o->val;
    }
    PQconninfoFree(options);
    // libpq takes the host from PGHOST when the text names none, so the test for a network host
    // has to look there too. The host is not added to the keywords.
    if (host.isEmpty())
        host = qgetenv("PGHOST");
    // No host, or a folder, is the local socket; anything else goes over the
    // network.
    const bool network = !host.isEmpty() && !host.startsWith('/') && !host.startsWith('@');
    // Replaces the value of a key already in the list, so that a key is not listed twice.
    auto set = [&](const QByteArray &key, const QByteArray &value) {
        for (auto &k : keywords)
            if (k.first == key) {
                k.second = value;
                return;
            }
        keywords << qMakePair(key, value);
    };
    if (network) {
        // A root certificate raises any lower mode to verify-full, which also checks the host
        // name. Without one, a mode that allows plain text becomes require: "host=db1
        // sslmode=prefer" connects with require, and with sslrootcert added it connects with
        // verify-full. A given verify-full stays.
        const bool weak = sslmode.isEmpty() || sslmode == "disable" || sslmode == "allow" || sslmode == "prefer";
        if (!rootcert.isEmpty() && (weak || sslmode == "require" || sslmode == "verify-ca"))
            set("sslmode", "verify-full");
        else if (weak)
            set("sslmode", "require");
        // Binds the password exchange to the encrypted connection; a server that cannot do this
        // refuses the logon instead of falling back.
        if (login)
            set("channel_binding", "require");
    }
    // The typed name and password replace what the text says about the user.
    if (login) {
        set("user", login->user.toUtf8());
        set("password", login->password.toUtf8());
    }
    return keywords;
}

// Either ends with a working session or throws a DbError with the connection closed again. With a
// login, a refused name or password is LogonRefused, which a caller can tell from a server that
// cannot be reached.
ServerConnection::ServerConnection(const QString &connection, const ServerLogin *login)
{
    CheckServerConnectionString(connection);
    const QList<QPair<QByteArray, QByteArray>> keywords = ServerConnectionKeywords(connection, login);
    // These arrays only point into keywords, so that list must stay alive and unchanged until the
    // connect call returns.
    std::vector<const char *> keys, values;
    for (const auto &k : keywords) {
        keys.push_back(k.first.constData());
        values.push_back(k.second.constData());
    }
    // libpq finds the end of both lists by this null entry.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The 0 keeps libpq from reading a dbname value as a further connection string.
    m_conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        // The message belongs to the connection and is copied before PQfinish frees it.
        const QString why = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QStringLiteral("out of memory");
        PQfinish(m_conn);
        // The destructor does not run for a constructor that throws, so the connection has to be
        // closed here.
        m_conn = nullptr;
        // A refused name or password (or an unknown role) is the logon's
        // failure; a refusal of the encryption or anything else is the
        // connection's.
        const bool refused = login && (why.contains(QLatin1String("password authentication failed")) ||
                                       (why.contains(QLatin1String("role \"")) && why.contains(QLatin1String("does not exist"))) ||
                                       why.contains(QLatin1String("password is required")) ||
                                       why.contains(QLatin1String("no password supplied")));
        // Without a login a password failure is CantOpen, since nobody typed a password that could
        // be corrected; a message that mentions neither word is Unreachable.
        const bool auth = why.contains(QLatin1String("authentication")) || why.contains(QLatin1String("password"));
        throw DbError(QStringLiteral("The database server cannot be reached: %1").arg(why),
                      refused ? DbErrorKind::LogonRefused : auth ? DbErrorKind::CantOpen : DbErrorKind::Unreachable);
    }
    PQsetNoticeProcessor(m_conn, &noNotices, nullptr);
    description = QStringLiteral("%1 on %2").arg(QString::fromUtf8(PQdb(m_conn)),
                                                  QString::fromUtf8(PQhost(m_conn) ? PQhost(m_conn) : ""));
    // Texts travel as UTF-8; dates are the program's own texts; a lock held
    // by another session is waited for as long as the embedded engine waits
    // for a busy file.
    exec(QStringLiteral("SET client_encoding = 'UTF8'; SET standard_conforming_strings = on; "
                        "SET lock_timeout = %1")
             .arg(kLockTimeoutMs)
             .toUtf8());
}

// The verifier is computed on this side, so a statement that sets a password need not carry its
// clear text. Because the method is named, libpq does not have to ask the server for it, and a
// streaming read is left undisturbed. Throws when libpq returns nothing.
QByteArray ServerConnection::passwordVerifier(const QString &role, const QString &password)
{
    char *v = PQencryptPasswordConn(m_conn, password.toUtf8().constData(), role.toUtf8().constData(), "scram-sha-256");
    if (!v)
        throw DbError(QStringLiteral("The password could not be prepared for the server: %1")
                          .arg(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()));
    const QByteArray out(v);
    PQfreemem(v);
    return out;
}

// Clearing the statement's flag keeps its endStream() from reading from a connection that is
// already closed.
ServerConnection::~ServerConnection()
{
    // A read whose rows are still coming ends with the connection.
    if (m_streaming)
        m_streaming->m_streaming = false;
    PQfinish(m_conn);
}

// To be called before another command goes out: libpq runs one command at a time on a connection,
// and the unread rows of the streaming read would be lost or the new command refused. Does nothing
// when no read is streaming.
void ServerConnection::settle()
{
    if (ServerStatement *s = m_streaming) {
        m_streaming = nullptr;
        s->keepRest();
    }
}

// Does not return: it throws, and it frees the failed result first, so the caller must not use or
// clear that result afterwards. A null result is accepted; the text then comes from the
// connection.
void ServerConnection::raise(PGresult *failed, const QString &context) const
{
    const QString state = sqlState(failed);
    QString text = field(failed, PG_DIAG_MESSAGE_PRIMARY);
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    const QString constraint = field(failed, PG_DIAG_CONSTRAINT_NAME);
    PQclear(failed);
    // A failure without a state code did not come as an error from the server; if the connection
    // is down as well, that is the reason reported.
    DbErrorKind kind = state.isEmpty() ? DbErrorKind::Other : kindOfState(state);
    if (state.isEmpty() && PQstatus(m_conn) != CONNECTION_OK)
        kind = DbErrorKind::Unreachable;
    QString message = text;
    // Width limits are constraints whose name carries the column and the limit:
    // "width_last_name_40" gives "last_name" and "40", and the message names the column in the
    // program's spelling. This test comes first, so the user reads the limit and not the server's
    // text; the kind still follows from the state code.
    static const QRegularExpression widthRe(QStringLiteral("^width_(\\w+?)_(\\d+)$"));
    const auto width = widthRe.match(constraint);
    if (width.hasMatch())
        message = QStringLiteral("The value of %1 is too long: at most %2 characters are allowed.")
                      .arg(ServerConnection::programName(width.captured(1), {}), width.captured(2));
    else if (state == QLatin1String("23505"))
        message = QStringLiteral("Key violation: %1").arg(text);
    else if (kind == DbErrorKind::Unreachable)
        message = QStringLiteral("The database server cannot be reached: %1").arg(text);
    else if (!context.isEmpty())
        message = context + QStringLiteral(": ") + text;
    throw DbError(message, kind);
}

// For text without parameters. Several statements may stand in it, separated by semicolons, as in
// the constructor's settings; rows that come back are dropped.
void ServerConnection::exec(const QByteArray &sql)
{
    settle();
    PGresult *r = PQexec(m_conn, sql.constData());
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        if (qEnvironmentVariableIsSet("TOLVANE_DEBUG_SQL"))
            qWarning("server batch failed: %s", sql.left(2000).constData());
        raise(r);
    }
    PQclear(r);
}

// Needs an open transaction, as a savepoint is refused outside one. The caller owns the result and
// must clear it. After a failed statement the savepoint is still set, and run() rolls back to it.
PGresult *ServerConnection::execGuarded(const QByteArray &sql, const QVector<const char *> &values)
{
    // The savepoint, the statement and the savepoint's release go to the
    // server together and come back together: one round trip instead of
    // three. When the statement fails the server skips the release, and the
    // statement's own result (its error) is what the caller gets.
    settle();
    PGconn *c = m_conn;
    // The made-up failed result lets run() treat this like a statement the server refused.
    if (!PQenterPipelineMode(c))
        return PQmakeEmptyPGresult(c, PGRES_FATAL_ERROR);
    const bool sent = PQsendQueryParams(c, "SAVEPOINT tolvane_statement", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
                      PQsendQueryParams(c, sql.constData(), static_cast<int>(values.size()), nullptr, values.constData(),
                                        nullptr, nullptr, 0) &&
                      PQsendQueryParams(c, "RELEASE SAVEPOINT tolvane_statement", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
                      PQpipelineSync(c);
    // In order: the savepoint, the statement, the release.
    PGresult *results[3] = {nullptr, nullptr, nullptr};
    bool synced = false;
    if (sent) {
        // Each command's result is followed by a null; the sync closes the lot.
        for (int k = 0; k < 3; ++k) {
            // No result where one is due means the exchange broke; the slots after it stay null
            // and count as failed below.
            results[k] = PQgetResult(c);
            if (!results[k])
                break;
            PGresult *end = PQgetResult(c);
            if (end)
                PQclear(end); // never more than one result per command here
        }
        PGresult *sync = PQgetResult(c);
        synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
        PQclear(sync);
    }
    // libpq leaves pipeline mode only when the results and the sync have been read, hence the
    // place after the loop.
    PQexitPipelineMode(c);
    // A command skipped after an earlier failure has a status of its own and counts as failed too.
    // A bad statement gives success, error, skipped; the search from 0 then stops at 1, the real
    // error.
    auto failed = [](PGresult *x) {
        const ExecStatusType st = PQresultStatus(x);
        return !x || (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK);
    };
    // The first failure is the one to report: the savepoint's, or else the
    // statement's; a release refused after the statement succeeded, or a
    // broken exchange, likewise.
    int report = -1;
    for (int k = 0; k < 3 && report < 0; ++k)
        if (failed(results[k]))
            report = k;
    if (report < 0 && !synced)
        report = 2;
    if (report < 0) {
        PQclear(results[0]);
        PQclear(results[2]);
        return results[1];
    }
    // An empty slot is replaced by a failed result, so the caller has something to read and clear.
    PGresult *answer = results[report] ? results[report] : PQmakeEmptyPGresult(c, PGRES_FATAL_ERROR);
    for (int k = 0; k < 3; ++k)
        if (results[k] != answer)
            PQclear(results[k]);
    return answer;
}

bool ServerConnection::inTransaction() const
{
    // A read streams only outside a transaction, and a transaction begun
    // meanwhile has it keep its rows first.
    if (m_streaming)
        return false;
    // A streaming read shows as active, which is why it is ruled out first. A failed transaction
    // still counts, as it has to be ended; a broken connection counts as none, so run() goes on to
    // reconnect.
    const PGTransactionStatusType t = PQtransactionStatus(m_conn);
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
}

// Goes by the last known state and sends nothing while that is good. A connection the server has
// just dropped is thus noticed by the statement that fails on it, and the next one reconnects.
// run() calls this only outside a transaction, because a new session would have lost the
// transaction's earlier statements.
bool ServerConnection::ensureConnected()
{
    if (PQstatus(m_conn) == CONNECTION_OK)
        return true;
    settle();
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        return false;
    // The types are kept by the server's table numbers, which need not be the same after a
    // reconnect.
    m_declared.clear();
    try {
        // A reconnect begins a fresh session, so the encoding and the lock wait have to be set
        // again.
        exec(QStringLiteral("SET client_encoding = 'UTF8'; SET lock_timeout = %1").arg(kLockTimeoutMs).toUtf8());
    } catch (const DbError &) {
        return false;
    }
    return true;
}

// Columns count from 1 as on the server, so place 0 of each list stays unused: column 3 needs a
// list of at least 4 places. A type that cannot be found is an empty text.
QString ServerConnection::declaredType(unsigned int tableOid, int column)
{
    const auto it = m_declared.constFind(tableOid);
    if (it != m_declared.cend() && column < it->size())
        return it->value(column);
    // A table not known yet, or a column added since its types were read.
    loadDeclaredTypes(tableOid);
    // Taken after the loading, which inserts into the same hash and could move its entries. A
    // table still unknown gets an entry here.
    QVector<QString> &types = m_declared[tableOid];
    if (column >= types.size())
        types.resize(column + 1); // looked for once, not at every value
    return types.value(column);
}

void ServerConnection::loadDeclaredTypes(unsigned int tableOid)
{
    // The table asked for and every table and view of the program's schema,
    // in one exchange: a read that streams its rows then seldom has to keep
    // them for a look-up of its column types.
    settle();
    // Kept in a variable because the values array below only points to its bytes.
    const QByteArray oid = QByteArray::number(tableOid);
    const char *values[] = {oid.constData()};
    // The limit to positive numbers leaves out the server's system columns. If the query fails
    // nothing is stored, and the types read as empty.
    PGresult *r = PQexecParams(m_conn,
                               "SELECT a.attrelid, a.attnum, t.typname FROM pg_attribute a "
                               "JOIN pg_type t ON t.oid = a.atttypid JOIN pg_class c ON c.oid = a.attrelid "
                               "WHERE a.attnum > 0 AND (a.attrelid = $1::oid OR (c.relkind IN ('r', 'p', 'v', 'm') "
                               "AND c.relnamespace = (SELECT n.oid FROM pg_namespace n "
                               "WHERE n.nspname = current_schema())))",
                               1, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
        QHash<unsigned int, QVector<QString>> read;
        for (int row = 0; row < PQntuples(r); ++row) {
            const unsigned int table = QByteArray(PQgetvalue(r, row, 0)).toUInt();
            const int num = QByteArray(PQgetvalue(r, row, 1)).toInt();
            QVector<QString> &types = read[table];
            // The rows come in no set order, and dropped columns leave gaps in the numbers, so the
            // list grows as needed and a gap stays empty.
            if (num >= types.size())
                types.resize(num + 1);
            types[num] = declaredTypeName(QString::fromUtf8(PQgetvalue(r, row, 2)));
        }
        for (auto t = read.cbegin(); t != read.cend(); ++t)
            m_declared.insert(t.key(), t.value());
    }
    PQclear(r);
}

// Gives the server's types the names used on the embedded engine. Both int4 and int8 are INTEGER,
// "varchar" with width 30 is "VARCHAR(30)" and with width 0 plain "VARCHAR"; a type not listed
// gives an empty text.
QString ServerConnection::declaredTypeName(const QString &type, int width)
{
    if (type == QLatin1String("tolvane_boolean"))
        return QStringLiteral("BOOLEAN");
    if (type == QLatin1String("tolvane_date"))
        return QStringLiteral("DATE");
    if (type == QLatin1String("tolvane_datetime"))
        return QStringLiteral("DATETIME");
    if (type == QLatin1String("int2"))
        return QStringLiteral("SMALLINT");
    if (type == QLatin1String("int4") || type == QLatin1String("int8"))
        return QStringLiteral("INTEGER");
    if (type == QLatin1String("float4") || type == QLatin1String("float8") || type == QLatin1String("numeric"))
        return QStringLiteral("REAL");
    if (type == QLatin1String("text") || type == QLatin1String("varchar") || type == QLatin1String("bpchar"))
        return width > 0 ? QStringLiteral("VARCHAR(%1)").arg(width) : QStringLiteral("VARCHAR");
    return {};
}

namespace {
// Names of tables and columns made by this program's statements, in the
// spelling the statements gave them (the server keeps them in lower case).
QHash<QString, QString> &madeNames()
{
    // Shared by the connections of the process; hold madeNamesMutex while using it.
    static QHash<QString, QString> names;
    return names;
}
QMutex madeNamesMutex;
} // namespace

// After "CREATE TABLE PickList (ItemName VARCHAR(30))" the server's "itemname" is found again as
// "ItemName". A later statement that spells a name differently replaces the earlier spelling.
void ServerConnection::rememberNames(const QString &sql)
{
    // Only the table statements' own text, from CREATE TABLE to the end of
    // its column list: a batch may also hold functions, whose keywords
    // ("SECURITY DEFINER", say) must not become the spelling of a column.
    QStringList made;
    for (qsizetype at = sql.indexOf(QLatin1String("CREATE TABLE"), 0, Qt::CaseInsensitive); at >= 0;
         at = sql.indexOf(QLatin1String("CREATE TABLE"), at + 1, Qt::CaseInsensitive)) {
        qsizetype i = sql.indexOf(QLatin1Char('('), at);
        if (i < 0)
            break;
        // Counting brackets carries the scan past the one that closes VARCHAR(30), and brackets
        // inside quotes are not counted. A null quote character means outside quotes.
        int depth = 0;
        QChar quote;
        for (; i < sql.size(); ++i) {
            const QChar c = sql.at(i);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quote = c;
            } else if (c == QLatin1Char('(')) {
                ++depth;
            } else if (c == QLatin1Char(')') && --depth == 0) {
                break;
            }
        }
        // When the list is not closed, i is the size of the text and the piece runs to its end.
        made << sql.mid(at, i - at + 1);
    }
    if (made.isEmpty())
        return;
    // The translation serves only to split the text into words; the rewritten text is not used.
    // The separator keeps the words of neighbouring statements apart.
    const ServerSql s = TranslateForServer(made.join(QLatin1String(";\n")));
    QMutexLocker lock(&madeNamesMutex);
    // A word that is already in lower case needs no entry, since the server returns it in the same
    // form.
    for (const QString &w : s.words)
        if (w != w.toLower())
            madeNames().insert(w.toLower(), w);
}

// Looks in the statement's own words first, so that a result column is named as the statement
// wrote it, aliases included. Then come the tables made by this program, then the built-in schema;
// a name found nowhere is returned as the server gave it.
QString ServerConnection::programName(const QString &serverName, const QStringList &words)
{
    for (const QString &w : words)
        if (w.compare(serverName, Qt::CaseInsensitive) == 0)
            return w;
    {
        QMutexLocker lock(&madeNamesMutex);
        const auto it = madeNames().constFind(serverName.toLower());
        if (it != madeNames().constEnd())
            return *it;
    }
    // Built once at the first need. Where two tables spell a column differently, the one later in
    // the schema counts.
    static const QHash<QString, QString> schemaNames = [] {
        QHash<QString, QString> h;
        for (const auto &t : SchemaTables()) {
            h.insert(t.name.toLower(), t.name);
            for (const auto &c : t.columns)
                h.insert(c.name.toLower(), c.name);
        }
        return h;
    }();
    return schemaNames.value(serverName.toLower(), serverName);
}

// ---------------------------------------------------------------- statement

ServerStatement::ServerStatement(ServerConnection &conn, Database &db, const QString &sql)
    : m_conn(conn), m_db(db), m_sql(TranslateForServer(sql))
{
    // Parameters start as NULL, so one that was not bound is sent as NULL, as on the embedded
    // engine.
    m_values.resize(m_sql.parameters.size());
    m_null.fill(true, m_sql.parameters.size());
    // Seven characters are enough for the word and the one after it: "SELECT*" is a read,
    // "SELECTED" is not. Statements that start otherwise, such as WITH, are not streamed but
    // fetched whole.
    const QByteArray first = m_sql.text.trimmed().left(7).toUpper();
    for (const char *word : {"SELECT", "VALUES"})
        if (first.startsWith(word) && (first.size() == 6 || !isWordChar(QLatin1Char(first.at(6)))))
            m_read = true;
}

ServerStatement::~ServerStatement()
{
    endStream();
    PQclear(m_result);
    PQclear(m_rest);
    PQclear(m_failure);
}

// Takes the name with or without its colon. An unknown name gives 0, which bind() refuses as out
// of range.
int ServerStatement::parameterIndex(const QString &name) const
{
    const QString n = name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
    return static_cast<int>(m_sql.parameters.indexOf(n)) + 1;
}

// Positions count from 1. Values go to the server as text, and the server works out their types
// from the statement. For NULL only the flag is set; older bytes stay behind unused.
void ServerStatement::bind(int index1, const QVariant &v)
{
    if (index1 < 1 || index1 > m_values.size())
        throw DbError(QStringLiteral("Parameter %1 is out of range").arg(index1));
    const int i = index1 - 1;
    m_null[i] = !v.isValid() || v.isNull();
    if (m_null[i])
        return;
    switch (v.typeId()) {
    case QMetaType::Bool:
        // The server reads "1" and "0" as a boolean as well as a number.
        m_values[i] = v.toBool() ? "1" : "0";
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        // Seventeen digits are enough to bring a double back exactly.
        m_values[i] = QByteArray::number(v.toDouble(), 'g', 17);
        break;
    case QMetaType::QDate:
        m_values[i] = dateToStored(v.toDate()).toUtf8();
        m_null[i] = !v.toDate().isValid();
        break;
    case QMetaType::QDateTime:
        m_values[i] = dateTimeToStored(v.toDateTime()).toUtf8();
        m_null[i] = !v.toDateTime().isValid();
        break;
    default:
        // The value travels as a zero-terminated string, so a zero character inside it would cut
        // it short.
        m_values[i] = StripNul(v.toString()).toUtf8();
    }
}

// The old bytes may stay, as a value whose null flag is set is not sent.
void ServerStatement::clearBindings()
{
    m_null.fill(true);
}

// Ends with m_result set and no row delivered yet, or throws. The present bindings are used, so a
// statement can be run again with new values.
void ServerStatement::run()
{
    // The statement's own unread rows are dropped here; otherwise settle() below would collect
    // them for nothing.
    endStream();
    PQclear(m_result);
    m_result = nullptr;
    PQclear(m_rest);
    m_rest = nullptr;
    PQclear(m_failure);
    m_failure = nullptr;
    m_row = -1;
    m_ran = true;
    m_ahead = false;
    m_conn.settle();
    if (!m_conn.inTransaction() && !m_conn.ensureConnected())
        throw DbError(QStringLiteral("The database server cannot be reached: %1")
                          .arg(QString::fromUtf8(PQerrorMessage(m_conn.handle())).trimmed()),
                      DbErrorKind::Unreachable);
    // A null pointer is NULL to the server, while an empty text has a valid pointer and stays an
    // empty text.
    QVector<const char *> values(m_values.size());
    for (int i = 0; i < m_values.size(); ++i)
        values[i] = m_null[i] ? nullptr : m_values[i].constData();
    // Inside a transaction a failed statement would spoil the whole
    // transaction on the server; under its own savepoint it fails alone.
    const bool guarded = m_conn.inTransaction();
    // A read may stream only outside a transaction: under a savepoint the release has to follow in
    // the same exchange, and that needs the whole result.
    PGresult *r = guarded  ? m_conn.execGuarded(m_sql.text, values)
                  : m_read ? startStream(values)
                           : PQexecParams(m_conn.handle(), m_sql.text.constData(), static_cast<int>(values.size()),
                                          nullptr, values.constData(), nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK && st != PGRES_SINGLE_TUPLE) {
        // Rolling back to a savepoint leaves it set, so it is released as well. An error here is
        // passed over, because the statement's own failure is the one to report.
        if (guarded && PQstatus(m_conn.handle()) == CONNECTION_OK) {
            try {
                m_conn.exec("ROLLBACK TO SAVEPOINT tolvane_statement; RELEASE SAVEPOINT tolvane_statement");
            } catch (...) {
            }
        }
        // Makes the next step run the statement afresh instead of looking for rows of a failed
        // run.
        m_ran = false;
        if (qEnvironmentVariableIsSet("TOLVANE_DEBUG_SQL"))
            qWarning("server statement failed: %s", m_sql.text.constData());
        m_conn.raise(r);
    }
    // A streaming read learns its count only with its last result; closeStream() sets it then. A
    // command that reports no count gives 0.
    if (!m_streaming) {
        const char *tuples = PQcmdTuples(r);
        m_conn.changes = (tuples && *tuples) ? QByteArray(tuples).toInt() : 0;
    }
    m_result = r;
    m_columns.clear();
    m_types.clear();
    m_kinds.clear();
    // The row number column stays out of sight unless the statement names it, as with SELECT * on
    // the embedded engine. With server columns rowid, Name and City, m_columns holds 1 and 2, so
    // the program's column 0 is Name.
    const bool namesRowNumber = m_sql.words.contains(QStringLiteral("rowid"), Qt::CaseInsensitive);
    for (int i = 0; i < PQnfields(r); ++i)
        if (namesRowNumber || qstrcmp(PQfname(r, i), "rowid") != 0) {
            m_columns << i;
            m_types << PQftype(r, i);
            m_kinds << kindOf(PQftype(r, i));
        }
}

// Sends the statement and waits for its first result, which the caller owns. If that is a row, the
// statement is now streaming and m_ahead marks the row as held but not yet delivered. Null means
// that sending failed.
PGresult *ServerStatement::startStream(const QVector<const char *> &values)
{
    PGconn *c = m_conn.handle();
    if (!PQsendQueryParams(c, m_sql.text.constData(), static_cast<int>(values.size()), nullptr, values.constData(),
                           nullptr, nullptr, 0))
        return nullptr; // the connection's message says why
    // Has an effect only between sending and the first result, so nothing may come between these
    // lines.
    PQsetSingleRowMode(c);
    PGresult *first = PQgetResult(c);
    if (PQresultStatus(first) == PGRES_SINGLE_TUPLE) {
        m_streaming = true;
        m_ahead = true;
        m_conn.m_streaming = this;
        return first;
    }
    // No row, or a failure before the first: the exchange ends here.
    while (PGresult *more = PQgetResult(c))
        PQclear(more);
    // For a read without rows this is the ordinary empty result, and run() goes on as with a
    // result fetched whole.
    return first;
}

// Takes over the last result of a stream. A good one carries the row count; a bad or missing one
// is kept in m_failure, so that next() can first deliver the rows that came before it.
void ServerStatement::closeStream(PGresult *last)
{
    m_streaming = false;
    if (m_conn.m_streaming == this)
        m_conn.m_streaming = nullptr;
    PGconn *c = m_conn.handle();
    if (PQresultStatus(last) == PGRES_TUPLES_OK) {
        const char *tuples = PQcmdTuples(last);
        m_conn.changes = (tuples && *tuples) ? QByteArray(tuples).toInt() : 0;
        PQclear(last);
    } else {
        PQclear(m_failure);
        m_failure = last ? last : PQmakeEmptyPGresult(c, PGRES_FATAL_ERROR);
    }
    // To libpq the command is over only when a null result has been read; until then it refuses
    // another one.
    while (PGresult *more = PQgetResult(c))
        PQclear(more);
}

// Called through settle() when another command needs the connection. next() later goes on from
// m_rest as if nothing had happened.
void ServerStatement::keepRest()
{
    PGconn *c = m_conn.handle();
    // The rows after the one held, in one result; the row held stays where
    // it is, so that what was read of it stays valid.
    PGresult *kept = PQcopyResult(m_result, PG_COPYRES_ATTRS);
    const int fields = PQnfields(m_result);
    int row = 0;
    PGresult *r = nullptr;
    // Leaves the loop with the stream's closing result in r, which goes to closeStream() below.
    while (PQresultStatus(r = PQgetResult(c)) == PGRES_SINGLE_TUPLE) {
        for (int f = 0; kept && f < fields; ++f) {
            const bool null = PQgetisnull(r, 0, f);
            // PQsetvalue adds a row when the row number equals the rows so far. Length -1 stands
            // for NULL, so an empty text with length 0 stays distinct from it.
            if (!PQsetvalue(kept, row, f, null ? nullptr : PQgetvalue(r, 0, f), null ? -1 : PQgetlength(r, 0, f))) {
                PQclear(kept);
                kept = nullptr;
            }
        }
        ++row;
        PQclear(r);
    }
    if (!kept) {
        // Out of memory: the rest is read to the end and dropped, and the
        // read fails after the row it holds.
        PQclear(r);
        closeStream(PQmakeEmptyPGresult(c, PGRES_FATAL_ERROR));
        return;
    }
    closeStream(r);
    m_rest = kept;
}

// Abandons a stream: the remaining rows are received and dropped, and an error among them is
// dropped too. The read is not cancelled on the server.
void ServerStatement::endStream()
{
    if (!m_streaming)
        return;
    m_streaming = false;
    m_ahead = false;
    if (m_conn.m_streaming == this)
        m_conn.m_streaming = nullptr;
    while (PGresult *r = PQgetResult(m_conn.handle()))
        PQclear(r);
}

// The first call runs the statement. With two streamed rows, run() already holds row one, the
// second call fetches row two, and the third meets the closing result and returns false.
bool ServerStatement::next()
{
    if (!m_ran)
        run();
    // Tested before the stream and the kept rest: if another command settled this read before its
    // first step, the row held is still delivered first.
    if (m_ahead) {
        m_ahead = false;
        m_row = 0;
        return true;
    }
    if (m_streaming) {
        PGresult *r = PQgetResult(m_conn.handle());
        if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
            // Each streamed row is a result of its own, so views that utf8() gave of the previous
            // row end here.
            PQclear(m_result);
            m_result = r;
            m_row = 0;
            return true;
        }
        closeStream(r);
    } else {
        // The row held has been delivered, so the kept rows take its place; m_row goes back to -1
        // so that the first of them is row 0.
        if (m_rest) {
            PQclear(m_result);
            m_result = m_rest;
            m_rest = nullptr;
            m_row = -1;
        }
        if (m_result && m_row + 1 < PQntuples(m_result)) {
            ++m_row;
            return true;
        }
    }
    // At the end, the next step runs the statement again, as the embedded
    // engine's statements do; a failure that came after the last row is
    // reported now.
    m_ran = false;
    // The result itself stays, so names and number of columns can still be asked after the last
    // row, while isNull() answers true.
    m_row = -1;
    // The member is emptied first because raise() frees the result; the destructor would otherwise
    // free it again.
    if (PGresult *failure = m_failure) {
        m_failure = nullptr;
        if (qEnvironmentVariableIsSet("TOLVANE_DEBUG_SQL"))
            qWarning("server statement failed: %s", m_sql.text.constData());
        m_conn.raise(failure);
    }
    return false;
}

// Back to the state before the first run, with the bindings kept.
void ServerStatement::reset()
{
    endStream();
    PQclear(m_result);
    m_result = nullptr;
    PQclear(m_rest);
    m_rest = nullptr;
    PQclear(m_failure);
    m_failure = nullptr;
    m_row = -1;
    m_ran = false;
    m_ahead = false;
}

// The columns are known only from a result, so asking before the first step runs the statement, a
// write included. The following next() does not run it again and starts at the first row.
int ServerStatement::columnCount() const
{
    if (!m_result)
        const_cast<ServerStatement *>(this)->run();
    return static_cast<int>(m_columns.size());
}

QString ServerStatement::columnName(int i) const
{
    if (!m_result)
        const_cast<ServerStatement *>(this)->run();
    return ServerConnection::programName(QString::fromUtf8(PQfname(m_result, column(i))), m_sql.words);
}

QString ServerStatement::declaredType(int i) const
{
    if (!m_result)
        const_cast<ServerStatement *>(this)->run();
    const Oid table = PQftable(m_result, column(i));
    const int number = PQftablecol(m_result, column(i));
    // A computed column, such as a sum, belongs to no table and has no declared type.
    if (table == InvalidOid || number <= 0)
        return {};
    // This may send a query of its own; settle() then keeps the remaining rows, and the row held
    // stays valid.
    return m_conn.declaredType(table, number);
}

// Also true before the first row and after the last one.
bool ServerStatement::isNull(int i) const
{
    return !m_result || m_row < 0 || PQgetisnull(m_result, m_row, column(i));
}

// The view points into the result and is valid only until the statement steps, resets or runs
// again. NULL gives a null view, an empty text a view of length 0 that is not null.
QByteArrayView ServerStatement::utf8(int i) const
{
    if (!m_result || m_row < 0)
        return {};
    // Every value of a list passes here: a value that has bytes is not NULL,
    // so only an empty one needs the null flag.
    const int c = column(i);
    const int length = PQgetlength(m_result, m_row, c);
    if (length == 0 && PQgetisnull(m_result, m_row, c))
        return {};
    return QByteArrayView(PQgetvalue(m_result, m_row, c), length);
}

Oid ServerStatement::typeOf(int i) const
{
    return i >= 0 && i < m_types.size() ? m_types.at(i) : PQftype(m_result, column(i));
}

// Numeric has a kind of its own because only the single value tells whether it is whole.
ServerStatement::Kind ServerStatement::kindOf(Oid t)
{
    if (t == kBool)
        return Kind::Boolean;
    if (t == kInt2 || t == kInt4 || t == kInt8)
        return Kind::Integer;
    // Sums of integers come back as numbers of any precision.
    if (t == kNumeric)
        return Kind::Numeric;
    if (t == kFloat4 || t == kFloat8)
        return Kind::Real;
    return Kind::Other;
}

// A sum that comes back as "42" is an integer, and "42.50" is a real number; within one column
// this can change from row to row.
bool ServerStatement::isInteger(int i) const
{
    if (isNull(i))
        return false;
    const Kind k = kind(i);
    return k == Kind::Integer || (k == Kind::Numeric && !utf8(i).contains('.'));
}

// For numeric values this is the exact opposite of isInteger(), except that NULL is neither.
bool ServerStatement::isReal(int i) const
{
    if (isNull(i))
        return false;
    const Kind k = kind(i);
    return k == Kind::Real || (k == Kind::Numeric && utf8(i).contains('.'));
}

// False for NULL, so a caller that must tell NULL from a value has to ask isNull().
bool ServerStatement::isBoolean(int i) const
{
    return !isNull(i) && kind(i) == Kind::Boolean;
}

} // namespace tolvane
