#pragma once
// The drill-down "Possible Causes" window: one bar per answer of the clicked
// group, from the Issues window's counts (no query of its own), with the
// Issues window's filters shown read-only, and "Print Other Causes..." for
// the group's free "other" texts.

#include "analyzer/core/AnalyzerStatistics.h"
#include "analyzer/core/ROthers.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;

namespace tolvane {

class ChartView;
class TdateFrame;
class TdmVELM;

// The two lines of filters of the Issues and Possible Causes windows, so
// that the chart keeps its height at the window's smallest size: the date
// range on one line with `lineEnd` (Black & White, the hospital) at its
// right; then "Severity :", "AHFS :" and "Sub-Group of Events :" side by
// side, the sub-group list taking the rest of the width.
QGridLayout *IssueFilterLines(QWidget *parent, TdateFrame *dates, const QList<QWidget *> &lineEnd,
                              QComboBox *severity, QLineEdit *ahfs, QComboBox *subGroup);

class TfrmPossibleCause : public QDialog {
    Q_OBJECT
public:
    // group: 0-based as clicked; clickedValue: the clicked bar's value.
    TfrmPossibleCause(TdmVELM &dm, const IssueFilter &filter, int group, int clickedValue, const IssueCounts &counts,
                      bool blackAndWhite, QWidget *parent = nullptr);

    ChartView *chart() const { return m_chart; }
    int group() const { return m_group; } // 1-10
    void printOtherCauses();

    TdateFrame *dateFrame;
    QComboBox *cboSeverity, *cboSubGroup;
    QLineEdit *edtAHFS;
    QCheckBox *chkBlackWhite;
    QPushButton *btnOther, *btnPrint, *btnClose;

private:
    void redraw();

    TdmVELM &m_dm;
    IssueFilter m_filter;
    int m_group;
    int m_value;
    IssueCounts m_counts;
    ChartView *m_chart;
};

// The other-causes report of a group over the filter's analyses, in the
// report preview. False when it could not be built (the failure was shown).
bool PrintOtherCauses(TdmVELM &dm, const OtherCausesCriteria &criteria, const IssueFilter &filter,
                      QWidget *parent = nullptr);

} // namespace tolvane
