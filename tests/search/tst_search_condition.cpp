// The search condition: a table of criteria against the incident numbers
// they select from a small database, through the incident list's own
// statement (hospital restriction included); the rules of the dialog's
// controls that need no window; bound values only.

#include "TestSupport.h"

#include "data/DVELM.h"
#include "search/core/SearchCriteria.h"

#include <QtTest>
#include <functional>

using namespace tolvane;
using namespace tolvane::test;

// Drives the search criteria from both ends: table rows edit a default SearchCriteria,
// BuildSearchCondition turns it into SQL with named parameters, and the data module puts that
// condition into the list statement run against the fixture's incidents. The other tests call the
// criteria helpers directly and compare the text, numbers or errors they give. The table test and
// the typed text test share one lazily made fixture, so they may replace its active search but
// must leave its rows as they are. Tests that need other data make their own database.
Q_DECLARE_METATYPE(std::function<void(tolvane::SearchCriteria &)>)

namespace {

using Edit = std::function<void(SearchCriteria &)>;

// The rows sit on or just beside the limits that the table tests, so changing one value here can
// change the expected numbers of several rows. A column left out is part of the data too: incident
// 90 gives no severity, for instance, and is the one found when no severity is ticked.
struct Fixture : DataModuleFixture {
    Fixture() : DataModuleFixture(QStringLiteral("Administrator"), {}, QStringLiteral("tester"))
    {
        // Age 730 is exactly 2 times 365, the lowest age that "From 2 years" accepts. The time has
        // three digits on purpose: compared as plain text, "930" would sort after "1200", so it
        // shows that times are padded first.
        add({{"IncidenceNo", 5},
             {"EventDate", "2025-03-10"},
             {"EventTime", "930"},
             {"TypeOfError", "7"},
             {"Severity", "HARM"},
             {"Outcome", "E"},
             {"Stage1", 1},
             {"Stage3", 1},
             {"NursingUnit", "4 West"},
             {"NursingUnitType", "Medical"},
             {"MedicalService", "Cardiology"},
             {"Diagnosis", "Pain"},
             {"RepSite", "North"},
             {"Intervention", "Naloxone given"},
             {"Action", "Double check"},
             {"Issue3", 1},
             {"ErrorDescription", "Patient O'Brien got INSULIN twice"},
             {"Manufacturer1", "Apotex"},
             {"AHFS1", "28:08.08"},
             {"GenericName1", "Insulin"},
             {"ProductName1", "Humulin"},
             {"Non_Patient", 0},
             {"AgeInDays", 730},
             {"Submitted", 1},
             {"CreateDate", "2025-03-11 08:00:00"}});
        // One step outside incident 5 in several ways: 729 days is a day short of two years and
        // type 7.1 must not answer a search for 7. Its drug data is in the second set of columns,
        // and its creation time is the last second of April.
        add({{"IncidenceNo", 7},
             {"EventDate", "2025-04-20"},
             {"EventTime", "1215"},
             {"TypeOfError", "7.1"},
             {"Severity", "NO HARM"},
             {"Outcome", "C"},
             {"Stage2", 2},
             {"Stage5", 1},
             {"NursingUnit", "ER"},
             {"NursingUnitType", "ER"},
             {"Issue12", 1},
             {"IssueA", 1},
             {"ErrorDescription", "100% of the dose given_twice"},
             {"Manufacturer2", "apo-pharma"},
             {"AHFS2", "28:08"},
             {"GenericName2", "Morphine"},
             {"Non_Patient", 0},
             {"AgeInDays", 729},
             {"Submitted", 0},
             {"RepSite", ""},
             {"CreateDate", "2025-04-30 23:59:59"}});
        // The only incident marked as non-patient, and it has no age. Its drug data is in the
        // third set of columns, and it was created at the first second of June, so a report date
        // range ending on 31 May must miss it.
        add({{"IncidenceNo", 10},
             {"EventDate", "2025-05-31"},
             {"EventTime", "Unknown"},
             {"TypeOfError", "7.6"},
             {"Severity", "NO ERROR"},
             {"Outcome", "A"},
             {"Non_Patient", 1},
             {"ErrorDescription", "Wrong label on the bag"},
             {"Manufacturer3", "Sandoz"},
             {"ProductName3", "Tylenol"},
             {"AHFS3", "28:08.92"},
             {"Action", "Education"},
             {"CreateDate", "2025-06-01 00:00:00"}});
        // Age 91 days is the lowest that "From 3 months" accepts. The description holds single
        // backslashes, since the doubled ones are C++ escapes.
        add({{"IncidenceNo", 50},
             {"EventDate", "2024-12-31"},
             {"EventTime", "0800"},
             {"TypeOfError", "1"},
             {"Severity", "DEATH"},
             {"Outcome", "I"},
             {"Stage1", 1},
             {"Stage6", 1},
             {"Non_Patient", 0},
             {"AgeInDays", 91},
             {"GenericName1", "heparin"},
             {"AHFS1", "20:12.04"},
             {"ErrorDescription", "see C:\\temp\\x"},
             {"CreateDate", "2025-01-02 10:00:00"}});
        // Leaves out severity, type, stages and Non_Patient, so it shows how missing values are
        // treated. Age 90 days is one short of three months, and the Ø in the description tests
        // case folding outside A-Z.
        add({{"IncidenceNo", 90},
             {"EventDate", "2025-03-01"},
             {"EventTime", "2359"},
             {"AgeInDays", 90},
             {"GenericName1", "Insulin glargine"},
             {"AHFS1", "Xy12"},
             {"ErrorDescription", "ten percent more for Ørsted"},
             {"CreateDate", "2025-03-01 12:00:00"}});
        // Another hospital's incident that matches almost everything.
        add({{"IncidenceNo", 8},
             {"HospitalNo", 1},
             {"EventDate", "2025-03-10"},
             {"EventTime", "930"},
             {"TypeOfError", "7"},
             {"Severity", "HARM"},
             {"Stage1", 1},
             {"NursingUnit", "4 West"},
             {"ErrorDescription", "Patient O'Brien"},
             {"GenericName1", "Insulin"},
             {"Non_Patient", 0},
             {"AgeInDays", 730},
             {"CreateDate", "2025-03-11 08:00:00"}});
    }
    // The incident numbers the list shows for a condition.
    QList<int> listed(const SearchCondition &c)
    {
        // The new condition takes the place of the one set by the previous call, which is what
        // lets many rows share one fixture. Search and sort order are set before the statement is
        // built from them.
        dm.SetActiveSearch(c);
        // Ascending order makes the result comparable with the expected lists, which are written
        // in rising order; QCOMPARE on two lists is sensitive to order.
        dm.SetSortClause(QStringLiteral("IncidenceNo"), true);
        const ListQuery lq = dm.BuildListKeyQuery();
        Query q(t.db, lq.sql);
        // The statement carries placeholders only, so each value is bound under its own name. The
        // parameters come from the finished list query, not from the condition alone.
        for (auto it = lq.params.begin(); it != lq.params.end(); ++it)
            q.bind(it.key(), it.value());
        QList<int> l;
        while (q.next())
            l << q.value(0).toInt();
        return l;
    }
};

// What an unrestricted search lists. Incident 8 is in the table but belongs to hospital 1, so it
// must not appear here or in any row's result.
const QList<int> kAll{5, 7, 10, 50, 90};

} // namespace

