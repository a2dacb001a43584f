// Schema creation, seeding, the edition check and the upgrade chain from
// databases of older versions built here in the test, including the
// analyses' copy of the incident's confusing-name issue.

#include "TestSupport.h"

#include "analyzer/core/AnalyzerStatistics.h"
#include "data/DVELM.h"
#include "data/Passwords.h"
#include "data/sharedTables.h"

#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Takes a bare table name or a whole query and tells them apart by the blank: "VersionInfo"
// becomes "SELECT count(*) FROM VersionInfo", while "SELECT IncidenceNo FROM Mederr" runs as it
// stands. In the second form the result is the query's first value, not necessarily a number of
// rows. A null reads as 0.
int count(Database &db, const QString &sqlOrTable)
{
    const QString sql = sqlOrTable.contains(' ') ? sqlOrTable : "SELECT count(*) FROM " + sqlOrTable;
    return scalar(db, sql).toInt();
}

// The schema as it stood in version 3.05: no Organization or ActiveDirGroup
// table, no AddComments on incidents, no AQ69/AQ70, passwords in clear text
// in a 20-character column.
void buildOldDatabase(Database &db, const QString &keyword, const QString &version)
{
    // The old shape is derived from today's SchemaTables() by leaving things out. A table or
    // column added to the program later will therefore appear in this "old" database too, unless
    // it is excluded by name below. The version passed in changes only what is recorded, not the
    // shape.
    QString script;
    // Taken by value, because the column list is replaced further down and the program's own
    // definition must stay as it is.
    for (TableDef t : SchemaTables()) {
        if (t.name == "Organization" || t.name == "ActiveDirGroup")
            continue;
        QList<ColumnDef> cols;
        for (const auto &c : t.columns) {
            if (c.name == "AddComments" || c.name == "AQ69" || c.name == "AQ70")
                continue;
            ColumnDef copy = c;
            // Only UserInfo's password column is narrowed; the other columns that are kept go over
            // with their current width.
            if (t.name == "UserInfo" && c.name == "UserPassword")
                copy.width = 20;
            cols << copy;
        }
        t.columns = cols;
        script += CreateTableScript(t);
    }
    db.execBatch(script);
    // Only these six tables get the program's seed rows. TypeError, UserInfo and VersionInfo are
    // filled by hand below with old contents, and ProxyInfo stays empty.
    for (const char *seeded : {"Data_Source", "LookupTable", "ProvinceState", "AgeCategory", "SeverityOutcome", "TypePersonnel"})
        db.execBatch(SeedTableScript(seeded));
    // Older vocabularies still had the retired codes.
    db.execBatch("INSERT INTO TypeError (Code, Description, Sequence) VALUES ('2.1', 'Old dose', 1), ('2.2', 'Old dose 2', 2);");
    // One password in mixed case and one in lower case, so that upgradeFrom305 can try both hashes
    // with a different spelling ("SECRET", "Ward7").
    db.execBatch("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES "
                 "('super', 'Secret', 'SuperUser', 0), ('nurse', 'ward7', 'Regular', 0);");
    Query v(db, "INSERT INTO VersionInfo (VerKeyword, VerValue) VALUES (:k, :v)");
    // A null QString is stored as SQL NULL, not as an empty text; the "no keyword" rows of
    // editionCheck depend on this.
    v.bind(":k", keyword.isNull() ? QVariant() : QVariant(keyword));
    v.bind(":v", version);
    v.exec();
}

// The number is given explicitly, because hospital 0 has to be possible and the table's own
// numbering starts at 1.
void addHospital(Database &db, int no, const QString &name)
{
    Query q(db, "INSERT INTO Hospital (HospitalNo, Name) VALUES (:n, :name)");
    q.bind(":n", no);
    q.bind(":name", name);
    q.exec();
}

