// Printing from the report preview through a printer writing PDF, read back
// with poppler's tools: the pages the print dialog's range chose, printed
// once (the print system's own copy of the range taken off the job); pages
// laid out for Letter fitted to A4 paper with their margins; and pages with
// the logo that stay text after the print system's PostScript filter.

#include "TestSupport.h"

#include "reports/core/ReportLayout.h"
#include "reports/core/repBlank.h"
#include "reports/gui/FReportPreview.h"
#include "reports/gui/ReportPrinting.h"
#include "statistics/core/ChartPage.h"

#include <QPageRanges>
#include <QPrintEngine>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr auto kJobOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// A print engine writing PDF that also keeps the job options a CUPS printer
// sends to the print system, as CUPS's own engine does: the print dialog's
// "Pages" box puts its range there as "page-ranges".
class JobOptionsEngine : public QPrintEngine {
public:
    explicit JobOptionsEngine(QPrintEngine *pdf) : m_pdf(pdf) {}
    void setProperty(PrintEnginePropertyKey key, const QVariant &value) override
    {
        if (key == kJobOptions)
            options = value.toStringList();
        else
            m_pdf->setProperty(key, value);
    }
    QVariant property(PrintEnginePropertyKey key) const override
    {
        return key == kJobOptions ? QVariant(options) : m_pdf->property(key);
    }
    bool newPage() override { return m_pdf->newPage(); }
    bool abort() override { return m_pdf->abort(); }
    int metric(QPaintDevice::PaintDeviceMetric m) const override { return m_pdf->metric(m); }
    QPrinter::PrinterState printerState() const override { return m_pdf->printerState(); }

    QStringList options;

private:
    QPrintEngine *m_pdf;
};

class JobOptionsPrinter : public QPrinter {
public:
    JobOptionsPrinter(QPrinter &pdf, JobOptionsEngine &engine) { setEngines(&engine, pdf.paintEngine()); }
};

// The printer of one job: PDF into a file, with CUPS-like job options.
struct Job {
    explicit Job(const QString &file) : pdf(QPrinter::HighResolution), engine(pdfEngine(pdf, file)), printer(pdf, engine)
    {
    }
    static QPrintEngine *pdfEngine(QPrinter &pdf, const QString &file)
    {
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(file);
        pdf.setPageSize(QPageSize(QPageSize::Letter));
        return pdf.printEngine();
    }
    QPrinter pdf;
    JobOptionsEngine engine;
    JobOptionsPrinter printer;
};

// A report of n pages, each saying which it is, with "Page i of n" at the
// right margin.
ReportDocument sheets(int n)
{
    ReportDocument doc;
    const QRectF body = doc.setup.bodyRectMm();
    for (int i = 1; i <= n; ++i) {
        ReportPage page;
        ReportItem t;
        t.font = ReportFont(12);
        t.rect = QRectF(body.left(), body.top() + 20, 80, 8);
        t.text = QStringLiteral("Sheet %1").arg(i);
        page.items << t;
        t.rect = QRectF(body.right() - 50, body.top(), 50, 6);
        t.alignment = Qt::AlignRight | Qt::AlignTop;
        t.text = QStringLiteral("Page %1 of %2").arg(i).arg(n);
        page.items << t;
        doc.pages << page;
    }
    return doc;
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The "Sheet n" numbers of a PDF's pages, in order.
QList<int> sheetsPrinted(const QString &pdf)
{
    QList<int> out;
    const QString text = run("pdftotext", {"-layout", pdf, "-"});
    for (const QString &page : text.split(QLatin1Char('\f'), Qt::SkipEmptyParts)) {
        const int at = page.indexOf("Sheet ");
        if (at >= 0)
            out << page.mid(at + 6).section(QRegularExpression("\\s"), 0, 0).toInt();
    }
    return out;
}

// The ink of a PDF's first page: how far, in millimetres, the leftmost and
// rightmost dark pixels are from the paper's left and right edges, and the
// paper's width.
struct Ink {
    qreal left = -1, right = -1, paperWidth = 0;
};
Ink inkOf(const QString &pdf, const QString &dir)
{
    Ink ink;
    const QString base = QDir(dir).filePath("ink");
    run("pdftoppm", {"-r", "150", "-gray", "-singlefile", "-f", "1", "-l", "1", pdf, base});
    const QImage img(base + ".pgm");
    if (img.isNull())
        return ink;
    int minX = img.width(), maxX = -1;
    for (int y = 0; y < img.height(); ++y) {
        const uchar *line = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x)
            if (line[x] < 160) {
                minX = qMin(minX, x);
                maxX = qMax(maxX, x);
            }
    }
    const qreal mmPerPx = 25.4 / 150;
    ink.paperWidth = img.width() * mmPerPx;
    if (maxX >= 0) {
        ink.left = minX * mmPerPx;
        ink.right = (img.width() - 1 - maxX) * mmPerPx;
    }
    return ink;
}

} // namespace

