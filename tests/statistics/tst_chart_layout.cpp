// The chart layout at the sizes the chart windows can take, from their
// smallest to the printed page, for every chart the program draws (the five
// statistics charts, the Issues chart and the largest drill-down): every
// legend line inside the chart and readable, nothing drawn over anything
// else, axis marks and bar labels apart, and a plot high enough to read.

#include "TestSupport.h"

#include "analyzer/core/AnalyzerStatistics.h"
#include "statistics/core/ChartModel.h"
#include "statistics/core/StatisticsQueries.h"

#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Values as a large database gives them: four-digit counts beside small
// ones and zeros.
QVector<int> spreadValues(int n)
{
    QVector<int> v;
    for (int i = 0; i < n; ++i)
        v << (i == 0 ? 2999 : i % 4 == 3 ? 0 : (i * 397) % 1200);
    return v;
}

ChartModel statisticsChart(Database &db, StatTab tab, StatView view = StatView::OutcomeCategory)
{
    StatsFilter f;
    f.tab = tab;
    f.view = view;
    f.period = {12, 2007, 11, 2008};
    if (tab == StatTab::OneYear)
        f.typeCode = QStringLiteral("7.2");
    ChartModel m = StatisticsChart(CountStatistics(db, f), f, QStringLiteral("Saint Aldhelm's General Hospital"),
                                   false);
    m.values = spreadValues(m.values.size());
    return m;
}

ChartModel issueChart(bool drillDown)
{
    IssueFilter f;
    f.from = QDate(2000, 1, 1);
    f.to = QDate(2026, 12, 18);
    f.severity = QStringLiteral("All");
    f.subGroup = 12;
    IssueCounts c;
    c.rows = 3000;
    for (int a : CountedAnswers())
        c.answerSums[a] = (a * 131) % 900;
    const QString hospital = QStringLiteral("Saint Aldhelm's General Hospital");
    ChartModel m = drillDown ? PossibleCauseChart(c, 2, c.groupSum(2), f, hospital, false)
                             : IssueChart(c, f, hospital, false);
    return m;
}

bool overlap(const QRectF &a, const QRectF &b) { return a.intersected(b).width() > 0.5 && a.intersected(b).height() > 0.5; }

QString str(const QRectF &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestChartLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readableAtEverySize_data();
    void readableAtEverySize();
    void printedPageKeepsTheLegendWhole();
    void legendTextsAreTheLinesShortened();
    void degenerateAreasGiveFiniteGeometry();

private:
    std::unique_ptr<TempDatabase> m_db;
    QMap<QString, ChartModel> m_charts;
};

void TestChartLayout::initTestCase()
{
    m_db = std::make_unique<TempDatabase>();
    Database &db = m_db->db;
    m_charts["one year"] = statisticsChart(db, StatTab::OneYear);
    m_charts["types"] = statisticsChart(db, StatTab::Types);
    m_charts["outcome"] = statisticsChart(db, StatTab::Outcome);
    m_charts["severity"] = statisticsChart(db, StatTab::Outcome, StatView::SeverityCode);
    m_charts["stages"] = statisticsChart(db, StatTab::Stages);
    m_charts["nursing units"] = statisticsChart(db, StatTab::NursingUnit);
    m_charts["issues"] = issueChart(false);
    m_charts["possible causes"] = issueChart(true);
    QCOMPARE(m_charts["types"].legendLines.size(), 14);
    QVERIFY(m_charts["types"].legendLines.last().endsWith(": Other"));
}

void TestChartLayout::readableAtEverySize_data()
{
    QTest::addColumn<QString>("chart");
    QTest::addColumn<QSizeF>("size");
    // The chart areas of the statistics window and the two Analyzer windows
    // at their smallest, a few sizes between, and the printed chart.
    const QList<QPair<const char *, QSizeF>> sizes = {
        {"statistics window at its smallest", QSizeF(751, 195)},
        {"Issues window at its smallest", QSizeF(755, 191)},
        {"drill-down at its smallest", QSizeF(755, 224)},
        {"narrow and high", QSizeF(560, 520)},
        {"opened size", QSizeF(954, 470)},
        {"printed page", QSizeF(999, 623)},
    };
    for (auto it = m_charts.cbegin(); it != m_charts.cend(); ++it)
        for (const auto &[name, size] : sizes)
            QTest::addRow("%s, %s", qPrintable(it.key()), name) << it.key() << size;
}

