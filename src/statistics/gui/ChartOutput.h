#pragma once
// Taking a chart out of its window: printing through the report preview
// (retitled "Tolvane Graph Preview"), the PDF file, the clipboard, and the
// picture files (Windows metafile or SVG, and bitmap). Every output draws
// the chart afresh from its model, so one output leaves nothing behind for
// the next.

#include "statistics/core/ChartModel.h"

#include <QSize>
#include <QString>
#include <functional>

class QWidget;

namespace tolvane {

extern const char *const kPdfInUseText;       // "The PDF file is alreay open. ..."

// The chart page in the preview, from which the user prints. The printer
// setup chosen for the chart page is kept for the next print of the run.
void PrintChart(const ChartModel &model, QWidget *parent = nullptr);
// Writes the chart page as a PDF file and opens it with the system's viewer;
// when no program opens it, says where the file was saved and that nothing
// was found to show it. Refuses a file another program holds open. False
// when nothing was written.
bool SaveChartAsPdf(const ChartModel &model, const QString &fileName);
// The message shown when a saved PDF file finds no program to show it.
QString NoPdfViewerText(const QString &fileName);
// "Save as PDF": the PDF dialog, then SaveChartAsPdf.
bool SaveChartAsPdfAsked(const ChartModel &model, QWidget *parent = nullptr);
// Copy: a bitmap of the chart drawn on white; with vector, an SVG drawing
// beside it (the metafile's place on this system's clipboard).
void CopyChart(const ChartModel &model, const QSize &size, bool vector);
// The metafile dialog (also offering SVG) and the bitmap dialog, each asking
// before overwriting. The file holds the format of the dialog it was named
// in (the metafile dialog's SVG when the name ends in .svg); a name without
// that format's extension, bare or ending in another one, gets it added.
bool SaveChartAsWmf(const ChartModel &model, const QSize &size, QWidget *parent = nullptr);
bool SaveChartAsBmp(const ChartModel &model, const QSize &size, QWidget *parent = nullptr);

enum class ChartPictureFormat { Wmf, Svg, Bmp };
// The name a picture of the format is written under: the picked name, with
// the format's extension added unless it already ends in it (any case).
QString ChartPictureFileName(const QString &picked, ChartPictureFormat format);
// The writers behind them: the format's bytes, whatever the name says.
// Empty text on success, else the reason.
QString WriteChartPicture(const ChartModel &model, const QSize &size, const QString &fileName,
                          ChartPictureFormat format);
QByteArray ChartToSvg(const ChartModel &model, const QSize &size);

// Test seams: whether written PDF files are opened (default true), and what
// opens them (default: the system's viewer; true when one opened the file).
void SetOpenSavedChartPdf(bool open);
void SetChartPdfOpener(std::function<bool(const QString &path)> opener);

} // namespace tolvane