class TestSearchCondition : public QObject {
    Q_OBJECT
    // One database for the whole table: making a database costs a second.
    std::unique_ptr<Fixture> m_fixture;
    // Made at the first call and kept for the later ones. A test that inserts or deletes rows must
    // not use it, because the tests that follow would see the change.
    Fixture &fixture()
    {
        if (!m_fixture)
            m_fixture = std::make_unique<Fixture>();
        return *m_fixture;
    }
private slots:
    void criteriaSelectIncidents_data();
    void criteriaSelectIncidents();
    void defaultsGiveNoCondition();
    void piecesInOrderEachInParentheses();
    void typedTextNeverEntersTheStatement_data();
    void typedTextNeverEntersTheStatement();
    void incidentNumberAnswers_data();
    void incidentNumberAnswers();
    void writingBackIncidentNumbers_data();
    void writingBackIncidentNumbers();
    void drugNamesSortedOnceEach();
    void timesOfDay_data();
    void timesOfDay();
    void agesOrderedByDaysWithTheirUnits();
    void refusedCriteria_data();
    void refusedCriteria();
    void emptyDatabaseListsNothing();
    void choicesFromTheDatabase();
};

void TestSearchCondition::criteriaSelectIncidents_data()
{
    // The column type must be exactly Edit, as QtTest checks the type of each value streamed into
    // a row. This is why the std::function is declared as a metatype.
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QList<int>>("expected");
    // Taking the lambda as an Edit parameter converts it to the column's type; streamed directly,
    // each lambda would have a type of its own and be rejected.
    auto row = [](const char *name, Edit e, QList<int> expected) { QTest::newRow(name) << e << expected; };

    row("defaults", [](SearchCriteria &) {}, kAll);
    // 1. Incident numbers.
    row("range only To", [](SearchCriteria &c) { WriteIncidentNumbers(c, 1, "", "50", {}); }, {5, 7, 10, 50});
    // Limits given the wrong way round are exchanged: 90 and 10 select from 10 to 90, which leaves
    // out 5 and 7.
    row("range swapped", [](SearchCriteria &c) { WriteIncidentNumbers(c, 1, "90", "10", {}); }, {10, 50, 90});
    row("range only From", [](SearchCriteria &c) { WriteIncidentNumbers(c, 1, "51", " ", {}); }, {90});
    // Neither "x" nor "-3" is a usable incident number, so both limits drop out and the search is
    // unrestricted instead of empty.
    row("range not numbers", [](SearchCriteria &c) { WriteIncidentNumbers(c, 1, "x", "-3", {}); }, kAll);
    row("list", [](SearchCriteria &c) {
        QStringList l;
        AddIncidentNumbers(l, "5, 7, x, 0, 5");
        WriteIncidentNumbers(c, 2, "", "", l);
    }, {5, 7});
    // Naming a number explicitly does not get past the hospital restriction: 8 exists, yet nothing
    // is listed.
    row("list of another hospital's", [](SearchCriteria &c) { WriteIncidentNumbers(c, 2, "", "", {"8"}); }, {});
    // 2. Stages.
    row("stage 1 at least one", [](SearchCriteria &c) { c.stageMode = 1; c.stages[0] = true; }, {5, 50});
    row("stages 2 or 5", [](SearchCriteria &c) { c.stageMode = 1; c.stages[1] = c.stages[4] = true; }, {7});
    // Mode 2 asks for all ticked stages together. Incident 50 has stage 1 but not stage 3, so only
    // 5 is left.
    row("stages 1 and 3", [](SearchCriteria &c) { c.stageMode = 2; c.stages[0] = c.stages[2] = true; }, {5});
    row("stages 1 and 6", [](SearchCriteria &c) { c.stageMode = 2; c.stages[0] = c.stages[5] = true; }, {50});
    // A mode without any ticked stage adds no condition; an empty group of alternatives would
    // otherwise have nothing to put in its parentheses.
    row("at least one, none ticked", [](SearchCriteria &c) { c.stageMode = 1; }, kAll);
    row("ignored ticks", [](SearchCriteria &c) { c.stageMode = 0; c.stages[0] = true; }, kAll);
    // 3, 4.
    row("type 7 is not 7.1 to 7.6", [](SearchCriteria &c) { c.typeOfIncident = "7"; }, {5});
    row("action", [](SearchCriteria &c) { c.actionValue = "Double check"; }, {5});
    row("blank action", [](SearchCriteria &c) { c.actionValue = "  "; }, kAll);
    // 5. Incident date.
    row("date range", [](SearchCriteria &c) {
        c.eventDateFrom = QDate(2025, 3, 1);
        c.eventDateTo = QDate(2025, 3, 31);
    }, {5, 90});
    row("date only To", [](SearchCriteria &c) { c.eventDateTo = QDate(2024, 12, 31); }, {50});
    row("date only From", [](SearchCriteria &c) { c.eventDateFrom = QDate(2025, 4, 20); }, {7, 10});
    // Unlike incident numbers, dates are not exchanged when they are the wrong way round, so the
    // result is empty.
    row("date From after To", [](SearchCriteria &c) {
        c.eventDateFrom = QDate(2025, 4, 1);
        c.eventDateTo = QDate(2025, 3, 1);
    }, {});
    // 6. Incident time, compared as times of day.
    row("time 08:00-12:00", [](SearchCriteria &c) { c.eventTimeFrom = "08:00"; c.eventTimeTo = "12:00"; }, {5, 50});
    // Both spellings are brought to four digits, 0800 and 0930. The limits are inclusive: 50 lies
    // on the lower one and 5 on the upper one.
    row("time typed 8:00-0930", [](SearchCriteria &c) { c.eventTimeFrom = "8:00"; c.eventTimeTo = "0930"; }, {5, 50});
    // Incident 10 has the time "Unknown" and is left out, although as plain text that would sort
    // after "1215".
    row("time only From", [](SearchCriteria &c) { c.eventTimeFrom = "12:15"; }, {7, 90});
    row("time only To", [](SearchCriteria &c) { c.eventTimeTo = "08:00"; }, {50});
    // "Unknown" is accepted as a search value of its own and selects the incidents recorded that
    // way, instead of being refused as an invalid time.
    row("time Unknown", [](SearchCriteria &c) { c.eventTimeFrom = "Unknown"; }, {10});
    // 7. Report date: the date part of CreateDate.
    row("report date one day", [](SearchCriteria &c) {
        // Incident 7 was created at 23:59:59 on this day. Comparing the full timestamp with the
        // bare date as upper limit would lose it.
        c.reportDateFrom = c.reportDateTo = QDate(2025, 4, 30);
    }, {7});
    row("report date to end of May", [](SearchCriteria &c) {
        c.reportDateFrom = QDate(2025, 4, 1);
        c.reportDateTo = QDate(2025, 5, 31);
    }, {7});
    row("report date from 1 June", [](SearchCriteria &c) { c.reportDateFrom = QDate(2025, 6, 1); }, {10});
    // 8. Severity.
    row("severity none", [](SearchCriteria &c) { c.severities = {false, false, false, false}; }, {90});
    // The flags stand for NO ERROR, NO HARM, HARM and DEATH in that order. Incident 90 has no
    // severity, so it drops out as soon as some but not all flags are set.
    row("severity no error, death", [](SearchCriteria &c) { c.severities = {true, false, false, true}; }, {10, 50});
    row("severity harm", [](SearchCriteria &c) { c.severities = {false, false, true, false}; }, {5});
    // 9-14.
    row("intervention", [](SearchCriteria &c) { c.intervention = "Naloxone given"; }, {5});
    row("nursing unit", [](SearchCriteria &c) { c.nursingUnit = "ER"; }, {7});
    row("nursing unit type", [](SearchCriteria &c) { c.nursingUnitType = "Medical"; }, {5});
    row("medical program", [](SearchCriteria &c) { c.medicalProgram = "Cardiology"; }, {5});
    row("diagnosis", [](SearchCriteria &c) { c.diagnosis = "Pain"; }, {5});
    row("site", [](SearchCriteria &c) { c.site = "North"; }, {5});
    // 15. Issue.
    row("issue all issues", [](SearchCriteria &c) { c.issue = 1; }, kAll);
    // The choice number is one ahead of the column's number, because choice 1 is taken by "all
    // issues": choice 4 finds incident 5, whose only issue column is Issue3.
    row("issue chemotherapy", [](SearchCriteria &c) { c.issue = 4; }, {5});
    row("issue confusing name", [](SearchCriteria &c) { c.issue = 13; }, {7});
    // 16. Description word.
    row("word any case with quote", [](SearchCriteria &c) { c.descriptionWord = "o'brien GOT insulin"; }, {5});
    row("word with percent", [](SearchCriteria &c) { c.descriptionWord = "100%"; }, {7});
    row("word with underscore wildcard", [](SearchCriteria &c) { c.descriptionWord = "given_twice"; }, {7});
    // The underscore stands for any one character, here the blank in "ten percent". Wildcards
    // typed into the description word therefore keep their effect.
    row("underscore matches a blank", [](SearchCriteria &c) { c.descriptionWord = "ten_percent"; }, {90});
    row("word ignoring case beyond A-Z", [](SearchCriteria &c) { c.descriptionWord = "øRSTED"; }, {90});
    row("word with backslash", [](SearchCriteria &c) { c.descriptionWord = "C:\\temp"; }, {50});
    row("very long word", [](SearchCriteria &c) { c.descriptionWord = QString(3000, 'x'); }, {});
    // 17, 18, 19.
    row("manufacturer begins", [](SearchCriteria &c) { c.manufacturer = "APO"; }, {5, 7});
    // The manufacturer is matched from its beginning, so "otex" does not find Apotex, while "APO"
    // finds both Apotex and apo-pharma whatever their case.
    row("manufacturer inside", [](SearchCriteria &c) { c.manufacturer = "otex"; }, {});
    row("manufacturer quote", [](SearchCriteria &c) { c.manufacturer = "o'"; }, {});
    row("ahfs begins", [](SearchCriteria &c) { c.ahfs = "28:08"; }, {5, 7, 10});
    row("ahfs matching case", [](SearchCriteria &c) { c.ahfs = "Xy"; }, {90});
    // AHFS codes are matched by case, unlike manufacturers and drug names: "Xy" finds incident 90
    // and "xy" does not.
    row("ahfs other case", [](SearchCriteria &c) { c.ahfs = "xy"; }, {});
    // The underscore works here as well: "2_:12" fits the beginning of "20:12.04". The asterisk in
    // the next row has no such effect and is looked for as itself.
    row("ahfs wildcard", [](SearchCriteria &c) { c.ahfs = "2_:12"; }, {50});
    row("ahfs glob characters literal", [](SearchCriteria &c) { c.ahfs = "2*"; }, {});
    row("one drug", [](SearchCriteria &c) { c.drugNames = {"insulin"}; }, {5, 90});
    // Several drugs are alternatives, and each may match a generic or a product name in any of the
    // drug columns: "morph" finds GenericName2 of 7, "tyl" finds ProductName3 of 10.
    row("two drugs", [](SearchCriteria &c) { c.drugNames = {"morph", "tyl"}; }, {7, 10});
    // 20, 21.
    row("only submitted", [](SearchCriteria &c) { c.onlySubmitted = true; }, {5});
    row("only with action", [](SearchCriteria &c) { c.onlyWithAction = true; }, {5, 10});
    // 22. Patient scope and age.
    row("non-patient only", [](SearchCriteria &c) { c.includePatient = false; }, {10});
    // Incident 90 gives no Non_Patient value and counts as a patient incident, through the
    // COALESCE to 0 in the condition.
    row("patient only", [](SearchCriteria &c) { c.includeNonPatient = false; }, {5, 7, 50, 90});
    // The unit is left at its default, which acts as years: 730 days passes and 729 does not.
    // Incident 10 has no age but stays, because the age limits apply to patient incidents only.
    row("both, From 2 years", [](SearchCriteria &c) { c.ageFrom = "2"; }, {5, 10});
    // Three months count as 91 days, so incident 50 with 91 is in and incident 90 with 90 is out.
    row("patient, From 3 months", [](SearchCriteria &c) {
        c.includeNonPatient = false;
        c.ageFrom = "3";
        c.ageFromUnit = "Month(s)";
    }, {5, 7, 50});
    row("patient, To 90 days", [](SearchCriteria &c) {
        c.includeNonPatient = false;
        c.ageTo = "90";
        c.ageToUnit = "Day(s)";
    }, {90});
    // The lower-case unit is accepted like the usual spelling. The upper limit is 365 days, which
    // excludes 7 with 729 days and leaves 50.
    row("patient, 91 days to 1 year", [](SearchCriteria &c) {
        c.includeNonPatient = false;
        c.ageFrom = "91";
        c.ageFromUnit = "day(s)";
        c.ageTo = "1";
    }, {50});
    row("age 0 years", [](SearchCriteria &c) { c.includeNonPatient = false; c.ageFrom = "0"; }, {5, 7, 50, 90});
    row("age 199 years", [](SearchCriteria &c) { c.includeNonPatient = false; c.ageFrom = "199"; }, {});
    // Several pieces at once: the parentheses keep each piece's ORs inside.
    row("stages or, with severity", [](SearchCriteria &c) {
        // Stage 1 or 5 holds for 5, 7 and 50, and the severities reduce that to 7 and 50. AND
        // binds tighter than OR in SQL, so without parentheses incident 5 could come in through
        // stage 1 alone.
        c.stageMode = 1;
        c.stages[0] = c.stages[4] = true;
        c.severities = {false, true, false, true};
    }, {7, 50});
    row("typical review", [](SearchCriteria &c) {
        c.eventDateFrom = QDate(2025, 1, 1);
        c.eventDateTo = QDate(2025, 12, 31);
        c.severities = {false, false, true, true};
        c.nursingUnit = "4 West";
        c.drugNames = {"insulin"};
        c.descriptionWord = "twice";
    }, {5});
}

