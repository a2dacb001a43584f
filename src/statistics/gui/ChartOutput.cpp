/*
 * Turns a chart model into output: a print preview, a PDF file, clipboard content, or a WMF, SVG
 * or BMP picture. Pictures start from a dialog, get a name with the right extension, are built
 * fully in memory and are then written in one step. Printing and PDF take the chart page built
 * from the model, while pictures and the clipboard draw it at a size given by the caller. Errors
 * travel as text, empty on success, up to the function that shows them and returns false. The
 * state kept between calls is the PDF opening choice, its opener and the page's printer setup.
 */
#include "statistics/gui/ChartOutput.h"
#include "data/FileErrors.h"

#include "common/gui/FileDialogs.h"
#include "data/UGlobal.h"
#include "reports/core/ReportPdf.h"
#include "reports/gui/ReportCommands.h"
#include "reports/gui/ReportPrinting.h"
#include "statistics/core/ChartPage.h"
#include "statistics/core/WmfWriter.h"

#include <cerrno>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QUrl>

namespace tolvane {

const char *const kPdfInUseText = "The PDF file is alreay open. Close PDF reader or choose another filename.";

namespace {
bool g_openPdf = true;
// While empty, the system's viewer opens the file.
std::function<bool(const QString &)> g_pdfOpener;

bool openWithSystemViewer(const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

QString formatSuffix(ChartPictureFormat format)
{
    switch (format) {
    case ChartPictureFormat::Svg:
        return QStringLiteral("svg");
    case ChartPictureFormat::Bmp:
        return QStringLiteral("BMP");
    case ChartPictureFormat::Wmf:
        // WMF shares the return after the switch, so that every path yields a suffix.
        break;
    }
    return QStringLiteral("WMF");
}

// Returns an empty text on success, else a message ready to show.
QString writeFile(const QString &fileName, const QByteArray &data)
{
    QSaveFile f(fileName);
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed or
    // short write leaves an existing file as it was. A short write counts as a failure too.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        // Taken before anything else runs, since later calls may change errno.
        const int error = errno;
        return QStringLiteral("The file \"%1\" cannot be written: %2.")
            .arg(QDir::toNativeSeparators(fileName), WriteFailureReason(fileName, f.errorString(), error));
    }
    return QString();
}
} // namespace

void SetOpenSavedChartPdf(bool open) { g_openPdf = open; }

void SetChartPdfOpener(std::function<bool(const QString &)> opener) { g_pdfOpener = std::move(opener); }

QString NoPdfViewerText(const QString &fileName)
{
    // The absolute path tells the user where a file given by a relative name ended up.
    return QStringLiteral("The chart has been saved to \"%1\".\r"
                          "No program to show PDF files was found on this computer, so it was not opened.")
        .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()));
}

QString ChartPictureFileName(const QString &picked, ChartPictureFormat format)
{
    if (picked.isEmpty())
        return picked;
    const QString suffix = formatSuffix(format);
    // Only the part after the last dot counts: for WMF, "chart.wmf" stays, while "chart.v2"
    // becomes "chart.v2.WMF".
    if (QFileInfo(picked).suffix().compare(suffix, Qt::CaseInsensitive) == 0)
        return picked;
    return picked + QLatin1Char('.') + suffix;
}

void PrintChart(const ChartModel &model, QWidget *parent)
{
    // The chart page remembers the printer setup chosen for it for the run.
    static PrinterSetup chartPageSetup;
    ShowReportPreview(BuildChartPage(model), QString::fromLatin1(kGraphPreviewTitle), parent, &chartPageSetup);
}

bool SaveChartAsPdf(const ChartModel &model, const QString &fileName)
{
    // Tested before the page is built, so a file in use costs no work and gets its own message.
    if (FileInUse(fileName)) {
        ShowInformation(QString::fromLatin1(kPdfInUseText));
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString error = WriteReportPdf(BuildChartPage(model), fileName);
    // Restored before any message appears, so that the user doesn't answer it under a wait cursor.
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty()) {
        ShowError(error);
        return false;
    }
    if (g_openPdf) {
        const QString path = QFileInfo(fileName).absoluteFilePath();
        // A viewer that fails to start is only reported: the file is already written, so the
        // result stays true.
        if (!(g_pdfOpener ? g_pdfOpener(path) : openWithSystemViewer(path)))
            ShowInformation(NoPdfViewerText(fileName));
    }
    return true;
}

