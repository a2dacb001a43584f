// The incident details report: labels and values of the fifteen sections,
// their formatting and fallback texts, hidden sections closing their gaps,
// grouping and new pages per incident, the long-memo case, the report's
// queries (hospital, active search, order) and the stored print options.

#include "TestSupport.h"

#include "common/core/UIniFile.h"
#include "data/DVELM.h"
#include "data/sharedConst.h"
#include "reports/core/REventDetails.h"

#include "incident/core/IncidentRules.h"

#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Each test that prints or stores options makes its own Fixture, so one test's incidents don't
// reach another. groupsPerIncidentAndNewPages depends on this, because it expects the five
// incidents it adds to be numbered 1 to 5.
struct Fixture : DataModuleFixture {
    Fixture() : DataModuleFixture(QStringLiteral("Administrator"), {}, QStringLiteral("tester")) {}
    // Builds the report straight from a list of incident numbers, without going through the list
    // query, its hospital filter or the active search. A number may appear twice: pageHeader
    // passes {n, n} to get two pages. Every call uses a new report object, so two prints in one
    // test can be compared.
    ReportDocument print(const QList<int> &numbers, const EventDetailsOptions &o = EventDetailsOptions::allSections())
    {
        // The print date is fixed so that pageHeader can expect 05-Mar-2026 on any day the test
        // runs.
        TrptEventDetails r(t.db, o, QDate(2026, 3, 5));
        return r.BuildForIncidents(numbers);
    }
    SettingsFolder settings;
};

// Section numbers count from 1 as in the report, while the array counts from 0: only({1, 3, 4})
// ticks the indexes 0, 2 and 3. Numbers must lie between 1 and 15.
EventDetailsOptions only(std::initializer_list<int> sections)
{
    EventDetailsOptions o;
    // While printAll is set the single ticks don't matter, as the end of optionsStoredAndRead
    // shows, so it has to be off for the chosen sections to take effect.
    o.printAll = false;
    for (int s : sections)
        o.sections[s - 1] = true;
    return o;
}

// The counterpart of only(): everything is ticked first and one section is then taken out, so
// allBut(7) clears index 6. The fill has to come before the clearing, or it would tick the hidden
// section again.
EventDetailsOptions allBut(int hidden)
{
    EventDetailsOptions o;
    o.printAll = false;
    o.sections.fill(true);
    o.sections[hidden - 1] = false;
    return o;
}

// The base record for most tests, keyed by column name. Many expected texts depend on its values,
// so a change here must be followed in valuesAsPrinted_data. Only stages 2 and 5 and only the
// first medication are filled, which leaves the other stages and columns free for tests to set.
// The blanks around Smith are deliberate: the printed name is expected without them. Codes come
// from the first entry of their tables, so the matching descriptions can be read from the same
// entry.
QVariantMap fullIncident()
{
    return {{"EventDate", "2025-11-02"},
            {"EventTime", "1330"},
            {"ErrorDescription", "Ten times the ordered dose was drawn up."},
            {"TypeOfError", QString::fromUtf8(kTypesOfError[0].code)},
            {"Stage2", 1},
            {"Stage5", 1},
            {"Outcome", "E"},
            {"Intervention", "Naloxone given"},
            {"Action", "Double check of doses"},
            {"Comments", "Discussed at the unit meeting."},
            {"ProductName1", "Brandol"},
            {"GenericName1", "Morphine"},
            {"AHFS1", QString::fromUtf8(kAhfsClasses[0].code)},
            {"Manufacturer1", "Maker Ltd"},
            {"LotNumber1", "L123"},
            {"AdmRoute1", "IV"},
            {"Strength1", "10 mg/mL"},
            {"ErrorDiscoveredBy", QString::fromUtf8(kTypesOfPersonnel[0].code)},
            {"RelevantInformation", "Night shift."},
            {"Perpetuated", 1},
            {"ErrorPerpetuatedBy", "Nurse"},
            {"NumberOfOccurrence", 2},
            {"PatientNo", "MRN77"},
            {"LastName", " Smith "},
            {"FirstName", "Ann"},
            {"Birthdate", "1950-07-14 00:00:00"},
            {"Age", 75},
            {"Unit_Of_Age", "Y"},
            {"Gender", "F"},
            {"AgeCategory", "Adult"},
            {"NursingUnit", "4 West"},
            {"NursingUnitType", "Medicine"},
            {"MedicalService", "Cardiology"},
            {"Diagnosis", "Pain"},
            {"Submitted", 1}};
}