void TestSearchCondition::criteriaSelectIncidents()
{
    QFETCH(Edit, edit);
    QFETCH(QList<int>, expected);
    Fixture &f = fixture();
    // Starts from fresh defaults for each row, so a row states only what it changes and nothing
    // carries over from the row before.
    SearchCriteria c;
    edit(c);
    QCOMPARE(f.listed(BuildSearchCondition(c)), expected);
}

void TestSearchCondition::defaultsGiveNoCondition()
{
    const SearchCondition c = BuildSearchCondition(SearchCriteria{});
    QVERIFY(c.isEmpty());
    QVERIFY(c.params.isEmpty());
    // Settings that add nothing: all severities, "at least one" without a
    // stage, "All issues", a blank follow-up action.
    SearchCriteria s;
    s.stageMode = 1;
    s.issue = 1;
    s.actionValue = QString();
    QVERIFY(BuildSearchCondition(s).isEmpty());
    // Clearing all severities is not the same as setting them all: it restricts the search to
    // incidents without a severity, where the full set adds no condition.
    s.severities = {false, false, false, false};
    QCOMPARE(BuildSearchCondition(s).sql, QStringLiteral("( Severity IS NULL )"));
}

void TestSearchCondition::piecesInOrderEachInParentheses()
{
    SearchCriteria c;
    // The criteria are set in the reverse of their numbering to show that the order of the pieces
    // comes from the builder, not from the order of assignment.
    c.includeNonPatient = false; // 22
    c.onlySubmitted = true;      // 20
    c.typeOfIncident = "7";      // 3
    WriteIncidentNumbers(c, 1, "3", "", {}); // 1
    const QString sql = BuildSearchCondition(c).sql;
    // The whole text is compared, so spacing and placeholder names are fixed here too. The values
    // 3 and 7 do not appear in it; they travel as parameters.
    QCOMPARE(sql, QStringLiteral("(IncidenceNo >= :s_noFrom) AND (TypeOfError = :s_type) AND ( Submitted = 1 ) AND "
                                 "( COALESCE(Non_Patient, 0) = 0 )"));
}

