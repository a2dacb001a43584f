// Copying an embedded database file onto the database server: into an empty
// server database the copy keeps every number and the submission file made
// from the server is the file's, byte for byte; into a server with data the
// file becomes a new hospital and clashing numbers move together with
// everything that refers to them; a repeat, a Cancel, a wrong password, a
// refused write or a value changed on the way leave the server as it was.
//
// The slots run in order on one server database: the first fills it from
// file A, the later ones copy file B into it.
//
// The files are generated before the server is opened: one program run
// writes its statements for one engine at a time.

#include "TestSupport.h"
#include "generator.h"

#include "data/Secrets.h"
#include "data/sharedTables.h"
#include "exchange/core/SubmissionFile.h"
#include "maintenance/core/CopyToServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTest>

#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// fill() adds one incident and one analysis for each entry, and the expected counts below add
// kHostile.size(), which is 8. A new entry changes those sums by itself, but not the comment that
// speaks of numbers 1 to 48. The last two entries differ on purpose: the first is an empty text,
// the second a null one that fill() stores as NULL, so a copy that turns one into the other is
// noticed.
const QStringList kHostile{
    QStringLiteral("O'Brien \"quoted\", comma; DROP TABLE Mederr; --"),
    QStringLiteral("back\\slash 100% _under_ [bracket] *star? ~tilde"),
    QStringLiteral("Stra\u00dfe \u0130STANBUL \u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3 emoji \U0001F600"),
    QStringLiteral("line one\nline two\r\nline three\ttabbed"),
    QStringLiteral("$1 :name ? $$ $tag$ -- /* comment */ ::text"),
    QStringLiteral("  blanks at both ends  "),
    QStringLiteral(""),
    QString(),
};

void exec(Database &db, const QString &sql, const QVariantMap &params = {})
{
    Query q(db, sql);
    q.bindAll(params);
    q.exec();
}

// Reads the first value of the first row as a number, whatever the statement selects. The slots
// therefore use it for a plain column too, such as HospitalNo. A NULL or a text that is no number
// comes back as 0.
qint64 count(Database &db, const QString &sql, const QVariantMap &params = {})
{
    return scalar(db, sql, params).toLongLong();
}

