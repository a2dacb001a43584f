// The chart windows driven offscreen: the incident statistics tabs with their
// controls and period rules, the Issues window with its keystroke redraw and
// drill-down, and the chart outputs (preview page, PDF read back with
// pdftotext, metafile read by wmf2svg, bitmap and SVG read back).

#include "Mnemonics.h"
#include "TestSupport.h"

#include "analyzer/gui/FCauseGraph.h"
#include "analyzer/gui/FIssueGraph.h"
#include "common/core/WindowFit.h"
#include "common/gui/FileDialogs.h"
#include "data/DVELM.h"
#include "reports/gui/FReportPreview.h"
#include "reports/gui/ReportCommands.h"
#include "statistics/core/ChartPage.h"
#include "statistics/gui/ChartOutput.h"
#include "statistics/gui/ChartView.h"
#include "statistics/gui/FEventStat.h"

#include <QApplication>
#include <QClipboard>
#include "common/gui/DateBox.h"
#include <QMimeData>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

struct Fixture {
    Fixture()
    {
        t.db.execBatch(
            "INSERT INTO Mederr (IncidenceNo, HospitalNo, EventDate, yyyyMM, TypeOfError, Outcome, Severity, Stage1, "
            "Stage4, NursingUnitType, Incomplete) VALUES "
            "(1, 0, '2007-03-02', 200703, '12.4', 'C', 'NO HARM', 1, 1, 'ER', 0),"
            "(2, 0, '2007-03-09', 200703, '7.3', 'C', 'NO HARM', 1, 0, 'ER', 0),"
            "(3, 0, '2008-02-01', 200802, '1', 'E', 'HARM', 0, 1, 'OR', 0);"
            "INSERT INTO AQData (DateEntered, Severity, AHFS1, AHFS2, HospitalNo, AQ1, AQ2, AQ12, AQ69, AQ70, AQ11) "
            "VALUES ('20070302', 'NO HARM', '28:08', '08:12', 0, 1, 1, 0, 0, 0, 0),"
            "('20070309', 'HARM', '40:12', '', 0, 0, 0, 1, 1, 1, 0);");
        dm = std::make_unique<TdmVELM>(t.db);
        dm->SetCurrentUser("super", "Administrator", 0);
        dm->LoadHospitalLists();
    }
    RecordingMessages messages;
    TempDatabase t;
    std::unique_ptr<TdmVELM> dm;
};

// The colour painted at the centre of a bar.
QColor barPixel(ChartView *v, int bar)
{
    const QImage img = v->grab().toImage();
    return img.pixelColor(v->barCentre(bar));
}

// Runs work once the modal preview is up, then closes it; returns the
// preview's title and page.
struct PreviewSeen {
    QString title;
    ReportDocument doc;
    bool seen = false;
};
void watchPreview(PreviewSeen &seen)
{
    QTimer::singleShot(50, [&seen] {
        QTRY_VERIFY(qobject_cast<TfrmReportPreview *>(QApplication::activeModalWidget()));
        auto *p = qobject_cast<TfrmReportPreview *>(QApplication::activeModalWidget());
        QTRY_COMPARE(p->windowTitle(), p->previewTitle());
        seen.title = p->windowTitle();
        seen.doc = p->document();
        seen.seen = true;
        p->accept();
    });
}

// Once the modal preview is up, presses its Print and closes it.
void printFromPreview(bool &done)
{
    QTimer::singleShot(50, [&done] {
        QTRY_VERIFY(qobject_cast<TfrmReportPreview *>(QApplication::activeModalWidget()));
        auto *p = qobject_cast<TfrmReportPreview *>(QApplication::activeModalWidget());
        p->print();
        p->accept();
        done = true;
    });
}

} // namespace

class TestChartWindows : public QObject {
    Q_OBJECT
private slots:
    void statisticsTabsAndControls();
    void statisticsPeriodAndColours();
    void checkBoxesStayPut();
    void issuesRedrawAndDrillDown();
    void drillDownFiltersTakeNoFocus();
    void chartsReadableAtTheSmallestSize();
    void issuesFiltersTabLineByLine();
    void printTwiceAndAfterPdf();
    void pdfRefusedWhileOpen();
    void pictureFiles();
    void pictureBytesFollowTheDialog_data();
    void pictureBytesFollowTheDialog();
    void pdfWithoutViewerSaysWhereItIs();
    void chartPrinterSetupKept();
};

