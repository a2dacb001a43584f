#pragma once
// The "Incident Trend" window: the incidents per month over a chosen period
// (the last 24 months at first) as a line, in total or by harm group, with
// the centre line and the control limits of a c-chart. The counting and the
// chart are the trend rules'; the window only reads.

#include "statistics/core/TrendChart.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace tolvane {

class ChartView;
class TdmVELM;

class TfrmIncidentTrend : public QDialog {
    Q_OBJECT
public:
    explicit TfrmIncidentTrend(TdmVELM &dm, QWidget *parent = nullptr, const QDate &today = QDate::currentDate());

    StatsPeriod period() const;
    void setPeriod(const StatsPeriod &p);
    TrendSeries series() const;
    ChartView *chart() const { return m_chart; }
    const TrendCounts &counts() const { return m_counts; }

    QComboBox *cboFromMonth, *cboToMonth, *cboSeries;
    QSpinBox *spnFromYear, *spnToYear;
    QCheckBox *chkBlackWhite;
    QPushButton *btnHelp, *btnPrint, *btnClose;

private:
    void periodChanged();
    void recount();
    void redraw();

    TdmVELM &m_dm;
    ChartView *m_chart;
    TrendCounts m_counts;
    bool m_ready = false;
};

// Creates the window, shows it modally and releases it.
void ShowIncidentTrend(TdmVELM &dm, QWidget *parent = nullptr);

} // namespace tolvane
