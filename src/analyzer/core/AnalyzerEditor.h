#pragma once
// The Analyzer's rules, apart from its window: the AQData row of one
// incident opened for editing (or started new), the answers and the "other"
// texts, the group counts, saving with or without dissociation from the
// incident, revision recording, undo and the rules of closing.
//
// The row is the data module's AQData view, restricted to the incident; the
// incident row is the one the incident form has open.

#include "data/Dataset.h"
#include "revisions/core/RevisionRecorder.h"

#include <QString>
#include <functional>

namespace tolvane {

class TdmVELM;

class AnalyzerEditor {
public:
    // The incident's hospital (or the user's current hospital for an incident
    // without one) is written into the row at every save.
    AnalyzerEditor(TdmVELM &dm, Dataset &incident);
    ~AnalyzerEditor();
    AnalyzerEditor(const AnalyzerEditor &) = delete;
    AnalyzerEditor &operator=(const AnalyzerEditor &) = delete;

    // True when the incident's analysis was dissociated or emptied: the
    // incident has had analysis data but no AQData row carries its number.
    static bool Locked(TdmVELM &dm, const Dataset &incident);

    // Restricts the AQData view to the incident; puts its row in edit mode and
    // takes a snapshot, or starts a new row (no snapshot).
    void Open();
    // Drops pending changes and the snapshot. The view's filter stays.
    void Close();

    Dataset &row();
    const Dataset &row() const;
    int incidenceNo() const { return m_incidenceNo; }
    int formHospital() const;

    bool answer(int number) const;
    // A user's answer. Stored (1 or 0) only while the row is edited or
    // inserted; unchecking an "other" box then also clears its text. Returns
    // whether it was stored (and Save was enabled).
    bool SetAnswer(int number, bool checked);
    QString otherText(int group) const;
    bool otherEnabled(int group) const;
    bool SetOtherText(int group, const QString &text);
    // An edit of a bound control: an answer column ("AQn") or an "other"
    // text column ("Othern"), passed to the rule above. False for any other
    // column, or when nothing was stored.
    bool SetField(const QString &column, const QVariant &value);

    int groupCount(int group) const;
    QString groupCaption(int group) const;
    int total() const;       // answers given over all ten groups
    int outcomeSum() const;  // outcome actions given

    bool dissociate() const { return m_dissociate; }
    bool canDissociate() const;
    // Returns false (and changes nothing) for users who may not dissociate.
    bool SetDissociate(bool on);

    bool saveEnabled() const { return m_saveEnabled; }
    bool hasSnapshot() const { return !m_snapshot.isEmpty(); }
    const FieldSnapshot &snapshot() const { return m_snapshot; }

    enum class SaveResult { Saved, Declined, Dissociated, Failed };
    // Saves the row. With dissociation asked for, asks first; declining
    // unchecks it and changes nothing. A dissociating save ends the analysis
    // (the window closes). The answer row, the incident's "analysed" flag and
    // the history rows (or, when dissociating, the removal of the analyzer
    // history) are written in one transaction: a failure is reported, writes
    // nothing, keeps every answer pending and returns Failed.
    SaveResult Save();
    // Cancels pending changes; a new row starts again as a new row.
    void Undo();
    // The "Close" button's rule: a row without any answer is deleted (a new
    // row is discarded). Returns whether it was.
    bool DeleteIfEmpty();
    // True when the window may close; asks about unsaved changes unless the
    // inactivity limit ran out.
    bool ConfirmClose(bool autoClose) const;

    // Called after each save, to refresh the main window's revision command.
    std::function<void()> afterSave;

private:
    void markIncidentAnalysed();
    void reopen();

    TdmVELM &m_dm;
    Dataset &m_incident;
    Dataset *m_previousIncident = nullptr;
    int m_incidenceNo = 0;
    FieldSnapshot m_snapshot;
    bool m_saveEnabled = false;
    bool m_dissociate = false;
};

} // namespace tolvane
