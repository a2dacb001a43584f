// Database errors through the shared handler: what each kind of failure
// tells the user, when the program ends for a lost connection, and the
// damage and empty-file checks at opening.

#include "TestSupport.h"

#include "data/FileErrors.h"
#include "data/Secrets.h"
#include "data/TextExport.h"

#include <QFile>
#include <cerrno>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// A database whose later pages are scrambled, header intact.
void damage(const QString &path)
{
    QFile file(path);
    // ReadWrite keeps the existing content; WriteOnly alone would truncate the file and leave
    // nothing to damage.
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 pages = file.size() / 4096;
    // Here p counts from 0 and a page is taken as 4096 bytes. A file of 100 pages is hit at p =
    // 50, 53, 56 and so on up to 98, which is 17 pages, and the first half with the header is left
    // alone.
    for (qint64 p = pages / 2; p < pages; p += 3) {
        file.seek(p * 4096 + 300);
        file.write(QByteArray(80, '\x33'));
    }
}

// Scrambles the given pages of a database file (numbered from 1).
void damagePages(const QString &path, int pageSize, const QList<qint64> &pages)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    for (const qint64 p : pages) {
        // Page p begins at (p - 1) * pageSize, in SQLite's own numbering, and the write starts a
        // quarter of the way in. With pages of 4096 bytes, page 3 begins at byte 8192 and is
        // overwritten from byte 9216. The file keeps its size.
        file.seek((p - 1) * pageSize + pageSize / 4);
        file.write(QByteArray(80, '\x33'));
    }
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, just as an empty file does.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 pageCount(Database &db)
{
    return scalar(db, "PRAGMA page_count").toLongLong();
}

void fill(Database &db)
{
    // One transaction around all the rows means one commit instead of 1500. The descriptions alone
    // come to 750,000 characters, more than 180 pages of 4096 bytes, so the incidents take up a
    // large run of pages that the tests can damage.
    Transaction tx(db);
    Query q(db, "INSERT INTO Mederr (IncidenceNo, ErrorDescription, HospitalNo) VALUES (:n, :d, 0)");
    for (int n = 1; n <= 1500; ++n) {
        // SQLite refuses new bindings on a statement that has run and has not been reset, so this
        // comes before bindAll on every round.
        q.reset();
        q.bindAll({{":n", n}, {":d", QString(500, 'd')}});
        q.exec();
    }
    tx.commit();
}
} // namespace

// Qt Test calls each test once for every row of its _data function, with init and cleanup around
// each row. The closing flag and the lost-connection database outlive a single test, so those two
// functions put them back. RecordingMessages collects what the user would have been shown, and the
// tests count and read those messages.
class TestErrorHandling : public QObject {
    Q_OBJECT
private slots:
    void init() { SetApplicationClosing(false); }
    void cleanup()
    {
        // The registered database is a local of the test function and is already destroyed when
        // cleanup runs, so the handler must not keep its address. Cleanup also runs after a failed
        // test, which a reset at the end of the test body would miss.
        SetLostConnectionDatabase(nullptr);
        SetApplicationClosing(false);
    }
    void reachableDatabaseExplainsEveryError_data();
    void reachableDatabaseExplainsEveryError();
    void unreachableDatabaseEndsTheProgram_data();
    void unreachableDatabaseEndsTheProgram();
    void damagedPagesAreFoundAndExplained();
    void damagedFileAtLogon_data();
    void damagedFileAtLogon();
    void damageBeyondWhatLogonReadsRefusesEveryWrite_data();
    void damageBeyondWhatLogonReadsRefusesEveryWrite();
    void emptyFileIsRefusedClearly();
    void tooLongSearchIsExplained();
    void failedFileWritesSayWhy_data();
    void failedFileWritesSayWhy();
    void fullDiskDuringExportIsExplained();
};

