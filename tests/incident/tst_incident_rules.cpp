// Rules of the incident form that need no row: time of incident, ages and
// categories, units, routes, the harm threshold, the latest picker date.

#include "incident/core/IncidentRules.h"

#include <QtTest>

using namespace tolvane;

// Checks the free functions behind the incident form by passing values straight to them, with no
// database row or window. Qt Test runs each private slot as a test, but calls a slot ending in
// _data first, to fill the table for the slot of the same name, which then runs once per row. The
// two are tied by the column names in QFETCH, and values must be streamed in the order and type of
// the columns. No state passes between tests, so any slot can run alone.
class TestIncidentRules : public QObject {
    Q_OBJECT
private slots:
    void timeChoices();
    void formatEventTime_data();
    void formatEventTime();
    void timeBox_data();
    void timeBox();
    void ageFromDates_data();
    void ageFromDates();
    void ageCategory_data();
    void ageCategory();
    void smallRules();
};

void TestIncidentRules::timeChoices()
{
    // Starting with an entry proves that the list is replaced, not appended to: with "stale" kept,
    // the size and every index below would be off by one.
    QStringList l{"stale"};
    FillTimeChoices(l);
    // One "Unknown" plus 48 half hours. Time h:mm sits at index 1 + 2h + mm/30, so 23:30 is at 1 +
    // 46 + 1 = 48, the last.
    QCOMPARE(l.size(), 49);
    QCOMPARE(l[0], QString("Unknown"));
    QCOMPARE(l[1], QString("00:00"));
    QCOMPARE(l[2], QString("00:30"));
    QCOMPARE(l.last(), QString("23:30"));
    // Every choice reads as a time.
    for (const QString &c : l)
        QVERIFY2(ReadEventTime(c).status == TypedTime::Status::Time, qPrintable(c));
}

void TestIncidentRules::formatEventTime_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1330") << "1330" << "1:30 PM";
    QTest::newRow("0915") << "0915" << "9:15 AM";
    QTest::newRow("1200") << "1200" << "12:00 PM";
    QTest::newRow("2359") << "2359" << "11:59 PM";
    // Hour zero formats as empty text here, although the typed-time table below accepts 0000 and
    // 0030 as stored values. Empty output from FormatEventTime therefore doesn't mean that the
    // stored time is invalid.
    QTest::newRow("0030 hour zero") << "0030" << "";
    QTest::newRow("0000") << "0000" << "";
    QTest::newRow("2400") << "2400" << "";
    QTest::newRow("three digits") << "955" << "";
    QTest::newRow("Unknown") << "Unknown" << "";
    QTest::newRow("minutes 60") << "1060" << "";
}

void TestIncidentRules::formatEventTime()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(FormatEventTime(stored), shown);
}