void TestSearchCondition::typedTextNeverEntersTheStatement_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("quote") << "O'Brien";
    QTest::newRow("statement") << "x'); DROP TABLE Mederr; --";
    QTest::newRow("backslash") << "a\\b";
}

void TestSearchCondition::typedTextNeverEntersTheStatement()
{
    QFETCH(QString, typed);
    SearchCriteria c;
    // The same text goes into every free text criterion at once, so a single one that pasted its
    // value into the SQL would be caught by the check on the statement.
    c.descriptionWord = c.manufacturer = c.ahfs = c.intervention = c.nursingUnit = c.nursingUnitType = c.medicalProgram =
        c.diagnosis = c.site = c.typeOfIncident = typed;
    c.actionValue = typed;
    c.drugNames = {typed};
    const SearchCondition cond = BuildSearchCondition(c);
    QVERIFY(!cond.sql.contains(typed));
    Fixture &f = fixture();
    // Running the statement shows that the text also works as bound values: no incident has it as
    // its type, so the list is empty, and the table is still there afterwards.
    QCOMPARE(f.listed(cond), QList<int>{});
    QCOMPARE(f.t.db.tableExists("Mederr"), true);
}

void TestSearchCondition::incidentNumberAnswers_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("selected");
    QTest::newRow("mixed") << QStringList{} << "5, 7, x, 0, 5" << QStringList{"5", "7"} << "7";
    // The answer is split at commas, so "5,5" is two entries and the second is dropped as a
    // repeat. "5.5" is not a whole number and is skipped, not rounded.
    QTest::newRow("negative and decimal") << QStringList{} << "-3, 5.5, 5,5" << QStringList{"5"} << "5";
    // The list is ordered as text, which puts "100" before "12" and "12" before "5". The returned
    // value is the number added last, here 100, whatever its place in the list.
    QTest::newRow("sorted as text") << QStringList{"5"} << "12, 100" << QStringList{"100", "12", "5"} << "100";
    // A number that is already there adds nothing, and the empty return value tells that there is
    // no new entry to select.
    QTest::newRow("already listed") << QStringList{"5"} << " 5 " << QStringList{"5"} << "";
    QTest::newRow("nothing usable") << QStringList{} << "x" << QStringList{} << "";
    QTest::newRow("too large") << QStringList{} << "99999999999" << QStringList{} << "";
}

