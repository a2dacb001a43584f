// The audit trail of a period and of one incident against a hand-made
// history: the value before each change taken from the field's previous row
// (also when that row lies before the period), the initial-data rows never
// listed as changes, both ends of the period included, incident and
// analyzer fields kept apart; then the trail written as CSV, .xls and .xlsx
// and read back cell by cell by independent readers.

#include "SheetReadBack.h"
#include "TestSupport.h"

#include "data/Database.h"
#include "data/UGlobal.h"
#include "exchange/core/UExcelTools.h"
#include "revisions/core/AuditTrail.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

struct Change {
    int no;
    const char *table;
    const char *field;
    const char *user;
    const char *date;
    QString value;
};

const QString kOutcomeB = "B - NO HARM\rAn error occurred but did not reach the patient";
const QString kOutcomeC = "C - NO HARM\rReached the patient, no harm";
const QString kOutcomeE = "E - HARM\rTemporary harm";
const QString kHostile = "O'Brien said \"stop\", then left;\nline two";

// The history of incidents 5, 6 and 7. Incident 5 has the same field name in
// both tables (the analyzer's IssueA and the incident's IssueA).
const QVector<Change> kHistory = {
    {5, "Mederr", "Outcome", "anna", "1984-01-01 00:00:00", kOutcomeB},
    {5, "Mederr", "Outcome", "anna", "2026-03-10 09:15:00", kOutcomeC},
    {5, "Mederr", "Outcome", "bert", "2026-05-02 17:40:05", kOutcomeE},
    {5, "AQData", "IssueA", "bert", "1984-01-01 00:00:00", "0"},
    {5, "AQData", "IssueA", "bert", "2026-04-15 08:00:00", "1"},
    {5, "Mederr", "IssueA", "anna", "1984-01-01 00:00:00", "No"},
    {5, "Mederr", "IssueA", "anna", "2026-04-15 08:00:00", "Yes"},
    {6, "Mederr", "ErrorDescription", "carl", "1984-01-01 00:00:00", ""},
    {6, "Mederr", "ErrorDescription", "carl", "2026-04-01 00:00:00", kHostile},
    {7, "Mederr", "Severity", "anna", "1984-01-01 00:00:00", "NO HARM"},
    {7, "Mederr", "Severity", "anna", "2026-05-31 23:59:59", "HARM"},
    {7, "Mederr", "Severity", "anna", "2026-06-01 00:00:00", "DEATH"},
};

struct Fixture {
    Fixture()
    {
        for (const Change &c : kHistory) {
            Query q(t.db, "INSERT INTO RevisionHistory (IncidenceNo, ChangeDate, FieldName, UserId, OldValue, ChangeTable) "
                          "VALUES (:no, :date, :field, :user, :value, :table)");
            q.bind(":no", c.no);
            q.bind(":date", QString(c.date));
            q.bind(":field", QString(c.field));
            q.bind(":user", QString(c.user));
            q.bind(":value", c.value);
            q.bind(":table", QString(c.table));
            q.exec();
        }
    }
    TempDatabase t;
};

// incident, table, field, user, date as shown, old, new
using Expected = QList<QStringList>;

Expected asTable(const QVector<AuditRow> &rows)
{
    Expected out;
    for (const AuditRow &r : rows)
        out << QStringList{QString::number(r.incidenceNo), r.changeTable, r.fieldName, r.userId,
                           r.changeDate.toString("yyyy-MM-dd hh:mm:ss"), r.oldValue, r.newValue};
    return out;
}

} // namespace

class TestAuditTrail : public QObject {
    Q_OBJECT
private slots:
    void period_data();
    void period();
    void oneIncident();
    void writtenAndReadBack_data();
    void writtenAndReadBack();
    void unknownExtensionWritesNothing();
};

