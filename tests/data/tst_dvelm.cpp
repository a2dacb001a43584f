// The data module: analyzer-row defaults and mirror, hospital names and
// checks, post-error messages, queries, the list statement and the
// field-order check.

#include "TestSupport.h"

#include "data/DVELM.h"
#include "data/Passwords.h"

#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
using Fixture = DataModuleFixture;

// Both ends are included, so numbered("AQ", 1, 3) gives AQ1, AQ2, AQ3. With from above to the list
// is empty, and a loop over it would check nothing.
QStringList numbered(const QString &p, int from, int to)
{
    QStringList l;
    for (int i = from; i <= to; ++i)
        l << p + QString::number(i);
    return l;
}
} // namespace

// Qt Test runs a slot once for each row that the slot of the same name plus _data adds, so the two
// names must change together. Each test builds its own Fixture, which keeps rows, sort clauses and
// active searches from reaching the next test, and lets the tests rely on record numbers starting
// at 1.
class TestDataModule : public QObject {
    Q_OBJECT
private slots:
    void newAnalyzerRowDefaults();
    void analyzerPostCopiesIncidentAndDatesToday();
    void hospitalNames();
    void organisationName_data();
    void organisationName();
    void hospitalChecksInOrder_data();
    void hospitalChecksInOrder();
    void newHospitalCountryCanada();
    void postErrorsNameTheDuplicate_data();
    void postErrorsNameTheDuplicate();
    void hospitalDisplayNeedsKey();
    void lookupAndNursingQueries();
    void analyzerRowIdAndDelete();
    void listQueryRestrictsAndSorts();
    void quickSearchFindsApostropheAnyCase();
    void sortClauseRefusesUnknownColumns();
    void fieldOrderCheck();
};

// Looks at the new row while it is still being edited: nothing is posted, so the values come from
// the insert itself.
void TestDataModule::newAnalyzerRowDefaults()
{
    Fixture f;
    Dataset incident(f.t.db, "Mederr");
    // The incident number is left to the database. The 1 expected below holds because this is the
    // first row of Mederr.
    f.t.db.execBatch("INSERT INTO Mederr (HospitalNo) VALUES (0)");
    incident.open();
    f.dm.SetCurrentIncident(&incident);
    f.dm.tbAqData.insert();
    QCOMPARE(f.dm.tbAqData.value("IncidenceNo").toInt(), 1);
    for (const auto &n : numbered("AQ", 1, 70))
        QCOMPARE(f.dm.tbAqData.value(n), QVariant(qlonglong(0)));
    for (const auto &n : numbered("Issue", 1, 12) + QStringList{"IssueA"})
        QCOMPARE(f.dm.tbAqData.value(n), QVariant(false));
    // Only the numeric answers and the flags get a starting value; this text column must stay null
    // instead of becoming an empty string.
    QVERIFY(f.dm.tbAqData.isNull("Other1"));
}

