/*
 * Builds a group box with two date boxes and a button, and keeps the pair of dates in order on
 * request. The frame connects no signals itself: the window that holds it uses the public members
 * to listen for changes and calls keepToNotBeforeFrom when it wants To corrected. Dates set
 * through the frame's own methods are set with the boxes' signals blocked.
 */
#include "common/gui/TdateFrame.h"

#include "common/gui/DateBox.h"
#include "common/gui/HelpViewer.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace tolvane {

TdateFrame::TdateFrame(QWidget *parent) : QGroupBox(QStringLiteral("Date Range"), parent)
{
    SetHelpTopic(this, 2500);
    lblFrom = new QLabel(QStringLiteral("From"), this);
    lblTo = new QLabel(QStringLiteral("To"), this);
    edtFromDate = new DateBox(this);
    edtToDate = new DateBox(this);
    for (DateBox *d : {edtFromDate, edtToDate}) {
        d->setDisplayFormat(QStringLiteral("dd-MMM-yyyy"));
        d->setDateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
        d->setRequired(true);
    }
    edtFromDate->setObjectName(QStringLiteral("edtFromDate"));
    edtToDate->setObjectName(QStringLiteral("edtToDate"));
    lblFrom->setBuddy(edtFromDate->lineEdit());
    lblTo->setBuddy(edtToDate->lineEdit());
    btnAllDates = new QPushButton(QStringLiteral("All Dates"), this);
    btnAllDates->setObjectName(QStringLiteral("btnAllDates"));
    auto *g = new QGridLayout(this);
    g->addWidget(lblFrom, 0, 0);
    g->addWidget(edtFromDate, 0, 1);
    g->addWidget(lblTo, 1, 0);
    g->addWidget(edtToDate, 1, 1);
    g->addWidget(btnAllDates, 2, 1);
}

void TdateFrame::setOneLine()
{
    // The cast relies on the constructor having installed a QGridLayout. The widgets are taken out
    // of their old cells first; they remain children of the frame.
    auto *g = static_cast<QGridLayout *>(layout());
    for (QWidget *w : std::initializer_list<QWidget *>{lblFrom, edtFromDate, lblTo, edtToDate, btnAllDates})
        g->removeWidget(w);
    // The title is copied into a label before it is cleared below. Call this once per frame, as
    // the title is empty afterwards.
    auto *caption = new QLabel(title(), this);
    caption->setObjectName(QStringLiteral("lblDateRange"));
    setTitle(QString());
    setFlat(true);
    setStyleSheet(QStringLiteral("QGroupBox { border: 0; margin: 0; padding: 0; }"));
    g->setContentsMargins(0, 0, 0, 0);
    int column = 0;
    for (QWidget *w : std::initializer_list<QWidget *>{caption, lblFrom, edtFromDate, lblTo, edtToDate, btnAllDates})
        g->addWidget(w, 0, column++);
    g->setColumnMinimumWidth(1, 0);
}

void TdateFrame::setRange(const QDate &from, const QDate &to)
{
    // Both boxes are silenced before either changes, so nobody sees the new From beside the old
    // To. The signals come back when the method returns.
    const QSignalBlocker quietFrom(edtFromDate), quietTo(edtToDate);
    edtFromDate->setDate(from);
    edtToDate->setDate(to);
}

bool TdateFrame::keepToNotBeforeFrom()
{
    // From 10 May and To 3 May makes To 10 May and returns true; equal dates are left alone and
    // return false.
    if (edtToDate->date() >= edtFromDate->date())
        return false;
    const QSignalBlocker quiet(edtToDate);
    edtToDate->setDate(edtFromDate->date());
    return true;
}

} // namespace tolvane
