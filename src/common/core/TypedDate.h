#pragma once
// Reading a date as people type it into a date box: day, month and year in
// that order (the program's display order), separated by '/', '-', '.' or
// blanks, the month as a number or a name ("14/12/2026", "14-Dec-26",
// "3.4.1948", "14 december 2026"); a month name may also come first
// ("Dec 14 2026"), and a four-digit year may come first ("2026-12-14").
// Six or eight digits without separators read as ddmmyy or ddmmyyyy.
// Two-digit years read as 1950 to 2049, or, for a box whose dates cannot lie
// in the future (a date of birth), as the latest year that does not put the
// date after today ("3.4.48" is 1948, not 2048).

#include <QDate>
#include <QString>

namespace tolvane {

struct TypedDate {
    enum class Status { Empty, Date, Invalid };
    Status status = Status::Empty;
    QDate date;      // when status is Date
    QString problem; // when status is Invalid: a sentence for the user
};

// How a two-digit year is read.
enum class TwoDigitYears {
    Window1950,   // 1950..2049
    NotAfterToday // the latest year ending in those digits that puts the date on or before today
};

TypedDate ReadTypedDate(const QString &text, TwoDigitYears years = TwoDigitYears::Window1950,
                        const QDate &today = QDate::currentDate());

// The year a two-digit year stands for (1950..2049).
int ExpandTwoDigitYear(int yy);

// The date of a typed text; an invalid QDate when the text is empty or no
// date (ReadTypedDate says why).
QDate ParseTypedDate(const QString &text);
// A date as the search's date boxes show it: "05-Mar-2025"; empty for a null date.
QString DateBoxText(const QDate &date);

} // namespace tolvane
