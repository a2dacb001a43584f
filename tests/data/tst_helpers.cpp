// Shared helpers: age in days, percentages, short dates, condition tidying,
// the message routines and the lost-connection rule.

#include "TestSupport.h"

#include "data/sharedTables.h"

#include "data/Dataset.h"

#include <QFile>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

// QtTest runs these private slots in order of declaration, and each slot named with _data fills
// the table that its partner then reads row by row through QFETCH. The arithmetic, date and
// condition helpers are plain calls compared with a table. The message and lost-connection tests
// instead act on state that outlives a call: a RecordingMessages object takes the place of the
// user, and the lost-connection database and the closing flag are set through free functions. A
// test that sets either of these puts it back at its end, because later slots start from the
// cleared state.
class TestHelpers : public QObject {
    Q_OBJECT
private slots:
    void ageInDays_data();
    void ageInDays();
    void percent_data();
    void percent();
    void formatShortDate_data();
    void formatShortDate();
    void localeDatesAndTimes_data();
    void localeDatesAndTimes();
    void formatShortDateParts_data();
    void formatShortDateParts();
    void daysInMonth_data();
    void daysInMonth();
    void conditionTidying_data();
    void conditionTidying();
    void questionsPreselectNegativeAndAnswer();
    void inputTextTrimsOrEmpties();
    void discardChangesQuestion();
    void databaseErrorNotLostIsShownUnchanged();
    void lostConnectionEndsWhenProbeFails();
    void lostConnectionClassButAliveIsExplained();
    void eventDateRangeClamps();
    void fileInUse();
};

// An empty error column means that the row must succeed; otherwise it holds a piece of the message
// to expect, and days is not used as a result. The month rows agree with 365/12 days a month and
// the fraction dropped: 5 months are 152.08, so 152, and 11 months are 334.58, so 334, not 335.
// Units are accepted as a letter in either case or as a word.
void TestHelpers::ageInDays_data()
{
    QTest::addColumn<int>("age");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("error");
    QTest::newRow("5 months") << 5 << "months" << 152 << "";
    QTest::newRow("2 y") << 2 << "y" << 730 << "";
    QTest::newRow("0 D") << 0 << "D" << 0 << "";
    QTest::newRow("11 M") << 11 << "M" << 334 << "";
    QTest::newRow("negative") << -1 << "Y" << 0 << "Negative age found in age calculation";
    QTest::newRow("weeks") << 3 << "W" << 0 << "Invalid age type for age calculation";
    QTest::newRow("empty unit") << 3 << "" << 0 << "age type";
}

void TestHelpers::ageInDays()
{
    QFETCH(int, age);
    QFETCH(QString, unit);
    QFETCH(int, days);
    QFETCH(QString, error);
    try {
        QCOMPARE(AgeInDays(age, unit), days);
        QCOMPARE(AgeInDaysText(QString::number(age), unit), QString::number(days));
        // Reached when nothing was thrown, so a row that names an error fails here even if the
        // days happened to match.
        QVERIFY(error.isEmpty());
    } catch (const AppError &e) {
        // The test for an empty error is needed because every string contains the empty one:
        // without it an unexpected exception in a success row would pass.
        QVERIFY2(!error.isEmpty() && e.message().contains(error), qPrintable(e.message()));
    }
}

void TestHelpers::percent_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("whole");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("fails");
    QTest::newRow("1/3") << 1 << 3 << 33 << false;
    // 2/3 is 66.67 percent and must give 67, so the result is rounded to the nearest whole number,
    // not cut off.
    QTest::newRow("2/3") << 2 << 3 << 67 << false;
    QTest::newRow("1/2") << 1 << 2 << 50 << false;
    QTest::newRow("0/7") << 0 << 7 << 0 << false;
    QTest::newRow("whole 0") << 1 << 0 << 0 << true;
    // 30000000 times 100 is 3,000,000,000, above the largest 32-bit int of 2,147,483,647; the call
    // must throw instead of returning a wrapped number.
    QTest::newRow("overflow") << 30000000 << 7 << 0 << true;
}

