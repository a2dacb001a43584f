#pragma once
// Reading an incident's revision history for the viewer and its report: the
// rows in one of the viewer's orders, the number of initial-data rows, and
// the texts the viewer and the report show for a change date.

#include "data/Database.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace tolvane {

struct RevisionRow {
    QString userId;
    QDateTime changeDate;
    QString fieldName;
    QString oldValue;
    int incidenceNo = 0;
    QString changeTable;

    bool isInitialData() const;
    // The value of one of the four sortable columns (UserId, ChangeDate,
    // FieldName, OldValue) as text, for grouping equal values.
    QString sortValue(const QString &sortField) const;
};

// The sortable columns in the viewer's column order.
extern const char *const kRevisionSortFields[4]; // UserId, ChangeDate, FieldName, OldValue

// The order clause of a sort column and direction; an unknown column gives
// the user order.
QString RevisionOrderClause(const QString &sortField, bool ascending);

// The incident's rows of both tables in the order of the clause (one of
// RevisionOrderClause's).
QVector<RevisionRow> LoadRevisionRows(Database &db, int incidenceNo, const QString &orderClause);

// The number of the incident's initial-data rows.
int InitialDataRowCount(Database &db, int incidenceNo);
// All history rows of the incident (incident and analyzer changes, with the
// initial-data rows); the main window enables "Revision History" by it.
// Database errors propagate.
int RevisionCount(Database &db, int incidenceNo);

// The viewer's date text: "Initial Data" for an initial-data row, else
// "dd-mmm-yyyy  hh:nn:ss" (two blanks between date and time).
QString RevisionGridDateText(const QDateTime &changeDate);

// The report's date text: "Initial Data" for an initial-data row, else the
// date in the system's short date format and the time with seconds.
QString RevisionReportDateText(const QDateTime &changeDate);

// A stored value as one text per line: a carriage return alone (how the
// outcome and reporter texts separate their lines) becomes a line feed.
QString RevisionValueLines(const QString &value);

} // namespace tolvane
