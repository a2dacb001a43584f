/*
 * Gives each database test a fresh database, an embedded file or one on a PostgreSQL server, with
 * helpers that lock it, refuse writes, check query plans and find colliding report texts. A seeded
 * template is built at first use and copied for each seeded TempDatabase, whose serverDatabase
 * name tells its other methods which engine it got. The locking and trigger helpers ask the
 * connection itself through isServer() and choose their SQL by that. Locks last as long as the
 * transaction left open on the connection passed in.
 */
#include "TestSupport.h"

#include "common/core/UIniFile.h"
#include "data/Secrets.h"
#include "data/sharedTables.h"
#include "reports/core/ReportLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace tolvane::test {

namespace {
// The seeded template, made at the first use in this process.
const QString &seededTemplate()
{
    // Declared before the path because the path's initialiser uses it. Being static, it keeps the
    // template file on disk for later copies until the process ends.
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString p = folder.filePath(QStringLiteral("Template.db"));
        Database db;
        db.open(p, TablePassword(), true);
        CreateBlankDatabase(db);
        return p;
    }();
    return path;
}
} // namespace

bool OnTestServer()
{
    // A variable that is set but empty counts as no server.
    return !qEnvironmentVariableIsEmpty("TOLVANE_TEST_SERVER");
}

QString Ddl(const QString &embedded)
{
    return OnTestServer() ? ServerDdl(embedded) : embedded;
}

QString Joined(Database &db, const QString &sql, const QString &sep)
{
    Query q(db, sql);
    QStringList values;
    while (q.next())
        values << q.text(0);
    return values.join(sep);
}

