#pragma once
// One pick list of the incident form (actions, diagnoses, interventions or
// medical services), chosen by its number, over the dialog's own view of
// LookupTable.

#include "maintenance/gui/TfrmMaintenance.h"

namespace tolvane {

class TfrmLookup : public TfrmMaintenance {
    Q_OBJECT
public:
    // listNo: 1 Action, 2 Diagnosis, 3 Intervention, 4 Medical Service.
    TfrmLookup(TdmVELM &dm, int listNo, QWidget *parent = nullptr);
};

void ShowLookupList(QWidget *parent, TdmVELM &dm, int listNo);

} // namespace tolvane
