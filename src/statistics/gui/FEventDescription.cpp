/*
 * Lists incidents filtered by dates and severity, shows the texts of the selected one below, and
 * prints the list. The controls are copied into m_filter, Requery loads the matching rows and
 * hands them to the model, and showSelected fills the lower panes for the current row. Severity
 * boxes re-read at once, while date changes wait on the m_requery timer, so sorting and printing
 * call settleRows first to catch up. The constructor loads no rows; ShowIncidentDescriptions does
 * so before the window opens. A failed load keeps the old rows, because the model is touched only
 * after the load has returned.
 */
#include "statistics/gui/FEventDescription.h"

#include "common/gui/ButtonRow.h"
#include "common/gui/HelpViewer.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/UGlobal.h"
#include "data/sharedConst.h"
#include "common/gui/TdateFrame.h"
#include "common/gui/TitleHeader.h"
#include "reports/gui/ReportCommands.h"
#include "statistics/core/RErrorDesc.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include "common/gui/DateBox.h"
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

TfrmEventDescription::TfrmEventDescription(TdmVELM &dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("frmEventDescription"));
    setWindowTitle(QStringLiteral("Incident Description Report"));
    setMinimumSize(777, 300);
    resize(900, 620);
    setSizeGripEnabled(true);
    SetHelpTopic(this, 3105);

    dateFrame = new TdateFrame(this);
    dateFrame->lblFrom->setText(QStringLiteral("From :"));
    dateFrame->lblTo->setText(QStringLiteral("To :"));
    // readControls copies box i into m_filter.severities[i], so the order of these captions
    // decides which severity group each box filters.
    static const char *const kBoxes[4] = {"No Error", "No Harm", "Harm", "Death"};
    for (int i = 0; i < 4; ++i) {
        chkSeverity[i] = new QCheckBox(QString::fromLatin1(kBoxes[i]), this);
        chkSeverity[i]->setChecked(true);
    }
    // The database keeps one hospital: the box holds its name and stays hidden.
    cboHospital = new QComboBox(this);
    cboHospital->addItem(dm.HospitalName(dm.CurrentHospitalNumber()), dm.CurrentHospitalNumber());
    cboHospital->hide();
    lblCount = new QLabel(this);
    chkPrintRecommendations = new QCheckBox(QStringLiteral("Print Recommendations"), this);

    // The filters on two lines, so that the list and the two texts keep
    // their room at the window's smallest size.
    dateFrame->setOneLine();
    auto *firstLine = new QHBoxLayout;
    firstLine->addWidget(dateFrame);
    firstLine->addStretch(1);
    firstLine->addWidget(lblCount);
    // "Print Recommendations" after the severity boxes, where Tab reaches it.
    auto *secondLine = new QHBoxLayout;
    secondLine->addWidget(new QLabel(QStringLiteral("Severity"), this));
    for (QCheckBox *c : chkSeverity)
        secondLine->addWidget(c);
    secondLine->addStretch(1);
    secondLine->addWidget(chkPrintRecommendations);
    auto *top = new QVBoxLayout;
    top->addLayout(firstLine);
    top->addLayout(secondLine);

    m_model = new DescriptionListModel(this);
    grdEventDesc = new QTableView(this);
    grdEventDesc->setObjectName(QStringLiteral("grdEventDesc"));
    grdEventDesc->setModel(m_model);
    grdEventDesc->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdEventDesc->setSelectionMode(QAbstractItemView::SingleSelection);
    grdEventDesc->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control; the arrow keys move in it.
    grdEventDesc->setTabKeyNavigation(false);
    grdEventDesc->setAlternatingRowColors(true);
    grdEventDesc->setWordWrap(false);
    QPalette pal = grdEventDesc->palette();
    pal.setColor(QPalette::AlternateBase, QApplication::palette().color(QPalette::ToolTipBase));
    grdEventDesc->setPalette(pal);
    grdEventDesc->verticalHeader()->hide();
    grdEventDesc->verticalHeader()->setDefaultSectionSize(grdEventDesc->fontMetrics().height() + 6);
    // White titles on the blue band, with an arrow that points up for an
    // ascending sort, as in the incident list.
    auto *h = new TitleHeader(grdEventDesc);
    grdEventDesc->setHorizontalHeader(h);
    h->setSortIndicatorShown(true);
    h->setTitleColour(QColor(58, 110, 165), QColor(40, 80, 125), QStringLiteral("font-weight: bold;"));
    // Each column takes the larger of its text width and its title width plus 40 pixels. With 7
    // pixel characters a 10-character column asks for 78, while a 60 pixel title asks for 100 and
    // wins. The header holds the widths, so it has to be installed before they are set.
    const int charWidth = grdEventDesc->fontMetrics().averageCharWidth();
    for (int i = 0; i < 5; ++i)
        grdEventDesc->setColumnWidth(i, qMax(kDescriptionColumns[i].widthChars * charWidth + 8,
                                             h->fontMetrics().horizontalAdvance(QString::fromLatin1(kDescriptionColumns[i].title)) + 40));
    h->setStretchLastSection(true);

    // Both text panes come from here. The permanent scroll bar keeps the wrapping width the same
    // for short and long texts.
    auto memo = [this] {
        auto *m = new QPlainTextEdit(this);
        m->setReadOnly(true);
        m->setTabChangesFocus(true);
        m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return m;
    };
    memDescription = memo();
    memRecommendations = memo();
    // Two whole lines of each text and two rows of the list at the least.
    for (QPlainTextEdit *m : {memDescription, memRecommendations})
        m->setMinimumHeight(2 * m->fontMetrics().lineSpacing() + 2 * int(m->document()->documentMargin()) +
                            2 * m->frameWidth());
    // With a 24 pixel header, 22 pixel rows and a 1 pixel frame this gives 24 + 44 + 2 = 70.
    grdEventDesc->setMinimumHeight(h->sizeHint().height() + 2 * grdEventDesc->verticalHeader()->defaultSectionSize() +
                                   2 * grdEventDesc->frameWidth());
    edtOutcome = new QLineEdit(this);
    edtOutcome->setReadOnly(true);
    auto *panes = new QGridLayout;
    panes->addWidget(new QLabel(QStringLiteral("Description :"), this), 0, 0);
    panes->addWidget(new QLabel(QStringLiteral("Recommendations:"), this), 0, 1);
    panes->addWidget(memDescription, 1, 0);
    panes->addWidget(memRecommendations, 1, 1);
    auto *outcome = new QHBoxLayout;
    outcome->addWidget(new QLabel(QStringLiteral("Outcome :"), this));
    outcome->addWidget(edtOutcome, 1);
    panes->addLayout(outcome, 2, 0, 1, 2);
    // Setting the layout makes the panes and labels children of this widget, so the splitter sizes
    // them as one part.
    auto *lower = new QWidget(this);
    lower->setLayout(panes);
    panes->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(grdEventDesc);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // Otherwise a drag on the splitter could fold a part away in spite of the minimum heights set
    // above.
    split->setChildrenCollapsible(false);

    const ButtonRow buttons = MakeButtonRow(this, RowButton::Help | RowButton::Print | RowButton::Close);
    btnHelp = buttons.help;
    btnPrint = buttons.print;
    btnClose = buttons.close;

    auto *v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(split, 1);
    v->addLayout(buttons.layout);

    // Each start() begins the 250 ms again: date changes at 0, 100 and 200 ms lead to one read at
    // about 450 ms.
    m_requery = new QTimer(this);
    m_requery->setSingleShot(true);
    m_requery->setInterval(250);
    connect(m_requery, &QTimer::timeout, this, [this] { Requery(); });

    // Dates: the first and last incident dates.
    QDate first, last;
    // When the range cannot be read, both ends become today, so the boxes and the filter still get
    // valid dates.
    try {
        EventDateRange(dm.db(), first, last);
    } catch (const DbError &e) {
        HandleDatabaseError(e);
        first = last = QDate::currentDate();
    }
    // The range is set before the date boxes are connected, so filling them does not start the
    // timer.
    dateFrame->setRange(first, last);
    m_filter.from = first;
    m_filter.to = last;

    for (DateBox *d : {dateFrame->edtFromDate, dateFrame->edtToDate})
        connect(d, &DateBox::dateChanged, this, [this] { m_requery->start(); });
    // A tick is a finished choice and needs no pause. Requery reads the date boxes too, so a
    // waiting date change is taken along.
    for (QCheckBox *c : chkSeverity)
        connect(c, &QCheckBox::toggled, this, [this] { Requery(); });
    connect(cboHospital, &QComboBox::currentIndexChanged, this, [this] { Requery(); });
    connect(dateFrame->btnAllDates, &QPushButton::clicked, this, &TfrmEventDescription::allDates);
    connect(h, &QHeaderView::sectionClicked, this, &TfrmEventDescription::ClickTitle);
    // The selection model exists once setModel has run and belongs to that model; giving the grid
    // another model would need this connection made again.
    connect(grdEventDesc->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfrmEventDescription::showSelected);
    // A model reset clears the current index without a currentRowChanged signal, so the reset has
    // to refresh the texts itself.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TfrmEventDescription::showSelected);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(3105); });
    // settleRows comes first because it can change m_filter; the dates passed on are then those
    // the rows were loaded with. If it returns false, nothing is printed.
    connect(btnPrint, &QPushButton::clicked, this, [this] {
        if (settleRows())
            PrintIncidentDescriptions(m_filter.from, m_filter.to, chkPrintRecommendations->isChecked());
    });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    updateSortIndicator();
}

