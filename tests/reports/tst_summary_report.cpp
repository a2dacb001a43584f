// The search summary report through its page model: the first line of each
// entry, issues and stage digits one per line, product lines decided per
// incident, the count line, and the query (hospital, active search, order).

#include "TestSupport.h"

#include "data/DVELM.h"
#include "reports/core/RSummary.h"
#include "search/core/SearchCriteria.h"

#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// Fills a fresh database with three incidents of hospital 0 and one of hospital 1. Incident 4
// repeats much of incident 1, so only the hospital number keeps it out of the lists.
struct Fixture : DataModuleFixture {
    Fixture() : DataModuleFixture(QStringLiteral("Administrator"), {}, QStringLiteral("tester"))
    {
        // Incident 3 has NULL in most columns to show what an empty entry prints. Incident 4 has
        // the lowest patient number, P0, so it would come first by patient if the hospital were
        // not checked.
        t.db.execBatch(
            "INSERT INTO Mederr (IncidenceNo, HospitalNo, EventDate, TypeOfError, Outcome, Severity, Action, Stage2, "
            "Stage5, Issue3, IssueA, GenericName1, Manufacturer1, AHFS1, GenericName2, Manufacturer2, AHFS2, "
            "GenericName3, PatientNo, NursingUnit) VALUES "
            "(1, 0, '2025-03-05', '7', 'E', 'HARM', 'Teaching', 1, 2, 1, 1, 'Insulin', 'Maker A', '240000', "
            "NULL, NULL, NULL, 'Glucose', 'P3', 'b unit'),"
            "(2, 0, '2025-04-01', '1', 'C', 'NO HARM', NULL, 0, 0, 0, 0, 'Heparin', NULL, NULL, "
            "'Warfarin', 'Maker W', NULL, '', 'P1', 'C unit'),"
            "(3, 0, '2024-12-31', '2', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL, NULL, 'P2', 'a unit'),"
            "(4, 1, '2025-03-05', '7', 'E', 'HARM', NULL, 1, 0, 0, 0, 'Insulin', NULL, NULL, "
            "NULL, NULL, NULL, NULL, 'P0', 'a unit');");
    }
    // The same options go to the query and the report. The query is built from dm on each call, so
    // a search set on dm beforehand takes effect here. The count is read after Build, while the
    // report object still exists.
    ReportDocument print(const SummaryOptions &o = {})
    {
        // A fixed report date keeps the header text independent of the day the test runs.
        TrptSummary r(t.db, o, QDate(2026, 3, 5));
        ReportDocument d = r.Build(SummaryListQuery(dm, o));
        incidentCount = r.IncidentCount();
        return d;
    }
    // The group is the incident number as text. Texts keep their document order, so a comparison
    // also proves the order of the lines.
    QStringList groupTexts(const ReportDocument &d, const QString &tag, const QString &group)
    {
        QStringList l;
        for (const auto *it : d.itemsTagged(tag))
            if (it->group == group)
                l << it->text;
        return l;
    }
    QStringList order(const ReportDocument &d)
    {
        QStringList l;
        for (const auto *it : d.itemsTagged("IncidenceNo"))
            l << it->text;
        return l;
    }
    int incidentCount = 0; // the count the last print reported
};
} // namespace

class TestSummaryReport : public QObject {
    Q_OBJECT
private slots:
    void entriesAsPrinted();
    void headerAndEnd();
    // Qt Test pairs this with orders() by name and runs orders() once for each row added here.
    void orders_data();
    void orders();
    void activeSearchAndEmptyList();
};

void TestSummaryReport::entriesAsPrinted()
{
    Fixture f;
    const ReportDocument d = f.print();
    // Four incidents are stored; number 4 belongs to hospital 1.
    QCOMPARE(f.incidentCount, 3);
    // First line of incident 1.
    QCOMPARE(f.groupTexts(d, "EventDate", "1"), QStringList{"05-Mar-2025"});
    // The stored code 7 is printed as its description.
    QCOMPARE(d.joinedText("TypeOfError", "1"), QStringLiteral("Incorrect Route of Administration"));
    QCOMPARE(f.groupTexts(d, "Outcome", "1"), QStringList{"E"});
    QCOMPARE(f.groupTexts(d, "Severity", "1"), QStringList{"HARM"});
    QCOMPARE(f.groupTexts(d, "Action", "1"), QStringList{"Teaching"});
    // Issues one per line in column order; stage 5 holds 2 and counts.
    QCOMPARE(f.groupTexts(d, "Issues", "1"), (QStringList{"Chemotherapy", "Confusing Drug Name/Label/Packaging"}));
    // The digit comes from the column's name and not its value: Stage5 holds 2 and prints 5.
    QCOMPARE(f.groupTexts(d, "Stages", "1"), (QStringList{"2", "5"}));
    QVERIFY(f.groupTexts(d, "Issues", "2").isEmpty());
    QVERIFY(f.groupTexts(d, "Stages", "2").isEmpty());
    // Products: incident 1 has no second generic name but a third; incident
    // 2 has a second and an empty third; incident 3 none at all.
    QCOMPARE(f.groupTexts(d, "productLabel", "1"), (QStringList{"Product #1 :", "Product #3 :"}));
    QCOMPARE(f.groupTexts(d, "GenericName", "1"), (QStringList{"Insulin", "Glucose"}));
    // The first maker belongs to product 1. The check leaves open what product 3, stored without a
    // maker, adds after it.
    QCOMPARE(f.groupTexts(d, "Manufacturer", "1").first(), QStringLiteral("Maker A"));
    QCOMPARE(f.groupTexts(d, "AHFS", "1").first(), QStringLiteral("240000  Cardiovascular Drugs"));
    QCOMPARE(f.groupTexts(d, "productLabel", "2"), (QStringList{"Product #1 :", "Product #2 :"}));
    QCOMPARE(f.groupTexts(d, "Manufacturer", "2").last(), QStringLiteral("Maker W"));
    // The first product label is printed even when the incident has no product at all.
    QCOMPARE(f.groupTexts(d, "productLabel", "3"), QStringList{"Product #1 :"});
    // The hospital name is not printed; another hospital's incident is not listed.
    QVERIFY(f.groupTexts(d, "IncidenceNo", "4").isEmpty());
}

