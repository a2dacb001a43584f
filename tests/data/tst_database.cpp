// The encrypted database layer: keying, refusal of wrong keys and foreign
// files, typed values, width enforcement, transactions.

#include "TestSupport.h"

#include "data/CountFunctions.h"
#include "data/ReadSnapshot.h"
#include "data/Secrets.h"
#include "data/ServerEngine.h"
#include "data/SqlDialect.h"
#include "data/sharedTables.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QtTest>

#include <memory>

using namespace tolvane;
using namespace tolvane::test;

class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    void storedTextIsEncryptedAtRest();
    void openRefusesBadKeysAndFiles_data();
    void openRefusesBadKeysAndFiles();
    void typedValuesRoundTrip();
    void newKeysFollowKeysGivenExplicitly();
    void tooLongValueIsRefusedNamingTheField_data();
    void tooLongValueIsRefusedNamingTheField();
    void transactionRollsBackUnlessCommitted();
    void connectionClassErrors_data();
    void connectionClassErrors();
    void countNonzeroEach_data();
    void countNonzeroEach();
    void blockedWriteIsBusyAndCanBeRetried();
    void failedStatementLeavesTheTransactionUsable();
    void serverSettingRefusals_data();
    void serverSettingRefusals();
    void lostServerConnectionIsReportedThenRestored();
    void nullsAreOrderedAsOnTheFile_data();
    void nullsAreOrderedAsOnTheFile();
    void readGoesOnAroundOtherStatements_data();
    void readGoesOnAroundOtherStatements();
    void statementRunAgainGivesOnlyItsNewRows_data();
    void statementRunAgainGivesOnlyItsNewRows();
    void failureAfterSomeRowsComesAfterThem_data();
    void failureAfterSomeRowsComesAfterThem();
    void readCutOffByALostConnectionIsReportedThenRestored();
    void columnAddedAfterItsTableWasReadIsTyped();
};

void TestDatabase::storedTextIsEncryptedAtRest()
{
    SKIP_ON_SERVER("the file's encryption");
    TempDatabase t;
    const QString marker = QStringLiteral("O'Brien-Zyxwvut-unique-marker");
    Query q(t.db, "INSERT INTO Mederr (PatientNo, LastName, ErrorDescription, HospitalNo) VALUES (:p, :l, :e, 0)");
    q.bind(":p", "PN-778899");
    q.bind(":l", marker.left(20));
    q.bind(":e", marker);
    q.exec();
    t.db.close();

    QFile f(t.path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    QVERIFY(raw.size() > 4096);
    QVERIFY(!raw.contains("Zyxwvut"));
    QVERIFY(!raw.contains("PN-778899"));
    QVERIFY(!raw.contains("Mederr"));      // not even the schema is readable
    QVERIFY(!raw.startsWith("SQLite format 3"));

    // With the key, the row is there.
    Database again;
    again.open(t.path(), TablePassword());
    QCOMPARE(scalar(again, "SELECT ErrorDescription FROM Mederr").toString(), marker);
}

void TestDatabase::openRefusesBadKeysAndFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("wrong password") << "wrongkey" << "table password is wrong";
    QTest::newRow("plain text file") << "textfile" << "not a Tolvane database";
    QTest::newRow("missing file") << "missing" << "does not exist";
    QTest::newRow("empty password") << "emptykey" << "No table password";
}

void TestDatabase::openRefusesBadKeysAndFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    SKIP_ON_SERVER("the file's key and header");
    TempDatabase t;
    t.db.close();
    QString path = t.path();
    QString key = TablePassword();
    if (kind == "wrongkey")
        key = "not-the-key";
    if (kind == "emptykey")
        key.clear();
    if (kind == "textfile") {
        path = t.dir.filePath("notes.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    if (kind == "missing")
        path = t.dir.filePath("nothing-here.db");
    Database db;
    try {
        db.open(path, key);
        QFAIL("open must refuse");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
    }
    QVERIFY(!db.isOpen());
}

void TestDatabase::newKeysFollowKeysGivenExplicitly()
{
    // Incidents and analyses numbered explicitly (as rows brought in from
    // elsewhere are) do not make the next new row's number clash: it comes
    // after the largest number used.
    TempDatabase t;
    t.db.execBatch("INSERT INTO Mederr (IncidenceNo, HospitalNo) VALUES (17, 0), (3, 0);"
                   "INSERT INTO AQData (ID, HospitalNo) VALUES (40, 0);");
    Query m(t.db, "INSERT INTO Mederr (HospitalNo) VALUES (0)");
    m.exec();
    QCOMPARE(t.db.lastInsertRowId(), 18);
    Query a(t.db, "INSERT INTO AQData (HospitalNo) VALUES (0)");
    a.exec();
    QCOMPARE(t.db.lastInsertRowId(), 41);
    QCOMPARE(Joined(t.db, "SELECT IncidenceNo FROM Mederr ORDER BY IncidenceNo"), QString("3,17,18"));
}

void TestDatabase::typedValuesRoundTrip()
{
    TempDatabase t;
    const QDate event(2024, 2, 29);
    const QDateTime created(QDate(2025, 1, 2), QTime(13, 45, 6));
    Query ins(t.db, "INSERT INTO Mederr (Non_Patient, EventDate, CreateDate, Birthdate, Age, PatientNo, HospitalNo) "
                    "VALUES (:b, :d, :dt, :nodate, :age, :p, 0)");
    ins.bind(":b", true);
    ins.bind(":d", event);
    ins.bind(":dt", created);
    ins.bind(":nodate", QDate()); // "no date"
    ins.bind(":age", 42);
    ins.bind(":p", QString());
    ins.exec();

    Query q(t.db, "SELECT Non_Patient, EventDate, CreateDate, Birthdate, Age, CASE WHEN Birthdate IS NULL THEN 'null' END, "
                  "EventDate FROM Mederr");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).typeId(), int(QMetaType::Bool));
    QCOMPARE(q.value(0).toBool(), true);
    QCOMPARE(q.value(1).toDate(), event);
    QCOMPARE(q.value(2).toDateTime(), created);
    QVERIFY(q.value(3).isNull());
    QCOMPARE(q.text(5), QString("null"));
    QCOMPARE(q.value(4).toInt(), 42);
    QCOMPARE(q.text(6), QString("2024-02-29")); // stored as ISO text, so it sorts
}

void TestDatabase::tooLongValueIsRefusedNamingTheField_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("width");
    QTest::newRow("patient number") << "Mederr" << "PatientNo" << 20;
    QTest::newRow("description memo") << "Mederr" << "ErrorDescription" << 7000;
    QTest::newRow("reporter name") << "Reporter" << "Name" << 30;
    QTest::newRow("lookup value") << "LookupTable" << "TheValue" << 255;
}

void TestDatabase::tooLongValueIsRefusedNamingTheField()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, width);
    TempDatabase t;
    QCOMPARE(ColumnWidth(table, column), width);
    const QString before = scalar(t.db, QString("SELECT count(*) FROM %1").arg(table)).toString();

    // Exactly the width fits, including non-ASCII characters counted as one.
    {
        Query ok(t.db, QString("INSERT INTO %1 (%2) VALUES (:v)").arg(table, column));
        ok.bind(":v", QString(width - 1, 'a') + QChar(0x00e9));
        ok.exec();
    }
    Query q(t.db, QString("INSERT INTO %1 (%2) VALUES (:v)").arg(table, column));
    q.bind(":v", QString(width + 1, 'b'));
    try {
        q.exec();
        QFAIL("a value longer than its column must be refused");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(column), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QString::number(width)), qPrintable(e.message()));
    }
    QCOMPARE(scalar(t.db, QString("SELECT count(*) FROM %1").arg(table)).toInt(), before.toInt() + 1);
}

