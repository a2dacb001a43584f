// The FHIR export over generated incidents with hostile texts: the Bundle
// validated against HL7's FHIR R4 JSON schema by an outside validator, no
// patient number, name, birth date or reporter name anywhere in the file,
// texts holding the patient's identity left out (and counted) while clean
// ones go out, the outcome letter's mapping, one incident in detail, the
// list's selection and order, and a cancelled export that leaves an earlier
// file alone.

#include "TestSupport.h"

#include "data/DVELM.h"
#include "data/Database.h"
#include "exchange/core/FhirExport.h"
#include "exchange/core/IdentifierScan.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The path is a macro set by the build, and node gets it as the script to run.
const char *const kValidator = TOLVANE_FHIR_VALIDATOR;

// Runs the schema check on a file: "valid", "invalid: ..." or why it could
// not run.
QString validate(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("node"), {QString::fromLatin1(kValidator), path});
    // Allows two minutes. If node cannot be started at all the wait fails too, so that case gives
    // the same message.
    if (!p.waitForFinished(120000))
        return QStringLiteral("validator did not finish");
    // Both streams are joined so that a failing test shows the validator's own errors.
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    // The exit code and the last words must agree; anything printed after ": valid" makes the
    // result invalid.
    if (p.exitCode() == 0 && out.trimmed().endsWith(QLatin1String(": valid")))
        return QStringLiteral("valid");
    // The output is put in by the last arg() call, so a percent sign and digit inside it are not
    // taken for a placeholder. Only its first 3000 characters are kept.
    return QStringLiteral("invalid (exit %1): %2").arg(p.exitCode()).arg(out.left(3000));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so callers need a check that fails on empty
    // content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The identity stored with an incident, kept so that a test can search the exported file for it.
struct Person {
    QString patientNo, lastName, firstName;
    QDate birth;
};

// Texts no file format should choke on: quotes, backslashes, control
// characters, JSON punctuation, scripts of other languages, a character
// beyond the basic plane, a direction mark.
const QStringList kHostile = {
    "He said \"stop\" \\ and left}],{\"x\":1",
    "tab\there, new\nline, cr\r\nend",
    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x80\x8F mixed \xF0\x9F\x92\x8A",
    "null", "</script><b>x</b>", "\x01\x02\x1f control \xC2\xA0nbsp\x0b vt \xE2\x80\xA8 ls",
};