void TestDataModule::analyzerPostCopiesIncidentAndDatesToday()
{
    Fixture f;
    f.t.db.execBatch("INSERT INTO Mederr (HospitalNo, Outcome, Severity, TypeOfError, Issue3, IssueA, MedicalService, "
                     "NursingUnit, NursingUnitType, AHFS1, GenericName1, GenericName3, PatientNo) VALUES "
                     "(0, 'E', 'HARM', '7.1', 1, 1, 'Oncology', '4 West', 'Medical', '240800', 'Atenolol', 'Zopiclone', 'P-9')");
    Dataset incident(f.t.db, "Mederr");
    incident.open();
    f.dm.SetCurrentIncident(&incident);
    f.dm.tbAqData.insert();
    // AQ5 is set before the first post and AQ6 before the second. Both must read 1 at the end,
    // which shows that copying the incident again leaves the analysis's own answers alone.
    f.dm.tbAqData.setValue("AQ5", 1);
    f.dm.tbAqData.post();

    // Change the incident; a later post of the analysis picks the change up.
    incident.edit();
    incident.setValue("Outcome", "I");
    incident.setValue("Severity", "DEATH");
    incident.post();
    // The copy is tied to posting the analysis, so the row has to go through edit and post again
    // before the table is read.
    f.dm.tbAqData.edit();
    f.dm.tbAqData.setValue("AQ6", 1);
    f.dm.tbAqData.post();

    Query q(f.t.db, "SELECT DateEntered, Outcome, Severity, TypeOfError, Issue3, Issue4, IssueA, MedicalService, NursingUnit, "
                    "NursingUnitType, AHFS1, GenericName1, GenericName3, AQ5, AQ6 FROM AQData");
    QVERIFY(q.next());
    // The date reads back as eight digits, year first, so it is compared as text.
    QCOMPARE(q.text(0), QDate::currentDate().toString("yyyyMMdd"));
    QCOMPARE(q.text(1), QString("I"));
    QCOMPARE(q.text(2), QString("DEATH"));
    QCOMPARE(q.text(3), QString("7.1"));
    QCOMPARE(q.value(4).toBool(), true);
    // Issue4 was not given in the incident. A null would pass here as well as a stored 0, since
    // toBool() is false for both.
    QCOMPARE(q.value(5).toBool(), false);
    QCOMPARE(q.value(6).toBool(), true);
    QCOMPARE(q.text(7), QString("Oncology"));
    QCOMPARE(q.text(8), QString("4 West"));
    QCOMPARE(q.text(9), QString("Medical"));
    QCOMPARE(q.text(10), QString("240800"));
    QCOMPARE(q.text(11), QString("Atenolol"));
    QCOMPARE(q.text(12), QString("Zopiclone"));
    QCOMPARE(q.integer(13), 1);
    QCOMPARE(q.integer(14), 1);
    // A single row is left, so the second post updated the analysis and did not add another.
    QVERIFY(!q.next());
}

void TestDataModule::hospitalNames()
{
    Fixture f;
    // Number order would put Riverside first, so the expected list can only come from sorting by
    // name.
    f.t.db.execBatch("INSERT INTO Hospital (HospitalNo, Name) VALUES (3, 'Riverside  '), (5, 'Bay')");
    // The rows were written by plain SQL, past the data module, so its lists must be loaded before
    // names are asked for.
    f.dm.LoadHospitalLists();
    QCOMPARE(f.dm.HospitalNames(), QStringList({"Bay", "Riverside"})); // name order, trimmed
    QCOMPARE(f.dm.HospitalName(0), QString("Enter Organization Name"));
    QCOMPARE(f.dm.HospitalName(3), QString("Riverside"));
    // A number without a hospital gives an empty string, not an error.
    QCOMPARE(f.dm.HospitalName(4), QString());
    // Number 3 is already in the list and is replaced; number 9 is not and is added. The lists are
    // not loaded again in between.
    f.dm.SetHospitalListEntry("Riverside General", 3);
    f.dm.SetHospitalListEntry("New", 9);
    QCOMPARE(f.dm.HospitalName(3), QString("Riverside General"));
    QCOMPARE(f.dm.HospitalName(9), QString("New"));
}

// The name of hospital number 0, the organisation: the organisation row's
// name once it holds one; while it holds its seeded placeholder (or
// nothing), the name of the one hospital, number 0, including a name saved
// during the run.
void TestDataModule::organisationName_data()
{
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("hospital0"); // empty: no hospital 0
    QTest::addColumn<QString>("renamedTo"); // a hospital name saved during the run
    QTest::addColumn<QString>("name");
    const QString placeholder = "Enter Organization Name";
    QTest::newRow("placeholder, hospital 0") << placeholder << "Lakeside General" << "" << "Lakeside General";
    QTest::newRow("placeholder, hospital renamed") << placeholder << "Lakeside General" << "Lakeside Health"
                                                   << "Lakeside Health";
    QTest::newRow("placeholder, hospital entered later") << placeholder << "" << "Lakeside General"
                                                         << "Lakeside General";
    QTest::newRow("placeholder, no hospital yet") << placeholder << "" << "" << placeholder;
    QTest::newRow("empty organisation") << "" << "Lakeside General" << "" << "Lakeside General";
    QTest::newRow("named organisation") << "Northern Health Region" << "Lakeside General" << ""
                                        << "Northern Health Region";
}