bool SaveChartAsPdfAsked(const ChartModel &model, QWidget *parent)
{
    QString name = PickSaveFileName(parent, QStringLiteral("Save as PDF"), QStringLiteral("PDF Format|*.PDF"),
                                    QStringLiteral("PDF"), QStringLiteral("chart.pdf"));
    // Like the pictures: the file gets the extension of what it holds.
    if (!name.isEmpty() && QFileInfo(name).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        name += QStringLiteral(".PDF");
    // A cancelled dialog is still recognised here because the step above adds no extension to an
    // empty name.
    if (name.isEmpty())
        return false;
    return SaveChartAsPdf(model, name);
}

void CopyChart(const ChartModel &model, const QSize &size, bool vector)
{
    auto *data = new QMimeData;
    data->setImageData(RenderChartImage(model, size));
    if (vector)
        data->setData(QStringLiteral("image/svg+xml"), ChartToSvg(model, size));
    // The clipboard takes ownership of the data, so it is neither given a parent nor deleted here.
    QApplication::clipboard()->setMimeData(data);
}

QByteArray ChartToSvg(const ChartModel &model, const QSize &size)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    // At 96 dots per inch one chart unit is one view box unit: a size of 960 by 480 gives a
    // drawing 254 mm by 127 mm.
    svg.setResolution(96);
    // Reading with value gives an empty title when the model has no entry 1.
    svg.setTitle(model.titleLines.value(1));
    {
        // The painter must end before the buffer is read, because the generator writes the
        // document out when painting ends. The inner block ensures that.
        QPainter p(&svg);
        PainterChartCanvas canvas(p);
        PaintChart(canvas, model, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return buffer.data();
}

QString WriteChartPicture(const ChartModel &model, const QSize &size, const QString &fileName,
                          ChartPictureFormat format)
{
    switch (format) {
    case ChartPictureFormat::Svg:
        return writeFile(fileName, ChartToSvg(model, size));
    case ChartPictureFormat::Bmp: {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Encoded in memory first, so a failure here leaves the target file untouched.
        if (!RenderChartImage(model, size).save(&buffer, "BMP"))
            return QStringLiteral("The picture could not be drawn.");
        return writeFile(fileName, bytes);
    }
    case ChartPictureFormat::Wmf:
        break;
    }
    // The size in pixels is passed on as chart units, each 1/96 inch.
    return writeFile(fileName, ChartToWmf(model, QSizeF(size)));
}

namespace {
bool savePicture(const ChartModel &model, const QSize &size, const QString &picked, ChartPictureFormat format)
{
    const QString name = ChartPictureFileName(picked, format);
    // Cancelling is not an error, so it returns false without a message.
    if (name.isEmpty())
        return false;
    const QString error = WriteChartPicture(model, size, name, format);
    if (!error.isEmpty()) {
        ShowError(error);
        return false;
    }
    return true;
}
} // namespace

bool SaveChartAsWmf(const ChartModel &model, const QSize &size, QWidget *parent)
{
    const QString picked = PickSaveFileName(parent, QStringLiteral("Save as WMF"),
                                            QStringLiteral("Metafile Format|*.WMF|SVG (*.svg)|*.svg"),
                                            QStringLiteral("WMF"), QStringLiteral("chart.wmf"));
    // The dialog's second format is SVG: picking it names the file .svg.
    const bool svg = QFileInfo(picked).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
    // Any ending but .svg means a metafile: "a.txt" is saved as "a.txt.WMF". A cancelled dialog
    // gives an empty name, which savePicture turns into false.
    return savePicture(model, size, picked, svg ? ChartPictureFormat::Svg : ChartPictureFormat::Wmf);
}

bool SaveChartAsBmp(const ChartModel &model, const QSize &size, QWidget *parent)
{
    const QString picked = PickSaveFileName(parent, QStringLiteral("Save as BMP"), QStringLiteral("BMP Format|*.BMP"),
                                            QStringLiteral("BMP"), QStringLiteral("chart.bmp"));
    return savePicture(model, size, picked, ChartPictureFormat::Bmp);
}

} // namespace tolvane