void TestChartWindows::statisticsTabsAndControls()
{
    Fixture fx;
    TfrmEventStatistics w(*fx.dm);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QString("Incident Statistics"));
    QCOMPARE(w.years(), (QList<int>{2007, 2008}));
    QCOMPARE(w.tabs->count(), 5);

    // First tab: month and from-year, incident type, no "Show all Dates".
    QVERIFY(w.cboFromMonth->isVisible() && w.cboFromYear->isVisible());
    QVERIFY(!w.cboToMonth->isVisible() && !w.cboToYear->isVisible());
    QVERIFY(!w.chkShowAllDates->isVisible());
    QVERIFY(w.cboIncidentType->isVisible());
    QVERIFY(!w.cboView->isVisible());
    QVERIFY(w.chart(StatTab::OneYear)->hasModel());
    QCOMPARE(w.chart(StatTab::OneYear)->model().barCount(), 12);

    // March 2007 on the first tab covers 3/2007 ... 2/2008.
    w.cboFromYear->setCurrentText("2007");
    w.cboFromMonth->setCurrentIndex(2);
    ChartModel m = w.activeChart()->model();
    QCOMPARE(m.labels.first(), QString("3/2007"));
    QCOMPARE(m.labels.last(), QString("2/2008"));
    QCOMPARE(m.values.first(), 2);
    QCOMPARE(m.values.last(), 1);
    QCOMPARE(m.titleLines.last(), QString("(Total number of incidents = 3)  Starting March 2007"));

    // An incident type adds its title line on the first tab only.
    w.cboIncidentType->setCurrentIndex(IncidentTypeCodes().indexOf("7.3"));
    QCOMPARE(w.activeChart()->model().total(), 1);
    QVERIFY(w.activeChart()->model().titleLines.at(2).startsWith("Type of Error: "));

    w.tabs->setCurrentIndex(int(StatTab::NursingUnit));
    QVERIFY(!w.cboIncidentType->isVisible() && !w.cboView->isVisible());
    QVERIFY(w.chkShowAllDates->isVisible() && w.cboToYear->isVisible());
    w.chkShowAllDates->setChecked(true);
    QVERIFY(!w.cboFromYear->isVisible() && !w.cboToYear->isVisible());
    m = w.activeChart()->model();
    QCOMPARE(m.total(), 3); // not filtered by the first tab's type
    QCOMPARE(m.titleLines.last(), QString("(Total number of incidents = 3)"));
    QCOMPARE(m.values[3], 2);

    w.tabs->setCurrentIndex(int(StatTab::Outcome));
    QVERIFY(w.cboView->isVisible());
    w.cboView->setCurrentIndex(1);
    QCOMPARE(w.activeChart()->model().labels, (QStringList{"NO ERROR", "NO HARM", "HARM", "DEATH"}));

    // Back on the first tab "Show all Dates" is hidden and unchecked.
    w.tabs->setCurrentIndex(0);
    QVERIFY(!w.chkShowAllDates->isChecked());
    QVERIFY(!w.chkShowAllDates->isVisible());
}

// Hiding the period boxes ("Show all Dates", the first tab) leaves the check
// boxes where they were: a user who just ticked one finds it under the mouse.
void TestChartWindows::checkBoxesStayPut()
{
    Fixture fx;
    TfrmEventStatistics w(*fx.dm);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto at = [&](QWidget *c) {
        w.layout()->activate();
        QCoreApplication::processEvents();
        return c->mapTo(&w, QPoint(0, 0));
    };
    w.tabs->setCurrentIndex(int(StatTab::Types));
    const QPoint allDates = at(w.chkShowAllDates), blackWhite = at(w.chkBlackWhite);
    w.chkShowAllDates->setChecked(true);
    QVERIFY(!w.cboFromMonth->isVisible());
    QCOMPARE(at(w.chkShowAllDates), allDates);
    QCOMPARE(at(w.chkBlackWhite), blackWhite);
    for (int tab = 0; tab < w.tabs->count(); ++tab) {
        w.tabs->setCurrentIndex(tab);
        QCOMPARE(at(w.chkBlackWhite), blackWhite);
    }
}

