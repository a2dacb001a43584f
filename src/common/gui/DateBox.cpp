/*
 * Takes a date typed into a line edit, with a calendar pop-up as the other way in. Leaving the
 * edit or pressing Enter runs commit(), a click in the calendar runs picked(); both check the
 * range, store m_date, redraw the text and, if the date is a new one, emit dateChanged and then
 * dateEdited. Until then the text may differ from m_date, which keeps the last date taken. While a
 * refusal shows its message, m_committing stops the same text from being read again.
 */
#include "common/gui/DateBox.h"

#include "common/core/TypedDate.h"
#include "data/UGlobal.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

DateBox::DateBox(QWidget *parent) : QWidget(parent)
{
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(1);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("dateText"));
    m_edit->setMaxLength(40);
    m_button = new QToolButton(this);
    m_button->setArrowType(Qt::DownArrow);
    // The button takes no focus when clicked, so the typed text is not read at that moment and
    // showCalendar() can still use it.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setToolTip(QStringLiteral("Calendar (Alt+Down)"));
    h->addWidget(m_edit, 1);
    h->addWidget(m_button);
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    m_edit->installEventFilter(this);
    connect(m_button, &QToolButton::clicked, this, &DateBox::showCalendar);
}

QSize DateBox::sizeHint() const
{
    const int w = m_edit->fontMetrics().horizontalAdvance(QStringLiteral("00-MMM-00000")) + 16;
    return {w + m_button->sizeHint().width(), m_edit->sizeHint().height()};
}

void DateBox::setDisplayFormat(const QString &format)
{
    m_format = format;
    showText();
}

void DateBox::setDateRange(const QDate &earliest, const QDate &latest)
{
    m_min = earliest;
    m_max = latest;
}

void DateBox::setMaximumDate(const QDate &latest) { m_max = latest; }

void DateBox::setReadOnly(bool on)
{
    m_edit->setReadOnly(on);
    m_button->setEnabled(!on);
}

bool DateBox::isReadOnly() const { return m_edit->isReadOnly(); }

// The later of the two starts counts: a calendar start of 1 Jan 2000 holds against a range from
// 1900, but a range from 2010 moves it to 2010.
QDate DateBox::calendarStart() const { return m_calendarStart.isValid() ? qMax(m_calendarStart, m_min) : m_min; }

// The C locale gives English month names whatever the user's locale is; a null date shows as an
// empty box.
void DateBox::showText() { m_edit->setText(m_date.isValid() ? QLocale::c().toString(m_date, m_format) : QString()); }

// The range is not checked here, unlike for typed and picked dates. The text is redrawn even for
// an unchanged date, which discards typed text not yet read.
void DateBox::setDate(const QDate &date)
{
    const QDate d = date.isValid() ? date : QDate();
    const bool changed = d != m_date;
    m_date = d;
    showText();
    if (changed)
        emit dateChanged(m_date);
}

void DateBox::refuse(const QString &problem)
{
    ShowError(problem);
    // The box keeps the text and takes the focus back.
    m_edit->setFocus(Qt::OtherFocusReason);
    m_edit->selectAll();
    // Done a second time from the event loop: inside a FocusOut event the focus is still moving to
    // another widget, which could undo the first call. With m_edit as context the call is dropped
    // if the edit is gone by then.
    QTimer::singleShot(0, m_edit, [e = m_edit] {
        e->setFocus(Qt::OtherFocusReason);
        e->selectAll();
    });
}

bool DateBox::commit()
{
    // The message shown by refuse() moves the focus and can lead back here; the nested call must
    // not show a second message.
    if (m_committing)
        return false;
    if (isReadOnly())
        return true;
    const TypedDate typed = ReadTypedDate(m_edit->text(), m_years);
    QDate d;
    switch (typed.status) {
    case TypedDate::Status::Empty:
        if (m_required) {
            m_committing = true;
            refuse(QStringLiteral("Please enter a date, for example %1.")
                       .arg(QLocale::c().toString(m_date.isValid() ? m_date : QDate::currentDate(), m_format)));
            m_committing = false;
            return false;
        }
        // d stays null, so emptying a box that is not required clears its date.
        break;
    case TypedDate::Status::Invalid: {
        m_committing = true;
        refuse(typed.problem + QStringLiteral("\nType the day, the month and the year, for example %1.")
                                   .arg(QLocale::c().toString(QDate::currentDate(), m_format)));
        m_committing = false;
        return false;
    }
    case TypedDate::Status::Date:
        d = typed.date;
        if (d < m_min || d > m_max) {
            m_committing = true;
            refuse(QStringLiteral("%1 is outside the dates this box takes: from %2 to %3.")
                       .arg(QLocale::c().toString(d, m_format), QLocale::c().toString(m_min, m_format),
                            QLocale::c().toString(m_max, m_format)));
            m_committing = false;
            return false;
        }
        break;
    }
    // Retyping the same date in another form only redraws it in the display format; no signal is
    // emitted.
    const bool changed = d != m_date;
    m_date = d;
    showText();
    if (changed) {
        emit dateChanged(m_date);
        emit dateEdited(m_date);
    }
    return true;
}