// Fills a temporary database with 60 incidents and builds the data module the export reads from.
// Each field's variant is chosen by a remainder of the incident number, so any row can be worked
// out by hand and the expected counts are fixed. people holds the identities in incident order,
// with incident 1 at index 0.
struct Fixture {
    Fixture()
    {
        t.db.execBatch("INSERT INTO Reporter (Name, Title, Site, ReporterID, HospitalNo) "
                       "VALUES ('Quentin Reportersson', 'RN', 'Main', 7, 0);");
        // Picked by i % 10, so incident 1 has B and incident 10 has A. Incidents 9, 19 and so on
        // have no letter.
        const char *outcomes[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", ""};
        const char *units[] = {"Y", "M", "D", ""};
        for (int i = 1; i <= 60; ++i) {
            // Incident 1 becomes PNO-4001-77X, Zyxwarthb Quillonh, born 1941-02-02. The odd name
            // stems cannot turn up in ordinary text, so a match in the file is a real leak. Days
            // stop at 28 so that each date exists in its month.
            Person p{QString("PNO-%1-77X").arg(4000 + i), QString("Zyxwarth%1").arg(QChar('a' + i % 26)),
                     QString("Quillon%1").arg(QChar('a' + (i * 7) % 26)), QDate(1940 + i % 50, 1 + i % 12, 1 + i % 28)};
            people << p;
            QString description;
            // 60 incidents over five cases give 12 of each. Cases 1, 2 and 3 hold part of the
            // identity and must be withheld; cases 0 and 4 must go out.
            switch (i % 5) {
            case 0: description = "Clean description " + kHostile.at(i % kHostile.size()); break;
            // The name is stored in mixed case but written here in capitals, so the scan has to
            // ignore case to find it.
            case 1: description = "Given to " + p.lastName.toUpper() + " by mistake"; break;
            // In this case i % 10 is 2 or 7, so two of the written forms are used and the list
            // needs at least eight entries.
            case 2: description = "Born " + WrittenDateForms(p.birth).at(i % 10) + ", wrong dose"; break;
            case 3: description = "Chart " + p.patientNo + " mixed up"; break;
            case 4: description = kHostile.at(i % kHostile.size()); break;
            }
            Query q(t.db, "INSERT INTO Mederr (IncidenceNo, HospitalNo, PatientNo, LastName, FirstName, Birthdate, "
                          "Non_Patient, Age, Unit_Of_Age, AgeCategory, Gender, EventDate, EventTime, CreateDate, "
                          "NursingUnit, TypeOfError, Outcome, Severity, Stage1, Stage2, Stage4, GenericName1, AHFS1, "
                          "GenericName2, AHFS2, ErrorDescription, ReporterID, Incomplete) VALUES (:no, 0, :pno, :last, "
                          ":first, :birth, :nonp, :age, :unit, :cat, :gender, :date, :time, :created, :nu, :type, "
                          ":outcome, :sev, :s1, :s2, :s4, :g1, :a1, :g2, :a2, :desc, 7, 0)");
            q.bind(":no", i);
            q.bind(":pno", p.patientNo);
            q.bind(":last", p.lastName);
            q.bind(":first", p.firstName);
            q.bind(":birth", p.birth.toString("yyyy-MM-dd") + " 00:00:00");
            // Incidents 17, 34 and 51 are marked as non-patients, yet they carry an identity like
            // the others and it must stay out too.
            q.bind(":nonp", i % 17 == 0 ? 1 : 0);
            q.bind(":age", 20 + i);
            q.bind(":unit", QString(units[i % 4]));
            q.bind(":cat", QString("A"));
            q.bind(":gender", QString(i % 3 == 0 ? "M" : i % 3 == 1 ? "F" : "U"));
            q.bind(":date", QDate(2025, 1 + i % 12, 1 + i % 28).toString("yyyy-MM-dd"));
            // Mixes times of four and three digits with two values that are not times of day, so
            // the schema check also covers dates without a time.
            q.bind(":time", QString(i % 4 == 0 ? "Unknown" : i % 4 == 1 ? "1430" : i % 4 == 2 ? "915" : "2400"));
            q.bind(":created", QString("2025-12-01 08:00:00"));
            // Some nursing units hold the patient's first name.
            q.bind(":nu", i % 11 == 0 ? "Bed " + p.firstName : QString("4 W\"B\"\\}],\t%1").arg(i % 3));
            q.bind(":type", QString(i % 2 ? "7.3" : "12"));
            const QString letter = outcomes[i % 10];
            // A missing letter is bound as NULL, not as an empty text.
            q.bind(":outcome", letter.isEmpty() ? QVariant() : QVariant(letter));
            q.bind(":sev", QString("HARM"));
            q.bind(":s1", i % 2);
            q.bind(":s2", 0);
            q.bind(":s4", 1);
            // The 6 is the length of kHostile written out. A shorter list would be read past its
            // end, and entries added to it would not be used here.
            q.bind(":g1", QString("heparin %1").arg(kHostile.at(i % 6)));
            q.bind(":a1", QString("201204"));
            // Every third incident has a second drug; the others bind a null string.
            q.bind(":g2", i % 3 == 0 ? QString("insulin") : QString());
            q.bind(":a2", i % 3 == 0 ? QString("682008") : QString());
            q.bind(":desc", description);
            q.exec();
        }
        // Built after the rows are in, with the user set before the hospital lists are loaded.
        dm = std::make_unique<TdmVELM>(t.db);
        dm->SetCurrentUser("super", "Administrator", 0);
        dm->LoadHospitalLists();
    }
    RecordingMessages messages;
    TempDatabase t;
    // Declared after the database, so it is destroyed first and never outlives the connection it
    // works on.
    std::unique_ptr<TdmVELM> dm;
    QList<Person> people;
};

// Every key and string value of a JSON document, one a line.
void collect(const QJsonValue &v, QStringList &out)
{
    // Numbers, booleans and nulls are passed over, so a caller who cares about them has to search
    // the raw file as well.
    if (v.isString())
        out << v.toString();
    else if (v.isArray())
        for (const auto &x : v.toArray())
            collect(x, out);
    else if (v.isObject()) {
        // The object is kept in a variable because the iterators would not survive a temporary.
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            // Keys are collected too, so that a leak in a property name would be found.
            out << it.key();
            collect(it.value(), out);
        }
    }
}