void TestHelpers::percent()
{
    QFETCH(int, part);
    QFETCH(int, whole);
    QFETCH(int, expected);
    QFETCH(bool, fails);
    // The expected column has no meaning in a failing row, so the test ends before the comparison.
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(AppError, Percent(part, whole));
        return;
    }
    QCOMPARE(Percent(part, whole), expected);
}

void TestHelpers::formatShortDate_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("sep");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    const QDate d(2007, 3, 5);
    QTest::newRow("dd/MM/yyyy") << "dd/MM/yyyy" << "/" << d << "05/03/2007";
    // With yy the year is its last two digits without a leading zero, so 2007 gives 7 and 2012
    // gives 12. QDate::toString would write 07, so these rows cannot be checked against Qt's own
    // formatting.
    QTest::newRow("d/M/yy") << "d/M/yy" << "/" << d << "5/3/7";
    QTest::newRow("M/d/yy") << "M/d/yy" << "/" << d << "3/05/7";
    QTest::newRow("dd.MM.yy") << "dd.MM.yy" << "." << d << "05.03.7";
    QTest::newRow("yyyy-MM-dd") << "yyyy-MM-dd" << "-" << d << "2007-03-05";
    QTest::newRow("yy-MM-dd") << "yy-MM-dd" << "-" << QDate(2012, 11, 30) << "12-11-30";
}

void TestHelpers::formatShortDate()
{
    QFETCH(QString, format);
    QFETCH(QString, sep);
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    // The separator is a string in the table but one character in the call; a row with an empty
    // one would make at(0) read out of range.
    QCOMPARE(FormatShortDate(date, format, sep.at(0)), expected);
}

void TestHelpers::localeDatesAndTimes_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    // The C locale has no formats of its own: the program's day-month-year
    // and a 24-hour clock, never "14 12 26".
    QTest::newRow("C") << QLocale::c() << "14-Dec-2026" << "15:07:09";
    QTest::newRow("en_GB") << QLocale("en_GB") << "14/12/2026" << "15:07:09";
    QTest::newRow("de_DE") << QLocale("de_DE") << "14.12.26" << "15:07:09";
}

void TestHelpers::localeDatesAndTimes()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QCOMPARE(FormatShortDate(QDate(2026, 12, 14), locale), date);
    // A locale without usable formats gets its time written by the C locale, while the format
    // string is still asked for with the locale under test.
    const QLocale timeLocale = LocaleHasUsableFormats(locale) ? locale : QLocale::c();
    QCOMPARE(timeLocale.toString(QTime(15, 7, 9), ShortTimeFormatWithSeconds(locale)), time);
}

// Two-digit years get a century: 7 becomes 2007, 89 becomes 2089 and 95 becomes 1995, so the
// switch lies above 89 and no later than 95. Parts that form no real date, such as 30 February,
// give 1 January 2000 instead of an invalid date.
void TestHelpers::formatShortDateParts_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("d");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("7,3,5") << 7 << 3 << 5 << QDate(2007, 3, 5);
    QTest::newRow("95,1,1") << 95 << 1 << 1 << QDate(1995, 1, 1);
    QTest::newRow("89,12,31") << 89 << 12 << 31 << QDate(2089, 12, 31);
    QTest::newRow("invalid 2005-02-30") << 2005 << 2 << 30 << QDate(2000, 1, 1);
}

void TestHelpers::formatShortDateParts()
{
    QFETCH(int, y);
    QFETCH(int, m);
    QFETCH(int, d);
    QFETCH(QDate, expected);
    QCOMPARE(ShortDatePartsDate(y, m, d), expected);
    // The text form must agree with the date form, also for the fallback: 2005, 2, 30 reads
    // 01/01/2000.
    QCOMPARE(FormatShortDateParts(y, m, d, "dd/MM/yyyy", '/'), expected.toString("dd/MM/yyyy"));
}

void TestHelpers::daysInMonth_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("days");
    QTest::newRow("January") << 2023 << 1 << 31;
    QTest::newRow("April") << 2023 << 4 << 30;
    QTest::newRow("February leap") << 2024 << 2 << 29;
    // 1900 is divisible by 100 but not by 400, so it is no leap year; 2000 is divisible by 400 and
    // has 29 days in February.
    QTest::newRow("February 1900") << 1900 << 2 << 28;
    QTest::newRow("February 2000") << 2000 << 2 << 29;
}