void TestSummaryReport::headerAndEnd()
{
    Fixture f;
    SummaryOptions o;
    o.title = "  Ward review  ";
    const ReportDocument d = f.print(o);
    const QStringList first = d.pages.first().texts();
    QVERIFY(first.contains("Tolvane Search Summary Report"));
    // The list is searched for whole texts, so this passes only if the blanks around the title
    // were removed.
    QVERIFY(first.contains("Ward review"));
    QVERIFY(first.contains("05-Mar-2026"));
    // The first page already names the total, which is known only once all pages are laid out.
    QVERIFY(first.contains(QStringLiteral("Page 1 of %1").arg(d.pageCount())));
    for (const char *h : {"Incident No.", "Incident Date", "Type of Incident", "Outcome", "Severity", "Follow-up Action",
                          "Issues", "Stages", "Generic Name", "Manufacturer", "AHFS Code and Description"})
        QVERIFY2(first.contains(QString::fromLatin1(h)), h);
    const QStringList last = d.pages.last().texts();
    // The label and the number are separate texts, and the end line follows them as the very last
    // text.
    QCOMPARE(last.mid(last.size() - 3), (QStringList{"Number of Records :", "3", "-= End of Report =-"}));
    QCOMPARE(QString::fromLatin1(TrptSummary::kPreviewTitle), QStringLiteral("Tolvane Summary Report"));
    for (const ReportPage &p : d.pages)
        QVERIFY2(OverlappingTexts(p).isEmpty(), qPrintable(OverlappingTexts(p).join(" ; ")));
}

// Patients are P3, P1 and P2 for incidents 1 to 3, so ordering by patient gives 2, 3, 1 and can't
// be mistaken for the order by number.
void TestSummaryReport::orders_data()
{
    QTest::addColumn<int>("orderBy");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("number asc") << 0 << 0 << QStringList{"1", "2", "3"};
    QTest::newRow("number desc") << 0 << 1 << QStringList{"3", "2", "1"};
    QTest::newRow("patient asc") << 1 << 0 << QStringList{"2", "3", "1"};
    QTest::newRow("patient desc") << 1 << 1 << QStringList{"1", "3", "2"};
    // Incident 3 has no severity. The NULL comes first when ascending and last when descending.
    QTest::newRow("severity asc") << 2 << 0 << QStringList{"3", "1", "2"};
    QTest::newRow("severity desc") << 2 << 1 << QStringList{"2", "1", "3"};
    // The units are b, C and a for incidents 1 to 3. A comparison that minded case would put C
    // first and give 2, 3, 1.
    QTest::newRow("unit asc, any case") << 3 << 0 << QStringList{"3", "1", "2"};
    QTest::newRow("unit desc") << 3 << 1 << QStringList{"2", "1", "3"};
}

void TestSummaryReport::orders()
{
    QFETCH(int, orderBy);
    QFETCH(int, direction);
    QFETCH(QStringList, expected);
    Fixture f;
    SummaryOptions o;
    o.orderBy = orderBy;
    o.direction = direction;
    QCOMPARE(f.order(f.print(o)), expected);
}

void TestSummaryReport::activeSearchAndEmptyList()
{
    Fixture f;
    SearchCriteria c;
    // The lower-case name must find the stored "Insulin". Incident 4 has the same drug, yet the
    // hospital still limits the list to incident 1.
    c.drugNames = {"insulin"};
    f.dm.SetActiveSearch(BuildSearchCondition(c));
    QCOMPARE(f.order(f.print()), QStringList{"1"});
    QCOMPARE(f.incidentCount, 1);
    c.drugNames = {"nothing like it"};
    f.dm.SetActiveSearch(BuildSearchCondition(c));
    const ReportDocument d = f.print();
    QCOMPARE(f.incidentCount, 0);
    // With nothing found the report still has one page, carrying the count 0 and the end line.
    QCOMPARE(d.pageCount(), 1);
    QVERIFY(d.texts().contains("-= End of Report =-"));
    QCOMPARE(d.itemsTagged("count").first()->text, QStringLiteral("0"));
}

// Laying out text needs the font database of a GUI application (offscreen).
QTEST_MAIN(TestSummaryReport)
#include "tst_summary_report.moc"
