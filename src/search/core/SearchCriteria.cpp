/*
 * Turns search criteria into one SQL condition with named parameters, and provides the choice
 * lists and the tidying of typed input that go with it. The helpers bring incident numbers, drug
 * names, times and ages into a regular form before they are stored. BuildSearchCondition first has
 * CheckSearchCriteria throw on an unreadable time or age, then adds a piece for each criterion
 * that restricts the search and joins the pieces with AND. Typed and picked values travel in the
 * parameter map, not in the SQL text. Criteria that restrict nothing give an empty condition.
 */
#include "search/core/SearchCriteria.h"
#include "data/SqlDialect.h"

#include "data/Database.h"
#include "data/UGlobal.h"
#include "data/sharedConst.h"

#include <algorithm>

namespace tolvane {

QStringList AgeUnitChoices()
{
    return {QStringLiteral("Day(s)"), QStringLiteral("Month(s)"), QStringLiteral("Year(s)")};
}

QStringList NursingUnitTypeChoices()
{
    return {QStringLiteral("Ambulatory"), QStringLiteral("Critical Care"), QStringLiteral("Emergency Medical Services"),
            QStringLiteral("ER"),         QStringLiteral("Geriatrics"),    QStringLiteral("Long Term Care"),
            QStringLiteral("Medical"),    QStringLiteral("Medical/Surgical"), QStringLiteral("Obstetrics"),
            QStringLiteral("OR"),         QStringLiteral("Pediatric"),     QStringLiteral("Psychiatry"),
            QStringLiteral("Surgical"),   QStringLiteral("Rehabilitation"), QStringLiteral("Other")};
}

QStringList SearchTimeChoices()
{
    // Gives 49 entries: "Unknown", then 00:00, 00:30 and so on to 23:30. IsUnknownTime recognises
    // the first, and TimeOfDayDigits reads the others, 08:30 as 0830.
    QStringList l{QStringLiteral("Unknown")};
    for (int h = 0; h < 24; ++h)
        for (int m : {0, 30})
            l << QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
    return l;
}

QStringList SearchIssueChoices()
{
    // "All" comes first and moves the questions down by one; counted from 1, the first question is
    // entry 2, which is how BuildSearchCondition reads the issue.
    return QStringList{QStringLiteral("All")} + IssueChoices();
}

namespace {

QString inParens(const QString &s)
{
    return QLatin1Char('(') + s + QLatin1Char(')');
}

} // namespace

// All columns share one parameter, so "hep" as a beginning is bound once as "hep%" and tested
// against each column. The result is joined by OR without outer parentheses, which the caller must
// add before combining it with AND. The parameter name must be new to the map, since insert
// replaces an earlier value.
QString TextMatchTest(const QStringList &columns, const QString &value, SearchTextMode match, const QString &param,
                      QVariantMap &params)
{
    // Case is ignored for all of Unicode, with the user's % and _ kept as
    // wildcards.
    QString pattern;
    bool matchingCase = false;
    switch (match) {
    case SearchTextMode::BeginsWithIgnoringCase:
        pattern = value + QLatin1Char('%');
        break;
    case SearchTextMode::ContainsIgnoringCase:
        pattern = QLatin1Char('%') + value + QLatin1Char('%');
        break;
    case SearchTextMode::BeginsWithMatchingCase:
        // The pattern for matching case has to go with LikeMatchingCase below; matchingCase keeps
        // the two together.
        pattern = sql::MatchingCasePattern(value + QLatin1Char('%'));
        matchingCase = true;
        break;
    }
    params.insert(param, pattern);
    QStringList tests;
    for (const auto &col : columns)
        tests << (matchingCase ? sql::LikeMatchingCase(col, param) : sql::LikeIgnoringCase(col, param));
    return tests.join(QStringLiteral(" OR "));
}

// Takes the usable numbers out of a comma-separated answer and returns the last one added, or an
// empty string when none was. With an empty list, "12, x, 7, 12" leaves 12 and 7 in it and returns
// 7.
QString AddIncidentNumbers(QStringList &list, const QString &answer)
{
    QString last;
    for (const QString &piece : answer.split(QLatin1Char(','))) {
        const QString t = piece.trimmed();
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        // Numbers are read back as int when the condition is built, so larger ones are skipped
        // here along with zero, negatives and text.
        if (!ok || n <= 0 || n > std::numeric_limits<int>::max())
            continue;
        // Written anew from the number, so "007" and "7" are seen as the same entry.
        const QString text = QString::number(n);
        if (list.contains(text))
            continue;
        list << text;
        // The list sorts as text, so "10" comes before "9".
        list.sort();
        last = text;
    }
    return last;
}

// A blank answer returns false and changes nothing, while a repeated name throws. The comparison
// is by exact case.
bool AddDrugName(QStringList &list, const QString &answer)
{
    const QString name = answer.trimmed();
    if (name.isEmpty())
        return false;
    if (list.contains(name))
        throw AppError(QStringLiteral("Drug already added"));
    list << name;
    list.sort();
    return true;
}

void WriteIncidentNumbers(SearchCriteria &c, int mode, const QString &fromEdit, const QString &toEdit,
                          const QStringList &list)
{
    // Everything is cleared first, so that nothing from an earlier mode remains; the mode stays at
    // all numbers unless usable input is found below.
    c.rangeFrom.clear();
    c.rangeTo.clear();
    c.numberList.clear();
    c.numberMode = SearchCriteria::AllNumbers;
    if (mode == SearchCriteria::NumberRange) {
        // Zero stands for no bound, which works because only numbers above zero are accepted.
        auto bound = [](const QString &text) {
            bool ok = false;
            const qlonglong n = text.trimmed().toLongLong(&ok);
            return ok && n > 0 && n <= std::numeric_limits<int>::max() ? n : 0;
        };
        qlonglong from = bound(fromEdit), to = bound(toEdit);
        // Swaps only when both bounds are given: 20 to 5 becomes 5 to 20, while a lone upper bound
        // of 5 stays an open range.
        if (from > 0 && to > 0 && to < from)
            std::swap(from, to);
        if (from > 0)
            c.rangeFrom = QString::number(from);
        if (to > 0)
            c.rangeTo = QString::number(to);
        if (from > 0 || to > 0)
            c.numberMode = SearchCriteria::NumberRange;
    } else if (mode == SearchCriteria::NumberList && !list.isEmpty()) {
        c.numberList = list;
        c.numberMode = SearchCriteria::NumberList;
    }
}

// Gives a time as exactly four digits, or an empty string when it cannot be read. "8:05" and "805"
// both become "0805"; "8:5" and "24:00" are refused.
QString TimeOfDayDigits(const QString &text)
{
    QString t = text.trimmed();
    const int colon = t.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        // "8:00" or "08:00": hours before the colon, two minute digits after.
        const QString h = t.left(colon), m = t.mid(colon + 1);
        if (h.isEmpty() || h.size() > 2 || m.size() != 2)
            return QString();
        t = h + m;
    }
    // Without a colon there must be three or four characters, so "8" or "08" alone is not taken as
    // an hour.
    if (t.size() < 3 || t.size() > 4)
        return QString();
    for (QChar ch : t)
        if (!ch.isDigit() || ch.unicode() > 127)
            return QString();
    // The fixed width makes comparison as text follow the time of day; TimesOutOfOrder and the SQL
    // range test rely on it.
    if (t.size() == 3)
        t.prepend(QLatin1Char('0'));
    const int hh = t.left(2).toInt(), mm = t.mid(2).toInt();
    if (hh > 23 || mm > 59)
        return QString();
    return t;
}

