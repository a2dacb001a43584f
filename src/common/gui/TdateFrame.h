#pragma once
// The date-range frame placed on the statistics and description windows:
// "Date Range" with the two pickers "From" and "To" and the button
// "All Dates". It has no behaviour of its own; each window that places it
// sets the dates and reacts to their changes and to the button.

#include <QGroupBox>

class QDateEdit;
class QLabel;
class QPushButton;

namespace tolvane {

class TdateFrame : public QGroupBox {
    Q_OBJECT
public:
    explicit TdateFrame(QWidget *parent = nullptr);
    QLabel *lblFrom;
    QLabel *lblTo;
    QDateEdit *edtFromDate;
    QDateEdit *edtToDate;
    QPushButton *btnAllDates;
};

} // namespace tolvane