void TestSearchCondition::incidentNumberAnswers()
{
    QFETCH(QStringList, before);
    QFETCH(QString, answer);
    QFETCH(QStringList, after);
    QFETCH(QString, selected);
    QStringList l = before;
    // The call changes the list in place as well as returning a number, so it has to come before
    // the comparison of the list.
    QCOMPARE(AddIncidentNumbers(l, answer), selected);
    QCOMPARE(l, after);
}

void TestSearchCondition::writingBackIncidentNumbers_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("storedMode");
    QTest::addColumn<QString>("storedFrom");
    QTest::addColumn<QString>("storedTo");
    // Numbers are stored in plain form, so the leading zero of "010" is gone afterwards.
    QTest::newRow("range both") << 1 << "010" << "90" << QStringList{} << 1 << "10" << "90";
    QTest::newRow("range swapped") << 1 << "90" << "10" << QStringList{} << 1 << "10" << "90";
    QTest::newRow("range emptied From") << 1 << "" << "50" << QStringList{} << 1 << "" << "50";
    // Zero is not an incident number. With no usable limit left, the mode falls back to 0, so a
    // stored range mode has at least one limit. The empty list in the next row falls back the same
    // way.
    QTest::newRow("range nothing") << 1 << "" << "0" << QStringList{} << 0 << "" << "";
    QTest::newRow("empty list") << 2 << "3" << "" << QStringList{} << 0 << "" << "";
    QTest::newRow("list") << 2 << "3" << "" << QStringList{"4"} << 2 << "" << "";
    QTest::newRow("all clears") << 0 << "3" << "4" << QStringList{"4"} << 0 << "" << "";
}

