// The revision history report: its header values, the grouping by the sort
// column (separator lines and the sort column printed once per group), the
// initial-data date text, multi-line values, and page numbers over pages.

#include "TestSupport.h"

#include "data/UGlobal.h"
#include "revisions/core/RRevHist.h"
#include "revisions/core/RevisionRecorder.h"

#include <QtTest>

using namespace tolvane;

namespace {

// Builds one history row in memory. Incident number 42 is fixed here and is the number header()
// expects in the heading, so the report takes it from the rows.
RevisionRow row(const QString &user, const QDateTime &date, const QString &field, const QString &value)
{
    RevisionRow r;
    r.userId = user;
    r.changeDate = date;
    r.fieldName = field;
    r.oldValue = value;
    r.incidenceNo = 42;
    r.changeTable = QStringLiteral("Mederr");
    return r;
}

// The seconds differ from zero so that groupsByFieldName() can look for them in the printed date.
const QDateTime kSave1(QDate(2025, 3, 4), QTime(9, 15, 30));
const QDateTime kSave2(QDate(2025, 3, 6), QTime(14, 5, 0));

// Rows as the viewer lists them sorted by field name.
QVector<RevisionRow> byFieldName()
{
    const QDateTime init = InitialDataDateTime();
    return {row("amy", init, "Diagnosis", "Flu"),
            row("amy", kSave1, "Diagnosis", "Cold"),
            row("bob", kSave2, "Diagnosis", "Flu"),
            row("amy", init, "Outcome", "B - NO HARM\rdid not reach"),
            row("amy", kSave1, "Outcome", "C - NO HARM\rreached, no harm")};
}

// Texts of a tag in reading order.
QStringList tagged(const ReportDocument &doc, const QString &tag)
{
    // Returns one text per item, not per history row: a value printed on two lines contributes two
    // entries.
    QStringList l;
    for (const auto *it : doc.itemsTagged(tag))
        l << it->text;
    return l;
}

int separators(const ReportDocument &doc)
{
    int n = 0;
    for (const auto &p : doc.pages)
        n += p.itemsTagged(QStringLiteral("separator"), ReportItemKind::Line).size();
    return n;
}

} // namespace

// No database is involved: each test hands rows already in sorted order to Build() and inspects
// the resulting document by item tag. The rows must arrive sorted by the column named in the
// constructor, since groups are runs of equal values in it.
class TestRevisionReport : public QObject {
    Q_OBJECT
private slots:
    void header_data();
    void header();
    void groupsByFieldName();
    void groupsByUserAndDate_data();
    void groupsByUserAndDate();
    void valueSortKeepsEqualValues();
    void longHistoryNumbersItsPages();
};

void TestRevisionReport::header_data()
{
    QTest::addColumn<QString>("sortField");
    QTest::addColumn<QString>("sortedBy");
    QTest::newRow("user") << "UserId" << "User";
    QTest::newRow("date") << "ChangeDate" << "Date/Time";
    QTest::newRow("field") << "FieldName" << "Field Name";
    QTest::newRow("value") << "OldValue" << "Field Value";
}

void TestRevisionReport::header()
{
    QFETCH(QString, sortField);
    QFETCH(QString, sortedBy);
    const QDateTime printed(QDate(2026, 1, 9), QTime(16, 45));
    // The initial date, the number of changes and the print time are passed in, so the output does
    // not depend on the clock. The last column is headed Contents although sorting by it is
    // announced as Field Value.
    const ReportDocument doc = TrptRevHist(sortField, "05-Mar-2025", "5", printed).Build(byFieldName());
    QCOMPARE(doc.pageCount(), 1);
    // A quarter of an inch on each side, on paper of 8.5 by 11 inches (215.9 by 279.4 mm).
    QCOMPARE(doc.setup.marginsMm, QMarginsF(6.35, 6.35, 6.35, 6.35));
    QCOMPARE(doc.setup.paperMm, QSizeF(215.9, 279.4));
    QCOMPARE(tagged(doc, "title"), QStringList{"Tolvane Medication Event Revision History Report"});
    QCOMPARE(tagged(doc, "printDate"), QStringList{"09-Jan-2026 16:45"});
    QCOMPARE(tagged(doc, "pageNumber"), QStringList{"Page 1 of 1"});
    QCOMPARE(tagged(doc, "label"), (QStringList{"Incident No :", "Sorted By :", "Initial Date :", "Changes :"}));
    QCOMPARE(tagged(doc, "incidentNo"), QStringList{"42"});
    QCOMPARE(tagged(doc, "sortedBy"), QStringList{sortedBy});
    QCOMPARE(tagged(doc, "initialDate"), QStringList{"05-Mar-2025"});
    QCOMPARE(tagged(doc, "changes"), QStringList{"5"});
    QCOMPARE(tagged(doc, "heading"), (QStringList{"User", "Date/Time", "Field Name", "Contents"}));
    QCOMPARE(doc.pages.at(0).itemsTagged("logo", ReportItemKind::Image).size(), 1);
}

