#pragma once
// The "Incident Statistics" window: five bar charts of the recorded
// incidents, one per tab (month, type of incident, outcome or severity,
// stage, nursing unit type), over a chosen period. Each tab shows the
// controls it uses; every change corrects the period and redraws the active
// tab. The counting is the statistics rules'; the window only reads.

#include "statistics/core/StatisticsQueries.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace tolvane {

class ChartView;
class TdmVELM;

class TfrmEventStatistics : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEventStatistics(TdmVELM &dm, QWidget *parent = nullptr);

    StatTab activeTab() const;
    ChartView *chart(StatTab tab) const { return m_charts[int(tab)]; }
    ChartView *activeChart() const { return chart(activeTab()); }
    StatsFilter currentFilter() const;
    const QList<int> &years() const { return m_years; }

    QTabWidget *tabs;
    QLabel *lblFromMonth, *lblFromYear, *lblToMonth, *lblToYear, *lblIncidentType, *lblView;
    QComboBox *cboFromMonth, *cboFromYear, *cboToMonth, *cboToYear, *cboIncidentType, *cboView, *cboHospital;
    QCheckBox *chkShowAllDates, *chkBlackWhite;
    QPushButton *btnHelp, *btnPrint, *btnClose;

    // The tabs' own routines: show the controls the tab uses, and draw.
    void oneYearShow();
    void typeOfErrorShow();
    void outcomeShow();
    void stageShow();
    void nurseUnitShow();
    void oneYearGraph() { drawTab(StatTab::OneYear); }
    void typeOfErrorGraph() { drawTab(StatTab::Types); }
    void outcomeGraph() { drawTab(StatTab::Outcome); }
    void stageGraph() { drawTab(StatTab::Stages); }
    void nurseUnitGraph() { drawTab(StatTab::NursingUnit); }

private:
    void periodChanged();
    void redraw();
    void showControls(StatTab tab);
    void drawTab(StatTab tab);
    void setPeriodVisible(bool from, bool to);
    StatsPeriod period() const;
    void setPeriod(const StatsPeriod &p);

    TdmVELM &m_dm;
    QList<int> m_years;
    ChartView *m_charts[5];
    bool m_ready = false;
};

// Creates the window, shows it modally and releases it.
void ShowIncidentStatistics(TdmVELM &dm, QWidget *parent = nullptr);

} // namespace tolvane
