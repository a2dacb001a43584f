/*
 * Edits the data module's own tbReporter in the shared maintenance window, under the rules of
 * ReporterDescription.
 */
#include "maintenance/gui/FReporter.h"

#include "data/DVELM.h"
#include "maintenance/core/ReferenceLists.h"

namespace tolvane {

TfrmReporter::TfrmReporter(TdmVELM &dm, QWidget *parent)
    : TfrmMaintenance(dm, dm.tbReporter, ReporterDescription(dm), parent)
{
    resize(520, 440);
}

void ShowReporters(QWidget *parent, TdmVELM &dm)
{
    TfrmReporter dialog(dm, parent);
    // Blocks until the dialog closes, so it can live on the stack.
    dialog.exec();
}

} // namespace tolvane