void TestDataModule::organisationName()
{
    QFETCH(QString, organisation);
    QFETCH(QString, hospital0);
    QFETCH(QString, renamedTo);
    QFETCH(QString, name);
    Fixture f;
    f.t.db.execBatch("INSERT INTO Hospital (HospitalNo, Name) VALUES (7, 'Other Site')");
    if (!hospital0.isEmpty())
        f.dm.ExecSQL("INSERT INTO Hospital (HospitalNo, Name) VALUES (0, :name)", {{":name", hospital0}});
    f.dm.ExecSQL("UPDATE Organization SET Organization = :name", {{":name", organisation}});
    // The UPDATE went past the dataset, so without this refresh tbOrganization could still hold
    // the earlier name.
    f.dm.tbOrganization.refresh();
    f.dm.LoadHospitalLists();
    // Only the list entry changes; the Hospital table keeps its old name. In the renamed case the
    // table still says Lakeside General, so the expected Lakeside Health has to come from the
    // list.
    if (!renamedTo.isEmpty())
        f.dm.SetHospitalListEntry(renamedTo, 0);
    QCOMPARE(f.dm.HospitalName(0), name);
    // The choice between organisation and hospital name concerns number 0 alone; number 7 keeps
    // its own name in every row.
    QCOMPARE(f.dm.HospitalName(7), QString("Other Site"));
}

void TestDataModule::hospitalChecksInOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("beds");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("province");
    QTest::addColumn<QString>("message");
    // All four values are missing here, yet the name's message is expected, so the name is checked
    // before the rest. The three spaces also show that blanks count as no name.
    QTest::newRow("blank name") << "   " << "" << "" << "" << "Please enter the hospital name";
    QTest::newRow("no bed size") << "General" << "" << "Acute" << "ON" << "Please enter the bed size of the hospital";
    QTest::newRow("no type") << "General" << "200" << "" << "ON" << "Please enter the hospital type";
    QTest::newRow("no province") << "General" << "200" << "Acute" << "" << "Please enter the province";
    QTest::newRow("complete") << "General" << "200" << "Acute" << "ON" << "";
}

void TestDataModule::hospitalChecksInOrder()
{
    QFETCH(QString, name);
    QFETCH(QString, beds);
    QFETCH(QString, type);
    QFETCH(QString, province);
    QFETCH(QString, message);
    Fixture f;
    auto &h = f.dm.tbHospital;
    h.insert();
    h.setValue("Name", name);
    // Empty test data becomes null, the state of a field nobody has filled in. The name is set
    // directly, so its blanks reach the check unchanged.
    auto set = [&](const char *field, const QString &v) { h.setValue(field, v.isEmpty() ? QVariant() : QVariant(v)); };
    set("BedSize", beds);
    set("HospitalType", type);
    set("Province", province);
    // One block serves both outcomes. If an incomplete row is accepted, the isEmpty() check fails;
    // if the complete row is refused, the error text does not match the empty message.
    try {
        h.post();
        QVERIFY(message.isEmpty());
        QCOMPARE(scalar(f.t.db, "SELECT count(*) FROM Hospital").toInt(), 1);
    } catch (const AppError &e) {
        QCOMPARE(e.message(), message);
        QVERIFY(h.isEditing()); // the row stays in edit
        QCOMPARE(scalar(f.t.db, "SELECT count(*) FROM Hospital").toInt(), 0);
    }
}

void TestDataModule::newHospitalCountryCanada()
{
    Fixture f;
    f.dm.tbHospital.insert();
    QCOMPARE(f.dm.tbHospital.text("Country"), QString("Canada"));
}

void TestDataModule::postErrorsNameTheDuplicate_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // The typed values differ from the stored ones in case, as ann lee against Ann Lee, and must
    // still count as duplicates. The message repeats the text as typed.
    QTest::newRow("reporter") << "Reporter" << "Name" << "ann lee" << "Already have the reporter ann lee in Enter Organization Name";
    QTest::newRow("nursing unit") << "NursingUnitMap" << "NursingUnit" << "4 WEST" << "Already have the 4 WEST nursing unit in Enter Organization Name";
    QTest::newRow("user") << "UserInfo" << "UserID" << "SUPER" << "Already have a user named SUPER in Enter Organization Name";
}