// The labels of one page in reading order.
QStringList labelsOf(const ReportDocument &doc)
{
    // The items come from the whole document, so callers print a single incident to get each
    // section's labels once.
    QStringList l;
    for (const auto *it : doc.itemsTagged("label"))
        l << it->text;
    return l;
}

// Returns the top edge of the first item with this text, or -1 when the label isn't printed. The
// page isn't returned, so two positions can only be compared when both labels lie on the same
// page.
qreal topOfLabel(const ReportDocument &doc, const QString &label)
{
    for (const auto *it : doc.itemsTagged("label"))
        if (it->text == label)
            return it->rect.top();
    return -1;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data isn't a test itself: it
// fills a table, and the test of the same name runs once for each row. The class has no fields, so
// tests share nothing through it and can also be run singly.
class TestEventDetails : public QObject {
    Q_OBJECT
private slots:
    void sectionsPrintLabelsInOrder();
    void medicationValuesStayOnTheirLabelsLine();
    void valuesAsPrinted_data();
    void valuesAsPrinted();
    void pageHeader();
    void hiddenSectionsCloseTheirGaps_data();
    void hiddenSectionsCloseTheirGaps();
    void groupsPerIncidentAndNewPages();
    void longMemoWithLongWords();
    void emptyListPrintsHeaderOnly();
    void listQueryHospitalSearchAndOrder_data();
    void listQueryHospitalSearchAndOrder();
    void oneIncidentIgnoresSearch();
    void optionsStoredAndRead();
    void eventTimeText_data();
    void eventTimeText();
};

// Compares the complete list of labels, so a missing, additional or moved label fails the test. A
// new label in the report has to be entered here at its place in reading order.
void TestEventDetails::sectionsPrintLabelsInOrder()
{
    Fixture f;
    const int n = f.add(fullIncident());
    const ReportDocument doc = f.print({n});
    QStringList expected{"Incident Number", "Incident Date", "Incident Time", "Incident Description",
                         "Type of Incident", "Stages Involved", "Severity", "Outcome", "Intervention",
                         "Follow up Action", "Follow up Comments"};
    // The three medication columns are side by side: their rows interleave.
    for (const char *l : {"Medication", "Brand Name", "Generic Name", "AHFS Code", "Manufacturer", "Lot Number",
                          "Route of Administration", "Strength/ Concentration"})
        expected << l << l << l;
    // From here on the sections are one column wide again, so each label is expected once.
    expected << QStringList{"Incident Discovered By", "Relevant Information", "Incident Perpetuated",
                            "Number of Occurrences", "Patient Number", "Patient Name", "Birth Date", "Age", "Sex",
                            "Age Category", "Nursing Unit", "Nursing Unit Type", "Service", "Diagnosis",
                            "Reported By", "Title", "Site", "Submitted to VELM", "Signature"};
    QCOMPARE(labelsOf(doc), expected);
    // The column numbers are values with a tag of their own, printed beside the three Medication
    // labels. joinedText puts a blank between items, hence "1 2 3".
    QCOMPARE(doc.joinedText("Medication"), QStringLiteral("1 2 3"));
    // A line to sign on follows the signature label.
    bool line = false;
    // The signing line is recognised by its kind, the incident's group and its pen width of 0.2,
    // not by its position. Other lines may exist, so one match is enough, but changing that pen
    // width in the report means changing it here too.
    for (const auto &it : doc.pages.at(0).items)
        line = line || (it.kind == ReportItemKind::Line && it.group == QString::number(n) && it.penWidth == 0.2);
    QVERIFY(line);
    // The check runs page by page, because positions are relative to a page. On failure the
    // message lists the overlapping texts.
    for (const ReportPage &p : doc.pages)
        QVERIFY2(OverlappingTexts(p).isEmpty(), qPrintable(OverlappingTexts(p).join(" ; ")));
}

// Values of different height stand side by side here, so a row must be as tall as its tallest
// value. If each column moved down by its own height only, the rows below Generic Name would start
// at different heights in the three columns.
void TestEventDetails::medicationValuesStayOnTheirLabelsLine()
{
    Fixture f;
    QVariantMap m = fullIncident();
    // A generic name that wraps in the first column only, another in the third.
    m.insert("GenericName1", "Diphenhydramine hydrochloride extended release");
    // A short name in the middle column between two wrapped ones: its own text ends sooner, yet
    // its next label must wait for the neighbours.
    m.insert("GenericName2", "Heparin");
    m.insert("GenericName3", "Amoxicillin and clavulanate potassium");
    m.insert("Manufacturer2", "Maker Two");
    m.insert("Strength3", "5 mg");
    const ReportDocument doc = f.print({f.add(m)});
    // Pairs each printed label with the start of its value's tag. The medication number is added
    // below, so "Lot Number" in the second column is looked up as LotNumber2.
    const QList<QPair<QString, QString>> rows = {{"Brand Name", "ProductName"}, {"Generic Name", "GenericName"},
                                                 {"AHFS Code", "AHFS"},         {"Manufacturer", "Manufacturer"},
                                                 {"Lot Number", "LotNumber"},   {"Route of Administration", "AdmRoute"},
                                                 {"Strength/ Concentration", "Strength"}};
    for (const auto &[label, column] : rows) {
        QList<const ReportItem *> labels;
        for (const auto *it : doc.itemsTagged("label"))
            if (it->text == label)
                labels << it;
        // The loop below indexes three labels. QCOMPARE leaves the function when it fails, so a
        // wrong count never gets that far.
        QCOMPARE(labels.size(), 3);
        // Sorting by the left edge makes index c stand for medication c + 1, whatever order the
        // report added the labels in.
        std::sort(labels.begin(), labels.end(), [](auto *a, auto *b) { return a->rect.left() < b->rect.left(); });
        for (int c = 0; c < 3; ++c) {
            // The row starts on one line across the three columns ...
            QCOMPARE(labels[c]->rect.top(), labels[0]->rect.top());
            // ... and each value's first line is on its label's line.
            const auto values = doc.itemsTagged(column + QString::number(c + 1));
            if (values.isEmpty())
                continue; // an empty value prints nothing
            // Only the first item of a value is compared, since the further lines of a wrapped
            // value lie lower by design. The allowance of 0.01 absorbs rounding in the position
            // arithmetic.
            QVERIFY2(qAbs(values.first()->rect.top() - labels[c]->rect.top()) < 0.01,
                     qPrintable(QString("%1 %2: value at %3, label at %4")
                                    .arg(label)
                                    .arg(c + 1)
                                    .arg(values.first()->rect.top())
                                    .arg(labels[c]->rect.top())));
        }
    }
    // The wrapped names did wrap, so the test saw the case it is about.
    QVERIFY(doc.itemsTagged("GenericName1").size() > 1);
    QVERIFY(doc.itemsTagged("GenericName3").size() > 1);
}

// Each row holds an incident's columns, the tag of one printed value and the text expected under
// that tag. An empty expected text means that nothing readable may be printed there.
void TestEventDetails::valuesAsPrinted_data()
{
    QTest::addColumn<QVariantMap>("columns");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("expected");
    const QVariantMap full = fullIncident();
    // Returns a changed copy and leaves the base record alone, so rows don't affect each other.
    // insert replaces the value of an existing key, and an empty QVariant() stands for a column
    // without a value.
    auto with = [&](const QVariantMap &changes) {
        QVariantMap m = full;
        for (auto it = changes.begin(); it != changes.end(); ++it)
            m.insert(it.key(), it.value());
        return m;
    };
    QTest::newRow("date") << full << "EventDate" << "02-Nov-2025";
    QTest::newRow("time afternoon") << full << "EventTime" << "1:30 PM";
    QTest::newRow("time 0930") << with({{"EventTime", "0930"}}) << "EventTime" << "9:30 AM";
    // Hour 00 gives no text, even though 0030 consists of valid digits. eventTimeText_data checks
    // the same rule on the function itself.
    QTest::newRow("time after midnight") << with({{"EventTime", "0030"}}) << "EventTime" << "";
    // Stages 2 and 5 are set in the base record and have to be cleared here, or their names would
    // be printed as well.
    QTest::newRow("stages 1 and 4") << with({{"Stage1", 1}, {"Stage2", 0}, {"Stage4", 1}, {"Stage5", 0}}) << "Stages"
                                    << "Prescribing, Administration";
    // Stage 6 on its own prints no stage name, so the value stays empty although a stage is
    // ticked.
    QTest::newRow("only stage 6") << with({{"Stage2", 0}, {"Stage5", 0}, {"Stage6", 1}}) << "Stages" << "";
    QTest::newRow("type of incident") << full << "TypeOfError" << QString::fromUtf8(kTypesOfError[0].description);
    QTest::newRow("unknown type") << with({{"TypeOfError", "9.99"}}) << "TypeOfError"
                                  << "Unkown Incident Description";
    // The base record gives no Severity column; the expected text is the harm group of outcome E.
    // The row with outcome Z belongs to this one: without a known outcome there is no severity
    // text either.
    QTest::newRow("severity") << full << "Severity" << OutcomeHarmGroup("E");
    QTest::newRow("outcome") << full << "Outcome" << "E. " + OutcomeDescription("E");
    QTest::newRow("no outcome") << with({{"Outcome", QVariant()}}) << "Outcome" << "";
    QTest::newRow("unknown outcome") << with({{"Outcome", "Z"}}) << "Severity" << "";
    // A known class prints as its code, two blanks and its name. The next row shows the fallback:
    // an unknown code is printed alone, so 99:99 stays readable.
    QTest::newRow("ahfs") << full << "AHFS1"
                          << QString::fromUtf8(kAhfsClasses[0].code) + "  " + QString::fromUtf8(kAhfsClasses[0].name);
    QTest::newRow("unknown ahfs") << with({{"AHFS1", "99:99"}}) << "AHFS1" << "99:99";
    QTest::newRow("discovered by") << full << "ErrorDiscoveredBy" << QString::fromUtf8(kTypesOfPersonnel[0].description);
    QTest::newRow("unknown personnel") << with({{"ErrorDiscoveredBy", "77"}}) << "ErrorDiscoveredBy" << "Unkown";
    QTest::newRow("perpetuated") << full << "Perpetuated" << "Yes";
    QTest::newRow("perpetuated by") << full << "ErrorPerpetuatedBy" << "Nurse";
    QTest::newRow("not perpetuated") << with({{"Perpetuated", 0}}) << "Perpetuated" << "No";
    QTest::newRow("patient name") << full << "PatientName" << "Smith, Ann";
    // A last name made only of blanks counts as missing. The comma appears only when both names
    // are there: "Smith, Ann", but plain "Ann" or "Smith".
    QTest::newRow("first name only") << with({{"LastName", "  "}}) << "PatientName" << "Ann";
    QTest::newRow("last name only") << with({{"FirstName", QVariant()}}) << "PatientName" << "Smith";
    QTest::newRow("birth date") << full << "Birthdate" << "14-Jul-1950";
    QTest::newRow("age years") << full << "Age" << "75 year(s)";
    // The unit letter is accepted in lower case too. Y, M and D become words, while another letter
    // such as W is printed as stored after the number.
    QTest::newRow("age lower-case month") << with({{"Age", 5}, {"Unit_Of_Age", "m"}}) << "Age" << "5 month(s)";
    QTest::newRow("age days") << with({{"Age", 3}, {"Unit_Of_Age", "D"}}) << "Age" << "3 day(s)";
    QTest::newRow("age other unit") << with({{"Age", 3}, {"Unit_Of_Age", "W"}}) << "Age" << "3 W";
    QTest::newRow("service") << full << "MedicalService" << "Cardiology";
    // This test adds no reporter, so number 999 leads nowhere. The incident must still print, just
    // with an empty name.
    QTest::newRow("unknown reporter") << with({{"ReporterID", 999}}) << "ReporterName" << "";
    QTest::newRow("submitted") << full << "Submitted" << "Yes";
    QTest::newRow("empty medication 3") << full << "GenericName3" << "";
}

// Prints one incident for each row and puts the value under the tag together again, so the result
// doesn't depend on where the font makes a long description wrap.
void TestEventDetails::valuesAsPrinted()
{
    QFETCH(QVariantMap, columns);
    QFETCH(QString, tag);
    QFETCH(QString, expected);
    Fixture f;
    const int n = f.add(columns);
    const ReportDocument doc = f.print({n});
    // Lines of a wrapped value joined back; a line broken after a hyphen
    // joins without a blank.
    QString joined;
    for (const auto *it : doc.itemsTagged(tag)) {
        // Items carry their incident's number as group. Anything outside this incident's block,
        // such as the page header, is left out.
        if (it->group != QString::number(n))
            continue;
        if (!joined.isEmpty() && !joined.endsWith('-'))
            joined += ' ';
        joined += it->text;
    }
    // Without matching items joined stays empty, so the rows that expect "" pass when the report
    // prints nothing for the tag.
    QCOMPARE(joined, expected);
}

// Uses two pages because the header must repeat on each one while the page number changes. The
// same incident is printed twice, so the reporter's details are expected on both pages.
void TestEventDetails::pageHeader()
{
    Fixture f;
    Query r(f.t.db, "INSERT INTO Reporter (Name, Title, Site, HospitalNo) VALUES ('Pat Lee', 'Pharmacist', 'North', 0)");
    r.exec();
    QVariantMap cols = fullIncident();
    // The row number has to be read before f.add, which inserts a row itself; afterwards it would
    // no longer be the reporter's.
    cols.insert("ReporterID", f.t.db.lastInsertRowId());
    const int n = f.add(cols);
    EventDetailsOptions o = EventDetailsOptions::allSections();
    o.title = QStringLiteral("Quarterly review");
    const ReportDocument doc = f.print({n, n}, o); // two pages: new page per incident
    QCOMPARE(doc.pageCount(), 2);
    for (int p = 0; p < 2; ++p) {
        const ReportPage &page = doc.pages.at(p);
        QCOMPARE(page.itemsTagged("title").value(0)->text, QStringLiteral("Tolvane Medication Incident Detail Report"));
        QCOMPARE(page.itemsTagged("userTitle").value(0)->text, QStringLiteral("Quarterly review"));
        QCOMPARE(page.itemsTagged("printDate").value(0)->text, QStringLiteral("05-Mar-2026"));
        QCOMPARE(page.itemsTagged("pageNumber").value(0)->text, QStringLiteral("Page %1 of 2").arg(p + 1));
        QCOMPARE(page.itemsTagged("logo", ReportItemKind::Image).size(), 1);
    }
    // One name for each of the two blocks, joined with a blank.
    QCOMPARE(doc.joinedText("ReporterName"), QStringLiteral("Pat Lee Pat Lee"));
    QCOMPARE(doc.pages.at(0).itemsTagged("ReporterTitle").value(0)->text, QStringLiteral("Pharmacist"));
    QCOMPARE(doc.pages.at(0).itemsTagged("ReporterSite").value(0)->text, QStringLiteral("North"));
    // No hospital name anywhere.
    QVERIFY(!doc.texts().join('\n').contains(f.dm.HospitalName(0)) || f.dm.HospitalName(0).isEmpty());
    // Without a title there is no title line.
    QVERIFY(f.print({n}).pages.at(0).itemsTagged("userTitle").isEmpty());
}

// The rows cover sections of one label and of several, in different parts of the block. goneLabels
// has to list each label of the hidden section, and hiddenLabel must be its topmost one, because
// the test uses that position as the place the next section moves to.
void TestEventDetails::hiddenSectionsCloseTheirGaps_data()
{
    QTest::addColumn<int>("hidden");
    QTest::addColumn<QStringList>("goneLabels");
    QTest::addColumn<QString>("nextLabel");   // first label of the section after it
    QTest::addColumn<QString>("hiddenLabel"); // first label of the hidden section
    QTest::newRow("description") << 2 << QStringList{"Incident Description"} << "Type of Incident"
                                 << "Incident Description";
    QTest::newRow("medications") << 7
                                 << QStringList{"Medication", "Brand Name", "Generic Name", "AHFS Code",
                                                "Manufacturer", "Lot Number", "Route of Administration",
                                                "Strength/ Concentration"}
                                 << "Incident Discovered By" << "Medication";
    QTest::newRow("relevant information") << 9
                                          << QStringList{"Relevant Information", "Incident Perpetuated",
                                                         "Number of Occurrences"}
                                          << "Patient Number" << "Relevant Information";
    QTest::newRow("diagnosis") << 13 << QStringList{"Diagnosis"} << "Reported By" << "Diagnosis";
}

// Prints the same incident twice, once complete and once without one section, and compares
// positions. Both prints differ only in that section, so each difference in height comes from it.
void TestEventDetails::hiddenSectionsCloseTheirGaps()
{
    QFETCH(int, hidden);
    QFETCH(QStringList, goneLabels);
    QFETCH(QString, nextLabel);
    QFETCH(QString, hiddenLabel);
    Fixture f;
    const int n = f.add(fullIncident());
    const ReportDocument all = f.print({n});
    const ReportDocument less = f.print({n}, allBut(hidden));
    const QStringList labels = labelsOf(less);
    for (const QString &l : goneLabels)
        QVERIFY2(!labels.contains(l), qPrintable(l));
    // The next section moves up into the hidden one's place, and the block
    // shrinks by the same height.
    QCOMPARE(topOfLabel(less, nextLabel), topOfLabel(all, hiddenLabel));
    // The shift is the height of the hidden section. If the next label stood at 100 in the full
    // print and at 88 in the shorter one, the shift would be 12, and the end of the block would
    // have to lie 12 higher too.
    const qreal shift = topOfLabel(all, nextLabel) - topOfLabel(less, nextLabel);
    // Also catches a label missing from both prints: topOfLabel would give -1 twice and the shift
    // would be 0.
    QVERIFY(shift > 3);
    // Submitted is among the last values of the block, so its position shows whether everything
    // below the hidden section moved along.
    auto lastTop = [](const ReportDocument &d) { return d.itemsTagged("Submitted").value(0)->rect.top(); };
    QVERIFY(qAbs(lastTop(all) - lastTop(less) - shift) < 0.01);
}

// Covers three cases with the same five incidents: small blocks sharing a page, large blocks
// moving whole to the next page, and one page for each incident on request.
void TestEventDetails::groupsPerIncidentAndNewPages()
{
    Fixture f;
    QList<int> numbers;
    for (int i = 0; i < 5; ++i)
        numbers << f.add(fullIncident());
    // Small blocks share pages; each block stays whole on one page.
    EventDetailsOptions o = only({1, 3, 4});
    // Three short sections make blocks low enough for all five to fit on one page.
    const ReportDocument together = f.print(numbers, o);
    QCOMPARE(together.pageCount(), 1);
    QStringList order;
    for (const auto *it : together.itemsTagged("IncidenceNo"))
        order << it->text;
    QCOMPARE(order, QStringList({"1", "2", "3", "4", "5"}));
    // With all sections at most two fit a page, and no block is split.
    const ReportDocument full = f.print(numbers, EventDetailsOptions());
    // Five incidents with at most two on a page need at least three pages.
    QVERIFY(full.pageCount() >= 3);
    // Collects the pages on which an incident has items. Exactly one is required: two would mean a
    // split block, none a missing incident.
    for (int n : numbers) {
        QSet<int> pages;
        for (int p = 0; p < full.pageCount(); ++p)
            for (const auto &it : full.pages.at(p).items)
                if (it.group == QString::number(n))
                    pages.insert(p);
        QCOMPARE(pages.size(), 1);
    }
    // New page per incident: one incident per page.
    o.newPagePerIncident = true;
    // The same small blocks that shared a page above now take five pages, so the option alone
    // causes the breaks.
    const ReportDocument paged = f.print(numbers, o);
    QCOMPARE(paged.pageCount(), 5);
    for (int p = 0; p < 5; ++p)
        QCOMPARE(paged.pages.at(p).itemsTagged("IncidenceNo").value(0)->text, QString::number(p + 1));
}

// Three memos of 7000 characters make one incident taller than a page, so its block has to be
// split. No text may be lost in the split, and the next incident must still follow.
void TestEventDetails::longMemoWithLongWords()
{
    Fixture f;
    QString memo;
    int i = 0;
    while (memo.size() < 7000) {
        // Every fifth word is a run of 180 equal letters without a place to break: i = 4 gives 180
        // times E, i = 9 gives 180 times J. The changing letter and the numbered short words
        // reveal lost or exchanged pieces.
        memo += (i % 5 == 4 ? QString(180, QChar('A' + i % 26)) : QStringLiteral("word%1").arg(i)) + ' ';
        ++i;
    }
    // The loop can overshoot by most of a long word, so the memo is cut to exactly 7000
    // characters.
    memo = memo.left(7000);
    QVariantMap cols = fullIncident();
    cols.insert("ErrorDescription", memo);
    cols.insert("Comments", memo);
    cols.insert("RelevantInformation", memo);
    const int n = f.add(cols);
    const int other = f.add(fullIncident());
    const ReportDocument doc = f.print({n, other}, EventDetailsOptions());
    QVERIFY(doc.pageCount() >= 3);
    // joinedText puts a blank between lines, also where a long word was broken: "EEE" and "EE"
    // come back as "EEE EE". Removing the blanks on both sides leaves a comparison of all other
    // characters and their order.
    auto squeeze = [](QString s) { return s.remove(' '); };
    // The group limits the text to the first incident; the second one has a short description
    // under the same tag.
    QCOMPARE(squeeze(doc.joinedText("ErrorDescription", QString::number(n))), squeeze(memo));
    QCOMPARE(squeeze(doc.joinedText("Comments", QString::number(n))), squeeze(memo));
    QCOMPARE(squeeze(doc.joinedText("RelevantInformation", QString::number(n))), squeeze(memo));
    // Everything inside the margins; sections after the memos still follow.
    const QRectF body = doc.setup.bodyRectMm().adjusted(-0.01, -0.01, 0.01, 0.01);
    // The two corners are tested instead of the whole rectangle, because QRectF::contains rejects
    // a rectangle without width or height, which a ruled line may have.
    for (const auto &page : doc.pages)
        for (const auto &it : page.items)
            QVERIFY2(body.contains(it.rect.topLeft()) && body.contains(it.rect.bottomRight()),
                     qPrintable(QStringLiteral("%1 %2 at %3,%4 %5x%6").arg(int(it.kind)).arg(it.tag).arg(it.rect.x())
                                    .arg(it.rect.y()).arg(it.rect.width()).arg(it.rect.height())));
    // Diagnosis comes after all three memos in the block, so finding it shows that printing went
    // on behind them.
    QCOMPARE(doc.joinedText("Diagnosis", QString::number(n)), QStringLiteral("Pain"));
    QCOMPARE(doc.joinedText("Diagnosis", QString::number(other)), QStringLiteral("Pain"));
}

// A query without results still gives a document of one page with its header, so callers needn't
// treat an empty list separately.
void TestEventDetails::emptyListPrintsHeaderOnly()
{
    Fixture f;
    TrptEventDetails r(f.t.db, EventDetailsOptions(), QDate(2026, 3, 5));
    const ReportDocument doc = r.Build(EventDetailsListQuery(f.dm, EventDetailsOptions()));
    // The count belongs to the last Build, so it is read after the call.
    QCOMPARE(r.IncidentCount(), 0);
    QCOMPARE(doc.pageCount(), 1);
    QVERIFY(doc.itemsTagged("label").isEmpty());
    QCOMPARE(doc.pages.at(0).itemsTagged("pageNumber").value(0)->text, QStringLiteral("Page 1 of 1"));
}

// The numbers are the values kept in the print options. Order 0 sorts by incident number, 1 by
// patient number, 2 by severity and 3 by nursing unit; direction 0 is ascending and 1 descending.
void TestEventDetails::listQueryHospitalSearchAndOrder_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("search");
    QTest::addColumn<QStringList>("expected"); // patient numbers in print order
    QTest::newRow("number asc") << 0 << 0 << false << QStringList{"P3", "P1", "P2", "P4"};
    QTest::newRow("patient desc") << 1 << 1 << false << QStringList{"P4", "P3", "P2", "P1"};
    // Units sort without regard to case: Delta, charlie, Bravo, alpha. A plain comparison of
    // character codes puts capitals before small letters and would give P2, P3, P4, P1 instead.
    QTest::newRow("unit desc") << 3 << 1 << false << QStringList{"P4", "P2", "P1", "P3"};
    // The search keeps the two incidents with diagnosis flu, alpha (P3) and charlie (P2), and the
    // chosen order still applies to them.
    QTest::newRow("unit asc searched") << 3 << 0 << true << QStringList{"P3", "P2"};
    QTest::newRow("severity asc") << 2 << 0 << false << QStringList{"P3", "P4", "P1", "P2"};
}