void TestChartWindows::statisticsPeriodAndColours()
{
    Fixture fx;
    TfrmEventStatistics w(*fx.dm);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.tabs->setCurrentIndex(int(StatTab::Types));
    w.cboFromYear->setCurrentText("2008");
    w.cboToYear->setCurrentText("2007"); // before the from-year: reset
    QCOMPARE(w.cboToYear->currentText(), QString("2008"));
    w.cboFromYear->setCurrentText("2007");
    w.cboFromMonth->setCurrentIndex(0);
    w.cboToMonth->setCurrentIndex(11);
    w.cboToYear->setCurrentText("2008");
    ChartModel m = w.activeChart()->model();
    QCOMPARE(m.values[11], 1); // 12.4 in bar 12
    QCOMPARE(m.values[6], 1);
    QCOMPARE(m.titleLines.last(), QString("(Total number of incidents = 3)  From January 2007 To December 2008"));

    // The drawn bars take the palette; Black & White paints them white.
    ChartView *v = w.activeChart();
    QCOMPARE(barPixel(v, 11), QColor(192, 192, 192));
    QCOMPARE(barPixel(v, 0), QColor(0, 128, 0));
    w.chkBlackWhite->setChecked(true);
    QCOMPARE(v->model().legendBoxWidth, 0);
    QCOMPARE(barPixel(v, 11), QColor(Qt::white));
}

void TestChartWindows::issuesRedrawAndDrillDown()
{
    Fixture fx;
    TfrmIssue w(*fx.dm);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QString("Number of Incidents vs Possible Causes for: All issues"));
    QCOMPARE(w.chart()->model().values.mid(0, 2), (QVector<int>{2, 3}));
    QCOMPARE(w.chart()->toolTip(),
             QString("Click on the vertical bars to drill down on the details of each possible cause"));

    // Every keystroke of the AHFS box redraws.
    w.edtAHFS->setFocus();
    QTest::keyClick(w.edtAHFS, Qt::Key_4);
    QCOMPARE(w.counts().rows, 1);
    QCOMPARE(w.chart()->model().values.mid(0, 2), (QVector<int>{0, 3}));
    QTest::keyClick(w.edtAHFS, Qt::Key_0);
    QCOMPARE(w.counts().rows, 1);
    QTest::keyClick(w.edtAHFS, Qt::Key_1);
    QCOMPARE(w.counts().rows, 0);
    QCOMPARE(w.chart()->model().titleLines.at(3), QString("Severity: All      AHFS: 401"));
    // "08" matches the first analysis through its second product.
    w.edtAHFS->setText("08");
    QCOMPARE(w.chart()->model().values.mid(0, 2), (QVector<int>{2, 0}));
    w.edtAHFS->clear();
    QCOMPARE(w.counts().rows, 2);

    // A from-date after the to-date moves the to-date.
    const QDate to = w.filter().to;
    w.findChild<DateBox *>("edtFromDate")->setDate(to.addDays(3));
    QCOMPARE(w.filter().to, to.addDays(3));
    w.findChild<QPushButton *>("btnAllDates")->click();
    QCOMPARE(w.counts().rows, 2);

    int bars = 0;
    bool otherEnabled = true;
    QString caption;
    int total = -1;
    bool fits = false;
    TfrmIssue::setDrillDownHandler([&](TfrmPossibleCause &d) {
        // Placed, frame included, within the screen (the test screen is smaller than the window's size).
        const QRect screen = d.screen()->availableGeometry();
        fits = screen.contains(QRect(d.pos(), d.size().grownBy(AssumedWindowFrame())));
        bars = d.chart()->model().barCount();
        otherEnabled = d.btnOther->isEnabled();
        caption = d.windowTitle();
        total = d.chart()->model().titleLines.last().section('=', 1).remove(')').trimmed().toInt();
    });
    QTest::mouseClick(w.chart(), Qt::LeftButton, {}, w.chart()->barCentre(1));
    TfrmIssue::setDrillDownHandler({});
    QVERIFY(fits);
    QCOMPARE(bars, 7);
    QCOMPARE(caption, QString("Critical drug information missing"));
    QCOMPARE(total, 3);
    QVERIFY(!otherEnabled); // AQ16 never checked

    TfrmPossibleCause g1(*fx.dm, w.filter(), 0, 2, w.counts(), false);
    QVERIFY(!g1.btnOther->isEnabled());
    IssueCounts withOther = w.counts();
    withOther.answerSums[11] = 1;
    TfrmPossibleCause g1b(*fx.dm, w.filter(), 0, 3, withOther, true);
    QVERIFY(g1b.btnOther->isEnabled());
    QVERIFY(g1b.chkBlackWhite->isChecked());
    QVERIFY(!g1b.cboSeverity->isEnabled());
}