bool TfrmEventDescription::settleRows()
{
    // A date change re-reads the rows after a short pause, so that typing or
    // stepping through dates reads once; an action that reads the rows does
    // not wait for it.
    for (DateBox *d : {dateFrame->edtFromDate, dateFrame->edtToDate})
        if (!d->commit())
            return false;
    // The timer is checked after both commits, since a date changed by commit() starts it through
    // dateChanged. With the timer idle the result is true without a read; otherwise it is the
    // result of Requery.
    return !m_requery->isActive() || Requery();
}

// The order of the dates is put right in the boxes themselves, so this must happen before they are
// read; otherwise m_filter could keep an end before its start.
void TfrmEventDescription::readControls()
{
    dateFrame->keepToNotBeforeFrom();
    m_filter.from = dateFrame->edtFromDate->date();
    m_filter.to = dateFrame->edtToDate->date();
    for (int i = 0; i < 4; ++i)
        m_filter.severities[i] = chkSeverity[i]->isChecked();
}

bool TfrmEventDescription::Requery()
{
    // The read below covers the waiting date change, so the timer need not fire for it again.
    m_requery->stop();
    readControls();
    QVector<DescriptionRow> rows;
    try {
        rows = LoadDescriptions(m_dm.db(), m_filter);
    } catch (const DbError &e) {
        HandleDatabaseError(e);
        return false;
    } catch (const AppError &e) {
        ShowError(e.message());
        return false;
    }
    // The incident number is remembered, not the row, because a new filter or sort can move the
    // incident. It must be taken before setRows replaces the rows; 0 stands for no current row.
    const int keep = grdEventDesc->currentIndex().isValid() && m_model->rowAt(grdEventDesc->currentIndex().row())
                         ? m_model->rowAt(grdEventDesc->currentIndex().row())->incidenceNo
                         : 0;
    m_model->setRows(std::move(rows));
    // Row 0 is the fallback when the remembered incident is gone. With 15 current in the rows 12,
    // 15, 19, a new list of 19, 15 selects row 1, and a list of 12, 19 selects row 0.
    int select = 0;
    for (int i = 0; i < m_model->rowCount(); ++i)
        if (m_model->rows().at(i).incidenceNo == keep)
            select = i;
    if (m_model->rowCount() > 0)
        grdEventDesc->selectRow(select);
    lblCount->setText(QStringLiteral("# Record(s)  : %1").arg(m_model->rowCount()));
    // An empty list skips selectRow, and this call then clears the three texts.
    showSelected();
    return true;
}