QJsonArray entriesOf(const QString &path)
{
    // A missing or malformed file gives an empty array rather than an error, so the comparison of
    // the ids is what fails.
    return QJsonDocument::fromJson(readFile(path)).object().value("entry").toArray();
}

} // namespace

// Checks the export from both ends: whole files written from the fixture's 60 incidents, and
// single incidents or letters passed straight to the mapping functions. Each test that writes
// files has its own Fixture and temporary directory, so searches and sort orders set in one do not
// reach another. The schema check needs node; the other tests do not.
class TestFhirExport : public QObject {
    Q_OBJECT
private slots:
    void validAgainstTheR4Schema();
    void noIdentifierReachesTheFile();
    void outcomeMapping_data();
    void outcomeMapping();
    void oneIncidentInDetail();
    void followsTheListAndCancels();
};

void TestFhirExport::validAgainstTheR4Schema()
{
    Fixture fx;
    QTemporaryDir dir;
    const QString path = dir.filePath("bundle.json");
    const FhirExportResult r = ExportIncidentsAsFhir(*fx.dm, path);
    // Incidents without an outcome letter and those marked as non-patients are exported as well,
    // so none of the 60 is missing.
    QCOMPARE(r.incidents, 60);
    QCOMPARE(validate(path), QString("valid"));
    // The validator does catch a Bundle that breaks the schema.
    QByteArray bytes = readFile(path);
    // The pattern has no blanks, so it matches only compact JSON. If nothing were replaced the
    // copy would still be valid and the check below would fail, so the change cannot be lost
    // unnoticed.
    bytes.replace("\"actuality\":\"actual\"", "\"actuality\":\"maybe\"");
    const QString broken = dir.filePath("broken.json");
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closed first so that the bytes are on disk when the other process reads them.
    f.close();
    // Asks for exit code 1, so a validator that did not finish is not mistaken for one that found
    // the error.
    QVERIFY(validate(broken).startsWith("invalid (exit 1)"));
    // An empty list gives a Bundle without entries, valid too.
    SearchCondition none;
    // Incident numbers start at 1, so nothing matches.
    none.sql = "IncidenceNo < 0";
    fx.dm->SetActiveSearch(none);
    const QString empty = dir.filePath("empty.json");
    QCOMPARE(ExportIncidentsAsFhir(*fx.dm, empty).incidents, 0);
    QCOMPARE(validate(empty), QString("valid"));
    // The property must be left out altogether, as FHIR's JSON does not allow empty arrays.
    QVERIFY(!readFile(empty).contains("entry"));
}

