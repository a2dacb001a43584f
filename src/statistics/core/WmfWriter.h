#pragma once
// A small writer of placeable Windows Metafiles (the 16-bit WMF format that
// office programs open): rectangles, lines and text, enough for a chart.
// It is a chart canvas, so a chart draws itself into it as on any painter.

#include "statistics/core/ChartModel.h"

#include <QByteArray>
#include <QSizeF>

namespace tolvane {

class WmfChartCanvas : public ChartCanvas {
public:
    // size: the picture's size in chart units (1/96 inch).
    explicit WmfChartCanvas(const QSizeF &size);

    void rect(const QRectF &r, const QColor &fill, const QColor &pen) override;
    void line(const QPointF &from, const QPointF &to, const QColor &color) override;
    void text(const QPointF &p, const QString &text, const QFont &font, const QColor &color, bool vertical) override;

    // The whole file: placeable header, metafile header, records, end.
    QByteArray finish();

private:
    struct Record {
        quint16 function;
        QByteArray params;
    };
    void add(quint16 function, const QByteArray &params);
    qint16 x(qreal v) const;
    // Creates an object, selects it and deletes the one it replaces.
    void select(int &current, quint16 function, const QByteArray &params);
    int freeSlot();

    QSizeF m_size;
    QVector<Record> m_records;
    QVector<bool> m_slots;
    int m_pen = -1, m_brush = -1, m_font = -1;
    quint32 m_penKey = 0xffffffff, m_brushKey = 0xffffffff;
    QString m_fontKey;
    quint32 m_textColor = 0xffffffff;
};

// The chart as a metafile of the given size (chart units).
QByteArray ChartToWmf(const ChartModel &model, const QSizeF &size);

} // namespace tolvane
