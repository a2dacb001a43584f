#pragma once
// The reference-data dialogs as descriptions over the shared maintenance
// rules: user accounts, reporters, nursing units and the four pick lists of
// the incident form. Each says its columns, boxes, checks, refusal message,
// keys and help topic; the windows are built from these.

#include "maintenance/core/MaintenanceEditor.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tolvane {

class TdmVELM;

// ---- User accounts ----

// The roles an account can be given here ("SuperUser" is not among them).
QStringList RoleChoices();
// True while the row is the only account stored as "SuperUser": it can then
// be neither deleted nor given another role.
bool IsOnlySuperUser(Database &db, const Dataset &users);
// The save steps of an account, in order: a hospital number that names no
// hospital becomes 0; the name is trimmed; the logged-on user's own account
// makes its hospital the current one; then the checks "Enter a Name for the
// User", "Select a Role for the User", "Enter a Password for the User"
// (a password of blanks counts as empty). The typed password, trimmed as the
// logon trims it, replaces the stored hash.
void PrepareUserSave(TdmVELM &dm, Dataset &users, const QString &typedPassword);
// Inside the writing transaction, after an account was written: no other
// account of its hospital has the same name once case is ignored as the
// logon ignores it ("Émile" and "émile" are one account), which raises the
// key-violation refusal; and when the row was a SuperUser account before,
// some SuperUser account is left, which raises AppError otherwise.
void CheckWrittenAccount(Database &db, const Dataset &users, const QVariantMap &before);
// Inside the deleting transaction: some SuperUser account is left after the
// deleted row went, or AppError.
void CheckDeletedAccount(Database &db, const QVariantMap &deleted);
// passwordText gives the text of the password box at save time.
// The refusal shown when the row is the account of the user logged on
// (empty when it is another account).
QString OwnAccountDeleteRefusal(const TdmVELM &dm, const Dataset &users);
// The hospitals an account may belong to, as a SuperUser on a database
// server chooses them: the organisation (0), then every hospital.
struct HospitalChoiceList {
    QStringList names, numbers;
};
HospitalChoiceList AccountHospitalChoices(TdmVELM &dm);
MaintenanceDescription UserDescription(TdmVELM &dm, std::function<QString()> passwordText);

// ---- Reporters and nursing units ----

QStringList NursingUnitTypes();
// The hospital a reporter or nursing unit saved in its dialog belongs to.
int ListRowHospital(TdmVELM &dm, const Dataset &ds);
MaintenanceDescription ReporterDescription(TdmVELM &dm);
MaintenanceDescription NurseDescription(TdmVELM &dm);

// ---- Pick lists of the incident form ----

struct LookupList {
    QString fieldName; // LookupTable.FieldName
    QString caption;   // the dialog's caption
    QString label;     // the value box's label
};
// Lists 1 to 4: actions, diagnoses, interventions, medical services.
// Raises AppError for any other number.
LookupList LookupListNo(int listNo);
// Restricts a view of LookupTable to one list.
void FilterLookupView(Dataset &view, const LookupList &list);
MaintenanceDescription LookupDescription(const LookupList &list);

// After a maintenance dialog closed: the data module's views that the
// incident form and the search dialog fill their lists from (reporters,
// nursing units, hospitals and their names) are read again. The pick lists
// are read by those windows from LookupTable whenever they open.
void ReloadReferenceLists(TdmVELM &dm);

} // namespace tolvane