void TestSearchCondition::writingBackIncidentNumbers()
{
    QFETCH(int, mode);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, list);
    QFETCH(int, storedMode);
    QFETCH(QString, storedFrom);
    QFETCH(QString, storedTo);
    SearchCriteria c;
    // Old values are put in first, so that the checks fail if writing back leaves a limit or list
    // from an earlier choice behind.
    c.rangeFrom = "77";
    c.numberList = {"1"};
    WriteIncidentNumbers(c, mode, from, to, list);
    QCOMPARE(c.numberMode, storedMode);
    QCOMPARE(c.rangeFrom, storedFrom);
    QCOMPARE(c.rangeTo, storedTo);
    QCOMPARE(c.numberList, storedMode == 2 ? list : QStringList{});
}

void TestSearchCondition::drugNamesSortedOnceEach()
{
    RecordingMessages messages;
    QStringList l;
    QVERIFY(AddDrugName(l, " warfarin "));
    QVERIFY(AddDrugName(l, "Heparin"));
    // A blank name is turned down with false and no exception; only a repeated name raises an
    // error.
    QVERIFY(!AddDrugName(l, "   "));
    QCOMPARE(l, (QStringList{"Heparin", "warfarin"}));
    try {
        AddDrugName(l, "warfarin");
        // Reached only when no exception came. QFAIL ends the test there, so a missing error
        // cannot pass unnoticed.
        QFAIL("a repeated drug was accepted");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QStringLiteral("Drug already added"));
    }
    QCOMPARE(l.size(), 2);
}

