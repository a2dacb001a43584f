#pragma once
// A look for the patient's identity left in the free text of the incidents
// about to be submitted: the incident's own patient number, last and first
// name (whole words, any case; names of two letters or fewer are skipped)
// and birth date in its common written forms. It also names characters
// that the submission file cannot carry (they would arrive as "?").
// It only reports; it never changes a record.

#include <QDate>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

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

// One patient's identity made ready for looking through several texts: the
// written forms and the expression are built once, and only for a text that
// holds one of the identity's parts at all.
class IdentityLook {
public:
    explicit IdentityLook(const PatientIdentity &who);
    // As FindIdentity.
    QStringList find(const QString &text) const;

private:
    struct Item {
        QString kind;
        QString value;
    };
    void prepare() const;

    PatientIdentity m_who;
    // Every item holds one of these (each date form holds the year), so a
    // text holding none of them holds no item.
    QStringList m_needles;
    mutable bool m_prepared = false;
    mutable QList<Item> m_items;
    mutable QRegularExpression m_expression;
};

// The characters of a text that the submission file's code page lacks.
QString UnsendableCharacters(const QString &text);

// Told how many pending incidents have been looked through of the total,
// now and then during a scan; returning false stops the scan.
using ScanProgress = std::function<bool(qint64 done, qint64 total)>;

// The findings over the pending incidents of a hospital (selected as the
// submission selects them). When progress stops the scan, *stopped is set
// and the findings so far are returned.
QVector<IdentifierFinding> ScanPendingIncidents(Database &db, int hospitalNo, const ScanProgress &progress = {},
                                                bool *stopped = nullptr);

} // namespace tolvane