// IncidenceNo is left to the database, so the numbers follow the order of the calls. Tests that
// read incidents back by IncidenceNo rely on that.
void addIncident(Database &db, int hospital, const QString &severity, const QString &discoveredBy, const QString &type)
{
    Query q(db, "INSERT INTO Mederr (HospitalNo, Severity, ErrorDiscoveredBy, TypeOfError) VALUES (:h, :s, :d, :t)");
    q.bind(":h", hospital);
    q.bind(":s", severity);
    q.bind(":d", discoveredBy);
    q.bind(":t", type);
    q.exec();
}

// Keyword and version in one text, such as "SA 3.12". A NULL in either column makes the whole SQL
// concatenation NULL, which arrives here as an empty string and so matches no expected value.
QString recorded(Database &db)
{
    return scalar(db, "SELECT VerKeyword || ' ' || VerValue FROM VersionInfo").toString();
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data is not a test itself but fills
// the table of rows for the slot of the same name. Apart from the row counts, which share one
// database, every test builds its own, so one test's changes cannot reach another. Upgrade tests
// start from buildOldDatabase, the others from a newly made schema.
class TestSchema : public QObject {
    Q_OBJECT
private slots:
    void upToDateDatabaseIsNotWrittenAtStart();
    void newDatabaseHasSeededRowCounts_data();
    void newDatabaseHasSeededRowCounts();
    void newDatabaseShape();
    void autoIncrementStartsAtParameter();
    void caseInsensitiveUniqueIndexes_data();
    void caseInsensitiveUniqueIndexes();
    void readSchemaVersionFallsBack_data();
    void readSchemaVersionFallsBack();
    void editionCheck_data();
    void editionCheck();
    void upgradeFrom305();
    void hospitalsReducedToOne_data();
    void hospitalsReducedToOne();
    void failedStepLeavesLastCompletedVersion();
    void analysesTakeTheIncidentsConfusingNameIssue_data();
    void analysesTakeTheIncidentsConfusingNameIssue();
    void currentDatabasePassesUnchanged();
};

void TestSchema::newDatabaseHasSeededRowCounts_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rows");
    // One entry for each of the 19 tables whose number newDatabaseShape checks. A new table needs
    // an entry here and a new total there; a changed seed list needs its new row count.
    const QList<QPair<const char *, int>> expected = {
        {"Data_Source", 3}, {"LookupTable", 31}, {"ProvinceState", 13}, {"UserInfo", 1}, {"VersionInfo", 1},
        {"AgeCategory", 5}, {"SeverityOutcome", 9}, {"TypeError", 30}, {"Organization", 1}, {"TypePersonnel", 32},
        {"ProxyInfo", 1}, {"Hospital", 0}, {"Reporter", 0}, {"NursingUnitMap", 0}, {"Product", 0},
        {"RevisionHistory", 0}, {"Mederr", 0}, {"AQData", 0}, {"ActiveDirGroup", 0}};
    for (const auto &[t, n] : expected)
        QTest::newRow(t) << QString(t) << n;
}

void TestSchema::newDatabaseHasSeededRowCounts()
{
    QFETCH(QString, table);
    QFETCH(int, rows);
    // Static, so the database is built once and serves all the rows of the table. This works
    // because the test only reads; a write here would change what the later rows see.
    static TempDatabase t;
    QCOMPARE(count(t.db, table), rows);
}

