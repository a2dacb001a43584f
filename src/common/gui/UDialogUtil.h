#pragma once
// Window helpers shared by the dialogs: centring, the hospital choice box,
// and the drop-down lists filled from the vocabularies.

class QComboBox;
class QTabWidget;
class QWidget;
class QTableView;

namespace tolvane {

class Database;
class TdmVELM;

// Centres the window on its owner's window, fitted to the owner's screen
// (FitToScreen) and kept wholly on it.
void CentreOnOwner(QWidget *window);
// Shrinks a window that asks for more than its screen's available area (its
// frame included) to that area, its minimum size giving way if need be, and
// moves a placed window until it lies wholly on the screen.
void FitToScreen(QWidget *window);
// Focuses the first control of the page that Tab would reach (enabled,
// shown, taking keyboard focus); false when it has none.
bool FocusFirstControl(QWidget *page);
// When the shown tab changes while the focus is outside the tab pages (a
// button of the window, after an accelerator picked the tab), the focus
// moves to the first control of the tab now shown, so the next key goes
// where the user is looking. Focus on the tab row itself stays there, so
// the arrow keys keep walking the tabs.
void FollowTabsWithFocus(QTabWidget *tabs);
// Lists the current hospital only (the level "SuperUser", which lists all
// hospitals, does not occur in this edition); returns whether it is shown.
bool FillHospitalChoices(QComboBox *box, TdmVELM &dm);
// Hides every column whose title contains "Hospital".
void RemoveHospitalColumns(QTableView *grid);
void FillHarmGroupChoices(QComboBox *box);
void FillIssueChoices(QComboBox *box);
void FillGenericNameChoices(QComboBox *box, Database &db);

} // namespace tolvane
