// The incident descriptions: severity groups as outcome-letter sets (null
// outcomes only with all four boxes or with none), the date range with a To
// before From, the products text, sorting by title clicks, and the
// description report through its page model.

#include "TestSupport.h"

#include "data/Database.h"
#include "statistics/core/EventDescriptions.h"
#include "reports/core/ReportLayout.h"
#include "statistics/core/RErrorDesc.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// Seven incidents chosen so that each filter leaves a different set: at least one outcome letter
// for every severity group, one null outcome (5), two incidents on the same day (3 and 4), one
// from another hospital (6) and one just before 2025 (7). The tests compare incident numbers, so
// changing a row here changes the expected lists below.
struct Fixture {
    Fixture()
    {
        // Incident 6 belongs to another hospital: every row of the database counts.
        t.db.execBatch("INSERT INTO Mederr (IncidenceNo, HospitalNo, EventDate, Outcome, Severity, GenericName1, "
                       "GenericName2, GenericName3, ErrorDescription, Comments) VALUES "
                       "(1, 0, '2025-01-10', 'A', 'NO ERROR', 'Insulin', NULL, NULL, 'd1', 'c1'),"
                       "(2, 0, '2025-01-11', 'C', 'NO HARM', 'Heparin', 'Warfarin', '', 'd2', NULL),"
                       "(3, 0, '2025-02-01', 'E', 'HARM', 'Morphine', '', 'Naloxone', 'd3', 'c3'),"
                       "(4, 0, '2025-02-01', 'I', 'DEATH', 'KCl', NULL, NULL, 'd4', NULL),"
                       "(5, 0, '2025-03-01', NULL, NULL, NULL, NULL, NULL, 'd5', NULL),"
                       "(6, 1, '2025-03-02', 'H', 'HARM', 'Zinc', NULL, NULL, 'd6', NULL),"
                       "(7, 0, '2024-12-31', 'B', 'NO HARM', 'Early', NULL, NULL, 'd7', NULL);");
    }
    // Returns the numbers in the order the query gives them, so an expected list checks both which
    // incidents match and how they are sorted.
    QList<int> numbers(const DescriptionFilter &f)
    {
        QList<int> l;
        for (const auto &r : LoadDescriptions(t.db, f))
            l << r.incidenceNo;
        return l;
    }
    // Held by value, so it is ready before the constructor body inserts the rows, and each Fixture
    // has its own.
    TempDatabase t;
};

// Covers incidents 1 to 6 and leaves out 7. Severities and sort keep their defaults, which list
// null outcomes too and order by incident number.
DescriptionFilter year2025()
{
    DescriptionFilter f;
    f.from = QDate(2025, 1, 1);
    f.to = QDate(2025, 12, 31);
    return f;
}
} // namespace

class TestEventDescriptions : public QObject {
    Q_OBJECT
private slots:
    void severityGroupsAndDates_data();
    void severityGroupsAndDates();
    void productsText_data();
    void productsText();
    void titleClicksSort();
    void modelShowsRows();
    void textsReadOnlyWhenShownOrPrinted();
    void reportPageModel();
    void reportHospitalColumnForSuperUser();
};

void TestEventDescriptions::severityGroupsAndDates_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // The boxes stand in the order no error, no harm, harm, death.
    QTest::addColumn<QList<bool>>("boxes");
    QTest::addColumn<QList<int>>("expected");
    const QDate a(2025, 1, 1), b(2025, 12, 31);
    // Four ticked boxes put no condition on the outcome, so incident 5 with its null outcome is
    // listed.
    QTest::newRow("all boxes: null outcomes too") << a << b << QList<bool>{true, true, true, true} << QList<int>{1, 2, 3, 4, 5, 6};
    // Unticking one box loses two incidents: 2, whose outcome C is in that group, and 5, because a
    // null outcome is in no group's set of letters.
    QTest::newRow("no harm unchecked") << a << b << QList<bool>{true, false, true, true} << QList<int>{1, 3, 4, 6};
    QTest::newRow("none: only null outcomes") << a << b << QList<bool>{false, false, false, false} << QList<int>{5};
    QTest::newRow("harm only") << a << b << QList<bool>{false, false, true, false} << QList<int>{3, 6};
    QTest::newRow("one day") << QDate(2025, 2, 1) << QDate(2025, 2, 1) << QList<bool>{true, true, true, true}
                             << QList<int>{3, 4};
    // From is 1 February and To is 1 January, so the range shrinks to 1 February with incidents 3
    // and 4, not to an empty list.
    QTest::newRow("To before From is that day") << QDate(2025, 2, 1) << QDate(2025, 1, 1)
                                                << QList<bool>{true, true, true, true} << QList<int>{3, 4};
    // Both ends count: incident 7 falls on the first day and incident 1 on the last. Incident 7
    // comes second although it is older, because the default sort is by number.
    QTest::newRow("last day included") << QDate(2024, 12, 31) << QDate(2025, 1, 10)
                                       << QList<bool>{true, true, true, true} << QList<int>{1, 7};
    QTest::newRow("nothing in range") << QDate(2020, 1, 1) << QDate(2020, 12, 31) << QList<bool>{true, true, true, true}
                                      << QList<int>{};
}