void TestDatabase::transactionRollsBackUnlessCommitted()
{
    TempDatabase t;
    {
        Transaction tx(t.db);
        t.db.execBatch("INSERT INTO Product (GenericName) VALUES ('Kept')");
        tx.commit();
    }
    try {
        Transaction tx(t.db);
        t.db.execBatch("INSERT INTO Product (GenericName) VALUES ('Dropped')");
        t.db.execBatch("INSERT INTO Product (GenericName) VALUES ('KEPT')"); // unique ignoring case
        tx.commit();
        QFAIL("duplicate must fail");
    } catch (const DbError &e) {
        QVERIFY(e.message().contains("Key violation"));
    }
    QCOMPARE(scalar(t.db, "SELECT count(*) FROM Product").toInt(), 1);
    QCOMPARE(scalar(t.db, "SELECT GenericName FROM Product").toString(), QString("Kept"));
}

void TestDatabase::connectionClassErrors_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("lost");
    QTest::newRow("I/O error") << 10 << true;          // SQLITE_IOERR
    QTest::newRow("I/O read error") << (10 | (1 << 8)) << true;
    QTest::newRow("cannot open") << 14 << true;        // SQLITE_CANTOPEN
    QTest::newRow("not a database") << 26 << true;     // SQLITE_NOTADB
    QTest::newRow("unique constraint") << (19 | (8 << 8)) << false;
    QTest::newRow("syntax error") << 1 << false;
    QTest::newRow("busy") << 5 << false;
}

void TestDatabase::connectionClassErrors()
{
    QFETCH(int, code);
    QFETCH(bool, lost);
    QCOMPARE(DbError("x", code).isConnectionClass(), lost);
}

void TestDatabase::countNonzeroEach_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("expected");
    // Rows of (a, b, c); a value counts when it is set: not null, not zero.
    QTest::newRow("no rows gives null") << QString() << QString();
    QTest::newRow("ones and zeros") << "(1, 0, 1), (1, 1, 0), (0, 0, 0)" << "2,1,1";
    QTest::newRow("nulls are not set") << "(NULL, NULL, 1), (1, NULL, NULL)" << "1,0,1";
    QTest::newRow("any other number is set") << "(-1, 2, 0.5), (0.0, -0.25, 7)" << "1,2,2";
    // The server's columns hold numbers only.
    if (!OnTestServer())
        QTest::newRow("texts read as numbers") << "('1', '0', 'x'), ('2.0', '', ' 3')" << "2,0,1";
}

void TestDatabase::countNonzeroEach()
{
    QFETCH(QString, rows);
    QFETCH(QString, expected);
    TempDatabase t;
    t.db.execBatch(OnTestServer() ? "CREATE TEMP TABLE answers (a numeric, b numeric, c numeric)"
                                  : "CREATE TEMP TABLE answers (a, b, c)");
    if (!rows.isEmpty())
        t.db.execBatch("INSERT INTO answers VALUES " + rows);
    Query q(t.db, QString("SELECT %1, %2 FROM answers").arg(sql::CountNonZeroEach({"a", "b", "c"}), sql::CountNonZeroEach({"c"})));
    QVERIFY(q.next());
    QCOMPARE(q.isNull(0), expected.isNull());
    QCOMPARE(q.text(0), expected);
    QCOMPARE(ParseCountsText(q.text(0), 3).size(), 3);
    QCOMPARE(ParseCountsText(q.text(1), 1), QList<qint64>{expected.isNull() ? 0 : expected.section(',', 2).toLongLong()});
    // A text that is not the expected counts is refused, not read as zeros.
    QVERIFY(ParseCountsText("1,2", 3).isEmpty());
    QVERIFY(ParseCountsText("1,x,3", 3).isEmpty());
}

void TestDatabase::blockedWriteIsBusyAndCanBeRetried()
{
    TempDatabase t;
    t.db.execBatch("INSERT INTO Product (GenericName) VALUES ('Shared')");
    Database other;
    t.openAnother(other);
    other.setBusyTimeout(200);
    {
        // This connection is saving: its transaction holds the row.
        Transaction tx(t.db);
        t.db.execBatch("UPDATE Product SET GenericName = 'Mine' WHERE GenericName = 'Shared'");
        try {
            other.execBatch("UPDATE Product SET GenericName = 'Theirs' WHERE GenericName = 'Shared'");
            QFAIL("a write blocked by another connection's transaction must fail");
        } catch (const DbError &e) {
            QCOMPARE(e.kind(), DbErrorKind::Busy);
            QVERIFY2(!e.isConnectionClass(), qPrintable(e.message()));
        }
        tx.commit();
    }
    // Once the other save is done, the same write goes through.
    other.execBatch("UPDATE Product SET GenericName = 'Theirs' WHERE GenericName = 'Mine'");
    QCOMPARE(scalar(t.db, "SELECT GenericName FROM Product").toString(), QString("Theirs"));
}

