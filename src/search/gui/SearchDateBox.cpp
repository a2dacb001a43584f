/*
 * Keeps no date of its own: the line edit's text is the only state, and each query parses it
 * afresh. Typing and the calendar both end in that text and then in editingFinished, so a listener
 * reads the result through date() or isValid().
 */
#include "search/gui/SearchDateBox.h"

#include "common/core/TypedDate.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <QWidgetAction>

namespace tolvane {

SearchDateBox::SearchDateBox(QWidget *parent) : QWidget(parent)
{
    m_edit = new QLineEdit(this);
    m_edit->setMaxLength(20);
    m_edit->setPlaceholderText(QStringLiteral("dd-mmm-yyyy"));
    m_edit->setToolTip(QStringLiteral("Type a date such as 05-Mar-2025 or 5/3/25, or leave it empty"));
    m_button = new QToolButton(this);
    m_button->setText(QStringLiteral("..."));
    m_button->setToolTip(QStringLiteral("Pick a date"));
    // Without focus the button leaves the cursor in the edit when clicked.
    m_button->setFocusPolicy(Qt::NoFocus);
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    h->addWidget(m_edit, 1);
    h->addWidget(m_button);
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        const QDate d = ParseTypedDate(m_edit->text());
        // Text that does not parse stays as typed, so isValid() can still report it; the signal
        // goes out either way.
        if (d.isValid())
            m_edit->setText(DateBoxText(d));
        emit editingFinished();
    });
    connect(m_button, &QToolButton::clicked, this, &SearchDateBox::pickFromCalendar);
}

QDate SearchDateBox::date() const
{
    return ParseTypedDate(m_edit->text());
}

// Emits no editingFinished, since setText does not trigger it.
void SearchDateBox::setDate(const QDate &date)
{
    m_edit->setText(DateBoxText(date));
}

bool SearchDateBox::isEmpty() const
{
    return m_edit->text().trimmed().isEmpty();
}

bool SearchDateBox::isValid() const
{
    return isEmpty() || date().isValid();
}

QString SearchDateBox::text() const
{
    return m_edit->text();
}

void SearchDateBox::pickFromCalendar()
{
    QMenu menu(this);
    auto *cal = new QCalendarWidget(&menu);
    cal->setGridVisible(true);
    if (date().isValid())
        cal->setSelectedDate(date());
    auto *wa = new QWidgetAction(&menu);
    wa->setDefaultWidget(cal);
    menu.addAction(wa);
    // Enter arrives as activated and a single mouse click as clicked, so both are connected.
    // Capturing locals by reference holds because exec() blocks until the menu closes.
    connect(cal, &QCalendarWidget::activated, &menu, [&](const QDate &d) {
        setDate(d);
        menu.close();
    });
    connect(cal, &QCalendarWidget::clicked, &menu, [&](const QDate &d) {
        setDate(d);
        menu.close();
    });
    menu.exec(mapToGlobal(QPoint(0, height())));
    m_edit->setFocus();
    // Also reached when the menu is dismissed without a pick, with the text unchanged.
    emit editingFinished();
}

} // namespace tolvane
