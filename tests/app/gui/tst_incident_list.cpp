// The incident list over a database that cannot be read while the user
// scrolls: another program holding it exclusively, and damaged pages. No
// database error may leave the model; the list keeps what it has and the
// error reaches the shared handler once, after the paint that met it.

#include "TestSupport.h"

#include "app/core/IncidentListModel.h"
#include "data/DVELM.h"
#include "data/Secrets.h"
#include "data/sharedTables.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSet>
#include <QTableView>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
void addIncidents(Database &db, int count)
{
    Transaction tx(db);
    Query q(db, "INSERT INTO Mederr (IncidenceNo, PatientNo, EventDate, ErrorDescription, HospitalNo) VALUES (:n, :p, '2024-05-01', :d, 0)");
    for (int n = 1; n <= count; ++n) {
        q.reset();
        q.bindAll({{":n", n}, {":p", QString("P-%1").arg(n)}, {":d", QString(600, QChar('a' + n % 26))}});
        q.exec();
    }
    tx.commit();
}

// Paints every row of the list as a user scrolling through it would.
void scrollThrough(QTableView &view, const IncidentListModel &model)
{
    for (int r = 0; r < model.rowCount(); r += 150) {
        view.scrollTo(model.index(r, 0));
        view.viewport()->grab();
    }
}
} // namespace

class TestIncidentList : public QObject {
    Q_OBJECT
private slots:
    void everyIncidentOnceInOrder_data();
    void everyIncidentOnceInOrder();
    void serverReadsEverySortFromAnIndex();
    void placeAfterRefresh();
    void exclusiveLockWhileScrolling();
    void damagedPages();
};

void TestIncidentList::everyIncidentOnceInOrder_data()
{
    QTest::addColumn<QString>("sortBy");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<bool>("superUser");
    QTest::addColumn<QString>("quickSearch");
    QTest::newRow("number") << "IncidenceNo" << true << false << QString();
    // Three severities among 650 incidents: pages cut through long runs of
    // equal values.
    QTest::newRow("severity, many equal") << "Severity" << false << false << QString();
    QTest::newRow("patient, descending") << "PatientNo" << false << false << QString();
    // The SuperUser's list holds every hospital's incidents, and those of
    // none, merged into one order.
    QTest::newRow("every hospital, number") << "IncidenceNo" << false << true << QString();
    QTest::newRow("every hospital, severity") << "Severity" << true << true << QString();
    QTest::newRow("every hospital, patient") << "PatientNo" << true << true << QString();
    // A quick search that every incident matches: the list of its matches
    // (read at once on the server) over several pages.
    QTest::newRow("quick search, severity") << "Severity" << false << false << "p-";
}

