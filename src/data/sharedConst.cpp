/*
 * Keeps the program's fixed code lists as constant arrays and turns stored codes into display
 * text. Outcome lookups compute the array index from the letter, while error, personnel and AHFS
 * lookups walk their array until a code matches exactly. Texts stay UTF-8 literals and become
 * QString only when asked for. The seeding scripts read most of these arrays too, so a changed row
 * reaches a database only when its table is seeded again, whereas the lookups here change at once.
 */
#include "data/sharedConst.h"

namespace tolvane {

const OutcomeEntry kOutcomes[9] = {
    {"A", "Circumstances or events that have the capacity to cause harm", "NO ERROR"},
    {"B", "An incident occurred but the incident did not reach the patient (An \"error of omission\" does reach the patient)", "NO HARM"},
    {"C", "An incident occurred that reached the patient, but did not cause patient harm", "NO HARM"},
    {"D", "An incident occurred that reached the patient and required monitoring to confirm that it resulted in no harm and/or required intervention to preclude harm", "NO HARM"},
    {"E", "An incident occurred that may have contributed to or resulted in temporary harm to the patient and required intervention", "HARM"},
    {"F", "An incident occurred that may have contributed to or resulted in temporary harm and required initital or prolonged hospitalization", "HARM"},
    {"G", "An incident occurred that may have contributed to or resulted in permanent patient harm", "HARM"},
    {"H", "An incident occurred that required intervention necessary to sustain life", "HARM"},
    {"I", "An incident occurred that may have contributed to or resulted in the patient's death", "DEATH"},
};

// The first value is a running number that goes into TypeError.Sequence under a unique index, so
// it may not repeat. It carries the order because the codes are text, and as text "10" sorts
// before "2". Codes 2.1 and 2.2 are absent; upgrade step 3.08 folds them into 2.
const CodedEntry kTypesOfError[30] = {
    {1, "1", "Dose Omission"},
    {2, "2", "Incorrect Dose"},
    {3, "2.3", "Extra Dose"},
    {4, "3", "Incorrect Strength/Concentration"},
    {5, "4", "Incorrect Drug"},
    {6, "5", "Incorrect Dosage Form"},
    {7, "6", "Incorrect Medication Administration Technique"},
    {8, "7", "Incorrect Route of Administration"},
    {9, "7.1", "Incorrect Route of Administration - IV Given, Gastric Intended"},
    {10, "7.2", "Incorrect Route of Administration - Intrathecal Given, IV Intended"},
    {11, "7.3", "Incorrect Route of Administration - IV Given, Oral Intended"},
    {12, "7.4", "Incorrect Route of Administration - IV Given, IM Intended"},
    {13, "7.5", "Incorrect Route of Administration - IM Given, IV Intended"},
    {14, "7.6", "Incorrect Route of Administration - Other"},
    {15, "8", "Incorrect Rate/Frequency"},
    {16, "8.1", "Incorrect Rate - Too Fast"},
    {17, "8.2", "Incorrect Rate - Too Slow"},
    {18, "9", "Incorrect Duration"},
    {19, "10", "Incorrect Time"},
    {20, "11", "Incorrect Patient"},
    {21, "12", "Monitoring Problem"},
    {22, "12.1", "Monitoring Problem - Drug-Drug Interaction"},
    {23, "12.2", "Monitoring Problem - Drug-Food/Nutrient Interaction"},
    {24, "12.3", "Monitoring Problem - Documented Allergy"},
    {25, "12.4", "Monitoring Problem - Drug-Disease Interaction"},
    {26, "12.5", "Monitoring Problem - Clinical"},
    {27, "13", "Deteriorated Drug"},
    {28, "13.1", "Outdated Drug"},
    {29, "13.2", "Contaminated Drug Product"},
    {30, "14", "Other"},
};

// Descriptions must fit the 40 characters of TypePersonnel.Description; "Registered Respiratory
// Care Practitioner" uses exactly 40. Sequence again gives the order, since "1.10" sorts before
// "1.2" as text.
const CodedEntry kTypesOfPersonnel[32] = {
    {1, "1.1", "Physician"},
    {2, "1.1.1", "Physician - Intern"},
    {3, "1.1.2", "Physician - Resident"},
    {4, "1.1.3", "Physician - Practicing Physician"},
    {5, "1.1.4", "Physician - Other"},
    {6, "1.2", "Pharmacist"},
    {7, "1.2.1", "Pharmacy Assistant"},
    {8, "1.2.2", "Pharmacy Technician"},
    {9, "1.3", "Nurse"},
    {10, "1.3.1", "Nurse - Practitioner/Advance Pratice"},
    {11, "1.3.2", "Nurse - Registered Nurse"},
    {12, "1.3.3", "Nurse - Licensed Practical Nurse"},
    {13, "1.3.4", "Nurse - Other"},
    {14, "1.4", "Physician Assistant"},
    {15, "1.4.1", "Paramedic"},
    {16, "1.4.2", "Midwife"},
    {17, "1.4.3", "Registered Respiratory Care Practitioner"},
    {18, "1.5", "Dentist"},
    {19, "1.8", "Support Personnel"},
    {20, "1.8.1", "Support Personnel - Pharmacy Technician"},
    {21, "1.8.2", "Support Personnel - Nurses Aide"},
    {22, "1.8.3", "Support Personnel - Medication Aide"},
    {23, "1.8.4", "Support Personnel - Clerical"},
    {24, "1.9", "Health Professions Student"},
    {25, "1.9.1", "Health Professions Student - Medicine"},
    {26, "1.9.2", "Health Professions Student - Pharmacy"},
    {27, "1.9.3", "Health Professions Student - Nursing"},
    {28, "1.9.4", "Health Professions Student - Other"},
    {29, "1.10", "Patient Care Giver"},
    {30, "1.11", "Other"},
    {31, "1.12", "Unknown"},
    {32, "1.14", "Patient"},
};

// The bounds are wording only and nothing here computes with them. The ranges join without
// overlap: day 28 ends the first and day 29 begins the second.
const AgeCategoryEntry kAgeCategories[5] = {
    {"Neonatal", "0-28 days inclusive"},
    {"Pediatric", "29 days to 18 years inclusive"},
    {"Adult", "19 years to 59 years inclusive"},
    {"Geriatric", "60 years and over inclusive"},
    {"Unknown", " "},
};

// The ids are written out as Source_Id, not derived from the position, so rows may move but an id
// must keep its meaning and stay unique.
const SourceEntry kDataSources[3] = {
    {1, "External"},
    {2, "Internal - Hospital"},
    {3, "Internal - Community"},
};

// Short names must fit the two characters of ProvinceState.ShortName, and long names must differ
// by more than case because of that table's unique index.
const ProvinceEntry kProvinces[13] = {
    {"AB", "Alberta"},
    {"BC", "British Columbia"},
    {"MB", "Manitoba"},
    {"NB", "New Brunswick"},
    {"NF", "Newfoundland"},
    {"NS", "Nova Scotia"},
    {"NT", "Northwest Territories"},
    {"NU", "Nunavut"},
    {"ON", "Ontario"},
    {"PE", "Prince Edward Island"},
    {"QC", "Quebec"},
    {"SK", "Saskatchewan"},
    {"YT", "Yukon"},
};

// A value may occur once per field, ignoring case, or the unique index of LookupTable rejects the
// seeding. "None necessary" passes twice because it stands under both Action and Intervention.
const LookupSeedEntry kLookupSeeds[31] = {
    {"Action", "Call Manufacturers for Correction"},
    {"Action", "Call Other Agencies for Comment"},
    {"Action", "Call Reporter for Clarification"},
    {"Action", "Education Session for staff"},
    {"Action", "Forward to Pharmacy Operations Meeting"},
    {"Action", "Forward to Safe Medication Practices Working Group"},
    {"Action", "None necessary"},
    {"Action", "Perform a Root-Cause Analysis"},
    {"Diagnosis", "N/A"},
    {"Intervention", "Administer antidote"},
    {"Intervention", "Appropriate frequency of drug was reinstituted"},
    {"Intervention", "Change to correct dosage. No indication of total dose given at wrong rate."},
    {"Intervention", "Change to correct drug"},
    {"Intervention", "None necessary"},
    {"MedicalService", "Emergency / Urgent Care"},
    {"MedicalService", "Chronic Care"},
    {"MedicalService", "Diagnostic Services"},
    {"MedicalService", "Geriatrics"},
    {"MedicalService", "Maternal Child"},
    {"MedicalService", "Medical"},
    {"MedicalService", "Mental Health"},
    {"MedicalService", "Oncology"},
    {"MedicalService", "Occupational Health"},
    {"MedicalService", "Outpatient Clinics"},
    {"MedicalService", "Palliative Care"},
    {"MedicalService", "Pediatrics"},
    {"MedicalService", "Peri Operative"},
    {"MedicalService", "Pharmacy"},
    {"MedicalService", "Post Operative / Surgical"},
    {"MedicalService", "Rehabilitation"},
    {"NursingUnit", "N/A"},
};

// Codes are text to keep their leading zeros, as in "040000". No seeding script writes this array;
// it serves AhfsClassDescription alone.
const AhfsClassEntry kAhfsClasses[30] = {
    {"000000", "Non-applicable"},
    {"040000", "Antihistamine Drugs"},
    {"080000", "Anti-Infective Agents"},
    {"100000", "Antineoplastic Agents"},
    {"120000", "Autonomic Drugs"},
    {"160000", "Blood Derivatives"},
    {"200000", "Blood Formation And Coagulation"},
    {"240000", "Cardiovascular Drugs"},
    {"280000", "Central Nervous Systems Agents"},
    {"320000", "Contraceptives (Foams, Devices)"},
    {"340000", "Dental Agents"},
    {"360000", "Diagnostic Agents"},
    {"380000", "Disinfectants (Uses Other Than Skin)"},
    {"400000", "Electrolytic, Caloric, Water Balance"},
    {"480000", "Antitussives, Expectorants, And Mucolytics"},
    {"520000", "Eye, Ear, Nose And Throat Preps"},
    {"560000", "Gastrointestinal Drugs"},
    {"600000", "Gold Compounds"},
    {"640000", "Heavy Metal Antagonists"},
    {"680000", "Hormones And Synthetic Substitutes"},
    {"720000", "Local Anesthetics"},
    {"760000", "Oxytocics"},
    {"780000", "Radioactive Agents"},
    {"800000", "Serums, Toxoids, And Vaccines"},
    {"840000", "Skin And Mucous Membrane Preparation"},
    {"860000", "Smooth Muscle Relaxants"},
    {"880000", "Vitamins"},
    {"920000", "Unclassified Therapeutic Agents"},
    {"940000", "Devices"},
    {"960000", "Pharmaceutical Agents"},
};

// IssueChoices copies these in order, so the position here is the position in the list, with the
// entry for no restriction first.
const char *const kIssueChoices[13] = {
    "All issues",
    "Non-formulary drugs involved?",
    "Drug sample involved?",
    "Chemotherapy drug(s) involved?",
    "Paediatric drug(s) involved?",
    "Drug(s) used in O.R.?",
    "Drug(s) used in Emerg?",
    "Infusion Device involved?",
    "Drugs in multidose container?",
    "Drug(s) from Floor stock?",
    "IV solution involved?",
    "Complementary therapy involved?",
    "Confusing Drug Name/Label/Packaging involved?",
};
// These spellings are also what upgrade step 3.07 writes into stored incidents, for example "HARM"
// in place of "ERROR, HARM".
const char *const kHarmGroups[4] = {"NO ERROR", "NO HARM", "HARM", "DEATH"};
const char *const kProvinceCountry = "Canada";
// Goes into LookupTable.TableName, which holds at most 10 characters.
const char *const kLookupSeedTable = "Mederr";
const char *const kOrganizationPlaceholder = "Enter Organization Name";
const char *const kAdDomainPlaceholder = "Active Directory Domain Name";
const char *const kFirstUserId = "super";
// The server function tolvane_sees_all compares with this exact spelling in its own SQL text, so
// both must change together.
const char *const kFirstUserSecurity = "SuperUser";

namespace {
// Finds the row from the first character alone, so "D" and "Dx" give the same row, while a
// lower-case "d" gives null. The pointer refers to the constant array and is never to be freed.
const OutcomeEntry *outcomeOf(const QString &outcome)
{
    // Must come before at(0), which requires a character to be there.
    if (outcome.isEmpty())
        return nullptr;
    const QChar c = outcome.at(0);
    // Keeps the index below within 0 to 8.
    if (c < QLatin1Char('A') || c > QLatin1Char('I'))
        return nullptr;
    // For "D" this is 68 - 65 = 3, the fourth row.
    return &kOutcomes[c.unicode() - 'A'];
}

// Taking the array by reference lets the compiler supply its length, so a longer table needs no
// change here. The comparison is exact: case, blanks and a missing ".1" all count.
template <int N>
const CodedEntry *codedOf(const CodedEntry (&table)[N], const QString &code)
{
    for (const auto &e : table)
        if (code == QLatin1String(e.code))
            return &e;
    return nullptr;
}
} // namespace

// An unknown or empty outcome gives a null string, not a message.
QString OutcomeDescription(const QString &outcome)
{
    const auto *e = outcomeOf(outcome);
    return e ? QString::fromUtf8(e->description) : QString();
}

QString OutcomeHarmGroup(const QString &outcome)
{
    const auto *e = outcomeOf(outcome);
    return e ? QString::fromUtf8(e->severity) : QString();
}

// Unlike the outcome lookups, an unmatched code returns a fixed text. "2.3" gives "Extra Dose",
// while "2.1" falls through to that text.
QString TypeOfErrorDescription(const QString &code)
{
    const auto *e = codedOf(kTypesOfError, code);
    return e ? QString::fromUtf8(e->description) : QStringLiteral("Unkown Incident Description");
}

QString PersonnelDescription(const QString &code)
{
    const auto *e = codedOf(kTypesOfPersonnel, code);
    return e ? QString::fromUtf8(e->description) : QStringLiteral("Unkown");
}

// Only a full six-character code matches: "040000" is found, "04" gives a null string.
QString AhfsClassDescription(const QString &code)
{
    for (const auto &e : kAhfsClasses)
        if (code == QLatin1String(e.code))
            return QString::fromUtf8(e.name);
    return QString();
}

// Puts "All" ahead of the harm groups, so the first entry stands for no restriction and the group
// at index i of kHarmGroups is at i + 1.
QStringList HarmGroupChoices()
{
    QStringList l{QStringLiteral("All")};
    for (const char *g : kHarmGroups)
        l << QString::fromUtf8(g);
    return l;
}

QStringList IssueChoices()
{
    QStringList l;
    for (const char *s : kIssueChoices)
        l << QString::fromUtf8(s);
    return l;
}

} // namespace tolvane
