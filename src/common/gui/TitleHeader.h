#pragma once
// Column titles in white on a coloured band, as the incident list and the
// revision viewer show them, with a sort arrow that stays readable on the
// band: it points up for an ascending sort and down for a descending one.

#include <QColor>
#include <QHeaderView>

namespace tolvane {

class TitleHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TitleHeader(QWidget *parent = nullptr);
    // Colours the band; extra style rules for the sections may be added.
    void setTitleColour(const QColor &background, const QColor &border, const QString &extraSectionRules = QString());
    // Where the arrow of a section is drawn, in header coordinates.
    QRect arrowRect(int logicalIndex) const;

    static constexpr int kArrowWidth = 9;
    static constexpr int kArrowRoom = 16;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

} // namespace tolvane
