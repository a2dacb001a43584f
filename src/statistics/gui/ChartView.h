#pragma once
// The chart on screen: paints a chart model with the shared chart painter,
// reports clicks on bars, shows the chart's hint, and offers the right-click
// menu with "Copy", the metafile and bitmap saves and "Save as PDF".

#include "statistics/core/ChartModel.h"

#include <QWidget>

class QAction;
class QMenu;

namespace tolvane {

class ChartView : public QWidget {
    Q_OBJECT
public:
    // The captions of the picture saves differ between the statistics window
    // ("Save as WMF graphic", "Save as BMP picture") and the Analyzer windows
    // ("Save as WMF", "Save as BMP").
    enum class MenuWording { Statistics, Analyzer };
    explicit ChartView(MenuWording wording, QWidget *parent = nullptr);

    void setModel(const ChartModel &model);
    const ChartModel &model() const { return m_model; }
    bool hasModel() const { return m_drawn; }
    ChartGeometry chartGeometry() const;
    // The centre of a bar on screen, for tests and the keyboard.
    QPoint barCentre(int bar) const;

    QMenu *menu() const { return m_menu; }
    QAction *actCopy, *actSaveWmf, *actSaveBmp, *actSavePdf;

signals:
    void barClicked(int bar);

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    ChartModel m_model;
    bool m_drawn = false;
    MenuWording m_wording;
    QMenu *m_menu;
};

} // namespace tolvane
