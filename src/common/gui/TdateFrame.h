#pragma once
// The date-range frame placed on the statistics and description windows:
// "Date Range" with the two date boxes "From" and "To" and the button
// "All Dates". Each window that places it sets the dates and reacts to their
// changes and to the button. The boxes read dates as people type them
// (two-digit years 1950-2049) and cannot be left empty.

#include <QDate>
#include <QGroupBox>

class QLabel;
class QPushButton;

namespace tolvane {

class DateBox;

class TdateFrame : public QGroupBox {
    Q_OBJECT
public:
    explicit TdateFrame(QWidget *parent = nullptr);

    // Lays the frame out on one line, "Date Range" first, without the
    // frame's border: for the chart windows, whose charts need the height.
    void setOneLine();

    // Shows a range without announcing it: the boxes' dateChanged is not
    // emitted, so a window filling the frame does not requery or redraw
    // once for each box.
    void setRange(const QDate &from, const QDate &to);
    // A To before From becomes From (that single day), again without
    // announcing it. Returns whether To was moved.
    bool keepToNotBeforeFrom();

    QLabel *lblFrom;
    QLabel *lblTo;
    DateBox *edtFromDate;
    DateBox *edtToDate;
    QPushButton *btnAllDates;
};

} // namespace tolvane
