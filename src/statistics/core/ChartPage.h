#pragma once
// The chart page every chart window prints and writes as PDF: landscape
// Letter with margins of 6.35 mm, one detail band 190.236 mm high holding the
// chart (264.319 by 164.836 mm) 0.529 mm from the band's left and 25.4 mm
// from its top. Each output builds the page afresh from the chart, so
// nothing of one output stays on the page for the next.
// Also the chart drawn as a bitmap on white.

#include "reports/core/ReportModel.h"
#include "statistics/core/ChartModel.h"

#include <QImage>

namespace tolvane {

extern const char *const kGraphPreviewTitle; // "Tolvane Graph Preview"

// The chart's box on the page, in millimetres from the paper's corner.
QRectF ChartPageChartRectMm();
ReportDocument BuildChartPage(const ChartModel &model);

// The chart drawn on white at 96 dots per inch, size in pixels.
QImage RenderChartImage(const ChartModel &model, const QSize &size);

} // namespace tolvane
