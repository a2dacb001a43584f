#pragma once
// The report commands the main window and the incident form run. Each builds
// its report for this one print under the hourglass, shows it in the preview
// window modally and releases it when the preview closes. A failure while the
// report is built is shown (database errors through the lost-connection
// rule) and no preview opens.

#include "reports/core/ReportModel.h"

#include <QString>
#include <functional>

class QWidget;

namespace tolvane {

class PrinterSetup;
class TdmVELM;

// Shows a built report in the preview window, modally. With a printer setup,
// printing starts from it and keeps the setup chosen for the next print.
void ShowReportPreview(const ReportDocument &doc, const QString &previewTitle, QWidget *parent = nullptr,
                       PrinterSetup *printerSetup = nullptr);

// Builds a report and previews it; false when building failed (the failure
// has been shown).
bool RunReport(const std::function<ReportDocument()> &build, const QString &previewTitle, QWidget *parent = nullptr);

// "Incident Details...": the print options dialog, then, on OK, the incident
// details report of the listed incidents (current hospital, active search
// condition, chosen order). False on Cancel or failure.
bool PrintIncidentDetails(TdmVELM &dm, QWidget *parent = nullptr);

// The incident form's "&Print": the incident details report of one incident
// with all sections, no title, whatever search is active.
bool PrintOneIncident(TdmVELM &dm, int incidenceNo, QWidget *parent = nullptr);

// "&Report Template...": the blank incident form.
bool PrintBlankForm(QWidget *parent = nullptr);

} // namespace tolvane
