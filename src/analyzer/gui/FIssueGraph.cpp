/*
 * Counts the analyses that match the filter controls and draws one bar per group. A change of a
 * control leads to draw, which reads the controls into a filter, runs the count and stores both
 * the counts and the filter they belong to. A click on a bar opens the drill-down from that stored
 * pair, not from the controls, so its numbers match the chart on screen even if a later count
 * failed. Drawing is blocked until the constructor has finished, so that setting up the controls
 * causes no queries.
 */
#include "analyzer/gui/FIssueGraph.h"

#include "analyzer/gui/FCauseGraph.h"
#include "common/core/ErrorGuard.h"
#include "common/gui/ButtonRow.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/UDialogUtil.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/UGlobal.h"
#include "data/sharedConst.h"
#include "common/gui/TdateFrame.h"
#include "statistics/gui/ChartOutput.h"
#include "statistics/gui/ChartView.h"

#include <QCheckBox>
#include <QComboBox>
#include "common/gui/DateBox.h"
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {
// Shared by all Issues windows of the process and kept until replaced; an empty function brings
// back the normal modal display.
std::function<void(TfrmPossibleCause &)> g_drillDownHandler;
} // namespace

void TfrmIssue::setDrillDownHandler(std::function<void(TfrmPossibleCause &)> handler)
{
    g_drillDownHandler = std::move(handler);
}

TfrmIssue::TfrmIssue(TdmVELM &dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("frmIssue"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    setMinimumSize(777, 300);
    SetHelpTopic(this, 2800);

    dateFrame = new TdateFrame(this);
    cboSeverity = new QComboBox(this);
    cboSeverity->setObjectName(QStringLiteral("cboSeverity"));
    cboSeverity->addItems(HarmGroupChoices());
    cboSeverity->setMaxVisibleItems(5);
    edtAHFS = new QLineEdit(this);
    edtAHFS->setObjectName(QStringLiteral("edtAHFS"));
    edtAHFS->setMaxLength(10);
    cboSubGroup = new QComboBox(this);
    cboSubGroup->setObjectName(QStringLiteral("cboSubGroup"));
    cboSubGroup->addItems(SubGroupChoices());
    cboSubGroup->setMaxVisibleItems(13);
    cboHospital = new QComboBox(this);
    cboHospital->setObjectName(QStringLiteral("cboHospital"));
    FillHospitalChoices(cboHospital, m_dm);
    cboHospital->hide();
    chkBlackWhite = new QCheckBox(QStringLiteral("Black && White"), this);
    chkBlackWhite->setObjectName(QStringLiteral("chkBlackWhite"));

    auto *top = IssueFilterLines(this, dateFrame, {chkBlackWhite, cboHospital}, cboSeverity, edtAHFS, cboSubGroup);

    m_chart = new ChartView(ChartView::MenuWording::Analyzer, this);
    m_chart->setCursor(Qt::PointingHandCursor);

    const ButtonRow buttons = MakeButtonRow(this, RowButton::Help | RowButton::Print | RowButton::Close);
    btnHelp = buttons.help;
    btnPrint = buttons.print;
    btnClose = buttons.close;

    // Tab reads the filters line by line.
    setTabOrder(dateFrame->btnAllDates, chkBlackWhite);
    setTabOrder(chkBlackWhite, cboSeverity);

    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(m_chart, 1);
    main->addLayout(buttons.layout);

    // Fills in the dates before the signals are connected, so the first range does not count as a
    // change by the user.
    allDates();
    // The explicit draw makes the click redraw even when the range stays the same, for instance to
    // pick up rows stored since the last drawing.
    connect(dateFrame->btnAllDates, &QPushButton::clicked, this, [this] {
        allDates();
        draw();
    });
    connect(dateFrame->edtFromDate, &DateBox::dateChanged, this, &TfrmIssue::dateChanged);
    connect(dateFrame->edtToDate, &DateBox::dateChanged, this, &TfrmIssue::dateChanged);
    connect(cboSeverity, &QComboBox::currentIndexChanged, this, &TfrmIssue::draw);
    connect(cboSubGroup, &QComboBox::currentIndexChanged, this, &TfrmIssue::draw);
    connect(cboHospital, &QComboBox::currentIndexChanged, this, &TfrmIssue::draw);
    connect(edtAHFS, &QLineEdit::textChanged, this, &TfrmIssue::draw);
    connect(chkBlackWhite, &QCheckBox::toggled, this, &TfrmIssue::draw);
    connect(m_chart, &ChartView::barClicked, this, &TfrmIssue::drillDown);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(2800); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { PrintChart(m_chart->model(), this); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    resize(980, 680);
    // From here on draw does its work; the call below makes the first chart from the complete set
    // of controls.
    m_ready = true;
    draw();
}

void TfrmIssue::allDates()
{
    QDate from, to;
    // Today is set first so that the date boxes still get a valid range when the query fails.
    from = to = QDate::currentDate();
    guarded([&] { AnalyzerDateRange(m_dm.db(), from, to); });
    dateFrame->setRange(from, to);
}

void TfrmIssue::dateChanged()
{
    // The range is put in order before draw, because filter() reads both boxes.
    dateFrame->keepToNotBeforeFrom();
    draw();
}

IssueFilter TfrmIssue::filter() const
{
    IssueFilter f;
    f.from = dateFrame->edtFromDate->date();
    f.to = dateFrame->edtToDate->date();
    f.severity = cboSeverity->currentText();
    f.ahfs = edtAHFS->text().trimmed();
    // A list without a selection has index -1, which becomes 0, "All issues".
    f.subGroup = qMax(0, cboSubGroup->currentIndex());
    return f;
}

void TfrmIssue::draw()
{
    if (!m_ready)
        return;
    // Read once, so the count, the title, the chart and the stored filter all describe the same
    // state of the controls.
    const IssueFilter f = filter();
    // A failing query leaves the chart and its counts as they were.
    guarded([&] {
        // The result goes into a local first: if the count throws, none of the assignments below
        // happen, and the old counts stay paired with the old filter.
        const IssueCounts c = CountIssues(m_dm.db(), f);
        m_counts = c;
        m_drawnFilter = f;
        setWindowTitle(IssueCaption(f));
        m_chart->setModel(IssueChart(c, f, m_dm.HospitalName(m_dm.CurrentHospitalNumber()), chkBlackWhite->isChecked()));
    });
}

void TfrmIssue::drillDown(int bar)
{
    // Bars are 0-9 and groups 1-10, so bar 3 asks groupSum for group 4; any other bar number is
    // ignored.
    if (bar < 0 || bar >= 10)
        return;
    TfrmPossibleCause w(m_dm, m_drawnFilter, bar, m_counts.groupSum(bar + 1), m_counts, chkBlackWhite->isChecked(),
                        this);
    // Centred on this window and within the screen.
    CentreOnOwner(&w);
    // The window is a local variable, so a handler may use its reference only during the call.
    if (g_drillDownHandler) {
        g_drillDownHandler(w);
        return;
    }
    w.exec();
}

void ShowIssueGraph(TdmVELM &dm, QWidget *parent)
{
    // On the stack: exec returns when the window is closed, and the window is destroyed right
    // after.
    TfrmIssue w(dm, parent);
    CentreOnOwner(&w);
    w.exec();
}

} // namespace tolvane