// Read page by page (on the server without the selection's numbers first),
// the list still shows every incident exactly once, in the order asked,
// and finds the row of an incident on a page not yet read.
void TestIncidentList::everyIncidentOnceInOrder()
{
    QFETCH(QString, sortBy);
    QFETCH(bool, ascending);
    QFETCH(bool, superUser);
    QFETCH(QString, quickSearch);
    DataModuleFixture f;
    addIncidents(f.t.db, 650);
    f.t.db.execBatch("UPDATE Mederr SET Severity = CASE WHEN IncidenceNo % 3 = 0 THEN 'HARM' WHEN IncidenceNo % 3 = 1 "
                     "THEN 'NO HARM' ELSE NULL END");
    if (superUser) {
        f.t.db.execBatch("UPDATE Mederr SET HospitalNo = CASE WHEN IncidenceNo % 7 = 0 THEN NULL "
                         "WHEN IncidenceNo % 5 < 2 THEN 3 WHEN IncidenceNo % 5 = 2 THEN 5 ELSE 0 END");
        f.dm.SetCurrentUser("super", "SuperUser", 0);
    }
    f.dm.SetSortClause(sortBy, ascending);
    if (!quickSearch.isEmpty())
        f.dm.SetActiveSearch(QuickSearchCondition(quickSearch));
    IncidentListModel model(f.dm);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(model.Refresh());
    QCOMPARE(model.rowCount(), 650);
    // The row of an incident far down the list, before any page is read,
    // is where reading the list through puts it.
    const int probe = 577;
    const int probeRow = model.rowOfIncident(probe);
    QSet<int> seen;
    QStringList values;
    for (int r = 0; r < model.rowCount(); ++r) {
        const int n = model.incidentAt(r);
        QVERIFY2(n > 0 && !seen.contains(n), qPrintable(QString("row %1 shows %2").arg(r).arg(n)));
        seen.insert(n);
        if (n == probe)
            QCOMPARE(r, probeRow);
    }
    QCOMPARE(seen.size(), 650);
    // The order asked: the sort column's values as the engine orders them.
    const QString expected = Joined(f.t.db, QString("SELECT IncidenceNo FROM Mederr ORDER BY %1 %2, IncidenceNo")
                                                .arg(sortBy, ascending ? "Asc" : "Desc"));
    QStringList listed;
    for (int r = 0; r < model.rowCount(); ++r)
        listed << QString::number(model.incidentAt(r));
    // Equal values follow the incident number (the quick search's list
    // was read in one piece on the server).
    if (sortBy == "IncidenceNo" || !quickSearch.isEmpty())
        QCOMPARE(listed.join(','), expected);
    const int col = MainListColumns().indexOf(sortBy);
    QVERIFY(col >= 0);
    QStringList shownValues, expectedValues;
    for (const QString &n : expected.split(','))
        expectedValues << scalar(f.t.db, QString("SELECT %1 FROM Mederr WHERE IncidenceNo = %2").arg(sortBy, n)).toString();
    for (int r = 0; r < model.rowCount(); ++r)
        shownValues << scalar(f.t.db, QString("SELECT %1 FROM Mederr WHERE IncidenceNo = %2").arg(sortBy).arg(model.incidentAt(r))).toString();
    QCOMPARE(shownValues, expectedValues);
    QCOMPARE(model.rowOfIncident(99999), -1);
}

// On the server a page of the list in any of its orders comes from an
// index, with no sort of the hospital's incidents: a million of them cost
// what a few do. A database whose indexes are of an earlier form gets them
// re-made by the set-up, once.
void TestIncidentList::serverReadsEverySortFromAnIndex()
{
    if (!OnTestServer())
        QSKIP("the server's indexes");
    DataModuleFixture f;
    addIncidents(f.t.db, 50);
    f.dm.SetCurrentUser("admin", "Administrator", 0);
    f.t.db.execBatch("DROP INDEX Mederr_indSeverityDesc; CREATE INDEX Mederr_indSeverityDesc ON Mederr (HospitalNo, Severity DESC);");
    QCOMPARE(UpdateServerIndexes(f.t.db), QStringList{"Mederr_indSeverityDesc"});
    QCOMPARE(UpdateServerIndexes(f.t.db), QStringList());
    // Without sorting allowed the planner still sorts when no index gives
    // the order; with one, it reads the index.
    f.t.db.execBatch("SET enable_sort = off; SET enable_bitmapscan = off; SET enable_seqscan = off;");
    for (const ListColumn &col : IncidentListColumns()) {
        if (col.field == "HospitalNo")
            continue;
        for (const bool ascending : {true, false}) {
            f.dm.SetSortClause(col.field, ascending);
            const ListQuery page = f.dm.BuildListPageQuery(200, 200);
            Query q(f.t.db, "EXPLAIN " + page.sql);
            q.bindAll(page.params);
            QStringList plan;
            while (q.next())
                plan << q.text(0);
            QVERIFY2(!plan.join('\n').contains("Sort"),
                     qPrintable(col.field + (ascending ? " ascending:\n" : " descending:\n") + plan.join('\n')));
        }
    }
    f.t.db.execBatch("RESET enable_sort; RESET enable_bitmapscan; RESET enable_seqscan;");
}