// Fetches the texts of the current row through the model when they are needed, since the list is
// loaded without them. r stays null if the fetch throws, and the panes are then emptied, so they
// do not show another incident's texts.
void TfrmEventDescription::showSelected()
{
    const DescriptionRow *r = nullptr;
    try {
        // Without a current row the index is invalid and its row() is -1, which is what the model
        // is asked for.
        r = m_model->rowWithTexts(m_dm.db(), grdEventDesc->currentIndex().row());
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    }
    memDescription->setPlainText(r ? r->description : QString());
    memRecommendations->setPlainText(r ? r->comments : QString());
    edtOutcome->setText(r ? OutcomeDescription(r->outcome) : QString());
    // setText leaves the cursor at the end, which would scroll a long outcome away from its
    // beginning.
    edtOutcome->setCursorPosition(0);
}

// Ignores sections outside the five columns, and leaves the sort alone when a typed date is
// refused or the waiting re-read fails. Rows are not sorted here: the new sort goes into m_filter
// and the list is loaded again with it.
void TfrmEventDescription::ClickTitle(int section)
{
    if (section < 0 || section >= 5 || !settleRows())
        return;
    ClickSortColumn(m_filter, QString::fromLatin1(kDescriptionColumns[section].field));
    updateSortIndicator();
    Requery();
}

