#pragma once
// Dates as people type them into a date box: day first ("5-3-25",
// "05/03/2025", "5 Mar 25", "05-Mar-2025") or ISO ("2025-03-05"). A
// two-digit year falls in 1950 to 2049.

#include <QDate>
#include <QString>

namespace tolvane {

// The date of a typed text; an invalid QDate when the text is no date
// (including an empty text; check for emptiness first where empty means
// "not set").
QDate ParseTypedDate(const QString &text);
// The year a two-digit year stands for: 50..99 -> 1950..1999, 0..49 -> 2000..2049.
int ExpandTwoDigitYear(int yy);
// A date as the date boxes show it: "05-Mar-2025"; empty for a null date.
QString DateBoxText(const QDate &date);

} // namespace tolvane