void TestAuditTrail::period_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<Expected>("expected");
    // April: the values before lie in March and in the initial-data rows.
    QTest::newRow("April") << QDate(2026, 4, 1) << QDate(2026, 4, 30)
                           << Expected{{"6", "Mederr", "ErrorDescription", "carl", "2026-04-01 00:00:00", "", kHostile},
                                       {"5", "AQData", "IssueA", "bert", "2026-04-15 08:00:00", "0", "1"},
                                       {"5", "Mederr", "IssueA", "anna", "2026-04-15 08:00:00", "No", "Yes"}};
    // May: the last second of the last day counts, the next day's change not.
    QTest::newRow("May, both ends") << QDate(2026, 5, 2) << QDate(2026, 5, 31)
                                    << Expected{{"5", "Mederr", "Outcome", "bert", "2026-05-02 17:40:05", kOutcomeC, kOutcomeE},
                                                {"7", "Mederr", "Severity", "anna", "2026-05-31 23:59:59", "NO HARM", "HARM"}};
    QTest::newRow("March to June, one field twice")
        << QDate(2026, 3, 1) << QDate(2026, 6, 30)
        << Expected{{"5", "Mederr", "Outcome", "anna", "2026-03-10 09:15:00", kOutcomeB, kOutcomeC},
                    {"6", "Mederr", "ErrorDescription", "carl", "2026-04-01 00:00:00", "", kHostile},
                    {"5", "AQData", "IssueA", "bert", "2026-04-15 08:00:00", "0", "1"},
                    {"5", "Mederr", "IssueA", "anna", "2026-04-15 08:00:00", "No", "Yes"},
                    {"5", "Mederr", "Outcome", "bert", "2026-05-02 17:40:05", kOutcomeC, kOutcomeE},
                    {"7", "Mederr", "Severity", "anna", "2026-05-31 23:59:59", "NO HARM", "HARM"},
                    {"7", "Mederr", "Severity", "anna", "2026-06-01 00:00:00", "HARM", "DEATH"}};
    // The initial-data rows are values before, never changes.
    QTest::newRow("the initial-data day") << QDate(1984, 1, 1) << QDate(1984, 1, 1) << Expected{};
    QTest::newRow("a period without changes") << QDate(2025, 1, 1) << QDate(2025, 12, 31) << Expected{};
}

void TestAuditTrail::period()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(Expected, expected);
    Fixture fx;
    QCOMPARE(asTable(AuditTrailOfPeriod(fx.t.db, from, to)), expected);
}

void TestAuditTrail::oneIncident()
{
    Fixture fx;
    const Expected five = asTable(AuditTrailOfIncident(fx.t.db, 5));
    QCOMPARE(five, (Expected{{"5", "Mederr", "Outcome", "anna", "2026-03-10 09:15:00", kOutcomeB, kOutcomeC},
                             {"5", "AQData", "IssueA", "bert", "2026-04-15 08:00:00", "0", "1"},
                             {"5", "Mederr", "IssueA", "anna", "2026-04-15 08:00:00", "No", "Yes"},
                             {"5", "Mederr", "Outcome", "bert", "2026-05-02 17:40:05", kOutcomeC, kOutcomeE}}));
    QVERIFY(AuditTrailOfIncident(fx.t.db, 99).isEmpty());
}

void TestAuditTrail::writtenAndReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << "trail.csv";
    QTest::newRow("xls") << "trail.xls";
    QTest::newRow("xlsx") << "trail.XLSX";
}

void TestAuditTrail::writtenAndReadBack()
{
    QFETCH(QString, name);
    Fixture fx;
    const SheetData sheet = AuditTrailSheet(AuditTrailOfPeriod(fx.t.db, QDate(2026, 3, 1), QDate(2026, 6, 30)));
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    ExportSheet(sheet, path);
    QString error;
    const QList<QStringList> read = ReadSheetBack(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const bool csv = name.endsWith(".csv");
    QCOMPARE(read, SheetAsRead(sheet, csv));
    // What the reader saw, by hand: the titles, then the first change with
    // its two lines of outcome text split by a line feed.
    QCOMPARE(read.first(),
             (QStringList{"Incident #", "Table", "Field Name", "User", "Date Changed", "Old Value", "New Value"}));
    QCOMPARE(read.at(1), (QStringList{csv ? "5" : "#5", "Mederr", "Outcome", "anna", "10-Mar-2026  09:15:00",
                                      "B - NO HARM\nAn error occurred but did not reach the patient",
                                      "C - NO HARM\nReached the patient, no harm"}));
    QCOMPARE(read.at(2).value(6), kHostile);
    QCOMPARE(read.size(), 8);
}

void TestAuditTrail::unknownExtensionWritesNothing()
{
    Fixture fx;
    QTemporaryDir dir;
    const QString path = dir.filePath("trail.txt");
    try {
        ExportSheet(AuditTrailSheet(AuditTrailOfIncident(fx.t.db, 5)), path);
        QFAIL("a .txt file was accepted");
    } catch (const AppError &e) {
        QVERIFY(e.message().startsWith("Unrecognized file format"));
    }
    QVERIFY(!QFile::exists(path));
}

QTEST_MAIN(TestAuditTrail)
#include "tst_audit_trail.moc"
