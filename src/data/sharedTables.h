#pragma once
// The database: its nineteen tables with every column and width, their
// indexes, the scripts that create and seed a new database, the edition check
// and the chain of schema upgrades.

#include "data/Database.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace tolvane {

struct ColumnDef {
    QString name;
    FieldType type;
    int width = 0;          // characters, for text columns
    bool autoIncParam = false; // AUTOINC whose start value the caller passes
};

struct IndexDef {
    QString name;
    bool unique = false;
    QStringList segments; // column [COLLATE NOCASE] [DESC]
};

struct TableDef {
    QString name;
    QList<ColumnDef> columns;
    QList<IndexDef> indexes;

    const ColumnDef *column(const QString &name) const;
    QStringList columnNames() const;
};

// Current schema version and edition keyword.
constexpr double kSchemaVersion = 3.12;
inline constexpr const char *kEditionKeyword = "SA";
inline constexpr const char *kClientServerKeyword = "CS";

// All tables in creation order.
const QList<TableDef> &SchemaTables();
const TableDef *FindTableDef(const QString &table);
// Width of a text column, 0 when unknown or not text.
int ColumnWidth(const QString &table, const QString &column);

// The drop-and-create statements of one table with its indexes; the
// auto-increment columns that take a parameter start at autoIncStart.
QString CreateTableScript(const TableDef &table, int autoIncStart = 1);
QString CreateTableScript(const QString &table, int autoIncStart = 1);
// The seeding statements of one seeded table (empty for tables that start
// empty). UserInfo's row carries the initial password, already hashed.
QString SeedTableScript(const QString &table);

QString CreateSchemaScript(int autoIncStart = 1);
// What a server database needs before its tables: the domains that name the
// program's column types (boolean, date, date and time) and the text
// function that folds case as the program does.
QString ServerTypesScript();
// Table and index statements written for the embedded engine, in the
// server's types: an "INTEGER PRIMARY KEY" numbers rows by itself when none
// is given, as there; DATE, DATETIME and BOOLEAN become the program's
// domains; VARCHAR(n) text (the embedded engine does not enforce n); a
// column compared ignoring case, lower(column).
QString ServerDdl(QString script);
// The server functions that say who the session's user is in the program:
// level, hospital, and whether it sees every hospital.
QString ServerCallerFunctionsScript();
// Every table on the server has a row number as the embedded engine's
// tables have: the column "rowid", which statements see only when they name
// it. A table with a counter key (AUTOINC, "INTEGER PRIMARY KEY") takes the
// key as its row number, kept by a trigger, as the embedded engine does.
QString ServerRowNumberColumn(const QString &keyColumn);
QString ServerRowNumberTrigger(const QString &table, const QString &keyColumn);
// Index columns for the server: "Name COLLATE NOCASE" becomes lower(Name);
// NULL sorts first, as on the embedded engine; an index that is not unique
// ends with the table's counter key (keyColumn) or row number, as the
// embedded engine's indexes do, so that the list's order with its tie-break
// is read from the index.
QStringList ServerIndexSegments(const QStringList &segments, bool unique, const QString &keyColumn);
// Re-creates each index of the tables whose form on the server is not the
// current one (a database made by an earlier version); returns their names.
// Run by the server's set-up: on a large database this takes a while.
QStringList UpdateServerIndexes(Database &db);
// Tables this program adds beyond the nineteen of the database's schema
// above: RecordLock, the record locks between copies that share one
// database (incident number, owning copy, user, heartbeat);
// SubmissionRecord and SubmissionRecordRow, a submission to VELM whose
// outcome is not settled yet (upload name, local file, time, user, and each
// incident and analysis row it carries); SubmissionLock, the one row naming
// the copy that is submitting (owner, user, since, heartbeat). Older programs
// ignore them. Created by CreateBlankDatabase and, when missing, by the
// upgrade chain; the statements leave an existing table as it is.
QString CreateProgramTablesScript();
// Indexes this program adds beyond those of the database's schema, each
// "CREATE INDEX IF NOT EXISTS", run by CreateBlankDatabase and at the end of
// the upgrade chain; older programs ignore them:
//   AQData_indIncidenceNo  an incident's analysis, found at every incident save;
//   Mederr_indStatistics   every column the incident statistics count, led by
//                          yyyyMM, so that the charts read the index alone
//                          instead of whole incident rows with their texts;
//   AQData_indStatistics   every column the analyzer statistics filter on and
//                          add up, led by DateEntered, for the same reason;
//   Mederr_indDescriptions the descriptions browser's grid columns, led by
//                          EventDate, so that a period is listed (and the
//                          first and last incident dates found) without
//                          reading the incidents' texts;
//   Mederr_indPending      the columns that make an incident wait for
//                          submission, so that the Submit command counts and
//                          finds the waiting incidents without a table scan;
//                          not led by HospitalNo, so that the incident list,
//                          which selects by hospital alone, keeps its index;
//   AQData_indPending      the columns that make an analysis not tied to an
//                          incident wait for submission, for the same reason.
//   MederrQuickSearch      on the server only: the table of each incident's
//                          quick search columns joined into one text in search
//                          form, with the incident's hospital and the text's
//                          trigram form (every character but ASCII letters and
//                          digits a q), kept by a trigger; a trigram index over
//                          the trigram form (MederrQuickSearch_indTrigrams)
//                          finds a quick search's candidates, the search form
//                          decides.
QString CreateProgramIndexesScript();

// The indexes above, by name (the statistics queries name theirs in INDEXED
// BY when they exist, see ProgramIndexAvailable).
inline constexpr const char *kMederrStatisticsIndex = "Mederr_indStatistics";
inline constexpr const char *kAQDataStatisticsIndex = "AQData_indStatistics";
inline constexpr const char *kMederrDescriptionsIndex = "Mederr_indDescriptions";
inline constexpr const char *kMederrPendingIndex = "Mederr_indPending";
// Whether the named index exists: a database opened read-only may predate it.
bool ProgramIndexAvailable(Database &db, const QString &indexName);

// Runs a script of "CREATE ... IF NOT EXISTS" statements only when one of
// the tables, indexes or triggers it creates is missing, so that starting
// the program on an up-to-date database writes nothing.
void CreateMissingObjects(Database &db, const QString &script);
QString SeedScript();
QString VersionSeedScript(double version);
QString VersionText(double version);

double ReadSchemaVersion(Database &db);

// Thrown by the edition check: the database belongs to the client/server
// edition. The run must end after showing the message.
class EditionError : public std::runtime_error {
public:
    explicit EditionError(const QString &msg) : std::runtime_error(msg.toStdString()), m_msg(msg) {}
    const QString &message() const { return m_msg; }

private:
    QString m_msg;
};

extern const char *const kEditionMessage;

// What the upgrade chain needs from the data module: closing and opening its
// views of the tables it recreates.
struct UpgradeHooks {
    std::function<void(const QString &table)> closeTable;
    std::function<void(const QString &table)> openTable;
};

// Edition check and upgrade chain. Each step runs in its own transaction and
// records its version, so a failure leaves the database at the last
// completed step. Also turns clear-text passwords into their hashed form.
void CheckEditionAndUpgrade(Database &db, const UpgradeHooks &hooks = {});

// Creates a new, seeded database in the given open (empty) database.
void CreateBlankDatabase(Database &db);

// Passwords of older databases were stored as they were typed; this widens
// the column when needed and hashes every value not yet hashed.
void UpgradePasswordStorage(Database &db);

} // namespace tolvane
