/*
 * Draws report pages, whose items are placed in millimetres, onto images, PDF files or a painter
 * handed in by the caller. RenderReportPage and WriteReportPdf both go through PaintReportPage and
 * differ only in the device and its dots per millimetre, so a preview and a PDF share one drawing
 * path. FitToPaper draws nothing: it only works out a scale and an origin. WriteReportPdf reports
 * trouble as a returned text and leaves showing it to the caller.
 */
#include "reports/core/ReportPdf.h"
#include "data/FileErrors.h"

#include "data/UGlobal.h"

#include <cerrno>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace tolvane {

namespace {
constexpr qreal kTextDpi = 1200.0;
constexpr qreal kTextDotsPerMm = kTextDpi / 25.4;
} // namespace

// Items are painted in list order, so a later item covers an earlier one. The painter comes back
// in the state it was handed over in.
void PaintReportPage(QPainter &painter, const ReportPage &page, qreal dotsPerMm, QPointF origin)
{
    const qreal deviceDpi = painter.device() ? painter.device()->logicalDpiY() : 96.0;
    auto toDots = [&](const QRectF &r) {
        return QRectF(origin.x() + r.left() * dotsPerMm, origin.y() + r.top() * dotsPerMm, r.width() * dotsPerMm,
                      r.height() * dotsPerMm);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const ReportItem &it : page.items) {
        switch (it.kind) {
        case ReportItemKind::Text: {
            if (it.text.isEmpty())
                break;
            // Text is laid out at the 1200 dpi the layout measured it with and
            // scaled to the device, so a line that fitted there fits here,
            // whatever the device's own font rounding would do.
            QFont f = it.font;
            // Qt turns points into dots with the device's own dpi, so the size is raised to cancel
            // that out. On a 96 dpi device 9 pt becomes 112.5 pt, which is 150 dots, the same as 9
            // pt at 1200 dpi.
            f.setPointSizeF(it.font.pointSizeF() * kTextDpi / deviceDpi);
            painter.save();
            const QRectF r = toDots(it.rect);
            painter.translate(r.topLeft());
            // Brings the 1200 dpi text space down to the device: at 96 dpi this is 0.08, at 1200
            // dpi it is 1.
            const qreal s = dotsPerMm / kTextDotsPerMm;
            painter.scale(s, s);
            painter.setFont(f);
            painter.setPen(it.color);
            painter.drawText(QRectF(0, 0, it.rect.width() * kTextDotsPerMm, it.rect.height() * kTextDotsPerMm),
                             it.alignment | Qt::TextSingleLine, it.text);
            painter.restore();
            break;
        }
        case ReportItemKind::Line: {
            // Thin lines are held at half a dot or more. A 0.15 mm line at 48 dpi would be 0.28
            // dots wide and is drawn 0.5 wide.
            QPen pen(it.color, qMax<qreal>(it.penWidth * dotsPerMm, 0.5));
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            const QRectF r = toDots(it.rect);
            painter.drawLine(r.topLeft(), r.bottomRight());
            break;
        }
        case ReportItemKind::Box: {
            const QRectF r = toDots(it.rect);
            // The fill goes first so that the border lies on top of it. A pen width of 0 means no
            // border at all, not a hairline.
            if (it.fill.isValid())
                painter.fillRect(r, it.fill);
            if (it.penWidth > 0) {
                QPen pen(it.color, qMax<qreal>(it.penWidth * dotsPerMm, 0.5));
                pen.setJoinStyle(Qt::MiterJoin);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(r);
            }
            break;
        }
        case ReportItemKind::Image:
            painter.drawImage(toDots(it.rect), it.image);
            break;
        case ReportItemKind::Drawing:
            if (it.drawing) {
                // The callback may change pen, clip or transform freely, as the restore undoes it
                // before the next item.
                painter.save();
                (*it.drawing)(painter, toDots(it.rect), dotsPerMm);
                painter.restore();
            }
            break;
        case ReportItemKind::Picture: {
            const QRectF r = toDots(it.rect);
            if (!it.picture)
                break;
            const QRect b = it.picture->boundingRect();
            if (b.isEmpty())
                break;
            painter.save();
            // Painter transforms apply to the picture in reverse order: its bounding corner is
            // moved to zero, then it is stretched to the item's size, then moved into place. Width
            // and height scale separately, so the picture fills the rectangle even if its
            // proportions differ.
            painter.translate(r.topLeft());
            painter.scale(r.width() / b.width(), r.height() / b.height());
            painter.translate(-b.topLeft());
            painter.drawPicture(0, 0, *it.picture);
            painter.restore();
            break;
        }
        }
    }
    painter.restore();
}