void TestRevisionReport::groupsByFieldName()
{
    const ReportDocument doc = TrptRevHist("FieldName", "Unknown", "5").Build(byFieldName());
    // Each field name once, above its group, and a line between groups.
    QStringList names = tagged(doc, "FieldName");
    // Rows that repeat the group's value can leave empty items under the tag, so these are dropped
    // before comparing.
    names.removeAll(QString());
    QCOMPARE(names, (QStringList{"Diagnosis", "Outcome"}));
    // The count equals the number of groups, here Diagnosis and Outcome, and not the number of
    // gaps between them.
    QCOMPARE(separators(doc), 2);
    // The other columns print on every row.
    QCOMPARE(tagged(doc, "UserId"), (QStringList{"amy", "amy", "bob", "amy", "amy"}));
    const QStringList dates = tagged(doc, "ChangeDate");
    QCOMPARE(dates.size(), 5);
    QCOMPARE(dates.at(0), QStringLiteral("Initial Data"));
    QCOMPARE(dates.at(3), QStringLiteral("Initial Data"));
    // The date and the digits of minutes and seconds are checked, but not the full time pattern.
    QVERIFY2(dates.at(1).startsWith(FormatShortDate(kSave1.date()) + ' '), qPrintable(dates.at(1)));
    QVERIFY2(dates.at(1).contains("15") && dates.at(1).contains("30"), qPrintable(dates.at(1)));
    // A value's lines (separated by carriage returns) print as lines.
    QCOMPARE(doc.joinedText("OldValue", "3"), QStringLiteral("B - NO HARM did not reach"));
    // Three Diagnosis values take one line each and two Outcome values take two lines each: 3 + 2
    // * 2 = 7 items.
    QCOMPARE(doc.itemsTagged("OldValue").size(), 7);
}

void TestRevisionReport::groupsByUserAndDate_data()
{
    QTest::addColumn<QString>("sortField");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<int>("groups");
    QTest::newRow("user") << "UserId" << "UserId" << QStringList{"amy", "", "", "", "bob"} << 2;
    // S1 and S2 are marks that the test replaces with the text of the two save dates. Two initial
    // rows, two of the first save and one of the second make three groups.
    QTest::newRow("date") << "ChangeDate" << "ChangeDate"
                          << QStringList{"Initial Data", "", "S1", "", "S2"} << 3;
}

void TestRevisionReport::groupsByUserAndDate()
{
    QFETCH(QString, sortField);
    QFETCH(QString, tag);
    QFETCH(QStringList, printed);
    QFETCH(int, groups);
    const QDateTime init = InitialDataDateTime();
    const QVector<RevisionRow> rows{row("amy", init, "Diagnosis", "Flu"), row("amy", init, "Outcome", "B"),
                                    row("amy", kSave1, "Diagnosis", "Cold"), row("amy", kSave1, "Outcome", "C"),
                                    row("bob", kSave2, "Diagnosis", "Flu")};
    // Using the report's own date function keeps this test to the grouping, whatever the date
    // format is.
    for (QString &p : printed) {
        if (p == QLatin1String("S1"))
            p = RevisionReportDateText(kSave1);
        else if (p == QLatin1String("S2"))
            p = RevisionReportDateText(kSave2);
    }
    const ReportDocument doc = TrptRevHist(sortField, "Unknown", "5").Build(rows);
    QStringList texts;
    // Asking by row number keeps blanks in their place, so the result shows on which row of a
    // group the value is printed.
    for (int i = 0; i < rows.size(); ++i)
        texts << doc.joinedText(tag, QString::number(i));
    QCOMPARE(texts, printed);
    QCOMPARE(separators(doc), groups);
}

void TestRevisionReport::valueSortKeepsEqualValues()
{
    const QDateTime init = InitialDataDateTime();
    const QVector<RevisionRow> rows{row("amy", init, "Diagnosis", "Flu"), row("bob", kSave2, "Diagnosis", "Flu"),
                                    row("amy", kSave1, "Diagnosis", "Gout")};
    const ReportDocument doc = TrptRevHist("OldValue", "Unknown", "3").Build(rows);
    // Unlike the other sort columns, the value is printed again on each row, because two equal
    // values can belong to different changes. The separators still follow the groups, Flu and
    // Gout.
    QCOMPARE(tagged(doc, "OldValue"), (QStringList{"Flu", "Flu", "Gout"}));
    QCOMPARE(separators(doc), 2);
}

void TestRevisionReport::longHistoryNumbersItsPages()
{
    QVector<RevisionRow> rows;
    // Dividing by ten gives twelve users, user00 to user11, with ten rows each. The repeated text
    // makes the rows long enough to fill several pages.
    for (int i = 0; i < 120; ++i)
        rows << row(QStringLiteral("user%1").arg(i / 10, 2, 10, QLatin1Char('0')), kSave1.addSecs(i), "Comments",
                    QStringLiteral("Entry %1 ").arg(i).repeated(8));
    const ReportDocument doc = TrptRevHist("UserId", "Unknown", "120").Build(rows);
    QVERIFY(doc.pageCount() > 2);
    const QStringList pages = tagged(doc, "pageNumber");
    QCOMPARE(pages.size(), doc.pageCount());
    // arg() replaces both %1 marks, so the last page reads "Page N of N". The total is known only
    // once all rows have been laid out.
    QCOMPARE(pages.last(), QStringLiteral("Page %1 of %1").arg(doc.pageCount()));
    QCOMPARE(tagged(doc, "heading").size(), 4 * doc.pageCount());
    // Every row is printed, in order.
    QStringList users = tagged(doc, "UserId");
    users.removeAll(QString());
    // Twelve names for twelve groups: a group that runs over a page break does not get its name
    // printed again. The separator count below shows that page breaks add no lines either.
    QCOMPARE(users.size(), 12);
    QCOMPARE(users.first(), QStringLiteral("user00"));
    QCOMPARE(users.last(), QStringLiteral("user11"));
    QCOMPARE(separators(doc), 12);
}

QTEST_MAIN(TestRevisionReport)
#include "tst_revision_report.moc"
