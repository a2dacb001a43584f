/*
 * Fills an empty database with made-up incidents, their analyses and a change history. One random
 * generator, seeded from the options, drives all choices, so the same build with the same options
 * makes the same choices again. Reference rows go in first, then the incidents, then an analysis
 * for each incident chosen on the way, and last the revisions, all in one transaction. Incidents,
 * analyses and revisions refer to each other by assumed numbers counted from 1, so the tables must
 * exist and must not have numbered any rows before.
 */
#include "generator.h"

#include "data/Database.h"
#include "data/DrugList.h"
#include "data/SqlDialect.h"
#include "data/UGlobal.h"
#include "data/sharedConst.h"
#include "incident/core/IncidentRules.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <random>

namespace tolvane {

namespace {
const QStringList kFirstNames{"Anne", "Brian", "Chantal", "Daniel", "Emma", "Farid", "Grace", "Hugo", "Isabelle", "Jonas",
                              "Karen", "Louis", "Maya", "Noah", "Olivia", "Pierre"};
const QStringList kLastNames{"O'Brien", "Tremblay", "Gagnon", "Roy", "Cote", "Bouchard", "Gauthier", "Morin", "Lavoie",
                             "Fortin", "Smith", "Brown", "Wilson", "MacDonald", "Singh", "Nguyen"};
// Every generated value that the program reads against one of its lists is
// taken from that list: unit types from the Nursing Units dialog's types,
// routes from the incident form's route list, and so on.
const QStringList kUnits{"4 West", "5 East", "ICU", "CCU", "Emergency", "Pediatrics", "Maternity", "Oncology 3",
                         "Surgery 6", "Psychiatry", "Rehab", "Day Surgery"};
// Runs parallel to kUnits: the same index gives a unit and its type, so "ICU" at index 2 goes with
// "Critical Care". A unit added or removed there needs the same change here.
const QStringList kUnitTypes{"Medical", "Medical/Surgical", "Critical Care", "Critical Care", "ER", "Pediatric",
                             "Obstetrics", "Medical", "Surgical", "Psychiatry", "Rehabilitation", "Ambulatory"};
const QStringList kRoutes{"Oral", "IV", "Intramuscular", "Subcutaneous", "Sublingual", "Rectal", "Topical", "Nebulized",
                          "Intrathecal"};
// Filler for the free-text fields: descriptions, relevant information, comments, the analyses'
// other text and the old values in the change history.
const QStringList kSentences{
    "Patient received the wrong dose of the ordered medication.",
    "Nurse noticed the label did not match the order before administration.",
    "The infusion pump was programmed at the wrong rate.",
    "Dose omitted during the evening medication pass.",
    "Pharmacy dispensed a look-alike product; caught at the bedside.",
    "Allergy documented in the chart was not checked before the first dose.",
    "Order transcribed onto the wrong patient's record.",
    "Medication given one hour late because of a delayed delivery from pharmacy.",
    "Physician was called and the patient was monitored for four hours.",
    "Double check by a second nurse found the concentration error."};
const QStringList kFields{"Outcome", "Severity", "ErrorDescription", "NursingUnit", "GenericName1", "EventDate", "Age",
                          "TypeOfError", "Comments", "Incomplete"};
} // namespace

// The random draws form one sequence, so adding, removing or moving a single pick or chance call
// changes the values drawn after it, also in the tables filled later.
void GenerateSyntheticData(Database &db, const GeneratorOptions &o)
{
    std::mt19937 rng(o.seed);
    // Gives 0 to n - 1; n must be above 0, since the remainder by zero is undefined. The C++
    // standard fixes the numbers mt19937 produces but not those of its distributions, so the plain
    // remainder gives the same result with any standard library.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // For chance(35) the draws 0 to 34 count as true. 0 is never true and 100 is always true.
    auto chance = [&](int percent) { return pick(100) < percent; };

    // A large page cache keeps the file's index maintenance in memory while
    // filling (the server keeps its own).
    if (!db.isServer())
        db.execBatch("PRAGMA cache_size = -262144");
    // One transaction spares a commit for each row, and an exception on the way leaves none of the
    // rows behind.
    Transaction tx(db);
    // Reference rows that incidents point to.
    db.execBatch(sql::InsertOrIgnore("Hospital", {"HospitalNo", "Name", "BedSize", "HospitalType", "Province", "Country"},
                                     {"0", "'General Hospital'", "'301-450'", "'Teaching Hospital'", "'ON'", "'Canada'"}));
    // InsertOrIgnore takes its values as SQL text, which is why placeholders stand here and quoted
    // literals in the hospital row above.
    for (int i = 0; i < kUnits.size(); ++i) {
        Query q(db, sql::InsertOrIgnore("NursingUnitMap", {"NursingUnit", "NursingUnitType", "HospitalNo"}, {":u", ":t", "0"}));
        q.bind(":u", kUnits[i]);
        q.bind(":t", kUnitTypes[i]);
        q.exec();
    }
    // The number at the end keeps the names distinct: 1 and 17 both give "Brian Morin", because
    // both name lists repeat after 16, and become "Brian Morin1" and "Brian Morin17".
    for (int i = 0; i < 40; ++i) {
        Query q(db, sql::InsertOrIgnore("Reporter", {"Name", "Title", "Site", "HospitalNo"}, {":n", ":t", ":s", "0"}));
        q.bind(":n", kFirstNames[i % kFirstNames.size()] + ' ' + kLastNames[(i * 7) % kLastNames.size()] + QString::number(i));
        q.bind(":t", i % 3 == 0 ? "Pharmacist" : "Registered Nurse");
        q.bind(":s", kUnits[i % kUnits.size()]);
        q.exec();
    }

    // Prepared once and bound again for each incident. IncidenceNo is not among the columns: the
    // database numbers the rows, and the code below counts on getting 1, 2, 3 and so on.
    // AllowSubmit is fixed at 1 and HospitalNo at 0, so an incident that is complete and not
    // submitted counts as pending.
    Query ins(db, "INSERT INTO Mederr (Non_Patient, Birthdate, Age, Unit_Of_Age, Gender, MedicalService, NursingUnitType, "
                  "Diagnosis, ReporterID, EventDate, EventTime, TypeOfError, Severity, Data_Source, Region, "
                  "NumberOfOccurrence, ErrorDescription, Outcome, Intervention, Perpetuated, ErrorDiscoveredBy, "
                  "RelevantInformation, Action, Comments, AnalyserDataEntered, Issue1, Issue2, Issue3, Issue4, Issue5, "
                  "Issue6, Issue7, Issue8, Issue9, Issue10, Issue11, Issue12, Stage1, Stage2, Stage3, Stage4, Stage5, "
                  "Stage6, GenericName1, AHFS1, AdmRoute1, GenericName2, AHFS2, AdmRoute2, GenericName3, AHFS3, "
                  "AdmRoute3, AgeCategory, IssueA, PatientNo, LastName, FirstName, Submitted, DateSubmitted, NursingUnit, "
                  "AllowSubmit, Incomplete, CreateDate, RepSite, AgeInDays, yyyyMM, HospitalNo, Strength1, Manufacturer1) "
                  "VALUES (:np, :bd, :age, 'Y', :g, :ms, :nut, 'N/A', :rep, :ed, :et, :toe, :sev, :ds, 'ON', 1, :desc, "
                  ":out, :int, 0, :disc, :rel, :act, :com, :an, :i1, :i2, :i3, :i4, :i5, :i6, :i7, :i8, :i9, :i10, :i11, "
                  ":i12, :s1, :s2, :s3, :s4, :s5, :s6, :g1, :a1, :r1, :g2, :a2, :r2, :g3, :a3, :r3, :cat, :ia, :pn, :ln, "
                  ":fn, :sub, :dsub, :nu, 1, :inc, :cd, :site, :aid, :ym, 0, :str, :man)");
    QStringList medicalServices;
    for (const auto &e : kLookupSeeds)
        if (QLatin1String(e.fieldName) == QLatin1String("MedicalService"))
            medicalServices << QString::fromUtf8(e.value);
    // Like the medical services, these lists must not come out empty, because pick is called with
    // their size.
    QStringList interventions, actions;
    for (const auto &e : kLookupSeeds) {
        if (QLatin1String(e.fieldName) == QLatin1String("Intervention"))
            interventions << QString::fromUtf8(e.value);
        if (QLatin1String(e.fieldName) == QLatin1String("Action"))
            actions << QString::fromUtf8(e.value);
    }
    const QDate start(2019, 1, 1);
    // The end date itself is not reached: span is 2890, pick gives at most 2889, and the last
    // possible event is on 2026-11-29.
    const int span = start.daysTo(QDate(2026, 11, 30));
    // Numbers of the incidents that get an analysis, kept until all incidents are written.
    QVector<int> analysed;
    for (int n = 1; n <= o.incidents; ++n) {
        const QDate event = start.addDays(pick(span));
        const int age = pick(95);
        // Code and severity are later taken from this one entry, so they agree. The fixed bounds
        // here and below (9, 30 and 32) must not exceed the lengths of their tables.
        const auto &outcome = kOutcomes[pick(9)];
        // The same draw sets the incident's AnalyserDataEntered and puts it on the list of
        // analyses, so the flag and the AQData rows match.
        const bool an = chance(o.analysesPercent);
        if (an)
            analysed << n;
        auto drug = [&] { return kProductRecords[pick(kProductRecordCount)]; };
        const auto d1 = drug(), d2 = drug(), d3 = drug();
        // A third drug occurs only together with a second: about 35% of incidents have two or
        // more, and 30% of those, about 10% of all, have three.
        const bool two = chance(35), three = two && chance(30);
        ins.bind(":np", chance(3));
        // Going back the full years and then 0 to 364 days keeps the birth date in step with the
        // age. For age 40 and an event on 2024-05-10 it lies between 1983-05-12 and 1984-05-10,
        // and the person is 40 on that day in either case.
        ins.bind(":bd", QDateTime(event.addYears(-age).addDays(-pick(365)), QTime(0, 0)));
        ins.bind(":age", age);
        ins.bind(":g", chance(50) ? "F" : "M");
        ins.bind(":ms", medicalServices[pick(medicalServices.size())]);
        // One index serves both type and name, so the incident agrees with its row in
        // NursingUnitMap.
        const int unit = pick(kUnits.size());
        ins.bind(":nut", kUnitTypes[unit]);
        ins.bind(":nu", kUnits[unit]);
        // Points to one of the forty reporters inserted above, taking their numbers to be 1 to 40.
        ins.bind(":rep", 1 + pick(40));
        ins.bind(":ed", event);
        // Four digits without a colon, on the full or half hour: hour 7 with a draw of 1 gives
        // "0730".
        ins.bind(":et", QStringLiteral("%1%2").arg(pick(24), 2, 10, QChar('0')).arg(pick(2) * 30, 2, 10, QChar('0')));
        ins.bind(":toe", kTypesOfError[pick(30)].code);
        ins.bind(":sev", outcome.severity);
        ins.bind(":ds", 1 + pick(3));
        QString desc = kSentences[pick(kSentences.size())];
        // The draw is made once, before the loop, and adds 0 to 3 sentences to the first; the same
        // sentence may come twice.
        for (int k = pick(4); k > 0; --k)
            desc += ' ' + kSentences[pick(kSentences.size())];
        ins.bind(":desc", desc);
        ins.bind(":out", outcome.code);
        ins.bind(":int", interventions[pick(interventions.size())]);
        ins.bind(":disc", kTypesOfPersonnel[pick(32)].code);
        // An empty QVariant is bound as NULL, so the field is left without a value rather than
        // with an empty text.
        ins.bind(":rel", chance(40) ? kSentences[pick(kSentences.size())] : QVariant());
        ins.bind(":act", actions[pick(actions.size())]);
        ins.bind(":com", chance(30) ? kSentences[pick(kSentences.size())] : QVariant());
        ins.bind(":an", an);
        for (int i = 1; i <= 12; ++i)
            ins.bind(QStringLiteral(":i%1").arg(i), chance(8));
        for (int i = 1; i <= 6; ++i)
            ins.bind(QStringLiteral(":s%1").arg(i), chance(20) ? 1 : 0);
        ins.bind(":g1", d1.genericName);
        ins.bind(":a1", d1.ahfsCode);
        ins.bind(":r1", kRoutes[pick(kRoutes.size())]);
        // Name, class code and route of a drug slot hang on the same condition, so a slot is
        // either filled whole or NULL throughout.
        ins.bind(":g2", two ? QVariant(d2.genericName) : QVariant());
        ins.bind(":a2", two ? QVariant(d2.ahfsCode) : QVariant());
        ins.bind(":r2", two ? QVariant(kRoutes[pick(kRoutes.size())]) : QVariant());
        ins.bind(":g3", three ? QVariant(d3.genericName) : QVariant());
        ins.bind(":a3", three ? QVariant(d3.ahfsCode) : QVariant());
        ins.bind(":r3", three ? QVariant(kRoutes[pick(kRoutes.size())]) : QVariant());
        // The category is derived from the age in days, computed from the same age that is stored
        // in years, so the three age columns agree.
        ins.bind(":cat", DeriveAgeCategory(QStringLiteral("Y"), AgeInDays(age, QStringLiteral("Y"))));
        ins.bind(":ia", chance(5));
        ins.bind(":pn", QStringLiteral("MRN%1").arg(100000 + pick(900000)));
        ins.bind(":ln", kLastNames[pick(kLastNames.size())]);
        ins.bind(":fn", kFirstNames[pick(kFirstNames.size())]);
        // Events from June 2026 on are never marked submitted, and about one in five of the
        // earlier ones is left unsent too. DateSubmitted is filled only along with the flag, 30
        // days after the event.
        const bool sub = event < QDate(2026, 6, 1) && chance(80);
        ins.bind(":sub", sub);
        ins.bind(":dsub", sub ? QVariant(QDateTime(event.addDays(30), QTime(9, 0))) : QVariant());
        ins.bind(":inc", chance(7));
        ins.bind(":cd", QDateTime(event.addDays(pick(3)), QTime(pick(24), pick(60))));
        ins.bind(":site", kUnits[pick(kUnits.size())]);
        ins.bind(":aid", AgeInDays(age, QStringLiteral("Y")));
        // Year and month as one number: May 2024 becomes 2024 * 100 + 5 = 202405.
        ins.bind(":ym", event.year() * 100 + event.month());
        ins.bind(":str", QStringLiteral("%1 mg").arg((1 + pick(50)) * 5));
        ins.bind(":man", chance(50) ? "Apotex" : "Teva");
        ins.exec();
    }

    QStringList aqCols, aqMarks;
    // Column names and placeholders are built side by side in the same order, because the insert
    // matches them by position.
    for (int i = 1; i <= 70; ++i) {
        aqCols << QStringLiteral("AQ%1").arg(i);
        aqMarks << QStringLiteral(":q%1").arg(i);
    }
    Query aq(db, QStringLiteral("INSERT INTO AQData (DateEntered, IncidenceNo, TypeOfError, Outcome, Severity, Issue1, Issue2, "
                                "Issue3, Issue4, Issue5, Issue6, Issue7, Issue8, Issue9, Issue10, Issue11, Issue12, IssueA, "
                                "HospitalNo, Other1, %1) VALUES (:de, :inc, :toe, :out, :sev, 0,0,0,0,0,0,0,0,0,0,0,0,0, 0, "
                                ":oth, %2)")
                     .arg(aqCols.join(','), aqMarks.join(',')));
    for (int n : analysed) {
        // Outcome and type of error are drawn afresh, so an analysis may differ from its incident
        // in both.
        const auto &outcome = kOutcomes[pick(9)];
        // Date as eight digits: month 3 and day 9 give "20250309". Days stop at 28, so the date
        // exists in every month.
        aq.bind(":de", QStringLiteral("2025%1%2").arg(1 + pick(12), 2, 10, QChar('0')).arg(1 + pick(28), 2, 10, QChar('0')));
        aq.bind(":inc", n);
        aq.bind(":toe", kTypesOfError[pick(30)].code);
        aq.bind(":out", outcome.code);
        aq.bind(":sev", outcome.severity);
        aq.bind(":oth", chance(10) ? QVariant(kSentences[pick(kSentences.size())]) : QVariant());
        // Questions 1 to 64 are set in about 6% of the analyses, 65 to 70 in about 15%.
        for (int i = 1; i <= 70; ++i)
            aq.bind(QStringLiteral(":q%1").arg(i), chance(i <= 64 ? 6 : 15) ? 1 : 0);
        aq.exec();
    }

    Query rev(db, "INSERT INTO RevisionHistory (IncidenceNo, ChangeDate, FieldName, UserId, OldValue, ChangeTable) "
                  "VALUES (:i, :d, :f, :u, :o, :t)");
    // Widened before multiplying, because the product may pass the range of int: 500,000 incidents
    // with 5,000 revisions each would be 2.5 billion. With no incidents the loop does not run, so
    // pick(0) below is not reached.
    const qint64 revisions = static_cast<qint64>(o.incidents) * o.revisionsPerIncident;
    for (qint64 r = 0; r < revisions; ++r) {
        // The incident is drawn at random, so revisionsPerIncident is an average: some incidents
        // get more rows and some may get none.
        rev.bind(":i", 1 + pick(o.incidents));
        rev.bind(":d", QDateTime(start.addDays(pick(span)), QTime(pick(24), pick(60), pick(60))));
        rev.bind(":f", kFields[pick(kFields.size())]);
        rev.bind(":u", chance(70) ? "super" : "nurse");
        rev.bind(":o", kSentences[pick(kSentences.size())].left(40));
        rev.bind(":t", chance(85) ? "Mederr" : "AQData");
        rev.exec();
    }
    // Without this the transaction would be rolled back and the tables left as they were.
    tx.commit();
}

} // namespace tolvane