void TestDataModule::postErrorsNameTheDuplicate()
{
    QFETCH(QString, table);
    QFETCH(QString, keyField);
    QFETCH(QString, value);
    QFETCH(QString, message);
    RecordingMessages m;
    Fixture f;
    f.t.db.execBatch("INSERT INTO Reporter (Name, HospitalNo) VALUES ('Ann Lee', 0);"
                     "INSERT INTO NursingUnitMap (NursingUnit, HospitalNo) VALUES ('4 West', 0);");
    Dataset *view = f.dm.View(table);
    view->refresh();
    // Taken after the refresh, so it includes the rows just inserted by SQL. The same number is
    // later compared with the whole table's count, which works because the view shows every row of
    // the table here.
    const int before = view->recordCount();
    view->insert();
    view->setValue(keyField, value);
    // Puts the new row in the same hospital as the existing one.
    view->setValue("HospitalNo", 0);
    QVERIFY_THROWS_EXCEPTION(AbortError, view->post());
    QCOMPARE(m.texts(), QStringList({message}));
    QCOMPARE(view->state(), Dataset::State::Browse); // the edit was cancelled
    QCOMPARE(view->recordCount(), before);
    QCOMPARE(scalar(f.t.db, "SELECT count(*) FROM " + table).toInt(), before);
}

// Three users are shown though two are inserted, because the database already holds one in
// hospital 0. The user nurse shows Bay, the one with a null UserID shows nothing in spite of its
// hospital number 2, and the existing one shows the organisation's name.
void TestDataModule::hospitalDisplayNeedsKey()
{
    Fixture f;
    f.t.db.execBatch("INSERT INTO Hospital (HospitalNo, Name) VALUES (2, 'Bay');"
                     "INSERT INTO UserInfo (UserID, HospitalNo) VALUES ('nurse', 2), (NULL, 2)");
    f.dm.LoadHospitalLists();
    f.dm.tbUserInfo.refresh();
    auto &r = f.dm.tbUserInfo;
    const int hosp = r.fieldIndex("HospitalNo");
    QStringList shown;
    for (int i = 0; i < r.recordCount(); ++i)
        shown << r.displayTextAt(i, hosp);
    // Sorting makes the result independent of the order in which the dataset returns the users.
    shown.sort();
    QCOMPARE(shown, QStringList({"", "Bay", "Enter Organization Name"}));
}

void TestDataModule::lookupAndNursingQueries()
{
    Fixture f;
    // The old entry must be gone after loading: five values are expected, not six. A field without
    // values must likewise leave the list empty.
    QStringList l{"stale"};
    f.dm.LoadLookupValues(l, "Mederr", "Intervention");
    QCOMPARE(l.size(), 5);
    QCOMPARE(l.first(), QString("Administer antidote"));
    f.dm.LoadLookupValues(l, "Mederr", "Nothing");
    QVERIFY(l.isEmpty());
    // No columns are named, so the values depend on the table's column order: unit, type,
    // hospital. ICU exists in hospitals 0 and 1, and the lookup must pick the type from hospital
    // 0.
    f.t.db.execBatch("INSERT INTO NursingUnitMap VALUES ('ICU', 'Critical Care', 0), ('ICU', 'Other', 1)");
    QCOMPARE(f.dm.NursingUnitTypeOf("ICU"), QString("Critical Care"));
    // The quote must stay part of the value searched for, so no unit matches and the table is
    // still there afterwards.
    QCOMPARE(f.dm.NursingUnitTypeOf("icu'; DROP TABLE Mederr; --"), QString());
    QVERIFY(f.t.db.tableExists("Mederr"));
}

// The rows get ids 1, 2 and 3 for incidents 7, 8 and 7. The lookup gives the lowest id, 1, and 0
// when there is none. Deleting by incident number removes just that one row, so the next lookup
// gives 3; deleting for incident 0 changes nothing and rows 2 and 3 remain.
void TestDataModule::analyzerRowIdAndDelete()
{
    Fixture f;
    QCOMPARE(f.dm.AnalyzerRowId(7), 0);
    f.t.db.execBatch("INSERT INTO AQData (IncidenceNo) VALUES (7), (8), (7)");
    QCOMPARE(f.dm.AnalyzerRowId(7), 1);
    f.dm.DeleteAnalyzerRow(7);
    QCOMPARE(f.dm.AnalyzerRowId(7), 3);
    f.dm.DeleteAnalyzerRow(0);
    QCOMPARE(scalar(f.t.db, "SELECT count(*) FROM AQData").toInt(), 2);
}

