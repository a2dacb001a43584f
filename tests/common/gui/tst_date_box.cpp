// The date box driven with keys as people type: dates read when the box is
// left, impossible dates refused with the focus kept, an empty box left with
// Tab, no date reachable that nobody chose, the calendar's start; the
// date-range frame filled and kept in order without announcing it.

#include "TestSupport.h"

#include "common/gui/DateBox.h"
#include "common/gui/TdateFrame.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// A shown window holding the date box above a plain line edit, so that Tab has somewhere to go and
// next->hasFocus() tells whether the box let the user out. Each test function builds its own, so
// no date, message or focus carries over from one data row to the next. The widgets are children
// of window, which deletes them.
struct Fixture {
    Fixture()
    {
        auto *v = new QVBoxLayout(&window);
        box = new DateBox(&window);
        // This format has no leading zeros, which is why 01-02-03 comes back as 1/2/2003 in the
        // typed-date rows.
        box->setDisplayFormat("d/M/yyyy");
        // The refusal message quotes these two limits in the display format, so a change here must
        // be matched in impossibleDateKeepsTheFocus.
        box->setDateRange(QDate(1900, 1, 1), QDate(2030, 12, 31));
        next = new QLineEdit(&window);
        v->addWidget(box);
        v->addWidget(next);
        window.show();
        // hasFocus() is true only inside the active window, so without this the focus checks would
        // fail.
        QApplication::setActiveWindow(&window);
        box->setFocus();
    }
    // Types the text into the box (after emptying it) and presses Tab.
    void typeAndTab(const QString &text)
    {
        // The focus may be on next after an earlier call, so it is fetched back first. Selecting
        // all and pressing Delete means an empty text leaves the box truly empty before Tab.
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(box->lineEdit(), text);
        QTest::keyClick(box->lineEdit(), Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    // Collects the messages raised during a test instead of leaving a box open. Declared before
    // window, it is destroyed after it.
    RecordingMessages messages;
    QWidget window;
    DateBox *box;
    QLineEdit *next;
};
} // namespace

// Each private slot is run as a test, and a slot ending in _data supplies the rows for the slot of
// the same name. The class sits in a .cpp file with Q_OBJECT, so the .moc include at the end is
// needed.
class TestDateBox : public QObject {
    Q_OBJECT
private slots:
    void typedDatesAreRead_data();
    void typedDatesAreRead();
    void impossibleDateKeepsTheFocus();
    void emptyBoxIsLeftWithTab();
    void noDateNobodyChose();
    void calendarStartsAtTodayOrTheDate();
    void frameIsFilledQuietly();
    void frameKeepsToNotBeforeFrom_data();
    void frameKeepsToNotBeforeFrom();
};

void TestDateBox::typedDatesAreRead_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("shown");
    QTest::newRow("slashes") << "14/12/2026" << QDate(2026, 12, 14) << "14/12/2026";
    QTest::newRow("birth date") << "3/4/1948" << QDate(1948, 4, 3) << "3/4/1948";
    // Day comes before month: 3.4.28 is 3 April 2028. Together with the next row this fixes that
    // 28 falls in this century and 50 in the last.
    QTest::newRow("dots, two-digit year") << "3.4.28" << QDate(2028, 4, 3) << "3/4/2028";
    QTest::newRow("two-digit year 50 is 1950") << "3.4.50" << QDate(1950, 4, 3) << "3/4/1950";
    QTest::newRow("blanks, month name") << "14 Dec 1999" << QDate(1999, 12, 14) << "14/12/1999";
    QTest::newRow("dashes") << "01-02-03" << QDate(2003, 2, 1) << "1/2/2003";
}