class TestReportPrinting : public QObject {
    Q_OBJECT
private slots:
    void rangePickedOnce_data();
    void rangePickedOnce();
    void rangeOutsideReportSaysSo();
    void fittedToThePrintersPaper_data();
    void fittedToThePrintersPaper();
    void logoPagesStayText();
};

// Every way the dialog states a range picks the pages once, in the program:
// the print system's copy of the range goes, its other options stay.
void TestReportPrinting::rangePickedOnce_data()
{
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("Pages: 2 of 2") << 2 << "pages" << "2" << 0 << QList<int>{} << QList<int>{2};
    QTest::newRow("Pages: 2-3 of 4") << 4 << "pages" << "2-3" << 0 << QList<int>{} << QList<int>{2, 3};
    QTest::newRow("Pages: 1,3-4 of 4") << 4 << "pages" << "1,3-4" << 0 << QList<int>{} << QList<int>{1, 3, 4};
    QTest::newRow("Pages past the end: 3-9 of 4") << 4 << "pages" << "3-9" << 0 << QList<int>{} << QList<int>{3, 4};
    QTest::newRow("from 2 to 3 of 4") << 4 << "fromTo" << "2-3" << 0 << QList<int>{} << QList<int>{2, 3};
    QTest::newRow("all of 3") << 3 << "all" << "" << 1 << QList<int>{} << QList<int>{1, 2, 3};
    QTest::newRow("current page 3 of 4") << 4 << "current" << "" << 2 << QList<int>{} << QList<int>{3};
    QTest::newRow("selection 1 and 4 of 4") << 4 << "selection" << "" << 1 << QList<int>{0, 3} << QList<int>{1, 4};
    QTest::newRow("selection of none: the page shown") << 4 << "selection" << "" << 1 << QList<int>{} << QList<int>{2};
}

void TestReportPrinting::rangePickedOnce()
{
    QFETCH(int, pageCount);
    QFETCH(QString, kind);
    QFETCH(QString, range);
    QFETCH(int, current);
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, expected);
    RecordingMessages messages;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("job.pdf");
    Job job(pdf);
    QPrinter &printer = job.printer;
    // The printer as the print dialog leaves it.
    job.engine.options = QStringList{"sides", "one-sided"};
    if (kind == "pages") {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setPageRanges(QPageRanges::fromString(range));
        job.engine.options << "page-ranges" << range;
    } else if (kind == "fromTo") {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(range.section('-', 0, 0).toInt(), range.section('-', 1, 1).toInt());
    } else if (kind == "current") {
        printer.setPrintRange(QPrinter::CurrentPage);
    } else if (kind == "selection") {
        printer.setPrintRange(QPrinter::Selection);
    }

    TfrmReportPreview preview(sheets(pageCount), "Test");
    preview.setCurrentPage(current);
    preview.selectPages(QVector<int>(selected.begin(), selected.end()));
    QVERIFY(preview.printTo(printer));
    QVERIFY2(messages.shown.isEmpty(), qPrintable(messages.texts().join('\n')));
    QCOMPARE(sheetsPrinted(pdf), expected);
    QCOMPARE(job.engine.options, (QStringList{"sides", "one-sided"}));
}

// A range that names no page of the report prints nothing and says why,
// instead of sending an empty job.
void TestReportPrinting::rangeOutsideReportSaysSo()
{
    RecordingMessages messages;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("none.pdf");
    Job job(pdf);
    job.printer.setPrintRange(QPrinter::PageRange);
    job.printer.setPageRanges(QPageRanges::fromString("5-6"));
    TfrmReportPreview preview(sheets(2), "Test");
    QVERIFY(!preview.printTo(job.printer));
    QCOMPARE(messages.texts().size(), 1);
    QVERIFY2(messages.texts().first().contains("2 pages"), qPrintable(messages.texts().first()));
    QVERIFY(!QFile::exists(pdf));
}

