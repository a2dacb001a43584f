#pragma once
// The search dialog's criteria and the rules that turn them into the active
// search condition: each criterion adds at most one piece, in a fixed order,
// and every value the user typed or picked is bound, never pasted into SQL.
// The rules of the dialog's controls that need no widget (incident-number
// answers, ranges, ages, times) live here too, so that they are tested
// without a window.

#include "data/DVELM.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>

namespace tolvane {

class Database;

struct SearchCriteria {
    enum NumberMode { AllNumbers = 0, NumberRange = 1, NumberList = 2 };
    enum StageMode { IgnoreStages = 0, AnyStage = 1, AllStages = 2 };

    int numberMode = AllNumbers;
    QString rangeFrom; // decimal text of a positive integer, or empty
    QString rangeTo;
    QStringList numberList; // sorted as text, no duplicates

    int stageMode = IgnoreStages;
    std::array<bool, 6> stages{}; // Stage1 .. Stage6

    QString typeOfIncident; // the TypeError code, empty for any
    QVariant actionValue;   // follow-up action text, or null for any

    bool includeNonPatient = true;
    bool includePatient = true;
    QString ageFrom; // digits, or empty
    QString ageTo;
    QString ageFromUnit = QStringLiteral("Year(s)");
    QString ageToUnit = QStringLiteral("Year(s)");

    QDate eventDateFrom; // null: not set
    QDate eventDateTo;
    QString eventTimeFrom; // as typed or picked, or empty
    QString eventTimeTo;
    QDate reportDateFrom;
    QDate reportDateTo;

    std::array<bool, 4> severities{true, true, true, true}; // No Error, No Harm, Harm, Death

    QString intervention; // empty for any
    QString nursingUnit;
    QString nursingUnitType;
    QString medicalProgram;
    QString diagnosis;
    QString site;
    int issue = 0; // index of the issue selector: 0 "All", 1 "All issues", 2.. the questions

    QString descriptionWord;
    bool onlySubmitted = false;
    bool onlyWithAction = false;
    QString manufacturer; // trimmed
    QString ahfs;         // as typed
    QStringList drugNames; // sorted, no duplicates

    bool operator==(const SearchCriteria &o) const = default;
};

// The unit choices of the age boxes, and the fifteen nursing unit types.
QStringList AgeUnitChoices();
QStringList NursingUnitTypeChoices();
// "Unknown" and the 48 half hours.
QStringList SearchTimeChoices();
// The selector's entries: "All", "All issues" and the twelve questions.
QStringList SearchIssueChoices();

// How a text criterion compares a column with the value. Wildcards of LIKE
// in the value ("%" and "_") keep their meaning in every mode.
enum class SearchTextMode { BeginsWithIgnoringCase, ContainsIgnoringCase, BeginsWithMatchingCase };

// The one place that decides how a text criterion matches: a test that any
// of the columns matches the value, the value bound under the given
// parameter name (added to params).
QString TextMatchTest(const QStringList &columns, const QString &value, SearchTextMode match, const QString &param,
                      QVariantMap &params);

// The answer to "Add Incident Number(s)": cut at commas, trimmed; each piece
// that reads as an integer greater than 0 and is not listed yet is added
// (the list stays sorted as text). Returns the last number added, or an
// empty text when none was.
QString AddIncidentNumbers(QStringList &list, const QString &answer);

// Adds a drug name to the sorted list. Returns false for an empty answer;
// raises AppError("Drug already added") for a name already listed.
bool AddDrugName(QStringList &list, const QString &answer);

// Writes the incident-number controls back: Range edits read as integers
// (anything else counts as 0), bounds greater than 0 kept in plain decimal,
// swapped when To < From; a Range without a bound and a List without
// entries become All.
void WriteIncidentNumbers(SearchCriteria &c, int mode, const QString &fromEdit, const QString &toEdit,
                          const QStringList &list);

// A typed or stored time as four digits "HHMM": "8:00", "08:00", "0800" and
// "800" give "0800". Empty for text that is no time of day (also "Unknown").
QString TimeOfDayDigits(const QString &text);
// True when the text is "Unknown" in any case (after trimming).
bool IsUnknownTime(const QString &text);

// Whether leaving a time box swaps the two texts: both are times of day and
// From is later than To.
bool TimesOutOfOrder(const QString &from, const QString &to);

// Age rule of OK: when both ages hold a number and To is fewer days than
// From, the numbers and units are swapped. Raises AppError (from the shared
// age rule) when a given age has no unit. Returns true when it swapped.
bool OrderAges(QString &ageFrom, QString &fromUnit, QString &ageTo, QString &toUnit);

// Checks the criteria before a condition is built from them: an incident
// time that is neither empty, "Unknown" nor a time of day is refused with
// a message naming it; a given age without a unit fails as the shared age
// rule does.
void CheckSearchCriteria(const SearchCriteria &c);

// The active search condition of the criteria (empty when no piece
// applies). Raises AppError as CheckSearchCriteria does.
SearchCondition BuildSearchCondition(const SearchCriteria &c);

// The lists the dialog's drop-downs offer, read once when it is created.
struct SearchChoices {
    QStringList typeCodes;        // TypeError codes in table order
    QStringList typeDescriptions; // their descriptions, same order
    QStringList actions;          // lookup values of Mederr.Action
    QStringList interventions;
    QStringList medicalPrograms;
    QStringList diagnoses;
    QStringList nursingUnits; // NursingUnitMap in nursing-unit order
    QStringList sites;        // Reporter.Site in table order, repeats and blanks kept
};
SearchChoices LoadSearchChoices(Database &db);

} // namespace tolvane