void TestSchema::newDatabaseShape()
{
    TempDatabase t;
    // These totals change with every column or table added to the schema, so they have to be
    // updated together with it.
    QCOMPARE(t.db.columnNames("Mederr").size(), 83);
    QCOMPARE(t.db.columnNames("AQData").size(), 110);
    QCOMPARE(SchemaTables().size(), 19);
    QCOMPARE(recorded(t.db), QString("SA 3.12"));
    // The separators also prove that server and port are empty texts and not NULL: a NULL part
    // would make the whole concatenation NULL instead of "1||".
    QCOMPARE(scalar(t.db, "SELECT ProxyType || '|' || ProxyServer || '|' || ProxyPort FROM ProxyInfo").toString(), QString("1||"));
    // The description is a single blank, which is not the same as an empty text.
    QCOMPARE(scalar(t.db, "SELECT Description FROM AgeCategory WHERE AgeCategory = 'Unknown'").toString(), QString(" "));
    QCOMPARE(scalar(t.db, "SELECT Description FROM SeverityOutcome WHERE Code = 'I'").toString(),
             QString("An incident occurred that may have contributed to or resulted in the patient's death"));
    QCOMPARE(scalar(t.db, "SELECT Organization FROM Organization").toString(), QString("Enter Organization Name"));
    // The first user: stored level SuperUser, password hashed and matched whatever its case.
    Query u(t.db, "SELECT UserID, Security, HospitalNo, UserPassword FROM UserInfo");
    QVERIFY(u.next());
    QCOMPARE(u.text(0), QString("super"));
    QCOMPARE(u.text(1), QString("SuperUser"));
    QCOMPARE(u.integer(2), 0);
    QVERIFY(IsHashedPassword(u.text(3)));
    QVERIFY(VerifyPassword("VELM", u.text(3)));
    QVERIFY(VerifyPassword("velm", u.text(3)));
    QVERIFY(!VerifyPassword("velm2", u.text(3)));
}

void TestSchema::autoIncrementStartsAtParameter()
{
    // Starts without the program's tables, so that the script below can create them with its own
    // first number.
    TempDatabase t(false);
    t.db.execBatch(CreateSchemaScript(500));
    t.db.execBatch("INSERT INTO Mederr (HospitalNo) VALUES (0); INSERT INTO Reporter (Name) VALUES ('A');"
                   "INSERT INTO AQData (IncidenceNo) VALUES (1); INSERT INTO Hospital (Name) VALUES ('H');");
    // These arguments contain blanks, so count() runs them unchanged and returns the key of the
    // one row inserted, not a number of rows.
    QCOMPARE(count(t.db, "SELECT IncidenceNo FROM Mederr"), 500);
    QCOMPARE(count(t.db, "SELECT ReporterID FROM Reporter"), 500);
    QCOMPARE(count(t.db, "SELECT ID FROM AQData"), 500);
    QCOMPARE(count(t.db, "SELECT HospitalNo FROM Hospital"), 1); // no parameter: starts at 1
}

void TestSchema::caseInsensitiveUniqueIndexes_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("refused");
    // With an empty second statement the clash is with a row the new database already holds: here
    // a seeded list value that differs only in case, further down the first user "super".
    QTest::newRow("lookup value other case") << "INSERT INTO LookupTable VALUES ('Mederr','Action','none necessary')" << "" << true;
    QTest::newRow("lookup same value other list") << "INSERT INTO LookupTable VALUES ('Mederr','Diagnosis','None necessary')" << "" << false;
    QTest::newRow("reporter same hospital") << "INSERT INTO Reporter (Name, HospitalNo) VALUES ('Ann Lee', 0)"
                                            << "INSERT INTO Reporter (Name, HospitalNo) VALUES ('ANN LEE', 0)" << true;
    // The same name is allowed in another hospital, so the uniqueness covers name and hospital
    // together.
    QTest::newRow("reporter other hospital") << "INSERT INTO Reporter (Name, HospitalNo) VALUES ('Ann Lee', 0)"
                                             << "INSERT INTO Reporter (Name, HospitalNo) VALUES ('Ann Lee', 1)" << false;
    QTest::newRow("user other case") << "INSERT INTO UserInfo (UserID, HospitalNo) VALUES ('SUPER', 0)" << "" << true;
    QTest::newRow("incident number per hospital") << "INSERT INTO Mederr (IncidenceNo, HospitalNo) VALUES (7, 0)"
                                                  << "INSERT INTO Mederr (IncidenceNo, HospitalNo) VALUES (7, 0)" << true;
}

