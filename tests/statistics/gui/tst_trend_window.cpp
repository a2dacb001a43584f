// The "Incident Trend" window driven offscreen: its default period of 24
// months, the period correction, the series choice, and the month beyond the
// upper limit marked on screen; then the chart outputs of a trend chart:
// bitmap pixels, the metafile read by wmf2svg, the PDF read by pdftotext.

#include "TestSupport.h"

#include "common/gui/FileDialogs.h"
#include "reports/gui/FReportPreview.h"
#include "data/DVELM.h"
#include "statistics/core/ChartPage.h"
#include "statistics/gui/ChartOutput.h"
#include "statistics/gui/ChartView.h"
#include "statistics/gui/FIncidentTrend.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <QComboBox>
#include <QProcess>
#include <QSpinBox>
#include <QtTest>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const QDate kToday(2026, 12, 18);
const QColor kMarkRed(220, 0, 0);

// Two incidents a month through 2025 and 2026 (outcome C), and in June 2026
// fourteen more with outcome E: that month lies above every upper limit.
struct Fixture {
    Fixture()
    {
        int no = 1;
        auto add = [&](int ym, const char *outcome) {
            Query q(t.db, "INSERT INTO Mederr (IncidenceNo, HospitalNo, EventDate, yyyyMM, Outcome, Incomplete) "
                          "VALUES (:no, 0, :date, :ym, :outcome, 0)");
            q.bind(":no", no++);
            q.bind(":date", QString("%1-%2-10").arg(ym / 100).arg(ym % 100, 2, 10, QChar('0')));
            q.bind(":ym", ym);
            q.bind(":outcome", QString(outcome));
            q.exec();
        };
        for (int year : {2025, 2026})
            for (int month = 1; month <= 12; ++month) {
                add(year * 100 + month, "C");
                add(year * 100 + month, "C");
            }
        for (int i = 0; i < 14; ++i)
            add(202606, "E");
        dm = std::make_unique<TdmVELM>(t.db);
        dm->SetCurrentUser("super", "Administrator", 0);
        dm->LoadHospitalLists();
    }
    RecordingMessages messages;
    TempDatabase t;
    std::unique_ptr<TdmVELM> dm;
};

