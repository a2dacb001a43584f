/*
 * Turns raw time, date and age values into the codes the row stores and the texts the form shows.
 * A typed time goes through ReadEventTime() into four digits or "Unknown", and EventTimeBoxText()
 * makes the stored digits into a text that ReadEventTime() accepts again. Ages take two steps:
 * DeriveAgeFromDates() gives the days and a unit, and DeriveAgeCategory() works from such a unit
 * and day count. The functions keep no state between calls, so they can be called in any order.
 */
#include "incident/core/IncidentRules.h"

#include <QRegularExpression>

namespace tolvane {

void FillTimeChoices(QStringList &list)
{
    list.clear();
    list << QStringLiteral("Unknown");
    for (int h = 0; h < 24; ++h)
        for (int m : {0, 30})
            list << QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
}

// "Unknown" has seven characters and so gives an empty text at the first test. From "1905" the
// hours are 19, shown as 19 - 12 = 7, which gives "7:05 PM"; "1205" keeps its 12 and gets PM,
// because 12 is not below 12.
QString FormatEventTime(const QString &stored)
{
    if (stored.size() != 4)
        return QString();
    bool ok = false;
    int hours = stored.left(2).toInt(&ok);
    if (!ok)
        hours = 0;
    if (hours < 1 || hours > 23)
        return QString();
    int minutes = stored.right(2).toInt(&ok);
    if (!ok)
        minutes = -1;
    if (minutes < 0 || minutes > 59)
        return QString();
    const int shown = hours <= 12 ? hours : hours - 12;
    return QString::number(shown) + ':' + stored.right(2) + (hours < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

TypedTime ReadEventTime(const QString &text)
{
    TypedTime r;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return r;
    if (t.compare(QLatin1String("Unknown"), Qt::CaseInsensitive) == 0) {
        r.status = TypedTime::Status::Time;
        r.stored = QStringLiteral("Unknown");
        return r;
    }
    const QString quoted = QStringLiteral("\"%1\"").arg(t);
    const QString example =
        QStringLiteral("\nType the hours and the minutes, for example 19:05, 7:05 pm or 1905, or \"Unknown\".");
    auto refuse = [&](const QString &why) {
        r.status = TypedTime::Status::Invalid;
        r.problem = quoted + QStringLiteral(" is not a time") + why + QLatin1Char('.') + example;
        return r;
    };

    // Hours, then minutes after ':', '.' or a blank, or run together with
    // the hours ("1905", "915"); then "am", "pm", "a.m.", "p.m.", "a" or "p".
    static const QRegularExpression shape(
        QStringLiteral("^([0-9]{1,2})(?:\\s*[:.]\\s*([0-9]{1,2})|\\s+([0-9]{2})|([0-9]{2}))?\\s*(?:([ap])\\.?\\s*(?:m\\.?)?)?$"),
        QRegularExpression::CaseInsensitiveOption);
    // In "1905" the first group takes 19 and the run-together group takes 05. In "915" the first
    // group tries 91, finds a single digit left and gives one back, so the match becomes 9 and 15.
    const QRegularExpressionMatch m = shape.match(t);
    if (!m.hasMatch())
        return refuse(QString());
    // The three minute groups are alternatives, so at most one of them holds text; captured()
    // gives an empty string for a group that took no part in the match.
    const QString minutesText = !m.captured(2).isEmpty()   ? m.captured(2)
                                : !m.captured(3).isEmpty() ? m.captured(3)
                                                           : m.captured(4);
    const QString half = m.captured(5).toLower();
    // A bare "7" is refused here, while "7pm" passes and gets 0 minutes below.
    if (minutesText.isEmpty() && half.isEmpty())
        return refuse(QStringLiteral(": give the minutes too (%1:00), or \"am\" or \"pm\"").arg(m.captured(1)));
    if (!minutesText.isEmpty() && minutesText.size() != 2)
        return refuse(QStringLiteral(": the minutes need two digits"));
    int hours = m.captured(1).toInt();
    const int minutes = minutesText.isEmpty() ? 0 : minutesText.toInt();
    if (minutes > 59)
        return refuse(QStringLiteral(": the minutes must be from 00 to 59"));
    if (!half.isEmpty()) {
        if (hours < 1 || hours > 12)
            return refuse(QStringLiteral(": before \"am\" or \"pm\" the hour must be from 1 to 12"));
        // The remainder turns 12 into 0 before the half day is added: "12am" becomes "0000",
        // "12pm" becomes 0 + 12 and so "1200", and "7pm" becomes "1900".
        hours = hours % 12 + (half == QLatin1String("p") ? 12 : 0);
    } else if (hours > 23) {
        return refuse(QStringLiteral(": the hour must be from 0 to 23"));
    }
    r.status = TypedTime::Status::Time;
    r.stored = QStringLiteral("%1%2").arg(hours, 2, 10, QLatin1Char('0')).arg(minutes, 2, 10, QLatin1Char('0'));
    return r;
}

bool EventTimeTextValid(const QString &text) { return ReadEventTime(text).status != TypedTime::Status::Invalid; }

QString EventTimeBoxText(const QString &stored)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{3,4}$"));
    if (!digits.match(stored).hasMatch())
        return stored;
    return stored.left(stored.size() - 2) + QLatin1Char(':') + stored.right(2);
}

DerivedAge DeriveAgeFromDates(const QDate &birth, const QDate &event)
{
    DerivedAge a;
    // The divisions below drop the remainder: 31 days are 1 month, 729 days are 24 months and 730
    // days are 2 years. The day count is kept beside the age because DeriveAgeCategory() expects
    // days whatever the unit is.
    a.days = static_cast<int>(birth.daysTo(event));
    if (a.days <= 30) {
        a.age = a.days;
        a.unit = QStringLiteral("D");
    } else if (a.days >= 730) {
        a.age = a.days / 365;
        a.unit = QStringLiteral("Y");
    } else {
        a.age = a.days / 30;
        a.unit = QStringLiteral("M");
    }
    return a;
}

QString DeriveAgeCategory(const QString &unit, int ageInDays)
{
    if (unit == QLatin1String("D"))
        return ageInDays <= 28 ? QStringLiteral("N") : QStringLiteral("P");
    if (unit == QLatin1String("M"))
        return QStringLiteral("P");
    if (unit == QLatin1String("Y")) {
        // Both limits belong to the lower group: 6934 days are 18 years and give "P", 6935 days
        // are 19 years and give "A", and "G" starts at 61 years.
        const int years = ageInDays / 365;
        if (years <= 18)
            return QStringLiteral("P");
        return years <= 60 ? QStringLiteral("A") : QStringLiteral("G");
    }
    return QString();
}

QString UnitOfAgeText(const QString &stored)
{
    if (stored == QLatin1String("D"))
        return QStringLiteral("Day");
    if (stored == QLatin1String("M"))
        return QStringLiteral("Month");
    if (stored == QLatin1String("Y"))
        return QStringLiteral("Year");
    return QString();
}

QString UnitOfAgeCode(const QString &text)
{
    if (text == QLatin1String("Day"))
        return QStringLiteral("D");
    if (text == QLatin1String("Month"))
        return QStringLiteral("M");
    if (text == QLatin1String("Year"))
        return QStringLiteral("Y");
    return QString();
}

QStringList RouteChoices()
{
    return {"Axillary", "Endotracheal", "Epidural", "Infiltrate", "Irrigation", "Intradermal", "Intramuscular",
            "Intranasal", "Intraocular", "Intraperitoneal", "Intrathecal", "IV", "Nebulized", "Oral", "Rectal",
            "Subcutaneous", "Sublingual", "Topical", "Vaginal", "Other"};
}

// This is a comparison of texts: "E" sorts after "D", while "D" itself and an empty outcome do
// not, so neither of these notifies.
bool OutcomeNotifiesHarm(const QString &outcome) { return outcome > QLatin1String("D"); }

int YearMonthOf(const QDate &eventDate)
{
    // March 2024 gives 2024 * 100 + 3 = 202403, so the numbers sort in the order of the months.
    return eventDate.isValid() ? eventDate.year() * 100 + eventDate.month() : 189912;
}

QDate LatestPickerDate(const QDate &today)
{
    // QDate::addYears keeps the day within the target month, so 29 February
    // becomes 28 February of the next year.
    return today.addYears(1);
}

} // namespace tolvane