void TestFhirExport::noIdentifierReachesTheFile()
{
    Fixture fx;
    QTemporaryDir dir;
    const QString path = dir.filePath("bundle.json");
    const FhirExportResult r = ExportIncidentsAsFhir(*fx.dm, path);
    // The file's strings with JSON's escapes undone, and the file as it is.
    QStringList strings;
    // Both views are needed: an escape could hide a name in the raw file, while the collected
    // strings lack the numbers.
    collect(QJsonDocument::fromJson(readFile(path)).object(), strings);
    const QString text = strings.join('\n') + '\n' + QString::fromUtf8(readFile(path));
    // The checks that follow look for things that must be absent, and an empty file would pass
    // them all. This makes sure there is something to search.
    QVERIFY(strings.size() > 1000);
    // Each identity is looked for in the whole file, not only in its own incident.
    for (const Person &p : fx.people) {
        QVERIFY2(!text.contains(p.patientNo, Qt::CaseInsensitive), qPrintable(p.patientNo));
        QVERIFY2(!text.contains(p.lastName, Qt::CaseInsensitive), qPrintable(p.lastName));
        QVERIFY2(!text.contains(p.firstName, Qt::CaseInsensitive), qPrintable(p.firstName));
        // All written forms of the birth date are tried, not just the ones the fixture put into
        // descriptions.
        for (const QString &form : WrittenDateForms(p.birth))
            QVERIFY2(!text.contains(form, Qt::CaseInsensitive), qPrintable(form));
    }
    QVERIFY(!text.contains("Reportersson"));
    // Even the property name must be absent, so a date in some other form would not slip through.
    QVERIFY(!text.contains("birthDate"));
    // Withheld: 36 descriptions (i % 5 of 1, 2, 3) and 5 nursing units
    // (i % 11 == 0); the clean descriptions and units go out.
    QCOMPARE(r.withheldTexts, 36 + 5);
    // One description in five starts this way: 60 / 5 = 12.
    QCOMPARE(strings.filter("Clean description").size(), 12);
    // This is incident 30, where both i % 5 and i % 6 are 0. The text must match as a whole, so
    // quotes, backslash and brackets survive the round trip.
    QVERIFY(strings.contains("Clean description He said \"stop\" \\ and left}],{\"x\":1"));
    // The character lies beyond the basic plane and takes two UTF-16 units, which must not be
    // split or lost.
    QVERIFY(text.contains(QString::fromUtf8("\xF0\x9F\x92\x8A")));
    // Control characters are dropped and odd blanks become spaces.
    QVERIFY(strings.contains("control  nbsp vt   ls"));
}

void TestFhirExport::outcomeMapping_data()
{
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QStringList>("mapped"); // actuality, seriousness, severity, outcome
    // An empty text means that the letter gives no value for that element.
    QTest::newRow("A") << "A" << QStringList{"potential", "non-serious", "", ""};
    QTest::newRow("B") << "B" << QStringList{"potential", "non-serious", "", ""};
    QTest::newRow("C") << "C" << QStringList{"actual", "non-serious", "", ""};
    QTest::newRow("D") << "D" << QStringList{"actual", "non-serious", "", ""};
    QTest::newRow("E") << "E" << QStringList{"actual", "non-serious", "mild", ""};
    QTest::newRow("F") << "F" << QStringList{"actual", "serious-results-in-hospitalization", "moderate", ""};
    QTest::newRow("G") << "G" << QStringList{"actual", "serious-results-in-disability", "severe", "resolvedWithSequelae"};
    QTest::newRow("H") << "H" << QStringList{"actual", "serious-is-life-threatening", "severe", ""};
    QTest::newRow("I") << "I" << QStringList{"actual", "serious-results-in-death", "severe", "fatal"};
    QTest::newRow("none") << "" << QStringList{"", "", "", ""};
    // Letters are matched by case, so a small e maps to nothing, just like a missing letter.
    QTest::newRow("lower case") << "e" << QStringList{"", "", "", ""};
}

void TestFhirExport::outcomeMapping()
{
    QFETCH(QString, letter);
    QFETCH(QStringList, mapped);
    const FhirOutcomeMapping m = MapOutcomeLetter(letter);
    // Compared as one list so that a failure names the index that differs. The extra parentheses
    // keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE((QStringList{m.actuality, m.seriousness, m.severity, m.outcome}), mapped);
}

