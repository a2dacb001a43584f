// The report engine: pages and "Page n of m", keeping bands together, new
// pages on request, splitting bands taller than a page, wrapping long words,
// the summary on the last page, and the PDF file with its failures.

#include "TestSupport.h"

#include "reports/core/ReportLayout.h"
#include "reports/core/ReportPdf.h"
#include "reports/core/repBlank.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// A layout with a one-line page header that prints the page number.
ReportLayout numberedLayout()
{
    ReportLayout lay{PageSetup{}};
    // The header function is kept in the layout and runs after this function has returned, so it
    // takes the width by value; a reference to the local would no longer be valid.
    const qreal w = lay.bodyWidth();
    lay.setPageHeader([w](const PageContext &c) {
        ReportBand b(w);
        b.addText(0, 0, w, PageNumberText(c), ReportFont(9), QStringLiteral("pageNumber"));
        // Fixes the header at 10 mm whatever the font's height. The page counts in these tests
        // rest on the 266.7 - 10 = 256.7 mm that remain for bands.
        b.setMinimumHeight(10);
        return b;
    });
    return lay;
}

// Makes a band whose height is known: the text is one short line and the minimum height does the
// rest. The name is both the printed text and the group, so it should be different for each band
// that pagesOfGroups has to tell apart.
ReportBand block(qreal width, qreal height, const QString &name)
{
    ReportBand b(width);
    b.addText(0, 0, width, name, ReportFont(9), QStringLiteral("name"));
    b.setMinimumHeight(height);
    b.setGroup(name);
    return b;
}

// Pages on which each group's items lie.
QMap<QString, QSet<int>> pagesOfGroups(const ReportDocument &doc)
{
    // Items without a group, such as the page number in the header, are skipped. A band that
    // wasn't printed has no entry, and looking it up gives an empty set, which matches no expected
    // page.
    QMap<QString, QSet<int>> m;
    for (int p = 0; p < doc.pageCount(); ++p)
        for (const auto &it : doc.pages.at(p).items)
            if (!it.group.isEmpty())
                m[it.group].insert(p);
    return m;
}

} // namespace

// Each test builds its own layout and the class has no fields, so the tests don't depend on their
// order.
class TestReportEngine : public QObject {
    Q_OBJECT
private slots:
    void pageNumbersKnowThePageCount();
    void bandsStayTogetherOrStartNewPages_data();
    void bandsStayTogetherOrStartNewPages();
    void tallBandSplitsBetweenLines();
    void wrappingKeepsEveryCharacterWithinWidth_data();
    void wrappingKeepsEveryCharacterWithinWidth();
    void summaryFollowsLastBand();
    void emptyReportHasOnePage();
    void blankFormIsOnePageWithEveryLabel();
    void pdfReadsBack();
    void pdfFailuresGiveMessages_data();
    void pdfFailuresGiveMessages();
};

// Two bands of 100 mm fit into 256.7 mm and a third doesn't, so seven bands need four pages, the
// last with one band. Page 1 must already say "of 4", which is only known once all bands are
// placed.
void TestReportEngine::pageNumbersKnowThePageCount()
{
    ReportLayout lay = numberedLayout();
    for (int i = 0; i < 7; ++i)
        lay.addBand(block(lay.bodyWidth(), 100, QString::number(i))); // two per page
    const ReportDocument doc = lay.build();
    QCOMPARE(doc.pageCount(), 4);
    for (int p = 0; p < 4; ++p)
        QCOMPARE(doc.pages.at(p).itemsTagged("pageNumber").value(0)->text, QStringLiteral("Page %1 of 4").arg(p + 1));
}

void TestReportEngine::bandsStayTogetherOrStartNewPages_data()
{
    QTest::addColumn<QList<qreal>>("heights");
    QTest::addColumn<bool>("newPage");
    QTest::addColumn<QList<int>>("expectedPages"); // page of each band
    // Body height is 266.7 mm less the 10 mm header.
    QTest::newRow("fits together") << QList<qreal>{80, 80, 80} << false << QList<int>{0, 0, 0};
    // Three bands need 300 mm but only 256.7 are there. The third would have 56.7 mm left and
    // moves whole instead of being cut.
    QTest::newRow("third moves whole") << QList<qreal>{100, 100, 100} << false << QList<int>{0, 0, 1};
    // The first band asks for a new page too and is still expected on page 0, so the request adds
    // no empty page at the start.
    QTest::newRow("new page each") << QList<qreal>{20, 20, 20} << true << QList<int>{0, 1, 2};
    // 200 + 60 = 260 mm is just too much, so the second band moves on. The third follows it on the
    // new page and doesn't go back to fill the space left on the first.
    QTest::newRow("small after big") << QList<qreal>{200, 60, 40} << false << QList<int>{0, 1, 1};
}