void TestEventDescriptions::severityGroupsAndDates()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QList<bool>, boxes);
    QFETCH(QList<int>, expected);
    Fixture fx;
    DescriptionFilter f;
    f.from = from;
    f.to = to;
    // Box i sets severity group i, so the order of the columns above has to match that of the
    // filter.
    for (int i = 0; i < 4; ++i)
        f.severities[i] = boxes[i];
    QCOMPARE(fx.numbers(f), expected);
}

void TestEventDescriptions::productsText_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << QStringList{"A", "", ""} << "A";
    QTest::newRow("two") << QStringList{"A", "B", ""} << "A, B";
    QTest::newRow("three") << QStringList{"A", "B", "C"} << "A, B, C";
    // An empty name between two filled ones keeps its comma, giving "A, , C", while empty names at
    // the end add nothing. This shows which of the three places a product was entered in.
    QTest::newRow("first and third") << QStringList{"A", "", "C"} << "A, , C";
    QTest::newRow("none") << QStringList{"", "", ""} << "";
}

void TestEventDescriptions::productsText()
{
    QFETCH(QStringList, names);
    QFETCH(QString, text);
    QCOMPARE(DescriptionProductsText(names[0], names[1], names[2]), text);
}

void TestEventDescriptions::titleClicksSort()
{
    Fixture fx;
    DescriptionFilter f = year2025();
    QCOMPARE(fx.numbers(f), (QList<int>{1, 2, 3, 4, 5, 6}));
    ClickSortColumn(f, "Severity");
    QVERIFY(f.ascending);
    // Ascending starts with the null severity (5), then DEATH (4), HARM (3, 6), NO ERROR (1) and
    // NO HARM (2).
    QCOMPARE(fx.numbers(f), (QList<int>{5, 4, 3, 6, 1, 2}));
    ClickSortColumn(f, "Severity");
    QVERIFY(!f.ascending);
    // The severities turn round, but 3 still comes before 6: rows of equal severity stay in
    // ascending number order in both directions.
    QCOMPARE(fx.numbers(f), (QList<int>{2, 1, 3, 6, 4, 5}));
    ClickSortColumn(f, "Products");
    QVERIFY(f.ascending);
    // A click on another title starts ascending again, even though the last sort was descending.
    // The order is none (5), Heparin, Insulin, KCl, Morphine, Zinc.
    QCOMPARE(fx.numbers(f), (QList<int>{5, 2, 1, 4, 3, 6}));
    ClickSortColumn(f, "EventDate");
    ClickSortColumn(f, "EventDate");
    // Two clicks sort the dates descending, so the latest one, 2 March 2025, comes first.
    QCOMPARE(fx.numbers(f).first(), 6);
    // A name that is not one of the list's columns throws, and the filter keeps the sort it had
    // before the call.
    QVERIFY_THROWS_EXCEPTION(AppError, ClickSortColumn(f, "Comments; DROP TABLE Mederr"));
    QCOMPARE(f.sortColumn, QStringLiteral("EventDate"));
}

