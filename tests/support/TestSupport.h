#pragma once
// Shared test fixtures: a database in a temporary folder, and a message
// handler that records what was shown and answers questions from a queue.

#include "data/DVELM.h"
#include "data/Database.h"
#include "data/UGlobal.h"
#include "reports/core/ReportModel.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

namespace tolvane::test {

class RecordingMessages : public MessageHandler {
public:
    RecordingMessages() { SetMessageHandler(this); }
    ~RecordingMessages() override { SetMessageHandler(nullptr); }

    int show(const MessageRequest &r) override
    {
        shown << r;
        if (!answers.isEmpty())
            return answers.takeFirst();
        return r.defaultButton;
    }
    bool inputText(const QString &caption, const QString &prompt, QString &text) override
    {
        inputs << caption + '|' + prompt;
        if (inputAnswers.isEmpty())
            return false;
        text = inputAnswers.takeFirst();
        return true;
    }
    QStringList texts() const
    {
        QStringList l;
        for (const auto &r : shown)
            l << r.text;
        return l;
    }

    QList<MessageRequest> shown;
    QList<int> answers;
    QStringList inputs;
    QStringList inputAnswers;
};

// A seeded database in its own temporary folder. Seeded ones are copies of
// one encrypted template made once per test process (creating and seeding a
// database costs far more than copying one); unseeded ones are empty.
//
// When TOLVANE_TEST_SERVER names a database server (a connection string
// without dbname, as the test run's throwaway server gives it), the database
// is a fresh database on that server instead, made from a seeded template
// made once per process, and dropped at the end.
//
// A test that compares the engines names the one it wants (the server one
// needs the test server all the same).
enum class TestEngine { UnderTest, File, Server };
struct TempDatabase {
    TempDatabase(bool seeded = true, TestEngine engine = TestEngine::UnderTest);
    ~TempDatabase();
    TempDatabase(const TempDatabase &) = delete;
    TempDatabase &operator=(const TempDatabase &) = delete;
    QString path() const { return dir.filePath("Tolvane.db"); }
    // Opens a second connection to the same database.
    void openAnother(Database &other) const;
    QTemporaryDir dir;
    Database db;
    QString serverDatabase; // the server database's name; empty for a file
};

// A table or index statement written for the embedded engine, as the
// database under test takes it (see ServerDdl).
QString Ddl(const QString &embedded);
// The first column of every row of a statement, joined with sep.
QString Joined(Database &db, const QString &sql, const QString &sep = QStringLiteral(","));

// Begins a transaction on another connection that holds the whole database
// until it ends: no other connection reads or writes meanwhile (the file's
// exclusive lock; on the server, every table of the program locked).
void HoldWholeDatabase(Database &other);

// Begins a transaction on another connection that reads: on the file it
// keeps a writer from committing; on the server it holds the tables in
// share mode, which does the same.
void HoldForReading(Database &other, const QStringList &tables);

// Makes the database refuse a write with the message (event: "INSERT",
// "UPDATE", "DELETE" or "UPDATE OF column"), until AllowWrites.
void RefuseWrites(Database &db, const QString &event, const QString &table, const QString &message);
void AllowWrites(Database &db, const QString &table);

// Ends the server's session of a connection to t's database from another
// connection, as a network failure or a restarted server would, and lets the
// connection find out: its next statement makes the connection again, in a
// new session. Only on the database server.
void EndServerSession(const TempDatabase &t, Database &db);

// Whether this test process runs on the database server (see TempDatabase).
bool OnTestServer();
// The connection string of a database on the test server.
QString TestServerConnection(const QString &database);
// Skips the running test on the database server: for what only the
// embedded file has (its pages, its journal, its plan of a statement).
#define SKIP_ON_SERVER(why)                                                                                         \
    do {                                                                                                            \
        if (::tolvane::test::OnTestServer())                                                                        \
            QSKIP("embedded file only: " why);                                                                      \
    } while (false)

// The engine's plan of a statement with its values bound: one line per step
// ("SEARCH TABLE t USING INDEX i (...)", "SCAN TABLE t", ...).
QStringList QueryPlan(Database &db, const QString &sql, const QVariantMap &params = {});
// Whether a plan reads the table, and every step that reads it goes through
// the index (sorting is a step of its own and is not counted).
bool ReadsOnlyThrough(const QStringList &plan, const QString &table, const QString &index);

// Texts of a report page that are drawn over or into each other: pairs of
// text items on the same line whose measured text (as aligned in its box,
// a text wider than its box counting whole) overlaps the other's or comes
// within half a millimetre of it, as "first | second". Empty when none do.
QStringList OverlappingTexts(const ReportPage &page);

// The program's settings in a folder for this object's life: the program's
// path points into the folder and settings may be read and written; after
// it, neither. Without a folder it makes a temporary one of its own.
struct SettingsFolder {
    explicit SettingsFolder(const QString &folder = {});
    ~SettingsFolder();
    SettingsFolder(const SettingsFolder &) = delete;
    SettingsFolder &operator=(const SettingsFolder &) = delete;
    QTemporaryDir own;
};

// A seeded database with the data module over it, logged on with the given
// level at hospital 0. setupSql runs before the data module opens its views
// (rows its views or rules need at start).
struct DataModuleFixture {
    explicit DataModuleFixture(const QString &level = QStringLiteral("Administrator"), const QString &setupSql = {},
                               const QString &user = QStringLiteral("super"));
    int count(const QString &sql) { return scalar(t.db, sql).toInt(); }
    // Inserts an incident with these columns (values bound; HospitalNo 0
    // unless given) and returns its number.
    int add(const QVariantMap &columns);
    TempDatabase t;
    TdmVELM dm;
};

} // namespace tolvane::test
