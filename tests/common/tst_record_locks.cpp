#include "common/core/RecordLocks.h"
#include "data/Database.h"
#include "data/Secrets.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cstdio>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// A copy of the program in a process of its own: it opens the database
// ("file:<path>" or "server:<connection>"), locks an incident as "kim" and
// waits to be killed. It says "held <server process>" once it holds the lock.
int holdLock(const QString &where, int incidenceNo)
{
    Database db;
    if (where.startsWith(QLatin1String("file:")))
        db.open(where.mid(5), TablePassword());
    else
        db.openServer(where.mid(7));
    RecordLockService locks(db, QStringLiteral("kim"), 3600);
    if (!locks.Acquire(incidenceNo))
        return 2;
    const qint64 serverPid = db.isServer() ? scalar(db, QStringLiteral("SELECT pg_backend_pid()")).toLongLong() : 0;
    std::printf("held %lld\n", static_cast<long long>(serverPid));
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}

QString where(const TempDatabase &t)
{
    return t.serverDatabase.isEmpty() ? QStringLiteral("file:") + t.path()
                                      : QStringLiteral("server:") + TestServerConnection(t.serverDatabase);
}

// Whether a server process is still there (the server ends a session's
// process when its client goes).
bool serverProcessAlive(Database &db, qint64 pid)
{
    Query q(db, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = :p"));
    q.bind(QStringLiteral(":p"), pid);
    return q.next() && q.integer(0) > 0;
}
} // namespace

class TestRecordLocks : public QObject {
    Q_OBJECT
private slots:
    void otherConnectionIsRefusedUntilReleased();
    void staleHeartbeat();
    void rolledBackLockIsFree();
    void killedCopyLeavesNoLock();
    void lostConnectionLosesLocks();
};

// Two copies on two connections: the holder keeps the incident, the other is
// told who has it; taking a lock twice needs one release only.
void TestRecordLocks::otherConnectionIsRefusedUntilReleased()
{
    TempDatabase t;
    Database otherDb;
    t.openAnother(otherDb);
    RecordLockService anne(t.db, "anne", 3600);
    RecordLockService bob(otherDb, "bob", 3600);
    QVERIFY(anne.Acquire(17));
    QVERIFY(anne.Acquire(17));
    QString holder, host;
    QVERIFY(!bob.Acquire(17, &holder));
    QCOMPARE(holder, QString("anne"));
    QVERIFY(!bob.StillHeld(17, &holder, &host));
    QCOMPARE(holder, QString("anne"));
    QCOMPARE(host, QHostInfo::localHostName().left(30));
    QVERIFY(anne.StillHeld(17));
    QVERIFY(bob.Acquire(18));
    QVERIFY(!anne.Acquire(18, &holder));
    QCOMPARE(holder, QString("bob"));

    anne.Release(17);
    QVERIFY(!anne.StillHeld(17, &holder));
    QCOMPARE(holder, QString());
    QVERIFY(bob.Acquire(17));
    QVERIFY(!anne.Acquire(17, &holder));
    QCOMPARE(holder, QString("bob"));
    // Releasing what another copy holds changes nothing.
    anne.Release(17);
    QVERIFY(bob.StillHeld(17));

    bob.ReleaseAll();
    QCOMPARE(scalar(t.db, "SELECT count(*) FROM RecordLock").toInt(), 0);
    QVERIFY(anne.Acquire(17));
    QVERIFY(anne.Acquire(18));
}

// The file knows a live copy by its heartbeat; the server by its connection,
// so a lock whose heartbeat stopped stays with a holder still connected.
void TestRecordLocks::staleHeartbeat()
{
    TempDatabase t;
    Database otherDb;
    t.openAnother(otherDb);
    RecordLockService anne(t.db, "anne", 120);
    RecordLockService bob(otherDb, "bob", 120);
    QVERIFY(anne.Acquire(17));
    t.db.execBatch("UPDATE RecordLock SET Heartbeat = '2001-01-01 00:00:00' WHERE IncidenceNo = 17");
    QString holder;
    const bool takenOver = bob.Acquire(17, &holder);
    if (OnTestServer()) {
        QVERIFY(!takenOver);
        QCOMPARE(holder, QString("anne"));
        QVERIFY(anne.StillHeld(17));
    } else {
        QVERIFY(takenOver);
        QVERIFY(!anne.StillHeld(17, &holder));
        QCOMPARE(holder, QString("bob"));
    }
}

