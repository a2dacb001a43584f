/*
 * Holds one incident in a row kept in edit mode, applies the form's rules as values arrive, and
 * writes the row, its analyzer mirror and its history in one transaction. Open comes first: it
 * takes the record lock, starts the edit and fills the state kept beside the row, such as the
 * generic names as typed and the dates last shown. The handlers change only the pending row, which
 * reaches the database when Save posts it. Save then resumes the edit, Undo returns to the last
 * saved state, and Close drops the edit and gives up the lock.
 */
#include "incident/core/IncidentEditor.h"

#include "common/core/RecordLocks.h"
#include "data/DVELM.h"
#include "data/DrugList.h"
#include "data/NameCharacters.h"
#include "data/UGlobal.h"
#include "exchange/core/VelmExchanges.h"
#include "incident/core/IncidentRules.h"
#include "revisions/core/RevisionRecorder.h"

#include <QDateTime>
#include <QFileInfo>

namespace tolvane {

namespace {
// The form's row: the incident's Mederr rows with the form's field order.
std::unique_ptr<Dataset> incidentRow(TdmVELM &dm, int incidenceNo)
{
    auto row = std::make_unique<Dataset>(dm.db(), QStringLiteral("Mederr"));
    row->setFieldOrder(IncidentFormFieldOrder());
    // The record lock keeps other copies' edits away while the form holds
    // the incident (a save checks the lock first); what the row must still
    // be is this incident, under its number.
    row->setRowCheck(Dataset::RowCheck::KeyOnly);
    row->setFilter(QStringLiteral("IncidenceNo = :incident"), {{QStringLiteral(":incident"), incidenceNo}});
    row->setFiltered(true);
    row->open();
    return row;
}
} // namespace

// Opens the row for number -1, the same number a new incident starts from, to get the column names
// in form order without loading an incident.
QStringList IncidentEditor::FormColumns(TdmVELM &dm) { return incidentRow(dm, -1)->fieldNames(); }


struct IncidentEditor::Snapshot {
    FieldSnapshot fields;
};

namespace {
const char *kStageBoxes[6] = {"chkStage1", "chkStage2", "chkStage3", "chkStage4", "chkStage5", "chkStage6"};

bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

// The issues that exclude Issue12: Issue1 to Issue11 and IssueA. Issue12 is left out because
// IssueClicked clears this list when Issue12 is clicked.
QStringList issueColumns()
{
    QStringList l;
    for (int i = 1; i <= 11; ++i)
        l << QStringLiteral("Issue%1").arg(i);
    l << QStringLiteral("IssueA");
    return l;
}

// The columns an incident copies into its analyzer row at every save.
QStringList mirroredColumns()
{
    // Save builds both the SET list and the parameter names from these 25 names, so each one must
    // exist under the same name in Mederr and in AQData.
    QStringList l{"Outcome", "Severity", "TypeOfError"};
    for (int i = 1; i <= 12; ++i)
        l << QStringLiteral("Issue%1").arg(i);
    l << QStringList{"MedicalService", "NursingUnit", "NursingUnitType", "AHFS1", "GenericName1", "AHFS2",
                     "GenericName2", "AHFS3", "GenericName3", "IssueA"};
    return l;
}
} // namespace

QString LockLostMessage(int incidenceNo, const QString &user, const QString &host)
{
    const QString tail = QStringLiteral(" while this window was open; your changes are still in the form and were not saved. "
                                        "Close the form and open the incident again to see its current state.");
    // An empty user means the other holder is not known, so the text says only that the incident
    // may have been changed. With a known user but no host, the host reads "another computer".
    if (user.isEmpty())
        return QStringLiteral("Incident %1 was opened in another copy of Tolvane and may have been changed there").arg(incidenceNo) + tail;
    // The two texts go into one arg call, which fills %2 and %3 together. With separate calls, a
    // user name that contained "%3" would have the host written into it.
    return QStringLiteral("Incident %1 was changed by %2 on %3").arg(incidenceNo).arg(user, host.isEmpty() ? QStringLiteral("another computer") : host) +
           tail;
}

// Returns the first gap only, in a fixed order, with the tab and control the form can lead the
// user to. A row with a type, Stage3 = 1 and a severity but a blank drug name yields the Products
// tab, even if the patient fields are empty too. The drug name is a parameter because the text as
// typed is not in the row until Save copies it there.
std::optional<MandatoryFailure> FirstMandatoryFailure(const Dataset &row, const QString &genericName1)
{
    if (row.isNull("TypeOfError"))
        return MandatoryFailure{QStringLiteral("'Type of Incident' is not selected"), IncidentTab::Incident,
                                QStringLiteral("cmboTypeOfError")};
    // One stage with the value 1 is enough; a null stage reads as 0 and counts as not ticked.
    bool stage = false;
    for (int i = 1; i <= 6; ++i)
        stage = stage || row.value(QStringLiteral("Stage%1").arg(i)).toInt() == 1;
    if (!stage)
        return MandatoryFailure{QStringLiteral("'Stage(s) involved' is not selected"), IncidentTab::Incident,
                                QString::fromLatin1(kStageBoxes[0])};
    if (row.isNull("Severity"))
        return MandatoryFailure{QStringLiteral("'Severity' is not selected"), IncidentTab::Outcome,
                                QStringLiteral("cmboSeverity")};
    if (genericName1.trimmed().isEmpty())
        return MandatoryFailure{QStringLiteral("'Generic Name' of the drug is not entered on the Products tab"),
                                IncidentTab::Products, QStringLiteral("cboGenericName1")};
    // The three patient checks are skipped when the incident involves no patient, since
    // NonPatientChanged empties gender and age category in that case.
    if (!row.value("Non_Patient").toBool()) {
        if (row.isNull("AgeCategory"))
            return MandatoryFailure{QStringLiteral("'Age Category' of the patient is not selected"), IncidentTab::Patient,
                                    QStringLiteral("cmboAgeCat")};
        if (row.isNull("Gender"))
            return MandatoryFailure{QStringLiteral("'Gender' of patient is not selected"), IncidentTab::Patient,
                                    QStringLiteral("rdioGenderGroup")};
        // Tests the unit's type, not its name: a chosen unit for which NursingUnitTypeOf finds no
        // type is still reported as not selected.
        if (row.isNull("NursingUnitType"))
            return MandatoryFailure{QStringLiteral("Nursing Unit is not selected"), IncidentTab::Patient,
                                    QStringLiteral("cmboNursingUnit")};
    }
    return std::nullopt;
}

IncidentEditor::IncidentEditor(TdmVELM &dm, RecordLockService *locks) : m_dm(dm), m_locks(locks)
{
    // The default action, held in a function member so that it can be replaced. It captures this,
    // so it must not be called after the editor is gone.
    harmNotifier = [this](int incidenceNo, int hospitalNo) { NotifyHarmForIncident(m_dm.db(), incidenceNo, hospitalNo); };
    m_genericChoices = GenericNameChoices(dm.db());
}

IncidentEditor::~IncidentEditor()
{
    // An exception that left the destructor would end the program, so whatever Close throws stops
    // here.
    try {
        Close();
    } catch (...) {
    }
}

// Returns 0 when no row is open and for a new incident that has not been saved yet. Save and Undo
// use 0 to tell a first save from a later one.
int IncidentEditor::incidenceNo() const
{
    return (m_row && m_row->isOpen()) ? m_row->value("IncidenceNo").toInt() : 0;
}

// False in a view-only form, where the row never enters edit mode, and also while Open, Save or
// Undo has switched the rules off.
bool IncidentEditor::editable() const { return m_row && m_row->isEditing() && m_armed; }

void IncidentEditor::markChanged() { m_modified = true; }

void IncidentEditor::armedSet(const QString &field, const QVariant &v)
{
    // Values the rules set do not run the rules of their own controls.
    const bool was = m_armed;
    m_armed = false;
    m_row->setValue(field, v);
    m_armed = was;
}

void IncidentEditor::insertNew()
{
    m_row->insert();
    // Gives every Boolean column a definite false, so an unticked box is stored as false and not
    // as null. This runs before Incomplete and AllowSubmit are set, because it would otherwise
    // reset them.
    for (int i = 0; i < m_row->fieldCount(); ++i)
        if (m_row->field(i).type == FieldType::Boolean)
            m_row->setValue(m_row->field(i).name, false);
    for (int i = 1; i <= 6; ++i)
        m_row->setValue(QStringLiteral("Stage%1").arg(i), 0);
    m_row->setValue("Incomplete", true);
    m_row->setValue("AllowSubmit", true);
    QString province;
    // The region is only a default, so a failed lookup is swallowed and leaves it null instead of
    // stopping the new incident.
    try {
        Query q(m_dm.db(), QStringLiteral("SELECT Province FROM Hospital WHERE HospitalNo = :h"));
        q.bind(QStringLiteral(":h"), m_dm.CurrentHospitalNumber());
        if (q.next())
            province = q.text(0);
    } catch (const DbError &) {
    }
    m_row->setValue("Region", province.isEmpty() ? QVariant() : QVariant(province));
    m_row->setValue("CreateDate", QDateTime::currentDateTime());
}

void IncidentEditor::takeSnapshot()
{
    if (!m_snapshot)
        m_snapshot = std::make_unique<Snapshot>();
    m_snapshot->fields = TakeFieldSnapshot(*m_row);
}

// Loads an incident or starts a new one. If another copy holds the lock, the row is shown but
// never put into edit mode, which makes the handlers that need an edit return without effect.
// Throws AppError when the incident has no row any more.
void IncidentEditor::Open(bool isNew, int incidenceNo)
{
    // Ends the previous incident first, while m_lockedIncident still names its lock and before
    // m_row is replaced.
    Close();
    m_armed = false;
    m_snapshot.reset();
    m_isNew = isNew;
    m_viewOnly = false;
    m_holder.clear();
    m_changed = false;
    m_modified = false;
    m_mandatoryOff = false;
    m_row = incidentRow(m_dm, isNew ? -1 : incidenceNo);
    if (isNew) {
        insertNew();
        m_formHospital = m_dm.CurrentHospitalNumber();
    } else {
        if (m_row->isEmpty())
            throw AppError(QStringLiteral("Incident %1 no longer exists.").arg(incidenceNo));
        QString holder;
        if (m_locks && !m_locks->Acquire(incidenceNo, &holder)) {
            // m_lockedIncident stays 0 here, so Close does not release a lock that belongs to the
            // other copy.
            m_viewOnly = true;
            m_holder = holder;
            m_formHospital = m_dm.CurrentHospitalNumber();
        } else {
            m_lockedIncident = m_locks ? incidenceNo : 0;
            m_row->edit();
            m_formHospital = m_row->value("HospitalNo").toInt();
            // Taken before the age category is derived below, so a category changed by that step
            // differs from the snapshot when Save records the history.
            takeSnapshot();
        }
    }
    // The drug names live outside the row while the user types; CheckMandatoryFields and Save read
    // them from here.
    for (int n = 1; n <= 3; ++n)
        m_generic[n - 1] = m_row->text(QStringLiteral("GenericName%1").arg(n));
    // Must be on before deriveAgeCategory is called, because that method returns at once while the
    // rules are off.
    m_armed = true;
    m_shownEvent = eventDate();
    m_shownBirth = birthDate();
    refreshAgeEnabling();
    if (m_shownEvent.isValid() && m_shownBirth.isValid())
        m_ageEnabled = m_unitEnabled = m_categoryEnabled = false;
    deriveAgeCategory();
    // Deriving the category may have marked the form as modified. Opening an incident is not a
    // change by the user, so the mark is removed; the derived value stays pending and goes out
    // with the next save.
    m_modified = false;
    // The form's hospital limits the reporter and nursing-unit lists.
    const QVariantMap h{{QStringLiteral(":formHospital"), m_formHospital}};
    // These tables belong to the data module and are shared with its other users, so the filters
    // stay in force until Close clears them.
    ApplyTableFilter(m_dm.tbNursingUnitMap, QStringLiteral("HospitalNo = :formHospital"), h);
    ApplyTableFilter(m_dm.tbReporter, QStringLiteral("HospitalNo = :formHospital"), h);
}

// May be called repeatedly: the second time there is no row and no lock number, so nothing
// happens. Pending changes are discarded without a question; ConfirmClose is where the user is
// asked.
void IncidentEditor::Close()
{
    m_armed = false;
    if (m_row && m_row->isEditing()) {
        try {
            m_row->cancel();
        } catch (const DbError &e) {
            HandleDatabaseError(e);
        }
    }
    m_snapshot.reset();
    if (m_locks && m_lockedIncident) {
        try {
            m_locks->Release(m_lockedIncident);
        } catch (const DbError &) {
        }
        // Reset even when the release failed, so a later Close does not try again with an old
        // number.
        m_lockedIncident = 0;
    }
    if (m_row) {
        m_row.reset();
        ClearTableFilter(m_dm.tbNursingUnitMap);
        ClearTableFilter(m_dm.tbReporter);
    }
    m_modified = false;
}

QString IncidentEditor::caption() const
{
    return m_dm.HospitalName(m_formHospital) + QStringLiteral(" - Medication Incident Details");
}

void IncidentEditor::SetField(const QString &field, const QVariant &value)
{
    if (!m_row || !m_row->isEditing())
        return;
    m_row->setValue(field, value);
    markChanged();
}

// ---------------------------------------------------------------- stages, issues, outcome

bool IncidentEditor::stageChecked(int stage) const { return m_row && m_row->value(QStringLiteral("Stage%1").arg(stage)).toInt() == 1; }

// Stage 6 and stages 1 to 5 exclude each other. Ticking 6 clears the five others, and ticking one
// of those clears 6. With stages 2 and 4 set, ticking 6 leaves only 6; ticking 3 afterwards leaves
// only 3. Unticking a stage changes that stage alone.
void IncidentEditor::StageClicked(int stage, bool checked)
{
    if (!m_armed || m_viewOnly)
        return;
    if (!m_row->isEditing())
        m_row->edit();
    if (stage == 6) {
        if (checked)
            for (int i = 1; i <= 5; ++i)
                armedSet(QStringLiteral("Stage%1").arg(i), 0);
        armedSet(QStringLiteral("Stage6"), checked ? 1 : 0);
    } else {
        armedSet(QStringLiteral("Stage%1").arg(stage), checked ? 1 : 0);
        if (checked)
            armedSet(QStringLiteral("Stage6"), 0);
    }
    markChanged();
}

// Issue12 stands against all other issues: clicking it clears them, and clicking another one
// clears it. This depends on which box was clicked, not on whether it was ticked or unticked.
void IncidentEditor::IssueClicked(const QString &column, bool checked)
{
    if (!editable())
        return;
    armedSet(column, checked);
    if (column == QLatin1String("Issue12")) {
        for (const auto &c : issueColumns())
            armedSet(c, false);
    } else {
        armedSet(QStringLiteral("Issue12"), false);
    }
    markChanged();
}

QString IncidentEditor::currentSeverityOf(const QString &code) const
{
    Query q(m_dm.db(), QStringLiteral("SELECT Severity FROM SeverityOutcome WHERE Code = :c"));
    q.bind(QStringLiteral(":c"), code);
    return q.next() ? q.text(0) : QString();
}

// Severity follows from the outcome and is overwritten at each choice. An empty code, or one that
// SeverityOutcome does not list, leaves it null, and the mandatory check then reports it.
void IncidentEditor::OutcomeChosen(const QString &code)
{
    if (!editable())
        return;
    armedSet(QStringLiteral("Outcome"), code.isEmpty() ? QVariant() : QVariant(code));
    const QString sev = code.isEmpty() ? QString() : currentSeverityOf(code);
    armedSet(QStringLiteral("Severity"), sev.isEmpty() ? QVariant() : QVariant(sev));
    markChanged();
}

bool IncidentEditor::patientEnabled() const
{
    return !m_viewOnly && m_row && !m_row->value("Non_Patient").toBool();
}

// Ticking the box empties the patient's columns in the pending row. Unticking does not bring them
// back; only Undo does, as long as the change has not been saved.
void IncidentEditor::NonPatientChanged(bool checked)
{
    if (!editable())
        return;
    armedSet(QStringLiteral("Non_Patient"), checked);
    if (checked) {
        for (const char *c : {"PatientNo", "LastName", "FirstName", "Birthdate", "Age", "Unit_Of_Age", "Gender", "AgeCategory"})
            armedSet(QString::fromLatin1(c), QVariant());
        // The birth date is gone, so a date typed again later is a change.
        m_shownBirth = QDate();
    }
    refreshAgeEnabling();
    markChanged();
}

bool IncidentEditor::perpetuatedDetailsEnabled() const
{
    return !m_viewOnly && m_row && m_row->value("Perpetuated").toBool();
}

void IncidentEditor::PerpetuatedChanged(bool checked)
{
    if (!m_row || !m_row->isEditing())
        return;
    armedSet(QStringLiteral("Perpetuated"), checked);
    markChanged();
}

bool IncidentEditor::possibleCausesEnabled() const
{
    if (m_viewOnly || !m_row)
        return false;
    // The row says analyzer data was entered, yet no analyzer row is found for this incident, so
    // the button stays off. A new incident has number 0 and skips this test.
    if (m_row->value("AnalyserDataEntered").toBool() && incidenceNo() > 0 && m_dm.AnalyzerRowId(incidenceNo()) == 0)
        return false;
    return true;
}

void IncidentEditor::MarkChangedAfterAnalyzer()
{
    if (!m_row || m_viewOnly)
        return;
    if (!m_row->isEditing())
        m_row->edit();
    // The analyzer wrote its own rows, and the incident was saved before it
    // opened: nothing the user changed on the form waits to be saved unless
    // that save was refused, which left the form marked as modified.
    m_changed = true;
}

// ---------------------------------------------------------------- dates, ages, time

QDate IncidentEditor::eventDate() const { return m_row ? m_row->value("EventDate").toDate() : QDate(); }

QDate IncidentEditor::birthDate() const
{
    return m_row ? m_row->value("Birthdate").toDateTime().date() : QDate();
}

// Decides which age fields the user may type in. With both dates known and a patient involved, the
// age is calculated and all three are closed. Otherwise age and unit are open, and the category is
// open only while one of those two is missing, because the pair determines it.
void IncidentEditor::refreshAgeEnabling()
{
    if (!m_row)
        return;
    const bool bothDates = eventDate().isValid() && birthDate().isValid() && !m_row->value("Non_Patient").toBool();
    if (bothDates) {
        m_ageEnabled = m_unitEnabled = m_categoryEnabled = false;
        return;
    }
    m_ageEnabled = m_unitEnabled = true;
    m_categoryEnabled = m_row->isNull("Age") || m_row->isNull("Unit_Of_Age");
}

// Sets age, unit and days from the two dates, or empties age, unit and category when either date
// is missing. It does not set the category for valid dates, so a caller must run deriveAgeCategory
// afterwards.
void IncidentEditor::deriveAgeFromPickers()
{
    const QDate b = birthDate(), e = eventDate();
    if (!b.isValid() || !e.isValid()) {
        armedSet(QStringLiteral("Age"), QVariant());
        armedSet(QStringLiteral("Unit_Of_Age"), QVariant());
        armedSet(QStringLiteral("AgeCategory"), QVariant());
        m_ageEnabled = m_unitEnabled = m_categoryEnabled = true;
        return;
    }
    const DerivedAge a = DeriveAgeFromDates(b, e);
    armedSet(QStringLiteral("AgeInDays"), a.days);
    armedSet(QStringLiteral("Age"), a.age);
    armedSet(QStringLiteral("Unit_Of_Age"), a.unit);
    m_ageEnabled = m_unitEnabled = m_categoryEnabled = false;
}

// Works from AgeInDays, so that column must be set before this is called. When no category
// results, the stored one is kept, and an unchanged category does not mark the form as modified.
void IncidentEditor::deriveAgeCategory()
{
    if (!m_row || !m_row->isEditing() || !m_armed || m_row->isNull("Age") || m_row->isNull("Unit_Of_Age"))
        return;
    const QString cat = DeriveAgeCategory(m_row->text("Unit_Of_Age"), m_row->value("AgeInDays").toInt());
    if (!cat.isEmpty() && cat != m_row->text("AgeCategory")) {
        armedSet(QStringLiteral("AgeCategory"), cat);
        markChanged();
    }
}

// Called when the user leaves the date field. A date equal to the one last shown is ignored, so
// merely passing through the field does not recalculate an age. A rejected date is emptied, not
// put back to the earlier one.
void IncidentEditor::EventDateLeft(const QDate &picked)
{
    if (!editable() || picked == m_shownEvent)
        return;
    armedSet(QStringLiteral("EventDate"), picked);
    m_shownEvent = picked;
    markChanged();
    const QDate today = QDate::currentDate();
    if (picked.isValid() && picked > today) {
        ShowWarning(QStringLiteral("Unable to enter future incident date"));
        armedSet(QStringLiteral("EventDate"), QVariant());
        m_shownEvent = QDate();
        // The event date has just been emptied, so this call takes the missing-date branch and
        // clears the age that belonged to the earlier date.
        deriveAgeFromPickers();
    } else if (picked.isValid() && birthDate().isValid() && birthDate() > picked) {
        ShowWarning(QStringLiteral("Unable to enter an incident date before birth"));
        armedSet(QStringLiteral("EventDate"), QVariant());
        m_shownEvent = QDate();
        deriveAgeFromPickers();
    } else if (birthDate().isValid() && picked.isValid() && !m_row->value("Non_Patient").toBool()) {
        deriveAgeFromPickers();
    } else {
        refreshAgeEnabling();
    }
    deriveAgeCategory();
}

// The counterpart of EventDateLeft, with the same checks against today and the other date. The
// birth date is stored as a date with the time 00:00, and birthDate() takes the date part back
// out.
void IncidentEditor::BirthDateLeft(const QDate &picked)
{
    if (!editable() || picked == m_shownBirth)
        return;
    armedSet(QStringLiteral("Birthdate"), picked.isValid() ? QVariant(QDateTime(picked, QTime(0, 0))) : QVariant());
    m_shownBirth = picked;
    markChanged();
    const QDate today = QDate::currentDate();
    const QDate event = eventDate();
    if (picked.isValid() && picked > today) {
        ShowWarning(QStringLiteral("Unable to enter future birthdate"));
        armedSet(QStringLiteral("Birthdate"), QVariant());
        m_shownBirth = QDate();
        deriveAgeFromPickers();
    } else if (picked.isValid() && event.isValid() && picked > event) {
        ShowWarning(QStringLiteral("Unable to enter a birthdate after the incident date"));
        armedSet(QStringLiteral("Birthdate"), QVariant());
        m_shownBirth = QDate();
        deriveAgeFromPickers();
    } else if (picked.isValid() && event.isValid()) {
        if (!m_row->value("Non_Patient").toBool())
            deriveAgeFromPickers();
    } else {
        refreshAgeEnabling();
    }
    deriveAgeCategory();
}

void IncidentEditor::BirthDateCleared()
{
    if (!m_row || !m_row->isEditing())
        return;
    for (const char *c : {"Birthdate", "Age", "Unit_Of_Age", "AgeCategory"})
        armedSet(QString::fromLatin1(c), QVariant());
    m_shownBirth = QDate();
    // With the birth date gone nothing can be calculated, so all three fields open for typing.
    m_ageEnabled = m_unitEnabled = m_categoryEnabled = true;
    markChanged();
}

void IncidentEditor::EventDateCleared()
{
    if (!m_row || !m_row->isEditing())
        return;
    armedSet(QStringLiteral("EventDate"), QVariant());
    m_shownEvent = QDate();
    deriveAgeFromPickers();
    markChanged();
}

// Takes a typed age and unit when the dates do not supply them. The age must be a whole number
// from 0 to 150, and 0 is refused for the units M and Y: "0" with Y and "151" with any unit both
// count as no age, while "0" with another unit is kept.
void IncidentEditor::AgeEntered(const QString &ageText, const QString &unitText)
{
    if (!editable())
        return;
    QString age = ageText.trimmed();
    const QString unit = UnitOfAgeCode(unitText);
    if ((unit == QLatin1String("M") || unit == QLatin1String("Y")) && age == QLatin1String("0"))
        age.clear();
    bool ok = false;
    const int value = age.toInt(&ok);
    if (!age.isEmpty() && (!ok || value < 0 || value > 150))
        age.clear();
    armedSet(QStringLiteral("Age"), age.isEmpty() ? QVariant() : QVariant(value));
    // A unit without an age is not stored, but an age without a unit is; the category then remains
    // open for the user.
    armedSet(QStringLiteral("Unit_Of_Age"), unit.isEmpty() || age.isEmpty() ? QVariant() : QVariant(unit));
    markChanged();
    if (age.isEmpty()) {
        armedSet(QStringLiteral("AgeCategory"), QVariant());
        m_categoryEnabled = true;
        return;
    }
    if (!unit.isEmpty()) {
        // Has to come before deriveAgeCategory, which would otherwise classify by the days of the
        // previous age.
        armedSet(QStringLiteral("AgeInDays"), AgeInDays(value, unit));
        m_categoryEnabled = false;
        deriveAgeCategory();
    }
}

// Returns the problem text for an unreadable time and leaves the row as it was. An empty result
// means the time was accepted or the form cannot be edited.
QString IncidentEditor::TimeLeft(const QString &text)
{
    if (!editable())
        return QString();
    const TypedTime typed = ReadEventTime(text);
    if (typed.status == TypedTime::Status::Invalid)
        return typed.problem;
    // Compares the stored form, so retyping the same time in another notation does not count as a
    // change.
    if (typed.stored != m_row->text("EventTime")) {
        armedSet(QStringLiteral("EventTime"), typed.stored.isEmpty() ? QVariant() : QVariant(typed.stored));
        markChanged();
    }
    return QString();
}

// ---------------------------------------------------------------- drugs, reporter, lists

void IncidentEditor::GenericNameTyped(int n, const QString &text)
{
    m_generic[n - 1] = text;
    if (!editable())
        return;
    markChanged();
    const QString code = ProductAhfsCode(text);
    const QString column = QStringLiteral("AHFS%1").arg(n);
    if (code != m_row->text(column))
        armedSet(column, code.isEmpty() ? QVariant() : QVariant(code));
}

// Adds a name that is not yet known to the Product table and returns true only when the list of
// choices has grown. The insert is separate from Save, so Undo does not take it back.
bool IncidentEditor::GenericNameLeft(int n, const QString &text)
{
    m_generic[n - 1] = text;
    const QString name = text.trimmed();
    if (name.isEmpty() || m_genericChoices.contains(name, Qt::CaseInsensitive))
        return false;
    const QString stored = name.left(50);
    try {
        m_dm.ExecSQL(QStringLiteral("INSERT INTO Product (GenericName) VALUES (:g)"), {{QStringLiteral(":g"), stored}});
    } catch (const DbError &e) {
        HandleDatabaseError(e);
        return false;
    }
    m_genericChoices << stored;
    std::stable_sort(m_genericChoices.begin(), m_genericChoices.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return true;
}

void IncidentEditor::ReporterChosen(const QVariant &reporterId)
{
    if (!m_row || !m_row->isEditing())
        return;
    m_row->setValue("ReporterID", reporterId);
    markChanged();
}

// Picks an existing reporter of the same name in the form's hospital, or adds one. The same name
// in another hospital is a different reporter.
bool IncidentEditor::AddReporter(const QString &name)
{
    const QString n = name.trimmed();
    if (n.isEmpty() || !m_row || !m_row->isEditing())
        return false;
    if (const QString problem = NameCharacterProblem(QStringLiteral("The reporter's name"), n); !problem.isEmpty()) {
        ShowError(problem);
        return false;
    }
    try {
        Query find(m_dm.db(), QStringLiteral("SELECT ReporterID FROM Reporter WHERE Name = :n AND HospitalNo = :h"));
        find.bind(QStringLiteral(":n"), n);
        find.bind(QStringLiteral(":h"), m_formHospital);
        QVariant id;
        if (find.next()) {
            id = find.value(0);
        } else {
            m_dm.ExecSQL(QStringLiteral("INSERT INTO Reporter (Name, HospitalNo) VALUES (:n, :h)"),
                         {{QStringLiteral(":n"), n}, {QStringLiteral(":h"), m_formHospital}});
            // Read directly after the insert, before another statement can change the last row id.
            id = m_dm.db().lastInsertRowId();
        }
        // The list is reloaded before the id is set, so that a newly added reporter is already in
        // it when the row refers to it.
        m_dm.tbReporter.refresh();
        ReporterChosen(id);
    } catch (const DbError &e) {
        HandleDatabaseError(e);
        return false;
    }
    return true;
}

// The unit's type is stored beside it and replaced at each choice, so the two columns do not drift
// apart.
void IncidentEditor::NursingUnitChosen(const QString &unit)
{
    if (!editable())
        return;
    armedSet(QStringLiteral("NursingUnit"), unit.isEmpty() ? QVariant() : QVariant(unit));
    const QString type = unit.isEmpty() ? QString() : m_dm.NursingUnitTypeOf(unit);
    armedSet(QStringLiteral("NursingUnitType"), type.isEmpty() ? QVariant() : QVariant(type));
    markChanged();
}

// fieldName serves both as the key in LookupTable and as the incident column that receives the
// value, so it must be a real Mederr column.
bool IncidentEditor::AddLookupValue(const QString &fieldName, const QString &value)
{
    const QString v = value.trimmed();
    if (v.isEmpty())
        return false;
    if (const QString problem = NameCharacterProblem(QStringLiteral("The new %1 entry").arg(fieldName), v); !problem.isEmpty()) {
        ShowError(problem);
        return false;
    }
    try {
        Query find(m_dm.db(), QStringLiteral("SELECT count(*) FROM LookupTable WHERE TableName = 'Mederr' AND FieldName = :f AND TheValue = :v"));
        find.bind(QStringLiteral(":f"), fieldName);
        find.bind(QStringLiteral(":v"), v);
        // Inserts only when the value is not listed yet; an existing value is simply selected.
        if (find.next() && find.integer(0) == 0)
            m_dm.ExecSQL(QStringLiteral("INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', :f, :v)"),
                         {{QStringLiteral(":f"), fieldName}, {QStringLiteral(":v"), v}});
    } catch (const DbError &e) {
        ShowError(e.message());
        return false;
    }
    SetField(fieldName, v);
    return true;
}

// ---------------------------------------------------------------- completeness, save, undo

std::optional<MandatoryFailure> IncidentEditor::CheckMandatoryFields() const
{
    if (m_mandatoryOff || !m_row)
        return std::nullopt;
    return FirstMandatoryFailure(*m_row, m_generic[0]);
}

// Ticking is accepted at once. Unticking succeeds only when the mandatory fields are filled;
// otherwise the row stays incomplete and the failure is returned, so the form can lead the user to
// the field.
std::optional<MandatoryFailure> IncidentEditor::IncompleteToggled(bool checked)
{
    if (!m_row || !m_row->isEditing())
        return std::nullopt;
    markChanged();
    if (checked) {
        armedSet(QStringLiteral("Incomplete"), true);
        return std::nullopt;
    }
    const auto failure = CheckMandatoryFields();
    if (failure) {
        armedSet(QStringLiteral("Incomplete"), true);
        ShowError(failure->message);
        return failure;
    }
    armedSet(QStringLiteral("Incomplete"), false);
    return std::nullopt;
}

// The result reports a missing mandatory field, not whether the row was written: an incomplete
// incident is saved as well. Whether the write took place is recorded in m_lastSaveWritten, which
// is set only after the commit.
std::optional<MandatoryFailure> IncidentEditor::Save(bool inAnalyzer)
{
    m_lastSaveWritten = false;
    if (!m_row || !m_row->isEditing())
        return std::nullopt;
    m_armed = false;
    // Switches the rules back on at every way out of this method. Until then they stay off, also
    // during afterSave and harmNotifier.
    struct Rearm {
        bool &flag;
        ~Rearm() { flag = true; }
    } rearm{m_armed};

    m_row->setValue("HospitalNo", m_formHospital);
    // The connection probe: a database that cannot be reached ends the
    // program here, before anything is asked or written.
    if (LostConnection())
        return std::nullopt;
    // Brings the typed names into the row before the mirror and the history read it. Names are
    // trimmed, and a blank one is stored as null.
    for (int n = 1; n <= 3; ++n) {
        const QString column = QStringLiteral("GenericName%1").arg(n);
        const QString trimmed = m_generic[n - 1].trimmed();
        if (trimmed != m_row->text(column))
            m_row->setValue(column, trimmed.isEmpty() ? QVariant() : QVariant(trimmed));
    }
    std::optional<MandatoryFailure> failure;
    // Only a row marked incomplete is checked here. If nothing is missing, the user may mark it
    // completed; if something is, a reminder appears, except when the save comes from the
    // analyzer.
    if (m_row->value("Incomplete").toBool()) {
        failure = CheckMandatoryFields();
        if (!failure) {
            if (Confirm(QStringLiteral("This record is currently marked as \"incomplete\".\rDo you want to mark it as \"completed\"?")))
                m_row->setValue("Incomplete", false);
        } else if (!inAnalyzer) {
            ShowInformation(QStringLiteral("This record is currently marked as \"incomplete\". \rDon't forget to uncheck the "
                                           "\"Record incomplete\" checkbox if there is no more data pending."));
        }
    }

    // The incident row, its analyzer mirror and its history rows are written
    // together or not at all.
    try {
        Transaction tx(m_dm.db());
        const int number = incidenceNo();
        // A new incident has no lock before its first save, so there is nothing to verify then.
        // The throw leaves the transaction uncommitted.
        if (m_locks && m_lockedIncident && number == m_lockedIncident) {
            // Another copy may have taken the lock over while this one was
            // away (a suspended laptop, a hung network) and saved meanwhile.
            QString user, host;
            if (!m_locks->StillHeld(number, &user, &host))
                throw AppError(LockLostMessage(number, user, host));
        }
        // Skipped for a first save, because the incident has no number by which an analyzer row
        // could refer to it.
        if (number > 0) {
            const QStringList cols = mirroredColumns();
            QStringList sets{QStringLiteral("DateEntered = :dateEntered")};
            QVariantMap params{{QStringLiteral(":dateEntered"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))},
                               {QStringLiteral(":incident"), number}};
            for (const auto &c : cols) {
                // The column name fills both places: Outcome becomes "Outcome = :Outcome", which
                // matches the parameter name inserted below.
                sets << QStringLiteral("%1 = :%1").arg(c);
                QVariant v = m_row->value(c);
                if (isNull(v) && m_row->field(m_row->fieldIndex(c)).type == FieldType::Boolean)
                    v = false;
                params.insert(QStringLiteral(":") + c, v);
            }
            // If an incident has several analyzer rows, only the one with the lowest ID is
            // updated; if it has none, the statement changes nothing.
            m_dm.ExecSQL(QStringLiteral("UPDATE AQData SET %1 WHERE ID = (SELECT min(ID) FROM AQData WHERE IncidenceNo = :incident)")
                             .arg(sets.join(QStringLiteral(", "))),
                         params);
        }
        // The history is recorded before the post, while the row holds the pending values and the
        // snapshot the earlier ones. The columns set after this call are derived at each save and
        // are not yet in the row that is compared.
        if (m_snapshot && number > 0)
            RecordRevisions(m_dm.db(), m_snapshot->fields, *m_row, number, QStringLiteral("Mederr"), m_dm.CurrentUserName());
        m_row->setValue("yyyyMM", YearMonthOf(eventDate()));
        // The reporter's site is copied into the incident at each save, and stays empty when no
        // reporter is chosen or found.
        QString site;
        if (!m_row->isNull("ReporterID")) {
            Query q(m_dm.db(), QStringLiteral("SELECT Site FROM Reporter WHERE ReporterID = :r"));
            q.bind(QStringLiteral(":r"), m_row->value("ReporterID"));
            if (q.next())
                site = q.text(0);
        }
        m_row->setValue("RepSite", site);
        m_row->setValue("Data_Source", 0);
        m_row->post();
        tx.commit();
    } catch (const DbError &e) {
        // Nothing was written: the rollback put the row back into its edit
        // with every pending value, ready for another try.
        HandleDatabaseError(e);
        return failure;
    } catch (const AppError &e) {
        ShowError(e.message());
        return failure;
    }
    m_lastSaveWritten = true;
    // Read again after the post, because a new incident had the number 0 until then.
    const int number = incidenceNo();
    if (m_isNew) {
        // From now on the row is this incident's.
        m_row->setFilter(QStringLiteral("IncidenceNo = :incident"), {{QStringLiteral(":incident"), number}});
        m_row->refresh();
    }
    // A new incident is locked once it has a number. The number is remembered only if the lock was
    // obtained, so Close releases only a lock this editor holds.
    if (m_isNew && !m_lockedIncident && m_locks && m_locks->Acquire(number))
        m_lockedIncident = number;
    // The post ended the edit; without a new one, the handlers would ignore whatever the user
    // enters next.
    m_row->edit();
    m_modified = false;
    // The next save is compared with the values just written, so the same change is not recorded
    // twice.
    takeSnapshot();
    m_changed = true;
    if (afterSave)
        afterSave();
    // Runs after the commit, so the notifier finds the saved incident. It is called at each
    // successful save with such an outcome, not only when the outcome has changed.
    if (OutcomeNotifiesHarm(m_row->text("Outcome")) && harmNotifier)
        harmNotifier(number, m_row->value("HospitalNo").toInt());
    return failure;
}

// Discards the pending values but keeps the lock and the snapshot, which still describes the last
// saved state.
void IncidentEditor::Undo()
{
    if (!m_row)
        return;
    m_armed = false;
    m_row->cancel();
    const int number = incidenceNo();
    // A new incident that was never saved has no row left after the cancel, so a fresh one with
    // the default values is started. One that has been saved goes back to its stored values.
    if (m_isNew && number == 0) {
        insertNew();
    } else {
        m_row->edit();
    }
    // The names and dates kept beside the row must be read again, or the form would compare and
    // save values that were just undone.
    for (int n = 1; n <= 3; ++n)
        m_generic[n - 1] = m_row->text(QStringLiteral("GenericName%1").arg(n));
    m_shownEvent = eventDate();
    m_shownBirth = birthDate();
    m_armed = true;
    refreshAgeEnabling();
    m_modified = false;
}

// Asks only when there are unsaved changes and the form is not closing by itself. It discards
// nothing; that happens in Close.
bool IncidentEditor::ConfirmClose(bool autoClose)
{
    if (autoClose || !m_modified)
        return true;
    return ConfirmDiscardChanges(CloseAction::Free) != CloseAction::None;
}

} // namespace tolvane