bool IsUnknownTime(const QString &text)
{
    return text.trimmed().compare(QLatin1String("Unknown"), Qt::CaseInsensitive) == 0;
}

bool TimesOutOfOrder(const QString &from, const QString &to)
{
    const QString f = TimeOfDayDigits(from), t = TimeOfDayDigits(to);
    // A blank, unknown or unreadable time is never out of order, and neither are equal times.
    // "830" to "08:00" is, since "0830" sorts after "0800".
    return !f.isEmpty() && !t.isEmpty() && f > t;
}

// Swaps the two ages together with their units when the first is the greater, and tells whether it
// did. An empty or non-numeric age leaves both as they are.
bool OrderAges(QString &ageFrom, QString &fromUnit, QString &ageTo, QString &toUnit)
{
    bool okFrom = false, okTo = false;
    const int from = ageFrom.trimmed().toInt(&okFrom);
    const int to = ageTo.trimmed().toInt(&okTo);
    if (!okFrom || !okTo)
        return false;
    // Compared in days because the units may differ: 2 years to 6 months is swapped although 2 is
    // less than 6.
    if (AgeInDays(to, toUnit) < AgeInDays(from, fromUnit)) {
        std::swap(ageFrom, ageTo);
        std::swap(fromUnit, toUnit);
        return true;
    }
    return false;
}

