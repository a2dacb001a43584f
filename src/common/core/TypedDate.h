#pragma once
// Reading a date as people type it into a date box: day, month and year in
// that order (the program's display order), separated by '/', '-', '.' or
// blanks, the month as a number or a name ("14/12/2026", "14-Dec-26",
// "3.4.1948", "14 december 2026"); a month name may also come first
// ("Dec 14 2026"). Six or eight digits without separators read as ddmmyy or
// ddmmyyyy. Two-digit years read as 1950 to 2049.

#include <QDate>
#include <QString>

namespace tolvane {

struct TypedDate {
    enum class Status { Empty, Date, Invalid };
    Status status = Status::Empty;
    QDate date;      // when status is Date
    QString problem; // when status is Invalid: a sentence for the user
};

TypedDate ReadTypedDate(const QString &text);

// The year a two-digit year stands for (1950..2049).
int ExpandTwoDigitYear(int yy);

} // namespace tolvane
