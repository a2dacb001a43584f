/*
 * Converts between the text of a date box and a QDate. Parsing cuts the text into exactly three
 * parts, reads day and year as digits and the month as a number or name, and leaves impossible
 * dates to QDate. Both directions share one table of English month abbreviations, so neither
 * depends on the system locale.
 */
#include "search/core/TypedDate.h"

#include <QRegularExpression>
#include <QStringList>

namespace tolvane {

namespace {
const char *const kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

int monthOf(const QString &part)
{
    bool ok = false;
    const int n = part.toInt(&ok);
    if (ok)
        return n;
    const QString p = part.toLower();
    if (p.size() < 3)
        return 0;
    // Matching by prefix lets "Sept" and "March" through as well as "sep" and "mar".
    for (int i = 0; i < 12; ++i)
        if (p.startsWith(QLatin1String(kMonths[i])))
            return i + 1;
    return 0;
}

// Stricter than toInt(), which would also take a sign as in "+5".
bool allDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}
} // namespace

int ExpandTwoDigitYear(int yy)
{
    return yy >= 50 ? 1900 + yy : 2000 + yy;
}

QDate ParseTypedDate(const QString &text)
{
    static const QRegularExpression sep(QStringLiteral("[\\s\\-/.,]+"));
    const QStringList parts = text.trimmed().split(sep, Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return {};
    QString d = parts.at(0), m = parts.at(1), y = parts.at(2);
    // "2025-03-05" arrives with d = 2025 and y = 05; after the swap the checks below serve both
    // orders.
    if (d.size() == 4 && allDigits(d)) // ISO: year first
        std::swap(d, y);
    if (!allDigits(d) || !allDigits(y) || d.size() > 2)
        return {};
    const int month = monthOf(m);
    int year = y.toInt();
    if (y.size() == 2)
        year = ExpandTwoDigitYear(year);
    else if (y.size() != 4)
        return {};
    return QDate(year, month, d.toInt()); // invalid for impossible days and months
}

QString DateBoxText(const QDate &date)
{
    if (!date.isValid())
        return QString();
    const QString m = QString::fromLatin1(kMonths[date.month() - 1]);
    return QStringLiteral("%1-%2-%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(m.at(0).toUpper() + m.mid(1))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

} // namespace tolvane
