// Back-up into a folder under failure: a run that dies while copying or at
// the moment its copy replaces the earlier one, and a target disk that runs
// full. Whatever happens, the folder keeps a complete database.

#include "TestSupport.h"

#include "app/core/Backup.h"
#include "common/core/DatabaseLocation.h"
#include "data/Secrets.h"

#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The patients of the database in a file, or a text saying why it could not
// be read as a whole database.
QString patientsIn(const QString &file)
{
    try {
        Database db;
        db.open(file, TablePassword());
        if (db.quickCheck() != QLatin1String("ok"))
            return QStringLiteral("damaged");
        return scalar(db, "SELECT group_concat(PatientNo) FROM (SELECT PatientNo FROM Mederr ORDER BY PatientNo)").toString();
    } catch (const DbError &e) {
        return e.message();
    }
}

void addPatient(Database &db, const QString &patient)
{
    Query q(db, "INSERT INTO Mederr (HospitalNo, PatientNo) VALUES (0, :p)");
    q.bind(":p", patient);
    q.exec();
}

// Runs a back-up in a child process that is killed at the given moment,
// as a power cut or a killed program would end it.
bool backUpKilled(const QString &livePath, const QString &folder, const QString &when)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            Database live;
            live.open(livePath, TablePassword());
            if (when == QLatin1String("at the rename"))
                SetBeforeReplaceHookForTest([](const QString &, const QString &) { ::kill(::getpid(), SIGKILL); });
            BackUpDatabase(live, folder, [&](int, int) {
                if (when == QLatin1String("while copying"))
                    ::kill(::getpid(), SIGKILL);
                return true;
            });
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A file system whose files under one folder cannot grow past a limit: every
// write beyond it fails as on a full disk. Installed as the engine's default
// for the life of the object.
class FullDiskUnder {
public:
    FullDiskUnder(const QString &folder, sqlite3_int64 limit)
    {
        s_prefix = QFile::encodeName(QDir(folder).absolutePath() + '/');
        s_limit = limit;
        s_real = sqlite3_vfs_find(nullptr);
        m_vfs = *s_real;
        m_vfs.zName = "tolvane-test-full-disk";
        m_vfs.szOsFile = int(sizeof(File)) + s_real->szOsFile;
        m_vfs.pNext = nullptr;
        m_vfs.xOpen = &open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~FullDiskUnder()
    {
        sqlite3_vfs_register(s_real, 1);
        sqlite3_vfs_unregister(&m_vfs);
    }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file *real;
        bool limited;
    };
    static sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }
    static int open(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
    {
        auto *file = reinterpret_cast<File *>(f);
        file->real = reinterpret_cast<sqlite3_file *>(file + 1);
        file->limited = name && QByteArray(name).startsWith(s_prefix);
        const int rc = s_real->xOpen(s_real, name, file->real, flags, outFlags);
        file->base.pMethods = rc == SQLITE_OK ? &s_methods : nullptr;
        return rc;
    }
    static int write(sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset)
    {
        if (reinterpret_cast<File *>(f)->limited && offset + amount > s_limit)
            return SQLITE_FULL;
        return real(f)->pMethods->xWrite(real(f), data, amount, offset);
    }
    static inline const sqlite3_io_methods s_methods = {
        1,
        [](sqlite3_file *f) { return real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK; },
        [](sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); },
        &write,
        [](sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
        [](sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
        [](sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); },
        [](sqlite3_file *f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
        [](sqlite3_file *f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
        [](sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
        [](sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
        [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); },
        [](sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    static inline sqlite3_vfs *s_real = nullptr;
    static inline QByteArray s_prefix;
    static inline sqlite3_int64 s_limit = 0;
    sqlite3_vfs m_vfs{};
};

} // namespace

class TestBackup : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { SetBeforeReplaceHookForTest({}); }
    void killedBackUpKeepsACompleteCopy_data();
    void killedBackUpKeepsACompleteCopy();
    void fullTargetDiskIsNamedAndLeavesNothing_data();
    void fullTargetDiskIsNamedAndLeavesNothing();
};

void TestBackup::killedBackUpKeepsACompleteCopy_data()
{
    QTest::addColumn<QString>("before");  // what the folder holds before the failed runs
    QTest::addColumn<QString>("when");    // when the runs are killed
    for (const char *when : {"while copying", "at the rename"}) {
        QTest::addRow("earlier back-up, killed %s", when) << "back-up" << when;
        // What a run of an earlier release left when it died between
        // removing the old copy and renaming the new one.
        QTest::addRow("only an earlier run's copy, killed %s", when) << "leftover copy" << when;
    }
}

void TestBackup::killedBackUpKeepsACompleteCopy()
{
    QFETCH(QString, before);
    QFETCH(QString, when);
    TempDatabase t;
    addPatient(t.db, "P-1");
    QTemporaryDir target;
    const QString folder = target.filePath("Backups");
    BackUpDatabase(t.db, folder);
    QString complete = DatabaseFileIn(folder);
    if (before == "leftover copy") {
        const QString leftover = complete + ".partial";
        QVERIFY(QFile::rename(complete, leftover));
        complete = leftover;
    }
    const QByteArray earlier = fileBytes(complete);
    addPatient(t.db, "P-2");

    // Two runs in a row die: the complete copy survives both untouched.
    for (int run = 1; run <= 2; ++run) {
        QVERIFY2(backUpKilled(t.path(), folder, when), "the back-up was not killed where asked");
        QVERIFY2(fileBytes(complete) == earlier, qPrintable(QStringLiteral("run %1 changed or removed %2; the folder holds %3")
                                                                .arg(run)
                                                                .arg(complete, QDir(folder).entryList(QDir::Files).join(", "))));
    }
    QCOMPARE(patientsIn(complete), QString("P-1"));

    // The next back-up that succeeds puts the new copy in place and clears
    // what the killed runs left.
    BackUpDatabase(t.db, folder);
    QCOMPARE(patientsIn(DatabaseFileIn(folder)), QString("P-1,P-2"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{kDatabaseFileName});
}

void TestBackup::fullTargetDiskIsNamedAndLeavesNothing_data()
{
    QTest::addColumn<bool>("earlierBackUp");
    QTest::newRow("new folder") << false;
    QTest::newRow("over an earlier back-up") << true;
}

void TestBackup::fullTargetDiskIsNamedAndLeavesNothing()
{
    QFETCH(bool, earlierBackUp);
    TempDatabase t;
    for (int i = 0; i < 200; ++i)
        addPatient(t.db, QStringLiteral("P-%1").arg(i, 3, 10, QChar('0')));
    QTemporaryDir target;
    const QString folder = target.filePath("USB stick");
    QByteArray earlier;
    if (earlierBackUp) {
        BackUpDatabase(t.db, folder);
        earlier = fileBytes(DatabaseFileIn(folder));
    }
    {
        const FullDiskUnder full(folder, 64 * 1024);
        try {
            BackUpDatabase(t.db, folder);
            QFAIL("the back-up reported success on a full disk");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains("the disk is full") && e.message().contains(QDir::toNativeSeparators(folder)),
                     qPrintable(e.message()));
            QVERIFY2(!e.message().contains(t.dir.path()), qPrintable(e.message())); // not the open database's disk
        }
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             earlierBackUp ? QStringList{kDatabaseFileName} : QStringList());
    QCOMPARE(fileBytes(DatabaseFileIn(folder)), earlier);
    // The open database is untouched and still works.
    addPatient(t.db, "P-after");
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
