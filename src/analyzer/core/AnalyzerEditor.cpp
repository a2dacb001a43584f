/*
 * Edits the one AQData row of an incident, working directly on the data module's shared tbAqData
 * view. Open filters the view and puts the row into edit or insert state; the answer and text
 * setters write only in those states and switch saving on. Save posts the row, flags the incident
 * as analysed and records what differs from the snapshot taken when editing began. The module's
 * current incident is shared as well: the constructor replaces it and the destructor puts the
 * former one back, so nested editors must end in reverse order.
 */
#include "analyzer/core/AnalyzerEditor.h"

#include "analyzer/core/AnalyzerQuestions.h"
#include "data/DVELM.h"
#include "data/UGlobal.h"
#include "revisions/core/RevisionRecorder.h"

namespace tolvane {

AnalyzerEditor::AnalyzerEditor(TdmVELM &dm, Dataset &incident) : m_dm(dm), m_incident(incident)
{
    // New AQData rows and their copied columns come from this incident.
    m_previousIncident = dm.CurrentIncident();
    dm.SetCurrentIncident(&incident);
    // An incident without a number is held as 0, which markIncidentAnalysed later takes as having
    // no stored row to ask.
    m_incidenceNo = incident.isNull("IncidenceNo") ? 0 : incident.value("IncidenceNo").toInt();
}

AnalyzerEditor::~AnalyzerEditor()
{
    // Pending edits are cancelled while this incident is still the current one; only then does the
    // previous one return.
    Close();
    m_dm.SetCurrentIncident(m_previousIncident);
}

bool AnalyzerEditor::Locked(TdmVELM &dm, const Dataset &incident)
{
    const int number = incident.isNull("IncidenceNo") ? 0 : incident.value("IncidenceNo").toInt();
    // The number is tested before the lookup, so an unnumbered incident never counts as locked.
    // With the flag set, number 12 and a row id of 0 the result is true.
    return incident.value("AnalyserDataEntered").toBool() && number > 0 && dm.AnalyzerRowId(number) == 0;
}

Dataset &AnalyzerEditor::row() { return m_dm.tbAqData; }
const Dataset &AnalyzerEditor::row() const { return m_dm.tbAqData; }

int AnalyzerEditor::formHospital() const
{
    return m_incident.isNull("HospitalNo") ? m_dm.CurrentHospitalNumber() : m_incident.value("HospitalNo").toInt();
}

void AnalyzerEditor::Open()
{
    // What an earlier session left is dropped first, so a new row cannot be compared with another
    // row's snapshot.
    m_snapshot = {};
    m_saveEnabled = false;
    m_dissociate = false;
    ApplyTableFilter(row(), QStringLiteral("IncidenceNo = :incident"), {{QStringLiteral(":incident"), m_incidenceNo}});
    reopen();
    // A new row gets no snapshot, so its first save records no revisions. Save takes one
    // afterwards, and later saves in the same session are recorded.
    if (row().state() == Dataset::State::Edit)
        m_snapshot = TakeFieldSnapshot(row());
}

void AnalyzerEditor::reopen()
{
    if (row().isEmpty()) {
        row().insert();
    } else {
        // If the filter matches more than one row, only the first is edited.
        row().first();
        row().edit();
    }
}

void AnalyzerEditor::Close()
{
    if (row().isEditing())
        row().cancel();
    m_snapshot = {};
    m_saveEnabled = false;
}

bool AnalyzerEditor::answer(int number) const
{
    // A null answer converts to 0 and so reads as not given.
    return row().isOpen() && row().value(AnalyzerAnswerColumn(number)).toInt() != 0;
}

bool AnalyzerEditor::SetAnswer(int number, bool checked)
{
    if (!row().isEditing())
        return false;
    row().setValue(AnalyzerAnswerColumn(number), checked ? 1 : 0);
    // Outcome actions belong to group 0, so g > 0 must be tested before indexing with g - 1.
    // Unchecking 11 clears Other1; unchecking 68 clears no text.
    if (const int g = AnalyzerGroupOf(number); g > 0 && !checked && AnalyzerGroups().at(g - 1).otherAnswer() == number)
        row().setValue(AnalyzerGroups().at(g - 1).otherColumn(), QVariant());
    m_saveEnabled = true;
    return true;
}

QString AnalyzerEditor::otherText(int group) const
{
    return row().isOpen() ? row().text(AnalyzerGroups().at(group - 1).otherColumn()) : QString();
}

bool AnalyzerEditor::otherEnabled(int group) const { return answer(AnalyzerGroups().at(group - 1).otherAnswer()); }

bool AnalyzerEditor::SetOtherText(int group, const QString &text)
{
    if (!row().isEditing())
        return false;
    // Empty text is stored as null, the same value that unchecking the "other" box leaves.
    row().setValue(AnalyzerGroups().at(group - 1).otherColumn(), text.isEmpty() ? QVariant() : QVariant(text));
    m_saveEnabled = true;
    return true;
}

bool AnalyzerEditor::SetField(const QString &column, const QVariant &value)
{
    for (int g = 1; g <= AnalyzerGroups().size(); ++g)
        if (AnalyzerGroups().at(g - 1).otherColumn() == column)
            return SetOtherText(g, value.toString());
    if (column.startsWith(QLatin1String("AQ"))) {
        bool ok = false;
        const int number = column.mid(2).toInt(&ok);
        // Rebuilding the name from the number accepts only the exact spelling: "AQ07" parses as 7
        // but is refused because the column is "AQ7". The field lookup refuses numbers that have
        // no column.
        if (ok && AnalyzerAnswerColumn(number) == column && row().fieldIndex(column) >= 0)
            return SetAnswer(number, value.toBool());
    }
    return false;
}

int AnalyzerEditor::groupCount(int group) const
{
    if (!row().isOpen())
        return 0;
    const AnalyzerGroup &g = AnalyzerGroups().at(group - 1);
    int count = 0;
    for (int n = g.first; n <= g.last; ++n)
        count += row().value(AnalyzerAnswerColumn(n)).toInt() == 1;
    // Answers outside the group's range are added here; for group 2 these are 69 and 70.
    for (int n : g.extra)
        count += row().value(AnalyzerAnswerColumn(n)).toInt() == 1;
    return count;
}

QString AnalyzerEditor::groupCaption(int group) const { return AnalyzerGroupCaption(group, groupCount(group)); }

int AnalyzerEditor::total() const
{
    int sum = 0;
    for (int g = 1; g <= 10; ++g)
        sum += groupCount(g);
    return sum;
}

int AnalyzerEditor::outcomeSum() const
{
    int sum = 0;
    if (row().isOpen())
        for (int n : OutcomeActions())
            sum += row().value(AnalyzerAnswerColumn(n)).toInt();
    return sum;
}

bool AnalyzerEditor::canDissociate() const { return !m_dm.IsRegular(); }

bool AnalyzerEditor::SetDissociate(bool on)
{
    // Only switching on needs the permission; switching off is accepted from everyone.
    if (on && !canDissociate())
        return false;
    m_dissociate = on;
    m_saveEnabled = true;
    return true;
}

void AnalyzerEditor::markIncidentAnalysed()
{
    // The stored flag decides: after a rolled-back save the row may show the
    // flag as set while the database does not have it.
    const bool stored = m_incidenceNo > 0
                            ? scalar(m_dm.db(), QStringLiteral("SELECT AnalyserDataEntered FROM Mederr WHERE IncidenceNo = :n"),
                                     {{QStringLiteral(":n"), m_incidenceNo}})
                                  .toBool()
                            : m_incident.value("AnalyserDataEntered").toBool();
    // The write is skipped only if the database and the open row both have the flag set; if either
    // lacks it, it is written again.
    if (stored && m_incident.value("AnalyserDataEntered").toBool())
        return;
    if (!m_incident.isEditing())
        m_incident.edit();
    m_incident.setValue("AnalyserDataEntered", true);
    m_incident.post();
}

AnalyzerEditor::SaveResult AnalyzerEditor::Save()
{
    if (!row().isOpen())
        return SaveResult::Failed;
    // The row can be out of edit state here when reopening it after the previous save failed.
    if (!row().isEditing())
        row().edit();
    row().setValue("HospitalNo", formHospital());

    const bool dissociating = m_dissociate;
    if (dissociating &&
        ShowMessageBox(QString::fromLatin1(kDissociateQuestion), MsgIcon::Warning, MsgYes | MsgNo, MsgNo) != MsgYes) {
        m_dissociate = false;
        return SaveResult::Declined;
    }

    // The answers, the incident's "analysed" flag and the history rows are
    // written together or not at all. A failure rolls every write back and
    // the rows return to their pending edits, so the answers stay in the
    // window and the next save writes them.
    try {
        // The transaction lives inside the try block, so it has already ended when a handler below
        // shows its message.
        Transaction tx(m_dm.db());
        if (dissociating) {
            // Clearing the number cuts the link to the incident. The history is then deleted by
            // m_incidenceNo, because the row no longer carries the number.
            row().setValue("IncidenceNo", QVariant());
            row().post();
            DeleteAnalyzerRevisions(m_dm.db(), m_incidenceNo);
        } else {
            row().post();
        }
        markIncidentAnalysed();
        // Nothing of a dissociating save is recorded.
        if (!dissociating && !m_snapshot.isEmpty())
            RecordRevisions(m_dm.db(), m_snapshot, row(), m_incidenceNo, QStringLiteral("AQData"), m_dm.CurrentUserName());
        tx.commit();
    } catch (const std::exception &e) {
        // The number goes back into the pending row; otherwise a later save without dissociation
        // would still write it as null.
        if (dissociating && row().isEditing())
            row().setValue("IncidenceNo", m_incidenceNo);
        if (const auto *db = dynamic_cast<const DbError *>(&e))
            HandleDatabaseError(*db);
        else if (const auto *app = dynamic_cast<const AppError *>(&e))
            ShowError(app->message());
        else if (!dynamic_cast<const AbortError *>(&e))
            ShowError(QString::fromUtf8(e.what()));
        return SaveResult::Failed;
    }

    if (afterSave)
        afterSave();
    m_saveEnabled = false;
    if (dissociating) {
        m_snapshot = {};
        m_dissociate = false;
        return SaveResult::Dissociated;
    }
    // Editing continues on the saved row, and the new snapshot makes the next save record only
    // later changes. The data is already committed, so a failure to reopen is reported but the
    // result stays Saved.
    try {
        row().edit();
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    }
    m_snapshot = TakeFieldSnapshot(row());
    return SaveResult::Saved;
}

void AnalyzerEditor::Undo()
{
    // The state must be read before cancel, which ends the insert. The snapshot is kept, since
    // cancelling returns an existing row to the values it was taken from.
    const bool wasNew = row().state() == Dataset::State::Insert;
    row().cancel();
    if (wasNew)
        row().insert();
    else
        reopen();
    m_dissociate = false;
    m_saveEnabled = false;
}

bool AnalyzerEditor::DeleteIfEmpty()
{
    // The two sums together cover answers 1 to 70: the groups own 1 to 62, 69 and 70, the outcome
    // actions are 63 to 68.
    if (!row().isOpen() || outcomeSum() + total() != 0)
        return false;
    try {
        if (row().state() == Dataset::State::Insert) {
            row().cancel();
        } else {
            row().cancel();
            if (!row().isEmpty())
                row().deleteRecord();
        }
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    }
    m_saveEnabled = false;
    return true;
}

bool AnalyzerEditor::ConfirmClose(bool autoClose) const
{
    if (autoClose || !m_saveEnabled)
        return true;
    return ConfirmDiscardChanges(CloseAction::Free) != CloseAction::None;
}

} // namespace tolvane
