#pragma once
// "Reporters": the people who report incidents, offered by the incident form.

#include "maintenance/gui/TfrmMaintenance.h"

namespace tolvane {

class TfrmReporter : public TfrmMaintenance {
    Q_OBJECT
public:
    TfrmReporter(TdmVELM &dm, QWidget *parent = nullptr);
};

void ShowReporters(QWidget *parent, TdmVELM &dm);

} // namespace tolvane