void TestSearchCondition::timesOfDay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    QTest::newRow("h:mm") << "8:00" << "0800";
    QTest::newRow("hh:mm") << "08:00" << "0800";
    QTest::newRow("hhmm") << "0800" << "0800";
    // Three digits are read as one hour digit and two minute digits. The fixed width of four makes
    // comparing the results as text the same as comparing times.
    QTest::newRow("hmm") << "930" << "0930";
    QTest::newRow("blanks") << " 23:30 " << "2330";
    // An empty result means that the text is not a time of day. "Unknown" falls under this too, so
    // a caller that accepts it has to treat it separately.
    QTest::newRow("unknown") << "Unknown" << "";
    QTest::newRow("late hour") << "25:00" << "";
    QTest::newRow("late minute") << "1260" << "";
    QTest::newRow("letters") << "8am" << "";
    QTest::newRow("one minute digit") << "8:0" << "";
}

void TestSearchCondition::timesOfDay()
{
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QCOMPARE(TimeOfDayDigits(text), digits);
}

void TestSearchCondition::agesOrderedByDaysWithTheirUnits()
{
    // 400 days and 1 year: swapped, units with them.
    QString from = "400", fromUnit = "Day(s)", to = "1", toUnit = "Year(s)";
    // The comparison is made in days, 400 against 365, not on the typed numbers. True reports that
    // the four strings were exchanged in place.
    QVERIFY(OrderAges(from, fromUnit, to, toUnit));
    QCOMPARE(QStringList({from, fromUnit, to, toUnit}), (QStringList{"1", "Year(s)", "400", "Day(s)"}));
    // 3 months (91 days) and 91 days are in order.
    from = "3", fromUnit = "Month(s)", to = "91", toUnit = "Day(s)";
    // Equal ages count as ordered, so nothing is exchanged and false is returned.
    QVERIFY(!OrderAges(from, fromUnit, to, toUnit));
    QCOMPARE(from, QStringLiteral("3"));
    // Only one age: nothing to order.
    from = "5", to = "";
    QVERIFY(!OrderAges(from, fromUnit, to, toUnit));
    // Both given, one without a unit: the age rule's error.
    from = "5", fromUnit = "", to = "6", toUnit = "Year(s)";
    QVERIFY_THROWS_EXCEPTION(AppError, OrderAges(from, fromUnit, to, toUnit));
}