void TestFhirExport::oneIncidentInDetail()
{
    FhirIncidentRow row;
    row.incidenceNo = 12;
    row.eventDate = QDate(2025, 3, 4);
    row.eventTime = "1430";
    row.nursingUnit = "4 West";
    row.typeOfError = "7.3";
    row.outcome = "G";
    // The array counts from 0, so these are stages 1 and 4.
    row.stages[0] = row.stages[3] = true;
    row.genericName[0] = "heparin";
    row.ahfs[0] = "201204";
    // The second drug is left empty on purpose, to show that ids follow the slot and not the
    // number of drugs present.
    row.genericName[2] = "insulin";
    row.age = 7;
    // The fixture writes its units in capitals; the small letter here must be understood as well.
    row.unitOfAge = "m";
    row.ageCategory = "P";
    row.gender = "F";
    row.description = "Pump set ten times too fast";
    // The row has an identity, but none of its texts mentions it, so the count of withheld texts
    // stays at 0.
    row.patientNo = "X-1";
    row.lastName = "Smith";
    int withheld = 0;
    // The counter can be left out, as the calls in the loop below do.
    const QJsonObject ae = IncidentAdverseEvent(row, &withheld);
    QCOMPARE(withheld, 0);
    QCOMPARE(ae.value("id").toString(), QString("incident-12"));
    QCOMPARE(ae.value("actuality").toString(), QString("actual"));
    QCOMPARE(ae.value("identifier").toObject().value("value").toString(), QString("12"));
    QCOMPARE(ae.value("location").toObject().value("display").toString(), QString("4 West"));
    const QJsonObject event = ae.value("event").toObject().value("coding").toArray().at(0).toObject();
    QCOMPARE(event.value("system").toString(), QString::fromLatin1(kFhirSystemTypeOfError));
    QCOMPARE(event.value("code").toString(), QString("7.3"));
    QVERIFY(!event.value("display").toString().isEmpty());
    // The date carries the computer's offset from UTC with the time; a
    // stored time that is no time leaves the date alone.
    const QString date = ae.value("date").toString();
    // The date and time alone take 19 characters, so a longer text means that an offset follows.
    // Its value depends on the computer and is not compared.
    QVERIFY2(date.startsWith("2025-03-04T14:30:00") && date.size() > 19, qPrintable(date));
    const struct {
        const char *stored, *date;
    } times[] = {{"915", "2025-03-04T09:15:00"}, {"0005", "2025-03-04T00:05:00"}, {"Unknown", "2025-03-04"},
                 {"2400", "2025-03-04"}, {"", "2025-03-04"}};
    for (const auto &t : times) {
        // Only the time changes in the copy, so any difference in the date comes from it.
        FhirIncidentRow other = row;
        other.eventTime = t.stored;
        QVERIFY2(IncidentAdverseEvent(other).value("date").toString().startsWith(t.date), t.stored);
        // A prefix check would accept 2025-03-04 with some time after it. For the values that are
        // not times, the length must therefore be exactly 10.
        if (QByteArray(t.date).size() == 10)
            QCOMPARE(IncidentAdverseEvent(other).value("date").toString().size(), 10);
    }
    // The outcome: the letter, its harm group and the standard outcome.
    const QJsonArray outcome = ae.value("outcome").toObject().value("coding").toArray();
    QCOMPARE(outcome.size(), 3);
    QCOMPARE(outcome.at(0).toObject().value("code").toString(), QString("G"));
    QCOMPARE(outcome.at(1).toObject().value("code").toString(), QString("HARM"));
    QCOMPARE(outcome.at(2).toObject().value("code").toString(), QString("resolvedWithSequelae"));
    QCOMPARE(ae.value("seriousness").toObject().value("coding").toArray().at(0).toObject().value("code").toString(),
             QString("serious-results-in-disability"));
    // Stages 1 and 4, then the description.
    const QJsonArray ext = ae.value("extension").toArray();
    // Two stages and one description; the stages that are not set add no entry.
    QCOMPARE(ext.size(), 3);
    QCOMPARE(ext.at(1).toObject().value("valueCodeableConcept").toObject().value("coding").toArray().at(0).toObject()
                 .value("code").toString(),
             QString("4"));
    QCOMPARE(ext.at(2).toObject().value("valueString").toString(), row.description);
    // The patient holds the gender and the age; the drugs are referenced.
    const QJsonArray contained = ae.value("contained").toArray();
    // The patient comes first, then the two drugs, with no place kept for the empty slot.
    QCOMPARE(contained.size(), 3);
    const QJsonObject patient = contained.at(0).toObject();
    QCOMPARE(patient.value("gender").toString(), QString("female"));
    // QJsonObject returns its keys sorted, so this is the complete list. A name, a number or a
    // birth date added to the patient would break it.
    QCOMPARE(patient.keys(), (QStringList{"extension", "gender", "id", "resourceType"}));
    const QJsonObject age = patient.value("extension").toArray().at(0).toObject().value("valueAge").toObject();
    QCOMPARE(age.value("value").toInt(), 7);
    // The stored m becomes mo, the standard UCUM code for months, so the age reads as 7 months and
    // not 7 years.
    QCOMPARE(age.value("code").toString(), QString("mo"));
    const QJsonObject med = contained.at(1).toObject();
    QCOMPARE(med.value("code").toObject().value("text").toString(), QString("heparin"));
    QCOMPARE(med.value("code").toObject().value("coding").toArray().at(0).toObject().value("system").toString(),
             QString::fromLatin1(kFhirSystemAhfsClass));
    // The third contained entry is med3, because it comes from the third slot. The reference
    // checked below must use the same id.
    QCOMPARE(contained.at(2).toObject().value("id").toString(), QString("med3"));
    const QJsonArray suspects = ae.value("suspectEntity").toArray();
    QCOMPARE(suspects.size(), 2);
    // The # points to a resource contained in the same incident, so it has to match a contained id
    // exactly.
    QCOMPARE(suspects.at(1).toObject().value("instance").toObject().value("reference").toString(), QString("#med3"));
    QCOMPARE(ae.value("subject").toObject().value("reference").toString(), QString("#patient"));
}

