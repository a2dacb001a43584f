#include "statistics/core/WmfWriter.h"

#include <QtEndian>

namespace tolvane {

namespace {

// Metafile units per chart unit: tenths of a 1/96 inch keep text and thin
// bars placed finely within the format's 16-bit coordinates.
constexpr qreal kScale = 10.0;
constexpr quint16 kUnitsPerInch = 960;

enum : quint16 {
    META_EOF = 0x0000,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DELETEOBJECT = 0x01F0,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_RECTANGLE = 0x041B,
    META_TEXTOUT = 0x0521,
};

void put16(QByteArray &b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}
void put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

quint32 colorRef(const QColor &c) { return quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16; }

} // namespace

WmfChartCanvas::WmfChartCanvas(const QSizeF &size) : m_size(size)
{
    QByteArray p;
    put16(p, 8); // MM_ANISOTROPIC: the window maps onto the placeable frame
    add(META_SETMAPMODE, p);
    p.clear();
    put16(p, 0);
    put16(p, 0);
    add(META_SETWINDOWORG, p); // y, x
    p.clear();
    put16(p, quint16(x(size.height())));
    put16(p, quint16(x(size.width())));
    add(META_SETWINDOWEXT, p);
    p.clear();
    put16(p, 1); // TRANSPARENT: text leaves what is behind it
    add(META_SETBKMODE, p);
    p.clear();
    put16(p, 0); // TA_LEFT | TA_TOP | TA_NOUPDATECP
    add(META_SETTEXTALIGN, p);
}

qint16 WmfChartCanvas::x(qreal v) const { return qint16(qBound<qreal>(-32768, qRound(v * kScale), 32767)); }

void WmfChartCanvas::add(quint16 function, const QByteArray &params) { m_records.push_back({function, params}); }

int WmfChartCanvas::freeSlot()
{
    for (int i = 0; i < m_slots.size(); ++i)
        if (!m_slots[i]) {
            m_slots[i] = true;
            return i;
        }
    m_slots.push_back(true);
    return m_slots.size() - 1;
}

void WmfChartCanvas::select(int &current, quint16 function, const QByteArray &params)
{
    // A new object takes the lowest free slot of the object table.
    add(function, params);
    const int slot = freeSlot();
    QByteArray p;
    put16(p, quint16(slot));
    add(META_SELECTOBJECT, p);
    if (current >= 0) {
        QByteArray d;
        put16(d, quint16(current));
        add(META_DELETEOBJECT, d);
        m_slots[current] = false;
    }
    current = slot;
}

void WmfChartCanvas::rect(const QRectF &r, const QColor &fill, const QColor &pen)
{
    const quint32 penKey = pen.isValid() ? colorRef(pen) : 0x01000000;
    if (penKey != m_penKey) {
        QByteArray p;
        put16(p, pen.isValid() ? 0 : 5); // PS_SOLID or PS_NULL
        put16(p, 1);                     // width
        put16(p, 0);
        put32(p, pen.isValid() ? colorRef(pen) : 0);
        select(m_pen, META_CREATEPENINDIRECT, p);
        m_penKey = penKey;
    }
    const quint32 brushKey = fill.isValid() ? colorRef(fill) : 0x01000000;
    if (brushKey != m_brushKey) {
        QByteArray p;
        put16(p, fill.isValid() ? 0 : 1); // BS_SOLID or BS_NULL
        put32(p, fill.isValid() ? colorRef(fill) : 0);
        put16(p, 0);
        select(m_brush, META_CREATEBRUSHINDIRECT, p);
        m_brushKey = brushKey;
    }
    QByteArray p;
    // The rectangle's right and bottom edges are excluded by the format; a
    // frame drawn with a pen needs one more unit to reach the same edge.
    put16(p, quint16(x(r.bottom()) + 1));
    put16(p, quint16(x(r.right()) + 1));
    put16(p, quint16(x(r.top())));
    put16(p, quint16(x(r.left())));
    add(META_RECTANGLE, p);
}

void WmfChartCanvas::line(const QPointF &from, const QPointF &to, const QColor &color)
{
    const quint32 penKey = colorRef(color);
    if (penKey != m_penKey) {
        QByteArray p;
        put16(p, 0);
        put16(p, 1);
        put16(p, 0);
        put32(p, penKey);
        select(m_pen, META_CREATEPENINDIRECT, p);
        m_penKey = penKey;
    }
    QByteArray p;
    put16(p, quint16(x(from.y())));
    put16(p, quint16(x(from.x())));
    add(META_MOVETO, p);
    p.clear();
    put16(p, quint16(x(to.y())));
    put16(p, quint16(x(to.x())));
    add(META_LINETO, p);
}

void WmfChartCanvas::text(const QPointF &pt, const QString &text, const QFont &font, const QColor &color,
                          bool vertical)
{
    if (text.isEmpty())
        return;
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF() * 96 / 72);
    const QString key = QStringLiteral("%1|%2|%3").arg(pixels).arg(font.bold()).arg(vertical);
    if (key != m_fontKey) {
        QByteArray p;
        put16(p, quint16(-x(pixels)));         // height: the character height
        put16(p, 0);                           // width: the font's own
        put16(p, vertical ? 900 : 0);          // escapement, tenths of a degree
        put16(p, vertical ? 900 : 0);          // orientation
        put16(p, font.bold() ? 700 : 400);     // weight
        p.append(char(0)).append(char(0)).append(char(0)); // italic, underline, strike-out
        p.append(char(0));                     // ANSI_CHARSET
        p.append(char(0)).append(char(0));     // output and clip precision
        p.append(char(0));                     // quality
        p.append(char(0x20));                  // FF_SWISS, default pitch
        QByteArray face("Arial");
        face.resize(32, '\0');
        p.append(face);
        select(m_font, META_CREATEFONTINDIRECT, p);
        m_fontKey = key;
    }
    const quint32 c = colorRef(color);
    if (c != m_textColor) {
        QByteArray p;
        put32(p, c);
        add(META_SETTEXTCOLOR, p);
        m_textColor = c;
    }
    QByteArray s = text.toLatin1();
    QByteArray p;
    put16(p, quint16(s.size()));
    if (s.size() % 2)
        s.append('\0');
    p.append(s);
    put16(p, quint16(x(pt.y())));
    put16(p, quint16(x(pt.x())));
    add(META_TEXTOUT, p);
}

