// Rules of the incident form that need no row: time of incident, ages and
// categories, units, routes, the harm threshold, the latest picker date.

#include "incident/core/IncidentRules.h"

#include <QtTest>

using namespace tolvane;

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
    QStringList l{"stale"};
    FillTimeChoices(l);
    QCOMPARE(l.size(), 49);
    QCOMPARE(l[0], QString("Unknown"));
    QCOMPARE(l[1], QString("00:00"));
    QCOMPARE(l[2], QString("00:30"));
    QCOMPARE(l.last(), QString("23:30"));
}

void TestIncidentRules::formatEventTime_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1330") << "1330" << "1:30 PM";
    QTest::newRow("0915") << "0915" << "9:15 AM";
    QTest::newRow("1200") << "1200" << "12:00 PM";
    QTest::newRow("2359") << "2359" << "11:59 PM";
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

void TestIncidentRules::timeBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("stored");
    QTest::newRow("13:30") << "13:30" << true << "1330";
    QTest::newRow("23:59") << "23:59" << true << "2359";
    QTest::newRow("2930") << "2930" << true << "2430";
    QTest::newRow("0975") << "0975" << true << "0955";
    QTest::newRow("9:75") << "9:75" << true << "955";
    QTest::newRow("Unknown") << "Unknown" << true << "Unknown";
    QTest::newRow("letters") << "ab:cd" << false << "ab5d";
    QTest::newRow("3:") << "3:" << false << "3";
}

void TestIncidentRules::timeBox()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    QFETCH(QString, stored);
    QCOMPARE(EventTimeTextValid(typed), valid);
    QCOMPARE(NormaliseEventTime(typed), stored);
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
    QTest::newRow("729 days") << b << b.addDays(729) << 729 << 24 << "M";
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
    QTest::newRow("14 days") << "D" << 14 << "N";
    QTest::newRow("28 days") << "D" << 28 << "N";
    QTest::newRow("30 days") << "D" << 30 << "P";
    QTest::newRow("months") << "M" << 700 << "P";
    QTest::newRow("18 years") << "Y" << 18 * 365 << "P";
    QTest::newRow("19 years") << "Y" << 19 * 365 << "A";
    QTest::newRow("60 years") << "Y" << 60 * 365 << "A";
    QTest::newRow("61 years") << "Y" << 61 * 365 << "G";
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
    QCOMPARE(UnitOfAgeCode("Years"), QString());
    QCOMPARE(RouteChoices().size(), 20);
    QCOMPARE(RouteChoices().last(), QString("Other"));
    QVERIFY(!OutcomeNotifiesHarm("D"));
    QVERIFY(OutcomeNotifiesHarm("E"));
    QVERIFY(OutcomeNotifiesHarm("I"));
    QVERIFY(!OutcomeNotifiesHarm(""));
    QCOMPARE(YearMonthOf(QDate(2004, 3, 9)), 200403);
    QCOMPARE(YearMonthOf(QDate()), 189912);
    QCOMPARE(LatestPickerDate(QDate(2024, 2, 29)), QDate(2025, 2, 28));
    QCOMPARE(LatestPickerDate(QDate(2026, 12, 16)), QDate(2027, 12, 16));
}

QTEST_GUILESS_MAIN(TestIncidentRules)
#include "tst_incident_rules.moc"
