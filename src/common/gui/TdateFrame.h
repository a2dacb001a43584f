#pragma once
// The date-range frame placed on the statistics and description windows:
// "Date Range" with the two date boxes "From" and "To" and the button
// "All Dates". It has no behaviour of its own; each window that places it
// sets the dates and reacts to their changes and to the button. The boxes
// read dates as people type them (two-digit years 1950-2049) and cannot be
// left empty.

#include <QGroupBox>

class QLabel;
class QPushButton;

namespace tolvane {

class DateBox;

class TdateFrame : public QGroupBox {
    Q_OBJECT
public:
    explicit TdateFrame(QWidget *parent = nullptr);
    QLabel *lblFrom;
    QLabel *lblTo;
    DateBox *edtFromDate;
    DateBox *edtToDate;
    QPushButton *btnAllDates;
};

} // namespace tolvane
