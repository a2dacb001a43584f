#include "data/SqlDialect.h"

#include "data/sharedTables.h"

#include <atomic>

namespace tolvane::sql {

namespace {
std::atomic<int> g_serverConnections{0};
} // namespace

void ConnectionOpened(bool server)
{
    if (server)
        ++g_serverConnections;
}

void ConnectionClosed(bool server)
{
    if (server)
        --g_serverConnections;
}

bool ServerDialect()
{
    return g_serverConnections.load() > 0;
}

QString InsertionOrder()
{
    return QStringLiteral("rowid");
}

QString OrderIgnoringCase(const QString &column)
{
    // The server's database is made with byte order and ASCII-only case
    // mapping (locale C), which is what the embedded engine's NOCASE does.
    if (ServerDialect())
        return QStringLiteral("lower(%1)").arg(column);
    return column + QStringLiteral(" COLLATE NOCASE");
}

QString EqualIgnoringCase(const QString &left, const QString &right)
{
    // unicode_fold is registered on every embedded connection (TextMatch);
    // tolvane_fold is its twin made on the server with the schema.
    if (ServerDialect())
        return QStringLiteral("tolvane_fold(%1) = tolvane_fold(%2)").arg(left, right);
    return QStringLiteral("unicode_fold(%1) = unicode_fold(%2)").arg(left, right);
}

QString LikeIgnoringCase(const QString &text, const QString &pattern, QChar escape)
{
    QString quoted(escape);
    if (escape == QLatin1Char('\''))
        quoted += escape;
    if (ServerDialect()) {
        // The server's LIKE takes a backslash as escape unless told otherwise.
        return QStringLiteral("(tolvane_fold(%1) LIKE tolvane_fold(%2) ESCAPE '%3')")
            .arg(text, pattern, escape.isNull() ? QString() : quoted);
    }
    // unicode_like is registered on every connection (TextMatch); the
    // engine's own LIKE folds only A-Z.
    if (escape.isNull())
        return QStringLiteral("unicode_like(%1, %2)").arg(text, pattern);
    return QStringLiteral("unicode_like(%1, %2, '%3')").arg(text, pattern, quoted);
}

QString LikeMatchingCase(const QString &text, const QString &pattern)
{
    // The server's LIKE keeps case; the embedded engine's GLOB does.
    if (ServerDialect())
        return QStringLiteral("(%1 LIKE %2 ESCAPE '')").arg(text, pattern);
    return QStringLiteral("%1 GLOB %2").arg(text, pattern);
}

QString MatchingCasePattern(const QString &like)
{
    if (ServerDialect())
        return like;
    // "%" and "_" become "*" and "?"; the characters GLOB treats specially
    // are matched literally.
    QString g;
    g.reserve(like.size() + 4);
    for (QChar ch : like) {
        if (ch == QLatin1Char('%'))
            g += QLatin1Char('*');
        else if (ch == QLatin1Char('_'))
            g += QLatin1Char('?');
        else if (ch == QLatin1Char('*') || ch == QLatin1Char('?') || ch == QLatin1Char('['))
            g += QLatin1Char('[') + ch + QLatin1Char(']');
        else
            g += ch;
    }
    return g;
}

QString IsDigits(const QString &text, int digits)
{
    const int n = qMax(0, digits);
    if (ServerDialect())
        return QStringLiteral("(%1 ~ '^[0-9]{%2}$')").arg(text).arg(n);
    return QStringLiteral("%1 GLOB '%2'").arg(text, QStringLiteral("[0-9]").repeated(n));
}

QString Concat(const QStringList &parts)
{
    return parts.join(QStringLiteral(" || "));
}

QString Total(const QString &column)
{
    if (ServerDialect())
        return QStringLiteral("coalesce(sum(%1), 0)::double precision").arg(column);
    return QStringLiteral("total(%1)").arg(column);
}

QString SameValue(const QString &left, const QString &right)
{
    if (ServerDialect())
        return QStringLiteral("%1 IS NOT DISTINCT FROM %2").arg(left, right);
    return QStringLiteral("%1 IS %2").arg(left, right);
}

namespace {
QString insertWith(const char *conflict, const QString &table, const QStringList &columns, const QStringList &values)
{
    return QStringLiteral("INSERT OR %1 INTO %2 (%3) VALUES (%4)")
        .arg(QLatin1String(conflict), table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

QString serverInsert(const QString &table, const QStringList &columns, const QStringList &values)
{
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}
} // namespace

QString InsertOrReplace(const QString &table, const QStringList &columns, const QStringList &values)
{
    if (ServerDialect()) {
        QStringList sets;
        for (int i = 1; i < columns.size(); ++i)
            sets << QStringLiteral("%1 = EXCLUDED.%1").arg(columns.at(i));
        return serverInsert(table, columns, values) +
               (sets.isEmpty() ? QStringLiteral(" ON CONFLICT DO NOTHING")
                               : QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2")
                                     .arg(columns.value(0), sets.join(QStringLiteral(", "))));
    }
    return insertWith("REPLACE", table, columns, values);
}

QString InsertOrIgnore(const QString &table, const QStringList &columns, const QStringList &values)
{
    if (ServerDialect())
        return serverInsert(table, columns, values) + QStringLiteral(" ON CONFLICT DO NOTHING");
    return insertWith("IGNORE", table, columns, values);
}

QString TableThroughIndex(Database &db, const QString &table, const QString &index)
{
    if (ServerDialect())
        return table;
    return ProgramIndexAvailable(db, index) ? QStringLiteral("%1 INDEXED BY %2").arg(table, index) : table;
}

QString CountNonZeroEach(const QStringList &columns)
{
    if (ServerDialect()) {
        // The same text as the embedded aggregate: each column's count of
        // rows where it is set, joined by commas.
        QStringList counts;
        for (const QString &c : columns)
            counts << QStringLiteral("count(CASE WHEN %1 <> 0 THEN 1 END)").arg(c);
        return QStringLiteral("CASE WHEN count(*) > 0 THEN concat_ws(',', %1) END").arg(counts.join(QStringLiteral(", ")));
    }
    // count_nonzero_each is registered on every connection (CountFunctions).
    return QStringLiteral("count_nonzero_each(%1)").arg(columns.join(QStringLiteral(", ")));
}

} // namespace tolvane::sql