namespace {

// The age given in a box, in days; -1 when the box is empty.
int ageDays(const QString &age, const QString &unit)
{
    const QString t = age.trimmed();
    // The -1 lets the caller tell an empty box from an age of 0, which is a real bound.
    if (t.isEmpty())
        return -1;
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok)
        throw AppError(QStringLiteral("'%1' is not a valid age").arg(age));
    return AgeInDays(n, unit);
}

void checkTime(const QString &text)
{
    // Empty text means no bound and "Unknown" is a search of its own, so both pass; "25:00"
    // throws.
    if (text.trimmed().isEmpty() || IsUnknownTime(text) || !TimeOfDayDigits(text).isEmpty())
        return;
    throw AppError(QStringLiteral("'%1' is not a valid incident time. Please enter a time such as 08:30.").arg(text));
}

// A stored time brought to four digits in SQL: three digits get a leading
// zero; "Unknown" and anything else give NULL, so it is never in a range.
QString storedTimeDigits()
{
    const QString t = QStringLiteral("EventTime");
    // A stored 830 becomes 0830 and can be compared with the four digits bound for the range. All
    // four texts go in with a single arg call, so a % inside the generated SQL is not taken for a
    // place marker.
    return QStringLiteral("(CASE WHEN %1 THEN %2 WHEN %3 THEN %4 END)")
        .arg(sql::IsDigits(t, 4), t, sql::IsDigits(t, 3), sql::Concat({QStringLiteral("'0'"), t}));
}

} // namespace

void CheckSearchCriteria(const SearchCriteria &c)
{
    checkTime(c.eventTimeFrom);
    checkTime(c.eventTimeTo);
    // Ages are checked only when patient incidents are included, because no age test is built
    // otherwise. The results are dropped; the calls are made for the exception they may throw.
    if (c.includePatient) {
        ageDays(c.ageFrom, c.ageFromUnit);
        ageDays(c.ageTo, c.ageToUnit);
    }
}

