#include "data/SqlDialect.h"

#include "data/sharedTables.h"

namespace tolvane::sql {

QString InsertionOrder()
{
    return QStringLiteral("rowid");
}

QString OrderIgnoringCase(const QString &column)
{
    return column + QStringLiteral(" COLLATE NOCASE");
}

QString EqualIgnoringCase(const QString &left, const QString &right)
{
    // unicode_fold is registered on every connection (TextMatch).
    return QStringLiteral("unicode_fold(%1) = unicode_fold(%2)").arg(left, right);
}

QString LikeIgnoringCase(const QString &text, const QString &pattern, QChar escape)
{
    // unicode_like is registered on every connection (TextMatch); the
    // engine's own LIKE folds only A-Z.
    if (escape.isNull())
        return QStringLiteral("unicode_like(%1, %2)").arg(text, pattern);
    QString quoted(escape);
    if (escape == QLatin1Char('\''))
        quoted += escape;
    return QStringLiteral("unicode_like(%1, %2, '%3')").arg(text, pattern, quoted);
}

QString LikeMatchingCase(const QString &text, const QString &pattern)
{
    // GLOB keeps case.
    return QStringLiteral("%1 GLOB %2").arg(text, pattern);
}

QString MatchingCasePattern(const QString &like)
{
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
    return QStringLiteral("%1 GLOB '%2'").arg(text, QStringLiteral("[0-9]").repeated(qMax(0, digits)));
}

QString Concat(const QStringList &parts)
{
    return parts.join(QStringLiteral(" || "));
}

QString Total(const QString &column)
{
    return QStringLiteral("total(%1)").arg(column);
}

QString SameValue(const QString &left, const QString &right)
{
    return QStringLiteral("%1 IS %2").arg(left, right);
}

namespace {
QString insertWith(const char *conflict, const QString &table, const QStringList &columns, const QStringList &values)
{
    return QStringLiteral("INSERT OR %1 INTO %2 (%3) VALUES (%4)")
        .arg(QLatin1String(conflict), table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}
} // namespace

QString InsertOrReplace(const QString &table, const QStringList &columns, const QStringList &values)
{
    return insertWith("REPLACE", table, columns, values);
}

QString InsertOrIgnore(const QString &table, const QStringList &columns, const QStringList &values)
{
    return insertWith("IGNORE", table, columns, values);
}

QString TableThroughIndex(Database &db, const QString &table, const QString &index)
{
    return ProgramIndexAvailable(db, index) ? QStringLiteral("%1 INDEXED BY %2").arg(table, index) : table;
}

QString CountNonZeroEach(const QStringList &columns)
{
    // count_nonzero_each is registered on every connection (CountFunctions).
    return QStringLiteral("count_nonzero_each(%1)").arg(columns.join(QStringLiteral(", ")));
}

} // namespace tolvane::sql