void TestSchema::caseInsensitiveUniqueIndexes()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, refused);
    TempDatabase t;
    bool failed = false;
    try {
        t.db.execBatch(first);
        // An empty text means that the first statement alone is the attempt.
        if (!second.isEmpty())
            t.db.execBatch(second);
    } catch (const DbError &e) {
        // The message is checked as well, so that a DbError of another kind, such as a misspelt
        // column in the test's own SQL, does not pass for a refused duplicate.
        failed = true;
        QVERIFY(e.message().contains("Key violation"));
    }
    QCOMPARE(failed, refused);
}

void TestSchema::readSchemaVersionFallsBack_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<double>("expected");
    QTest::newRow("3.1") << "3.1" << 3.1;
    QTest::newRow("3.05") << "3.05" << 3.05;
    QTest::newRow("comma decimal") << "3,09" << 3.09;
    // A text that is no number, a NULL and a missing row all read as 3.12, the version a new
    // database records. Such a database is taken as current, not as the oldest.
    QTest::newRow("not a number") << "abc" << 3.12;
    QTest::newRow("null") << QString() << 3.12;
    // A marker for the test, which then inserts no row at all; a null QString stands for a row
    // whose value is NULL.
    QTest::newRow("no row") << "<none>" << 3.12;
}

void TestSchema::readSchemaVersionFallsBack()
{
    QFETCH(QString, stored);
    QFETCH(double, expected);
    TempDatabase t;
    // The new database brings its own version row, which would otherwise be there beside the one
    // under test.
    t.db.execBatch("DELETE FROM VersionInfo");
    if (stored != "<none>") {
        Query q(t.db, "INSERT INTO VersionInfo VALUES ('SA', :v)");
        q.bind(":v", stored.isNull() ? QVariant() : QVariant(stored));
        q.exec();
    }
    // QCOMPARE compares doubles with a small relative tolerance, so 3.09 parsed from text need not
    // be equal to the last bit.
    QCOMPARE(ReadSchemaVersion(t.db), expected);
}

void TestSchema::editionCheck_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QList<int>>("hospitals");
    QTest::addColumn<bool>("refused");
    // Refused for its keyword alone, since hospital 0 by itself is accepted two rows further down.
    // Without the keyword "SA", any hospital other than 0 leads to refusal.
    QTest::newRow("client/server keyword") << "CS" << QList<int>{0} << true;
    QTest::newRow("no keyword, hospital 1") << QString() << QList<int>{0, 1} << true;
    QTest::newRow("no keyword, only hospital 0") << QString() << QList<int>{0} << false;
    QTest::newRow("no keyword, no hospital") << QString() << QList<int>{} << false;
    QTest::newRow("other keyword, hospital 3") << "XX" << QList<int>{3} << true;
    // The keyword "SA" decides: the same hospital 1 that is refused without a keyword is accepted
    // here.
    QTest::newRow("stand-alone with hospital 1") << "SA" << QList<int>{1} << false;
}

void TestSchema::editionCheck()
{
    SKIP_ON_SERVER("the upgrade chain of older files");
    QFETCH(QString, keyword);
    QFETCH(QList<int>, hospitals);
    QFETCH(bool, refused);
    TempDatabase t(false);
    buildOldDatabase(t.db, keyword, "3.05");
    for (int h : hospitals)
        addHospital(t.db, h, QString("Hospital %1").arg(h));
    try {
        CheckEditionAndUpgrade(t.db);
        // Reached only when nothing was thrown, so a database that should have been refused but
        // was upgraded fails here.
        QVERIFY(!refused);
        QCOMPARE(recorded(t.db), QString("SA 3.12"));
    } catch (const EditionError &e) {
        QVERIFY(refused);
        QCOMPARE(e.message(), QString::fromLatin1(kEditionMessage));
        // Refused before any change.
        QCOMPARE(scalar(t.db, "SELECT VerValue FROM VersionInfo").toString(), QString("3.05"));
        // buildOldDatabase leaves this table out and the upgrade adds it, so its absence shows
        // that no step had run before the refusal.
        QVERIFY(!t.db.tableExists("Organization"));
    }
}

