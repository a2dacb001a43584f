/*
 * Shows one pick list in the general maintenance dialog, with listNo choosing both the row filter
 * and the description.
 */
#include "maintenance/gui/FLookup.h"

#include "data/DVELM.h"
#include "maintenance/core/ReferenceLists.h"

namespace tolvane {

namespace {
// Makes a separate dataset, which the dialog then owns, so the filter is set on this view alone.
std::unique_ptr<Dataset> listView(TdmVELM &dm, int listNo)
{
    auto view = std::make_unique<Dataset>(dm.db(), QStringLiteral("LookupTable"));
    FilterLookupView(*view, LookupListNo(listNo));
    return view;
}
} // namespace

TfrmLookup::TfrmLookup(TdmVELM &dm, int listNo, QWidget *parent)
    : TfrmMaintenance(dm, listView(dm, listNo), LookupDescription(LookupListNo(listNo)), parent)
{
    resize(420, 420);
}

void ShowLookupList(QWidget *parent, TdmVELM &dm, int listNo)
{
    TfrmLookup dialog(dm, listNo, parent);
    dialog.exec();
}

} // namespace tolvane
