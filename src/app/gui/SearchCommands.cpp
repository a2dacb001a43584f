#include "app/gui/SearchCommands.h"

#include "app/gui/FMain.h"
#include "data/DVELM.h"
#include "reports/gui/FSummaryReportOption.h"
#include "search/gui/FSearch.h"
#include "statistics/gui/FEventDescription.h"

namespace tolvane {

TfrmSearch *SearchDialogOf(TfrmMain &main)
{
    // A child of the main window: it lives, with its criteria, until the
    // main window goes.
    auto *dlg = main.findChild<TfrmSearch *>(QStringLiteral("frmSearch"), Qt::FindDirectChildrenOnly);
    if (!dlg)
        dlg = new TfrmSearch(main.dm().db(), &main);
    return dlg;
}

void RunSearchSummary(TfrmMain &main)
{
    main.ResetInactivity();
    PrintSearchSummary(main.dm(), &main);
    main.ResetInactivity();
}

void InstallSearchCommands(TfrmMain &main)
{
    TfrmMain *w = &main;
    w->setCommandHandler(Command::Search, [w] {
        const TfrmSearch::Outcome outcome = SearchDialogOf(*w)->RunSearch(w->dm());
        // The list is read again whichever button closed the dialog, unless
        // the new condition could not be built.
        if (outcome != TfrmSearch::Outcome::ConditionFailed)
            w->RefreshList();
    });
    w->setCommandHandler(Command::SearchSummary, [w] { RunSearchSummary(*w); });
    w->setCommandHandler(Command::IncidentDescriptions,
                         [w] { EventDescriptionWindowOf(*w, w->dm())->ShowIncidentDescriptions(); });
}

} // namespace tolvane