void TestDateBox::typedDatesAreRead()
{
    QFETCH(QString, typed);
    QFETCH(QDate, date);
    QFETCH(QString, shown);
    Fixture f;
    QSignalSpy edited(f.box, &DateBox::dateEdited);
    f.typeAndTab(typed);
    QCOMPARE(f.box->date(), date);
    QCOMPARE(f.box->lineEdit()->text(), shown);
    // However many keys were pressed, the date is announced once: the ten keys of 14/12/2026 give
    // one dateEdited.
    QCOMPARE(edited.count(), 1);
    QVERIFY(f.next->hasFocus());
    QVERIFY(f.messages.shown.isEmpty());
}

void TestDateBox::impossibleDateKeepsTheFocus()
{
    Fixture f;
    // A valid date is set first so that a refusal can be told from a cleared box: the old date
    // must survive. It is set before the spy exists, so the spy counts only what the keys cause.
    f.box->setDate(QDate(2020, 5, 6));
    QSignalSpy edited(f.box, &DateBox::dateEdited);
    f.typeAndTab("31/2/2026");
    QCOMPARE(f.messages.shown.size(), 1);
    QVERIFY2(f.messages.texts().first().contains("February 2026 has no day 31"), qPrintable(f.messages.texts().first()));
    QVERIFY(f.box->lineEdit()->hasFocus());
    QCOMPARE(f.box->lineEdit()->text(), QString("31/2/2026")); // kept for correcting
    QCOMPARE(f.box->date(), QDate(2020, 5, 6));
    // Leaving again without correcting it is refused again, not dropped.
    QTest::keyClick(f.box->lineEdit(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    QCOMPARE(f.messages.shown.size(), 2);
    QVERIFY(f.box->lineEdit()->hasFocus());
    // Outside the range: refused with the range.
    f.typeAndTab("1/1/1850");
    // Messages add up over the test, so the newest one is read with last().
    QVERIFY(f.messages.texts().last().contains("from 1/1/1900 to 31/12/2030"));
    // None of the three refusals so far may have announced a date.
    QCOMPARE(edited.count(), 0);
    f.typeAndTab("28/2/2026");
    QCOMPARE(f.box->date(), QDate(2026, 2, 28));
    QVERIFY(f.next->hasFocus());
}

void TestDateBox::emptyBoxIsLeftWithTab()
{
    Fixture f;
    QTest::keyClick(f.box->lineEdit(), Qt::Key_Tab);
    QVERIFY(f.next->hasFocus());
    QVERIFY(f.messages.shown.isEmpty());
    // Emptying a box with a date clears the date and says so.
    f.box->setDate(QDate(2021, 3, 4));
    QSignalSpy edited(f.box, &DateBox::dateEdited);
    f.typeAndTab("");
    QVERIFY(!f.box->date().isValid());
    QCOMPARE(edited.count(), 1);
    // The signal carries the new date as its first argument; an invalid QDate there means the box
    // was cleared.
    QVERIFY(!edited.first().first().toDate().isValid());
    QVERIFY(f.next->hasFocus());
    // Shift+Tab goes back.
    QTest::keyClick(f.next, Qt::Key_Backtab);
    QVERIFY(f.box->lineEdit()->hasFocus());
}

void TestDateBox::noDateNobodyChose()
{
    Fixture f;
    // These keys step the value in Qt's own date editors, where they could turn an empty box into
    // a date by accident. Here they must leave both the date and the text empty.
    for (Qt::Key k : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown})
        QTest::keyClick(f.box->lineEdit(), k);
    QTest::keyClick(f.box->lineEdit(), Qt::Key_Tab);
    QVERIFY(!f.box->date().isValid());
    QCOMPARE(f.box->lineEdit()->text(), QString());
}

void TestDateBox::calendarStartsAtTodayOrTheDate()
{
    Fixture f;
    // The calendar start becomes the earliest day on offer, not the page shown: with no date in
    // the box the calendar opens at the current month.
    f.box->setCalendarStart(QDate(2000, 1, 1));
    QTest::keyClick(f.box->lineEdit(), Qt::Key_Down, Qt::AltModifier);
    QCalendarWidget *cal = f.box->calendar();
    QVERIFY(cal && cal->isVisible());
    QCOMPARE(cal->yearShown(), QDate::currentDate().year());
    QCOMPARE(cal->monthShown(), QDate::currentDate().month());
    QCOMPARE(cal->minimumDate(), QDate(2000, 1, 1));
    QVERIFY(!f.box->date().isValid()); // opening chose nothing
    // Picking a day sets it.
    emit cal->clicked(QDate(2005, 6, 7));
    QCOMPARE(f.box->date(), QDate(2005, 6, 7));
    QVERIFY(!cal->isVisible());
    // The box now has a date, so the calendar opens at June 2005 instead of today. The pointer
    // from the first opening is used again, so the calendar widget must outlive being hidden.
    f.box->showCalendar();
    QCOMPARE(cal->yearShown(), 2005);
    QCOMPARE(cal->monthShown(), 6);
    f.box->hideCalendar();
}

// Windows requery or redraw on each change of a box: filling the frame must
// not announce the two dates one by one.
void TestDateBox::frameIsFilledQuietly()
{
    TdateFrame frame;
    // dateChanged also fires when code calls setDate, as the end of this test shows, so a count of
    // zero after setRange means the frame held it back.
    QSignalSpy fromChanged(frame.edtFromDate, &DateBox::dateChanged);
    QSignalSpy toChanged(frame.edtToDate, &DateBox::dateChanged);
    frame.setRange(QDate(2003, 2, 1), QDate(2004, 5, 31));
    QCOMPARE(frame.edtFromDate->date(), QDate(2003, 2, 1));
    QCOMPARE(frame.edtToDate->date(), QDate(2004, 5, 31));
    QCOMPARE(frame.edtFromDate->lineEdit()->text(), QStringLiteral("01-Feb-2003"));
    QCOMPARE(frame.edtToDate->lineEdit()->text(), QStringLiteral("31-May-2004"));
    QCOMPARE(fromChanged.count() + toChanged.count(), 0);
    // The boxes still announce what the user changes.
    frame.edtFromDate->setDate(QDate(2003, 3, 1));
    QCOMPARE(fromChanged.count(), 1);
}

void TestDateBox::frameKeepsToNotBeforeFrom_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QDate>("kept");
    QTest::addColumn<bool>("moved");
    QTest::newRow("to before from") << QDate(2005, 6, 7) << QDate(2005, 6, 6) << QDate(2005, 6, 7) << true;
    // Whole dates are compared: 31 December 2004 is one day before 1 January 2005, although its
    // day and month are the larger numbers.
    QTest::newRow("a year before") << QDate(2005, 1, 1) << QDate(2004, 12, 31) << QDate(2005, 1, 1) << true;
    // The same day counts as in order, so nothing is moved and false is returned.
    QTest::newRow("the same day") << QDate(2005, 6, 7) << QDate(2005, 6, 7) << QDate(2005, 6, 7) << false;
    QTest::newRow("in order") << QDate(2005, 6, 7) << QDate(2006, 1, 2) << QDate(2006, 1, 2) << false;
}

void TestDateBox::frameKeepsToNotBeforeFrom()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QDate, kept);
    QFETCH(bool, moved);
    TdateFrame frame;
    frame.setRange(from, to);
    // Attached after setRange, so it sees only the correction. That has to be silent too; the
    // caller learns of it from the returned bool.
    QSignalSpy toChanged(frame.edtToDate, &DateBox::dateChanged);
    QCOMPARE(frame.keepToNotBeforeFrom(), moved);
    QCOMPARE(frame.edtFromDate->date(), from);
    QCOMPARE(frame.edtToDate->date(), kept);
    // The C locale gives English month names whatever the machine's language.
    QCOMPARE(frame.edtToDate->lineEdit()->text(), QLocale::c().toString(kept, QStringLiteral("dd-MMM-yyyy")));
    QCOMPARE(toChanged.count(), 0);
}

QTEST_MAIN(TestDateBox)
#include "tst_date_box.moc"
