#pragma once
// Taking a chart out of its window: printing through the report preview
// (retitled "Tolvane Graph Preview"), the PDF file, the clipboard, and the
// picture files (Windows metafile or SVG, and bitmap). Every output draws
// the chart afresh from its model, so one output leaves nothing behind for
// the next.

#include "statistics/core/ChartModel.h"

#include <QSize>
#include <QString>

class QWidget;

namespace tolvane {

extern const char *const kPdfInUseText;       // "The PDF file is alreay open. ..."
extern const char *const kNoPdfViewerText;    // "Acrobat not installed."

// The chart page in the preview, from which the user prints.
void PrintChart(const ChartModel &model, QWidget *parent = nullptr);
// Writes the chart page as a PDF file and opens it with the system's viewer.
// Refuses a file another program holds open. False when nothing was written.
bool SaveChartAsPdf(const ChartModel &model, const QString &fileName);
// "Save as PDF": the PDF dialog, then SaveChartAsPdf.
bool SaveChartAsPdfAsked(const ChartModel &model, QWidget *parent = nullptr);
// Copy: a bitmap of the chart drawn on white; with vector, an SVG drawing
// beside it (the metafile's place on this system's clipboard).
void CopyChart(const ChartModel &model, const QSize &size, bool vector);
// The metafile dialog (also offering SVG) and the bitmap dialog, each asking
// before overwriting; a bare name gets the dialog's extension.
bool SaveChartAsWmf(const ChartModel &model, const QSize &size, QWidget *parent = nullptr);
bool SaveChartAsBmp(const ChartModel &model, const QSize &size, QWidget *parent = nullptr);
// The writers behind them. Empty text on success, else the reason.
QString WriteChartPicture(const ChartModel &model, const QSize &size, const QString &fileName);
QByteArray ChartToSvg(const ChartModel &model, const QSize &size);

// Test seam: whether written PDF files are opened (default true).
void SetOpenSavedChartPdf(bool open);

} // namespace tolvane
