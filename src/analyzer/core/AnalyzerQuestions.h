#pragma once
// The Analyzer's questionnaire: the ten groups of possible causes with their
// titles, the answer captions and the six outcome actions. Answers are the
// AQData columns AQ1..AQ70; each group's last answer is its "other" box,
// whose text is kept in the column Other1..Other10.

#include <QList>
#include <QString>

namespace tolvane {

struct AnalyzerGroup {
    int number = 0;         // 1..10
    QString title;          // with its accelerator
    int first = 0, last = 0; // the AQ numbers the group owns
    QList<int> extra;       // answers outside that range the group also owns
    QList<int> pageOrder;   // answers top to bottom; the last is "other"
    QList<int> left, right; // answers standing in two columns (groups 1 and 7)
    int otherAnswer() const { return last; }
    QString otherColumn() const { return QStringLiteral("Other%1").arg(number); }
    bool owns(int answer) const { return (answer >= first && answer <= last) || extra.contains(answer); }
};

// The ten groups in order.
const QList<AnalyzerGroup> &AnalyzerGroups();
// The group that owns an answer (1..10), 0 for the outcome actions.
int AnalyzerGroupOf(int answer);
// The caption of an answer box (AQ61 has two lines, separated by '\n').
QString AnalyzerAnswerCaption(int answer);
QString AnalyzerAnswerColumn(int answer);
// The outcome actions AQ63..AQ68, left column then right column.
QList<int> OutcomeActionsLeft();
QList<int> OutcomeActionsRight();
QList<int> OutcomeActions();
// A group's title with its count: the bare title for 0, otherwise the title,
// " : " and the count.
QString AnalyzerGroupCaption(int group, int count);

extern const char *const kAnswerHint;
extern const char *const kOutcomeQuestion;
extern const char *const kDissociateQuestion;
extern const char *const kAnalyzerNoticeLines[9];
extern const char *const kDissociateCaption;

} // namespace tolvane