void TestChartLayout::readableAtEverySize()
{
    QFETCH(QString, chart);
    QFETCH(QSizeF, size);
    const ChartModel m = m_charts.value(chart);
    const QRectF area(QPointF(0, 0), size);
    const ChartGeometry g = LayoutChart(m, area);
    const qreal th = ChartTextHeight(ChartTextFont());

    // The plot: inside the chart, high enough to read, bars inside it.
    QVERIFY2(area.contains(g.plot), qPrintable(str(g.plot)));
    QVERIFY2(g.plot.height() >= kChartMinPlotHeight, qPrintable(str(g.plot)));
    QCOMPARE(g.bars.size(), m.values.size());
    for (const QRectF &b : g.bars)
        QVERIFY2(b.left() >= g.plot.left() && b.right() <= g.plot.right() && b.top() >= g.plot.top() - 0.5 &&
                     b.bottom() <= g.plot.bottom() + 0.5,
                 qPrintable(str(b)));

    // Title rows inside the chart, apart, and above the tallest value mark.
    QCOMPARE(g.titles.isEmpty(), m.titleLines.isEmpty());
    for (int i = 0; i < g.titles.size(); ++i) {
        QVERIFY2(area.contains(g.titles.at(i).box), qPrintable(g.titles.at(i).text));
        QVERIFY(!g.titles.at(i).text.isEmpty());
        for (int j = i + 1; j < g.titles.size(); ++j)
            QVERIFY2(!overlap(g.titles.at(i).box, g.titles.at(j).box), qPrintable(g.titles.at(j).text));
    }
    QVERIFY(g.markRect(0, QString::number(m.values.at(0))).top() >= g.titleBottom);

    // Axis marks a text line apart, from 0 to the top of the axis.
    QVERIFY(g.ticks.size() >= 2);
    QCOMPARE(g.ticks.first(), 0);
    QCOMPARE(g.ticks.last(), g.axisMax);
    const qreal tickSpacing = g.plot.height() * (g.ticks.at(1) - g.ticks.at(0)) / g.axisMax;
    QVERIFY2(tickSpacing >= th, qPrintable(QString::number(tickSpacing)));

    // Value marks side by side do not cover each other; shown bar labels
    // neither, and the first is shown.
    QVERIFY(g.labelShown.value(0));
    QRectF lastLabel;
    for (int i = 0; i < g.bars.size(); ++i) {
        if (i > 0)
            QVERIFY2(!overlap(g.markRect(i - 1, "2999"), g.markRect(i, "2999")), qPrintable(QString::number(i)));
        if (!g.labelShown.value(i))
            continue;
        const QRectF l = g.labelRect(i, m.labels.value(i));
        QVERIFY2(area.contains(l), qPrintable(m.labels.value(i)));
        QVERIFY2(lastLabel.isNull() || l.left() >= lastLabel.right() + 2, qPrintable(m.labels.value(i)));
        lastLabel = l;
    }

    // Axis titles inside the chart, clear of the plot.
    for (const ChartText *t : {&g.leftAxisTitle, &g.bottomAxisTitle}) {
        if (t->text.isEmpty())
            continue;
        QVERIFY2(area.contains(t->box), qPrintable(t->text + str(t->box)));
        QVERIFY2(!overlap(t->box, g.plot), qPrintable(t->text));
    }
    QCOMPARE(g.bottomAxisTitle.text.isEmpty(), m.bottomAxisTitle.isEmpty());

    // Every legend line: inside the chart, clear of everything else, its
    // text fitting its room and showing at least its key.
    QCOMPARE(g.legendItems.size(), m.legendLines.size());
    if (m.legendLines.isEmpty())
        return;
    const QRectF frame = g.legendFrame();
    QVERIFY2(area.contains(frame), qPrintable(str(frame)));
    QVERIFY(!overlap(frame, g.plot));
    for (const ChartText &t : g.titles)
        QVERIFY2(!overlap(frame, t.box), qPrintable(t.text));
    for (const ChartText *t : {&g.leftAxisTitle, &g.bottomAxisTitle})
        QVERIFY2(t->text.isEmpty() || !overlap(frame, t->box), qPrintable(t->text));
    for (int i = 0; i < g.bars.size(); ++i) {
        QVERIFY(!overlap(frame, g.markRect(i, "2999")));
        QVERIFY(!g.labelShown.value(i) || !overlap(frame, g.labelRect(i, m.labels.value(i))));
    }
    const QFont lf = ChartTextFont(g.legendFontPixels);
    QVERIFY(g.legendFontPixels >= 8);
    const qreal boxRoom = m.legendBoxWidth > 0 ? m.legendBoxWidth + 4 : 0;
    for (int i = 0; i < m.legendLines.size(); ++i) {
        const QRectF r = g.legendItems.at(i);
        const QString line = m.legendLines.at(i), shown = g.legendTexts.at(i);
        QVERIFY2(frame.contains(r), qPrintable(line));
        QVERIFY2(ChartTextHeight(lf) <= r.height(), qPrintable(line));
        QVERIFY2(4 + boxRoom + ChartTextWidth(shown, lf) <= r.width(), qPrintable(shown));
        // The key ("14:", "  3:", "D:") and the start of the words after it.
        const int key = line.indexOf(':') + 1;
        QVERIFY2(shown == line || shown.size() >= qMin(int(line.size()), key + 8), qPrintable(shown));
        QVERIFY2(shown.startsWith(line.left(key)), qPrintable(shown));
        for (int j = i + 1; j < m.legendLines.size(); ++j)
            QVERIFY2(!overlap(r, g.legendItems.at(j)), qPrintable(line + " / " + m.legendLines.at(j)));
    }
}