// Tab walks the Issues window's filters as they read: the first line (dates,
// All Dates, Black & White), then the second (severity, AHFS, sub-group).
void TestChartWindows::issuesFiltersTabLineByLine()
{
    Fixture fx;
    TfrmIssue w(*fx.dm);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.findChild<QPushButton *>("btnAllDates")->setFocus();
    QStringList walked;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(walked, (QStringList{"chkBlackWhite", "cboSeverity", "edtAHFS", "cboSubGroup"}));
}

// Each chart window at its smallest size: every control and button inside
// the window, and the chart it leaves laid out with its legend inside the
// chart and a plot high enough to read.
void TestChartWindows::chartsReadableAtTheSmallestSize()
{
    Fixture fx;
    auto check = [](QWidget &w, ChartView *chart, const char *what) {
        w.resize(w.minimumSize());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
        QCOMPARE(w.size(), w.minimumSize());
        for (QWidget *c : w.findChildren<QWidget *>()) {
            if (!c->isVisible() || c->window() != &w)
                continue;
            const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
            QVERIFY2(w.rect().contains(r), qPrintable(QString("%1: %2 outside").arg(what, c->objectName())));
        }
        const ChartGeometry g = chart->chartGeometry();
        QVERIFY2(g.plot.height() >= kChartMinPlotHeight,
                 qPrintable(QString("%1: plot %2 high in a chart of %3").arg(what).arg(g.plot.height())
                                .arg(chart->height())));
        QVERIFY2(g.legendItems.isEmpty() || QRectF(chart->rect()).contains(g.legendFrame()), what);
        // The buttons reached by their accelerators, each letter once.
        const auto keys = Mnemonics(&w);
        for (const char *key : {"P", "C"})
            QVERIFY2(keys.value(QChar::fromLatin1(key[0])).size() == 1, qPrintable(QString("%1: Alt+%2").arg(what, key)));
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            QVERIFY2(it.value().size() == 1, qPrintable(QString("%1: %2").arg(what, it.value().join(", "))));
        w.hide();
    };
    TfrmEventStatistics stats(*fx.dm);
    for (int tab = 0; tab < 5; ++tab) {
        stats.tabs->setCurrentIndex(tab);
        check(stats, stats.activeChart(), kStatTabCaptions[tab]);
    }
    TfrmIssue issues(*fx.dm);
    check(issues, issues.chart(), "Issues");
    TfrmPossibleCause drillDown(*fx.dm, issues.filter(), 1, 3, issues.counts(), false);
    check(drillDown, drillDown.chart(), "Possible Causes");
    QCOMPARE(Mnemonics(&drillDown).value('O'), QStringList{drillDown.btnOther->text()});
}

// The drill-down shows the Issues window's filters but none of them takes
// the focus: tabbing through the window reaches only what can be used.
void TestChartWindows::drillDownFiltersTakeNoFocus()
{
    Fixture fx;
    IssueFilter f;
    f.from = QDate(2007, 1, 1);
    f.to = QDate(2008, 12, 31);
    f.severity = "All";
    f.ahfs = "08";
    IssueCounts counts;
    counts.answerSums[11] = 1;
    TfrmPossibleCause d(*fx.dm, f, 0, 1, counts, false);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    const QList<QWidget *> filters{d.findChild<DateBox *>("edtFromDate"), d.findChild<DateBox *>("edtToDate"),
                                   d.edtAHFS, d.cboSeverity, d.cboSubGroup};
    QVERIFY(!filters.contains(nullptr));
    QSet<QWidget *> reached;
    for (int i = 0; i < 8; ++i) {
        QWidget *w = QApplication::focusWidget();
        QVERIFY(w);
        // A date box takes the focus in its inner text box.
        for (QWidget *f : filters)
            QVERIFY2(f != w && !f->isAncestorOf(w), qPrintable(f->objectName()));
        reached << w;
        QTest::keyClick(w, Qt::Key_Tab);
    }
    QVERIFY(reached.contains(d.chkBlackWhite));
    QVERIFY(reached.contains(d.btnOther));
    QCOMPARE(d.edtAHFS->text(), QString("08"));
}

