/*
 * Shows how incident counts develop over a chosen period, as one chart with a choice of series.
 * Counting and drawing are separate steps: a period change goes through periodChanged to recount,
 * which stores the result in m_counts and then calls redraw, while a change of series or colours
 * calls redraw alone and reuses m_counts without counting again. m_ready holds both steps back
 * until the constructor has set everything up.
 */
#include "statistics/gui/FIncidentTrend.h"

#include "common/core/ErrorGuard.h"
#include "common/gui/ButtonRow.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/WaitCursor.h"
#include "data/DVELM.h"
#include "statistics/gui/ChartOutput.h"
#include "statistics/gui/ChartView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tolvane {

namespace {
// Shared by the window's own help and the Help button, so both open the same topic.
constexpr int kHelpTopic = 2740;

QLabel *label(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setBuddy(buddy);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}
} // namespace

TfrmIncidentTrend::TfrmIncidentTrend(TdmVELM &dm, QWidget *parent, const QDate &today) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("frmIncidentTrend"));
    setWindowTitle(QStringLiteral("Incident Trend"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    setMinimumSize(777, 333);
    SetHelpTopic(this, kHelpTopic);

    cboFromMonth = new QComboBox(this);
    cboFromMonth->setObjectName(QStringLiteral("cboFromMonth"));
    cboToMonth = new QComboBox(this);
    cboToMonth->setObjectName(QStringLiteral("cboToMonth"));
    for (const char *m : kMonthNames) {
        cboFromMonth->addItem(QString::fromLatin1(m));
        cboToMonth->addItem(QString::fromLatin1(m));
    }
    spnFromYear = new QSpinBox(this);
    spnFromYear->setObjectName(QStringLiteral("spnFromYear"));
    spnToYear = new QSpinBox(this);
    spnToYear->setObjectName(QStringLiteral("spnToYear"));
    for (QSpinBox *s : {spnFromYear, spnToYear}) {
        // The top is 2100 until today's year reaches 2100, when it becomes 2101. The range must be
        // set before setPeriod, because a spin box forces values into its range, which is 0 to 99
        // by default.
        s->setRange(1900, qMax(2100, today.year() + 1));
        s->setKeyboardTracking(false); // a year typed counts once it is whole
    }
    cboSeries = new QComboBox(this);
    cboSeries->setObjectName(QStringLiteral("cboSeries"));
    // series() turns the index straight into a TrendSeries, so the names must stand in the order
    // of its enumerators.
    for (const char *s : kTrendSeriesNames)
        cboSeries->addItem(QString::fromLatin1(s));
    chkBlackWhite = new QCheckBox(QStringLiteral("Black && White"), this);
    chkBlackWhite->setObjectName(QStringLiteral("chkBlackWhite"));

    auto *controls = new QGridLayout;
    controls->addWidget(label(QStringLiteral("From Month :"), cboFromMonth, this), 0, 0);
    controls->addWidget(cboFromMonth, 0, 1);
    controls->addWidget(label(QStringLiteral("From Year :"), spnFromYear, this), 0, 2);
    controls->addWidget(spnFromYear, 0, 3);
    controls->addWidget(label(QStringLiteral("To Month :"), cboToMonth, this), 1, 0);
    controls->addWidget(cboToMonth, 1, 1);
    controls->addWidget(label(QStringLiteral("To Year :"), spnToYear, this), 1, 2);
    controls->addWidget(spnToYear, 1, 3);
    controls->addWidget(label(QStringLiteral("Show :"), cboSeries, this), 0, 4);
    controls->addWidget(cboSeries, 0, 5);
    controls->addWidget(chkBlackWhite, 1, 5);
    // The empty column 6 takes the spare width, so the controls stay together on the left.
    controls->setColumnStretch(6, 1);

    m_chart = new ChartView(ChartView::MenuWording::Statistics, this);
    m_chart->setObjectName(QStringLiteral("chartTrend"));

    const ButtonRow buttons = MakeButtonRow(this, RowButton::Help | RowButton::Print | RowButton::Close);
    btnHelp = buttons.help;
    btnPrint = buttons.print;
    btnClose = buttons.close;

    auto *main = new QVBoxLayout(this);
    main->addLayout(controls);
    main->addWidget(m_chart, 1);
    main->addLayout(buttons.layout);

    // Set before the signals are connected; the first count is the explicit recount() at the end
    // of the constructor.
    setPeriod(DefaultTrendPeriod(today));
    for (QComboBox *c : {cboFromMonth, cboToMonth})
        connect(c, &QComboBox::currentIndexChanged, this, &TfrmIncidentTrend::periodChanged);
    for (QSpinBox *s : {spnFromYear, spnToYear})
        connect(s, &QSpinBox::valueChanged, this, &TfrmIncidentTrend::periodChanged);
    // These two change how the counts are shown, not which incidents are counted, so they go to
    // redraw and not to recount.
    connect(cboSeries, &QComboBox::currentIndexChanged, this, &TfrmIncidentTrend::redraw);
    connect(chkBlackWhite, &QCheckBox::toggled, this, &TfrmIncidentTrend::redraw);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(kHelpTopic); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { PrintChart(m_chart->model(), this); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    resize(980, 640);
    // Has to be true before recount(), which otherwise returns without counting and leaves the
    // chart without a model.
    m_ready = true;
    recount();
}

StatsPeriod TfrmIncidentTrend::period() const
{
    // Months are box indexes plus one: index 0 gives month 1 and index 11 gives month 12.
    return StatsPeriod{cboFromMonth->currentIndex() + 1, spnFromYear->value(), cboToMonth->currentIndex() + 1,
                       spnToYear->value()};
}

// The four controls change as one step. Without the blockers each would start its own correction
// and count, the first ones with a mixture of old and new values.
void TfrmIncidentTrend::setPeriod(const StatsPeriod &p)
{
    const QSignalBlocker b1(cboFromMonth), b2(cboToMonth), b3(spnFromYear), b4(spnToYear);
    cboFromMonth->setCurrentIndex(p.fromMonth - 1);
    spnFromYear->setValue(p.fromYear);
    cboToMonth->setCurrentIndex(p.toMonth - 1);
    spnToYear->setValue(p.toYear);
}

// An empty selection has index -1 and becomes the first series; 5 is the highest value passed on.
TrendSeries TfrmIncidentTrend::series() const { return TrendSeries(qBound(0, cboSeries->currentIndex(), 5)); }

void TfrmIncidentTrend::periodChanged()
{
    // An end before the start moves to the start, as in the statistics.
    const StatsPeriod corrected = CorrectPeriod(period());
    // setPeriod emits nothing, so a corrected period is counted once, by the call below.
    if (!(corrected == period()))
        setPeriod(corrected);
    recount();
}

void TfrmIncidentTrend::recount()
{
    if (!m_ready)
        return;
    // A failing count leaves the chart as it was.
    guarded([this] {
        // Lives until the end of this block, and is destroyed as well when the count throws.
        const WaitCursor wait;
        // If CountTrend throws, the assignment does not happen and m_counts keeps the earlier
        // counts, which a later change of series then draws.
        m_counts = CountTrend(m_dm.db(), period());
        redraw();
    });
}

void TfrmIncidentTrend::redraw()
{
    if (!m_ready)
        return;
    // Builds a complete new model each time from the stored counts, the series and the colour
    // choice, so no part of the previous chart carries over.
    m_chart->setModel(
        TrendChartModel(m_counts, series(), m_dm.HospitalName(m_dm.CurrentHospitalNumber()), chkBlackWhite->isChecked()));
}

// Without a date argument the constructor uses its default for today. The window and its counts
// are gone when the call returns, so the next opening starts from the default period.
void ShowIncidentTrend(TdmVELM &dm, QWidget *parent)
{
    TfrmIncidentTrend w(dm, parent);
    w.exec();
}

} // namespace tolvane