// The patient numbers are added out of order and the units in mixed case, so that each sort order
// gives its own sequence and a wrong sort column shows.
void TestEventDetails::listQueryHospitalSearchAndOrder()
{
    QFETCH(int, order);
    QFETCH(int, direction);
    QFETCH(bool, search);
    QFETCH(QStringList, expected);
    Fixture f;
    f.add({{"PatientNo", "P3"}, {"NursingUnit", "alpha"}, {"Severity", "A"}, {"Diagnosis", "flu"}});
    f.add({{"PatientNo", "P1"}, {"NursingUnit", "Bravo"}, {"Severity", "C"}});
    f.add({{"PatientNo", "P2"}, {"NursingUnit", "charlie"}, {"Severity", "D"}, {"Diagnosis", "flu"}});
    f.add({{"PatientNo", "P4"}, {"NursingUnit", "Delta"}, {"Severity", "B"}});
    // P0 is in none of the expected lists, so the hospital filter is checked in every row, with
    // and without a search.
    f.add({{"PatientNo", "P0"}, {"NursingUnit", "Echo"}, {"HospitalNo", 7}}); // another hospital
    if (search)
        f.dm.SetActiveSearch({QStringLiteral("Diagnosis = :d"), {{":d", "flu"}}});
    // Section 10 is the one that prints the patient number, which is all this test reads back.
    EventDetailsOptions o = only({10});
    o.orderBy = order;
    o.direction = direction;
    TrptEventDetails r(f.t.db, o);
    // The query is made after the search was set, and it receives the same options as the report
    // because they hold the order and direction.
    const ReportDocument doc = r.Build(EventDetailsListQuery(f.dm, o));
    QStringList printed;
    for (const auto *it : doc.itemsTagged("PatientNo"))
        printed << it->text;
    QCOMPARE(printed, expected);
}

