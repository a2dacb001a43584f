#pragma once
// Fixed vocabularies of the program: outcome scale and harm groups, types of
// incident and personnel, age categories, sources, provinces, seeded pick
// lists, AHFS classes and issue choices, with their lookup routines. The
// seeding scripts write the database rows from these same tables, so the two
// never drift apart.

#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane {

struct OutcomeEntry { const char *code; const char *description; const char *severity; };
struct CodedEntry { int sequence; const char *code; const char *description; };
struct AgeCategoryEntry { const char *category; const char *description; };
struct SourceEntry { int id; const char *description; };
struct ProvinceEntry { const char *shortName; const char *longName; };
struct LookupSeedEntry { const char *fieldName; const char *value; };
struct AhfsClassEntry { const char *code; const char *name; };

extern const OutcomeEntry kOutcomes[9];
extern const char *const kHarmGroups[4];
extern const CodedEntry kTypesOfError[30];
extern const CodedEntry kTypesOfPersonnel[32];
extern const AgeCategoryEntry kAgeCategories[5];
extern const SourceEntry kDataSources[3];
extern const ProvinceEntry kProvinces[13];
extern const char *const kProvinceCountry;
extern const LookupSeedEntry kLookupSeeds[31];
extern const char *const kLookupSeedTable;
extern const AhfsClassEntry kAhfsClasses[30];
extern const char *const kIssueChoices[13];
extern const char *const kOrganizationPlaceholder;
extern const char *const kAdDomainPlaceholder;
extern const char *const kFirstUserId;
extern const char *const kFirstUserSecurity;

QString OutcomeDescription(const QString &outcome);
QString OutcomeHarmGroup(const QString &outcome);
QString TypeOfErrorDescription(const QString &code);
QString PersonnelDescription(const QString &code);
QString AhfsClassDescription(const QString &code);

// Entries of the drop-down lists filled from the constants; the widget
// helpers put them into a box and select the first.
QStringList HarmGroupChoices(); // "All" and the four harm groups
QStringList IssueChoices();     // the 13 issue choices

} // namespace tolvane
