#pragma once
// Small rules of the incident form that need no row: time of incident,
// ages, age categories, unit texts, the route list, the harm threshold.

#include <QDate>
#include <QString>
#include <QStringList>

namespace tolvane {

// "Unknown" and the 48 half hours "00:00" to "23:30".
void FillTimeChoices(QStringList &list);
// A stored time HHMM as "1:30 PM"; empty for anything else.
QString FormatEventTime(const QString &stored);

// A time of incident as people type it, read when the time box is left:
// hours and minutes with ':', '.' or nothing between them ("19:05",
// "14.30", "1905", "9:15"), with or without "am"/"pm" ("7:05 pm", "7pm"),
// or "Unknown" in any case. The stored form is four digits HHMM ("1905",
// "0915") or "Unknown"; anything else is refused with a reason.
struct TypedTime {
    enum class Status { Empty, Time, Invalid };
    Status status = Status::Empty;
    QString stored;  // when status is Time
    QString problem; // when status is Invalid: what to tell the user
};
TypedTime ReadEventTime(const QString &text);
// True while the text in the time box is a time, "Unknown" or empty.
bool EventTimeTextValid(const QString &text);
// A stored time as the time box shows it: "1905" as "19:05" (the form of
// the time choices), an older three-digit "955" as "9:55", anything else
// as stored.
QString EventTimeBoxText(const QString &stored);

// Age from two dates: days, and the age with its unit ("D", "M", "Y").
struct DerivedAge {
    int days = 0;
    int age = 0;
    QString unit;
};
DerivedAge DeriveAgeFromDates(const QDate &birth, const QDate &event);
// "N", "P", "A" or "G" for an age in days entered in a unit.
QString DeriveAgeCategory(const QString &unit, int ageInDays);

QString UnitOfAgeText(const QString &stored);  // "D" -> "Day"
QString UnitOfAgeCode(const QString &text);    // "Day" -> "D"

// The 20 administration routes offered by each route box.
QStringList RouteChoices();

// Outcomes that send the harm notification: E to I.
bool OutcomeNotifiesHarm(const QString &outcome);

// yyyymm of the event date; 189912 without one.
int YearMonthOf(const QDate &eventDate);

// The latest date the date pickers accept: the same day a year from today;
// from 29 February, 28 February of the next year.
QDate LatestPickerDate(const QDate &today);

} // namespace tolvane