void TfrmEventDescription::updateSortIndicator()
{
    // The first column gets the arrow when sortColumn matches none of the five field names.
    // Setting the indicator does not emit sectionClicked, so ClickTitle is not called again.
    int section = 0;
    for (int i = 0; i < 5; ++i)
        if (m_filter.sortColumn == QLatin1String(kDescriptionColumns[i].field))
            section = i;
    grdEventDesc->horizontalHeader()->setSortIndicator(section, m_filter.ascending ? Qt::AscendingOrder
                                                                                   : Qt::DescendingOrder);
}

void TfrmEventDescription::allDates()
{
    QDate first, last;
    try {
        EventDateRange(m_dm.db(), first, last);
    } catch (const DbError &e) {
        HandleDatabaseError(e);
        return;
    }
    // Filling the boxes can start the timer through dateChanged; the direct Requery stops it and
    // reads at once.
    dateFrame->setRange(first, last);
    Requery();
}

// The result of Requery is not needed here: after a failure the window still opens, with the rows
// it had.
void TfrmEventDescription::ShowIncidentDescriptions()
{
    Requery();
    grdEventDesc->setFocus();
    exec();
}

// The dates passed in go into the report options and do not filter anything; the rows are the ones
// the grid holds. The function given to RunReport refers to local variables, so it must run before
// this method returns.
void TfrmEventDescription::PrintIncidentDescriptions(const QDate &from, const QDate &to, bool printRecommendations)
{
    ErrorDescOptions o;
    o.from = from;
    o.to = to;
    o.printRecommendations = printRecommendations;
    o.showHospital = m_dm.IsSuperUser();
    o.hospitalName = [this](int h) { return m_dm.HospitalName(h); };
    RunReport(
        [&] {
            // The grid's rows, in its order, with the texts it has not read yet.
            QVector<DescriptionRow> rows = m_model->rows();
            // The texts are loaded into a copy of the rows, so printing leaves the model as it is.
            LoadDescriptionTexts(m_dm.db(), rows);
            return TrptErrorDesc(o).Build(rows);
        },
        QString::fromLatin1(TrptErrorDesc::kPreviewTitle), this);
}

// The search relies on the object name set in the constructor and looks at direct children only;
// renaming one without the other would create a new window at each call. The owner deletes the
// window, and dm has to live as long. When a window is found, the dm passed in is not used.
TfrmEventDescription *EventDescriptionWindowOf(QWidget &owner, TdmVELM &dm)
{
    auto *w = owner.findChild<TfrmEventDescription *>(QStringLiteral("frmEventDescription"), Qt::FindDirectChildrenOnly);
    if (!w)
        w = new TfrmEventDescription(dm, &owner);
    return w;
}

} // namespace tolvane
