/*
 * Turns typed text into a date, or into a sentence saying why it is none. The text is cut into
 * words and numbers, these are put into the order day, month, year, and each is checked before the
 * calendar has the last word. The first failing check decides the message.
 */
#include "common/core/TypedDate.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace tolvane {

namespace {

// 1..12 for a month name or an abbreviation of at least three letters
// (English, or the system's language); 0 otherwise.
int monthFromName(const QString &word)
{
    // Two letters could fit several months: "ma" begins both March and May.
    if (word.size() < 3)
        return 0;
    // English is tried first, so it wins where a word fits different months in the two languages.
    for (const QLocale &loc : {QLocale::c(), QLocale()}) {
        for (int m = 1; m <= 12; ++m) {
            const QString full = loc.monthName(m, QLocale::LongFormat);
            const QString shortName = loc.monthName(m, QLocale::ShortFormat);
            // The prefix test lets "sept" find September, although the short name is "Sep".
            if (full.startsWith(word, Qt::CaseInsensitive) || shortName.compare(word, Qt::CaseInsensitive) == 0)
                return m;
        }
    }
    return 0;
}

bool isNumber(const QString &t)
{
    if (t.isEmpty())
        return false;
    // isDigit() also accepts the digits of other scripts; the limit of 127 leaves only 0 to 9.
    for (QChar c : t)
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    return true;
}

TypedDate invalid(const QString &problem)
{
    TypedDate r;
    r.status = TypedDate::Status::Invalid;
    r.problem = problem;
    return r;
}

// The latest year ending in yy that puts the day on or before today.
int LatestPastYear(int yy, int month, int day, const QDate &today)
{
    // With today in 2026, 48 first gives 2048, which is too late and becomes 1948.
    int year = today.year() - today.year() % 100 + yy;
    if (year > today.year())
        year -= 100;
    // The date itself must not lie after today; a 29 February also needs a
    // leap year, which the year yy of some centuries is not.
    for (int y = year; y > year - 800; y -= 100) {
        const QDate d(y, month, day);
        if (d.isValid() && d <= today)
            return y;
    }
    return year; // no year ending in yy has that day: the caller says so
}

} // namespace

// 49 gives 2049 and 50 gives 1950.
int ExpandTwoDigitYear(int yy) { return yy >= 50 ? 1900 + yy : 2000 + yy; }

TypedDate ReadTypedDate(const QString &text, TwoDigitYears years, const QDate &today)
{
    const QString t = text.trimmed();
    // Blank text is Empty, not Invalid, and carries no problem text.
    if (t.isEmpty())
        return {};
    const QString quoted = QStringLiteral("\"%1\"").arg(t);

    // Words and numbers; anything else must be a separator.
    static const QRegularExpression token(QStringLiteral("[0-9]+|[^\\W\\d_]+"));
    static const QRegularExpression separators(QStringLiteral("^[\\s/\\-.,]*$"));
    QStringList parts;
    int last = 0;
    for (auto it = token.globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        // The gap before each part may be empty, so "14Dec2026" splits into 14, Dec and 2026.
        if (!separators.match(t.mid(last, m.capturedStart() - last)).hasMatch())
            return invalid(QStringLiteral("%1 is not a date: it holds characters that are not part of a date.").arg(quoted));
        parts << m.captured();
        last = m.capturedEnd();
    }
    // The loop checks only the gaps before parts; this checks what follows the last one, as in
    // "3.4.1948?".
    if (!separators.match(t.mid(last)).hasMatch())
        return invalid(QStringLiteral("%1 is not a date: it holds characters that are not part of a date.").arg(quoted));

    // Digits typed without separators.
    if (parts.size() == 1 && isNumber(parts[0]) && (parts[0].size() == 6 || parts[0].size() == 8)) {
        const QString d = parts[0];
        // "141226" becomes 14, 12, 26. Eight digits are never read year first: "20261214" gives
        // month 26 and is refused below.
        parts = {d.left(2), d.mid(2, 2), d.mid(4)};
    }
    if (parts.size() != 3)
        return invalid(QStringLiteral("%1 is not a date: a date needs a day, a month and a year.").arg(quoted));

    QString dayText = parts[0], monthText = parts[1];
    QString yearText = parts[2];
    // This swap must come before the next one, so that "2026 Dec 14" already has 14 as its day.
    if (isNumber(dayText) && dayText.size() == 4 && isNumber(yearText) && yearText.size() <= 2)
        std::swap(dayText, yearText); // year first, as in "2026-12-14"
    if (!isNumber(dayText) && isNumber(monthText))
        std::swap(dayText, monthText); // "Dec 14 2026"

    // Only the length is tested here; a day such as 0 or 45 is caught by the calendar check at the
    // end.
    if (!isNumber(dayText) || dayText.size() > 2)
        return invalid(QStringLiteral("%1 is not a date: the day must be a number from 1 to 31.").arg(quoted));
    int month = 0;
    if (isNumber(monthText)) {
        // A longer number becomes 0, which the range check refuses.
        month = monthText.size() <= 2 ? monthText.toInt() : 0;
        if (month < 1 || month > 12)
            return invalid(QStringLiteral("%1 is not a date: the month must be a number from 1 to 12 or a month's name.").arg(quoted));
    } else {
        month = monthFromName(monthText);
        if (month == 0)
            return invalid(QStringLiteral("%1 is not a date: \"%2\" is not a month.").arg(quoted, monthText));
    }
    if (!isNumber(yearText) || (yearText.size() != 2 && yearText.size() != 4))
        return invalid(QStringLiteral("%1 is not a date: the year must have two or four digits.").arg(quoted));
    const int day = dayText.toInt();
    int year = yearText.toInt();
    // The digits typed decide, not the value: "0026" stays the year 26.
    if (yearText.size() == 2)
        year = years == TwoDigitYears::NotAfterToday ? LatestPastYear(year, month, day, today) : ExpandTwoDigitYear(year);
    // Catches days the month lacks, such as 31 April, or 29 February outside a leap year.
    if (!QDate::isValid(year, month, day)) {
        const QString monthName = QLocale::c().monthName(month, QLocale::LongFormat);
        return invalid(QStringLiteral("%1 is not a date: %2 %3 has no day %4.").arg(quoted, monthName).arg(year).arg(day));
    }
    TypedDate r;
    r.status = TypedDate::Status::Date;
    r.date = QDate(year, month, day);
    return r;
}

QDate ParseTypedDate(const QString &text)
{
    // Uses the default window, so "3.4.48" gives 2048 here.
    const TypedDate t = ReadTypedDate(text);
    return t.status == TypedDate::Status::Date ? t.date : QDate();
}

QString DateBoxText(const QDate &date)
{
    if (!date.isValid())
        return QString();
    // The C locale keeps month names English on every system, and ReadTypedDate can read the text
    // back.
    return QLocale::c().toString(date, QStringLiteral("dd-MMM-yyyy"));
}

} // namespace tolvane