void TestChartWindows::printTwiceAndAfterPdf()
{
    Fixture fx;
    SetOpenSavedChartPdf(false);
    ChartModel m;
    m.titleLines << "General Hospital" << "Number of Incidents vs Incident Types";
    m.labels << "1" << "2";
    m.values << 4 << 7;
    m.legendLines << " 1: Dose Omission" << " 2: Incorrect Dose";

    PreviewSeen first, second, third;
    watchPreview(first);
    PrintChart(m);
    QVERIFY(first.seen);
    QCOMPARE(first.title, QString("Tolvane Graph Preview"));
    QVERIFY(first.doc.setup.landscape);
    QCOMPARE(first.doc.pageCount(), 1);
    watchPreview(second);
    PrintChart(m);
    QVERIFY(second.seen);
    QCOMPARE(second.doc.pages.first().items.size(), first.doc.pages.first().items.size());
    QCOMPARE(second.doc.pages.first().itemsTagged("chart", ReportItemKind::Drawing).size(), 1);

    QTemporaryDir dir;
    const QString pdf = dir.filePath("chart.pdf");
    QVERIFY(SaveChartAsPdf(m, pdf));
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(text.contains("General Hospital"), qPrintable(text + QString::fromUtf8(p.readAllStandardError()) + QString::number(QFileInfo(pdf).size())));
    QVERIFY(text.contains("Number of Incidents vs Incident Types"));
    QVERIFY(text.contains("Dose Omission"));

    // Printing after a PDF save goes to the preview again.
    watchPreview(third);
    PrintChart(m);
    QVERIFY(third.seen);
    QVERIFY(fx.messages.shown.isEmpty());
}

void TestChartWindows::pdfRefusedWhileOpen()
{
    RecordingMessages messages;
    SetOpenSavedChartPdf(false);
    ChartModel m;
    m.values << 1;
    m.labels << "1";
    QTemporaryDir dir;
    const QString pdf = dir.filePath("held.pdf");
    {
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("held");
    }
    const int fd = ::open(QFile::encodeName(pdf).constData(), O_RDWR);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    QVERIFY(!SaveChartAsPdf(m, pdf));
    QCOMPARE(messages.texts(),
             QStringList{"The PDF file is alreay open. Close PDF reader or choose another filename."});
    {
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("held"));
    }
    ::close(fd);
    QVERIFY(SaveChartAsPdf(m, pdf));
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.read(5).startsWith("%PDF"));

    // An unwritable folder: the file error, nothing written.
    messages.shown.clear();
    QVERIFY(!SaveChartAsPdf(m, dir.filePath("missing/x.pdf")));
    QCOMPARE(messages.shown.size(), 1);
}