// Printing one incident by number leaves out the active search but keeps the hospital filter; both
// halves are checked here.
void TestEventDetails::oneIncidentIgnoresSearch()
{
    Fixture f;
    const int n = f.add(fullIncident());
    const int foreign = f.add({{"PatientNo", "X"}, {"HospitalNo", 7}});
    // A search that matches neither incident: if it were applied, the count below would be 0
    // instead of 1.
    f.dm.SetActiveSearch({QStringLiteral("PatientNo = :p"), {{":p", "nobody"}}});
    TrptEventDetails r(f.t.db, EventDetailsOptions::allSections());
    const ReportDocument doc = r.Build(EventDetailsIncidentQuery(f.dm, n));
    QCOMPARE(r.IncidentCount(), 1);
    QCOMPARE(doc.joinedText("IncidenceNo"), QString::number(n));
    QVERIFY(doc.itemsTagged("userTitle").isEmpty());
    // Another hospital's incident is not printed.
    TrptEventDetails r2(f.t.db, EventDetailsOptions::allSections());
    r2.Build(EventDetailsIncidentQuery(f.dm, foreign));
    QCOMPARE(r2.IncidentCount(), 0);
}

// Checks the stored texts as well as the round trip, because the setting names and their values
// must stay readable for options saved earlier.
void TestEventDetails::optionsStoredAndRead()
{
    Fixture f;
    // Nothing stored: selected fields, none ticked, first order and direction.
    EventDetailsOptions o = LoadEventDetailsOptions();
    // Differs from a newly made EventDetailsOptions, which prints all sections in
    // groupsPerIncidentAndNewPages: with nothing stored, loading gives printAll off.
    QVERIFY(!o.printAll);
    QCOMPARE(o.orderBy, 0);
    QCOMPARE(o.direction, 0);
    o.printAll = false;
    o.sections.fill(false);
    // Indexes 2 and 14 are sections 3 and 15. The setting names count from 1 like the sections, so
    // index 2 is stored as PrintReg3.
    o.sections[2] = o.sections[14] = true;
    o.orderBy = 3;
    o.direction = 1;
    o.newPagePerIncident = true;
    SaveEventDetailsOptions(o);
    // A choice that is off reads back as an empty text, the same as a setting that was never
    // written. PrintType holds "all" only when everything is printed.
    QCOMPARE(ReadSetting("PrintType"), QString());
    QCOMPARE(ReadSetting("PrintReg3"), QStringLiteral("checked"));
    QCOMPARE(ReadSetting("PrintReg4"), QString());
    QCOMPARE(ReadSetting("PrintOrderBy"), QStringLiteral("3"));
    QCOMPARE(ReadSetting("PrintAscDesc"), QStringLiteral("1"));
    QCOMPARE(ReadSetting("PrintPageBreak"), QStringLiteral("checked"));
    const EventDetailsOptions back = LoadEventDetailsOptions();
    QCOMPARE(back.sections, o.sections);
    QCOMPARE(back.orderBy, 3);
    QCOMPARE(back.direction, 1);
    QVERIFY(back.newPagePerIncident);
    QVERIFY(back.printsSection(3) && !back.printsSection(4));
    // A damaged order value falls back to the first order.
    WriteSetting("PrintOrderBy", "9");
    QCOMPARE(LoadEventDetailsOptions().orderBy, 0);
    o.printAll = true;
    // Section 4 is still not ticked, yet printsSection(4) must be true after loading, because
    // printAll overrides the single ticks.
    SaveEventDetailsOptions(o);
    QCOMPARE(ReadSetting("PrintType"), QStringLiteral("all"));
    QVERIFY(LoadEventDetailsOptions().printsSection(4));
}

