/*
 * Draws the toolbar pictures with QPainter from a kind string. ToolbarIcon makes a transparent
 * pixmap for each scale and passes its painter to paint, which chooses the picture by the string
 * and calls drawSheet and drawBadge for the document kinds. Coordinates are in a 24-unit box,
 * which the painter's scale turns into pixels. Pen and brush stay on the painter between steps, so
 * a shape that needs other colours must set them first.
 */
#include "app/gui/ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tolvane {

namespace {
const QColor kInk(34, 62, 102);
const QColor kPaper(255, 255, 255);
const QColor kBlue(58, 110, 165);
const QColor kGreen(46, 140, 60);
const QColor kRed(200, 40, 40);
const QColor kPencil(230, 150, 30);

// A sheet with a folded corner, in a 24-unit box.
void drawSheet(QPainter &p, const QRectF &r)
{
    QPainterPath sheet;
    sheet.moveTo(r.left(), r.top());
    // The top right corner is cut by 5 units: a sheet at (3, 1.5) sized 15 by 20 is cut from (13,
    // 1.5) to (18, 6.5).
    sheet.lineTo(r.right() - 5, r.top());
    sheet.lineTo(r.right(), r.top() + 5);
    sheet.lineTo(r.right(), r.bottom());
    sheet.lineTo(r.left(), r.bottom());
    sheet.closeSubpath();
    p.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kPaper);
    p.drawPath(sheet);
    p.drawLine(QPointF(r.right() - 5, r.top()), QPointF(r.right() - 5, r.top() + 5));
    p.drawLine(QPointF(r.right() - 5, r.top() + 5), QPointF(r.right(), r.top() + 5));
    p.setPen(QPen(kBlue, 1.2));
    // For that same sheet the text lines fall at y 9.5, 13 and 16.5; the next, 20, is past the
    // limit of 19.5.
    for (qreal y = r.top() + 8; y < r.bottom() - 2; y += 3.5)
        p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
}

// The caller draws the sign afterwards, on top of the disc. Centred on (17, 17) the disc spans 11
// to 23, so its outline still fits the 24-unit box.
void drawBadge(QPainter &p, const QColor &fill, const QPointF &centre)
{
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(fill);
    p.drawEllipse(centre, 6, 6);
}

// Kinds are compared exactly, case included. One that matches no branch draws nothing, and the
// icon stays blank.
void paint(QPainter &p, const QString &kind)
{
    const QPen ink(kInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (kind == QLatin1String("refresh")) {
        p.setPen(QPen(kBlue, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: this one
        // runs from 60 to 330 degrees and leaves a gap on the right. The arrow head sits over the
        // 60 degree end.
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 270 * 16);
        QPainterPath head;
        head.moveTo(13, 1.5);
        head.lineTo(19.5, 5.5);
        head.lineTo(13, 9.5);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPath(head);
    } else if (kind == QLatin1String("new")) {
        drawSheet(p, QRectF(3, 1.5, 15, 20));
        drawBadge(p, kGreen, QPointF(17, 17));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(17, 13.5), QPointF(17, 20.5));
        p.drawLine(QPointF(13.5, 17), QPointF(20.5, 17));
    } else if (kind == QLatin1String("edit")) {
        drawSheet(p, QRectF(3, 1.5, 15, 20));
        // A pencil across the sheet's lower right.
        p.save();
        // The pencil is drawn upright around its own origin and then turned, so its tip at (0,
        // 7.5) lands near (21.3, 20.3). The save and restore around it keep the turn from later
        // drawing.
        p.translate(16, 15);
        p.rotate(-45);
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kPencil);
        p.drawRect(QRectF(-2.5, -9, 5, 12));
        QPainterPath tip;
        tip.moveTo(-2.5, 3);
        tip.lineTo(2.5, 3);
        tip.lineTo(0, 7.5);
        tip.closeSubpath();
        p.setBrush(QColor(250, 225, 180));
        p.drawPath(tip);
        p.restore();
    } else if (kind == QLatin1String("delete")) {
        drawSheet(p, QRectF(3, 1.5, 15, 20));
        drawBadge(p, kRed, QPointF(17, 17));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14.5, 14.5), QPointF(19.5, 19.5));
        p.drawLine(QPointF(19.5, 14.5), QPointF(14.5, 19.5));
    } else if (kind == QLatin1String("search") || kind == QLatin1String("filtered")) {
        p.setPen(QPen(kInk, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(QColor(220, 235, 250));
        p.drawEllipse(QRectF(3, 3, 12, 12));
        p.setPen(QPen(kInk, 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 14), QPointF(20.5, 20.5));
        if (kind == QLatin1String("filtered")) {
            // A red dot: a search condition is in force.
            p.setPen(QPen(Qt::white, 1.2));
            p.setBrush(kRed);
            p.drawEllipse(QRectF(14, 1, 9, 9));
        }
    } else if (kind == QLatin1String("print")) {
        p.setPen(ink);
        // The sheet going in, the printer's body, the printed sheet coming out.
        p.setBrush(kPaper);
        p.drawRect(QRectF(6.5, 2.5, 11, 7));
        // Painting order makes the overlap: the body hides the lower edge of the first sheet, and
        // the second sheet then covers the body from y 14.5 down.
        p.setBrush(QColor(120, 140, 165));
        p.drawRoundedRect(QRectF(2.5, 8.5, 19, 9), 2, 2);
        p.setBrush(kPaper);
        p.drawRect(QRectF(6.5, 14.5, 11, 7));
        p.setPen(QPen(kBlue, 1.2));
        p.drawLine(QPointF(8.5, 17.5), QPointF(15.5, 17.5));
        p.drawLine(QPointF(8.5, 19.5), QPointF(13.5, 19.5));
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(18.5, 11.5), 1.2, 1.2);
    } else if (kind == QLatin1String("analyzer")) {
        p.setPen(ink);
        p.drawLine(QPointF(2.5, 21.5), QPointF(21.5, 21.5));
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kBlue);
        // Each bar's top and height add up to 21, so all three stand on the base line; keep that
        // sum when changing a height.
        p.drawRect(QRectF(4, 12, 4, 9));
        p.setBrush(kGreen);
        p.drawRect(QRectF(10, 5, 4, 16));
        p.setBrush(kPencil);
        p.drawRect(QRectF(16, 9, 4, 12));
    } else if (kind == QLatin1String("history")) {
        p.setPen(ink);
        p.setBrush(kPaper);
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 12), QPointF(12, 6));
        p.drawLine(QPointF(12, 12), QPointF(16, 14.5));
    }
}
} // namespace

QIcon ToolbarIcon(const QString &kind)
{
    QIcon icon;
    // Drawn at twice the size as well, for screens with scaling.
    for (int scale : {1, 2}) {
        QPixmap pm(24 * scale, 24 * scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Scaling must come before paint: at scale 2 the 24-unit box then fills all 48 pixels.
        p.scale(scale, scale);
        paint(p, kind);
        // Painting has to be finished before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace tolvane