void TestChartWindows::pictureFiles()
{
    RecordingMessages messages;
    ChartModel m;
    m.titleLines << "General Hospital" << "Number of Incidents vs Nursing Unit Types";
    for (int i = 0; i < 15; ++i) {
        m.labels << QString::number(i + 1);
        m.values << i + 1;
        m.legendLines << QString("%1: unit").arg(i + 1);
    }
    m.leftAxisTitle = "Number of Incidents";
    const QSize size(900, 560);
    QTemporaryDir dir;

    // Bare names get the dialog's extension; the dialogs carry their filters
    // and default names.
    SetNextPickedNames({dir.filePath("pic"), dir.filePath("meta"), dir.filePath("vector.svg")});
    QVERIFY(SaveChartAsBmp(m, size));
    QVERIFY(SaveChartAsWmf(m, size));
    QVERIFY(SaveChartAsWmf(m, size));
    QVERIFY(PickerLog().at(0).endsWith("BMP Format|*.BMP"));
    QVERIFY(PickerLog().at(1).endsWith("Metafile Format|*.WMF|SVG (*.svg)|*.svg"));

    QImage bmp(dir.filePath("pic.BMP"));
    QCOMPARE(bmp.size(), size);
    // Fifteen bars use the fifteen palette colours.
    ChartView view(ChartView::MenuWording::Statistics);
    view.resize(size);
    view.setModel(m);
    const ChartGeometry g = LayoutChart(m, QRectF(QPointF(0, 0), QSizeF(size)));
    for (int i = 0; i < 15; ++i) {
        const QPoint c = g.bars.at(i).center().toPoint();
        QCOMPARE(bmp.pixelColor(c), ChartPaletteColor(i));
    }

    QFile svg(dir.filePath("vector.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray svgText = svg.readAll();
    QVERIFY(svgText.contains("Number of Incidents vs Nursing Unit Types"));

    // The metafile, read by a real reader.
    const QString wmf = dir.filePath("meta.WMF");
    QVERIFY(QFile::exists(wmf));
    QProcess p;
    const QString out = dir.filePath("meta.svg");
    p.start("wmf2svg", {"-o", out, wmf});
    QVERIFY2(p.waitForFinished(30000), "wmf2svg did not finish");
    QCOMPARE(p.exitCode(), 0);
    QFile conv(out);
    QVERIFY(conv.open(QIODevice::ReadOnly));
    const QString converted = QString::fromUtf8(conv.readAll());
    QVERIFY2(converted.contains("Number of Incidents vs Nursing Unit Types"), qPrintable(converted.left(2000)));
    QVERIFY(converted.contains("General Hospital"));
    QVERIFY(converted.count("<rect") + converted.count("<polygon") + converted.count("<path") >= 15);
    QVERIFY(messages.shown.isEmpty());

    // Copy puts a bitmap (and, for the Analyzer windows, an SVG drawing) on
    // the clipboard.
    CopyChart(m, size, true);
    const QMimeData *data = QApplication::clipboard()->mimeData();
    QVERIFY(data->hasImage());
    QVERIFY(data->data("image/svg+xml").contains("General Hospital"));
}

// Each dialog writes its own format whatever extension the user typed: a
// name ending in another format's extension keeps it and gets the dialog's
// added, so no file holds bytes its name does not announce.
void TestChartWindows::pictureBytesFollowTheDialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("magic");
    const QByteArray bmp("BM"), wmf("\xd7\xcd\xc6\x9a", 4), svg("<?xml"), pdf("%PDF");
    QTest::newRow("bmp: png name") << "bmp" << "chart.png" << "chart.png.BMP" << bmp;
    QTest::newRow("bmp: wmf name") << "bmp" << "chart.wmf" << "chart.wmf.BMP" << bmp;
    QTest::newRow("bmp: own extension, any case") << "bmp" << "Chart.Bmp" << "Chart.Bmp" << bmp;
    QTest::newRow("bmp: bare name") << "bmp" << "pic" << "pic.BMP" << bmp;
    QTest::newRow("wmf: png name") << "wmf" << "chart.png" << "chart.png.WMF" << wmf;
    QTest::newRow("wmf: bmp name") << "wmf" << "chart.bmp" << "chart.bmp.WMF" << wmf;
    QTest::newRow("wmf: own extension") << "wmf" << "chart.wmf" << "chart.wmf" << wmf;
    QTest::newRow("wmf: svg chosen") << "wmf" << "vector.SVG" << "vector.SVG" << svg;
    QTest::newRow("pdf: png name") << "pdf" << "chart.png" << "chart.png.PDF" << pdf;
    QTest::newRow("pdf: bare name") << "pdf" << "chart" << "chart.PDF" << pdf;
}

void TestChartWindows::pictureBytesFollowTheDialog()
{
    QFETCH(QString, dialog);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QByteArray, magic);
    RecordingMessages messages;
    SetOpenSavedChartPdf(false);
    ChartModel m;
    m.titleLines << "General Hospital";
    m.labels << "1" << "2";
    m.values << 3 << 5;
    QTemporaryDir dir;
    SetNextPickedNames({dir.filePath(typed)});
    const QSize size(640, 400);
    if (dialog == "bmp")
        QVERIFY(SaveChartAsBmp(m, size));
    else if (dialog == "wmf")
        QVERIFY(SaveChartAsWmf(m, size));
    else
        QVERIFY(SaveChartAsPdfAsked(m));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
    QFile f(dir.filePath(written));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.read(magic.size()), magic);
    if (dialog == "bmp")
        QCOMPARE(QImage(dir.filePath(written), "BMP").size(), size);
    QVERIFY(messages.shown.isEmpty());
}

