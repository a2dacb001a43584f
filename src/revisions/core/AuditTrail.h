#pragma once
// The audit trail: every recorded change of a period, or of one incident,
// with who made it, when, which field of which table, and the value before
// and after. The history keeps for each change the value the field took;
// the value before is the one of the field's previous row (its initial-data
// row or its previous change), which may lie before the period.
//
// The trail covers every incident number in the history, deleted incidents
// included (their history stays); a database of this edition keeps one
// hospital.

#include "exchange/core/XlsWriter.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>

namespace tolvane {

class Database;

struct AuditRow {
    int incidenceNo = 0;
    QString changeTable;
    QString fieldName;
    QString userId;
    QDateTime changeDate;
    QString oldValue; // empty when the field has no earlier row
    QString newValue;
};

// The changes whose date lies between the two days, both included, ordered
// by date, incident, table and field.
QVector<AuditRow> AuditTrailOfPeriod(Database &db, const QDate &from, const QDate &to);
// Every change of one incident, in the same order.
QVector<AuditRow> AuditTrailOfIncident(Database &db, int incidenceNo);

// Row 1 the titles ("Incident #", "Table", "Field Name", "User",
// "Date Changed", "Old Value", "New Value"), then one row per change: the
// number as a number, the date as the history viewer shows it, values with
// their lines separated by line feeds.
SheetData AuditTrailSheet(const QVector<AuditRow> &rows);

} // namespace tolvane
