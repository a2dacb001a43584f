#pragma once
// The main window's search and listing-report commands: Search (the search
// dialog, created on first use and owned by the main window for the run),
// Search Summary and Incident Descriptions.

namespace tolvane {

class TfrmMain;
class TfrmSearch;

void InstallSearchCommands(TfrmMain &main);
// The Search Summary command's work (its menu item is hidden, so nothing
// triggers its action; the handler runs this).
void RunSearchSummary(TfrmMain &main);
// The main window's search dialog, created on first use.
TfrmSearch *SearchDialogOf(TfrmMain &main);

} // namespace tolvane