void TestErrorHandling::reachableDatabaseExplainsEveryError_data()
{
    QTest::addColumn<QString>("engineText");
    // The kind travels as an int, which the test table can hold as it is, and the test casts it
    // back to DbErrorKind.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("meaning");
    QTest::newRow("damaged") << "database disk image is malformed" << int(DbErrorKind::Corrupt)
                             << "is damaged (database disk image is malformed). Nothing more can be saved in it safely: "
                                "please close Tolvane and restore the last back-up";
    QTest::newRow("not a database") << "file is not a database" << int(DbErrorKind::NotADatabase) << "restore the last back-up";
    QTest::newRow("read-only") << "attempt to write a readonly database" << int(DbErrorKind::ReadOnly) << "is read-only";
    QTest::newRow("journal cannot be made") << "unable to open database file" << int(DbErrorKind::CantOpen)
                                            << "or its journal cannot be opened";
    QTest::newRow("disk full") << "database or disk is full" << int(DbErrorKind::DiskFull) << "is full: nothing was saved";
    QTest::newRow("busy") << "database is locked" << int(DbErrorKind::Busy) << "in use by another program";
    QTest::newRow("i/o") << "disk I/O error" << int(DbErrorKind::IoError) << "could not be read or written (disk I/O error)";
    // The engine text is the same as in the read-only row but the expected explanation differs:
    // the kind decides what the user is told, not the engine's words.
    QTest::newRow("replaced") << "attempt to write a readonly database" << int(DbErrorKind::Replaced) << "was moved or replaced";
    QTest::newRow("constraint") << "Key violation: UNIQUE constraint failed" << int(DbErrorKind::Constraint)
                                << "Key violation: UNIQUE constraint failed";
    // An error without any text must still give the user a sentence to read.
    QTest::newRow("no text") << "" << int(DbErrorKind::Other) << "without a description";
}

void TestErrorHandling::reachableDatabaseExplainsEveryError()
{
    QFETCH(QString, engineText);
    QFETCH(int, kind);
    QFETCH(QString, meaning);
    RecordingMessages m;
    TempDatabase t;
    SetLostConnectionDatabase(&t.db);
    // False means that the program goes on. The database file is still in place here, so even the
    // I/O error row must be explained and must not end the program.
    QVERIFY(!HandleDatabaseError(DbError(engineText, DbErrorKind(kind))));
    QCOMPARE(m.shown.size(), 1); // never nothing
    QVERIFY2(m.shown.first().text.contains(meaning), qPrintable(m.shown.first().text));
    QVERIFY(!ApplicationClosing());
}

void TestErrorHandling::unreachableDatabaseEndsTheProgram_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("file removed") << "removed";
    QTest::newRow("file replaced") << "replaced";
}

void TestErrorHandling::unreachableDatabaseEndsTheProgram()
{
    SKIP_ON_SERVER("the file and its pages");
    QFETCH(QString, how);
    RecordingMessages m;
    TempDatabase t;
    SetLostConnectionDatabase(&t.db);
    // On Unix a removed file stays readable through a connection that is already open, so a
    // successful read does not prove that the database is still there.
    QVERIFY(QFile::remove(t.path()));
    if (how == "replaced") {
        // Another file in its place: the open connection still reads the
        // old one, but what it writes would be lost.
        TempDatabase other;
        // QFile::copy does not overwrite an existing file, so the copy works only because the
        // original was removed first.
        QVERIFY(QFile::copy(other.path(), t.path()));
    }
    // This is the same error as the I/O row of the table above. Only the state of the file
    // differs, and it turns the result to true, with the lost-connection text as the single
    // message and the closing flag set.
    QVERIFY(HandleDatabaseError(DbError("disk I/O error", DbErrorKind::IoError)));
    QCOMPARE(m.texts(), QStringList{QString::fromLatin1(kLostConnectionText)});
    QVERIFY(ApplicationClosing());
}

void TestErrorHandling::damagedPagesAreFoundAndExplained()
{
    SKIP_ON_SERVER("the file and its pages");
    RecordingMessages m;
    TempDatabase t;
    fill(t.db);
    QCOMPARE(t.db.quickCheck(), QString("ok"));
    // Closing drops the pages held by the connection, so the reopened one has to read the damaged
    // bytes from the disk.
    t.db.close();
    damage(t.path());
    // The header is intact: the file opens, and the check finds the damage.
    t.db.open(t.path(), TablePassword());
    QVERIFY(t.db.quickCheck() != QString("ok"));
    SetLostConnectionDatabase(&t.db);
    try {
        // The sum of lengths makes SQLite read the description of every row; a bare count(*) could
        // be answered without looking at that column.
        Query q(t.db, "SELECT count(*), sum(length(ErrorDescription)) FROM Mederr");
        q.next();
        QFAIL("damaged pages were read without an error");
    } catch (const DbError &e) {
        // Scrambled pages may be reported as either kind, and the message must advise the same
        // thing for both.
        QVERIFY2(e.kind() == DbErrorKind::Corrupt || e.kind() == DbErrorKind::NotADatabase, qPrintable(e.message()));
        QVERIFY(!HandleDatabaseError(e));
    }
    QCOMPARE(m.shown.size(), 1);
    QVERIFY2(m.texts().first().contains("damaged") && m.texts().first().contains("restore the last back-up"),
             qPrintable(m.texts().first()));
}

void TestErrorHandling::damagedFileAtLogon_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("close") << int(MsgNo);
    QTest::newRow("read-only") << int(MsgYes);
}

