#pragma once
// A look for the patient's identity left in the free text of the incidents
// about to be submitted: the incident's own patient number, last and first
// name (whole words, any case; names of two letters or fewer are skipped)
// and birth date in its common written forms. It also names characters
// that the submission file cannot carry (they would arrive as "?").
// It only reports; it never changes a record.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

namespace tolvane {

class Database;

struct PatientIdentity {
    QString patientNo;
    QString lastName;
    QString firstName;
    QDate birthDate;
};

struct IdentifierFinding {
    qint64 incidenceNo = 0;
    QString field; // the field's caption
    QString found; // what was found, for the user
};

// The written forms of a date looked for: numeric with "/", "-" or "." in
// day-month-year, month-day-year and year-month-day order (with and
// without leading zeros), yyyymmdd, and with English month names.
QStringList WrittenDateForms(const QDate &date);

// What of the identity a text holds, each as "<kind> \"<text as written>\"".
QStringList FindIdentity(const QString &text, const PatientIdentity &who);

// The characters of a text that the submission file's code page lacks.
QString UnsendableCharacters(const QString &text);

// The findings over the pending incidents of a hospital (selected as the
// submission selects them).
QVector<IdentifierFinding> ScanPendingIncidents(Database &db, int hospitalNo);

} // namespace tolvane
