/*
 * Holds the fixed wording of the questionnaire and the table that assigns answer numbers to
 * groups. The captions and groups are built once, on first use, and then shared by reference.
 * Callers find a group at index number - 1, so the list must stay in number order without gaps. An
 * answer number is also the suffix of its AQ column, so renumbering an answer would attach its
 * caption to other stored data.
 */
#include "analyzer/core/AnalyzerQuestions.h"

#include <QHash>

namespace tolvane {

const char *const kAnswerHint = "Check all that apply for this incident record";
const char *const kOutcomeQuestion = "Did the patient require any of the following actions after the error that you would "
                                     "not have done if the incident had not occurred?";
const char *const kDissociateQuestion =
    "Pressing the Save button will make the root cause data dissociated from this incident and will not be editable.  \r"
    "Do you still want to proceed with the Save?            ";
const char *const kDissociateCaption = "Dissociate the analysis data from the medication error event";
// An empty entry stands for the empty line between paragraphs.
const char *const kAnalyzerNoticeLines[9] = {
    "Issues, type of error and outcome of the event will be copied to the",
    "analyzer module of the system.",
    "To facilitate the analysis of medication errors, the event is currently",
    "associated with the analysis data entered here.  If you prefer to",
    "dissociate the event from the analysis data, please select the",
    "checkbox at the bottom.",
    "Please note that if you decided to dissociate the event from the ",
    "analysis, you will no longer be able to modify the analysis data once",
    "the save button has been clicked.",
};

namespace {

// Keyed by answer number, so the order of the entries has no effect. 69 and 70 are listed after 11
// because they stand at the top of group 2 on the page.
const QHash<int, QString> &captions()
{
    static const QHash<int, QString> c{
        {1, "age"},
        {2, "weight"},
        {3, "allergies"},
        {4, "vital signs"},
        {5, "lab values"},
        {6, "pregnancy"},
        {7, "patient identity"},
        {8, "location"},
        {9, "renal/liver impairment"},
        {10, "diagnosis"},
        {11, "other"},
        {69, "no medication history"},
        {70, "inadequate medication reconciliation process"},
        {12, "outdated/absent references"},
        {13, "inadequate computer screening"},
        {14, "inaccessible pharmacist"},
        {15, "uncontrolled drug formulary"},
        {16, "other"},
        {17, "illegible"},
        {18, "ambiguous"},
        {19, "incomplete"},
        {20, "misheard orders"},
        {21, "misunderstood orders"},
        {22, "intimidation/faulty interaction"},
        {23, "other"},
        {24, "look/sound-alike names"},
        {25, "look-alike packaging"},
        {26, "unclear/absent labeling"},
        {27, "faulty drug identification"},
        {28, "other"},
        {29, "slow turn around time"},
        {30, "inaccurate delivery"},
        {31, "doses missing or expired"},
        {32, "multiple concentrations"},
        {33, "placed in wrong bin"},
        {34, "other"},
        {35, "poor device design"},
        {36, "misprogramming"},
        {37, "free-flow"},
        {38, "mixed up lines"},
        {39, "IV administration of oral syringe contents"},
        {40, "other"},
        {41, "lighting"},
        {42, "noise"},
        {43, "clutter"},
        {44, "interruptions"},
        {45, "staffing deficiencies"},
        {46, "workload"},
        {47, "inefficient workflow"},
        {48, "employee safety"},
        {49, "other"},
        {50, "competency validation"},
        {51, "new or unfamiliar drugs/devices"},
        {52, "orientation process"},
        {53, "feedback about errors/prevention"},
        {54, "other"},
        {55, "lack of information"},
        {56, "noncompliance"},
        {57, "not encouraged to ask questions"},
        {58, "lack of investigating patient inquires"},
        {59, "other"},
        {60, "equipment quality control checks"},
        {61, "independent checks for high alert\ndrugs/high risk patient population drugs"},
        {62, "other"},
        {63, "Testing"},
        {64, "Additional observation"},
        {65, "Gave antidote/additional treatment required"},
        {66, "Care escalated (transferred etc.)"},
        {67, "Additional LOS"},
        {68, "Other"},
    };
    return c;
}

// Both ends are included: range(1, 5) gives 1, 2, 3, 4, 5. A start above the end gives an empty
// list.
QList<int> range(int from, int to)
{
    QList<int> l;
    for (int i = from; i <= to; ++i)
        l << i;
    return l;
}

// Fills the fields common to the groups, with the page order equal to the number order. A group
// that differs is adjusted after it has been appended.
AnalyzerGroup group(int number, const char *title, int first, int last)
{
    AnalyzerGroup g;
    g.number = number;
    g.title = QString::fromLatin1(title);
    g.first = first;
    g.last = last;
    g.pageOrder = range(first, last);
    return g;
}

} // namespace

const QList<AnalyzerGroup> &AnalyzerGroups()
{
    // Each l.last() changes the group appended just before it, so an adjustment must stay directly
    // below its own group.
    static const QList<AnalyzerGroup> groups = [] {
        QList<AnalyzerGroup> l;
        l << group(1, "C&ritical patient information missing", 1, 11);
        // Answer 11, the "other" box, is in neither column; it is found through the group's last
        // number.
        l.last().left = range(1, 5);
        l.last().right = range(6, 10);
        l << group(2, "Cri&tical drug information missing", 12, 16);
        // 69 and 70 lie outside 12 to 16. Listing them as extra makes owns(69) true and brings
        // them into the group's count.
        l.last().extra = {69, 70};
        // The two extra answers go in front, so the "other" box, 16, remains the last entry of the
        // page order.
        l.last().pageOrder = QList<int>{69, 70} + range(12, 16);
        l << group(3, "&Miscommunication of drug order", 17, 23);
        l << group(4, "Drug &name, label, packaging problem", 24, 28);
        l << group(5, "Dr&ug storage or delivery problem", 29, 34);
        l << group(6, "&Drug delivery device problem", 35, 40);
        l << group(7, "Environmental, staffing, or &workflow problem", 41, 49);
        // As in group 1, the "other" box, here 49, is left out of both columns.
        l.last().left = range(41, 44);
        l.last().right = range(45, 48);
        l << group(8, "&Lack of staff education", 50, 54);
        l << group(9, "Patient &education problem", 55, 59);
        // The last group ends at 62, so 63 to 68 are owned by no group.
        l << group(10, "Lack of &quality control or independent check systems", 60, 62);
        return l;
    }();
    return groups;
}

// Answer 70 gives 2 through the extra list, and 65 gives 0. Callers must test for 0 before using
// the result minus 1 as an index.
int AnalyzerGroupOf(int answer)
{
    for (const auto &g : AnalyzerGroups())
        if (g.owns(answer))
            return g.number;
    return 0;
}

// A number without a caption gives an empty string.
QString AnalyzerAnswerCaption(int answer) { return captions().value(answer); }

// The number is not checked and gets no leading zeros: 7 gives "AQ7". AnalyzerEditor::SetField
// compares against exactly this form.
QString AnalyzerAnswerColumn(int answer) { return QStringLiteral("AQ%1").arg(answer); }

QList<int> OutcomeActionsLeft() { return {63, 64, 65}; }
QList<int> OutcomeActionsRight() { return {66, 67, 68}; }
QList<int> OutcomeActions() { return OutcomeActionsLeft() + OutcomeActionsRight(); }

QString AnalyzerGroupCaption(int group, int count)
{
    // The group must be 1 to 10, as the index is not checked. The title keeps its accelerator
    // mark, so group 4 with 2 answers reads "Drug &name, label, packaging problem : 2".
    const QString title = AnalyzerGroups().at(group - 1).title;
    return count > 0 ? title + QStringLiteral(" : ") + QString::number(count) : title;
}

} // namespace tolvane