// A time is four digits, two for the hour and two for the minute. Hours 1 to 23 with minutes up to
// 59 give a text: 1330 becomes 13 - 12 = 1:30 PM, while 1200 keeps its 12. Anything else gives an
// empty text, including hour 00, hour 24, minute 60, three digits and letters.
void TestEventDetails::eventTimeText_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1330") << "1330" << "1:30 PM";
    QTest::newRow("0915") << "0915" << "9:15 AM";
    QTest::newRow("1200") << "1200" << "12:00 PM";
    QTest::newRow("2359") << "2359" << "11:59 PM";
    QTest::newRow("0100") << "0100" << "1:00 AM";
    QTest::newRow("0000") << "0000" << "";
    QTest::newRow("0030") << "0030" << "";
    QTest::newRow("2400") << "2400" << "";
    QTest::newRow("0960") << "0960" << "";
    QTest::newRow("three digits") << "955" << "";
    QTest::newRow("Unknown") << "Unknown" << "";
    QTest::newRow("letters") << "12ab" << "";
}

// Calls the formatting function directly, without a database or report, so a failure here points
// to the function and not to the layout.
void TestEventDetails::eventTimeText()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QCOMPARE(FormatEventTime(stored), expected);
}

// Laying out text needs the font database of a GUI application (offscreen).
QTEST_MAIN(TestEventDetails)
#include "tst_event_details.moc"