void TestDatabase::failedStatementLeavesTheTransactionUsable()
{
    // A refused statement inside a transaction fails alone: what the
    // transaction wrote before and after it is committed together.
    TempDatabase t;
    Transaction tx(t.db);
    t.db.execBatch("INSERT INTO Product (GenericName) VALUES ('First')");
    Query dup(t.db, "INSERT INTO Product (GenericName) VALUES (:g)");
    dup.bind(":g", "FIRST");
    QVERIFY_THROWS_EXCEPTION(DbError, dup.exec());
    Query tooLong(t.db, "INSERT INTO Product (GenericName) VALUES (:g)");
    tooLong.bind(":g", QString(500, 'x'));
    QVERIFY_THROWS_EXCEPTION(DbError, tooLong.exec());
    t.db.execBatch("INSERT INTO Product (GenericName) VALUES ('Second')");
    {
        // A savepoint rolled back undoes its own writes only.
        Transaction inner(t.db);
        t.db.execBatch("INSERT INTO Product (GenericName) VALUES ('Undone')");
    }
    tx.commit();
    QStringList names;
    Query q(t.db, QString("SELECT GenericName FROM Product ORDER BY %1").arg(sql::OrderIgnoringCase("GenericName")));
    while (q.next())
        names << q.text(0);
    QCOMPARE(names, QStringList({"First", "Second"}));
}

void TestDatabase::serverSettingRefusals_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("kind");
    QTest::newRow("password as key") << "host=/nonexistent dbname=x password=secret" << "holds a password"
                                     << int(DbErrorKind::CantOpen);
    QTest::newRow("password in URI") << "postgresql://nurse:secret@localhost/tolvane" << "holds a password"
                                     << int(DbErrorKind::CantOpen);
    QTest::newRow("unreadable") << "host=/tmp dbname" << "cannot be read" << int(DbErrorKind::CantOpen);
    QTest::newRow("no server there") << "host=/nonexistent-folder dbname=tolvane connect_timeout=2"
                                     << "cannot be reached" << int(DbErrorKind::Unreachable);
}

void TestDatabase::serverSettingRefusals()
{
    QFETCH(QString, connection);
    QFETCH(QString, expected);
    QFETCH(int, kind);
    Database db;
    try {
        db.openServer(connection);
        QFAIL("the connection must be refused");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
        QCOMPARE(int(e.kind()), kind);
        // The password never reaches a message.
        QVERIFY2(!e.message().contains("secret"), qPrintable(e.message()));
    }
    QVERIFY(!db.isOpen());
}

void TestDatabase::lostServerConnectionIsReportedThenRestored()
{
    if (!OnTestServer())
        QSKIP("database server only");
    TempDatabase t;
    Database admin;
    t.openAnother(admin);
    const qint64 pid = scalar(t.db, "SELECT pg_backend_pid()").toLongLong();
    Query end(admin, "SELECT pg_terminate_backend(:pid)");
    end.bind(":pid", pid);
    end.exec();
    try {
        t.db.execBatch("INSERT INTO Product (GenericName) VALUES ('Lost')");
        QFAIL("a statement on a closed connection must fail");
    } catch (const DbError &e) {
        QCOMPARE(e.kind(), DbErrorKind::Unreachable);
        QVERIFY(e.isConnectionClass());
        QVERIFY2(e.message().contains("cannot be reached"), qPrintable(e.message()));
    }
    // The next statement connects again.
    Query again(t.db, "INSERT INTO Product (GenericName) VALUES (:g)");
    again.bind(":g", "Saved");
    again.exec();
    QCOMPARE(scalar(t.db, "SELECT GenericName FROM Product").toString(), QString("Saved"));
}

