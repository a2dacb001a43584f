#pragma once
// The program's date box: a text box that reads a date as people type it
// (see ReadTypedDate: '/', '-', '.' or blanks, month number or name,
// two-digit years 1950-2049, or not after today in a box for past dates)
// and a button with a calendar. An empty box is
// "no date"; no arrow key or calendar click leads to a date nobody chose.
//
//   auto *d = new DateBox(this);
//   d->setDisplayFormat("d/M/yyyy");
//   d->setDateRange(QDate(1900, 1, 1), QDate::currentDate().addYears(1));
//   d->setCalendarStart(QDate(2000, 1, 1));     // the calendar's first year
//   connect(d, &DateBox::dateEdited, this, ...); // the user typed or picked a date, or emptied the box
//
// A typed text is read when the box is left (Tab, a click elsewhere, Enter).
// Text that is not a date, or a date outside the range, is refused with a
// message; the box keeps the text and the focus. Alt+Down or F4 opens the
// calendar, which starts at the box's date or, for an empty box, at today.

#include "common/core/TypedDate.h"

#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QFrame;
class QLineEdit;
class QToolButton;

namespace tolvane {

class DateBox : public QWidget {
    Q_OBJECT
public:
    explicit DateBox(QWidget *parent = nullptr);

    QDate date() const { return m_date; } // null when empty
    // Shows the date (a null date empties the box); emits dateChanged only.
    void setDate(const QDate &date);
    void clear() { setDate(QDate()); }

    void setDisplayFormat(const QString &format);
    QString displayFormat() const { return m_format; }
    // Typed and picked dates must lie in this range.
    void setDateRange(const QDate &earliest, const QDate &latest);
    void setMaximumDate(const QDate &latest);
    QDate minimumDate() const { return m_min; }
    QDate maximumDate() const { return m_max; }
    // The first date the calendar offers (the calendar's first year).
    void setCalendarStart(const QDate &first) { m_calendarStart = first; }
    QDate calendarStart() const;

    // How a typed two-digit year is read; a box whose dates cannot lie in
    // the future reads it as the latest such year not after today.
    void setTwoDigitYears(TwoDigitYears years) { m_years = years; }
    TwoDigitYears twoDigitYears() const { return m_years; }

    // A required box cannot be left empty: emptying it is refused like a
    // text that is no date.
    void setRequired(bool on) { m_required = on; }
    bool isRequired() const { return m_required; }

    // A read-only box shows its date; the calendar does not open.
    void setReadOnly(bool on);
    bool isReadOnly() const;

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *calendarButton() const { return m_button; }
    // The calendar, once it has been shown.
    QCalendarWidget *calendar() const { return m_calendar; }

    // Reads the typed text now. False when it was refused (the message has
    // been shown and the box keeps the focus).
    bool commit();
    void showCalendar();
    void hideCalendar();

    QSize sizeHint() const override;

signals:
    // The user's date: typed and left, picked, or the box emptied.
    void dateEdited(const QDate &date);
    // Any change of the date, also by setDate.
    void dateChanged(const QDate &date);
    // The box was left (after the typed text was read).
    void editingFinished();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void showText();
    void picked(const QDate &d);
    void refuse(const QString &problem);

    QLineEdit *m_edit;
    QToolButton *m_button;
    QFrame *m_popup = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QDate m_date;
    QDate m_min{1900, 1, 1};
    QDate m_max{9999, 12, 31};
    QDate m_calendarStart;
    QString m_format = QStringLiteral("d/M/yyyy");
    bool m_committing = false;
    bool m_required = false;
    TwoDigitYears m_years = TwoDigitYears::Window1950;
};

} // namespace tolvane