void TestSearchCondition::refusedCriteria_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("message");
    // The explicit Edit gives the value the column's exact type, as a bare lambda would not match
    // it. The unit has to be cleared because the criteria start with one.
    QTest::newRow("age without unit") << Edit([](SearchCriteria &c) { c.ageFrom = "3"; c.ageFromUnit.clear(); })
                                      << "Missing age type for age calculation";
    QTest::newRow("time not a time") << Edit([](SearchCriteria &c) { c.eventTimeTo = "noon"; })
                                     << "'noon' is not a valid incident time. Please enter a time such as 08:30.";
}

void TestSearchCondition::refusedCriteria()
{
    QFETCH(Edit, edit);
    QFETCH(QString, message);
    SearchCriteria c;
    edit(c);
    try {
        BuildSearchCondition(c);
        QFAIL("criteria accepted");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), message);
    }
    // Without patient incidents the ages do not count.
    c.includePatient = false;
    // For the time row this removes the value that was refused. In the age row the age still has
    // no unit, and the build must now succeed; an exception here would fail the test.
    c.eventTimeTo.clear();
    BuildSearchCondition(c);
}

void TestSearchCondition::emptyDatabaseListsNothing()
{
    // Declared before the data module that works on it, so it is destroyed after it.
    TempDatabase t;
    TdmVELM dm(t.db);
    dm.SetCurrentUser("tester", "Administrator", 0);
    SearchCriteria c;
    c.drugNames = {"x"};
    c.severities = {true, false, false, false};
    dm.SetActiveSearch(BuildSearchCondition(c));
    // Uses the full list query, where the fixture's helper uses the key query, so the condition is
    // tried in that statement as well.
    const ListQuery lq = dm.BuildListQuery();
    Query q(t.db, lq.sql);
    for (auto it = lq.params.begin(); it != lq.params.end(); ++it)
        q.bind(it.key(), it.value());
    QVERIFY(!q.next());
}

void TestSearchCondition::choicesFromTheDatabase()
{
    // Has its own database because the batch below adds rows and empties LookupTable, which would
    // disturb the tests that use the shared one.
    Fixture f;
    f.t.db.execBatch("INSERT INTO Reporter (Name, Site, HospitalNo) VALUES ('b', 'North', 0);"
                     "INSERT INTO Reporter (Name, Site, HospitalNo) VALUES ('a', '', 0);"
                     "INSERT INTO Reporter (Name, Site, HospitalNo) VALUES ('c', 'North', 0);"
                     "INSERT INTO NursingUnitMap (NursingUnit, NursingUnitType, HospitalNo) VALUES ('b ward', 'ER', 0);"
                     "INSERT INTO NursingUnitMap (NursingUnit, NursingUnitType, HospitalNo) VALUES ('A ward', 'ER', 0);"
                     "DELETE FROM LookupTable;"
                     "INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'Action', 'z');"
                     "INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'Action', 'b');"
                     "INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Other', 'Action', 'c');");
    const SearchChoices ch = LoadSearchChoices(f.t.db);
    // Only the last three entries are compared, so sites already present do not matter. They come
    // in the order of insertion, with repeats and blanks kept; sorting by reporter name would put
    // the blank first.
    QCOMPARE(ch.sites.mid(ch.sites.size() - 3), (QStringList{"North", "", "North"}));
    // Nursing units are sorted, as "b ward" was inserted before "A ward".
    QCOMPARE(ch.nursingUnits.mid(ch.nursingUnits.size() - 2), (QStringList{"A ward", "b ward"}));
    // The whole list can be compared because the table was emptied first. The 'Other' row shares
    // the field name and must be filtered out by its table name.
    QCOMPARE(ch.actions, (QStringList{"b", "z"}));
    QCOMPARE(ch.typeCodes.size(), 30);
    // Codes and descriptions are parallel lists joined by position, so both must keep the same
    // order. The lookup compares whole entries, so "7" does not stop at a code such as "7.1".
    QCOMPARE(ch.typeDescriptions.at(ch.typeCodes.indexOf("7")), QStringLiteral("Incorrect Route of Administration"));
    QCOMPARE(SearchTimeChoices().size(), 49);
    QCOMPARE(SearchIssueChoices().size(), 14);
    QCOMPARE(NursingUnitTypeChoices().size(), 15);
}

QTEST_GUILESS_MAIN(TestSearchCondition)
#include "tst_search_condition.moc"