// Connected to both clicked and activated, so one choice may arrive twice; the second finds the
// date unchanged and emits nothing. A date outside the range is ignored without a message.
void DateBox::picked(const QDate &d)
{
    hideCalendar();
    m_edit->setFocus(Qt::PopupFocusReason);
    if (!d.isValid() || d < m_min || d > m_max)
        return;
    const bool changed = d != m_date;
    m_date = d;
    showText();
    if (changed) {
        emit dateChanged(m_date);
        emit dateEdited(m_date);
    }
}

void DateBox::showCalendar()
{
    if (!isEnabled() || isReadOnly())
        return;
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setFrameShape(QFrame::StyledPanel);
        auto *v = new QVBoxLayout(m_popup);
        v->setContentsMargins(1, 1, 1, 1);
        m_calendar = new QCalendarWidget(m_popup);
        m_calendar->setGridVisible(true);
        m_calendar->setFirstDayOfWeek(QLocale().firstDayOfWeek());
        v->addWidget(m_calendar);
        connect(m_calendar, &QCalendarWidget::clicked, this, &DateBox::picked);
        connect(m_calendar, &QCalendarWidget::activated, this, &DateBox::picked);
    }
    // A date typed but not yet read opens the calendar at that date.
    QDate start = m_date;
    const TypedDate typed = ReadTypedDate(m_edit->text(), m_years);
    if (typed.status == TypedDate::Status::Date)
        start = typed.date;
    const QDate first = calendarStart();
    // The range is set before the selected date, since the calendar takes only a date within its
    // range.
    m_calendar->setDateRange(first, m_max);
    // A date the calendar cannot show gives way to today, held within the range: with a calendar
    // start in 2000, a box at 5 March 1987 opens at today, or at m_max if that is earlier.
    if (!start.isValid() || start < first || start > m_max)
        start = qBound(first, QDate::currentDate(), m_max);
    m_calendar->setSelectedDate(start);
    m_calendar->setCurrentPage(start.year(), start.month());
    m_popup->adjustSize();
    QPoint pos = mapToGlobal(QPoint(0, height()));
    if (const QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        // With no room below the box the pop-up opens above it.
        if (pos.y() + m_popup->height() > avail.bottom())
            pos.setY(mapToGlobal(QPoint(0, 0)).y() - m_popup->height());
        // Sideways it is pushed back onto the screen: at x 1800, 300 wide on a screen from 0 to
        // 1919, it moves to 1619. The inner qMax keeps the upper bound from falling below the
        // lower one when the pop-up is wider than the screen.
        pos.setX(qBound(avail.left(), pos.x(), qMax(avail.left(), avail.right() - m_popup->width())));
    }
    m_popup->move(pos);
    m_popup->show();
    // The pop-up reason tells eventFilter() not to read the text as if the box had been left.
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void DateBox::hideCalendar()
{
    if (m_popup)
        m_popup->hide();
}

bool DateBox::eventFilter(QObject *o, QEvent *e)
{
    if (o == m_edit && e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        if ((k->key() == Qt::Key_Down && (k->modifiers() & Qt::AltModifier)) || k->key() == Qt::Key_F4) {
            showCalendar();
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // A refused text swallows the key, so Enter goes no further; an accepted one lets it
            // through to the line edit after editingFinished.
            if (!commit())
                return true;
            emit editingFinished();
        }
    } else if (o == m_edit && e->type() == QEvent::FocusOut) {
        // Read the text whenever the box is left, also when it did not
        // change since a refusal; not when a pop-up or another window
        // (the refusal's own message) takes the focus for a while.
        const Qt::FocusReason why = static_cast<QFocusEvent *>(e)->reason();
        if (why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason && !m_committing) {
            if (commit())
                emit editingFinished();
        }
    }
    return QWidget::eventFilter(o, e);
}

} // namespace tolvane