SearchCondition BuildSearchCondition(const SearchCriteria &c)
{
    // Must come first: after it, empty digits for a time mean an empty or unknown box and no
    // longer a typing error.
    CheckSearchCriteria(c);
    QStringList pieces;
    QVariantMap params;
    // Stores the value and returns the placeholder's name, so that a call can stand right inside
    // the SQL text being put together.
    auto bindValue = [&](const QString &name, const QVariant &v) {
        params.insert(name, v);
        return name;
    };

    // 1. Incident numbers.
    if (c.numberMode == SearchCriteria::NumberRange) {
        // A bound that does not convert counts as absent; with neither bound the piece is left
        // out. Both ends of the range are included.
        bool okF = false, okT = false;
        const int from = c.rangeFrom.toInt(&okF), to = c.rangeTo.toInt(&okT);
        if (okF && okT)
            pieces << QStringLiteral("IncidenceNo BETWEEN ") + bindValue(QStringLiteral(":s_noFrom"), from) +
                          QStringLiteral(" AND ") + bindValue(QStringLiteral(":s_noTo"), to);
        else if (okF)
            pieces << QStringLiteral("IncidenceNo >= ") + bindValue(QStringLiteral(":s_noFrom"), from);
        else if (okT)
            pieces << QStringLiteral("IncidenceNo <= ") + bindValue(QStringLiteral(":s_noTo"), to);
    } else if (c.numberMode == SearchCriteria::NumberList) {
        QStringList marks;
        for (const QString &n : c.numberList) {
            bool ok = false;
            const int v = n.toInt(&ok);
            // The name takes the number of marks so far, so the placeholders run :s_no0, :s_no1
            // without gaps even when an entry is skipped.
            if (ok)
                marks << bindValue(QStringLiteral(":s_no%1").arg(marks.size()), v);
        }
        // An empty IN list is not valid in standard SQL, so a list without usable numbers adds no
        // restriction.
        if (!marks.isEmpty())
            pieces << QStringLiteral("IncidenceNo IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }

    // 2. Stages.
    if (c.stageMode == SearchCriteria::AnyStage || c.stageMode == SearchCriteria::AllStages) {
        // The array counts from 0 and the columns from 1: entries 0 and 2 under AllStages give
        // "Stage1 = 1 AND Stage3 = 1". With no stage chosen the criterion is left out.
        QStringList tests;
        for (int i = 0; i < 6; ++i)
            if (c.stages[i])
                tests << QStringLiteral("Stage%1 = 1").arg(i + 1);
        if (!tests.isEmpty())
            pieces << tests.join(c.stageMode == SearchCriteria::AnyStage ? QStringLiteral(" OR ")
                                                                          : QStringLiteral(" AND "));
    }

    // 3. Type of incident, 4. follow-up action.
    if (!c.typeOfIncident.isEmpty())
        pieces << QStringLiteral("TypeOfError = ") + bindValue(QStringLiteral(":s_type"), c.typeOfIncident);
    // Blanks alone count as no choice, but the value is bound untrimmed.
    if (!c.actionValue.isNull() && !c.actionValue.toString().trimmed().isEmpty())
        pieces << QStringLiteral("Action = ") + bindValue(QStringLiteral(":s_action"), c.actionValue.toString());

    // 5. Incident date.
    {
        // Both days belong to the range, and either end may be left open.
        QStringList tests;
        if (c.eventDateFrom.isValid())
            tests << QStringLiteral("EventDate >= ") +
                         bindValue(QStringLiteral(":s_dateFrom"), dateToStored(c.eventDateFrom));
        if (c.eventDateTo.isValid())
            tests << QStringLiteral("EventDate <= ") + bindValue(QStringLiteral(":s_dateTo"), dateToStored(c.eventDateTo));
        if (!tests.isEmpty())
            pieces << tests.join(QStringLiteral(" AND "));
    }

    // 6. Incident time, as times of day.
    if (!c.eventTimeFrom.trimmed().isEmpty() || !c.eventTimeTo.trimmed().isEmpty()) {
        // "Unknown" in either box decides the test by itself, and a time in the other box is then
        // ignored.
        if (IsUnknownTime(c.eventTimeFrom) || IsUnknownTime(c.eventTimeTo)) {
            pieces << QStringLiteral("EventTime = ") + bindValue(QStringLiteral(":s_timeUnknown"), QStringLiteral("Unknown"));
        } else {
            QStringList tests;
            // Stored times that are not three or four digits become NULL here, and a comparison
            // with NULL is not true, so they fall out of the range.
            const QString stored = storedTimeDigits();
            const QString f = TimeOfDayDigits(c.eventTimeFrom), t = TimeOfDayDigits(c.eventTimeTo);
            if (!f.isEmpty())
                tests << stored + QStringLiteral(" >= ") + bindValue(QStringLiteral(":s_timeFrom"), f);
            if (!t.isEmpty())
                tests << stored + QStringLiteral(" <= ") + bindValue(QStringLiteral(":s_timeTo"), t);
            if (!tests.isEmpty())
                pieces << tests.join(QStringLiteral(" AND "));
        }
    }

    // 7. Report date: the date part of CreateDate. From the first moment of
    // From up to, not including, the day after To.
    {
        QStringList tests;
        if (c.reportDateFrom.isValid())
            tests << QStringLiteral("CreateDate >= ") +
                         bindValue(QStringLiteral(":s_reportFrom"), dateToStored(c.reportDateFrom));
        // With To at 31 January the bound is 1 February, so a report made at 23:50 on the 31st is
        // still found.
        if (c.reportDateTo.isValid())
            tests << QStringLiteral("CreateDate < ") +
                         bindValue(QStringLiteral(":s_reportTo"), dateToStored(c.reportDateTo.addDays(1)));
        if (!tests.isEmpty())
            pieces << tests.join(QStringLiteral(" AND "));
    }

    // 8. Severity.
    if (!std::all_of(c.severities.begin(), c.severities.end(), [](bool b) { return b; })) {
        // All four chosen adds no test, so incidents without a severity are found as well. With
        // one to three chosen, IN leaves those incidents out.
        QStringList marks;
        for (int i = 0; i < 4; ++i)
            if (c.severities[i])
                marks << bindValue(QStringLiteral(":s_sev%1").arg(i), QString::fromLatin1(kHarmGroups[i]));
        // No severity chosen asks for exactly the incidents that have none.
        if (marks.isEmpty())
            pieces << QStringLiteral(" Severity IS NULL ");
        else
            pieces << QStringLiteral("Severity IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }

    // 9-14. Values picked from lists.
    const struct {
        // Refers to the string inside c, which outlives this table. Column and parameter names are
        // fixed text, so only the value has to be bound.
        const QString &value;
        const char *column;
        const char *param;
    } picks[] = {{c.intervention, "Intervention", ":s_intervention"}, {c.nursingUnit, "NursingUnit", ":s_unit"},
                 {c.nursingUnitType, "NursingUnitType", ":s_unitType"}, {c.medicalProgram, "MedicalService", ":s_program"},
                 {c.diagnosis, "Diagnosis", ":s_diagnosis"},          {c.site, "RepSite", ":s_site"}};
    for (const auto &p : picks)
        if (!p.value.isEmpty())
            pieces << QLatin1String(p.column) + QStringLiteral(" = ") + bindValue(QLatin1String(p.param), p.value);

    // 15. Issue: the k-th question tests Issuek; the twelfth is recorded in
    // IssueA.
    if (c.issue >= 2 && c.issue <= 13) {
        // Choice 2 is question 1 and tests Issue1; choice 13 is question 12 and tests IssueA.
        // Outside 2 to 13 no issue is tested.
        const int k = c.issue - 1;
        pieces << (k == 12 ? QStringLiteral("IssueA = 1") : QStringLiteral("Issue%1 = 1").arg(k));
    }

    // 16-19. Text criteria.
    if (!c.descriptionWord.isEmpty())
        pieces << TextMatchTest({QStringLiteral("ErrorDescription")}, c.descriptionWord, SearchTextMode::ContainsIgnoringCase,
                                QStringLiteral(":s_word"), params);
    if (!c.manufacturer.trimmed().isEmpty())
        pieces << TextMatchTest({QStringLiteral("Manufacturer1"), QStringLiteral("Manufacturer2"), QStringLiteral("Manufacturer3")},
                                c.manufacturer.trimmed(), SearchTextMode::BeginsWithIgnoringCase, QStringLiteral(":s_maker"),
                                params);
    if (!c.ahfs.isEmpty())
        pieces << TextMatchTest({QStringLiteral("AHFS1"), QStringLiteral("AHFS2"), QStringLiteral("AHFS3")}, c.ahfs,
                                SearchTextMode::BeginsWithMatchingCase, QStringLiteral(":s_ahfs"), params);
    if (!c.drugNames.isEmpty()) {
        // A drug may be recorded in any of three places, under its product or its generic name, so
        // each name is tested against six columns.
        const QStringList cols{QStringLiteral("ProductName1"), QStringLiteral("GenericName1"), QStringLiteral("ProductName2"),
                               QStringLiteral("GenericName2"), QStringLiteral("ProductName3"), QStringLiteral("GenericName3")};
        QStringList tests;
        for (int i = 0; i < c.drugNames.size(); ++i)
            tests << TextMatchTest(cols, c.drugNames.at(i), SearchTextMode::BeginsWithIgnoringCase,
                                   QStringLiteral(":s_drug%1").arg(i), params);
        pieces << tests.join(QStringLiteral(" OR "));
    }

    // 20, 21.
    if (c.onlySubmitted)
        pieces << QStringLiteral(" Submitted = 1 ");
    if (c.onlyWithAction)
        pieces << QStringLiteral(" Action IS NOT NULL ");

    // 22. Patient scope and age. An incident without the flag counts as a
    // patient incident.
    {
        QString ageTest;
        if (c.includePatient) {
            // An empty box gives -1 and so adds no bound below.
            const int from = ageDays(c.ageFrom, c.ageFromUnit), to = ageDays(c.ageTo, c.ageToUnit);
            QStringList tests;
            if (from >= 0)
                tests << QStringLiteral("AgeInDays >= ") + bindValue(QStringLiteral(":s_ageFrom"), from);
            if (to >= 0)
                tests << QStringLiteral("AgeInDays <= ") + bindValue(QStringLiteral(":s_ageTo"), to);
            ageTest = tests.join(QStringLiteral(" AND "));
        }
        const QString nonPatient = QStringLiteral("Non_Patient = 1");
        // A plain test for 0 would miss the incidents where the flag is NULL.
        const QString patient = QStringLiteral("COALESCE(Non_Patient, 0) = 0");
        if (c.includeNonPatient && c.includePatient) {
            // The age test is applied beside the non-patient flag, so non-patient incidents stay
            // in whatever their age. Without ages, including both kinds restricts nothing and no
            // piece is added; the same holds when neither kind is included.
            if (!ageTest.isEmpty())
                pieces << nonPatient + QStringLiteral(" OR (") + ageTest + QLatin1Char(')');
        } else if (c.includeNonPatient) {
            pieces << QLatin1Char(' ') + nonPatient + QLatin1Char(' ');
        } else if (c.includePatient) {
            pieces << (ageTest.isEmpty() ? QLatin1Char(' ') + patient + QLatin1Char(' ')
                                         : patient + QStringLiteral(" AND (") + ageTest + QLatin1Char(')'));
        }
    }

    SearchCondition cond;
    // Nothing restricts the search, so the SQL stays empty and the caller must not put a WHERE
    // before it.
    if (pieces.isEmpty())
        return cond;
    // AND binds tighter than OR, and several pieces contain an OR. Without parentheses "A OR B"
    // joined to "C" would mean A, or B together with C.
    QStringList wrapped;
    for (const auto &p : pieces)
        wrapped << inParens(p);
    cond.sql = wrapped.join(QStringLiteral(" AND "));
    cond.params = params;
    return cond;
}

// Reads the lists afresh at each call, and database errors pass to the caller. Types and sites
// keep the order of insertion, while the other lists are sorted by their text.
SearchChoices LoadSearchChoices(Database &db)
{
    SearchChoices ch;
    {
        // The block ends the query before the next one starts. Codes and descriptions are filled
        // in step, so the same index in both lists means the same type.
        Query q(db, QStringLiteral("SELECT Code, Description FROM TypeError ORDER BY %1").arg(sql::InsertionOrder()));
        while (q.next()) {
            ch.typeCodes << q.text(0);
            ch.typeDescriptions << q.text(1);
        }
    }
    // One query serves four lists; the field name is bound and picks the lookup rows for that
    // column of Mederr.
    auto lookup = [&db](const char *field) {
        QStringList l;
        Query q(db, QStringLiteral("SELECT TheValue FROM LookupTable WHERE TableName = 'Mederr' AND FieldName = :f "
                                   "ORDER BY TheValue"));
        q.bind(QStringLiteral(":f"), QString::fromLatin1(field));
        while (q.next())
            l << q.text(0);
        return l;
    };
    ch.actions = lookup("Action");
    ch.interventions = lookup("Intervention");
    ch.medicalPrograms = lookup("MedicalService");
    ch.diagnoses = lookup("Diagnosis");
    {
        Query q(db, QStringLiteral("SELECT NursingUnit FROM NursingUnitMap ORDER BY %1")
                        .arg(sql::OrderIgnoringCase(QStringLiteral("NursingUnit"))));
        while (q.next())
            ch.nursingUnits << q.text(0);
    }
    {
        Query q(db, QStringLiteral("SELECT Site FROM Reporter ORDER BY %1").arg(sql::InsertionOrder()));
        while (q.next())
            ch.sites << q.text(0);
    }
    return ch;
}

} // namespace tolvane
