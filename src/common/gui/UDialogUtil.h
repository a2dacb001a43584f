#pragma once
// Window helpers shared by the dialogs: centring, the hospital choice box,
// and the drop-down lists filled from the vocabularies.

class QComboBox;
class QWidget;
class QTableView;

namespace tolvane {

class Database;
class TdmVELM;

void CentreOnOwner(QWidget *window);
// Lists the current hospital only (the level "SuperUser", which lists all
// hospitals, does not occur in this edition); returns whether it is shown.
bool FillHospitalChoices(QComboBox *box, TdmVELM &dm);
// Hides every column whose title contains "Hospital".
void RemoveHospitalColumns(QTableView *grid);
void FillHarmGroupChoices(QComboBox *box);
void FillIssueChoices(QComboBox *box);
void FillGenericNameChoices(QComboBox *box, Database &db);

} // namespace tolvane