void TestSchema::upgradeFrom305()
{
    SKIP_ON_SERVER("the upgrade chain of older files");
    TempDatabase t(false);
    buildOldDatabase(t.db, "SA", "3.05");
    addHospital(t.db, 0, "General");
    // The three incidents mix values to be rewritten with values to be kept. Severity loses its
    // "ERROR, " prefix, discoverer "1.10" becomes "1.14" while "1.2" stays, and types "2.1" and
    // "2.2" both become "2" while "4" stays.
    addIncident(t.db, 0, "ERROR, HARM", "1.10", "2.1");
    addIncident(t.db, 0, "ERROR, NO HARM", "1.2", "2.2");
    addIncident(t.db, 0, "ERROR, DEATH", "1.10", "4");
    // Analyzer rows: one without answers (removed at 3.11), one with an answer.
    // The program always writes every answer (0 when not given).
    QStringList cols, zeros;
    // Only AQ1 to AQ68, because the old table has no AQ69 and AQ70 yet.
    for (int i = 1; i <= 68; ++i) {
        cols << QString("AQ%1").arg(i);
        zeros << "0";
    }
    t.db.execBatch(QString("INSERT INTO AQData (IncidenceNo, TypeOfError, %1) VALUES (1, '2.1', %2);").arg(cols.join(','), zeros.join(',')));
    // The list counts from 0, so index 4 is the answer AQ5. This single 1 is what keeps the second
    // analysis from being removed.
    zeros[4] = "1";
    t.db.execBatch(QString("INSERT INTO AQData (IncidenceNo, TypeOfError, %1) VALUES (2, '2.2', %2);").arg(cols.join(','), zeros.join(',')));

    CheckEditionAndUpgrade(t.db);

    QCOMPARE(recorded(t.db), QString("SA 3.12"));
    QCOMPARE(count(t.db, "VersionInfo"), 1);
    // The inner query puts the rows in incident order, so each position in the joined text belongs
    // to one of the three incidents added above.
    QCOMPARE(scalar(t.db, "SELECT group_concat(Severity, '|') FROM (SELECT Severity FROM Mederr ORDER BY IncidenceNo)").toString(),
             QString("HARM|NO HARM|DEATH"));
    QCOMPARE(scalar(t.db, "SELECT group_concat(ErrorDiscoveredBy, '|') FROM (SELECT ErrorDiscoveredBy FROM Mederr ORDER BY IncidenceNo)").toString(),
             QString("1.14|1.2|1.14"));
    QCOMPARE(scalar(t.db, "SELECT group_concat(TypeOfError, '|') FROM (SELECT TypeOfError FROM Mederr ORDER BY IncidenceNo)").toString(),
             QString("2|2|4"));
    // Vocabularies rewritten from the program's constants.
    QCOMPARE(count(t.db, "TypeError"), 30);
    // The total of 30 alone would not show that the retired codes went; the incidents that used
    // them now point to "2".
    QCOMPARE(count(t.db, "SELECT count(*) FROM TypeError WHERE Code IN ('2.1','2.2')"), 0);
    QCOMPARE(count(t.db, "TypePersonnel"), 32);
    QCOMPARE(count(t.db, "SeverityOutcome"), 9);
    QCOMPARE(count(t.db, "ProxyInfo"), 1);
    QCOMPARE(count(t.db, "Organization"), 1);
    QVERIFY(t.db.columnExists("Organization", "AdDomain"));
    QVERIFY(t.db.tableExists("ActiveDirGroup"));
    QVERIFY(t.db.columnExists("Mederr", "AddComments"));
    // The program's own indexes are added to the older database.
    QVERIFY(ProgramIndexAvailable(t.db, kMederrStatisticsIndex));
    QVERIFY(ProgramIndexAvailable(t.db, kAQDataStatisticsIndex));
    QVERIFY(ProgramIndexAvailable(t.db, kMederrDescriptionsIndex));
    QVERIFY(ProgramIndexAvailable(t.db, kMederrPendingIndex));
    // And the program's own tables.
    for (const char *table : {"RecordLock", "SubmissionRecord", "SubmissionRecordRow", "SubmissionLock"})
        QVERIFY2(t.db.tableExists(table), table);
    // 3.11: the empty analysis is gone, the other keeps its answers, no nulls.
    QCOMPARE(count(t.db, "AQData"), 1);
    QCOMPARE(count(t.db, "SELECT count(*) FROM AQData WHERE AQ69 IS NULL OR AQ70 IS NULL"), 0);
    // The analysis that is left was entered with "2.2", so the retired codes are replaced in
    // analyses as well as in incidents.
    QCOMPARE(scalar(t.db, "SELECT TypeOfError FROM AQData").toString(), QString("2"));
    // Clear-text passwords became hashes that match in any case.
    Query u(t.db, "SELECT UserID, UserPassword FROM UserInfo ORDER BY UserID");
    QStringList checked;
    while (u.next()) {
        QVERIFY(IsHashedPassword(u.text(1)));
        checked << u.text(0);
        if (u.text(0) == "super")
            QVERIFY(VerifyPassword("SECRET", u.text(1)));
        else
            QVERIFY(VerifyPassword("Ward7", u.text(1)));
    }
    // Comparing the collected names makes sure the loop saw both users; with no rows at all its
    // checks would have passed unnoticed.
    QCOMPARE(checked, QStringList({"nurse", "super"}));
    // The widened column keeps its name-per-hospital uniqueness.
    QVERIFY_THROWS_EXCEPTION(DbError, t.db.execBatch("INSERT INTO UserInfo (UserID, HospitalNo) VALUES ('NURSE', 0)"));
}

