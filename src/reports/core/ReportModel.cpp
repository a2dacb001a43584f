#include "reports/core/ReportModel.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace tolvane {

namespace {

// Reading order: rows first (items whose tops are within half a millimetre
// count as one row), then left to right.
QVector<const ReportItem *> inReadingOrder(QVector<const ReportItem *> v)
{
    std::stable_sort(v.begin(), v.end(), [](const ReportItem *a, const ReportItem *b) {
        if (qAbs(a->rect.top() - b->rect.top()) > 0.5)
            return a->rect.top() < b->rect.top();
        return a->rect.left() < b->rect.left();
    });
    return v;
}

} // namespace

QStringList ReportPage::texts() const
{
    QVector<const ReportItem *> v;
    for (const auto &it : items)
        if (it.kind == ReportItemKind::Text)
            v << &it;
    QStringList out;
    for (const auto *it : inReadingOrder(v))
        out << it->text;
    return out;
}

QVector<const ReportItem *> ReportPage::itemsTagged(const QString &tag, ReportItemKind kind) const
{
    QVector<const ReportItem *> v;
    for (const auto &it : items)
        if (it.kind == kind && it.tag == tag)
            v << &it;
    return inReadingOrder(v);
}

QRectF PageSetup::bodyRectMm() const
{
    const QSizeF s = pageSizeMm();
    return QRectF(marginsMm.left(), marginsMm.top(), s.width() - marginsMm.left() - marginsMm.right(),
                  s.height() - marginsMm.top() - marginsMm.bottom());
}

QStringList ReportDocument::texts() const
{
    QStringList out;
    for (const auto &p : pages)
        out << p.texts();
    return out;
}

QString ReportDocument::pageText(int page) const
{
    if (page < 0 || page >= pages.size())
        return QString();
    return pages.at(page).texts().join(QLatin1Char('\n'));
}

QVector<const ReportItem *> ReportDocument::itemsTagged(const QString &tag) const
{
    QVector<const ReportItem *> v;
    for (const auto &p : pages)
        v << p.itemsTagged(tag);
    return v;
}

QString ReportDocument::joinedText(const QString &tag, const QString &group) const
{
    QStringList parts;
    for (const auto *it : itemsTagged(tag))
        if (group.isNull() || it->group == group)
            parts << it->text;
    return parts.join(QLatin1Char(' '));
}

QVector<ReportDocument::Hit> ReportDocument::find(const QString &text) const
{
    QVector<Hit> hits;
    if (text.isEmpty())
        return hits;
    for (int p = 0; p < pages.size(); ++p) {
        // Items in reading order so that "find next" walks down the page.
        QVector<int> order;
        const auto &items = pages.at(p).items;
        for (int i = 0; i < items.size(); ++i)
            if (items.at(i).kind == ReportItemKind::Text)
                order << i;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const QRectF &ra = items.at(a).rect, &rb = items.at(b).rect;
            if (qAbs(ra.top() - rb.top()) > 0.5)
                return ra.top() < rb.top();
            return ra.left() < rb.left();
        });
        for (int i : order)
            if (items.at(i).text.contains(text, Qt::CaseInsensitive))
                hits.push_back({p, i});
    }
    return hits;
}

QFont ReportFont(qreal pointSize, bool bold, bool italic)
{
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    f.setItalic(italic);
    // Unhinted metrics scale linearly with the resolution, so a line measured
    // once fits the same on the screen, the printer and the PDF file.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    // Latin text is not shaped, so "fi" stays two letters instead of becoming
    // a ligature glyph that no PDF reader's search or copy finds.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

QImage ReportLogo()
{
    // A blue rounded shield with a white cross and a capsule: the program's
    // own mark, drawn here so no picture file has to travel with a layout.
    static const QImage logo = [] {
        QImage img(400, 280, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor blue(0x1f, 0x4e, 0x8c);
        QPainterPath shield;
        shield.moveTo(20, 20);
        shield.lineTo(180, 20);
        shield.lineTo(180, 150);
        shield.quadTo(180, 230, 100, 265);
        shield.quadTo(20, 230, 20, 150);
        shield.closeSubpath();
        p.fillPath(shield, blue);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(85, 50, 30, 150);
        p.drawRect(40, 105, 120, 30);
        // Capsule, half white and half teal, lying across the right side.
        p.translate(290, 140);
        p.rotate(-35);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(-95, -35, 190, 70), 35, 35);
        p.setBrush(QColor(0x2a, 0x9d, 0x8f));
        p.setPen(QPen(blue, 8));
        p.drawPath(capsule);
        p.setClipRect(QRectF(-100, -40, 100, 80));
        p.setBrush(Qt::white);
        p.drawPath(capsule);
        p.end();
        // Flattened onto the white of the paper once, with no alpha channel:
        // a page holding a transparent picture is turned into one picture by
        // the print system's filters (no text, jagged letters), a page
        // without one reaches the printer as text and lines.
        QImage flat(img.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter f(&flat);
        f.drawImage(0, 0, img);
        f.end();
        return flat;
    }();
    return logo;
}

} // namespace tolvane
