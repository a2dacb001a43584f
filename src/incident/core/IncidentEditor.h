#pragma once
// The incident form's rules, apart from its widgets: opening an incident for
// new, edit or view-only, the change rules of the tabs (stages, issues,
// outcome, patient, ages and dates, time, drugs, reporter, nursing unit,
// pick-list additions), the mandatory-field check, saving and undo. The form
// shows what this holds and passes every user edit through it.

#include "data/Dataset.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

class RecordLockService;
class TdmVELM;

enum class IncidentTab { Incident = 0, Outcome, Products, Reporter, FollowUp, Patient, Analyzer };

struct MandatoryFailure {
    QString message;
    IncidentTab tab;
    QString control; // name of the control to focus
};

// The refusal of a save whose record lock another copy has taken over.
QString LockLostMessage(int incidenceNo, const QString &user, const QString &host);

// The seven mandatory rules in order; nullopt when all hold.
std::optional<MandatoryFailure> FirstMandatoryFailure(const Dataset &row, const QString &genericName1);

class IncidentEditor {
public:
    IncidentEditor(TdmVELM &dm, RecordLockService *locks = nullptr);
    ~IncidentEditor();

    // Opens a new incident, or the incident with this number for editing;
    // an incident another copy holds opens view-only.
    void Open(bool isNew, int incidenceNo = 0);
    // Ends the opening: cancels pending edits, releases the lock.
    void Close();
    // The columns, in order, of the row the form edits, as the database
    // delivers them (for the start-up check of the field order).
    static QStringList FormColumns(TdmVELM &dm);

    Dataset &row() { return *m_row; }
    bool isNew() const { return m_isNew; }
    bool viewOnly() const { return m_viewOnly; }
    QString viewOnlyHolder() const { return m_holder; }
    bool isOpen() const { return m_row && m_row->isOpen(); }
    int incidenceNo() const;
    int formHospital() const { return m_formHospital; }
    bool changedFlag() const { return m_changed; }
    bool modified() const { return m_modified; }
    bool printEnabled() const { return !m_modified; }
    QString caption() const;

    // Plain edits of bound controls.
    void SetField(const QString &field, const QVariant &value);

    // Stages, issues, outcome, switches.
    bool stageChecked(int stage) const;
    void StageClicked(int stage, bool checked);
    void IssueClicked(const QString &column, bool checked);
    void OutcomeChosen(const QString &code);
    void NonPatientChanged(bool checked);
    void PerpetuatedChanged(bool checked);
    bool possibleCausesEnabled() const;
    // After the analyzer closed: the row goes back into editing and the
    // opening counts as changed, so that the main window refreshes its list;
    // the form has unsaved changes only if it had them before.
    void MarkChangedAfterAnalyzer();

    // Dates and ages.
    QDate eventDate() const;
    QDate birthDate() const;
    // The pickers' dates when left; a null date stands for no date.
    void EventDateLeft(const QDate &picked);
    void BirthDateLeft(const QDate &picked);
    void BirthDateCleared();
    void EventDateCleared();
    void AgeEntered(const QString &ageText, const QString &unitText);
    bool ageEnabled() const { return m_ageEnabled && patientEnabled(); }
    bool unitEnabled() const { return m_unitEnabled && patientEnabled(); }
    bool ageCategoryEnabled() const { return m_categoryEnabled && patientEnabled(); }
    // The age category list is disabled because the category follows from
    // the age (typed with its unit, or from the two dates).
    bool ageCategoryWorkedOut() const { return !m_categoryEnabled && patientEnabled() && editable(); }
    bool patientEnabled() const;
    bool perpetuatedDetailsEnabled() const;
    // The time box left with this text: a time is stored in its stored
    // form; a text that is no time changes nothing and its refusal is
    // returned (empty when accepted).
    QString TimeLeft(const QString &text);

    // Drugs.
    QString genericText(int n) const { return m_generic[n - 1]; }
    void GenericNameTyped(int n, const QString &text);
    // Adds a new name to Product and returns true when the lists grew.
    bool GenericNameLeft(int n, const QString &text);
    QStringList &genericChoices() { return m_genericChoices; }

    // Reporter, nursing unit, pick lists.
    void ReporterChosen(const QVariant &reporterId);
    // A typed reporter name not in the list: adds it for the form's hospital
    // and makes it the incident's reporter. False when refused.
    bool AddReporter(const QString &name);
    void NursingUnitChosen(const QString &unit);
    // A typed value for "Diagnosis", "Action" or "Intervention"; false when
    // refused (the database's refusal has been shown).
    bool AddLookupValue(const QString &fieldName, const QString &value);

    // The check box "Record is incomplete?": unchecking runs the mandatory
    // check; a failure checks it again and is returned.
    std::optional<MandatoryFailure> IncompleteToggled(bool checked);
    void SetMandatoryOff(bool off) { m_mandatoryOff = off; }
    bool mandatoryOff() const { return m_mandatoryOff; }
    std::optional<MandatoryFailure> CheckMandatoryFields() const;

    // The save. Returns the mandatory failure that kept the record
    // incomplete, if any (its tab and control are to be shown). A write the
    // database refuses is shown and leaves the values in the form.
    std::optional<MandatoryFailure> Save(bool inAnalyzer = false);
    bool lastSaveWritten() const { return m_lastSaveWritten; }
    void Undo();
    // True when the form may close; asks about unsaved changes unless the
    // inactivity limit ran out.
    bool ConfirmClose(bool autoClose);

    // Sends the harm notification; replaceable so that tests see the calls.
    std::function<void(int incidenceNo, int hospitalNo)> harmNotifier;
    // Called after a save and after the analyzer, to refresh "Revision".
    std::function<void()> afterSave;

private:
    void insertNew();
    void markChanged();
    void armedSet(const QString &field, const QVariant &v);
    void deriveAgeFromPickers();
    void deriveAgeCategory();
    void refreshAgeEnabling();
    void takeSnapshot();
    bool editable() const;
    QString currentSeverityOf(const QString &code) const;

    TdmVELM &m_dm;
    RecordLockService *m_locks;
    std::unique_ptr<Dataset> m_row;
    bool m_isNew = false;
    bool m_viewOnly = false;
    QString m_holder;
    int m_lockedIncident = 0;
    bool m_armed = false;
    bool m_changed = false;
    bool m_modified = false;
    bool m_mandatoryOff = false;
    bool m_lastSaveWritten = false;
    int m_formHospital = 0;
    QDate m_shownEvent;
    QDate m_shownBirth;
    bool m_ageEnabled = true;
    bool m_unitEnabled = true;
    bool m_categoryEnabled = true;
    QString m_generic[3];
    QStringList m_genericChoices;
    struct Snapshot;
    std::unique_ptr<Snapshot> m_snapshot;
};

} // namespace tolvane
