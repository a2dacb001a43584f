#pragma once
// The incident form "Medication Incident Details": seven tabs over one
// incident row. Every edit goes through the incident editor's rules; the
// form then shows the row again.

#include <QDialog>
#include <QHash>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace tolvane {

class DateBox;
class FieldBinder;
class IncidentEditor;
class RecordLockService;
class TdmVELM;

class TfrmMederr : public QDialog {
    Q_OBJECT
public:
    TfrmMederr(TdmVELM &dm, RecordLockService *locks, QWidget *parent = nullptr);
    ~TfrmMederr() override;

    // Opens a new incident or the given one, shows the form modally and
    // returns whether anything was saved.
    bool ShowIncident(bool isNew, int incidenceNo = 0);
    // Prepares the form without showing it (tests show it themselves).
    void Prepare(bool isNew, int incidenceNo = 0);

    IncidentEditor &editor() { return *m_editor; }
    // The number of the incident the form showed when it last closed (0 for
    // a new incident that was never saved).
    int closedIncidenceNo() const { return m_closedIncidenceNo; }
    // The enabled state of the main window's revision history command.
    std::function<bool()> revisionEnabled;
    std::function<void()> refreshRevisionCommand;
    // Tells the owner which analyzer window is open (nullptr when it closes),
    // so that the inactivity countdown can close it.
    std::function<void(QWidget *)> setCurrentAnalyzer;

    QTabWidget *tabs;
    QLabel *lblViewOnly;
    QCheckBox *chkIncomplete;
    QCheckBox *chkMandatoryOff;
    QLabel *lblReportDate;
    QPushButton *navMedErrHelp, *navMedErrRevision, *navMedErrSave, *navMedErrUndo, *navMedErrPrint, *navMedErrClose;
    // Incident tab.
    QLabel *DBText1;
    DateBox *editEventDate;
    QComboBox *cmboEventTime;
    QCheckBox *chkbAllowSubmit;
    QLabel *lblAlreadySubmitted;
    QComboBox *cmboTypeOfError;
    QCheckBox *chkStage[6];
    QSpinBox *editNumOccurrence;
    QCheckBox *chkbPerpetuated;
    QLineEdit *editErrPerpetuatedBy;
    QPlainTextEdit *memoErrDescription;
    // Outcome tab.
    QComboBox *cmboErrorDiscoveredBy;
    QComboBox *cmboSeverity;
    QPlainTextEdit *memoOutcomDescription;
    QComboBox *cmboIntervention;
    QPlainTextEdit *memoRelevantInformation;
    // Products tab.
    QLineEdit *editProductName[3];
    QComboBox *cboGenericName[3];
    QLineEdit *editAHFS[3];
    QLineEdit *editStrength[3];
    QComboBox *cmboAdmRoute[3];
    QLineEdit *editManufacturer[3];
    QLineEdit *editLotNumber[3];
    // Reporter tab.
    QComboBox *lookReporter;
    QLabel *lblReporterName, *lblReporterTitle, *lblReporterSite;
    // Follow up tab.
    QComboBox *cmboAction;
    QPlainTextEdit *memoComments;
    QPlainTextEdit *memoPhysicianComments;
    QPlainTextEdit *DBMemo1;
    // Patient tab.
    QCheckBox *chkbNonPatient;
    QLineEdit *editPatientNo, *editLastName, *editFirstName;
    DateBox *editBirthdate;
    QLineEdit *editAge;
    QComboBox *cmboUnitOfAge;
    QComboBox *cmboAgeCat;
    QRadioButton *rdGender[3];
    QButtonGroup *rdioGenderGroup;
    QComboBox *cmboProgramService;
    QComboBox *cmboNursingUnit;
    QLineEdit *DBEdit1;
    QComboBox *cmboDiagnosis;
    // Analyzer tab.
    QHash<QString, QCheckBox *> chkIssue;
    QPushButton *btnPossibleCauses;

    // Binds the form's plain controls to the incident row.
    FieldBinder &binder() { return *m_binder; }

    // Shows a field's tab and focuses its control (after a mandatory failure).
    void ShowField(int tab, const QString &control);

public slots:
    void Save();
    // Prints the incident on the form; a new incident is saved first.
    void Print();
    void Undo();
    void reject() override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    QWidget *buildIncidentTab();
    QWidget *buildOutcomeTab();
    QWidget *buildProductsTab();
    QWidget *buildReporterTab();
    QWidget *buildFollowUpTab();
    QWidget *buildPatientTab();
    QWidget *buildAnalyzerTab();
    QLabel *mandatoryLabel(const QString &text, QWidget *box);
    void fillLists();
    void refresh();
    void refreshButtons();
    void edited(const std::function<void()> &rule);
    bool confirmClose();
    // Reads the time box into the row; a text that is no time is refused
    // with a message and the box keeps it and the focus.
    bool commitEventTime();

    TdmVELM &m_dm;
    std::unique_ptr<IncidentEditor> m_editor;
    bool m_refreshing = false;
    QObject *m_timeLeft = nullptr; // the time box's leave check
    bool m_closing = false;
    int m_closedIncidenceNo = 0;
    bool m_timeRefusing = false;
    FieldBinder *m_binder;
    QList<std::function<void()>> m_refreshers;
};

} // namespace tolvane
