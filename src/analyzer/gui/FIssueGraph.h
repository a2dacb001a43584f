#pragma once
// The Analyzer statistics: the "Issues" window, one bar per group of possible
// causes over the stored analyses, narrowed by date entered, severity, AHFS
// code and sub-group of events; clicking a bar opens the drill-down of that
// group from the counts of the drawing it came from.

#include "analyzer/core/AnalyzerStatistics.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tolvane {

class ChartView;
class TdateFrame;
class TdmVELM;

class TfrmIssue : public QDialog {
    Q_OBJECT
public:
    explicit TfrmIssue(TdmVELM &dm, QWidget *parent = nullptr);

    IssueFilter filter() const;
    const IssueCounts &counts() const { return m_counts; }
    ChartView *chart() const { return m_chart; }
    // Redraws from the database with the current filters.
    void draw();
    // Opens the drill-down of a bar (0-based), modally. With a handler set
    // (tests), the handler receives the window instead of it being shown.
    void drillDown(int bar);
    static void setDrillDownHandler(std::function<void(class TfrmPossibleCause &)> handler);

    TdateFrame *dateFrame;
    QComboBox *cboSeverity, *cboSubGroup, *cboHospital;
    QLineEdit *edtAHFS;
    QCheckBox *chkBlackWhite;
    QPushButton *btnHelp, *btnPrint, *btnClose;

private:
    void allDates();
    void dateChanged();

    TdmVELM &m_dm;
    ChartView *m_chart;
    IssueCounts m_counts;
    IssueFilter m_drawnFilter;
    bool m_ready = false;
};

// Creates the Issues window, shows it modally and releases it.
void ShowIssueGraph(TdmVELM &dm, QWidget *parent = nullptr);

} // namespace tolvane