// Where a line's value stands in a chart laid out in the area.
QPoint pointOf(const ChartModel &m, const QRectF &area, int line, int i)
{
    const ChartGeometry g = LayoutChart(m, area);
    const double v = m.lines.at(line).values.at(i);
    return QPointF(g.labelAt.at(i).x(), g.plot.bottom() - g.plot.height() * v / g.axisMax).toPoint();
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("FAILED: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestTrendWindow : public QObject {
    Q_OBJECT
private slots:
    void defaultPeriodAndSeries();
    void periodCorrectedAndRecounted();
    void monthBeyondTheLimitMarkedOnScreen();
    void outputsOfATrendChart();
    void printGoesToThePreview();
};

void TestTrendWindow::defaultPeriodAndSeries()
{
    Fixture fx;
    TfrmIncidentTrend w(*fx.dm, nullptr, kToday);
    QCOMPARE(w.period(), (StatsPeriod{1, 2025, 12, 2026}));
    QCOMPARE(w.counts().months.size(), 24);
    QCOMPARE(w.counts().total.at(17), 16); // June 2026
    QCOMPARE(w.series(), TrendSeries::Total);
    const ChartModel total = w.chart()->model();
    QCOMPARE(total.lines.size(), 4);
    QCOMPARE(total.titleLines.value(1), QString("Number of Incidents per Month: Total"));
    QCOMPARE(total.titleLines.value(2), QString("c-chart: 1 month(s) beyond the control limits"));

    w.cboSeries->setCurrentIndex(int(TrendSeries::AllGroups));
    const ChartModel groups = w.chart()->model();
    QCOMPARE(groups.legendLines, (QStringList{"No Error", "No Harm", "Harm", "Death"}));
    QVERIFY(groups.lines.at(2).marked.at(17));
    w.cboSeries->setCurrentIndex(int(TrendSeries::NoHarm));
    // Two a month every month: no month beyond.
    QCOMPARE(w.chart()->model().lines.at(0).marked.count(true), 0);
    QVERIFY(fx.messages.shown.isEmpty());
}

void TestTrendWindow::periodCorrectedAndRecounted()
{
    Fixture fx;
    TfrmIncidentTrend w(*fx.dm, nullptr, kToday);
    // A from-year after the to-year moves the to-year with it.
    w.spnFromYear->setValue(2027);
    QCOMPARE(w.spnToYear->value(), 2027);
    QCOMPARE(w.counts().total, QVector<int>(12, 0));
    // A period across the year's end, by keyboard-free setting of the boxes.
    w.setPeriod({11, 2025, 2, 2026});
    w.cboToMonth->setCurrentIndex(2); // March 2026
    QCOMPARE(w.counts().months, (QVector<int>{202511, 202512, 202601, 202602, 202603}));
    QCOMPARE(w.counts().total, QVector<int>(5, 2));
    QCOMPARE(w.chart()->model().labels.first(), QString("11/2025"));
}

void TestTrendWindow::monthBeyondTheLimitMarkedOnScreen()
{
    Fixture fx;
    TfrmIncidentTrend w(*fx.dm, nullptr, kToday);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const ChartModel m = w.chart()->model();
    const QImage img = w.chart()->grab().toImage();
    const QRectF area(QPointF(0, 0), QSizeF(w.chart()->size()));
    QCOMPARE(img.pixelColor(pointOf(m, area, 0, 17)), kMarkRed);
    QVERIFY(img.pixelColor(pointOf(m, area, 0, 16)) != kMarkRed);

    // Black and white: the marker turns white and the line black.
    w.chkBlackWhite->setChecked(true);
    const QImage bw = w.chart()->grab().toImage();
    QCOMPARE(bw.pixelColor(pointOf(m, area, 0, 17)), QColor(Qt::white));
    QCOMPARE(bw.pixelColor(pointOf(m, area, 0, 3)), QColor(Qt::black));
}

void TestTrendWindow::outputsOfATrendChart()
{
    Fixture fx;
    SetOpenSavedChartPdf(false);
    TfrmIncidentTrend w(*fx.dm, nullptr, kToday);
    const ChartModel m = w.chart()->model();
    const QSize size(900, 560);
    QTemporaryDir dir;

    const QString bmp = dir.filePath("trend.BMP");
    QCOMPARE(WriteChartPicture(m, size, bmp, ChartPictureFormat::Bmp), QString());
    const QImage img(bmp);
    QCOMPARE(img.size(), size);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    QCOMPARE(img.pixelColor(pointOf(m, area, 0, 17)), kMarkRed);
    // The upper limit runs dashed over the whole width, above the quiet months.
    const QPoint upper = pointOf(m, area, 1, 5);
    QVERIFY(upper.y() < pointOf(m, area, 0, 5).y());

    const QString wmf = dir.filePath("trend.WMF");
    QCOMPARE(WriteChartPicture(m, size, wmf, ChartPictureFormat::Wmf), QString());
    const QString svgOut = dir.filePath("trend.svg");
    QVERIFY(!run("wmf2svg", {"-o", svgOut, wmf}).startsWith("FAILED"));
    QFile conv(svgOut);
    QVERIFY(conv.open(QIODevice::ReadOnly));
    const QString converted = QString::fromUtf8(conv.readAll());
    QVERIFY(converted.contains("Number of Incidents per Month: Total"));
    QVERIFY(converted.contains("Upper control limit"));
    // 23 segments of the counts and many dashes of the three limits.
    QVERIFY2(converted.count("<line") + converted.count("<path") + converted.count("<polyline") > 60,
             qPrintable(converted.left(1500)));

    const QString pdf = dir.filePath("trend.pdf");
    QVERIFY(SaveChartAsPdf(m, pdf));
    const QString text = run("pdftotext", {"-layout", pdf, "-"});
    QVERIFY2(text.contains("Number of Incidents per Month: Total"), qPrintable(text));
    QVERIFY(text.contains("Centre line"));
    QVERIFY(text.contains("1/2025")); // the first month's label is always shown

    // The SVG picture keeps the lines as lines.
    const QByteArray svg = ChartToSvg(m, size);
    QVERIFY(svg.contains("Lower control limit"));
    QVERIFY(fx.messages.shown.isEmpty());
}

// "Print" shows the chart page in the preview, titled as every chart's.
void TestTrendWindow::printGoesToThePreview()
{
    Fixture fx;
    TfrmIncidentTrend w(*fx.dm, nullptr, kToday);
    QString title;
    int charts = 0;
    QTimer::singleShot(50, [&] {
        QTRY_VERIFY(qobject_cast<TfrmReportPreview *>(QApplication::activeModalWidget()));
        auto *p = qobject_cast<TfrmReportPreview *>(QApplication::activeModalWidget());
        QTRY_COMPARE(p->windowTitle(), p->previewTitle());
        title = p->windowTitle();
        charts = p->document().pages.first().itemsTagged("chart", ReportItemKind::Drawing).size();
        p->accept();
    });
    QTest::mouseClick(w.btnPrint, Qt::LeftButton);
    QCOMPARE(title, QString("Tolvane Graph Preview"));
    QCOMPARE(charts, 1);
    QVERIFY(fx.messages.shown.isEmpty());
}

QTEST_MAIN(TestTrendWindow)
#include "tst_trend_window.moc"
