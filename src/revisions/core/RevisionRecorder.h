#pragma once
// Revision recording. An editing form takes a snapshot of its row (field
// names and value texts) when it loads or saves the row; on the next save the
// fields whose value text differs from the snapshot are written to
// RevisionHistory, one row per changed field, preceded, for a field's first
// change, by an initial-data row (dated 1984-01-01 00:00:00) that keeps the
// value the field had before.

#include "data/Database.h"
#include "data/Dataset.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tolvane {

// The field names of a row in field order and the value text of each.
struct FieldSnapshot {
    QStringList names;
    QStringList texts;
    bool isEmpty() const { return names.isEmpty(); }
};

// The date-time of initial-data rows, as stored: "1984-01-01 00:00:00".
extern const char *const kInitialDataStamp;
QDateTime InitialDataDateTime();
bool IsInitialDataDate(const QDateTime &changeDate);

// A field's value as text for comparing and recording: empty for no value,
// decimal digits for integers, general floating-point text (15 significant
// digits) for real numbers, the date alone in the system's short date format
// for dates and date-times, "Yes"/"No" for booleans, strings unchanged, and
// empty for anything else.
QString FieldValueText(const QVariant &value);

// The names and value texts of every field of the row's current record.
FieldSnapshot TakeFieldSnapshot(const Dataset &row);

// The text stored for a value: the value text, except for four incident
// fields that are stored as what they mean (type of incident, discoverer,
// outcome with its severity and description, reporter's name, title and
// site). A code or reporter number that has no row in its table is stored as
// the value text itself.
QString RevisionDisplayText(Database &db, const QString &changeTable, const QString &fieldName,
                            const QString &valueText);

// Writes the history rows for the fields whose current value text differs
// from the snapshot. Opens no transaction of its own: the caller wraps the
// row, its mirror and these rows in one. Every row of one call carries the
// same time stamp, the engine's local time read once, so that the rows of one
// save sort and group together. Database errors propagate.
void RecordRevisions(Database &db, const FieldSnapshot &snapshot, const Dataset &row, int incidenceNo,
                     const QString &changeTable, const QString &userId);

// Removes the incident's analyzer history (rows of ChangeTable "AQData"),
// as dissociating its analysis requires; its incident history stays. The
// next analyzer change then writes its initial-data rows again.
void DeleteAnalyzerRevisions(Database &db, int incidenceNo);

} // namespace tolvane