void TestDataModule::listQueryRestrictsAndSorts()
{
    Fixture f;
    f.t.db.execBatch("INSERT INTO Mederr (HospitalNo, PatientNo) VALUES (0, 'B'), (1, 'X'), (0, 'A')");
    f.dm.SetSortClause("PatientNo", false);
    ListQuery lq = f.dm.BuildListQuery();
    // No quote mark in the statement means no text value is written into it; values travel in
    // params and must be bound before the query runs.
    QVERIFY(!lq.sql.contains("'"));
    Query q(f.t.db, lq.sql);
    for (auto it = lq.params.begin(); it != lq.params.end(); ++it)
        q.bind(it.key(), it.value());
    QStringList got;
    while (q.next())
        got << q.text(1);
    // X belongs to hospital 1 and is left out; descending order puts B before A.
    QCOMPARE(got, QStringList({"B", "A"}));
    QCOMPARE(q.columnCount(), 13);
}

void TestDataModule::quickSearchFindsApostropheAnyCase()
{
    Fixture f;
    // The rows are numbered 1 to 4 in the order written here, and the expected lists below refer
    // to those numbers.
    f.t.db.execBatch("INSERT INTO Mederr (HospitalNo, LastName) VALUES (0, 'O''Brien'), (1, 'O''Brien');"
                     "INSERT INTO Mederr (HospitalNo, Diagnosis) VALUES (0, 'x_y');"
                     "INSERT INTO Mederr (HospitalNo, Severity) VALUES (0, 'xzy')");
    auto run = [&](const QString &text) {
        // Each run replaces the previous search, so the calls do not add up. The ids come back in
        // the statement's own order, as no sort clause is set.
        f.dm.SetActiveSearch(QuickSearchCondition(text));
        const ListQuery lq = f.dm.BuildListQuery();
        Query q(f.t.db, lq.sql);
        for (auto it = lq.params.begin(); it != lq.params.end(); ++it)
            q.bind(it.key(), it.value());
        QList<int> ids;
        while (q.next())
            ids << q.integer(0);
        return ids;
    };
    QCOMPARE(run("o'b"), QList<int>({1}));     // hospital 1's O'Brien stays out
    QCOMPARE(run("x_y"), QList<int>({3, 4}));  // underscore is a wildcard
    QCOMPARE(run(""), QList<int>({1, 3, 4}));  // empty text: no condition
    QCOMPARE(kQuickSearchColumns.size(), 34);
}

void TestDataModule::sortClauseRefusesUnknownColumns()
{
    Fixture f;
    f.dm.SetSortClause("EventDate", true);
    // The spaces at both ends are part of the clause and are compared too.
    QCOMPARE(f.dm.SortClause(), QString(" ORDER BY EventDate Asc "));
    QVERIFY_THROWS_EXCEPTION(AppError, f.dm.SetSortClause("EventDate; DROP TABLE Mederr", true));
    // A refused column must leave the earlier clause in force, not clear it.
    QCOMPARE(f.dm.SortClause(), QString(" ORDER BY EventDate Asc "));
}

void TestDataModule::fieldOrderCheck()
{
    Fixture f;
    // The right orders must pass without an exception; one escaping here would fail the test.
    f.dm.CheckFieldOrder(IncidentFormFieldOrder(), MainListColumns());
    QStringList wrong = IncidentFormFieldOrder();
    // Positions count from 0. After the swap both 40 and 41 are wrong, and the message names the
    // first of them.
    wrong.swapItemsAt(40, 41);
    try {
        f.dm.CheckFieldOrder(wrong, MainListColumns());
        QFAIL("must raise");
    } catch (const FieldOrderError &e) {
        QCOMPARE(e.message(), QString("****Field 40 of medErr is wrong****"));
    }
    // Keeps positions 0 to 11, so the first one missing is 12, the number in the message.
    QStringList shortList = MainListColumns().mid(0, 12);
    try {
        f.dm.CheckFieldOrder(IncidentFormFieldOrder(), shortList);
        QFAIL("must raise");
    } catch (const FieldOrderError &e) {
        QCOMPARE(e.message(), QString("****Field 12 of tbMain is wrong****"));
    }
    // Fixed sizes: adding or removing a field in either order means changing these numbers as
    // well.
    QCOMPARE(AqDataFieldOrder().size(), 97);
    QCOMPARE(IncidentFormFieldOrder().size(), 67);
}

// Runs under QCoreApplication, so nothing these tests reach may need fonts or windows. The moc
// include after it is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_dvelm.moc"
