#pragma once
// Paints the page model on any QPainter (preview images, printers) and writes
// it as a PDF file.

#include "reports/core/ReportModel.h"

class QPainter;

namespace tolvane {

// Paints one page. dotsPerMm is the device's resolution in dots per
// millimetre; origin is where the paper's top-left corner is, in dots.
// Fonts are sized for that resolution whatever the device reports.
void PaintReportPage(QPainter &painter, const ReportPage &page, qreal dotsPerMm, QPointF origin = QPointF());

// How a page laid out for one paper goes on another: the layout's corner is
// put at originMm on the paper and the page is drawn scale times its size.
// The printable area keeps the layout's margins on the new paper: shrunk
// (never enlarged) to fit inside them, centred across the paper and at the
// top margin. The same paper (to half a millimetre) leaves the page as laid
// out.
struct PaperFit {
    qreal scale = 1;
    QPointF originMm;
};
PaperFit FitToPaper(const PageSetup &layout, const QSizeF &paperMm);

// A page drawn as a picture at the given resolution (dots per inch), white
// behind it. Used by the preview and for looking at pages.
QImage RenderReportPage(const ReportDocument &doc, int page, qreal dpi);

// Writes the document as a PDF file (through a temporary file, so a failed
// write leaves an earlier file as it was). Returns an empty text on success,
// else a message that says what went wrong for the user.
QString WriteReportPdf(const ReportDocument &doc, const QString &fileName);

} // namespace tolvane