// A generated file with what the generator leaves out: incidents with
// hostile texts (and their analyses), an analysis of no incident, a user of
// its own, a pick-list entry, an open submission record, and a revision row
// that recorded a former reporter.
void fill(Database &db, unsigned seed, int incidents, const QString &hospital, const QString &webId, const QString &user)
{
    GeneratorOptions o;
    o.incidents = incidents;
    // The revision rows matter later: initTestCase() looks for an incident that has both an
    // analysis and revision rows, and stops if there is none.
    o.revisionsPerIncident = 2;
    o.seed = seed;
    GenerateSyntheticData(db, o);
    // Opened after the generator has finished, so the transaction covers the additions below and
    // ends with the commit at the bottom.
    Transaction tx(db);
    exec(db, QStringLiteral("UPDATE Hospital SET Name = :n, WebId = :w"), {{QStringLiteral(":n"), hospital}, {QStringLiteral(":w"), webId}});
    // The text goes in whole as ErrorDescription and Comments, and its first 20 characters as
    // Diagnosis and NursingUnit.
    for (const QString &text : kHostile) {
        exec(db, QStringLiteral("INSERT INTO Mederr (HospitalNo, AllowSubmit, Incomplete, Submitted, EventDate, EventTime, "
                                "Outcome, Severity, TypeOfError, ErrorDescription, Diagnosis, Comments, NursingUnit) "
                                "VALUES (0, 1, 0, 0, '2021-03-04', '0915', 'E', 'HARM', '7', :t, :d, :t, :d)"),
             {{QStringLiteral(":t"), text.isNull() ? QVariant() : QVariant(text)}, {QStringLiteral(":d"), text.left(20)}});
        // lastInsertRowId() is read while the parameters are put together, before this insert
        // runs, so it still gives the number of the incident inserted just above. Another insert
        // between the two statements would tie the analysis to a wrong number.
        exec(db, QStringLiteral("INSERT INTO AQData (IncidenceNo, HospitalNo, Other1, Outcome, Severity, DateEntered) "
                                "VALUES (:n, 0, :t, 'E', 'HARM', '20210305')"),
             {{QStringLiteral(":n"), db.lastInsertRowId()}, {QStringLiteral(":t"), text.isNull() ? QVariant() : QVariant(text)}});
    }
    // With no incident number there is nothing to look up when incidents are renumbered; the NULL
    // has to arrive as NULL.
    exec(db, QStringLiteral("INSERT INTO AQData (IncidenceNo, HospitalNo, Other2, DateEntered) VALUES (NULL, 0, 'alone', '20220101')"));
    // The password column is filled so that the first copy can show it arriving empty on the
    // server.
    exec(db, QStringLiteral("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES (:u, 'hash', 'Regular', 0)"),
         {{QStringLiteral(":u"), user}});
    exec(db, QStringLiteral("INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'Diagnosis', :v)"),
         {{QStringLiteral(":v"), QStringLiteral("Entry of ") + hospital}});
    // Both files get a record with ID 1. The second copy therefore meets a taken number, and its
    // record becomes 2.
    exec(db, QStringLiteral("INSERT INTO SubmissionRecord (ID, HospitalNo, UploadName, Started, UserId, Incidents, Analyses) "
                            "VALUES (1, 0, 'up.txt', '2024-01-01 10:00:00', 'super', 1, 1)"));
    // RowKey holds an incident number in one row and an analysis number in the other, with
    // TableName telling which. A renumbering has to read both columns; the second copy's slot
    // checks the two results.
    exec(db, QStringLiteral("INSERT INTO SubmissionRecordRow (RecordID, TableName, RowKey) VALUES (1, 'Mederr', 2), (1, 'AQData', "
                            "(SELECT min(ID) FROM AQData))"));
    // OldValue holds a reporter's number inside a general text column, and FieldName is what marks
    // it as one. When reporters are renumbered this value must follow, or the history would name
    // another reporter.
    exec(db, QStringLiteral("INSERT INTO RevisionHistory (IncidenceNo, ChangeDate, FieldName, UserId, OldValue, ChangeTable) "
                            "VALUES (3, '2024-02-02 09:00:00', 'ReporterID', 'super', (SELECT min(ReporterID) FROM Reporter), 'Mederr')"));
    tx.commit();
}

// Every table's rows as text, for telling whether anything changed.
QString stateOf(Database &db)
{
    QStringList tables;
    for (const TableDef &t : SchemaTables())
        tables << t.name;
    tables << QStringLiteral("SubmissionRecord") << QStringLiteral("SubmissionRecordRow") << QStringLiteral("ProgramRepairs");
    QStringList state;
    for (const QString &t : tables) {
        // A table that does not exist gets a line of its own, so a copy that fails but leaves a
        // new table behind also counts as a change.
        if (!db.tableExists(t)) {
            state << t + QStringLiteral(": none");
            continue;
        }
        Query q(db, QStringLiteral("SELECT * FROM %1").arg(t));
        QList<QByteArray> rows;
        while (q.next()) {
            QByteArray row;
            // A zero byte ends each column, so "ab", "c" and "a", "bc" give different rows. NULL
            // is written as the byte 1, which keeps it apart from an empty text.
            for (int i = 0; i < q.columnCount(); ++i)
                row += (q.isNull(i) ? QByteArray("\1") : q.text(i).toUtf8()) + '\0';
            rows << row;
        }
        // The statement above asks for no order, and an engine may return the same rows in another
        // order later. Sorting first makes the checksum depend on the contents alone.
        std::sort(rows.begin(), rows.end());
        // The row count stands beside the checksum, so a failed comparison shows at once whether
        // rows were added or lost or whether a value changed.
        state << QStringLiteral("%1: %2 %3").arg(t).arg(rows.size()).arg(QString::fromLatin1(
                                                              QCryptographicHash::hash(rows.join('\n'), QCryptographicHash::Sha256).toHex()));
    }
    return state.join(QLatin1Char('\n'));
}