void TestErrorHandling::damagedFileAtLogon()
{
    SKIP_ON_SERVER("the file and its pages");
    // Damage in what logon reads (the users' table) is found before logon.
    QFETCH(int, answer);
    RecordingMessages m;
    // The answer is queued before the first opening. That opening asks nothing, as the check for
    // no messages further down proves, so the answer is still there for the damaged one.
    m.answers << answer;
    TempDatabase t;
    QVERIFY(OpenDatabaseForLogon(t.db, t.path(), TablePassword())); // a sound file opens without a word
    fill(t.db);                                                      // writes pass the finished check
    // rootpage is the page where the table's tree starts, counted from 1 as damagePages expects.
    // Any read of UserInfo has to pass through it.
    const qint64 users = scalar(t.db, "SELECT rootpage FROM sqlite_master WHERE name = 'UserInfo'").toLongLong();
    // Page 1 holds the file header and the schema, and damage there would be a different case. A
    // missing table would give 0 and stop here too.
    QVERIFY(users > 1);
    const int pageSize = scalar(t.db, "PRAGMA page_size").toInt();
    t.db.close();
    QVERIFY(m.shown.isEmpty());
    damagePages(t.path(), pageSize, {users});
    // Taken after the damage and before the second opening, so that any later difference is a
    // write made by the opening or by the refused update.
    const QByteArray before = fileBytes(t.path());

    QCOMPARE(OpenDatabaseForLogon(t.db, t.path(), TablePassword()), answer == MsgYes);
    QCOMPARE(m.shown.size(), 1);
    QVERIFY2(m.texts().first().contains("is damaged") && m.texts().first().contains("read-only"), qPrintable(m.texts().first()));
    // The default button is No, the answer that leaves the database closed.
    QCOMPARE(m.shown.first().defaultButton, int(MsgNo));
    QCOMPARE(t.db.isOpen(), answer == MsgYes);
    if (answer == MsgYes) {
        QVERIFY(t.db.isReadOnly());
        QVERIFY_THROWS_EXCEPTION(DbError, t.db.execBatch("UPDATE UserInfo SET Security = 'Regular'"));
        t.db.close();
    }
    QCOMPARE(fileBytes(t.path()), before); // never written to
}

void TestErrorHandling::damageBeyondWhatLogonReadsRefusesEveryWrite_data()
{
    QTest::addColumn<bool>("writeAtOnce");
    QTest::newRow("write at once: waits for the check") << true;
    QTest::newRow("write after the warning") << false;
}

void TestErrorHandling::damageBeyondWhatLogonReadsRefusesEveryWrite()
{
    SKIP_ON_SERVER("the file and its pages");
    // Damage in the incidents' pages is not looked for before logon; the
    // background check finds it, and no write reaches the file.
    QFETCH(bool, writeAtOnce);
    RecordingMessages m;
    TempDatabase t;
    // The page counts before and after filling mark off the pages that the incidents added. With
    // counts of 20 and 26, pages 21, 23 and 25 are damaged, while the pages that were there
    // earlier, such as those of the users' table, stay whole.
    const qint64 before = pageCount(t.db);
    fill(t.db);
    const qint64 after = pageCount(t.db);
    const int pageSize = scalar(t.db, "PRAGMA page_size").toInt();
    t.db.close();
    QList<qint64> incidentPages;
    for (qint64 p = before + 1; p <= after; p += 2)
        incidentPages << p;
    damagePages(t.path(), pageSize, incidentPages);
    const QByteArray bytes = fileBytes(t.path());

    QVERIFY(OpenDatabaseForLogon(t.db, t.path(), TablePassword()));
    QVERIFY(!t.db.isReadOnly());
    // Turns each outcome into a text, so that a failed comparison shows whether the write went
    // through or which other error came up.
    const auto write = [&](const QString &sql) {
        try {
            Query q(t.db, sql);
            q.exec();
            return QString("written");
        } catch (const DbError &e) {
            return e.kind() == DbErrorKind::Corrupt ? QString("refused as damaged") : e.message();
        }
    };
    // The wait of up to 20 seconds keeps handling events, so that the warning from the background
    // check can be delivered meanwhile.
    if (!writeAtOnce)
        QTRY_COMPARE_WITH_TIMEOUT(m.shown.size(), 1, 20000);
    // UserInfo lies in undamaged pages, so SQLite alone would have carried out this update. The
    // refusal must come from the result of the check on the whole file.
    QCOMPARE(write("UPDATE UserInfo SET Security = 'Regular'"), QString("refused as damaged"));
    try {
        // A transaction must fail at its start, before any statement runs in it. Together with the
        // query above and the batch below, this covers three ways of writing.
        Transaction tx(t.db);
        QFAIL("a transaction began on a damaged file");
    } catch (const DbError &e) {
        QCOMPARE(e.kind(), DbErrorKind::Corrupt);
        QVERIFY2(DatabaseErrorText(e).contains("damaged"), qPrintable(DatabaseErrorText(e)));
    }
    QVERIFY_THROWS_EXCEPTION(DbError, t.db.execBatch("DELETE FROM UserInfo"));
    // What logon reads is still read.
    QVERIFY(scalar(t.db, "SELECT count(*) FROM UserInfo").toInt() > 0);
    // The user is told once, whether a refused write told it first or not.
    QTest::qWait(50);
    // Gives a late or second warning the chance to arrive before the messages are counted.
    QCoreApplication::processEvents();
    if (!writeAtOnce) {
        QCOMPARE(m.shown.size(), 1);
        QVERIFY2(m.texts().first().contains("is damaged") && m.texts().first().contains("nothing can be added or changed"),
                 qPrintable(m.texts().first()));
    } else {
        // Refused before the check ended, the write's own error tells the
        // user; the warning is shown only if the check ended first.
        QVERIFY(m.shown.size() <= 1);
    }
    t.db.close();
    QCOMPARE(fileBytes(t.path()), bytes);
}

