#pragma once
// A date box that may be left empty ("not set"), takes dates typed the way
// people type them (two-digit years fall in 1950 to 2049), shows them as
// "dd-mmm-yyyy" once the box is left, and offers a calendar to pick from.

#include <QDate>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace tolvane {

class SearchDateBox : public QWidget {
    Q_OBJECT
public:
    explicit SearchDateBox(QWidget *parent = nullptr);

    // The date shown; null when the box is empty or its text is no date.
    QDate date() const;
    void setDate(const QDate &date);
    bool isEmpty() const;
    // True when the box is empty or holds a date.
    bool isValid() const;
    QString text() const;
    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *calendarButton() const { return m_button; }

signals:
    // The user left the box or picked a date.
    void editingFinished();

private:
    void pickFromCalendar();
    QLineEdit *m_edit;
    QToolButton *m_button;
};

} // namespace tolvane
