/*
 * Builds the FHIR Bundle of the listed incidents and streams it to disk, so that the JSON of one
 * incident at a time is held in memory. ExportIncidentsAsFhir first collects the incident numbers
 * in list order, then reads the rows in chunks by number and hands each to IncidentAdverseEvent,
 * which turns it into one resource. The Bundle's outer braces, the "entry" array and its commas
 * are written by hand around those resources. Free texts pass through one identity look per
 * incident before they reach the JSON, and what it holds back is added up in the result. The
 * target file changes at the final commit.
 */
#include "exchange/core/FhirExport.h"

#include "data/DVELM.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/FileErrors.h"
#include "data/sharedConst.h"
#include "exchange/core/IdentifierScan.h"
#include "incident/core/IncidentRules.h"
#include "statistics/core/StatisticsQueries.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <cerrno>

namespace tolvane {

#define TOLVANE_FHIR_BASE "http://tolvane.invalid/fhir/"
const char *const kFhirSystemTypeOfError = TOLVANE_FHIR_BASE "CodeSystem/type-of-incident";
const char *const kFhirSystemStage = TOLVANE_FHIR_BASE "CodeSystem/stage";
const char *const kFhirSystemOutcome = TOLVANE_FHIR_BASE "CodeSystem/outcome";
const char *const kFhirSystemHarmGroup = TOLVANE_FHIR_BASE "CodeSystem/harm-group";
const char *const kFhirSystemAhfsClass = TOLVANE_FHIR_BASE "CodeSystem/ahfs-class";
const char *const kFhirSystemAgeCategory = TOLVANE_FHIR_BASE "CodeSystem/age-category";
const char *const kFhirSystemIncident = TOLVANE_FHIR_BASE "NamingSystem/incident-number";
const char *const kFhirExtensionStage = TOLVANE_FHIR_BASE "StructureDefinition/stage-involved";
const char *const kFhirExtensionDescription = TOLVANE_FHIR_BASE "StructureDefinition/incident-description";
const char *const kFhirExtensionAge = TOLVANE_FHIR_BASE "StructureDefinition/age-at-incident";
const char *const kFhirExtensionAgeCategory = TOLVANE_FHIR_BASE "StructureDefinition/age-category";
#undef TOLVANE_FHIR_BASE

namespace {

const QString kHl7Category = QStringLiteral("http://terminology.hl7.org/CodeSystem/adverse-event-category");
const QString kHl7Seriousness = QStringLiteral("http://terminology.hl7.org/CodeSystem/adverse-event-seriousness");
const QString kHl7Severity = QStringLiteral("http://terminology.hl7.org/CodeSystem/adverse-event-severity");
const QString kHl7Outcome = QStringLiteral("http://terminology.hl7.org/CodeSystem/adverse-event-outcome");

// A full chunk binds 501 parameters, the hospital number and 500 incident numbers; databases cap
// the parameters of one statement, so a larger value must stay below that cap. It is also the step
// between two progress calls, and so how soon a cancel is noticed.
constexpr int kChunk = 500; // incidents read per statement

// The display is optional and left out when empty. System and code go in as given, so callers make
// sure beforehand that the code is not empty.
QJsonObject coding(const QString &system, const QString &code, const QString &display = {})
{
    QJsonObject c{{QStringLiteral("system"), system}, {QStringLiteral("code"), code}};
    if (!display.isEmpty())
        c.insert(QStringLiteral("display"), display);
    return c;
}

// The coding array is inserted even when it is empty, so callers pass at least one coding.
// contained() builds its concept by hand because a drug may have no AHFS class and then carries a
// text alone.
QJsonObject codeable(const QJsonArray &codings, const QString &text = {})
{
    QJsonObject c{{QStringLiteral("coding"), codings}};
    if (!text.isEmpty())
        c.insert(QStringLiteral("text"), text);
    return c;
}

// A date with the time of day when one is known; FHIR wants the offset from
// UTC with a time, which the computer's zone gives.
QString fhirDateTime(const QDate &date, const QTime &time)
{
    if (!time.isValid())
        return date.toString(Qt::ISODate);
    // A local QDateTime prints no offset in ISO form, while one with a fixed offset does. The
    // offset is asked for the event's own date, so summer and winter incidents differ correctly:
    // 14:30 in a zone then two hours ahead of UTC ends in "T14:30:00+02:00".
    return QDateTime(date, time).toOffsetFromUtc(QDateTime(date, time).offsetFromUtc()).toString(Qt::ISODate);
}

// Same conversion as in fhirDateTime, for a moment whose time is known: the clock time stays and
// the offset is appended, which a FHIR instant requires.
QString fhirInstant(const QDateTime &t)
{
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

// A text as a FHIR string: control characters other than tab, CR and LF
// dropped, every other kind of blank (no-break space, line separator...)
// made a plain space, the ends trimmed. FHIR allows no empty string: an
// empty result is left out by the callers.
QString clean(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        // The order of the tests matters: tab, CR and LF belong to the control category
        // themselves, so they must be kept before the next test drops that category. Characters
        // stored as two surrogates match neither later test and are copied half by half, intact.
        const ushort u = c.unicode();
        if (u == '\t' || u == '\n' || u == '\r' || u == ' ')
            out += c;
        else if (c.category() == QChar::Other_Control)
            continue;
        else if (c.isSpace())
            out += QLatin1Char(' ');
        else
            out += c;
    }
    return out.trimmed();
}

// The id counts from 1 and must equal the "#med1" to "#med3" reference the caller writes for the
// same i. The caller has already found the generic name non-empty after cleaning, so the text goes
// in without a test here.
QJsonObject contained(const FhirIncidentRow &r, int i)
{
    QJsonObject med{{QStringLiteral("resourceType"), QStringLiteral("Medication")},
                    {QStringLiteral("id"), QStringLiteral("med%1").arg(i + 1)}};
    QJsonArray codings;
    const QString ahfs = clean(r.ahfs[i]);
    if (!ahfs.isEmpty())
        codings << coding(QString::fromLatin1(kFhirSystemAhfsClass), ahfs, AhfsClassDescription(ahfs));
    // The array is added when it holds a class, since FHIR accepts no empty one; the drug's name
    // then stands alone as text.
    QJsonObject code;
    if (!codings.isEmpty())
        code.insert(QStringLiteral("coding"), codings);
    code.insert(QStringLiteral("text"), clean(r.genericName[i]));
    med.insert(QStringLiteral("code"), code);
    return med;
}

} // namespace

// Blanks around the letter are ignored but its case counts: " F " gives actual, hospitalization
// and moderate, while "f", an empty text or two letters give an empty mapping. Empty members tell
// IncidentAdverseEvent to leave the matching element out, except actuality, for which it has a
// default.
FhirOutcomeMapping MapOutcomeLetter(const QString &letter)
{
    const QString l = letter.trimmed();
    if (l.size() != 1)
        return {};
    switch (l.at(0).unicode()) {
    case 'A':
    case 'B':
        // The event did not reach the patient: a near miss.
        return {QStringLiteral("potential"), QStringLiteral("non-serious"), {}, {}};
    // C and D differ from A and B in actuality alone. Their severity stays empty, so no severity
    // element is written; E is the first letter that states one.
    case 'C':
    case 'D':
        return {QStringLiteral("actual"), QStringLiteral("non-serious"), {}, {}};
    case 'E':
        return {QStringLiteral("actual"), QStringLiteral("non-serious"), QStringLiteral("mild"), {}};
    case 'F':
        return {QStringLiteral("actual"), QStringLiteral("serious-results-in-hospitalization"),
                QStringLiteral("moderate"), {}};
    case 'G':
        return {QStringLiteral("actual"), QStringLiteral("serious-results-in-disability"), QStringLiteral("severe"),
                QStringLiteral("resolvedWithSequelae")};
    case 'H':
        return {QStringLiteral("actual"), QStringLiteral("serious-is-life-threatening"), QStringLiteral("severe"), {}};
    case 'I':
        return {QStringLiteral("actual"), QStringLiteral("serious-results-in-death"), QStringLiteral("severe"),
                QStringLiteral("fatal")};
    default:
        return {};
    }
}

// Elements are added when they have a value, because FHIR accepts neither empty strings nor empty
// arrays. The withheld counter is added to, not reset, and may be null when the caller does not
// want the count.
QJsonObject IncidentAdverseEvent(const FhirIncidentRow &r, int *withheld)
{
    // Built once per incident from all four identity values and shared by each text checked below.
    const IdentityLook look(PatientIdentity{r.patientNo, r.lastName, r.firstName, r.birthDate});
    // A text goes out only when the look finds none of the identity in it.
    auto safe = [&](const QString &text) {
        // The text is cleaned before the look, so what is searched is exactly what would be
        // written. An empty text returns early and is not counted as withheld.
        const QString t = clean(text);
        if (t.isEmpty())
            return QString();
        if (!look.find(t).isEmpty()) {
            if (withheld)
                ++*withheld;
            return QString();
        }
        return t;
    };

    const FhirOutcomeMapping map = MapOutcomeLetter(r.outcome);
    QJsonObject ae{{QStringLiteral("resourceType"), QStringLiteral("AdverseEvent")},
                   {QStringLiteral("id"), QStringLiteral("incident-%1").arg(r.incidenceNo)}};

    QJsonArray containedResources, suspects;
    QJsonObject subject;
    // FHIR requires a subject, so an incident without a patient gets a display text in place of a
    // reference. Age and gender are then not written at all.
    if (r.nonPatient) {
        subject.insert(QStringLiteral("display"), QStringLiteral("No patient involved"));
    } else {
        QJsonObject patient{{QStringLiteral("resourceType"), QStringLiteral("Patient")},
                            {QStringLiteral("id"), QStringLiteral("patient")}};
        QJsonArray ext;
        bool ageOk = false;
        // A null age is tested apart from the conversion below, so that a missing age cannot go
        // out as 0.
        const int age = r.age.toInt(&ageOk);
        const QString unit = r.unitOfAge.trimmed().toUpper();
        // The stored unit letter, its UCUM code and its readable name. At most one row matches:
        // age 6 with unit "m" becomes value 6, unit "months", code "mo". With any other letter the
        // age is left out rather than sent without a unit.
        const struct {
            const char *letter, *ucum, *name;
        } units[] = {{"Y", "a", "years"}, {"M", "mo", "months"}, {"D", "d", "days"}};
        for (const auto &u : units)
            if (ageOk && !r.age.isNull() && unit == QLatin1String(u.letter))
                ext << QJsonObject{{QStringLiteral("url"), QString::fromLatin1(kFhirExtensionAge)},
                                   {QStringLiteral("valueAge"),
                                    QJsonObject{{QStringLiteral("value"), age},
                                                {QStringLiteral("unit"), QString::fromLatin1(u.name)},
                                                {QStringLiteral("system"), QStringLiteral("http://unitsofmeasure.org")},
                                                {QStringLiteral("code"), QString::fromLatin1(u.ucum)}}}};
        if (!clean(r.ageCategory).isEmpty())
            ext << QJsonObject{{QStringLiteral("url"), QString::fromLatin1(kFhirExtensionAgeCategory)},
                               {QStringLiteral("valueCoding"),
                                coding(QString::fromLatin1(kFhirSystemAgeCategory), clean(r.ageCategory))}};
        if (!ext.isEmpty())
            patient.insert(QStringLiteral("extension"), ext);
        const QString g = r.gender.trimmed().toUpper();
        // Gender is written for each patient: any value other than M or F, an empty one included,
        // becomes "unknown".
        patient.insert(QStringLiteral("gender"), g == QLatin1String("M")   ? QStringLiteral("male")
                                                 : g == QLatin1String("F") ? QStringLiteral("female")
                                                                           : QStringLiteral("unknown"));
        containedResources << patient;
        subject.insert(QStringLiteral("reference"), QStringLiteral("#patient"));
    }
    for (int i = 0; i < 3; ++i) {
        // A name that is empty or holds the patient's identity drops the whole drug, its AHFS
        // class and suspect entry included. Numbers are not closed up: with the second name
        // missing, the ids are med1 and med3. This is the one call per name, so a withheld name is
        // counted once.
        if (safe(r.genericName[i]).isEmpty())
            continue;
        containedResources << contained(r, i);
        suspects << QJsonObject{
            {QStringLiteral("instance"), QJsonObject{{QStringLiteral("reference"), QStringLiteral("#med%1").arg(i + 1)}}}};
    }
    // Both lists are empty for an incident without patient and without usable drug names; the
    // element is then left out.
    if (!containedResources.isEmpty())
        ae.insert(QStringLiteral("contained"), containedResources);

    QJsonArray ext;
    // The array counts from 0 and the stage codes from 1: stages[2] goes out as code "3" with the
    // name at kStageNames[2]. Each stage involved gets its own extension.
    for (int s = 0; s < 6; ++s)
        if (r.stages[s])
            ext << QJsonObject{{QStringLiteral("url"), QString::fromLatin1(kFhirExtensionStage)},
                               {QStringLiteral("valueCodeableConcept"),
                                codeable({coding(QString::fromLatin1(kFhirSystemStage), QString::number(s + 1),
                                                QString::fromLatin1(kStageNames[s]))})}};
    const QString description = safe(r.description);
    if (!description.isEmpty())
        ext << QJsonObject{{QStringLiteral("url"), QString::fromLatin1(kFhirExtensionDescription)},
                           {QStringLiteral("valueString"), description}};
    if (!ext.isEmpty())
        ae.insert(QStringLiteral("extension"), ext);

    ae.insert(QStringLiteral("identifier"),
              QJsonObject{{QStringLiteral("system"), QString::fromLatin1(kFhirSystemIncident)},
                          {QStringLiteral("value"), QString::number(r.incidenceNo)}});
    // Actuality is mandatory in an AdverseEvent, so an outcome the mapping does not know falls
    // back to "actual", as a reported event.
    ae.insert(QStringLiteral("actuality"), map.actuality.isEmpty() ? QStringLiteral("actual") : map.actuality);
    ae.insert(QStringLiteral("category"),
              QJsonArray{codeable({coding(kHl7Category, QStringLiteral("medication-mishap"))})});
    const QString type = clean(r.typeOfError);
    if (!type.isEmpty())
        ae.insert(QStringLiteral("event"), codeable({coding(QString::fromLatin1(kFhirSystemTypeOfError), type,
                                                           TypeOfErrorDescription(type))}));
    ae.insert(QStringLiteral("subject"), subject);
    // A time that does not parse as H:mm comes out invalid, and fhirDateTime then writes the date
    // alone. Without a valid event date the element is missing altogether, whatever the time says.
    if (r.eventDate.isValid())
        ae.insert(QStringLiteral("date"),
                  fhirDateTime(r.eventDate, QTime::fromString(EventTimeBoxText(r.eventTime.trimmed()), QStringLiteral("H:mm"))));
    if (r.createDate.isValid())
        ae.insert(QStringLiteral("recordedDate"), fhirInstant(r.createDate));
    // The unit is a text like the description, so it passes the same identity look and counts when
    // withheld.
    const QString unit = safe(r.nursingUnit);
    if (!unit.isEmpty())
        ae.insert(QStringLiteral("location"), QJsonObject{{QStringLiteral("display"), unit}});
    if (!map.seriousness.isEmpty())
        ae.insert(QStringLiteral("seriousness"), codeable({coding(kHl7Seriousness, map.seriousness)}));
    if (!map.severity.isEmpty())
        ae.insert(QStringLiteral("severity"), codeable({coding(kHl7Severity, map.severity)}));
    // Tested apart from the mapping: a letter MapOutcomeLetter does not know still goes out in
    // this program's own system, without a standard coding beside it.
    const QString letter = clean(r.outcome);
    if (!letter.isEmpty()) {
        // The letter and its harm group in this program's systems, the
        // standard outcome beside them where the letter states one.
        QJsonArray codings{coding(QString::fromLatin1(kFhirSystemOutcome), letter, OutcomeDescription(letter))};
        const QString group = OutcomeHarmGroup(letter);
        if (!group.isEmpty())
            codings << coding(QString::fromLatin1(kFhirSystemHarmGroup), group);
        if (!map.outcome.isEmpty())
            codings << coding(kHl7Outcome, map.outcome);
        ae.insert(QStringLiteral("outcome"), codeable(codings));
    }
    if (!suspects.isEmpty())
        ae.insert(QStringLiteral("suspectEntity"), suspects);
    return ae;
}

// The current time is a parameter, so the caller can fix the Bundle's timestamp. Cancelling
// returns a result with the flag set; failures are thrown.
FhirExportResult ExportIncidentsAsFhir(TdmVELM &dm, const QString &fileName, const FhirProgress &progress,
                                       const QDateTime &now)
{
    FhirExportResult result;
    // Keys are read completely first: this fixes the order and gives the total for the progress
    // calls. The inner block ends the list statement before the row statements begin.
    QVector<qint64> keys;
    {
        const ListQuery lq = dm.BuildListKeyQuery();
        Query q(dm.db(), lq.sql);
        q.bindAll(lq.params);
        while (q.next())
            keys << q.integer(0);
    }
    const qint64 total = keys.size();
    // Asked before the file is opened, so a cancel at this point touches nothing on disk.
    if (progress && !progress(0, total)) {
        result.cancelled = true;
        return result;
    }

    // QSaveFile writes to a temporary file beside the target and renames it at commit. Leaving
    // this function by an exception discards the temporary file, so no cleanup is needed at the
    // throws below.
    QSaveFile f(fileName);
    auto failed = [&] {
        // Saved first, since building the message may itself change errno.
        const int error = errno;
        return AppError(QStringLiteral("Cannot write the file %1: %2")
                            .arg(QDir::toNativeSeparators(fileName), WriteFailureReason(fileName, f.errorString(), error)));
    };
    if (!f.open(QIODevice::WriteOnly))
        throw failed();
    // The Bundle object is left open here: the entries and then the closing brackets are appended
    // as plain text. The timestamp needs no escaping, having digits and punctuation only.
    QByteArray head = QByteArrayLiteral("{\"resourceType\":\"Bundle\",\"type\":\"collection\",\"timestamp\":\"");
    head += fhirInstant(now).toUtf8() + '"';
    if (f.write(head) != head.size())
        throw failed();

    // The reads below go by position, 0 for IncidenceNo up to 28 for Birthdate, with the stages at
    // 7 to 12, the generic names at 13 to 15 and the AHFS codes at 16 to 18. Insert a column in
    // the middle and those numbers must move with it.
    const QString columns = QStringLiteral(
        "IncidenceNo, EventDate, EventTime, CreateDate, NursingUnit, TypeOfError, Outcome, "
        "Stage1, Stage2, Stage3, Stage4, Stage5, Stage6, GenericName1, GenericName2, GenericName3, AHFS1, AHFS2, "
        "AHFS3, Non_Patient, Age, Unit_Of_Age, AgeCategory, Gender, ErrorDescription, "
        "PatientNo, LastName, FirstName, Birthdate");
    bool first = true;
    // With 1200 incidents the ranges are 0 to 500, 500 to 1000 and 1000 to 1200, the end excluded,
    // and progress is told 500, 1000 and 1200.
    for (qint64 from = 0; from < total; from += kChunk) {
        const qint64 to = qMin(total, from + kChunk);
        QStringList marks;
        for (qint64 i = from; i < to; ++i)
            marks << QStringLiteral("?");
        Query q(dm.db(), QStringLiteral("SELECT %1 FROM Mederr WHERE HospitalNo = ? AND IncidenceNo IN (%2)")
                             .arg(columns, marks.join(QLatin1Char(','))));
        q.bind(1, dm.CurrentHospitalNumber());
        // Parameters count from 1 and the hospital number takes the first, so in the chunk
        // starting at 500 the key at index 503 is bound at position 5.
        for (qint64 i = from; i < to; ++i)
            q.bind(int(i - from) + 2, keys.at(i));
        // An IN list promises no order, so the rows are gathered by incident number and then taken
        // out in the order of the keys.
        QHash<qint64, FhirIncidentRow> rows;
        while (q.next()) {
            FhirIncidentRow r;
            r.incidenceNo = q.integer(0);
            r.eventDate = q.value(1).toDate();
            r.eventTime = q.text(2);
            r.createDate = q.value(3).toDateTime();
            r.nursingUnit = q.text(4);
            r.typeOfError = q.text(5);
            r.outcome = q.text(6);
            for (int s = 0; s < 6; ++s)
                r.stages[s] = q.value(7 + s).toInt() != 0;
            for (int i = 0; i < 3; ++i) {
                r.genericName[i] = q.text(13 + i);
                r.ahfs[i] = q.text(16 + i);
            }
            r.nonPatient = q.value(19).toBool();
            r.age = q.value(20);
            r.unitOfAge = q.text(21);
            r.ageCategory = q.text(22);
            r.gender = q.text(23);
            r.description = q.text(24);
            r.patientNo = q.text(25);
            r.lastName = q.text(26);
            r.firstName = q.text(27);
            // Reduced to the calendar day, which is what the identity look takes.
            r.birthDate = q.value(28).toDateTime().date();
            rows.insert(r.incidenceNo, r);
        }
        for (qint64 i = from; i < to; ++i) {
            const auto it = rows.constFind(keys.at(i));
            if (it == rows.constEnd())
                continue; // deleted since the list was read
            // Starts at 0 for each incident and is added to the total after the write succeeded.
            int withheld = 0;
            const QJsonObject entry{{QStringLiteral("resource"), IncidentAdverseEvent(*it, &withheld)}};
            QByteArray bytes = QJsonDocument(entry).toJson(QJsonDocument::Compact);
            // FHIR allows no empty array: "entry" opens with its first item.
            bytes.prepend(first ? QByteArrayLiteral(",\"entry\":[") : QByteArrayLiteral(","));
            first = false;
            if (f.write(bytes) != bytes.size())
                throw failed();
            // Counts what was written, so it can end below the total when incidents were deleted
            // meanwhile.
            ++result.incidents;
            result.withheldTexts += withheld;
        }
        // Progress reports positions in the key list, deleted incidents included, so it reaches
        // the total. A cancel after the last chunk still discards the file.
        if (progress && !progress(to, total)) {
            f.cancelWriting();
            result.cancelled = true;
            return result;
        }
    }
    // Without a single entry the "entry" array was never opened, so just the object is closed: an
    // empty list gives a valid Bundle without entries.
    const QByteArray tail = first ? QByteArrayLiteral("}") : QByteArrayLiteral("]}");
    // Commit flushes and renames, so a full disk may show up as late as here; it is reported like
    // a failed write.
    if (f.write(tail) != tail.size() || !f.commit())
        throw failed();
    return result;
}

} // namespace tolvane
