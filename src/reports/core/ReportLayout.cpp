#include "reports/core/ReportLayout.h"

#include <QDate>
#include <QFontMetricsF>
#include <QHash>
#include <QLocale>
#include <QTextLayout>
#include <algorithm>
#include <memory>
#include <vector>

namespace tolvane {

namespace {

// Texts are measured at 1200 dots per inch, with unhinted fonts, and the
// results converted to millimetres.
constexpr qreal kRefDpi = 1200.0;
constexpr qreal kMmPerDot = 25.4 / kRefDpi;

const QPaintDevice *referenceDevice()
{
    static const std::unique_ptr<QImage> dev = [] {
        auto img = std::make_unique<QImage>(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dpm = qRound(kRefDpi / 0.0254);
        img->setDotsPerMeterX(dpm);
        img->setDotsPerMeterY(dpm);
        return img;
    }();
    return dev.get();
}

// Font metrics are asked for thousands of times per report: keep one per
// font. Reports use a handful of fonts, mostly copies of the same few, which
// compare equal at once.
// The cache owns its metrics, which stay where they are while it grows
// (callers keep references), and frees them when the program ends.
const QFontMetricsF &metricsFor(const QFont &font)
{
    struct Entry {
        QFont font;
        std::unique_ptr<QFontMetricsF> metrics;
    };
    static std::vector<Entry> cache;
    for (const Entry &e : cache)
        if (e.font == font)
            return *e.metrics;
    cache.push_back({font, std::make_unique<QFontMetricsF>(font, referenceDevice())});
    return *cache.back().metrics;
}

// Lines of one paragraph (no newline inside).
void wrapParagraph(const QString &para, const QFont &font, qreal widthDots, QStringList &out)
{
    const QFontMetricsF &fm = metricsFor(font);
    if (para.isEmpty()) {
        out << QString();
        return;
    }
    // Most values are short: one measurement decides.
    if (fm.horizontalAdvance(para) <= widthDots) {
        out << para;
        return;
    }
    QTextLayout layout(para, font, referenceDevice());
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(widthDots);
        QString s = para.mid(line.textStart(), line.textLength());
        // Trailing blanks of a wrapped line are not printed.
        while (s.endsWith(QLatin1Char(' ')))
            s.chop(1);
        out << s;
    }
    layout.endLayout();
}

} // namespace

namespace TextMeasure {

QStringList wrap(const QString &text, const QFont &font, qreal widthMm)
{
    QStringList out;
    const qreal widthDots = qMax<qreal>(1.0, widthMm / kMmPerDot);
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\t'), QLatin1Char(' '));
    const QStringList paras = t.split(QLatin1Char('\n'));
    for (const QString &p : paras)
        wrapParagraph(p, font, widthDots, out);
    return out;
}

qreal lineHeight(const QFont &font)
{
    return metricsFor(font).lineSpacing() * kMmPerDot;
}

qreal width(const QString &text, const QFont &font)
{
    return metricsFor(font).horizontalAdvance(text) * kMmPerDot;
}

} // namespace TextMeasure

qreal ReportBand::addText(qreal x, qreal y, qreal w, const QString &text, const QFont &font, const QString &tag,
                          int alignment, bool wrap)
{
    const qreal lh = TextMeasure::lineHeight(font);
    QStringList lines;
    if (wrap) {
        lines = TextMeasure::wrap(text, font, w);
    } else {
        QString one = text;
        one.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        lines << one;
    }
    ReportItem item;
    item.kind = ReportItemKind::Text;
    item.font = font;
    item.alignment = alignment | 0x0080; // AlignTop
    item.tag = tag;
    qreal top = y;
    for (const QString &l : lines) {
        item.text = l;
        item.rect = QRectF(x, top, w, lh);
        addItem(item);
        top += lh;
    }
    return top - y;
}

void ReportBand::addLine(QPointF from, QPointF to, qreal penWidthMm, const QColor &color)
{
    ReportItem item;
    item.kind = ReportItemKind::Line;
    item.rect = QRectF(from, to);
    item.penWidth = penWidthMm;
    item.color = color;
    addItem(item);
}

void ReportBand::addBox(const QRectF &rect, qreal penWidthMm, const QColor &fill, const QColor &color)
{
    ReportItem item;
    item.kind = ReportItemKind::Box;
    item.rect = rect;
    item.penWidth = penWidthMm;
    item.fill = fill;
    item.color = color;
    addItem(item);
}

void ReportBand::addImage(const QRectF &rect, const QImage &image, const QString &tag)
{
    ReportItem item;
    item.kind = ReportItemKind::Image;
    item.rect = rect;
    item.image = image;
    item.tag = tag;
    addItem(item);
}

void ReportBand::addPicture(const QRectF &rect, const QPicture &picture, const QString &tag)
{
    ReportItem item;
    item.kind = ReportItemKind::Picture;
    item.rect = rect;
    item.picture = std::make_shared<const QPicture>(picture);
    item.tag = tag;
    addItem(item);
}

qreal ReportBand::append(const ReportBand &other, qreal y, qreal x)
{
    for (ReportItem item : other.m_items) {
        item.rect.translate(x, y);
        addItem(item);
    }
    m_contentBottom = qMax(m_contentBottom, y + other.height());
    return other.height();
}

void ReportBand::addItem(const ReportItem &item)
{
    m_items.push_back(item);
    m_contentBottom = qMax(m_contentBottom, qMax(item.rect.top(), item.rect.bottom()));
}

void ReportBand::setGroup(const QString &group)
{
    for (auto &it : m_items)
        it.group = group;
}

ReportLayout::ReportLayout(const PageSetup &setup) : m_setup(setup) {}

namespace {

constexpr qreal kEps = 0.01;

bool splittable(const ReportItem &it)
{
    // Frames and rules can be cut in two; texts and pictures cannot.
    return it.kind == ReportItemKind::Box || it.kind == ReportItemKind::Line;
}

// The lowest cut at or above limit that crosses no text or picture; 0 when
// there is none.
qreal findCut(const QVector<ReportItem> &items, qreal limit)
{
    QVector<qreal> candidates{limit};
    for (const auto &it : items) {
        const qreal top = qMin(it.rect.top(), it.rect.bottom());
        const qreal bottom = qMax(it.rect.top(), it.rect.bottom());
        if (top <= limit + kEps)
            candidates << top;
        if (bottom <= limit + kEps)
            candidates << bottom;
    }
    std::sort(candidates.begin(), candidates.end(), std::greater<qreal>());
    for (qreal c : candidates) {
        if (c <= kEps)
            break;
        bool ok = true;
        for (const auto &it : items) {
            if (splittable(it))
                continue;
            const qreal top = qMin(it.rect.top(), it.rect.bottom());
            const qreal bottom = qMax(it.rect.top(), it.rect.bottom());
            if (top < c - kEps && bottom > c + kEps) {
                ok = false;
                break;
            }
        }
        if (ok)
            return c;
    }
    return 0;
}

// Splits items at y: those above stay in head, the rest go to tail moved up
// by y; frames and vertical rules across the cut are cut in two.
void splitAt(const QVector<ReportItem> &items, qreal y, QVector<ReportItem> &head, QVector<ReportItem> &tail)
{
    for (const auto &it : items) {
        const qreal top = qMin(it.rect.top(), it.rect.bottom());
        const qreal bottom = qMax(it.rect.top(), it.rect.bottom());
        if (bottom <= y + kEps) {
            head << it;
            continue;
        }
        if (top >= y - kEps) {
            ReportItem t = it;
            t.rect.translate(0, -y);
            tail << t;
            continue;
        }
        // Crosses the cut: only frames and rules get here.
        ReportItem a = it, b = it;
        if (it.kind == ReportItemKind::Box) {
            a.rect.setBottom(y);
            b.rect.setTop(y);
        } else if (it.rect.top() <= it.rect.bottom()) {
            a.rect.setBottom(y);
            b.rect.setTop(y);
        } else {
            a.rect.setTop(y);
            b.rect.setBottom(y);
        }
        b.rect.translate(0, -y);
        head << a;
        tail << b;
    }
}

} // namespace

ReportDocument ReportLayout::build() const
{
    ReportDocument doc;
    doc.setup = m_setup;
    const QRectF body = m_setup.bodyRectMm();

    // First pass: the page furniture's heights with the page count unknown,
    // then the detail bands on as many pages as they need.
    const qreal headerH = m_header ? m_header(PageContext{1, 0}).height() : 0;
    const qreal footerH = m_footer ? m_footer(PageContext{1, 0}).height() : 0;
    const qreal top = body.top() + headerH;
    const qreal bottom = body.bottom() - footerH;
    const qreal room = bottom - top;

    QVector<QVector<ReportItem>> pages(1);
    qreal cursor = top;
    auto newPage = [&] {
        pages.push_back({});
        cursor = top;
    };
    auto placeItems = [&](const QVector<ReportItem> &items, qreal h) {
        for (ReportItem it : items) {
            it.rect.translate(body.left(), cursor);
            pages.last() << it;
        }
        cursor += h;
    };
    auto place = [&](const ReportBand &band) {
        if (band.newPageBefore && cursor > top + kEps)
            newPage();
        const qreal h = band.height();
        if (h <= bottom - cursor + kEps) {
            placeItems(band.items(), h);
            return;
        }
        if (band.keepTogether && h <= room + kEps && cursor > top + kEps) {
            newPage();
            placeItems(band.items(), h);
            return;
        }
        // Taller than what is left: fill the page, go on with the rest.
        QVector<ReportItem> rest = band.items();
        qreal restH = h;
        while (restH > bottom - cursor + kEps) {
            qreal cut = findCut(rest, bottom - cursor);
            if (cut <= kEps) {
                if (cursor > top + kEps) {
                    newPage();
                    continue;
                }
                // Nothing fits even on an empty page (a picture taller than
                // the page): let the first item overflow rather than loop.
                qreal firstBottom = restH;
                for (const auto &it : rest)
                    firstBottom = qMin(firstBottom, qMax(it.rect.top(), it.rect.bottom()));
                cut = qMax(firstBottom, kEps * 2);
            }
            QVector<ReportItem> head, tail;
            splitAt(rest, cut, head, tail);
            placeItems(head, cut);
            rest = tail;
            restH -= cut;
            newPage();
        }
        placeItems(rest, restH);
    };

    for (const auto &band : m_bands)
        place(band);
    if (m_hasSummary)
        place(m_summary);
    // A trailing empty page can only come from a split that ended exactly at
    // the bottom; it carries nothing.
    if (pages.size() > 1 && pages.last().isEmpty())
        pages.removeLast();

    // Second pass: headers and footers, now that the page count is known.
    const int count = pages.size();
    doc.pages.resize(count);
    for (int i = 0; i < count; ++i) {
        ReportPage &page = doc.pages[i];
        const PageContext ctx{i + 1, count};
        if (m_header) {
            const ReportBand header = m_header(ctx);
            for (ReportItem it : header.items()) {
                it.rect.translate(body.left(), body.top());
                page.items << it;
            }
        }
        page.items << pages.at(i);
        if (m_footer) {
            const ReportBand footer = m_footer(ctx);
            for (ReportItem it : footer.items()) {
                it.rect.translate(body.left(), bottom);
                page.items << it;
            }
        }
    }
    return doc;
}

QString PageNumberText(const PageContext &c)
{
    return QStringLiteral("Page %1 of %2").arg(c.pageNumber).arg(c.pageCount);
}

QString ReportDate(const QDate &date)
{
    if (!date.isValid())
        return QString();
    return QLocale::c().toString(date, QStringLiteral("dd-MMM-yyyy"));
}

} // namespace tolvane