void TestErrorHandling::emptyFileIsRefusedClearly()
{
    SKIP_ON_SERVER("the file and its pages");
    QTemporaryDir dir;
    const QString path = dir.filePath("Tolvane.db");
    {
        // Opening for writing creates the file, and leaving the block closes it at 0 bytes.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    Database db;
    try {
        // SQLite by itself takes an empty file for a new database, so open has to refuse it with a
        // message of its own.
        db.open(path, TablePassword());
        QFAIL("an empty file opened as a database");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains("is empty (0 bytes)") && e.message().contains("back-up"), qPrintable(e.message()));
    }
    QVERIFY(!db.isOpen());
    QCOMPARE(QFileInfo(path).size(), 0); // nothing written into it
}

void TestErrorHandling::tooLongSearchIsExplained()
{
    SKIP_ON_SERVER("the embedded engine's limit on patterns");
    TempDatabase t;
    // SQLite's usual limit for a LIKE pattern is 50,000 bytes, and this one has 60,000.
    try {
        // Evaluated on a value, so the pattern meets the engine even without rows.
        scalar(t.db, "SELECT 'a description' LIKE :p", {{":p", QString(60000, 'x')}});
        QFAIL("the engine accepted the pattern");
    } catch (const DbError &e) {
        QVERIFY2(e.message().startsWith("The search text is too long"), qPrintable(e.message()));
        QCOMPARE(e.kind(), DbErrorKind::TooComplex);
    }
}

void TestErrorHandling::failedFileWritesSayWhy_data()
{
    QTest::addColumn<QString>("deviceText");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<QString>("reason");
    // The disk-full numbers ENOSPC and EDQUOT decide before any text is looked at. For other
    // numbers the device's own text is used, unless it is just "Unknown error", when the system's
    // description takes its place.
    QTest::newRow("full disk, no text") << "Unknown error" << ENOSPC << "the disk is full";
    QTest::newRow("full disk, own text") << "No space left on device" << ENOSPC << "the disk is full";
    QTest::newRow("quota") << "" << EDQUOT << "the disk is full";
    QTest::newRow("system's reason when the file layer has none") << "Unknown error" << EIO << "Input/output error";
    QTest::newRow("file layer's own reason kept") << "Permission denied" << EACCES << "Permission denied";
}

void TestErrorHandling::failedFileWritesSayWhy()
{
    QFETCH(QString, deviceText);
    QFETCH(int, systemError);
    QFETCH(QString, reason);
    // A folder with room to spare, so that only the error number decides.
    const QString why = WriteFailureReason(QDir::temp().filePath("export.csv"), deviceText, systemError);
    // Only the beginning is compared, so further advice may follow the reason.
    QVERIFY2(why.startsWith(reason), qPrintable(why));
}

void TestErrorHandling::fullDiskDuringExportIsExplained()
{
    TempDatabase t;
    // The system's always-full device: every write fails as on a full disk.
    QFile full("/dev/full");
    // Opening this device succeeds and only writing fails. Unbuffered passes each write straight
    // to it, so the error appears at the write and not at a later flush.
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    try {
        WriteIncidentsAsText(t.db, 0, {}, full, nullptr);
        QFAIL("the export reported success on a full disk");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains("the disk is full") && e.message().contains("free some space"), qPrintable(e.message()));
    }
}

// Runs without a graphical application, so messages have to be recorded and cannot open windows.
QTEST_GUILESS_MAIN(TestErrorHandling)
#include "tst_error_handling.moc"
