#pragma once
// "Nursing Units": the hospital's units and their types, offered by the
// incident form.

#include "maintenance/gui/TfrmMaintenance.h"

namespace tolvane {

class TfrmNurse : public TfrmMaintenance {
    Q_OBJECT
public:
    TfrmNurse(TdmVELM &dm, QWidget *parent = nullptr);
};

void ShowNursingUnits(QWidget *parent, TdmVELM &dm);

} // namespace tolvane