// Gives an empty result when the database has no such hospital. Two empty results would compare
// equal, which is why initTestCase() first checks that file A's submission contains a known text.
QByteArray submissionOf(Database &db, int hospitalNo)
{
    for (const SubmissionHospital &h : SubmissionHospitals(db))
        if (h.hospitalNo == hospitalNo)
            return BuildSubmission(db, h).bytes;
    return {};
}

using Renumbering = QList<QPair<qint64, qint64>>;

} // namespace

// Holds one server connection and two files that the slots share, so the slots depend on each
// other. The first copy needs the empty server made in initTestCase(), the second needs file A's
// rows there, and the refusals need file B's hospital already copied. Qt Test runs the slots in
// the order they are declared, so moving one changes what the others find.
class TestCopyToServer : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDatabase> fileA, fileB;
    // Built from file A before the copy and compared with what the same function builds from the
    // server afterwards.
    QByteArray submissionA;
    // An incident of file B with an analysis and revision rows, and what the
    // file holds for it.
    qint64 incidentB = 0;
    // These are read from file B under the old number, before the copy, and compared with what the
    // server holds under the new one.
    QString descriptionB, reporterB;
    QVariant analysisOtherB;
    qint64 revisionsB = 0;

    // Carries the process number, so that two runs at the same time on one server work on
    // different databases.
    QString serverName;
    Database server;

    void reopenFileB()
    {
        // Changes to file B below are made through its own connection; the
        // copy opens it again by its path.
        fileB->db.close();
        fileB->db.open(fileB->path(), TablePassword());
    }