void TestHelpers::daysInMonth()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, days);
    QCOMPARE(DaysInMonth(year, month), days);
}

// Both functions get the same input. The trimmed text loses its outer spaces and one trailing
// comma; the tidy text also loses trailing AND and OR words and gets one space on each side, so
// that it can be joined to other SQL.
void TestHelpers::conditionTidying_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("trimmed");
    QTest::addColumn<QString>("tidy");
    QTest::newRow("trailing comma") << "  a, b, " << "a, b" << " a, b ";
    QTest::newRow("trailing OR") << "x = 1 OR " << "x = 1 OR" << " x = 1 ";
    QTest::newRow("trailing and lower case") << "x = 1 and" << "x = 1 and" << " x = 1 ";
    // The words come off one after the other: first OR, then the AND that it uncovers, while the
    // AND between the two tests stays.
    QTest::newRow("OR then AND") << "x = 1 AND y = 2 AND OR" << "x = 1 AND y = 2 AND OR" << " x = 1 AND y = 2 ";
    QTest::newRow("one comma only") << "a,," << "a," << " a, ";
    // Empty input stays empty and gets no padding spaces.
    QTest::newRow("empty") << "" << "" << "";
}

void TestHelpers::conditionTidying()
{
    QFETCH(QString, input);
    QFETCH(QString, trimmed);
    QFETCH(QString, tidy);
    QCOMPARE(TrimTrailingComma(input), trimmed);
    QCOMPARE(TidyCondition(input), tidy);
}

void TestHelpers::questionsPreselectNegativeAndAnswer()
{
    // While this object lives it records each message and answers from its queue; with the queue
    // empty, a question gets its default button.
    RecordingMessages m;
    QVERIFY(!Confirm("Delete?"));           // default answer: the negative button
    QCOMPARE(m.shown.last().defaultButton, int(MsgNo));
    QCOMPARE(m.shown.last().title, QString("Tolvane"));
    // The second argument turns the Yes/No question into OK/Cancel, and the negative button is
    // still the default.
    QVERIFY(!Confirm("Go?", true));
    QCOMPARE(m.shown.last().buttons, int(MsgOk | MsgCancel));
    QCOMPARE(m.shown.last().defaultButton, int(MsgCancel));
    // Answers are used up in order, so the second has to be OK: it goes to the OK/Cancel question.
    m.answers = {MsgYes, MsgOk, MsgYes};
    QVERIFY(Confirm("Delete?"));
    QVERIFY(Confirm("Go?", true));
    QVERIFY(ConfirmWarning("Really?"));
    QCOMPARE(m.shown.last().icon, MsgIcon::Warning);
    ShowError("Boom");
    QCOMPARE(m.shown.last().icon, MsgIcon::Error);
}

// The text goes in as the old value and comes back as the answer. Cancel empties it instead of
// leaving the old value, so a caller that wants to keep that must hold a copy.
void TestHelpers::inputTextTrimsOrEmpties()
{
    RecordingMessages m;
    QString text = "old";
    m.inputAnswers = {"  typed value  "};
    QVERIFY(InputText("Caption", "Prompt:", text));
    QCOMPARE(text, QString("typed value"));
    text = "old";
    QVERIFY(!InputText("Caption", "Prompt:", text)); // no answer queued: Cancel
    QCOMPARE(text, QString());
}

void TestHelpers::discardChangesQuestion()
{
    RecordingMessages m;
    // With no answer queued the question is declined and the close action becomes None, which
    // keeps the form open; after Yes the action passed in comes back unchanged.
    QCOMPARE(ConfirmDiscardChanges(CloseAction::Free), CloseAction::None);
    QCOMPARE(m.shown.last().text, QString("Record Not Saved.\rDiscard changes?"));
    m.answers = {MsgYes};
    QCOMPARE(ConfirmDiscardChanges(CloseAction::Free), CloseAction::Free);
}

