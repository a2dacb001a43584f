// The benchmark's synthetic data holds only values that the program's own
// lists hold, wherever the program reads a column against a list: a value
// outside it would drop incidents from a chart or show blank in a dialog,
// and the benchmark would measure data the program never writes.

#include "TestSupport.h"

#include "generator.h"

#include "data/Database.h"
#include "data/UGlobal.h"
#include "data/sharedConst.h"
#include "incident/core/IncidentRules.h"
#include "maintenance/core/HospitalRules.h"
#include "maintenance/core/ReferenceLists.h"
#include "statistics/core/StatisticsQueries.h"

#include <QSet>
#include <QtTest>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Keeps the seed rows whose field name equals the given one exactly, case included. A name that no
// seed row has gives an empty list, so the data row built on it fails at its first non-NULL value.
QStringList lookupValues(const char *field)
{
    QStringList l;
    for (const auto &e : kLookupSeeds)
        if (QLatin1String(e.fieldName) == QLatin1String(field))
            l << QString::fromUtf8(e.value);
    return l;
}

// The table is taken as a reference to an array, so its length comes from its type and an entry
// added to it is covered with no change here. The callback turns an entry into the text that a
// database column is compared with.
template <typename T, size_t N, typename F> QStringList listOf(const T (&entries)[N], F value)
{
    QStringList l;
    for (const auto &e : entries)
        l << value(e);
    return l;
}

} // namespace

// Both tests share one generated database. They only read it, so neither depends on the other
// having run.
class TestBenchGenerator : public QObject {
    Q_OBJECT
    std::unique_ptr<TempDatabase> m_t;
private slots:
    // Qt Test runs this once, before any test function.
    void initTestCase()
    {
        m_t = std::make_unique<TempDatabase>();
        GeneratorOptions o;
        // The last test expects exactly this number of rows in Mederr, so change the two together.
        o.incidents = 400;
        o.revisionsPerIncident = 1;
        GenerateSyntheticData(m_t->db, o);
    }
    void valuesAreInTheProgramsLists_data();
    void valuesAreInTheProgramsLists();
    void incidentsHoldWhatTheFormDerives();
};

// A column may have two rows here, as the incident unit types do: its values must then be in both
// lists.
void TestBenchGenerator::valuesAreInTheProgramsLists_data()
{
    QTest::addColumn<QString>("values"); // a statement listing generated values (NULLs left out)
    QTest::addColumn<QStringList>("allowed");
    const QStringList unitTypes = NursingUnitTypes();
    QStringList statisticsUnitTypes;
    for (const char *t : kNursingUnitTypes)
        statisticsUnitTypes << QString::fromLatin1(t);
    const QStringList outcomes = listOf(kOutcomes, [](const OutcomeEntry &e) { return QString::fromUtf8(e.code); });
    const QStringList harm = listOf(kHarmGroups, [](const char *g) { return QString::fromLatin1(g); });
    const QStringList types = listOf(kTypesOfError, [](const CodedEntry &e) { return QString::fromUtf8(e.code); });
    const QStringList personnel = listOf(kTypesOfPersonnel, [](const CodedEntry &e) { return QString::fromUtf8(e.code); });
    const QStringList provinces = listOf(kProvinces, [](const ProvinceEntry &e) { return QString::fromUtf8(e.shortName); });
    // Source ids are numbers, so they become decimal text, the form in which the test reads every
    // column.
    const QStringList sources = listOf(kDataSources, [](const SourceEntry &e) { return QString::number(e.id); });

    QTest::newRow("incident unit types (dialog)") << "SELECT NursingUnitType FROM Mederr" << unitTypes;
    QTest::newRow("incident unit types (chart)") << "SELECT NursingUnitType FROM Mederr" << statisticsUnitTypes;
    QTest::newRow("nursing unit types") << "SELECT NursingUnitType FROM NursingUnitMap" << unitTypes;
    // UNION folds the three route columns into one and drops repeats, so each distinct route is
    // checked once.
    QTest::newRow("routes") << "SELECT AdmRoute1 FROM Mederr UNION SELECT AdmRoute2 FROM Mederr "
                               "UNION SELECT AdmRoute3 FROM Mederr"
                            << RouteChoices();
    QTest::newRow("outcomes") << "SELECT Outcome FROM Mederr UNION SELECT Outcome FROM AQData" << outcomes;
    QTest::newRow("severities") << "SELECT Severity FROM Mederr UNION SELECT Severity FROM AQData" << harm;
    QTest::newRow("types of incident") << "SELECT TypeOfError FROM Mederr UNION SELECT TypeOfError FROM AQData" << types;
    QTest::newRow("discovered by") << "SELECT ErrorDiscoveredBy FROM Mederr" << personnel;
    QTest::newRow("medical services") << "SELECT MedicalService FROM Mederr" << lookupValues("MedicalService");
    QTest::newRow("interventions") << "SELECT Intervention FROM Mederr" << lookupValues("Intervention");
    QTest::newRow("actions") << "SELECT Action FROM Mederr" << lookupValues("Action");
    QTest::newRow("diagnoses") << "SELECT Diagnosis FROM Mederr" << lookupValues("Diagnosis");
    // These codes are written out here, so a further gender code in the generated data needs
    // adding to this list too.
    QTest::newRow("genders") << "SELECT Gender FROM Mederr" << QStringList{"M", "F", "U"};
    QTest::newRow("regions") << "SELECT Region FROM Mederr" << provinces;
    QTest::newRow("sources") << "SELECT Data_Source FROM Mederr" << sources;
    QTest::newRow("hospital bed size") << "SELECT BedSize FROM Hospital" << BedSizeChoices();
    QTest::newRow("hospital type") << "SELECT HospitalType FROM Hospital" << HospitalTypeChoices();
    QTest::newRow("hospital province") << "SELECT Province FROM Hospital" << provinces;
}