// The times people type, read as the stored four digits; anything else is
// refused with its reason. The hour's limit is tested on both sides (23:59
// against 24:00, 24:30 and 25:30), as is the minutes' (59 against 60).
void TestIncidentRules::timeBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty: refused
    QTest::addColumn<QString>("reason");
    QTest::newRow("7pm") << "7pm" << "1900" << "";
    QTest::newRow("7:05 pm") << "7:05 pm" << "1905" << "";
    QTest::newRow("7:05PM") << "7:05PM" << "1905" << "";
    QTest::newRow("7 p.m.") << "7 p.m." << "1900" << "";
    QTest::newRow("7a") << "7a" << "0700" << "";
    // Twelve is the special hour: 12 am becomes 00, while 12 pm stays 12 instead of gaining the 12
    // hours that turn 7 pm into 19.
    QTest::newRow("12 am is midnight") << "12 am" << "0000" << "";
    QTest::newRow("12:30 pm, after noon") << "12:30 pm" << "1230" << "";
    QTest::newRow("19.05") << "19.05" << "1905" << "";
    QTest::newRow("1905") << "1905" << "1905" << "";
    QTest::newRow("9:15") << "9:15" << "0915" << "";
    // With three digits the last two are the minutes, so 915 splits into 9 and 15 and the hour is
    // padded to give 0915.
    QTest::newRow("915") << "915" << "0915" << "";
    QTest::newRow("14.30") << "14.30" << "1430" << "";
    QTest::newRow("13:30") << "13:30" << "1330" << "";
    QTest::newRow("choice 00:30") << "00:30" << "0030" << "";
    QTest::newRow("blanks around") << "  9 : 15 " << "0915" << "";
    QTest::newRow("hours and minutes apart") << "7 30" << "0730" << "";
    QTest::newRow("23:59, the last minute") << "23:59" << "2359" << "";
    // "Unknown" is an accepted answer with status Time, and is stored as this word, not as four
    // digits. Code that takes the stored text apart must allow for it.
    QTest::newRow("Unknown") << "Unknown" << "Unknown" << "";
    QTest::newRow("unknown, any case") << "UNKNOWN" << "Unknown" << "";
    QTest::newRow("24:00") << "24:00" << "" << "the hour must be from 0 to 23";
    QTest::newRow("24:30") << "24:30" << "" << "the hour must be from 0 to 23";
    QTest::newRow("25:30") << "25:30" << "" << "the hour must be from 0 to 23";
    QTest::newRow("2930") << "2930" << "" << "the hour must be from 0 to 23";
    QTest::newRow("0959, the last minute of the hour") << "0959" << "0959" << "";
    QTest::newRow("0960") << "0960" << "" << "the minutes must be from 00 to 59";
    QTest::newRow("0975") << "0975" << "" << "the minutes must be from 00 to 59";
    QTest::newRow("9:75") << "9:75" << "" << "the minutes must be from 00 to 59";
    QTest::newRow("13pm") << "13pm" << "" << "before \"am\" or \"pm\" the hour must be from 1 to 12";
    QTest::newRow("0 am") << "0:30 am" << "" << "before \"am\" or \"pm\" the hour must be from 1 to 12";
    // An hour alone is accepted only with am or pm, as in "7pm" above; a bare 7 is refused with a
    // hint.
    QTest::newRow("hour alone") << "7" << "" << "give the minutes too (7:00)";
    QTest::newRow("one minute digit") << "7:5" << "" << "the minutes need two digits";
    QTest::newRow("3:") << "3:" << "" << "\"3:\" is not a time.";
    QTest::newRow("letters") << "ab:cd" << "" << "\"ab:cd\" is not a time.";
    QTest::newRow("seconds") << "10:15:30" << "" << "\"10:15:30\" is not a time.";
    QTest::newRow("noon") << "noon" << "" << "\"noon\" is not a time.";
    QTest::newRow("five digits") << "19050" << "" << "\"19050\" is not a time.";
}

void TestIncidentRules::timeBox()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, reason);
    const TypedTime t = ReadEventTime(typed);
    // The yes/no check must agree with the full reader on every row, accepted or refused.
    QCOMPARE(EventTimeTextValid(typed), !stored.isEmpty());
    if (stored.isEmpty()) {
        QCOMPARE(int(t.status), int(TypedTime::Status::Invalid));
        // The reason is matched as a part of the message, because the same message must also carry
        // the examples checked next.
        QVERIFY2(t.problem.contains(reason), qPrintable(t.problem));
        QVERIFY2(t.problem.contains("for example 19:05, 7:05 pm or 1905"), qPrintable(t.problem));
        QVERIFY(t.stored.isEmpty());
    } else {
        QCOMPARE(int(t.status), int(TypedTime::Status::Time));
        QCOMPARE(t.stored, stored);
        // What the box shows reads back as the same time.
        QCOMPARE(ReadEventTime(EventTimeBoxText(t.stored)).stored, stored);
    }
    // Blank input is a status of its own, neither Invalid nor Time, so a caller can tell an
    // unfilled box from a mistyped one. It doesn't depend on the row and is simply repeated.
    QCOMPARE(int(ReadEventTime("  ").status), int(TypedTime::Status::Empty));
}

