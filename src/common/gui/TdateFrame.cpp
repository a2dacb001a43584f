#include "common/gui/TdateFrame.h"

#include "common/gui/HelpViewer.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace tolvane {


TdateFrame::TdateFrame(QWidget *parent) : QGroupBox(QStringLiteral("Date Range"), parent)
{
    SetHelpTopic(this, 2500);
    lblFrom = new QLabel(QStringLiteral("From"), this);
    lblTo = new QLabel(QStringLiteral("To"), this);
    edtFromDate = new QDateEdit(this);
    edtToDate = new QDateEdit(this);
    for (QDateEdit *d : {edtFromDate, edtToDate}) {
        d->setDisplayFormat(QStringLiteral("dd-MMM-yyyy"));
        d->setCalendarPopup(true);
    }
    edtFromDate->setObjectName(QStringLiteral("edtFromDate"));
    edtToDate->setObjectName(QStringLiteral("edtToDate"));
    btnAllDates = new QPushButton(QStringLiteral("All Dates"), this);
    btnAllDates->setObjectName(QStringLiteral("btnAllDates"));
    auto *g = new QGridLayout(this);
    g->addWidget(lblFrom, 0, 0);
    g->addWidget(edtFromDate, 0, 1);
    g->addWidget(lblTo, 1, 0);
    g->addWidget(edtToDate, 1, 1);
    g->addWidget(btnAllDates, 2, 1);
}

} // namespace tolvane
