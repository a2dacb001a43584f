#pragma once
// The "Incident Description Report" window: the incidents of a date range
// with their drugs, severity and outcome, filtered by severity groups and
// sortable by any column title; the selected incident's description,
// recommendations and outcome below; "Print" prints the list as the
// incident description report. Created once and kept (its dates,
// severities, sort and "Print Recommendations" with it).

#include "statistics/core/EventDescriptions.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace tolvane {

class TdateFrame;
class TdmVELM;

class TfrmEventDescription : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEventDescription(TdmVELM &dm, QWidget *parent = nullptr);

    // Re-runs the query with the kept state and shows the window modally.
    void ShowIncidentDescriptions();
    // Re-runs the query; a failure is reported and the grid keeps its rows.
    bool Requery();
    // Prints the current rows in their order.
    void PrintIncidentDescriptions(const QDate &from, const QDate &to, bool printRecommendations);

    const DescriptionFilter &filter() const { return m_filter; }
    DescriptionListModel *model() const { return m_model; }
    // Sorts as a click on a column title does.
    void ClickTitle(int section);

    TdateFrame *dateFrame;
    QCheckBox *chkSeverity[4];
    QComboBox *cboHospital;
    QLabel *lblCount;
    QTableView *grdEventDesc;
    QPlainTextEdit *memDescription;
    QPlainTextEdit *memRecommendations;
    QLineEdit *edtOutcome;
    QCheckBox *chkPrintRecommendations;
    QPushButton *btnHelp, *btnPrint, *btnClose;

private:
    // Brings the rows up to the dates shown before anything reads them: a
    // date still being typed is read, and a re-read waiting after a date
    // change runs now. False when a typed date was refused or the re-read
    // failed (both already reported).
    bool settleRows();
    void readControls();
    void showSelected();
    void updateSortIndicator();
    void allDates();

    TdmVELM &m_dm;
    DescriptionFilter m_filter;
    DescriptionListModel *m_model;
    QTimer *m_requery;
};

// The main window's descriptions browser, created on first use as a child
// of the given owner and kept with it.
TfrmEventDescription *EventDescriptionWindowOf(QWidget &owner, TdmVELM &dm);

} // namespace tolvane