// The printed chart is large enough for the legend's usual place under the
// plot, with every line whole.
void TestChartLayout::printedPageKeepsTheLegendWhole()
{
    for (auto it = m_charts.cbegin(); it != m_charts.cend(); ++it) {
        if (it.key() == "outcome" || it.value().legendLines.isEmpty())
            continue; // the longest outcome descriptions are wider than the page
        const ChartGeometry g = LayoutChart(it.value(), QRectF(0, 0, 999, 623));
        QVERIFY2(g.legendPlace == LegendPlace::Bottom, qPrintable(it.key()));
        QCOMPARE(g.legendTexts, it.value().legendLines);
        QCOMPARE(g.legendFontPixels, it.value().legendFontPixels > 0 ? it.value().legendFontPixels : 11);
        QVERIFY(std::all_of(g.labelShown.cbegin(), g.labelShown.cend(), [](bool b) { return b; }));
    }
}

// A shortened line is the start of the line with an ellipsis, and a line
// that fits is left as it is.
void TestChartLayout::legendTextsAreTheLinesShortened()
{
    const ChartModel m = m_charts.value("outcome");
    for (const QSizeF &size : {QSizeF(751, 195), QSizeF(999, 623)}) {
        const ChartGeometry g = LayoutChart(m, QRectF(QPointF(0, 0), size));
        for (int i = 0; i < m.legendLines.size(); ++i) {
            const QString shown = g.legendTexts.at(i);
            if (shown == m.legendLines.at(i))
                continue;
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY2(m.legendLines.at(i).startsWith(shown.chopped(1)), qPrintable(shown));
            QVERIFY2(!shown.chopped(1).endsWith(' '), qPrintable(shown));
        }
    }
    // The shortest outcome line fits whole even at the smallest size.
    const ChartGeometry small = LayoutChart(m, QRectF(0, 0, 751, 195));
    QCOMPARE(small.legendTexts.at(7), m.legendLines.at(7));
}

// A chart with nothing in it, or squeezed to nothing (a window being
// minimised, a zero-sized picture), still lays out: finite numbers, no
// negative sizes, one rectangle per bar and per legend line.
void TestChartLayout::degenerateAreasGiveFiniteGeometry()
{
    QList<ChartModel> models{ChartModel{}, m_charts.value("nursing units"), m_charts.value("outcome")};
    models[0].values << 0 << 0;
    for (const ChartModel &m : models)
        for (const QSizeF &size : {QSizeF(0, 0), QSizeF(40, 30), QSizeF(300, 60), QSizeF(60, 300)}) {
            const ChartGeometry g = LayoutChart(m, QRectF(QPointF(0, 0), size));
            auto finite = [](const QRectF &r) {
                return qIsFinite(r.x()) && qIsFinite(r.y()) && qIsFinite(r.width()) && qIsFinite(r.height()) &&
                       r.width() >= 0 && r.height() >= 0;
            };
            QVERIFY(finite(g.plot));
            QCOMPARE(g.bars.size(), m.values.size());
            QCOMPARE(g.legendItems.size(), m.legendLines.size());
            QCOMPARE(g.legendTexts.size(), m.legendLines.size());
            for (const QRectF &r : g.bars + g.legendItems)
                QVERIFY(finite(r));
            QVERIFY(g.axisMax >= 1 && !g.ticks.isEmpty());
        }
}

QTEST_MAIN(TestChartLayout)
#include "tst_chart_layout.moc"