private slots:
    void initTestCase()
    {
        fileA = std::make_unique<TempDatabase>(true, TestEngine::File);
        // File A gets 300 + 8 incidents and file B 40 + 8. File A being the larger is what makes
        // file B's incident numbers, 1 to 48, all taken when it is copied second.
        fill(fileA->db, 11, 300, QStringLiteral("General Hospital"), QStringLiteral("GEN-1"), QStringLiteral("nurse.a"));
        fileB = std::make_unique<TempDatabase>(true, TestEngine::File);
        fill(fileB->db, 29, 40, QStringLiteral("Riverside Clinic"), QStringLiteral("RIV-1"), QStringLiteral("nurse.b"));
        // The pick-list entry file A brought, in another case: not added twice.
        exec(fileB->db, QStringLiteral("INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'Diagnosis', "
                                       "'ENTRY OF GENERAL HOSPITAL')"));
        submissionA = submissionOf(fileA->db, 0);
        // Shows that the submission is not empty and that the incidents with hostile texts are in
        // it; without this the later comparison could pass on nothing.
        QVERIFY(submissionA.contains("O'Brien"));

        // The join leaves incidents that have an analysis as well as revision rows, and Other1
        // must hold a value so that there is something to compare. If none fits, min() gives NULL,
        // which becomes 0 and fails the check below.
        incidentB = scalar(fileB->db, QStringLiteral("SELECT min(a.IncidenceNo) FROM AQData a JOIN RevisionHistory r "
                                                     "ON r.IncidenceNo = a.IncidenceNo WHERE a.Other1 IS NOT NULL"))
                        .toLongLong();
        QVERIFY(incidentB > 0);
        const QVariantMap no{{QStringLiteral(":n"), incidentB}};
        descriptionB = scalar(fileB->db, QStringLiteral("SELECT ErrorDescription FROM Mederr WHERE IncidenceNo = :n"), no).toString();
        reporterB = scalar(fileB->db, QStringLiteral("SELECT r.Name FROM Mederr m JOIN Reporter r ON r.ReporterID = m.ReporterID "
                                                     "WHERE m.IncidenceNo = :n"), no).toString();
        analysisOtherB = scalar(fileB->db, QStringLiteral("SELECT Other1 FROM AQData WHERE IncidenceNo = :n"), no);
        revisionsB = count(fileB->db, QStringLiteral("SELECT count(*) FROM RevisionHistory WHERE IncidenceNo = :n"), no);
        QVERIFY(revisionsB > 0);
        // An incident without a reporter would leave this empty, and the comparison after the copy
        // would then say nothing about the reporter's number having moved.
        QVERIFY(!reporterB.isEmpty());

        // A database as the server's administrator makes it: no tables.
        serverName = QStringLiteral("tolvane_copy_%1").arg(QCoreApplication::applicationPid());
        // The work is done over a connection to another database, because PostgreSQL does not drop
        // the database a session is connected to. DROP and CREATE go in separate calls; PostgreSQL
        // runs neither inside a transaction block.
        Database admin;
        admin.openServer(TestServerConnection(QStringLiteral("postgres")));
        admin.execBatch(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(serverName));
        // PostgreSQL accepts an encoding or locale that differs from the template's when the
        // template is template0. With the C locale, text sorts by byte value, whatever locale the
        // server machine has.
        admin.execBatch(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'").arg(serverName));
        server.openServer(TestServerConnection(serverName));
    }

    void cleanupTestCase()
    {
        server.close();
        // A failure to tidy up is swallowed: it says nothing about the copy, and an exception must
        // not leave the slot. The server connection is closed first, and FORCE ends sessions that
        // are still connected to the database.
        try {
            Database admin;
            admin.openServer(TestServerConnection(QStringLiteral("postgres")));
            admin.execBatch(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(serverName));
        } catch (...) {
        }
    }

    void copiesIntoAnEmptyServerKeepingEveryNumber()
    {
        QList<qint64> done;
        // The answer tells the copy whether to go on: false cancels it. Returning d <= total
        // therefore also checks the progress, since a count beyond the total would cancel the copy
        // and fail the first check below.
        const CopyResult r = CopyToServer(fileA->db, server, [&](qint64 d, qint64 total, const QString &) {
            done << d;
            return d <= total;
        });
        QVERIFY2(r.succeeded(), qPrintable(r.report()));
        QVERIFY(r.intoEmpty);
        QVERIFY(r.renumbered.isEmpty());
        // Progress must not run backwards, and more than ten calls must come, so that a user sees
        // movement and has chances to cancel.
        QVERIFY(std::is_sorted(done.begin(), done.end()));
        QVERIFY(done.size() > 10);
        // The length is checked besides equality, so a checksum that was never filled in does not
        // pass.
        for (const CopyTableCheck &c : r.tables)
            QVERIFY2(c.equal() && c.fileChecksum.size() == 32, qPrintable(c.table));

        // Counted here apart from the copy's own check.
        for (const char *t : {"Mederr", "AQData", "RevisionHistory", "Reporter", "NursingUnitMap", "LookupTable", "Hospital",
                              "SubmissionRecordRow"}) {
            const QString sql = QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(t));
            QCOMPARE(count(server, sql), count(fileA->db, sql));
        }
        // 300 generated incidents and 8 hostile ones make 308. The loop above compares the two
        // sides with each other; this line also ties them to the number that was asked for.
        QCOMPARE(count(server, QStringLiteral("SELECT count(*) FROM Mederr")), qint64(300 + kHostile.size()));

        // The same function builds both submissions, so a difference can come from the data alone:
        // a changed number, a text altered on the way, a NULL turned into an empty text.
        QByteArray fromServer = submissionOf(server, 0);
        QVERIFY(fromServer == submissionA);

        // The file's own user arrives without its password; the server's
        // first user stays.
        QVERIFY(r.usersAdded.contains(QStringLiteral("nurse.a (hospital 0)")));
        QVERIFY(r.usersKept.contains(QStringLiteral("super (hospital 0)")));
        // A null and an empty QString compare equal, so the password may be stored as NULL or as
        // an empty text; what must not arrive is the file's 'hash'.
        QCOMPARE(scalar(server, QStringLiteral("SELECT UserPassword FROM UserInfo WHERE UserID = 'nurse.a'")).toString(), QString());
        QVERIFY(r.report().contains(QStringLiteral("set a password for each in Users on the server: nurse.a (hospital 0)")));
        QVERIFY(r.report().contains(QStringLiteral("Every row count and checksum is equal")));

        // The server's counters are past the copied numbers: new rows do not
        // clash with them.
        Transaction tx(server);
        exec(server, QStringLiteral("INSERT INTO Mederr (HospitalNo, Outcome) VALUES (0, 'A')"));
        exec(server, QStringLiteral("INSERT INTO AQData (HospitalNo) VALUES (0)"));
        exec(server, QStringLiteral("INSERT INTO Reporter (Name, HospitalNo) VALUES ('New reporter', 0)"));
        QCOMPARE(count(server, QStringLiteral("SELECT count(*) FROM Mederr")), qint64(301 + kHostile.size()));
    }

    void copiesIntoAServerWithDataAsANewHospital()
    {
        const QString stateA = [&] {
            Query q(server, QStringLiteral("SELECT IncidenceNo, ErrorDescription FROM Mederr WHERE IncidenceNo = :n"));
            q.bind(QStringLiteral(":n"), incidentB);
            return q.next() ? q.text(1) : QStringLiteral("<none>");
        }();
        const CopyResult r = CopyToServer(fileB->db, server);
        QVERIFY2(r.succeeded(), qPrintable(r.report()));
        QVERIFY(!r.intoEmpty);
        // File B's hospital is 0 in its file. That number is taken on the server, so it becomes 1,
        // and the rows checked below must say 1 as well.
        QCOMPARE(r.hospitals, (QList<QPair<qint64, qint64>>{{0, 1}}));

        // Gathers the pairs by kind, then by old number. A lookup that finds nothing gives 0,
        // which the checks below do not accept as a new number.
        QHash<QString, QHash<qint64, qint64>> moved;
        for (const CopyRenumbering &n : r.renumbered)
            for (const auto &[from, to] : n.numbers)
                moved[n.what].insert(from, to);
        // Every number of file B was taken on the server by file A.
        QCOMPARE(moved.value(QStringLiteral("Incident")).size(), qsizetype(40 + kHostile.size()));
        QVERIFY(moved.value(QStringLiteral("Analysis")).size() > 0);
        QVERIFY(moved.value(QStringLiteral("Reporter")).size() > 0);
        QCOMPARE(moved.value(QStringLiteral("Submission record")).value(1), qint64(2));
        const qint64 newNo = moved.value(QStringLiteral("Incident")).value(incidentB);
        QVERIFY(newNo > 300 + kHostile.size());
        QVERIFY(r.report().contains(QStringLiteral("Incident (%1): ").arg(40 + kHostile.size())));
        // File B's incidents are numbered 1 to 48 without a gap: one run.
        const auto &incidents = moved[QStringLiteral("Incident")];
        // %1 is used twice, once as the count and once as the last old number; the two agree
        // because the numbers start at 1 without a gap. If 1 had become 401, the line would read
        // "Incident (48): 1-48 became 401-448".
        QVERIFY2(r.report().contains(QStringLiteral("Incident (%1): 1-%1 became %2-%3\n")
                                         .arg(incidents.size())
                                         .arg(incidents.value(1))
                                         .arg(incidents.value(incidents.size()))),
                 qPrintable(r.report()));

        // The incident under its new number, with its analysis, revision
        // rows and reporter; file A's incident of the old number untouched.
        const QVariantMap no{{QStringLiteral(":n"), newNo}};
        QCOMPARE(scalar(server, QStringLiteral("SELECT ErrorDescription FROM Mederr WHERE IncidenceNo = :n"), no).toString(), descriptionB);
        // Here count() reads the hospital number itself, not a number of rows.
        QCOMPARE(count(server, QStringLiteral("SELECT HospitalNo FROM Mederr WHERE IncidenceNo = :n"), no), qint64(1));
        QCOMPARE(scalar(server, QStringLiteral("SELECT Other1 FROM AQData WHERE IncidenceNo = :n"), no), analysisOtherB);
        QCOMPARE(count(server, QStringLiteral("SELECT count(*) FROM RevisionHistory WHERE IncidenceNo = :n"), no), revisionsB);
        // Reaches the reporter through the incident's new ReporterID and asks for hospital 1. A
        // reference left at the old number would find file A's reporter, which is in hospital 0,
        // and so return no row.
        QCOMPARE(scalar(server, QStringLiteral("SELECT r.Name FROM Mederr m JOIN Reporter r ON r.ReporterID = m.ReporterID "
                                               "WHERE m.IncidenceNo = :n AND r.HospitalNo = 1"), no).toString(),
                 reporterB);
        QCOMPARE(scalar(server, QStringLiteral("SELECT ErrorDescription FROM Mederr WHERE IncidenceNo = :n"),
                        {{QStringLiteral(":n"), incidentB}}).toString(),
                 stateA);

        // The submission record and the revision row follow their numbers.
        QCOMPARE(Joined(server, QStringLiteral("SELECT TableName || ':' || RowKey FROM SubmissionRecordRow WHERE RecordID = 2 "
                                               "ORDER BY TableName")),
                 QStringLiteral("AQData:%1,Mederr:%2")
                     .arg(moved.value(QStringLiteral("Analysis")).value(
                         scalar(fileB->db, QStringLiteral("SELECT min(ID) FROM AQData")).toLongLong()))
                     .arg(moved.value(QStringLiteral("Incident")).value(2)));
        const qint64 firstReporterB = scalar(fileB->db, QStringLiteral("SELECT min(ReporterID) FROM Reporter")).toLongLong();
        // The expected number is looked up under the lowest reporter number of file B, the same
        // one that fill() stored in OldValue of incident 3.
        QCOMPARE(scalar(server, QStringLiteral("SELECT OldValue FROM RevisionHistory WHERE FieldName = 'ReporterID' AND IncidenceNo = :n"),
                        {{QStringLiteral(":n"), moved.value(QStringLiteral("Incident")).value(3)}}).toString(),
                 QString::number(moved.value(QStringLiteral("Reporter")).value(firstReporterB)));

        // Hospital 1 on the server is file B's hospital; its rows carry it.
        QCOMPARE(scalar(server, QStringLiteral("SELECT Name FROM Hospital WHERE HospitalNo = 1")).toString(), QStringLiteral("Riverside Clinic"));
        QCOMPARE(count(server, QStringLiteral("SELECT count(*) FROM Mederr WHERE HospitalNo = 1")), qint64(40 + kHostile.size()));
        QCOMPARE(count(server, QStringLiteral("SELECT count(*) FROM UserInfo WHERE UserID = 'nurse.b' AND HospitalNo = 1")), qint64(1));
        // The pick list has each entry once, whatever its case.
        QCOMPARE(count(server, QStringLiteral("SELECT count(*) FROM LookupTable WHERE lower(TheValue) = 'entry of general hospital'")), qint64(1));
        QCOMPARE(count(server, QStringLiteral("SELECT count(*) FROM LookupTable WHERE TheValue = 'Entry of Riverside Clinic'")), qint64(1));
        for (const CopyTableCheck &c : r.tables)
            QVERIFY2(!c.counts() || c.equal(), qPrintable(c.table));
    }

    void refusesAFileCopiedBefore_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("webId");
        QTest::addColumn<QString>("said");
        // The rows take the reasons apart. The second matches by name alone, with an empty Web ID,
        // and the third by Web ID alone, with another name, so each rule has to work without the
        // other.
        QTest::newRow("same hospital again") << QStringLiteral("Riverside Clinic") << QStringLiteral("RIV-1")
                                             << QStringLiteral("already holds the hospital \"Riverside Clinic\"");
        QTest::newRow("name in another case") << QStringLiteral("RIVERSIDE clinic") << QStringLiteral("") << QStringLiteral("copied before");
        QTest::newRow("same Web ID, another name") << QStringLiteral("Riverside (renamed)") << QStringLiteral("RIV-1")
                                                   << QStringLiteral("Web ID RIV-1");
        QTest::newRow("no hospital record") << QStringLiteral("<none>") << QString() << QStringLiteral("holds no hospital record");
        // Name and Web ID are new to the server here, so the version is what is left to refuse.
        // The word "version" in the expected text is also what makes the slot set the older
        // version.
        QTest::newRow("older database") << QStringLiteral("Hillside") << QStringLiteral("HIL-1") << QStringLiteral("version 3.11");
    }

    void refusesAFileCopiedBefore()
    {
        QFETCH(QString, name);
        QFETCH(QString, webId);
        QFETCH(QString, said);
        Database &b = fileB->db;
        // Left without a commit, so that the next row starts again from file B as it was filled.
        // The copy gets this same connection and therefore sees the changes.
        Transaction tx(b);
        if (name == QLatin1String("<none>"))
            exec(b, QStringLiteral("DELETE FROM Hospital"));
        else
            exec(b, QStringLiteral("UPDATE Hospital SET Name = :n, WebId = :w"), {{QStringLiteral(":n"), name}, {QStringLiteral(":w"), webId}});
        if (said.contains(QStringLiteral("version")))
            exec(b, QStringLiteral("UPDATE VersionInfo SET VerValue = '3.11'"));
        const QString before = stateOf(server);
        const CopyResult r = CopyToServer(b, server);
        QCOMPARE(int(r.outcome), int(CopyOutcome::Refused));
        QVERIFY2(r.message.contains(said), qPrintable(r.message));
        QVERIFY(r.report().contains(QStringLiteral("Nothing was copied")));
        QCOMPARE(stateOf(server), before);
    }

    void cancelLeavesTheServerAsItWas_data()
    {
        QTest::addColumn<double>("at");
        QTest::newRow("at once") << 0.0;
        QTest::newRow("while copying") << 0.3;
        QTest::newRow("while checking") << 0.9;
    }

    void cancelLeavesTheServerAsItWas()
    {
        QFETCH(double, at);
        Transaction tx(fileB->db);
        // File B's hospital is on the server since the second copy. Without a new name and Web ID
        // the copy would be refused before there was anything to cancel.
        exec(fileB->db, QStringLiteral("UPDATE Hospital SET Name = 'Lakeside', WebId = 'LAK-1'"));
        const QString before = stateOf(server);
        qint64 last = 0, total = 0;
        const CopyResult r = CopyToServer(fileB->db, server, [&](qint64 d, qint64 t, const QString &) {
            last = d;
            total = t;
            // Goes on until the share is reached. With a total of 1000 and 0.3, the answer turns
            // false at 300; with 0.0 the first call already cancels.
            return d < at * t;
        });
        QCOMPARE(int(r.outcome), int(CopyOutcome::Cancelled));
        // The last progress reported lies at or past the share, so the copy did get that far and
        // did not stop earlier for another reason.
        QVERIFY(last >= at * total);
        QVERIFY(r.report().contains(QStringLiteral("Cancelled; nothing was copied.")));
        QCOMPARE(stateOf(server), before);
    }

    // A server that changes a value on the way, or refuses a row: the check
    // or the error rolls everything back.
    void faultsOnTheServerLeaveItAsItWas_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("said");
        // The trigger adds a dot to each comment that is not NULL; in PostgreSQL, NULL || '.'
        // stays NULL. The insert itself succeeds, so it takes the comparison after copying to find
        // the difference.
        QTest::newRow("a text changed") << QStringLiteral("NEW.Comments := NEW.Comments || '.'; RETURN NEW;")
                                        << int(CopyOutcome::Different) << QStringLiteral("DIFFERENT");
        QTest::newRow("a row refused") << QStringLiteral("RAISE EXCEPTION 'no more incidents today';")
                                       << int(CopyOutcome::Failed) << QStringLiteral("no more incidents today");
    }

    void faultsOnTheServerLeaveItAsItWas()
    {
        QFETCH(QString, trigger);
        QFETCH(int, outcome);
        QFETCH(QString, said);
        Transaction tx(fileB->db);
        exec(fileB->db, QStringLiteral("UPDATE Hospital SET Name = 'Lakeside', WebId = 'LAK-1'"));
        // The body stands between $f$ marks, so its own single quotes need no doubling. The
        // trigger fires before each incident row is stored and can change or refuse it.
        server.execBatch(QStringLiteral("CREATE FUNCTION copy_fault() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN %1 END $f$;"
                                        "CREATE TRIGGER copy_fault BEFORE INSERT ON Mederr FOR EACH ROW EXECUTE FUNCTION copy_fault()")
                             .arg(trigger));
        const QString before = stateOf(server);
        const CopyResult r = CopyToServer(fileB->db, server);
        // Removed before the first check. A failed check leaves the slot at once, and the next row
        // could then not create a function of the same name.
        server.execBatch(QStringLiteral("DROP TRIGGER copy_fault ON Mederr; DROP FUNCTION copy_fault()"));
        QCOMPARE(int(r.outcome), outcome);
        QVERIFY2(r.report().contains(said), qPrintable(r.report()));
        QVERIFY(r.report().contains(QStringLiteral("nothing was copied"), Qt::CaseInsensitive));
        QCOMPARE(stateOf(server), before);
    }

    void wrongTablePasswordIsToldClearly()
    {
        const QString before = stateOf(server);
        // This call takes a path and a password and opens the file itself, unlike the other slots,
        // which hand over an open connection.
        const CopyResult r = CopyFileToServer(fileA->path(), QStringLiteral("not-the-key"), server);
        QCOMPARE(int(r.outcome), int(CopyOutcome::Failed));
        QVERIFY2(r.message.contains(QStringLiteral("table password is wrong")), qPrintable(r.message));
        QVERIFY(r.report().contains(fileA->path()));
        QCOMPARE(stateOf(server), before);
    }

    void renumberingIsDescribedInRuns_data()
    {
        QTest::addColumn<Renumbering>("numbers");
        QTest::addColumn<QString>("text");
        using L = Renumbering;
        QTest::newRow("one") << L{{17, 1017}} << QStringLiteral("17 became 1017");
        QTest::newRow("a run") << L{{1, 401}, {2, 402}, {3, 403}} << QStringLiteral("1-3 became 401-403");
        // A run needs both sides to go up by one. Here the new numbers do, 402 to 403, but the old
        // ones jump from 2 to 5, so a second run starts.
        QTest::newRow("old numbers with a gap") << L{{1, 401}, {2, 402}, {5, 403}, {6, 404}}
                                                << QStringLiteral("1-2 became 401-402, 5-6 became 403-404");
        QTest::newRow("new numbers with a gap") << L{{1, 401}, {2, 403}} << QStringLiteral("1 became 401, 2 became 403");
        L many;
        // Old and new numbers both go up by ten, so these twelve pairs make twelve runs of one.
        // The two pairs added after the loop follow each other and would form a run.
        for (int i = 0; i < 12; ++i)
            many << qMakePair(qint64(i * 10), qint64(500 + i * 10));
        many << qMakePair(qint64(200), qint64(900)) << qMakePair(qint64(201), qint64(901));
        // Eight runs are written out, and the rest is given as a count of numbers, not of runs: 14
        // pairs less the 8 shown leave 6, although 200 and 201 would be a single run.
        QTest::newRow("many runs") << many
                                   << QStringLiteral("0 became 500, 10 became 510, 20 became 520, 30 became 530, 40 became 540, "
                                                     "50 became 550, 60 became 560, 70 became 570, and 6 more");
    }

    void renumberingIsDescribedInRuns()
    {
        QFETCH(Renumbering, numbers);
        QFETCH(QString, text);
        QCOMPARE(DescribeRenumbering(numbers), text);
    }
};

QTEST_GUILESS_MAIN(TestCopyToServer)
#include "tst_copy_to_server.moc"