void TestSchema::hospitalsReducedToOne_data()
{
    QTest::addColumn<QList<int>>("hospitals");
    QTest::addColumn<int>("incidentHospital");
    QTest::addColumn<QString>("remaining");
    // Hospital 1 has no incident and is dropped, leaving hospital 0 with its own name.
    QTest::newRow("0 and 1, no incident of 1") << QList<int>{0, 1} << 0 << "0:H0";
    QTest::newRow("single hospital 1") << QList<int>{1} << 0 << "0:H1";
    // Without a hospital 0, the lowest number is kept and becomes 0. It keeps its name, so
    // hospital 1 "H1" ends as "0:H1", and 2 and 3 are dropped.
    QTest::newRow("1, 2, 3") << QList<int>{1, 2, 3} << 0 << "0:H1";
    // One incident recorded for hospital 1 is enough to leave both hospitals and their numbers
    // alone.
    QTest::newRow("incident of hospital 1 keeps all") << QList<int>{0, 1} << 1 << "0:H0|1:H1";
}

void TestSchema::hospitalsReducedToOne()
{
    SKIP_ON_SERVER("the upgrade chain of older files");
    QFETCH(QList<int>, hospitals);
    QFETCH(int, incidentHospital);
    QFETCH(QString, remaining);
    TempDatabase t(false);
    buildOldDatabase(t.db, "SA", "3.08");
    // The builder leaves this table out whatever version it records, so a test that starts at 3.08
    // adds it before the upgrade runs.
    t.db.execBatch(CreateTableScript("Organization") + SeedTableScript("Organization"));
    for (int h : hospitals)
        addHospital(t.db, h, QString("H%1").arg(h));
    // The incident may name a hospital that has no row: in the cases starting at hospital 1 it
    // belongs to hospital 0, the number the kept hospital then takes.
    addIncident(t.db, incidentHospital, "HARM", "1.2", "4");
    CheckEditionAndUpgrade(t.db);
    QCOMPARE(scalar(t.db, "SELECT group_concat(HospitalNo || ':' || Name, '|') FROM (SELECT * FROM Hospital ORDER BY HospitalNo)").toString(),
             remaining);
}