void TestEventDescriptions::modelShowsRows()
{
    Fixture fx;
    DescriptionListModel m;
    // Attached before the rows are set, so that it also watches the model change from empty to
    // filled.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.setRows(LoadDescriptions(fx.t.db, year2025()));
    QCOMPARE(m.rowCount(), 6);
    QCOMPARE(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Event"));
    QCOMPARE(m.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Products"));
    // Row 2 is incident 3, as the rows are in number order from 1.
    QCOMPARE(m.data(m.index(2, 1)).toString(), QStringLiteral("01-Feb-2025"));
    QCOMPARE(m.data(m.index(2, 2)).toString(), QStringLiteral("Morphine, , Naloxone"));
    QCOMPARE(m.data(m.index(1, 2)).toString(), QStringLiteral("Heparin, Warfarin"));
    QCOMPARE(m.data(m.index(2, 3)).toString(), QStringLiteral("HARM"));
    QCOMPARE(m.data(m.index(2, 4)).toString(), QStringLiteral("E"));
    QCOMPARE(m.headerData(0, Qt::Horizontal, Qt::BackgroundRole).value<QColor>(), QColor(58, 110, 165));
}

void TestEventDescriptions::textsReadOnlyWhenShownOrPrinted()
{
    Fixture fx;
    // The list reads the period through the descriptions index, which holds
    // every column the grid shows, whatever the sort and severities, so a
    // period is listed without reading the incidents' rows and long texts.
    // The list reads the descriptions index, not the incidents' texts (the
    // embedded engine's plan).
    for (const char *sort : {"IncidenceNo", "Products", "Outcome"}) {
        // The plan checked here is worded by the embedded engine, so this part is passed over on a
        // test server.
        if (OnTestServer())
            break;
        DescriptionFilter f = year2025();
        f.sortColumn = QString::fromLatin1(sort);
        // Unticked boxes bring a condition on the outcome into the query, so the index has to
        // serve the filter as well as the sort.
        f.severities = {false, true, true, false};
        const ListQuery lq = DescriptionListQuery(f);
        const QStringList plan = QueryPlan(fx.t.db, lq.sql, lq.params);
        QVERIFY2(plan.join(" / ").contains("INDEX Mederr_indDescriptions"), qPrintable(plan.join(" / ")));
    }
    QVector<DescriptionRow> rows = LoadDescriptions(fx.t.db, year2025());
    QCOMPARE(rows.size(), 6);
    // Listing leaves both texts empty and says so in textsLoaded, which separates "not read yet"
    // from "read and empty".
    for (const auto &r : rows)
        QVERIFY(!r.textsLoaded && r.description.isEmpty() && r.comments.isEmpty());

    // One row as the browser shows it, then the rest for printing; an
    // incident deleted after listing prints with empty texts.
    DescriptionListModel m;
    m.setRows(rows);
    // Reads the texts of row 2 alone, incident 3, and keeps them in the model: rowAt then finds
    // them without a database, while row 0 is still unread.
    QCOMPARE(m.rowWithTexts(fx.t.db, 2)->description, QStringLiteral("d3"));
    QCOMPARE(m.rowAt(2)->comments, QStringLiteral("c3"));
    QVERIFY(!m.rowAt(0)->textsLoaded);
    // The six rows are numbered 0 to 5, so row 6 is past the end and gives null.
    QVERIFY(!m.rowWithTexts(fx.t.db, 6));
    fx.t.db.execBatch("DELETE FROM Mederr WHERE IncidenceNo = 4");
    // The copy is mixed, with row 2 already read and the others not. Loading must complete it
    // whatever state each row is in.
    rows = m.rows();
    LoadDescriptionTexts(fx.t.db, rows);
    QStringList texts;
    for (const auto &r : rows)
        texts << r.description + '|' + r.comments;
    // The fourth entry is the deleted incident 4: its row stays in the list with both texts empty.
    // A null comment also reads as empty, as in "d2|".
    QCOMPARE(texts, (QStringList{"d1|c1", "d2|", "d3|c3", "|", "d5|", "d6|"}));
}

void TestEventDescriptions::reportPageModel()
{
    Fixture fx;
    QVector<DescriptionRow> rows = LoadDescriptions(fx.t.db, year2025());
    // The report is built from the rows alone, without a database, so the texts must be loaded
    // beforehand.
    LoadDescriptionTexts(fx.t.db, rows);
    // A long description runs over pages; the count prints once, at the end.
    rows[0].description = QString("word ").repeated(3000);
    ErrorDescOptions o;
    o.from = QDate(2025, 1, 1);
    o.to = QDate(2025, 12, 31);
    // A fixed print time makes the date line in the page heading predictable.
    o.printed = QDateTime(QDate(2026, 3, 5), QTime(14, 5));
    const ReportDocument without = TrptErrorDesc(o).Build(rows);
    QVERIFY(without.pageCount() > 1);
    const QStringList first = without.pages.first().texts();
    for (const char *s : {"Tolvane Medication Incident Description Report", "05-Mar-2026 14:05",
                          "Incident Dates From : 01-Jan-2025 To 31-Dec-2025", "Incident No.", "Incident Date", "Severity",
                          "Drugs", "Incident Description", "Recommendations"})
        QVERIFY2(first.contains(QString::fromLatin1(s)), s);
    QVERIFY(!first.contains("Hospital"));
    QVERIFY(first.contains(QStringLiteral("Page 1 of %1").arg(without.pageCount())));
    // Only the comments themselves are left out when recommendations are off; the
    // "Recommendations" heading was just found on the first page all the same.
    QVERIFY(without.itemsTagged("Comments").isEmpty());
    QCOMPARE(without.itemsTagged("count").size(), 1);
    QVERIFY(without.pages.last().texts().contains("-= End of Report =-"));
    QVERIFY(!without.pages.first().texts().contains("-= End of Report =-"));
    QCOMPARE(without.itemsTagged("count").first()->text, QStringLiteral("6"));
    // Texts are looked up by tag and incident number, here number 3, so the checks do not depend
    // on which page the incident landed on after the long description.
    QCOMPARE(without.joinedText("Outcome", "3"), QStringLiteral("E"));
    QCOMPARE(without.joinedText("GenericName1", "3"), QStringLiteral("Morphine"));

    o.printRecommendations = true;
    const ReportDocument with = TrptErrorDesc(o).Build(rows);
    QCOMPARE(with.joinedText("Comments", "3"), QStringLiteral("c3"));
    QCOMPARE(QString::fromLatin1(TrptErrorDesc::kPreviewTitle), QStringLiteral("Tolvane Incident Description Report"));
    // Checked on every page, since the long first description shifts what follows it across page
    // breaks.
    for (const ReportPage &p : with.pages)
        QVERIFY2(OverlappingTexts(p).isEmpty(), qPrintable(OverlappingTexts(p).join(" ; ")));

    // No rows still give a page, with a count of 0.
    const ReportDocument empty = TrptErrorDesc(o).Build({});
    QCOMPARE(empty.pageCount(), 1);
    QCOMPARE(empty.itemsTagged("count").first()->text, QStringLiteral("0"));
}

void TestEventDescriptions::reportHospitalColumnForSuperUser()
{
    Fixture fx;
    ErrorDescOptions o;
    o.from = QDate(2025, 1, 1);
    o.to = QDate(2025, 12, 31);
    o.showHospital = true;
    // The report gets hospital names through this function; 0 is "Home" and 1, the hospital of
    // incident 6, is "North General".
    o.hospitalName = [](int h) { return h == 1 ? QStringLiteral("North General") : QStringLiteral("Home"); };
    QVector<DescriptionRow> rows = LoadDescriptions(fx.t.db, year2025());
    LoadDescriptionTexts(fx.t.db, rows);
    const ReportDocument d = TrptErrorDesc(o).Build(rows);
    QVERIFY(d.pages.first().texts().contains("Hospital"));
    QCOMPARE(d.joinedText("Hospital", "6"), QStringLiteral("North General"));
    QCOMPARE(d.joinedText("Hospital", "1"), QStringLiteral("Home"));

    // Every bold heading ends before the next one begins, with or without
    // the hospital column.
    for (bool hospital : {false, true}) {
        o.showHospital = hospital;
        const ReportDocument doc = TrptErrorDesc(o).Build(rows);
        // The pointers refer to items inside `doc`, which therefore has to outlive the list.
        QList<const ReportItem *> headings;
        for (const ReportItem &i : doc.pages.first().items)
            if (i.tag == QLatin1String("heading"))
                headings << &i;
        // Sorted from left to right, so that each heading is compared with its real neighbour
        // whatever order the items were added in.
        std::sort(headings.begin(), headings.end(), [](auto a, auto b) { return a->rect.left() < b->rect.left(); });
        QCOMPARE(headings.size(), hospital ? 7 : 6);
        for (int k = 0; k + 1 < headings.size(); ++k) {
            // Uses the measured width of the text, not that of its rectangle, so a heading too
            // long for its column is noticed.
            const qreal end = headings[k]->rect.left() + TextMeasure::width(headings[k]->text, headings[k]->font);
            QVERIFY2(end + 0.5 < headings[k + 1]->rect.left(), qPrintable(headings[k]->text));
        }
    }
}

// Laying out text needs the font database of a GUI application (offscreen).
QTEST_MAIN(TestEventDescriptions)
#include "tst_event_descriptions.moc"