void TestFhirExport::followsTheListAndCancels()
{
    Fixture fx;
    SearchCondition c;
    // The number is passed as a parameter, so the export has to apply the search's parameters as
    // well as its SQL.
    c.sql = "IncidenceNo <= :last";
    c.params.insert(":last", 5);
    fx.dm->SetActiveSearch(c);
    // false sorts downwards, as the ids from 5 to 1 below confirm.
    fx.dm->SetSortClause("IncidenceNo", false);
    QTemporaryDir dir;
    const QString path = dir.filePath("bundle.json");
    QCOMPARE(ExportIncidentsAsFhir(*fx.dm, path).incidents, 5);
    QStringList ids;
    for (const auto &e : entriesOf(path))
        ids << e.toObject().value("resource").toObject().value("id").toString();
    QCOMPARE(ids, (QStringList{"incident-5", "incident-4", "incident-3", "incident-2", "incident-1"}));

    // Cancelled: the earlier file stays as it was.
    fx.dm->ClearActiveSearch();
    // The file now holds the five incidents of the first export. A new export would have 60, so
    // any overwriting would change the bytes.
    const QByteArray before = readFile(path);
    // Starting at -1 shows afterwards that the callback really ran.
    qint64 lastDone = -1, lastTotal = -1;
    // Returning true lets the export go on. The report at 0 is accepted, and the first one after
    // it cancels.
    const FhirExportResult r = ExportIncidentsAsFhir(*fx.dm, path, [&](qint64 done, qint64 total) {
        lastDone = done;
        lastTotal = total;
        return done == 0;
    });
    QVERIFY(r.cancelled);
    QCOMPARE(lastTotal, 60);
    // The first report after 0 already stands at 60. The cancel therefore comes when all incidents
    // are done, and even then the earlier file must not be replaced.
    QCOMPARE(lastDone, 60);
    QCOMPARE(readFile(path), before);
}

QTEST_MAIN(TestFhirExport)
#include "tst_fhir_export.moc"