void TestBenchGenerator::valuesAreInTheProgramsLists()
{
    QFETCH(QString, values);
    QFETCH(QStringList, allowed);
    Database &db = m_t->db;
    // A set names a wrong value once, however many incidents hold it, and the failure message
    // comes after the loop so that it lists them all.
    QSet<QString> outside;
    int seen = 0;
    Query q(db, values);
    while (q.next()) {
        // A NULL is skipped before it is counted, so a column holding nothing else fails the check
        // on seen. An empty string is not NULL and must be in the list.
        if (q.isNull(0))
            continue;
        ++seen;
        if (!allowed.contains(q.text(0)))
            outside << q.text(0);
    }
    // Without this, a statement that returns no values would pass with nothing compared.
    QVERIFY(seen > 0);
    QVERIFY2(outside.isEmpty(), qPrintable(QStringList(outside.values()).join(", ")));
}

// What the incident form derives, the generated incidents hold: the age in
// days and the age category from the age, the unit type from the nursing
// unit's row, a reporter that exists.
void TestBenchGenerator::incidentsHoldWhatTheFormDerives()
{
    // Name and type must match in the same unit row. A NULL in either equals nothing, so such an
    // incident is counted as a mismatch.
    QCOMPARE(scalar(m_t->db, "SELECT count(*) FROM Mederr m WHERE NOT EXISTS (SELECT 1 FROM NursingUnitMap u "
                             "WHERE u.NursingUnit = m.NursingUnit AND u.NursingUnitType = m.NursingUnitType)").toInt(), 0);
    QCOMPARE(scalar(m_t->db, "SELECT count(*) FROM Mederr m WHERE NOT EXISTS (SELECT 1 FROM Reporter r "
                             "WHERE r.ReporterID = m.ReporterID)").toInt(), 0);
    Query q(m_t->db, "SELECT Age, Unit_Of_Age, AgeInDays, AgeCategory FROM Mederr");
    int seen = 0;
    while (q.next()) {
        ++seen;
        // The expected days come from the stored age and its unit, 0 and 1 in the SELECT, and the
        // expected category from those same days.
        const int days = AgeInDays(int(q.integer(0)), q.text(1));
        QCOMPARE(int(q.integer(2)), days);
        QCOMPARE(q.text(3), DeriveAgeCategory(q.text(1), days));
    }
    // The comparisons above run once per row, so an empty or short table would pass them; the
    // count rules that out.
    QVERIFY(seen == 400);
}

QTEST_GUILESS_MAIN(TestBenchGenerator)
#include "tst_bench_generator.moc"