QByteArray WmfChartCanvas::finish()
{
    QByteArray body;
    quint32 maxRecord = 3;
    for (const Record &r : m_records) {
        const quint32 words = 3 + quint32(r.params.size() / 2);
        maxRecord = qMax(maxRecord, words);
        put32(body, words);
        put16(body, r.function);
        body.append(r.params);
    }
    put32(body, 3);
    put16(body, META_EOF);

    QByteArray out;
    // Placeable header: key, handle, frame, units per inch, reserved, checksum.
    QByteArray ph;
    put32(ph, 0x9AC6CDD7);
    put16(ph, 0);
    put16(ph, 0);
    put16(ph, 0);
    put16(ph, quint16(x(m_size.width())));
    put16(ph, quint16(x(m_size.height())));
    put16(ph, kUnitsPerInch);
    put32(ph, 0);
    quint16 sum = 0;
    for (int i = 0; i < ph.size(); i += 2)
        sum ^= qFromLittleEndian<quint16>(ph.constData() + i);
    put16(ph, sum);
    out.append(ph);

    QByteArray h;
    put16(h, 1);      // in memory
    put16(h, 9);      // header words
    put16(h, 0x0300); // version
    put32(h, quint32((18 + body.size()) / 2));
    put16(h, quint16(m_slots.size()));
    put32(h, maxRecord);
    put16(h, 0);
    out.append(h);
    out.append(body);
    return out;
}

QByteArray ChartToWmf(const ChartModel &model, const QSizeF &size)
{
    WmfChartCanvas canvas(size);
    PaintChart(canvas, model, QRectF(QPointF(0, 0), size));
    return canvas.finish();
}

} // namespace tolvane