// Pages laid out for Letter on a printer whose paper is A4: shrunk to keep
// their margins inside the paper, centred across it; on Letter as laid out.
void TestReportPrinting::fittedToThePrintersPaper_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("paper");
    QTest::addColumn<qreal>("paperWidthMm");
    QTest::addColumn<qreal>("centredWithinMm"); // left and right margins alike to this; < 0: not checked
    QTest::newRow("blank form on A4") << "blank" << int(QPageSize::A4) << 210.0 << 1.0;
    QTest::newRow("page numbers on A4") << "sheets" << int(QPageSize::A4) << 210.0 << -1.0;
    QTest::newRow("chart page on A4") << "chart" << int(QPageSize::A4) << 297.0 << 6.0;
    QTest::newRow("blank form on Letter") << "blank" << int(QPageSize::Letter) << 215.9 << 1.0;
    QTest::newRow("chart page on Letter") << "chart" << int(QPageSize::Letter) << 279.4 << 6.0;
}

void TestReportPrinting::fittedToThePrintersPaper()
{
    QFETCH(QString, report);
    QFETCH(int, paper);
    QFETCH(qreal, paperWidthMm);
    QFETCH(qreal, centredWithinMm);
    RecordingMessages messages;
    ReportDocument doc;
    if (report == "blank") {
        doc = repBlank::Build();
    } else if (report == "sheets") {
        doc = sheets(1);
    } else {
        ChartModel m;
        m.titleLines << "General Hospital" << "Number of Incidents vs Incident Types";
        m.labels << "1" << "2" << "3";
        m.values << 4 << 7 << 2;
        m.legendLines << " 1: Dose Omission" << " 2: Incorrect Dose" << " 3: Incorrect Strength/Concentration";
        doc = BuildChartPage(m);
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath("paper.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::PageSizeId(paper)));
    printer.setPageOrientation(doc.setup.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    TfrmReportPreview preview(doc, "Test");
    QVERIFY(preview.printTo(printer));
    QVERIFY(messages.shown.isEmpty());

    const Ink ink = inkOf(pdf, dir.path());
    QVERIFY2(qAbs(ink.paperWidth - paperWidthMm) < 1.0, qPrintable(QString::number(ink.paperWidth)));
    const QString where = QStringLiteral("left %1 mm, right %2 mm").arg(ink.left).arg(ink.right);
    // The page's own margins (6.35 mm), to a pixel and the frame's pen.
    QVERIFY2(ink.right >= 5.8, qPrintable(where));
    QVERIFY2(ink.left >= 5.8, qPrintable(where));
    if (centredWithinMm >= 0)
        QVERIFY2(qAbs(ink.left - ink.right) < centredWithinMm, qPrintable(where));
    const QString text = run("pdftotext", {"-layout", pdf, "-"});
    if (report == "sheets")
        QVERIFY(text.contains("Page 1 of 1"));
}

// The logo has no transparency: the print system's PostScript filter turns
// a page with a transparent picture into one picture, so printed pages with
// the logo must keep their text (fonts and glyphs, not pixels) through it.
void TestReportPrinting::logoPagesStayText()
{
    RecordingMessages messages;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("blank.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    const ReportDocument doc = repBlank::Build();
    QCOMPARE(doc.pages.first().itemsTagged("logo", ReportItemKind::Image).size(), 1);
    TfrmReportPreview preview(doc, "Test");
    QVERIFY(preview.printTo(printer));

    const QString own = run("pdftotext", {"-layout", pdf, "-"});
    QVERIFY2(own.contains("Medication Incident Detail Report") && own.contains("Signature :"), qPrintable(own.left(400)));

    // What the print system does with the job on its way to a PostScript
    // printer (and, through Ghostscript, to a PDF printer): a page it has
    // turned into a picture has no fonts left.
    const QString ps = dir.filePath("job.ps"), back = dir.filePath("printed.pdf");
    QCOMPARE(run("pdftops", {pdf, ps}), QString());
    QCOMPARE(run("ps2pdf", {ps, back}), QString());
    const QStringList fonts = run("pdffonts", {back}).split('\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY2(fonts.size() >= 2, qPrintable(fonts.join('\n')));
}

QTEST_MAIN(TestReportPrinting)
#include "tst_report_printing.moc"
