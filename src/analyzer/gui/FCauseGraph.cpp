/*
 * Shows the bars of one group from counts handed over by the caller, and prints that group's free
 * texts. The window keeps its own copies of the filter and the counts, so switching to black and
 * white rebuilds the chart from the same numbers without counting again. The texts are read from
 * the database only when the report is asked for, with the same filter the chart was counted with.
 * The layout of the filter lines is a free function because the Issues window uses it too.
 */
#include "analyzer/gui/FCauseGraph.h"

#include "common/gui/ButtonRow.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/UGlobal.h"
#include "common/gui/TdateFrame.h"
#include "reports/core/ReportLayout.h"
#include "reports/gui/ReportCommands.h"
#include "statistics/gui/ChartOutput.h"
#include "statistics/gui/ChartView.h"

#include <QCheckBox>
#include <QComboBox>
#include "common/gui/DateBox.h"
#include <QGridLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

// The widgets must exist already; this only arranges them and creates the captions. The returned
// grid belongs to no widget yet, so the caller has to add it to a layout.
QGridLayout *IssueFilterLines(QWidget *parent, TdateFrame *dates, const QList<QWidget *> &lineEnd,
                              QComboBox *severity, QLineEdit *ahfs, QComboBox *subGroup)
{
    dates->setOneLine();
    auto *grid = new QGridLayout;
    auto *firstLine = new QHBoxLayout;
    firstLine->addWidget(dates);
    firstLine->addStretch(1);
    for (QWidget *w : lineEnd)
        firstLine->addWidget(w);
    grid->addLayout(firstLine, 0, 0, 1, 6);
    // Caption and box take two columns each: severity 0 and 1, AHFS 2 and 3, sub-group 4 and 5.
    // The first line therefore spans six columns, and the stretch on column 5 below goes to the
    // sub-group list.
    int column = 0;
    for (const auto &[caption, box] : {std::pair<const char *, QWidget *>{"Severity :", severity},
                                       {"AHFS :", ahfs},
                                       {"Sub-Group of Events :", subGroup}}) {
        auto *label = new QLabel(QString::fromLatin1(caption), parent);
        label->setBuddy(box);
        grid->addWidget(label, 1, column++);
        grid->addWidget(box, 1, column++);
    }
    // Room for about twelve digits plus 12 pixels for the frame, so the box does not take width
    // from the sub-group list.
    ahfs->setMaximumWidth(ahfs->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12 + 12);
    // The longest sub-group is shortened rather than widening the window
    // past its smallest size.
    subGroup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    subGroup->setMinimumContentsLength(24);
    grid->setColumnStretch(5, 1);
    return grid;
}

// `group` comes in 0-based and is kept 1-based: a click on bar 0 gives m_group 1, the numbering
// that GroupName, PossibleCauseChart and OtherCausesCounted expect.
TfrmPossibleCause::TfrmPossibleCause(TdmVELM &dm, const IssueFilter &filter, int group, int clickedValue,
                                     const IssueCounts &counts, bool blackAndWhite, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_filter(filter), m_group(group + 1), m_value(clickedValue), m_counts(counts)
{
    setObjectName(QStringLiteral("frmPossibleCause"));
    setWindowTitle(GroupName(m_group));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    setMinimumSize(777, 333);

    // The Issues window's filters, shown and not changeable. All of them are
    // disabled alike: read-only date boxes still took the focus, showed a
    // cursor and a calendar button, and looked editable beside the greyed
    // lists.
    dateFrame = new TdateFrame(this);
    dateFrame->setRange(filter.from, filter.to);
    dateFrame->setEnabled(false);
    cboSeverity = new QComboBox(this);
    cboSeverity->setObjectName(QStringLiteral("cboSeverity"));
    // A single item becomes the current one at once, so the disabled list shows the filter's text
    // without the full set of choices.
    cboSeverity->addItem(filter.severityText());
    cboSeverity->setEnabled(false);
    edtAHFS = new QLineEdit(filter.ahfs, this);
    edtAHFS->setObjectName(QStringLiteral("edtAHFS"));
    edtAHFS->setEnabled(false);
    cboSubGroup = new QComboBox(this);
    cboSubGroup->setObjectName(QStringLiteral("cboSubGroup"));
    cboSubGroup->addItem(filter.subGroupText());
    cboSubGroup->setEnabled(false);
    chkBlackWhite = new QCheckBox(QStringLiteral("Black && White"), this);
    chkBlackWhite->setObjectName(QStringLiteral("chkBlackWhite"));
    chkBlackWhite->setChecked(blackAndWhite);

    auto *top = IssueFilterLines(this, dateFrame, {chkBlackWhite}, cboSeverity, edtAHFS, cboSubGroup);

    m_chart = new ChartView(ChartView::MenuWording::Analyzer, this);

    btnOther = new QPushButton(QStringLiteral("Print &Other Causes..."), this);
    btnOther->setObjectName(QStringLiteral("btnOther"));
    btnOther->setEnabled(OtherCausesCounted(counts, m_group));
    const ButtonRow buttons = MakeButtonRow(this, RowButton::Print | RowButton::Close, {btnOther});
    btnPrint = buttons.print;
    btnClose = buttons.close;

    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(m_chart, 1);
    main->addLayout(buttons.layout);

    // Connected after the box got its initial state and the chart exists; an earlier connection
    // would have let setChecked call redraw with no chart to draw in.
    connect(chkBlackWhite, &QCheckBox::toggled, this, &TfrmPossibleCause::redraw);
    connect(btnOther, &QPushButton::clicked, this, &TfrmPossibleCause::printOtherCauses);
    // The model is fetched at the click, so the print has the colours chosen at that moment.
    connect(btnPrint, &QPushButton::clicked, this, [this] { PrintChart(m_chart->model(), this); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    resize(980, 680);
    redraw();
}

void TfrmPossibleCause::redraw()
{
    // The clicked bar's value goes along unchanged as the total, while the single bars come from
    // the stored counts.
    m_chart->setModel(PossibleCauseChart(m_counts, m_group, m_value, m_filter,
                                         m_dm.HospitalName(m_dm.CurrentHospitalNumber()), chkBlackWhite->isChecked()));
}

void TfrmPossibleCause::printOtherCauses()
{
    OtherCausesCriteria c;
    c.hospitalName = m_dm.HospitalName(m_dm.CurrentHospitalNumber());
    // The constructor set the title to the group's name, which the report prints as its heading.
    c.caption = windowTitle();
    c.subGroup = m_filter.subGroupText();
    c.ahfs = m_filter.ahfs;
    c.severity = m_filter.severityText();
    // The dates in `c` are text for the header only; the rows are selected by m_filter, which is
    // passed separately and must describe the same range.
    c.toDate = ReportDate(m_filter.to);
    c.fromDate = ReportDate(m_filter.from);
    c.group = m_group;
    PrintOtherCauses(m_dm, c, m_filter, this);
}

bool PrintOtherCauses(TdmVELM &dm, const OtherCausesCriteria &criteria, const IssueFilter &filter, QWidget *parent)
{
    // The query and the building both happen inside the callback, so a failure in either arises
    // within RunReport. The temporary TrptOther lives until Build has returned, which keeps its
    // header callback valid during the layout.
    return RunReport([&] { return TrptOther(criteria).Build(OtherCauseTexts(dm.db(), filter, criteria.group)); },
                     QString::fromLatin1(TrptOther::kPreviewTitle), parent);
}

} // namespace tolvane
