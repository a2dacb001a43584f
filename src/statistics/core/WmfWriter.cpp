#include "statistics/core/WmfWriter.h"

#include <QtEndian>

namespace tolvane {

namespace {

// Metafile units per inch: tenths of a chart unit (1/96 inch) place text
// and thin bars finely; a picture too large for that in the format's signed
// 16-bit coordinates gets fewer units per inch. The largest coordinate kept
// leaves room for a frame's extra unit.
constexpr int kFinestUnitsPerInch = 960;
constexpr qreal kLargestCoordinate = 32000;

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

// The 8-bit code pages a metafile text is written in, each with the font
// character set that selects it. upper[i] is the character of byte 0x80 + i
// (0: none); the bytes below 0x80 are ASCII in all of them.
struct CodePage {
    quint8 charset;
    char16_t upper[128];
};

constexpr CodePage kWindows1252{
    0,
    {0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
     0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
     0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
     0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
     0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
     0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
     0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
     0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
     0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
     0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF}};

constexpr CodePage kWindows1253{
    161,
    {0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0000, 0x2039, 0x0000,
     0x0000, 0x0000, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
     0x0000, 0x203A, 0x0000, 0x0000, 0x0000, 0x0000, 0x00A0, 0x0385, 0x0386, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
     0x00A7, 0x00A8, 0x00A9, 0x0000, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x2015, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
     0x0384, 0x00B5, 0x00B6, 0x00B7, 0x0388, 0x0389, 0x038A, 0x00BB, 0x038C, 0x00BD, 0x038E, 0x038F, 0x0390,
     0x0391, 0x0392, 0x0393, 0x0394, 0x0395, 0x0396, 0x0397, 0x0398, 0x0399, 0x039A, 0x039B, 0x039C, 0x039D,
     0x039E, 0x039F, 0x03A0, 0x03A1, 0x0000, 0x03A3, 0x03A4, 0x03A5, 0x03A6, 0x03A7, 0x03A8, 0x03A9, 0x03AA,
     0x03AB, 0x03AC, 0x03AD, 0x03AE, 0x03AF, 0x03B0, 0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7,
     0x03B8, 0x03B9, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BE, 0x03BF, 0x03C0, 0x03C1, 0x03C2, 0x03C3, 0x03C4,
     0x03C5, 0x03C6, 0x03C7, 0x03C8, 0x03C9, 0x03CA, 0x03CB, 0x03CC, 0x03CD, 0x03CE, 0x0000}};

constexpr CodePage kWindows1251{
    204,
    {0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
     0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
     0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
     0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
     0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
     0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
     0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
     0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
     0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
     0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F}};

// In the order they are tried for a character the current run cannot carry.
constexpr const CodePage *kCodePages[] = {&kWindows1252, &kWindows1253, &kWindows1251};

// The byte for a character in a code page, or -1 when it has none.
int byteIn(const CodePage &page, char32_t c)
{
    if (c < 0x80)
        return int(c);
    for (int i = 0; i < 128; ++i)
        if (page.upper[i] == c)
            return 0x80 + i;
    return -1;
}

// A text as the metafile writes it: runs of bytes in one code page each,
// with the font character set that selects that code page.
struct TextRun {
    quint8 charset;
    QString text; // the characters of the run
    QByteArray bytes;
};

QVector<TextRun> textRuns(const QString &text)
{
    QVector<TextRun> runs;
    const CodePage *current = nullptr;
    for (qsizetype i = 0; i < text.size();) {
        // One character, outside the basic plane included.
        char32_t c = text.at(i).unicode();
        qsizetype units = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        // A character stays in the current run when its code page has it, so
        // that digits, blanks and punctuation do not switch fonts.
        int byte = current ? byteIn(*current, c) : -1;
        if (byte < 0) {
            for (const CodePage *page : kCodePages) {
                byte = byteIn(*page, c);
                if (byte >= 0) {
                    if (page != current) {
                        current = page;
                        runs.push_back({page->charset, {}, {}});
                    }
                    break;
                }
            }
        }
        if (byte < 0) { // no code page carries it
            byte = '?';
            if (!current) {
                current = kCodePages[0];
                runs.push_back({current->charset, {}, {}});
            }
        }
        runs.back().text += text.mid(i, units);
        runs.back().bytes.append(char(byte));
        i += units;
    }
    return runs;
}

} // namespace

int WmfChartCanvas::UnitsPerInch(const QSizeF &size)
{
    const qreal longest = qMax<qreal>(1, qMax(size.width(), size.height()));
    return qBound(1, int(kLargestCoordinate * 96 / longest), kFinestUnitsPerInch);
}

WmfChartCanvas::WmfChartCanvas(const QSizeF &size)
    : m_size(size), m_unitsPerInch(UnitsPerInch(size)), m_scale(m_unitsPerInch / 96.0)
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

qint16 WmfChartCanvas::x(qreal v) const { return qint16(qBound<qreal>(-32767, qRound(v * m_scale), 32766)); }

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
    const quint64 penKey = pen.isValid() ? (quint64(1) << 32 | colorRef(pen)) : 0x01000000;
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

void WmfChartCanvas::line(const QPointF &from, const QPointF &to, const QColor &color, qreal width)
{
    // A pen of one unit draws as the thinnest line; wider pens scale with
    // the picture.
    const quint16 penWidth = width <= 1 ? 1 : quint16(qMax<qint16>(1, x(width)));
    const quint64 penKey = quint64(penWidth) << 32 | colorRef(color);
    if (penKey != m_penKey) {
        QByteArray p;
        put16(p, 0);
        put16(p, penWidth);
        put16(p, 0);
        put32(p, colorRef(color));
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

void WmfChartCanvas::selectFont(const QFont &font, bool vertical, quint8 charset)
{
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF() * 96 / 72);
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(pixels).arg(font.bold()).arg(vertical).arg(charset);
    if (key == m_fontKey)
        return;
    QByteArray p;
    put16(p, quint16(-x(pixels)));         // height: the character height
    put16(p, 0);                           // width: the font's own
    put16(p, vertical ? 900 : 0);          // escapement, tenths of a degree
    put16(p, vertical ? 900 : 0);          // orientation
    put16(p, font.bold() ? 700 : 400);     // weight
    p.append(char(0)).append(char(0)).append(char(0)); // italic, underline, strike-out
    p.append(char(charset));               // the code page of the text
    p.append(char(0)).append(char(0));     // output and clip precision
    p.append(char(0));                     // quality
    p.append(char(0x20));                  // FF_SWISS, default pitch
    QByteArray face("Arial");
    face.resize(32, '\0');
    p.append(face);
    select(m_font, META_CREATEFONTINDIRECT, p);
    m_fontKey = key;
}

void WmfChartCanvas::text(const QPointF &pt, const QString &text, const QFont &font, const QColor &color,
                          bool vertical)
{
    if (text.isEmpty())
        return;
    const quint32 c = colorRef(color);
    if (c != m_textColor) {
        QByteArray p;
        put32(p, c);
        add(META_SETTEXTCOLOR, p);
        m_textColor = c;
    }
    // Each run starts where the text before it ends, measured as the chart
    // measures all its text (horizontal text runs right, vertical text up).
    QString before;
    for (const TextRun &run : textRuns(text)) {
        const qreal advance = before.isEmpty() ? 0 : ChartTextWidth(before, font);
        const QPointF at = vertical ? QPointF(pt.x(), pt.y() - advance) : QPointF(pt.x() + advance, pt.y());
        before += run.text;
        selectFont(font, vertical, run.charset);
        QByteArray s = run.bytes;
        QByteArray p;
        put16(p, quint16(s.size()));
        if (s.size() % 2)
            s.append('\0');
        p.append(s);
        put16(p, quint16(x(at.y())));
        put16(p, quint16(x(at.x())));
        add(META_TEXTOUT, p);
    }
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
    put16(ph, quint16(m_unitsPerInch));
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
