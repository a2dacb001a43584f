#pragma once
// A small writer of placeable Windows Metafiles (the 16-bit WMF format that
// office programs open): rectangles, lines and text, enough for a chart.
// It is a chart canvas, so a chart draws itself into it as on any painter.
//
// Coordinates are signed 16-bit numbers: the metafile's units per inch are
// chosen for the picture's size, fine for a small chart and coarser for a
// large one, so that every size fits.
//
// Metafile text is 8-bit, in the code page of the selected font's character
// set: a text is written in runs, Windows-1252 where it can carry the
// characters, Greek (1253) or Cyrillic (1251) with a font of that character
// set for letters of those scripts, "?" only for what none of them carries.

#include "statistics/core/ChartModel.h"

#include <QByteArray>
#include <QSizeF>

namespace tolvane {

class WmfChartCanvas : public ChartCanvas {
public:
    // size: the picture's size in chart units (1/96 inch).
    explicit WmfChartCanvas(const QSizeF &size);

    void rect(const QRectF &r, const QColor &fill, const QColor &pen) override;
    void line(const QPointF &from, const QPointF &to, const QColor &color, qreal width = 1) override;
    void text(const QPointF &p, const QString &text, const QFont &font, const QColor &color, bool vertical) override;

    // The whole file: placeable header, metafile header, records, end.
    QByteArray finish();

private:
    struct Record {
        quint16 function;
        QByteArray params;
    };
    // Metafile units per inch for a picture of this size (chart units).
    static int UnitsPerInch(const QSizeF &size);
    void add(quint16 function, const QByteArray &params);
    qint16 x(qreal v) const;
    void selectFont(const QFont &font, bool vertical, quint8 charset);
    // Creates an object, selects it and deletes the one it replaces.
    void select(int &current, quint16 function, const QByteArray &params);
    int freeSlot();

    QSizeF m_size;
    int m_unitsPerInch;
    qreal m_scale; // metafile units per chart unit
    QVector<Record> m_records;
    QVector<bool> m_slots;
    int m_pen = -1, m_brush = -1, m_font = -1;
    quint64 m_penKey = ~quint64(0);
    quint32 m_brushKey = 0xffffffff;
    QString m_fontKey;
    quint32 m_textColor = 0xffffffff;
};

// The chart as a metafile of the given size (chart units).
QByteArray ChartToWmf(const ChartModel &model, const QSizeF &size);

} // namespace tolvane