PaperFit FitToPaper(const PageSetup &layout, const QSizeF &paperMm)
{
    PaperFit fit;
    const QSizeF page = layout.pageSizeMm();
    // An unknown paper size counts as the same paper and gives scale 1 at origin 0.
    if (paperMm.isEmpty() || (qAbs(page.width() - paperMm.width()) < 0.5 && qAbs(page.height() - paperMm.height()) < 0.5))
        return fit;
    const QMarginsF &m = layout.marginsMm;
    const QRectF body = layout.bodyRectMm();
    const QRectF target(m.left(), m.top(), paperMm.width() - m.left() - m.right(),
                        paperMm.height() - m.top() - m.bottom());
    if (body.isEmpty() || target.isEmpty())
        return fit;
    // A body of 203.2 by 266.7 mm going into 197.3 by 284.3 mm gives ratios of 0.971 and 1.066;
    // the smaller one is used, and 1.0 caps it.
    fit.scale = qMin<qreal>(1.0, qMin(target.width() / body.width(), target.height() / body.height()));
    const QPointF bodyAt(target.left() + (target.width() - body.width() * fit.scale) / 2, target.top());
    // The caller draws the whole page, not just its body, so the origin is set back by the scaled
    // body offset. That way the body's corner lands exactly on bodyAt.
    fit.originMm = bodyAt - body.topLeft() * fit.scale;
    return fit;
}

QImage RenderReportPage(const ReportDocument &doc, int page, qreal dpi)
{
    const QSizeF mm = doc.setup.pageSizeMm();
    const qreal dpmm = dpi / 25.4;
    // Letter at 96 dpi gives 816 by 1056 pixels. At least one pixel each way keeps the image valid
    // for a painter.
    QImage img(qMax(1, qRound(mm.width() * dpmm)), qMax(1, qRound(mm.height() * dpmm)), QImage::Format_RGB32);
    img.setDotsPerMeterX(qRound(dpmm * 1000));
    img.setDotsPerMeterY(qRound(dpmm * 1000));
    img.fill(Qt::white);
    // A page number out of range yields a blank white page rather than an error.
    if (page >= 0 && page < doc.pages.size()) {
        QPainter p(&img);
        PaintReportPage(p, doc.pages.at(page), dpmm);
    }
    return img;
}

QString WriteReportPdf(const ReportDocument &doc, const QString &fileName)
{
    const QFileInfo info(fileName);
    if (fileName.trimmed().isEmpty())
        return QStringLiteral("No file name was given for the PDF file.");
    if (FileInUse(fileName))
        return QStringLiteral("The file \"%1\" is open in another program.\rClose it there, or choose another "
                              "file name, and try again.")
            .arg(QDir::toNativeSeparators(fileName));
    if (!info.absoluteDir().exists())
        return QStringLiteral("The folder \"%1\" does not exist.").arg(QDir::toNativeSeparators(info.absolutePath()));

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("The file \"%1\" cannot be written: %2.\rChoose a folder you may write to.")
            .arg(QDir::toNativeSeparators(fileName), file.errorString());
    {
        // This block ends the painter and destroys the writer before commit, so that the PDF is
        // complete in the file by then.
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setTitle(doc.documentName);
        writer.setCreator(QString::fromLatin1(kApplicationTitle));
        const QSizeF mm = doc.setup.pageSizeMm();
        writer.setPageSize(QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        // Item positions count from the paper's corner, so the writer must not add margins of its
        // own.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            return QStringLiteral("The PDF file \"%1\" could not be started.").arg(QDir::toNativeSeparators(fileName));
        }
        const qreal dpmm = writer.resolution() / 25.4;
        // Starting the painter has already opened the first page; newPage is needed only before
        // the later ones.
        for (int i = 0; i < doc.pages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            PaintReportPage(painter, doc.pages.at(i), dpmm);
        }
        if (doc.pages.isEmpty())
            painter.fillRect(QRect(0, 0, 1, 1), Qt::white);
        painter.end();
    }
    if (!file.commit()) {
        // errno is read at once, before another call can change it.
        const int error = errno;
        return QStringLiteral("The file \"%1\" cannot be written: %2.")
            .arg(QDir::toNativeSeparators(fileName), WriteFailureReason(file, error));
    }
    return QString();
}

} // namespace tolvane
