#pragma once
// The blank incident form: one page with every block of an incident and room
// to write, printed so that an incident can be written down by hand and
// entered later.

#include "reports/core/ReportLayout.h"

namespace tolvane {

namespace repBlank {
extern const char *const kPreviewTitle; // "Tolvane Blank Medication Incident Detail Report"
extern const char *const kFormTitle;    // "Medication Incident Detail Report"

// Lays the form out: always exactly one page, no data read.
ReportDocument Build();
} // namespace repBlank

} // namespace tolvane
