#pragma once
// The search dialog "Search Medication Incident": five pages of criteria
// over the incidents. It keeps its criteria between openings (the main
// window owns it for the run); OK writes the controls back into them and
// replaces the active search condition, Cancel changes neither.

#include "search/core/SearchCriteria.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace tolvane {

class Database;
class SearchDateBox;
class TdmVELM;

class TfrmSearch : public QDialog {
    Q_OBJECT
public:
    // Fills the drop-downs from the database once; the criteria start at
    // their defaults.
    explicit TfrmSearch(Database &db, QWidget *parent = nullptr);

    enum class Outcome {
        Cancelled,       // nothing changed
        Searched,        // criteria saved, active search condition replaced
        ConditionFailed, // criteria saved, the condition could not be built (shown); the old one stays
    };
    // Loads the controls from the saved criteria, shows the dialog modally
    // and, on OK, saves the criteria and replaces the data module's active
    // search condition.
    Outcome RunSearch(TdmVELM &dm);

    const SearchCriteria &criteria() const { return m_criteria; }
    // The controls as criteria (what OK would save).
    SearchCriteria controlsAsCriteria() const;
    void loadControls(const SearchCriteria &c);
    // "Reset": every control to its default; the saved criteria stay.
    void resetControls();

    // Controls, for the window's tests.
    QTabWidget *pages;
    QRadioButton *rdAll, *rdRange, *rdList;
    QLineEdit *edtFrom, *edtTo;
    QListWidget *lstNumbers;
    QPushButton *btnAddNumber, *btnRemoveNumber;
    QRadioButton *rdIgnoreStages, *rdAnyStage, *rdAllStages;
    QCheckBox *chkStage[6];
    QComboBox *cboType;
    QCheckBox *chkOnlyAction;
    QComboBox *cboAction;
    SearchDateBox *edtDateFrom, *edtDateTo;
    QComboBox *cboTimeFrom, *cboTimeTo;
    QCheckBox *chkNonPatient, *chkPatient;
    QLineEdit *edtAgeFrom, *edtAgeTo;
    QComboBox *cboAgeFromUnit, *cboAgeToUnit;
    SearchDateBox *edtReportFrom, *edtReportTo;
    QPushButton *btnHelp;
    QLineEdit *edtManufacturer, *edtAhfs;
    QListWidget *lstDrugs;
    QPushButton *btnAddDrug, *btnRemoveDrug;
    QCheckBox *chkSeverity[4];
    QComboBox *cboIntervention, *cboNursingUnit, *cboNursingUnitType, *cboProgram, *cboDiagnosis, *cboSite, *cboIssue;
    QLineEdit *edtWord;
    QCheckBox *chkOnlySubmitted;
    QPushButton *btnReset, *btnOK, *btnCancel;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QWidget *buildNumberPage();
    QWidget *buildIncidentPage();
    QWidget *buildDatesPage();
    QWidget *buildProductPage();
    QWidget *buildOtherPage();
    void updateNumberMode();
    void updateStageMode();
    void addNumbers();
    void removeSelected(QListWidget *list, QPushButton *remove);
    void addDrug();
    void scopeToggled(QCheckBox *box);
    void orderDates(SearchDateBox *from, SearchDateBox *to);
    void orderTimes();
    void okClicked();

    SearchChoices m_choices;
    SearchCriteria m_criteria;
    bool m_shownOnce = false;
};

} // namespace tolvane