void TestIncidentRules::ageFromDates_data()
{
    QTest::addColumn<QDate>("birth");
    QTest::addColumn<QDate>("event");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("age");
    QTest::addColumn<QString>("unit");
    const QDate b(2000, 1, 1);
    QTest::newRow("14 days") << b << QDate(2000, 1, 15) << 14 << 14 << "D";
    QTest::newRow("30 days") << b << QDate(2000, 1, 31) << 30 << 30 << "D";
    QTest::newRow("31 days") << b << b.addDays(31) << 31 << 1 << "M";
    // Months fit a division by 30: 729 / 30 gives 24 with 9 left over, where 31-day months would
    // give 23. Days run up to 30 and months up to 729.
    QTest::newRow("729 days") << b << b.addDays(729) << 729 << 24 << "M";
    // Years start at 730 = 2 * 365 days, not at a birthday. As 2000 is a leap year, this event
    // falls on 31 December 2001, a day before the second birthday, yet the age is 2.
    QTest::newRow("730 days") << b << b.addDays(730) << 730 << 2 << "Y";
    QTest::newRow("same day") << b << b << 0 << 0 << "D";
}

void TestIncidentRules::ageFromDates()
{
    QFETCH(QDate, birth);
    QFETCH(QDate, event);
    QFETCH(int, days);
    QFETCH(int, age);
    QFETCH(QString, unit);
    const DerivedAge a = DeriveAgeFromDates(birth, event);
    QCOMPARE(a.days, days);
    QCOMPARE(a.age, age);
    QCOMPARE(a.unit, unit);
}

void TestIncidentRules::ageCategory_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("category");
    // The unit matters as well as the day count. In days, 28 still gives N and 30 gives P; in
    // years, P holds at 18 * 365 = 6570 days, A from 6935 to 21900, and G at 22265.
    QTest::newRow("14 days") << "D" << 14 << "N";
    QTest::newRow("28 days") << "D" << 28 << "N";
    QTest::newRow("30 days") << "D" << 30 << "P";
    QTest::newRow("months") << "M" << 700 << "P";
    QTest::newRow("18 years") << "Y" << 18 * 365 << "P";
    QTest::newRow("19 years") << "Y" << 19 * 365 << "A";
    QTest::newRow("60 years") << "Y" << 60 * 365 << "A";
    QTest::newRow("61 years") << "Y" << 61 * 365 << "G";
    // Without a unit the category stays empty, even though the day count is usable.
    QTest::newRow("no unit") << "" << 100 << "";
}

void TestIncidentRules::ageCategory()
{
    QFETCH(QString, unit);
    QFETCH(int, days);
    QFETCH(QString, category);
    QCOMPARE(DeriveAgeCategory(unit, days), category);
}

void TestIncidentRules::smallRules()
{
    QCOMPARE(UnitOfAgeText("M"), QString("Month"));
    QCOMPARE(UnitOfAgeText("x"), QString());
    QCOMPARE(UnitOfAgeCode("Year"), QString("Y"));
    // The text must match exactly: the plural isn't recognised and gives an empty code, just as an
    // unknown code gives empty text above.
    QCOMPARE(UnitOfAgeCode("Years"), QString());
    QCOMPARE(RouteChoices().size(), 20);
    QCOMPARE(RouteChoices().last(), QString("Other"));
    // D and E are the two sides of the threshold; an empty outcome counts as below it.
    QVERIFY(!OutcomeNotifiesHarm("D"));
    QVERIFY(OutcomeNotifiesHarm("E"));
    QVERIFY(OutcomeNotifiesHarm("I"));
    QVERIFY(!OutcomeNotifiesHarm(""));
    // Year * 100 + month: 2004 * 100 + 3 = 200403, so the numbers sort by date.
    QCOMPARE(YearMonthOf(QDate(2004, 3, 9)), 200403);
    // A null date doesn't give 0 but 189912, which reads as December 1899, so callers can't test
    // for zero to find a missing date.
    QCOMPARE(YearMonthOf(QDate()), 189912);
    // The limit is the same day one year on; 29 February has no match in 2025 and falls back to
    // the 28th.
    QCOMPARE(LatestPickerDate(QDate(2024, 2, 29)), QDate(2025, 2, 28));
    QCOMPARE(LatestPickerDate(QDate(2026, 12, 16)), QDate(2027, 12, 16));
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestIncidentRules)
#include "tst_incident_rules.moc"