void TestDatabase::nullsAreOrderedAsOnTheFile_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascending") << "SELECT a FROM t ORDER BY a" << "SELECT a FROM t ORDER BY a NULLS FIRST";
    QTest::newRow("descending, two items, limit")
        << "SELECT a FROM t ORDER BY a Desc , b LIMIT 3" << "SELECT a FROM t ORDER BY a Desc NULLS LAST , b NULLS FIRST LIMIT 3";
    QTest::newRow("inside a subquery") << "SELECT * FROM (SELECT a FROM t ORDER BY lower(a) DESC) s WHERE x = ')'"
                                       << "SELECT * FROM (SELECT a FROM t ORDER BY lower(a) DESC NULLS LAST) s WHERE x = ')'";
    QTest::newRow("words in texts and given orders stay")
        << "SELECT 'ORDER BY x' FROM t ORDER BY a NULLS LAST" << "SELECT 'ORDER BY x' FROM t ORDER BY a NULLS LAST";
    QTest::newRow("no order") << "SELECT a, b FROM t WHERE a IN (1, 2)" << "SELECT a, b FROM t WHERE a IN (1, 2)";
}

void TestDatabase::nullsAreOrderedAsOnTheFile()
{
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    QCOMPARE(OrderNullsAsEmbedded(statement), expected);
    // And so the rows come: NULL first ascending, last descending.
    TempDatabase t;
    t.db.execBatch("INSERT INTO Reporter (Name, Title, HospitalNo) VALUES ('b', NULL, 0), ('a', 'x', 0), ('c', 'y', 0)");
    QCOMPARE(Joined(t.db, "SELECT Name FROM Reporter ORDER BY Title, Name"), QString("b,a,c"));
    QCOMPARE(Joined(t.db, "SELECT Name FROM Reporter ORDER BY Title DESC, Name"), QString("c,a,b"));
}

namespace {
// Incidents with a value of each declared type, NULLs and texts beyond ASCII
// among them, and the values each row must read back as.
constexpr int kReadRows = 300;

QVector<QVariant> incidentValues(int n)
{
    const QDate day = QDate(2024, 3, 1).addDays(n);
    return {n % 2 == 0, day, QDateTime(day, QTime(n % 24, n % 60, n % 7)),
            n % 7 == 0 ? QVariant() : QVariant(qint64(n)),
            n % 5 == 0 ? QVariant() : QVariant(QStringLiteral("Zo\u00eb \u00b7 %1").arg(n))};
}

void insertIncidents(Database &db)
{
    Transaction tx(db);
    Query ins(db, "INSERT INTO Mederr (Non_Patient, EventDate, CreateDate, Age, PatientNo, HospitalNo) "
                  "VALUES (:b, :d, :dt, :age, :p, 0)");
    for (int n = 1; n <= kReadRows; ++n) {
        const QVector<QVariant> v = incidentValues(n);
        ins.bind(":b", v[0]);
        ins.bind(":d", v[1]);
        ins.bind(":dt", v[2]);
        ins.bind(":age", v[3]);
        ins.bind(":p", v[4]);
        ins.exec();
    }
    tx.commit();
}

const char *kReadIncidents =
    "SELECT Non_Patient, EventDate, CreateDate, Age, PatientNo FROM Mederr ORDER BY IncidenceNo";

// The row a read is on, compared with what it must be, type and value.
void compareRow(const Query &q, int n)
{
    const QVector<QVariant> expected = incidentValues(n);
    for (int c = 0; c < expected.size(); ++c) {
        const QVariant v = q.value(c);
        QVERIFY2(v.typeId() == expected[c].typeId() && v == expected[c],
                 qPrintable(QStringLiteral("row %1, column %2: %3").arg(n).arg(c).arg(v.toString())));
    }
}
} // namespace

void TestDatabase::readGoesOnAroundOtherStatements_data()
{
    QTest::addColumn<int>("at"); // rows read before the other statement
    QTest::addColumn<QString>("other");
    for (const char *other :
         {"read", "write", "transaction", "read snapshot", "types of a table made since", "another read left open"})
        QTest::addRow("%s in the middle", other) << kReadRows / 2 << QString(other);
    QTest::newRow("write before the first row") << 0 << "write";
    QTest::newRow("write after the first row") << 1 << "write";
    QTest::newRow("write after the last row") << kReadRows << "write";
}