// A lock taken inside a transaction that is rolled back is not held: the
// row that names the holder is gone, and so is the lock.
void TestRecordLocks::rolledBackLockIsFree()
{
    TempDatabase t;
    RecordLockService anne(t.db, "anne", 3600);
    {
        Transaction tx(t.db);
        QVERIFY(anne.Acquire(17));
    }
    QVERIFY(!anne.StillHeld(17));
    Database otherDb;
    t.openAnother(otherDb);
    RecordLockService bob(otherDb, "bob", 3600);
    QVERIFY(bob.Acquire(17));
    QVERIFY(bob.StillHeld(17));
}

// A copy killed while it holds a lock leaves nothing another copy must wait
// for: the lock can be taken at once, with a long stale time and a fresh
// heartbeat.
void TestRecordLocks::killedCopyLeavesNoLock()
{
    TempDatabase t;
    QProcess copy;
    copy.start(QCoreApplication::applicationFilePath(), {"--hold-lock", where(t), "17"});
    QVERIFY(copy.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(copy.canReadLine() || copy.state() == QProcess::NotRunning, 30000);
    const QString said = QString::fromUtf8(copy.readLine()).trimmed();
    QVERIFY2(said.startsWith("held "), qPrintable(said + copy.readAllStandardError()));
    const qint64 serverPid = said.mid(5).toLongLong();

    RecordLockService anne(t.db, "anne", 3600);
    QString holder;
    QVERIFY(!anne.Acquire(17, &holder));
    QCOMPARE(holder, QString("kim"));

    copy.kill();
    QVERIFY(copy.waitForFinished());
    // The server ends the session as soon as it sees the client gone.
    if (OnTestServer())
        QTRY_VERIFY_WITH_TIMEOUT(!serverProcessAlive(t.db, serverPid), 10000);
    QVERIFY(anne.Acquire(17, &holder));
    QVERIFY(anne.StillHeld(17));
    QCOMPARE(scalar(t.db, "SELECT UserId FROM RecordLock WHERE IncidenceNo = 17").toString(), QString("anne"));
}

// After the connection was lost and made again, the copy holds none of its
// locks: its saves are refused, another copy takes the incident at once, and
// releasing later leaves that copy's lock alone.
void TestRecordLocks::lostConnectionLosesLocks()
{
    if (!OnTestServer())
        QSKIP("database server only: the file has no connection to lose");
    TempDatabase t;
    RecordLockService anne(t.db, "anne", 3600);
    QVERIFY(anne.Acquire(17));
    QVERIFY(anne.Acquire(18));
    EndServerSession(t, t.db);
    QString holder, host;
    QVERIFY(!anne.StillHeld(17, &holder, &host));
    QCOMPARE(holder, QString());
    QCOMPARE(host, QString());

    Database otherDb;
    t.openAnother(otherDb);
    RecordLockService bob(otherDb, "bob", 3600);
    QVERIFY(bob.Acquire(17));
    QVERIFY(!anne.StillHeld(17, &holder, &host));
    QCOMPARE(holder, QString("bob"));
    QVERIFY(!anne.Acquire(17, &holder));
    QCOMPARE(holder, QString("bob"));
    anne.ReleaseAll();
    QVERIFY(bob.StillHeld(17));
    QCOMPARE(Joined(t.db, "SELECT UserId FROM RecordLock ORDER BY IncidenceNo"), QString("bob"));
    // Taken again on the new connection, the lock is the copy's once more.
    QVERIFY(anne.Acquire(18));
    QVERIFY(anne.StillHeld(18));
    QVERIFY(!bob.Acquire(18, &holder));
    QCOMPARE(holder, QString("anne"));
}

int main(int argc, char **argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--hold-lock") == 0)
        return holdLock(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    QCoreApplication app(argc, argv);
    TestRecordLocks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_record_locks.moc"