void TestReportEngine::bandsStayTogetherOrStartNewPages()
{
    QFETCH(QList<qreal>, heights);
    QFETCH(bool, newPage);
    QFETCH(QList<int>, expectedPages);
    ReportLayout lay = numberedLayout();
    for (int i = 0; i < heights.size(); ++i) {
        ReportBand b = block(lay.bodyWidth(), heights[i], QString::number(i));
        b.newPageBefore = newPage;
        lay.addBand(b);
    }
    const ReportDocument doc = lay.build();
    const auto groups = pagesOfGroups(doc);
    // Comparing with a set of one page checks two things: the band is on the right page and has no
    // part on another.
    for (int i = 0; i < heights.size(); ++i)
        QCOMPARE(groups.value(QString::number(i)), QSet<int>{expectedPages[i]});
    // The last band lies on the last page, so an additional empty page at the end would fail here.
    QCOMPARE(doc.pageCount(), expectedPages.last() + 1);
}

// A band may be cut only when it is taller than a page, and then only between lines of text. The
// band before it takes 200 mm, so the first page has 56.7 mm left and two pages offer 313.4 mm.
// The 150 lines need a third page as soon as a line is higher than about 2.1 mm.
void TestReportEngine::tallBandSplitsBetweenLines()
{
    ReportLayout lay = numberedLayout();
    const qreal w = lay.bodyWidth();
    ReportBand b(w);
    QStringList lines;
    for (int i = 0; i < 150; ++i)
        lines << QStringLiteral("line %1").arg(i);
    b.addText(10, 0, w - 10, lines.join('\n'), ReportFont(9), QStringLiteral("memo"));
    // The box takes its height from the band, so it has to be added after the text; before that
    // the band has no such height yet.
    b.addBox(QRectF(0, 0, w, b.height()), 0.3); // a frame around everything, cut with the band
    lay.addBand(block(w, 200, QStringLiteral("first")));
    lay.addBand(b);
    const ReportDocument doc = lay.build();
    QVERIFY(doc.pageCount() >= 3);
    // Every line once, in order, and none across the bottom margin.
    QStringList seen;
    const qreal bottom = doc.setup.bodyRectMm().bottom();
    for (const auto &page : doc.pages)
        for (const auto *it : page.itemsTagged("memo")) {
            // Collected page by page, so the comparison with lines below finds a line that is
            // lost, printed twice or out of order at a page break.
            seen << it->text;
            QVERIFY2(it->rect.bottom() <= bottom + 0.01, qPrintable(it->text));
        }
    QCOMPARE(seen, lines);
    for (const auto &page : doc.pages)
        for (const auto &it : page.items)
            if (it.kind == ReportItemKind::Box)
                QVERIFY(it.rect.bottom() <= bottom + 0.01);
    // The first band kept its page; the tall one began under it.
    QCOMPARE(doc.pages.at(0).itemsTagged("memo").value(0)->text, QStringLiteral("line 0"));
}

void TestReportEngine::wrappingKeepsEveryCharacterWithinWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("width");
    QTest::newRow("words") << QStringLiteral("The patient received the wrong dose of the ordered medication. ").repeated(20)
                           << 120.0;
    // There is no blank to break at, so the word itself has to be divided.
    QTest::newRow("one long word") << QString(900, QLatin1Char('W')) << 80.0;
    QTest::newRow("words and long words")
        << (QStringLiteral("dose ") + QString(300, QLatin1Char('x')) + QStringLiteral(" given ")).repeated(10) << 60.0;
    // Covers a Windows line end, which counts as one break, and an empty line between two breaks.
    QTest::newRow("line breaks") << QStringLiteral("first\r\nsecond\n\nfourth") << 100.0;
    // Not even one letter fits. Wrapping must still come to an end, with a letter on each line.
    QTest::newRow("narrower than a letter") << QStringLiteral("abc") << 0.5;
}

