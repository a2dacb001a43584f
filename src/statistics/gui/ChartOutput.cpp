#include "statistics/gui/ChartOutput.h"
#include "data/FileErrors.h"

#include "common/gui/FileDialogs.h"
#include "data/UGlobal.h"
#include "reports/core/ReportPdf.h"
#include "reports/gui/ReportCommands.h"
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
const char *const kNoPdfViewerText = "Acrobat not installed.";

namespace {
bool g_openPdf = true;

// The picked name with the dialog's extension when the user typed none.
QString withSuffix(const QString &name, const QString &suffix)
{
    if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty())
        return name;
    return name + QLatin1Char('.') + suffix;
}

QString writeFile(const QString &fileName, const QByteArray &data)
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        const int error = errno;
        return QStringLiteral("The file \"%1\" cannot be written: %2.")
            .arg(QDir::toNativeSeparators(fileName), WriteFailureReason(fileName, f.errorString(), error));
    }
    return QString();
}
} // namespace

void SetOpenSavedChartPdf(bool open) { g_openPdf = open; }

void PrintChart(const ChartModel &model, QWidget *parent)
{
    ShowReportPreview(BuildChartPage(model), QString::fromLatin1(kGraphPreviewTitle), parent);
}

bool SaveChartAsPdf(const ChartModel &model, const QString &fileName)
{
    if (FileInUse(fileName)) {
        ShowInformation(QString::fromLatin1(kPdfInUseText));
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString error = WriteReportPdf(BuildChartPage(model), fileName);
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty()) {
        ShowError(error);
        return false;
    }
    if (g_openPdf && !QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath())))
        ShowInformation(QString::fromLatin1(kNoPdfViewerText));
    return true;
}

bool SaveChartAsPdfAsked(const ChartModel &model, QWidget *parent)
{
    const QString name = withSuffix(
        PickSaveFileName(parent, QStringLiteral("Save as PDF"), QStringLiteral("PDF Format|*.PDF"),
                         QStringLiteral("PDF"), QStringLiteral("chart.pdf")),
        QStringLiteral("PDF"));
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
    svg.setResolution(96);
    svg.setTitle(model.titleLines.value(1));
    {
        QPainter p(&svg);
        PainterChartCanvas canvas(p);
        PaintChart(canvas, model, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return buffer.data();
}

QString WriteChartPicture(const ChartModel &model, const QSize &size, const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("svg"))
        return writeFile(fileName, ChartToSvg(model, size));
    if (suffix == QLatin1String("bmp")) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!RenderChartImage(model, size).save(&buffer, "BMP"))
            return QStringLiteral("The picture could not be drawn.");
        return writeFile(fileName, bytes);
    }
    return writeFile(fileName, ChartToWmf(model, QSizeF(size)));
}

bool SaveChartAsWmf(const ChartModel &model, const QSize &size, QWidget *parent)
{
    const QString picked = PickSaveFileName(parent, QStringLiteral("Save as WMF"),
                                            QStringLiteral("Metafile Format|*.WMF|SVG (*.svg)|*.svg"),
                                            QStringLiteral("WMF"), QStringLiteral("chart.wmf"));
    const QString name = withSuffix(picked, QStringLiteral("WMF"));
    if (name.isEmpty())
        return false;
    const QString error = WriteChartPicture(model, size, name);
    if (!error.isEmpty()) {
        ShowError(error);
        return false;
    }
    return true;
}

bool SaveChartAsBmp(const ChartModel &model, const QSize &size, QWidget *parent)
{
    const QString name = withSuffix(PickSaveFileName(parent, QStringLiteral("Save as BMP"),
                                                     QStringLiteral("BMP Format|*.BMP"), QStringLiteral("BMP"),
                                                     QStringLiteral("chart.bmp")),
                                    QStringLiteral("BMP"));
    if (name.isEmpty())
        return false;
    const QString error = WriteChartPicture(model, size, name);
    if (!error.isEmpty()) {
        ShowError(error);
        return false;
    }
    return true;
}

} // namespace tolvane