void TestSchema::failedStepLeavesLastCompletedVersion()
{
    SKIP_ON_SERVER("the upgrade chain of older files");
    TempDatabase t(false);
    buildOldDatabase(t.db, "SA", "3.08");
    t.db.execBatch(CreateTableScript("Organization") + SeedTableScript("Organization"));
    // AQ69 already there: the 3.1 step cannot add it and fails.
    t.db.execBatch("ALTER TABLE AQData ADD COLUMN AQ69 SMALLINT");
    QVERIFY_THROWS_EXCEPTION(DbError, CheckEditionAndUpgrade(t.db));
    // Versions are decimals, so 3.1 comes after 3.09. The step from 3.08 to 3.09 was completed and
    // recorded before the next one failed, which shows that the version is written step by step
    // and not once at the end.
    QCOMPARE(recorded(t.db), QString("SA 3.09"));
    // The failed step left nothing of its own behind, so the table still matches the recorded
    // 3.09.
    QVERIFY(!t.db.columnExists("AQData", "AQ70"));
}

void TestSchema::analysesTakeTheIncidentsConfusingNameIssue_data()
{
    // The incident's IssueA, the analysis's IssueA as an earlier edition left
    // it, whether the analysis still belongs to the incident; the analysis's
    // IssueA after the upgrade and whether sub-group 12 of the analyzer
    // statistics ("Confusing Drug Name/Label/Packaging involved?") counts it.
    QTest::addColumn<QVariant>("incident");
    QTest::addColumn<QVariant>("analysis");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<int>("counted");
    // The null value stands for a question never answered, which the upgrade has to tell apart
    // from a stored 0.
    const QVariant null, no(0), yes(1);
    // The incident's yes replaces both an empty answer and a 0 in the analysis, as the next row
    // shows.
    QTest::newRow("empty, incident yes") << yes << null << true << yes << 1;
    QTest::newRow("no as every new analysis started, incident yes") << yes << no << true << yes << 1;
    QTest::newRow("empty, incident no") << no << null << true << no << 0;
    // When neither side has an answer, the linked analysis ends with 0, not with NULL.
    QTest::newRow("empty, incident never answered") << null << null << true << no << 0;
    // The copy never takes back a yes: the analysis keeps its 1 although the incident says 0.
    QTest::newRow("already yes, incident no") << no << yes << true << yes << 1;
    // Without an incident number there is nothing to copy from, so the answer stays NULL despite
    // the incident's yes.
    QTest::newRow("dissociated") << yes << null << false << null << 0;
}

void TestSchema::analysesTakeTheIncidentsConfusingNameIssue()
{
    SKIP_ON_SERVER("the upgrade chain of older files");
    QFETCH(QVariant, incident);
    QFETCH(QVariant, analysis);
    QFETCH(bool, linked);
    QFETCH(QVariant, after);
    QFETCH(int, counted);
    TempDatabase t(false);
    buildOldDatabase(t.db, "SA", "3.05");
    addHospital(t.db, 0, "General");
    // The number 7 is set explicitly so that the analysis below can refer to it.
    Query m(t.db, "INSERT INTO Mederr (IncidenceNo, HospitalNo, Severity, IssueA) VALUES (7, 0, 'HARM', :a)");
    m.bind(":a", incident);
    m.exec();
    // One possible cause answered, so that the analysis is kept and counted.
    QStringList cols, values;
    for (int i = 1; i <= 68; ++i) {
        cols << QString("AQ%1").arg(i);
        values << (i == 5 ? "1" : "0");
    }
    // The entry date, 5 January 2024, has to lie within the filter's range further down, or the
    // analysis would not be counted at all.
    Query a(t.db, QString("INSERT INTO AQData (IncidenceNo, DateEntered, Severity, HospitalNo, IssueA, %1) "
                          "VALUES (:n, '20240105', 'HARM', 0, :a, %2)")
                      .arg(cols.join(','), values.join(',')));
    // A NULL incident number makes the analysis a dissociated one.
    a.bind(":n", linked ? QVariant(7) : QVariant());
    a.bind(":a", analysis);
    a.exec();

    CheckEditionAndUpgrade(t.db);

    const QVariant stored = scalar(t.db, "SELECT IssueA FROM AQData");
    // NULL is compared first because toInt() turns it into 0; otherwise a NULL where 0 is expected
    // would pass.
    QCOMPARE(stored.isNull(), after.isNull());
    if (!after.isNull())
        QCOMPARE(stored.toInt(), after.toInt());
    IssueFilter f;
    f.from = QDate(2024, 1, 1);
    f.to = QDate(2024, 12, 31);
    f.subGroup = 12;
    QCOMPARE(CountIssues(t.db, f).rows, counted);
    // The same period without a sub-group counts the analysis in every case, the dissociated one
    // included. A 0 for sub-group 12 therefore comes from IssueA and not from the date or another
    // condition.
    f.subGroup = 0;
    QCOMPARE(CountIssues(t.db, f).rows, 1);
}

