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

bool EventTimeTextValid(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^(?:[0-2][0-9]:?[0-9]{2}|[0-9]:?[0-9]{2}|Unknown)$"));
    return shape.match(text).hasMatch();
}

QString NormaliseEventTime(const QString &text)
{
    QString t = text;
    const int colon = t.indexOf(':');
    if (colon >= 0)
        t.remove(colon, 1);
    if (t.size() == 4) {
        if (t.at(0) == QLatin1Char('2') && t.at(1) > QLatin1Char('4'))
            t[1] = QLatin1Char('4');
        if (t.at(2) > QLatin1Char('5'))
            t[2] = QLatin1Char('5');
    } else if (t.size() == 3) {
        if (t.at(1) > QLatin1Char('5'))
            t[1] = QLatin1Char('5');
    }
    return t;
}

DerivedAge DeriveAgeFromDates(const QDate &birth, const QDate &event)
{
    DerivedAge a;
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

bool OutcomeNotifiesHarm(const QString &outcome) { return outcome > QLatin1String("D"); }

int YearMonthOf(const QDate &eventDate)
{
    return eventDate.isValid() ? eventDate.year() * 100 + eventDate.month() : 189912;
}

QDate LatestPickerDate(const QDate &today)
{
    // QDate::addYears keeps the day within the target month, so 29 February
    // becomes 28 February of the next year.
    return today.addYears(1);
}

} // namespace tolvane