void TestDatabase::readGoesOnAroundOtherStatements()
{
    // A read of many rows meets other statements on the same connection
    // while its rows are still coming; it goes on with every row, in order.
    QFETCH(int, at);
    QFETCH(QString, other);
    TempDatabase t;
    insertIncidents(t.db);
    // The incidents' column types are known before the table is made.
    QCOMPARE(scalar(t.db, "SELECT Non_Patient FROM Mederr WHERE Age = 1"), QVariant(false));
    t.db.execBatch(Ddl("CREATE TABLE Extra (Flag BOOLEAN, Day DATE);"));
    t.db.execBatch("INSERT INTO Extra (Flag, Day) VALUES (1, '2024-02-29')");
    std::unique_ptr<Query> open;
    Query q(t.db, kReadIncidents);
    QCOMPARE(q.columnCount(), 5);
    int n = 0;
    for (;;) {
        if (n == at) {
            // What was read of the row held stays valid through the other
            // statement.
            const QByteArrayView held = n > 0 ? q.utf8(4) : QByteArrayView();
            const QVariant heldText = n > 0 ? incidentValues(n)[4] : QVariant();
            if (other == "read") {
                QCOMPARE(scalar(t.db, "SELECT count(*) FROM Mederr").toInt(), kReadRows);
            } else if (other == "write") {
                t.db.execBatch("INSERT INTO Product (GenericName) VALUES ('Written')");
            } else if (other == "transaction") {
                Transaction tx(t.db);
                Query ins(t.db, "INSERT INTO Product (GenericName) VALUES ('In a transaction')");
                ins.exec();
                tx.commit();
            } else if (other == "read snapshot") {
                ReadSnapshot snapshot(t.db);
                QCOMPARE(scalar(t.db, "SELECT count(*) FROM Mederr").toInt(), kReadRows);
            } else if (other == "types of a table made since") {
                Query e(t.db, "SELECT Flag, Day FROM Extra");
                QVERIFY(e.next());
                QCOMPARE(e.value(0), QVariant(true));
                QCOMPARE(e.value(1), QVariant(QDate(2024, 2, 29)));
            } else {
                open = std::make_unique<Query>(t.db, kReadIncidents);
                QVERIFY(open->next());
                compareRow(*open, 1);
            }
            QCOMPARE(held.isNull() ? QVariant() : QVariant(QString::fromUtf8(held)), heldText);
        }
        if (!q.next())
            break;
        compareRow(q, ++n);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(n, kReadRows);
    if (open) {
        for (int m = 2; m <= kReadRows; ++m) {
            QVERIFY(open->next());
            compareRow(*open, m);
        }
        QVERIFY(!open->next());
    }
    // The statement runs again from its first row, as on the file.
    QVERIFY(q.next());
    compareRow(q, 1);
    QCOMPARE(scalar(t.db, "SELECT count(*) FROM Product WHERE GenericName IN ('Written', 'In a transaction')").toInt(),
             other == "write" || other == "transaction" ? 1 : 0);
}

void TestDatabase::statementRunAgainGivesOnlyItsNewRows_data()
{
    QTest::addColumn<int>("read"); // rows read before another statement
    QTest::addColumn<bool>("other");
    QTest::newRow("started, no row read, rows kept for another statement") << 0 << true;
    QTest::newRow("one row read, rows kept for another statement") << 1 << true;
    QTest::newRow("one row read, rows still coming") << 1 << false;
}

void TestDatabase::statementRunAgainGivesOnlyItsNewRows()
{
    // A read left part way is reset and run again with other values: it
    // gives the rows of its new run, none of the old one's.
    QFETCH(int, read);
    QFETCH(bool, other);
    TempDatabase t;
    t.db.execBatch("INSERT INTO Product (GenericName) VALUES ('Alpha'), ('Beta'), ('Gamma')");
    Query q(t.db, "SELECT GenericName FROM Product WHERE GenericName >= :from ORDER BY GenericName");
    q.bind(":from", "A");
    QCOMPARE(q.columnCount(), 1);
    for (int n = 0; n < read; ++n)
        QVERIFY(q.next());
    if (other)
        QCOMPARE(scalar(t.db, "SELECT count(*) FROM Product").toInt(), 3);
    q.reset();
    q.bind(":from", "Z");
    QVERIFY(!q.next());
    q.reset();
    q.bind(":from", "B");
    QStringList names;
    while (q.next())
        names << q.text(0);
    QCOMPARE(names.join(','), QString("Beta,Gamma"));
}

void TestDatabase::failureAfterSomeRowsComesAfterThem_data()
{
    QTest::addColumn<bool>("interrupted");
    QTest::newRow("read straight through") << false;
    QTest::newRow("another statement after the first row") << true;
}

void TestDatabase::failureAfterSomeRowsComesAfterThem()
{
    // The server fails the fifth row: the four before it are read first,
    // as the file gives the rows before a failed step.
    if (!OnTestServer())
        QSKIP("database server only");
    QFETCH(bool, interrupted);
    TempDatabase t;
    Query q(t.db, "SELECT 10 / (5 - x) FROM generate_series(1, 8) AS g(x)");
    QStringList read;
    try {
        while (q.next()) {
            read << q.text(0);
            if (interrupted && read.size() == 1)
                QCOMPARE(scalar(t.db, "SELECT 1 + 1").toInt(), 2);
        }
        QFAIL("the division by zero must fail the read");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains("division by zero"), qPrintable(e.message()));
    }
    QCOMPARE(read.join(','), QString("2,3,5,10"));
    // The connection is free again, and the statement runs again.
    QCOMPARE(scalar(t.db, "SELECT 41 + 1").toInt(), 42);
    QVERIFY(q.next());
    QCOMPARE(q.text(0), QString("2"));
}

