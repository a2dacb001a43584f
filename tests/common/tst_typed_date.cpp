// Reading typed dates: every separator, month names and numbers, two-digit
// years (the 1950-2049 window, and the latest year not after today for the
// boxes of past dates), compact digits, and the texts that are refused with
// a reason.

#include "common/core/TypedDate.h"

#include <QtTest>

using namespace tolvane;

class TestTypedDate : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void twoDigitYears_data();
    void twoDigitYears();
};

void TestTypedDate::reads_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date");
    QTest::newRow("slashes") << "14/12/2026" << QDate(2026, 12, 14);
    QTest::newRow("single digits") << "3/4/1948" << QDate(1948, 4, 3);
    QTest::newRow("dashes") << "14-12-2026" << QDate(2026, 12, 14);
    QTest::newRow("dots") << "3.4.1948" << QDate(1948, 4, 3);
    QTest::newRow("blanks") << " 14 12 2026 " << QDate(2026, 12, 14);
    QTest::newRow("mixed separators") << "14/12-2026" << QDate(2026, 12, 14);
    QTest::newRow("display form") << "14-Dec-2026" << QDate(2026, 12, 14);
    QTest::newRow("year first") << "2026-12-14" << QDate(2026, 12, 14);
    QTest::newRow("year first, short parts") << "2025-3-5" << QDate(2025, 3, 5);
    QTest::newRow("month name, any case") << "14 DECEMBER 2026" << QDate(2026, 12, 14);
    QTest::newRow("abbreviation") << "1 sept 2001" << QDate(2001, 9, 1);
    QTest::newRow("month first") << "Dec 14 2026" << QDate(2026, 12, 14);
    QTest::newRow("two-digit year 49") << "1/1/49" << QDate(2049, 1, 1);
    QTest::newRow("two-digit year 50") << "1/1/50" << QDate(1950, 1, 1);
    QTest::newRow("two-digit year 00") << "29/2/00" << QDate(2000, 2, 29);
    QTest::newRow("two-digit year 99") << "31-Dec-99" << QDate(1999, 12, 31);
    QTest::newRow("eight digits") << "14122026" << QDate(2026, 12, 14);
    QTest::newRow("six digits") << "030448" << QDate(2048, 4, 3);
    QTest::newRow("leap day") << "29/02/2024" << QDate(2024, 2, 29);
}

void TestTypedDate::reads()
{
    QFETCH(QString, typed);
    QFETCH(QDate, date);
    const TypedDate r = ReadTypedDate(typed);
    QCOMPARE(int(r.status), int(TypedDate::Status::Date));
    QCOMPARE(r.date, date);
}

void TestTypedDate::refuses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such day") << "31/2/2026" << "\"31/2/2026\" is not a date: February 2026 has no day 31.";
    QTest::newRow("not a leap year") << "29-02-2025" << "February 2025 has no day 29.";
    QTest::newRow("no year 25 is a leap year") << "29.2.25" << "February 2025 has no day 29.";
    QTest::newRow("day zero") << "0/1/2026" << "January 2026 has no day 0.";
    QTest::newRow("month 13") << "1/13/2026" << "the month must be a number from 1 to 12";
    QTest::newRow("unknown month") << "1 Foo 2026" << "\"Foo\" is not a month.";
    QTest::newRow("two parts") << "14/12" << "a date needs a day, a month and a year";
    QTest::newRow("three-digit year") << "1/1/202" << "the year must have two or four digits";
    QTest::newRow("other characters") << "14#12#2026" << "holds characters that are not part of a date";
    QTest::newRow("seven digits") << "1412202" << "a date needs a day, a month and a year";
    QTest::newRow("words") << "yesterday" << "a date needs a day, a month and a year";
}

void TestTypedDate::refuses()
{
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    const TypedDate r = ReadTypedDate(typed);
    QCOMPARE(int(r.status), int(TypedDate::Status::Invalid));
    QVERIFY2(r.problem.contains(reason), qPrintable(r.problem));
    QVERIFY(!r.date.isValid());
    QCOMPARE(int(ReadTypedDate("   ").status), int(TypedDate::Status::Empty));
    // A box of past dates refuses the same texts.
    QCOMPARE(int(ReadTypedDate(typed, TwoDigitYears::NotAfterToday, QDate(2026, 12, 17)).status),
             int(TypedDate::Status::Invalid));
}

// The same typed forms in a box of any dates and in a box of past dates (a
// date of birth), on a fixed "today".
void TestTypedDate::twoDigitYears_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("anyDate");  // 1950..2049
    QTest::addColumn<QDate>("pastDate"); // latest not after today
    const QDate today(2026, 12, 17);
    QTest::newRow("48: 2048, or 1948 in the past") << "03.04.48" << today << QDate(2048, 4, 3) << QDate(1948, 4, 3);
    QTest::newRow("25: earlier this century") << "01.02.25" << today << QDate(2025, 2, 1) << QDate(2025, 2, 1);
    QTest::newRow("25 before that day of 2025") << "01.02.25" << QDate(2025, 1, 15) << QDate(2025, 2, 1)
                                                << QDate(1925, 2, 1);
    QTest::newRow("today itself") << "17.12.26" << today << QDate(2026, 12, 17) << QDate(2026, 12, 17);
    QTest::newRow("tomorrow of this year") << "18.12.26" << today << QDate(2026, 12, 18) << QDate(1926, 12, 18);
    QTest::newRow("next year's digits") << "1/1/27" << today << QDate(2027, 1, 1) << QDate(1927, 1, 1);
    QTest::newRow("49") << "1/1/49" << today << QDate(2049, 1, 1) << QDate(1949, 1, 1);
    QTest::newRow("50") << "1/1/50" << today << QDate(1950, 1, 1) << QDate(1950, 1, 1);
    QTest::newRow("99") << "31-Dec-99" << today << QDate(1999, 12, 31) << QDate(1999, 12, 31);
    QTest::newRow("00") << "1/1/00" << today << QDate(2000, 1, 1) << QDate(2000, 1, 1);
    QTest::newRow("six digits") << "030448" << today << QDate(2048, 4, 3) << QDate(1948, 4, 3);
    QTest::newRow("month name") << "3 Apr 48" << today << QDate(2048, 4, 3) << QDate(1948, 4, 3);
    QTest::newRow("leap day of 2000, not 1900") << "29/2/00" << today << QDate(2000, 2, 29) << QDate(2000, 2, 29);
    QTest::newRow("leap day 2004 before it came") << "29/2/04" << QDate(2003, 6, 1) << QDate(2004, 2, 29)
                                                  << QDate(1904, 2, 29);
    QTest::newRow("four digits are kept") << "3/4/2048" << today << QDate(2048, 4, 3) << QDate(2048, 4, 3);
    QTest::newRow("a new century") << "31.12.99" << QDate(2101, 3, 1) << QDate(1999, 12, 31) << QDate(2099, 12, 31);
}

void TestTypedDate::twoDigitYears()
{
    QFETCH(QString, typed);
    QFETCH(QDate, today);
    QFETCH(QDate, anyDate);
    QFETCH(QDate, pastDate);
    const TypedDate any = ReadTypedDate(typed, TwoDigitYears::Window1950, today);
    QCOMPARE(int(any.status), int(TypedDate::Status::Date));
    QCOMPARE(any.date, anyDate);
    const TypedDate past = ReadTypedDate(typed, TwoDigitYears::NotAfterToday, today);
    QCOMPARE(int(past.status), int(TypedDate::Status::Date));
    QCOMPARE(past.date, pastDate);
}

QTEST_MAIN(TestTypedDate)
#include "tst_typed_date.moc"