// After a refresh (a save, another copy's change) an incident's row is
// where the list's order now puts it: one that moved by a row across a
// page's end, one that stayed, one whose value sent it to the end.
void TestIncidentList::placeAfterRefresh()
{
    DataModuleFixture f;
    addIncidents(f.t.db, 650);
    f.dm.SetSortClause("PatientNo", true);
    IncidentListModel model(f.dm);
    QVERIFY(model.Refresh());
    auto expectedRow = [&](int incident) {
        return Joined(f.t.db, "SELECT IncidenceNo FROM Mederr ORDER BY PatientNo, IncidenceNo").split(',').indexOf(QString::number(incident));
    };
    for (int r = 0; r < 600; ++r)
        model.incidentAt(r); // the pages a user scrolled through
    const int atPageEnd = model.incidentAt(399);
    const int inPage = model.incidentAt(420);
    const int unread = model.incidentAt(640);
    f.t.db.execBatch("INSERT INTO Mederr (IncidenceNo, PatientNo, HospitalNo) VALUES (700, 'A', 0)");
    QVERIFY(model.Refresh());
    QCOMPARE(model.rowOfIncident(atPageEnd), 400);
    QCOMPARE(model.rowOfIncident(inPage), 421);
    QCOMPARE(model.rowOfIncident(unread), expectedRow(unread));
    f.t.db.execBatch(QString("UPDATE Mederr SET PatientNo = 'Z' WHERE IncidenceNo = %1").arg(inPage));
    QVERIFY(model.Refresh());
    QCOMPARE(model.rowOfIncident(inPage), 650);
    QCOMPARE(model.rowOfIncident(atPageEnd), 400);
    QCOMPARE(model.incidentAt(650), inPage);
    QCOMPARE(model.rowOfIncident(99999), -1);
}

void TestIncidentList::exclusiveLockWhileScrolling()
{
    RecordingMessages messages;
    DataModuleFixture f;
    addIncidents(f.t.db, 900);
    SetLostConnectionDatabase(&f.t.db);
    IncidentListModel model(f.dm);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(model.Refresh());
    QTableView view;
    view.setModel(&model);
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString("P-1"));

    // Another program holds the database longer than the busy time-out.
    Database other;
    f.t.openAnother(other);
    other.setBusyTimeout(0);
    HoldWholeDatabase(other);
    f.t.db.setBusyTimeout(20);
    scrollThrough(view, model);
    QVERIFY(!model.data(model.index(899, 1)).isValid()); // blank, not thrown
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString("P-1")); // what it had stays
    QVERIFY(messages.shown.isEmpty()); // nothing shown during the paint
    QTRY_COMPARE(messages.texts().filter("in use").size(), 1);
    QVERIFY(!ApplicationClosing());
    // Refreshing under the lock keeps the list and reports again.
    QVERIFY(!model.Refresh());
    QCOMPARE(model.rowCount(), 900);
    QCOMPARE(messages.texts().filter("in use").size(), 2);

    other.execBatch("ROLLBACK");
    QVERIFY(model.Refresh());
    scrollThrough(view, model);
    QCOMPARE(model.data(model.index(899, 1)).toString(), QString("P-900"));
    SetLostConnectionDatabase(nullptr);
}

void TestIncidentList::damagedPages()
{
    SKIP_ON_SERVER("its pages");
    RecordingMessages messages;
    TempDatabase t;
    addIncidents(t.db, 3000);
    t.db.close();
    {
        // Scramble pages in the incidents' part of the file (its second half).
        QFile file(t.path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 pages = file.size() / 4096;
        for (qint64 p = pages * 3 / 5; p < pages * 4 / 5; p += 7) {
            file.seek(p * 4096 + 200);
            file.write(QByteArray(64, '\x5a'));
        }
    }
    t.db.open(t.path(), TablePassword());
    SetLostConnectionDatabase(&t.db);
    {
        TdmVELM dm(t.db);
        dm.SetCurrentUser("super", "Administrator", 0);
        IncidentListModel model(dm);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTableView view;
        view.setModel(&model);
        view.resize(600, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Either the selection or a page of rows meets the damage; neither
        // leaves the model, and the user learns what it means.
        const bool listed = model.Refresh();
        scrollThrough(view, model);
        QTRY_VERIFY(!messages.shown.isEmpty());
        QVERIFY2(messages.texts().first().contains("damaged") && messages.texts().first().contains("back-up"),
                 qPrintable(messages.texts().first()));
        if (listed)
            QCOMPARE(messages.texts().filter("damaged").size(), 1); // one report, not one per paint
        QVERIFY(!ApplicationClosing());
    }
    SetLostConnectionDatabase(nullptr);
}

QTEST_MAIN(TestIncidentList)
#include "tst_incident_list.moc"