void TestReportEngine::wrappingKeepsEveryCharacterWithinWidth()
{
    QFETCH(QString, text);
    QFETCH(qreal, width);
    const QFont f = ReportFont(8.5);
    const QStringList lines = TextMeasure::wrap(text, f, width);
    QString joined;
    for (const QString &l : lines) {
        // A single letter can't be divided, so a line of one character may be wider than allowed.
        // Each longer line has to keep to the width.
        if (l.size() > 1)
            QVERIFY2(TextMeasure::width(l, f) <= width + 0.01, qPrintable(l.left(40)));
        joined += l;
    }
    // Blanks and line breaks may disappear where a line ends, so all white space is removed from
    // both texts. The comparison then covers the other characters and their order.
    auto squeeze = [](QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s"))); };
    QCOMPARE(squeeze(joined), squeeze(text));
}

// The big band leaves 256.7 - 240 = 16.7 mm, too little for the summary's 30 mm. It has to move to
// a second page, which gets its own header and is counted in "of 2".
void TestReportEngine::summaryFollowsLastBand()
{
    ReportLayout lay = numberedLayout();
    const qreal w = lay.bodyWidth();
    lay.addBand(block(w, 240, QStringLiteral("big")));
    ReportBand s(w);
    s.addText(0, 0, w, QStringLiteral("-= End of Report =-"), ReportFont(9), QStringLiteral("end"));
    s.setMinimumHeight(30);
    lay.setSummary(s);
    const ReportDocument doc = lay.build();
    QCOMPARE(doc.pageCount(), 2);
    QCOMPARE(doc.pages.at(1).itemsTagged("end").size(), 1);
    QCOMPARE(doc.pages.at(1).itemsTagged("pageNumber").value(0)->text, QStringLiteral("Page 2 of 2"));
}

// The exact list of texts shows that the page holds its header and nothing else.
void TestReportEngine::emptyReportHasOnePage()
{
    const ReportDocument doc = numberedLayout().build();
    QCOMPARE(doc.pageCount(), 1);
    QCOMPARE(doc.pages.at(0).texts(), QStringList{QStringLiteral("Page 1 of 1")});
}

// The form is built without any data, so its labels can be compared with a fixed list. A label
// changed in the form has to be changed here too.
void TestReportEngine::blankFormIsOnePageWithEveryLabel()
{
    const ReportDocument doc = repBlank::Build();
    QCOMPARE(doc.pageCount(), 1);
    const QStringList texts = doc.texts();
    const QStringList expected{
        "Incident Number :", "Incident Date :", "Incident Time :",
        "Incident Description :", "Number of Occurrences :", "Type of Incident\u00B9:", "Stages Involved :",
        "Physician Ordering", "Order Entry and Transcription", "Dispensing and Delivery", "Administration",
        "Monitoring", "Not Applicable", "Outcome :", "Intervention :", "Follow up Action :", "Follow up Comments :",
        "Physician Comments :", "Recommendations :", "Product #1 :", "Product #2 :", "Incident Perpetuated :",
        "Details :", "Incident Discovered By :", "Relevant Information :", "Patient No :", "Patient Name :",
        "Birthdate :", "Age (at time of event) :", "Sex :", "Nursing Unit :", "Program Service :", "Diagnosis :",
        "Nursing Unit Type :", "Report Date :", "Reported By :", "Site :", "Signature :"};
    // Each label once, in reading order.
    int from = 0;
    // Each search starts behind the previous hit, so a label that is present but too early isn't
    // found. The whole text must match, including the blank before the colon.
    for (const QString &e : expected) {
        const int at = texts.indexOf(e, from);
        QVERIFY2(at >= 0, qPrintable(e));
        from = at + 1;
    }
    QCOMPARE(doc.pages.at(0).itemsTagged("title").value(0)->text, QStringLiteral("Medication Incident Detail Report"));
    // These labels occur once for each of the two products, so they are counted here instead of
    // being part of the ordered list.
    for (const char *product : {"Brand Name :", "Generic Name :", "AHFS Code :", "Manufacturer :", "Lot Number :",
                                "Route of Administration :", "Strength/Concentration :"})
        QCOMPARE(texts.count(QLatin1String(product)), 2);
    QVERIFY(doc.joinedText("footnote").startsWith(QStringLiteral("\u00B9")));
    QVERIFY(doc.joinedText("footnote").contains(QStringLiteral("NCC MERP")));
    QCOMPARE(doc.pages.at(0).itemsTagged("logo", ReportItemKind::Image).size(), 1);
    // Nothing leaves the page's margins.
    const QRectF body = doc.setup.bodyRectMm();
    // The allowance is 0.2 mm on each side. Both corners are tested so that items without width or
    // height can be checked too.
    for (const auto &it : doc.pages.at(0).items)
        QVERIFY(body.adjusted(-0.2, -0.2, 0.2, 0.2).contains(it.rect.topLeft()) &&
                body.adjusted(-0.2, -0.2, 0.2, 0.2).contains(it.rect.bottomRight()));
}

// Needs the pdftotext program on the machine; if it can't be started, waitForFinished returns
// false and the test fails. The bands of 200 mm can't share a page, while the last one of 20 mm
// fits under the second, so two pages are expected.
void TestReportEngine::pdfReadsBack()
{
    QTemporaryDir dir;
    ReportLayout lay = numberedLayout();
    lay.addBand(block(lay.bodyWidth(), 200, QStringLiteral("Medication incident Ziprasidone")));
    lay.addBand(block(lay.bodyWidth(), 200, QStringLiteral("Second block")));
    // Letter pairs that fonts like to join into one ligature glyph.
    lay.addBand(block(lay.bodyWidth(), 20, QStringLiteral("Sanofi affluent office flow")));
    const QString file = dir.filePath("out.pdf");
    // WriteReportPdf returns an empty text on success and otherwise a message for the user.
    QCOMPARE(WriteReportPdf(lay.build(), file), QString());
    QProcess p;
    // The final "-" makes pdftotext write to its standard output, which is read below, instead of
    // to a file.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(text.contains(QStringLiteral("Medication incident Ziprasidone")), qPrintable(text));
    // Searchable as typed: no ligature stands in for its letters.
    QVERIFY2(text.contains(QStringLiteral("Sanofi affluent office flow")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Page 1 of 2")));
    QVERIFY(text.contains(QStringLiteral("Page 2 of 2")));
    // pdftotext ends every page with a form feed, so two of them mean two pages.
    QCOMPARE(text.count(QLatin1Char('\f')), 2);
}

// Only a part of each message is expected, so the rest of the wording can change. A file standing
// where the folder should be gives the same message as a missing folder.
void TestReportEngine::pdfFailuresGiveMessages_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("held open") << "held" << "is open in another program";
    QTest::newRow("no folder") << "nofolder" << "does not exist";
    QTest::newRow("folder is a file") << "notdir" << "does not exist";
    QTest::newRow("read-only folder") << "readonly" << "cannot be written";
}

// Sets up one obstacle for each row, then writes the same form and checks the returned message.
void TestReportEngine::pdfFailuresGiveMessages()
{
    QFETCH(QString, situation);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QString file = dir.filePath("report.pdf");
    int fd = -1;
    if (situation == "held") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        // An flock lock belongs to this opening of the file, so a second opening conflicts with it
        // even within the same process. The descriptor has to stay open until the report has been
        // written.
        fd = ::open(QFile::encodeName(file).constData(), O_RDWR);
        QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
    } else if (situation == "nofolder") {
        file = dir.filePath("missing/report.pdf");
    } else if (situation == "notdir") {
        QFile f(dir.filePath("plain"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        file = dir.filePath("plain/report.pdf");
    } else if (situation == "readonly") {
        // The administrator may write to the folder in spite of its permissions, so the expected
        // failure wouldn't occur.
        if (::geteuid() == 0)
            QSKIP("Permissions do not stop the administrator");
        QDir().mkpath(dir.filePath("ro"));
        // Read and execute let the owner enter the folder but not create a file in it.
        QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::ExeOwner);
        file = dir.filePath("ro/report.pdf");
    }
    const QString message = WriteReportPdf(repBlank::Build(), file);
    // Closing also releases the lock. It happens before the check, because a failed QVERIFY2
    // leaves the function at once and would keep the file open.
    if (fd >= 0)
        ::close(fd);
    QVERIFY2(message.contains(expected), qPrintable(message));
    if (situation == "held") {
        // The earlier file is left as it was.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
    }
}

// Laying out text needs the font database of a GUI application (offscreen).
QTEST_MAIN(TestReportEngine)
#include "tst_report_engine.moc"
