/*
 * Draws bar charts of incident counts on five tabs that share one set of period and filter
 * controls. A combo box change goes through periodChanged, which corrects the period and calls
 * redraw; redraw passes the active tab to drawTab, which builds a StatsFilter, counts, and gives
 * the chart model to that tab's ChartView. Tab changes and "Show all Dates" run showControls
 * before redraw, an order that matters because currentFilter checks whether the incident type box
 * is shown. m_ready stops drawing while the constructor is still filling the controls.
 */
#include "statistics/gui/FEventStat.h"

#include "common/core/ErrorGuard.h"
#include "common/gui/ButtonRow.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/UDialogUtil.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/UGlobal.h"
#include "statistics/gui/ChartOutput.h"
#include "statistics/gui/ChartView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvane {

namespace {

QComboBox *combo(QWidget *parent, const char *name)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

} // namespace

TfrmEventStatistics::TfrmEventStatistics(TdmVELM &dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("frmEventStatistics"));
    setWindowTitle(QStringLiteral("Incident Statistics"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    setMinimumSize(777, 333);
    SetHelpTopic(this, 2700);

    lblFromMonth = new QLabel(QStringLiteral("Month :"), this);
    cboFromMonth = combo(this, "cboFromMonth");
    lblFromYear = new QLabel(QStringLiteral("From Year :"), this);
    cboFromYear = combo(this, "cboFromYear");
    lblToMonth = new QLabel(QStringLiteral("To Month :"), this);
    cboToMonth = combo(this, "cboToMonth");
    lblToYear = new QLabel(QStringLiteral("To Year :"), this);
    cboToYear = combo(this, "cboToYear");
    lblIncidentType = new QLabel(QStringLiteral("Incident Type :"), this);
    cboIncidentType = combo(this, "cboIncidentType");
    lblView = new QLabel(QStringLiteral("View :"), this);
    cboView = combo(this, "cboView");
    cboHospital = combo(this, "cboHospital");
    chkShowAllDates = new QCheckBox(QStringLiteral("Show all Dates"), this);
    chkShowAllDates->setObjectName(QStringLiteral("chkShowAllDates"));
    chkBlackWhite = new QCheckBox(QStringLiteral("Black && White"), this);
    chkBlackWhite->setObjectName(QStringLiteral("chkBlackWhite"));
    for (QLabel *l : {lblFromMonth, lblFromYear, lblToMonth, lblToYear, lblIncidentType, lblView})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblFromMonth->setBuddy(cboFromMonth);
    lblFromYear->setBuddy(cboFromYear);
    lblToMonth->setBuddy(cboToMonth);
    lblToYear->setBuddy(cboToYear);
    lblIncidentType->setBuddy(cboIncidentType);
    lblView->setBuddy(cboView);

    // A month's number is its index plus one, in period() and in setPeriod(), so the names have to
    // start with month 1.
    for (const char *m : kMonthNames) {
        cboFromMonth->addItem(QString::fromLatin1(m));
        cboToMonth->addItem(QString::fromLatin1(m));
    }
    cboIncidentType->addItems(IncidentTypeChoices());
    cboIncidentType->setMaxVisibleItems(16);
    // Together with the size policy below, this fixes the box's width at about 28 characters, so a
    // long incident type does not widen the window.
    cboIncidentType->setMinimumContentsLength(28);
    cboIncidentType->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (const char *v : kStatViewNames)
        cboView->addItem(QString::fromLatin1(v));
    FillHospitalChoices(cboHospital, m_dm);
    cboHospital->hide();

    auto *controls = new QGridLayout;
    controls->addWidget(lblFromMonth, 0, 0);
    controls->addWidget(cboFromMonth, 0, 1);
    controls->addWidget(lblFromYear, 0, 2);
    controls->addWidget(cboFromYear, 0, 3);
    controls->addWidget(lblToMonth, 1, 0);
    controls->addWidget(cboToMonth, 1, 1);
    controls->addWidget(lblToYear, 1, 2);
    controls->addWidget(cboToYear, 1, 3);
    controls->addWidget(chkShowAllDates, 0, 4);
    controls->addWidget(chkBlackWhite, 1, 4);
    controls->addWidget(lblIncidentType, 0, 5);
    controls->addWidget(cboIncidentType, 0, 6);
    controls->addWidget(lblView, 1, 5);
    controls->addWidget(cboView, 1, 6);
    controls->addWidget(cboHospital, 0, 7);
    controls->setColumnStretch(7, 1);
    // The period boxes keep their room while hidden ("Show all Dates", the
    // first tab), so that the check boxes beside them stay where the user
    // just clicked instead of jumping to the window's edge.
    for (QWidget *w : std::initializer_list<QWidget *>{lblFromMonth, cboFromMonth, lblFromYear, cboFromYear, lblToMonth,
                                                       cboToMonth, lblToYear, cboToYear}) {
        QSizePolicy p = w->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        w->setSizePolicy(p);
    }
    // Nor do they move between tabs: the first tab's shorter "Month :" and
    // its incident-type list would otherwise narrow the first column and
    // heighten the first row.
    lblFromMonth->setMinimumWidth(lblFromMonth->fontMetrics().horizontalAdvance(QStringLiteral("From Month :")));
    // Both rows take the tallest of the controls, hidden or not, so showing or hiding one does not
    // change their height.
    const int rowHeight = std::max({cboFromMonth->sizeHint().height(), cboIncidentType->sizeHint().height(),
                                    cboView->sizeHint().height(), chkShowAllDates->sizeHint().height()});
    controls->setRowMinimumHeight(0, rowHeight);
    controls->setRowMinimumHeight(1, rowHeight);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    // At the window's smallest width the five tabs share the bar, their
    // captions shortened, instead of hiding the last behind scroll arrows.
    tabs->setUsesScrollButtons(false);
    tabs->setElideMode(Qt::ElideRight);
    // The loop index is both the tab's position and its place in m_charts. activeTab() and chart()
    // convert between that number and StatTab, so captions, charts and enumerators must keep the
    // same order.
    for (int i = 0; i < 5; ++i) {
        m_charts[i] = new ChartView(ChartView::MenuWording::Statistics, tabs);
        m_charts[i]->setObjectName(QStringLiteral("chart%1").arg(i + 1));
        // Tab captions write "&&" for a literal ampersand.
        tabs->addTab(m_charts[i], QString::fromLatin1(kStatTabCaptions[i]));
    }

    const ButtonRow buttons = MakeButtonRow(this, RowButton::Help | RowButton::Print | RowButton::Close);
    btnHelp = buttons.help;
    btnPrint = buttons.print;
    btnClose = buttons.close;

    auto *main = new QVBoxLayout(this);
    main->addLayout(controls);
    main->addWidget(tabs, 1);
    main->addLayout(buttons.layout);

    // Creation: year lists and the default period, "All" types, the
    // outcome view; then the first tab is drawn.
    guarded([&] {
        const StatsYears y = StatisticsYears(m_dm.db());
        m_years = y.years;
        for (int year : m_years) {
            cboFromYear->addItem(QString::number(year));
            cboToYear->addItem(QString::number(year));
        }
        setPeriod(y.period);
    });
    // Reached with an empty list when the read failed or found no years. The year boxes then get
    // the current year, and the period runs from January to the current month: opened in June, it
    // covers months 1 to 6.
    if (m_years.isEmpty()) {
        m_years << QDate::currentDate().year();
        cboFromYear->addItem(QString::number(m_years.first()));
        cboToYear->addItem(QString::number(m_years.first()));
        setPeriod({1, m_years.first(), QDate::currentDate().month(), m_years.first()});
    }
    cboIncidentType->setCurrentIndex(0);
    cboView->setCurrentIndex(0);

    // Connected after the boxes are filled, so that adding items does not reach periodChanged. The
    // type, view and hospital boxes share the handler; for them the period is normally in order
    // already and just the redraw matters.
    for (QComboBox *c : {cboFromMonth, cboFromYear, cboToMonth, cboToYear, cboIncidentType, cboView, cboHospital})
        connect(c, &QComboBox::currentIndexChanged, this, &TfrmEventStatistics::periodChanged);
    // showControls hides or shows the period boxes to suit the new state before the chart is
    // counted again.
    connect(chkShowAllDates, &QCheckBox::toggled, this, [this] {
        showControls(activeTab());
        redraw();
    });
    connect(chkBlackWhite, &QCheckBox::toggled, this, &TfrmEventStatistics::redraw);
    connect(tabs, &QTabWidget::currentChanged, this, [this] {
        showControls(activeTab());
        redraw();
    });
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(2700); });
    // Prints the model the active chart already holds, without counting again.
    connect(btnPrint, &QPushButton::clicked, this, [this] { PrintChart(activeChart()->model(), this); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    resize(980, 640);
    // The first tab is already current, so this emits no currentChanged. The controls are
    // therefore set and the first chart drawn by the explicit calls below, once m_ready is true.
    tabs->setCurrentIndex(0);
    m_ready = true;
    showControls(StatTab::OneYear);
    redraw();
}

// The tab widget reports -1 when it has no current tab; the bounds turn that into 0 and keep the
// result a valid index for the five charts.
StatTab TfrmEventStatistics::activeTab() const { return StatTab(qBound(0, tabs->currentIndex(), 4)); }

StatsPeriod TfrmEventStatistics::period() const
{
    StatsPeriod p;
    p.fromMonth = cboFromMonth->currentIndex() + 1;
    // The year is read from the text because the index is merely a position in the list of years,
    // which need not be consecutive.
    p.fromYear = cboFromYear->currentText().toInt();
    p.toMonth = cboToMonth->currentIndex() + 1;
    p.toYear = cboToYear->currentText().toInt();
    return p;
}

// Without the blockers each box would call periodChanged in turn, with a period half old and half
// new, which could be corrected wrongly and drawn several times.
void TfrmEventStatistics::setPeriod(const StatsPeriod &p)
{
    const QSignalBlocker b1(cboFromMonth), b2(cboFromYear), b3(cboToMonth), b4(cboToYear);
    cboFromMonth->setCurrentIndex(p.fromMonth - 1);
    // findText gives -1 for a year that is not in the list, and the first year is chosen instead.
    cboFromYear->setCurrentIndex(qMax(0, cboFromYear->findText(QString::number(p.fromYear))));
    cboToMonth->setCurrentIndex(p.toMonth - 1);
    cboToYear->setCurrentIndex(qMax(0, cboToYear->findText(QString::number(p.toYear))));
}

// Collects the filter for the active tab from the controls. The first tab always counts with its
// period, so the check box is ignored there.
StatsFilter TfrmEventStatistics::currentFilter() const
{
    StatsFilter f;
    f.tab = activeTab();
    f.period = period();
    f.showAllDates = f.tab != StatTab::OneYear && chkShowAllDates->isChecked();
    // isVisibleTo(this) tells whether the box would show once the window does. isVisible() would
    // be false during the constructor, and the first chart would then miss the chosen type.
    if (cboIncidentType->isVisibleTo(this))
        f.typeCode = IncidentTypeCodes().value(cboIncidentType->currentIndex());
    f.view = StatView(qMax(0, cboView->currentIndex()));
    return f;
}

// Writing the corrected period back is silent, so one change leads to a single redraw. The period
// is compared first so that boxes already in order are left alone.
void TfrmEventStatistics::periodChanged()
{
    if (!m_ready)
        return;
    const StatsPeriod corrected = CorrectPeriod(period());
    if (!(corrected == period()))
        setPeriod(corrected);
    redraw();
}

void TfrmEventStatistics::setPeriodVisible(bool from, bool to)
{
    for (QWidget *w : std::initializer_list<QWidget *>{lblFromMonth, cboFromMonth, lblFromYear, cboFromYear})
        w->setVisible(from);
    for (QWidget *w : std::initializer_list<QWidget *>{lblToMonth, cboToMonth, lblToYear, cboToYear})
        w->setVisible(to);
}

// The first tab takes a single month and year, so the "To" boxes are hidden and the caption loses
// its "From".
void TfrmEventStatistics::oneYearShow()
{
    lblFromMonth->setText(QStringLiteral("Month :"));
    setPeriodVisible(true, false);
    {
        // Unchecking would otherwise emit toggled, which calls showControls and so this method
        // again, and adds a second count. The box stays unchecked when the user moves on to
        // another tab.
        const QSignalBlocker b(chkShowAllDates);
        chkShowAllDates->setChecked(false);
    }
    chkShowAllDates->hide();
    lblIncidentType->show();
    cboIncidentType->show();
    lblView->hide();
    cboView->hide();
}

// The base set of controls for the other four tabs. It sets the caption back after the first tab
// and hides the period while all dates are counted.
void TfrmEventStatistics::typeOfErrorShow()
{
    lblFromMonth->setText(QStringLiteral("From Month :"));
    chkShowAllDates->show();
    const bool period = !chkShowAllDates->isChecked();
    setPeriodVisible(period, period);
    lblIncidentType->hide();
    cboIncidentType->hide();
    lblView->hide();
    cboView->hide();
}

void TfrmEventStatistics::outcomeShow()
{
    // This must come first, because it hides the view box that the next lines show.
    typeOfErrorShow();
    lblView->show();
    cboView->show();
}

void TfrmEventStatistics::stageShow() { typeOfErrorShow(); }

void TfrmEventStatistics::nurseUnitShow() { typeOfErrorShow(); }

void TfrmEventStatistics::showControls(StatTab tab)
{
    switch (tab) {
    case StatTab::OneYear:
        oneYearShow();
        break;
    case StatTab::Types:
        typeOfErrorShow();
        break;
    case StatTab::Outcome:
        outcomeShow();
        break;
    case StatTab::Stages:
        stageShow();
        break;
    case StatTab::NursingUnit:
        nurseUnitShow();
        break;
    }
}

void TfrmEventStatistics::redraw()
{
    if (!m_ready)
        return;
    drawTab(activeTab());
}

// The filter starts from the active tab, but the graph routines can ask for another one. The tab
// is therefore set again, along with the fields that depend on it: the first tab never counts all
// dates, and the others never filter by type.
void TfrmEventStatistics::drawTab(StatTab tab)
{
    StatsFilter f = currentFilter();
    f.tab = tab;
    if (tab == StatTab::OneYear)
        f.showAllDates = false;
    else
        f.typeCode.clear();
    // A failing query leaves the chart as it was.
    guarded([&] {
        // Counting and building the model both finish before setModel is entered, so an exception
        // from either cannot leave a half-changed chart.
        const StatsResult r = CountStatistics(m_dm.db(), f);
        m_charts[int(tab)]->setModel(
            StatisticsChart(r, f, m_dm.HospitalName(m_dm.CurrentHospitalNumber()), chkBlackWhite->isChecked()));
    });
}

// The window lives on the stack, so the period, tab and check boxes start afresh at each call.
// exec() returns when it closes, and dm is needed until then.
void ShowIncidentStatistics(TdmVELM &dm, QWidget *parent)
{
    TfrmEventStatistics w(dm, parent);
    CentreOnOwner(&w);
    w.exec();
}

} // namespace tolvane
