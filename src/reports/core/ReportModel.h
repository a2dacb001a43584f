#pragma once
// The page model every report produces: pages of positioned items (single
// text lines, lines, boxes, images) in millimetres from the paper's top-left
// corner. The same model paints the preview, the printer and the PDF file,
// and tests read the texts from it.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPicture>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class QPainter;

namespace tolvane {

enum class ReportItemKind { Text, Line, Box, Image, Picture, Drawing };

// A drawing that paints itself: the painter, its rectangle in device dots,
// and the device's dots per millimetre.
using ReportDrawing = std::function<void(QPainter &, const QRectF &, qreal)>;

struct ReportItem {
    ReportItemKind kind = ReportItemKind::Text;
    // Text: the line's box (text drawn inside it, one line, never wrapped).
    // Line: from the top-left to the bottom-right corner of the rectangle.
    // Box: the frame (and fill); Image/Picture: where the picture is scaled to.
    QRectF rect;
    QString text;
    QFont font;
    int alignment = 0x0001 | 0x0080; // Qt::AlignLeft | Qt::AlignTop
    QColor color = Qt::black;
    QColor fill;           // Box: fill colour, invalid for none
    qreal penWidth = 0.25; // millimetres; 0 draws no frame
    QImage image;
    // Shared: a default QPicture allocates, and items are copied often.
    std::shared_ptr<const QPicture> picture;
    // Drawing: paints itself into the item's rectangle (shared, like pictures).
    std::shared_ptr<const ReportDrawing> drawing;
    // What the item shows, for readers of the model: "label", or the name of
    // the value's column (e.g. "ErrorDescription"), or a role such as
    // "title", "pageNumber". Lines of one wrapped text share the tag.
    QString tag;
    // The group (e.g. the incident number) the item belongs to, empty for
    // page furniture.
    QString group;
};

struct ReportPage {
    QVector<ReportItem> items;

    // Texts of the page in reading order (top to bottom, then left to right).
    QStringList texts() const;
    // Items of a kind whose tag matches, in reading order.
    QVector<const ReportItem *> itemsTagged(const QString &tag, ReportItemKind kind = ReportItemKind::Text) const;
};

struct PageSetup {
    QSizeF paperMm{215.9, 279.4}; // Letter, portrait
    QMarginsF marginsMm{6.35, 6.35, 6.35, 6.35};
    bool landscape = false;

    QSizeF pageSizeMm() const { return landscape ? paperMm.transposed() : paperMm; }
    // The printable area in page coordinates.
    QRectF bodyRectMm() const;
};

class ReportDocument {
public:
    PageSetup setup;
    // The document name printers and PDF files get.
    QString documentName = QStringLiteral("Report");
    QVector<ReportPage> pages;

    int pageCount() const { return pages.size(); }
    // All texts of all pages, page after page.
    QStringList texts() const;
    // One page's texts joined with newlines (what a text search looks in).
    QString pageText(int page) const;
    // The items of a tag over all pages, in order.
    QVector<const ReportItem *> itemsTagged(const QString &tag) const;
    // A wrapped text put back together: the texts of the tag's lines of one
    // group joined with blanks.
    QString joinedText(const QString &tag, const QString &group = QString()) const;

    // Where a text occurs, case-insensitively: (page, item index) pairs.
    struct Hit {
        int page;
        int item;
    };
    QVector<Hit> find(const QString &text) const;
};

// The fonts the reports print with. They come from the DejaVu packages that
// every supported installation has, so a report lays out the same anywhere.
QFont ReportFont(qreal pointSize, bool bold = false, bool italic = false);

// The program's logo picture, drawn once on white, without transparency.
QImage ReportLogo();

} // namespace tolvane