void TestSchema::currentDatabasePassesUnchanged()
{
    TempDatabase t;
    // Values that the upgrade from 3.05 would rewrite to "HARM" and "1.14", placed in a database
    // already at the current version. The severity is read back below to show that the step was
    // not run again.
    t.db.execBatch("INSERT INTO Mederr (HospitalNo, Severity, ErrorDiscoveredBy) VALUES (0, 'ERROR, HARM', '1.10');");
    const QString hash = scalar(t.db, "SELECT UserPassword FROM UserInfo").toString();
    QStringList opened;
    UpgradeHooks hooks;
    hooks.openTable = [&](const QString &n) { opened << n; };
    // Recorded in the same list with a prefix, so that a table closed during the check would make
    // the comparison below fail.
    hooks.closeTable = [&](const QString &n) { opened << "close " + n; };
    CheckEditionAndUpgrade(t.db, hooks);
    QCOMPARE(opened, QStringList({"ProxyInfo", "AQData", "ActiveDirGroup", "Organization"}));
    QCOMPARE(scalar(t.db, "SELECT Severity FROM Mederr").toString(), QString("ERROR, HARM"));
    // The stored hash is compared as text, so hashing the password a second time would show even
    // if the result still matched the password.
    QCOMPARE(scalar(t.db, "SELECT UserPassword FROM UserInfo").toString(), hash);
}

QTEST_GUILESS_MAIN(TestSchema)
// Starting on an up-to-date database writes nothing (a write would wait for
// the page check running in the background); a missing object of the
// program's own is still created.
void TestSchema::upToDateDatabaseIsNotWrittenAtStart()
{
    TempDatabase t;
    // This first pass may still create or complete something; the writes are counted only from the
    // second pass on.
    CheckEditionAndUpgrade(t.db);
    int writes = 0;
    t.db.setWriteGate([&] { ++writes; });
    CheckEditionAndUpgrade(t.db);
    // Opening the data module belongs to a start as well, so it is covered by the same count.
    TdmVELM dm(t.db);
    QCOMPARE(writes, 0);

    // What is missing is made again: on the server, the program's own tables.
    const QList<QPair<QString, QString>> missing =
        OnTestServer() ? QList<QPair<QString, QString>>{{"table", "RecordLock"}}
                       : QList<QPair<QString, QString>>{{"index", "AQData_indIncidenceNo"}, {"trigger", "MederrSearchLog_Delete"}};
    // The gate is taken off while the test drops the objects itself, so that these statements do
    // not count as writes of the program.
    t.db.setWriteGate(nullptr);
    for (const auto &[type, name] : missing)
        t.db.execBatch(QString("DROP %1 %2").arg(type.toUpper(), name));
    t.db.setWriteGate([&] { ++writes; });
    CheckEditionAndUpgrade(t.db);
    // The counter was still 0 before this pass, so anything above 0 comes from making the dropped
    // objects again.
    QVERIFY(writes > 0);
    for (const auto &[type, name] : missing)
        QVERIFY2(t.db.schemaObjectExists(type, name), qPrintable(name));
}

#include "tst_schema.moc"