void TestHelpers::databaseErrorNotLostIsShownUnchanged()
{
    RecordingMessages m;
    // False tells the caller that the program goes on; the message is shown once, with nothing
    // added to its text.
    QVERIFY(!HandleDatabaseError(DbError("Key violation: Product.GenericName", 2067)));
    QCOMPARE(m.texts(), QStringList({"Key violation: Product.GenericName"}));
    QVERIFY(!ApplicationClosing());
}

void TestHelpers::lostConnectionEndsWhenProbeFails()
{
    SKIP_ON_SERVER("a database file taken away");
    RecordingMessages m;
    TempDatabase t;
    // The handler probes this database when an error looks like a lost connection. It is held by
    // pointer, so it has to be cleared before t goes out of scope.
    SetLostConnectionDatabase(&t.db);
    QVERIFY(QFile::remove(t.path())); // the database file vanished
    QVERIFY(HandleDatabaseError(DbError("disk I/O error", 10)));
    QCOMPARE(m.texts(), QStringList({"Program lost connection to database. Program closing."}));
    QVERIFY(ApplicationClosing());
    // The closing flag belongs to the whole process, and the next test expects it to be unset.
    SetApplicationClosing(false);
    SetLostConnectionDatabase(nullptr);
}

void TestHelpers::lostConnectionClassButAliveIsExplained()
{
    RecordingMessages m;
    TempDatabase t;
    SetLostConnectionDatabase(&t.db);
    // The same error as in the test before, but the file is still there: the result of the probe
    // decides, not the error code.
    QVERIFY(!HandleDatabaseError(DbError("disk I/O error", 10)));
    // The program goes on, and the user learns what failed.
    QCOMPARE(m.shown.size(), 1);
    QVERIFY2(m.texts().first().contains("could not be read or written"), qPrintable(m.texts().first()));
    QVERIFY(!ApplicationClosing());
    SetLostConnectionDatabase(nullptr);
}

void TestHelpers::eventDateRangeClamps()
{
    TempDatabase t;
    QDate first, last;
    EventDateRange(t.db, first, last);
    // With no incidents both ends of the range are today.
    QCOMPARE(first, QDate::currentDate());
    QCOMPARE(last, QDate::currentDate());
    // One date lies before 2000 and one 40 days ahead; they must come back as 1 January 2000 and
    // today.
    t.db.execBatch(QString("INSERT INTO Mederr (EventDate, HospitalNo) VALUES ('1998-05-01', 0), ('2004-07-09', 1), ('%1', 0)")
                       .arg(QDate::currentDate().addDays(40).toString("yyyy-MM-dd")));
    EventDateRange(t.db, first, last);
    QCOMPARE(first, QDate(2000, 1, 1));
    QCOMPARE(last, QDate::currentDate());
    // Leaves only the incident of 2004-07-09, which belongs to hospital 1; it is the last date
    // below, so the range is not limited to hospital 0.
    t.db.execBatch("DELETE FROM Mederr WHERE EventDate < '2000-01-01' OR EventDate > '2005-01-01'");
    // The incident without a date must not affect either end.
    t.db.execBatch("INSERT INTO Mederr (EventDate, HospitalNo) VALUES ('2003-02-03', 0), (NULL, 0)");
    EventDateRange(t.db, first, last);
    QCOMPARE(first, QDate(2003, 2, 3));
    QCOMPARE(last, QDate(2004, 7, 9));
    // A read-only database of an older release lacks the index that the
    // range is read from: the same dates from the table.
    t.db.execBatch(QStringLiteral("DROP INDEX %1").arg(QLatin1String(kMederrDescriptionsIndex)));
    // Cleared so that the results of the previous call cannot pass for new ones.
    first = last = QDate();
    EventDateRange(t.db, first, last);
    QCOMPARE(first, QDate(2003, 2, 3));
    QCOMPARE(last, QDate(2004, 7, 9));
}

void TestHelpers::fileInUse()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.pdf");
    QVERIFY(!FileInUse(path)); // no such file
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is written and closed first, so that no handle of this test is left open when it is
    // asked about again.
    f.write("x");
    f.close();
    QVERIFY(!FileInUse(path));
}

// Runs without a GUI application, so no real dialog can open here. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