void TestDatabase::readCutOffByALostConnectionIsReportedThenRestored()
{
    // The server's session ends while a read's rows are still coming: the
    // read fails as the connection's failure, and the next statement
    // connects again.
    if (!OnTestServer())
        QSKIP("database server only");
    TempDatabase t;
    const qint64 pid = scalar(t.db, "SELECT pg_backend_pid()").toLongLong();
    // Far more than the connection buffers, so the server is still sending.
    Query q(t.db, "SELECT x, repeat('x', 200) FROM generate_series(1, 200000) AS g(x)");
    QVERIFY(q.next());
    Database other;
    t.openAnother(other);
    const QVariantMap p{{":p", pid}};
    scalar(other, "SELECT pg_terminate_backend(:p)", p);
    QTRY_VERIFY_WITH_TIMEOUT(scalar(other, "SELECT count(*) FROM pg_stat_activity WHERE pid = :p", p).toInt() == 0,
                             10000);
    qint64 rows = 1;
    try {
        while (q.next())
            ++rows;
        QFAIL("the read must fail with its session");
    } catch (const DbError &e) {
        QCOMPARE(e.kind(), DbErrorKind::Unreachable);
    }
    QVERIFY(rows < 200000);
    QCOMPARE(scalar(t.db, "SELECT 41 + 1").toInt(), 42);
    QVERIFY(scalar(t.db, "SELECT pg_backend_pid()").toLongLong() != pid);
}

void TestDatabase::columnAddedAfterItsTableWasReadIsTyped()
{
    TempDatabase t;
    t.db.execBatch("INSERT INTO Product (GenericName) VALUES ('Typed')");
    QCOMPARE(scalar(t.db, "SELECT GenericName FROM Product"), QVariant(QString("Typed")));
    t.db.execBatch(Ddl("ALTER TABLE Product ADD COLUMN Checked BOOLEAN"));
    t.db.execBatch(Ddl("ALTER TABLE Product ADD COLUMN Seen DATE"));
    t.db.execBatch("UPDATE Product SET Checked = 1, Seen = '2024-02-29'");
    Query q(t.db, "SELECT Checked, Seen, GenericName FROM Product");
    QVERIFY(q.next());
    QCOMPARE(q.value(0), QVariant(true));
    QCOMPARE(q.value(1), QVariant(QDate(2024, 2, 29)));
    QCOMPARE(q.value(2), QVariant(QString("Typed")));
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