// A PDF that no program opens: the user learns that it was saved, where,
// and that nothing was found to show it.
void TestChartWindows::pdfWithoutViewerSaysWhereItIs()
{
    RecordingMessages messages;
    ChartModel m;
    m.labels << "1";
    m.values << 2;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("stats.pdf");
    QString opened;
    SetOpenSavedChartPdf(true);
    SetChartPdfOpener([&](const QString &path) {
        opened = path;
        return false;
    });
    QVERIFY(SaveChartAsPdf(m, pdf));
    QCOMPARE(opened, QFileInfo(pdf).absoluteFilePath());
    QVERIFY(QFileInfo(pdf).size() > 0);
    QCOMPARE(messages.texts().size(), 1);
    const QString text = messages.texts().first();
    QVERIFY2(text.contains("saved") && text.contains(QDir::toNativeSeparators(pdf)), qPrintable(text));
    QVERIFY2(text.contains("No program to show PDF files was found"), qPrintable(text));
    QVERIFY(!text.contains("Acrobat"));

    // A viewer that opens it: nothing to say.
    messages.shown.clear();
    SetChartPdfOpener([](const QString &) { return true; });
    QVERIFY(SaveChartAsPdf(m, pdf));
    QVERIFY(messages.shown.isEmpty());
    SetChartPdfOpener({});
    SetOpenSavedChartPdf(false);
}

// The printer setup chosen for the chart page is where the next chart print
// starts; a report without a kept setup starts from the system's default.
void TestChartWindows::chartPrinterSetupKept()
{
    RecordingMessages messages;
    QTemporaryDir dir;
    ChartModel m;
    m.titleLines << "General Hospital";
    m.labels << "1" << "2";
    m.values << 4 << 7;
    struct Seen {
        QString file;
        QPageSize::PageSizeId paper = QPageSize::Custom;
        QPageLayout::Orientation orientation = QPageLayout::Landscape;
        int copies = 0;
        QPrinter::ColorMode color = QPrinter::Color;
    };
    QVector<Seen> seen;
    TfrmReportPreview::setPrintDialogStandIn([&](QPrinter &p) {
        seen.push_back({p.outputFileName(), p.pageLayout().pageSize().id(), p.pageLayout().orientation(),
                        p.copyCount(), p.colorMode()});
        if (seen.size() == 1) { // the user's choice at the first print
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(dir.filePath("first.pdf"));
            p.setPageSize(QPageSize(QPageSize::A5));
            p.setPageOrientation(QPageLayout::Portrait);
            p.setCopyCount(2);
            p.setColorMode(QPrinter::GrayScale);
        }
        if (p.outputFileName().isEmpty()) { // no printer here: a file
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(dir.filePath(QStringLiteral("print%1.pdf").arg(seen.size())));
        }
        return true;
    });
    for (int i = 0; i < 2; ++i) {
        bool done = false;
        printFromPreview(done);
        PrintChart(m);
        QVERIFY(done);
    }
    bool done = false;
    printFromPreview(done);
    ShowReportPreview(BuildChartPage(m), "Other report");
    QVERIFY(done);
    TfrmReportPreview::setPrintDialogStandIn({});

    QCOMPARE(seen.size(), 3);
    QVERIFY(QFileInfo(dir.filePath("first.pdf")).size() > 0);
    const Seen &second = seen.at(1);
    QCOMPARE(second.file, dir.filePath("first.pdf"));
    QCOMPARE(second.paper, QPageSize::A5);
    QCOMPARE(second.orientation, QPageLayout::Portrait);
    QCOMPARE(second.copies, 2);
    QCOMPARE(second.color, QPrinter::GrayScale);
    // Not kept for a page that does not keep it.
    QVERIFY(seen.at(2).paper != QPageSize::A5);
    QCOMPARE(seen.at(2).orientation, QPageLayout::Landscape);
    QVERIFY(seen.at(2).file != dir.filePath("first.pdf"));
    QVERIFY2(messages.shown.isEmpty(), qPrintable(messages.texts().join('\n')));
}

QTEST_MAIN(TestChartWindows)
#include "tst_chart_windows.moc"
