/*
 * Edits the data module's own tbNursingUnitMap in the shared maintenance window, with
 * NurseDescription supplying the columns, boxes and save checks.
 */
#include "maintenance/gui/FNurse.h"

#include "data/DVELM.h"
#include "maintenance/core/ReferenceLists.h"

namespace tolvane {

TfrmNurse::TfrmNurse(TdmVELM &dm, QWidget *parent)
    : TfrmMaintenance(dm, dm.tbNursingUnitMap, NurseDescription(dm), parent)
{
    resize(460, 420);
}

void ShowNursingUnits(QWidget *parent, TdmVELM &dm)
{
    TfrmNurse dialog(dm, parent);
    dialog.exec();
}

} // namespace tolvane