void HoldWholeDatabase(Database &other)
{
    // BEGIN EXCLUSIVE locks the whole file at once, so no table list is needed here. The caller
    // ends the transaction to let go.
    if (!other.isServer()) {
        other.execBatch(QStringLiteral("BEGIN EXCLUSIVE"));
        return;
    }
    // PostgreSQL locks table by table, so every table to be held must be named. ACCESS EXCLUSIVE
    // blocks even a plain SELECT, and one missing table makes the whole statement fail.
    QStringList tables;
    for (const auto &t : SchemaTables())
        tables << t.name;
    tables << QStringLiteral("RecordLock") << QStringLiteral("SubmissionRecord") << QStringLiteral("SubmissionRecordRow")
           << QStringLiteral("SubmissionLock") << QStringLiteral("ProgramRepairs");
    other.execBatch(QStringLiteral("BEGIN; LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(tables.join(QStringLiteral(", "))));
}

void HoldForReading(Database &other, const QStringList &tables)
{
    // SHARE mode lets other sessions read these tables but makes their writes wait.
    if (other.isServer()) {
        other.execBatch(QStringLiteral("BEGIN; LOCK TABLE %1 IN SHARE MODE").arg(tables.join(QStringLiteral(", "))));
        return;
    }
    // A plain BEGIN takes no lock yet. Reading just the first table is enough because the lock
    // covers the file, but the list must not be empty.
    other.execBatch(QStringLiteral("BEGIN"));
    // The file's shared lock is taken by the first read and held until the end.
    scalar(other, QStringLiteral("SELECT count(*) FROM %1").arg(tables.value(0)));
}

void RefuseWrites(Database &db, const QString &event, const QString &table, const QString &message)
{
    // The message becomes part of a quoted SQL literal, so "can't" has to go in as "can''t".
    QString quoted = message;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    if (!db.isServer()) {
        // The three-argument arg() replaces all places in one pass, so a "%1" inside the message
        // stays as it is.
        db.execBatch(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, '%3'); END")
                         .arg(event, table, quoted));
        return;
    }
    // The message arrives as a trigger argument, not as the RAISE format, so a percent sign in it
    // is printed and not taken for a placeholder.
    db.execBatch(QStringLiteral("CREATE OR REPLACE FUNCTION tolvane_test_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                "$refuse$ BEGIN RAISE EXCEPTION '%', TG_ARGV[0]; END $refuse$"));
    db.execBatch(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON %2 FOR EACH ROW EXECUTE FUNCTION tolvane_test_refuse('%3')")
                     .arg(event, table, quoted));
}

void AllowWrites(Database &db, const QString &table)
{
    // On the server a trigger name belongs to its table, while in the embedded engine it belongs
    // to the database, so there the table is not named.
    db.execBatch(db.isServer() ? QStringLiteral("DROP TRIGGER refuse ON %1").arg(table) : QStringLiteral("DROP TRIGGER refuse"));
}

void EndServerSession(const TempDatabase &t, Database &db)
{
    // A failed check returns from this helper only; the calling test runs on.
    QVERIFY(db.isServer());
    const qint64 pid = scalar(db, QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
    Database other;
    t.openAnother(other);
    const QVariantMap p{{QStringLiteral(":p"), pid}};
    scalar(other, QStringLiteral("SELECT pg_terminate_backend(:p)"), p);
    // pg_terminate_backend only signals the session, so poll until its process has left the
    // activity list.
    QTRY_VERIFY_WITH_TIMEOUT(scalar(other, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = :p"), p).toInt() == 0,
                             10000);
    // The first statement meets the closed connection.
    try {
        scalar(db, QStringLiteral("SELECT 1"));
    } catch (const DbError &) {
    }
}

QString TestServerConnection(const QString &database)
{
    // The variable must hold key=value pairs, as the database name is appended as one more:
    // "port=5433" becomes "port=5433 dbname=postgres".
    return qEnvironmentVariable("TOLVANE_TEST_SERVER") + QStringLiteral(" dbname=") + database;
}

namespace {
// Statements that make or drop whole databases run from the server's own
// maintenance database.
void onServer(const QString &statement)
{
    Database admin;
    admin.openServer(TestServerConnection(QStringLiteral("postgres")));
    admin.execBatch(statement);
}

QString newServerDatabase(const QString &from)
{
    static int counter = 0;
    // The process id keeps test programs running side by side apart, and the counter separates
    // databases within one: process 4120 makes tolvane_4120_1, then tolvane_4120_2.
    const QString name = QStringLiteral("tolvane_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    // Byte order and ASCII-only case mapping, as the embedded engine compares.
    onServer(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'").arg(name, from));
    return name;
}

// The seeded template on the server, made at the first use in this process
// and dropped when it ends.
struct ServerTemplate {
    QString name;
    ServerTemplate()
    {
        name = newServerDatabase(QStringLiteral("template0"));
        // Kept local to the constructor: PostgreSQL refuses to copy a template database while
        // another session is connected to it.
        Database db;
        db.openServer(TestServerConnection(name));
        CreateBlankDatabase(db);
    }
    ~ServerTemplate()
    {
        try {
            onServer(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
        } catch (...) {
        }
    }
};

const QString &serverTemplate()
{
    static ServerTemplate t;
    return t.name;
}
} // namespace

void TempDatabase::openAnother(Database &other) const
{
    if (serverDatabase.isEmpty())
        other.open(path(), TablePassword());
    else
        other.openServer(TestServerConnection(serverDatabase));
}

TempDatabase::~TempDatabase()
{
    if (serverDatabase.isEmpty())
        return;
    // Members are destroyed only after this body, so the connection must be closed by hand before
    // the drop. FORCE ends sessions still open from openAnother().
    db.close();
    try {
        onServer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(serverDatabase));
    } catch (...) {
    }
}

TempDatabase::TempDatabase(bool seeded, TestEngine engine)
{
    if (engine == TestEngine::Server && !OnTestServer())
        throw DbError(QStringLiteral("This test needs the test server (TOLVANE_TEST_SERVER)"));
    // UnderTest follows the environment, and Server has already been refused above if there is
    // none. Whatever remains uses a file.
    if (engine == TestEngine::Server || (engine == TestEngine::UnderTest && OnTestServer())) {
        serverDatabase = newServerDatabase(seeded ? serverTemplate() : QStringLiteral("template0"));
        db.openServer(TestServerConnection(serverDatabase));
        // An empty database has the program's types, as a new file has.
        if (!seeded)
            db.execBatch(ServerTypesScript());
        return;
    }
    if (seeded) {
        if (!QFile::copy(seededTemplate(), path()))
            throw DbError(QStringLiteral("The template database could not be copied to %1").arg(path()));
        // A copy keeps the template's permissions; tests change their copy.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
        db.open(path(), TablePassword());
    } else {
        db.open(path(), TablePassword(), true);
    }
}

QStringList QueryPlan(Database &db, const QString &sql, const QVariantMap &params)
{
    Query q(db, QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    q.bindAll(params);
    QStringList steps;
    // The fourth column of EXPLAIN QUERY PLAN holds the readable step.
    while (q.next())
        steps << q.text(3);
    return steps;
}

bool ReadsOnlyThrough(const QStringList &plan, const QString &table, const QString &index)
{
    const QStringList reads = plan.filter(QStringLiteral("TABLE ") + table);
    for (const QString &step : reads)
        if (!step.contains(QStringLiteral("INDEX ") + index))
            return false;
    // A plan that never mentions the table gives false, so a mistyped table name cannot pass as a
    // success.
    return !reads.isEmpty();
}

QStringList OverlappingTexts(const ReportPage &page)
{
    struct Drawn {
        const ReportItem *item;
        qreal left, right;
    };
    QVector<Drawn> drawn;
    for (const ReportItem &i : page.items) {
        if (i.kind != ReportItemKind::Text || i.text.trimmed().isEmpty())
            continue;
        // The whole measured text: one wider than its box is cut by the box
        // and runs into the text beside it.
        const qreal w = TextMeasure::width(i.text, i.font);
        // Find where the text really starts: 12 wide in a box from 20 to 40, it starts at 20 when
        // left-aligned, 28 when right-aligned and 24 when centred.
        qreal left = i.rect.left();
        if (i.alignment & Qt::AlignRight)
            left = i.rect.right() - w;
        else if (i.alignment & Qt::AlignHCenter)
            left = i.rect.center().x() - w / 2;
        drawn.push_back({&i, left, left + w});
    }
    QStringList pairs;
    for (int a = 0; a < drawn.size(); ++a)
        for (int b = a + 1; b < drawn.size(); ++b) {
            const ReportItem &x = *drawn[a].item, &y = *drawn[b].item;
            // Boxes sharing 0.2 or less in height count as separate lines: 10 to 15 and 14.9 to 20
            // do not meet.
            const bool sameLine = x.rect.top() < y.rect.bottom() - 0.2 && y.rect.top() < x.rect.bottom() - 0.2;
            // Texts on one line need some room between them, or they read as
            // one ("Incident No.Incident Date").
            constexpr qreal kGapMm = 0.5;
            // With the gap, texts spanning 10 to 30 and 30.4 to 50 are reported, but not if the
            // second starts at 30.6.
            if (sameLine && drawn[a].left < drawn[b].right + kGapMm && drawn[b].left < drawn[a].right + kGapMm)
                pairs << x.text + QStringLiteral(" | ") + y.text;
        }
    return pairs;
}

SettingsFolder::SettingsFolder(const QString &folder)
{
    // The last part stands for the program file, so the folder itself is where the settings
    // belong.
    SetProgramFilePath(QDir(folder.isEmpty() ? own.path() : folder).filePath(QStringLiteral("Tolvane")));
    SetSettingsUsable(true);
}

SettingsFolder::~SettingsFolder()
{
    SetSettingsUsable(false);
    SetProgramFilePath(QString());
}

namespace {
// The database after the set-up rows went in, for the data module to open.
Database &withRows(Database &db, const QString &setupSql)
{
    // Called from the initialiser list, so the rows are in before the data module is constructed.
    if (!setupSql.isEmpty())
        db.execBatch(setupSql);
    return db;
}
} // namespace

DataModuleFixture::DataModuleFixture(const QString &level, const QString &setupSql, const QString &user)
    : dm(withRows(t.db, setupSql))
{
    dm.SetCurrentUser(user, level, 0);
}

int DataModuleFixture::add(const QVariantMap &columns)
{
    QVariantMap c = columns;
    if (!c.contains(QStringLiteral("HospitalNo")))
        c.insert(QStringLiteral("HospitalNo"), 0);
    QStringList names, marks;
    // The map iterates in key order, so names and marks line up. Keys go into the SQL unquoted and
    // must be plain column names; values are bound.
    for (auto it = c.begin(); it != c.end(); ++it) {
        names << it.key();
        marks << ':' + it.key();
    }
    Query q(t.db, "INSERT INTO Mederr (" + names.join(',') + ") VALUES (" + marks.join(',') + ")");
    for (auto it = c.begin(); it != c.end(); ++it)
        q.bind(':' + it.key(), it.value());
    q.exec();
    return int(t.db.lastInsertRowId());
}

} // namespace tolvane::test
