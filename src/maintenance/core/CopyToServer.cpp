/*
 * Copies a stand-alone database file into a database server within one server transaction, and
 * commits only if the checks of what arrived find no difference. CopyToServer opens the snapshot
 * and the transaction and runs a Copier, which checks both sides, builds the old-to-new number
 * maps, and then goes through plans() table by table. The maps must be finished before the first
 * row is written, since owned rows are rewritten through them. Each table leaves its counts and
 * checksums in the shared CopyResult, from which report() later makes the text. Refusals,
 * cancelling and database errors travel as exceptions up to CopyToServer, past the commit.
 */
#include "maintenance/core/CopyToServer.h"

#include "data/DVELM.h"
#include "data/Database.h"
#include "data/ReadSnapshot.h"
#include "data/SqlDialect.h"
#include "data/UGlobal.h"
#include "data/sharedTables.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <limits>

namespace tolvane {

namespace {

// Thrown by tick() when the progress callback returns false. It is no DbError, so the handler
// around each table in Copier::run lets it through to CopyToServer.
struct CancelledByUser {};
// A condition found by the copy itself rather than an error of the database. Its message reaches
// the result word for word, while a DbError goes through DatabaseErrorText.
struct Refusal {
    QString message;
};

// What a table is to the copy.
enum class Role {
    Owned,      // the hospital's own rows: copied, with new numbers where needed
    List,       // a shared list the users extend: merged into a server's list
    Vocabulary, // a fixed list or the database's own settings: kept on a server with data
};

// The series of numbers a row may carry.
enum class Series { None, Hospital, Incident, Analysis, Reporter, Record };

// How one column of a list's key is compared. ignoringCase must agree with the unique index: if
// the index took "Abc" and "ABC" for the same entry but this did not, merge() would have the
// insert ignored and then fail to find the entry.
struct KeyColumn {
    const char *name;
    bool ignoringCase;
};

// One table's part in the copy. keys and ownCounter are read by merge() alone, so the other roles
// leave them empty.
struct Plan {
    const char *table;
    Role role;
    QList<KeyColumn> keys = {}; // a list's entry, as its unique index tells them apart
    const char *ownCounter = nullptr; // a list's counter column, left to the server when merging
};

// Every table the copy reads, in the order it writes them. The schema's
// version row is the server's own; record locks and the submission claim
// belong to the copies running on the file.
const QList<Plan> &plans()
{
    // A table of the schema that is neither here nor in kNotCopied stops the copy in
    // checkPlanCoversSchema, so a new table needs a decision before anything can be copied again.
    static const QList<Plan> p{
        {"Hospital", Role::Owned},
        {"Reporter", Role::Owned},
        {"NursingUnitMap", Role::Owned},
        {"Mederr", Role::Owned},
        {"AQData", Role::Owned},
        {"RevisionHistory", Role::Owned},
        {"UserInfo", Role::Owned},
        {"SubmissionRecord", Role::Owned},
        {"SubmissionRecordRow", Role::Owned},
        {"LookupTable", Role::List, {{"TableName", false}, {"FieldName", false}, {"TheValue", true}}},
        {"Product", Role::List, {{"GenericName", true}}},
        {"ActiveDirGroup", Role::List, {{"AdGroup", false}}, "AdGroupNo"},
        {"Data_Source", Role::Vocabulary},
        {"ProvinceState", Role::Vocabulary},
        {"AgeCategory", Role::Vocabulary},
        {"SeverityOutcome", Role::Vocabulary},
        {"TypeError", Role::Vocabulary},
        {"TypePersonnel", Role::Vocabulary},
        {"Organization", Role::Vocabulary},
        {"ProxyInfo", Role::Vocabulary},
        {"ProgramRepairs", Role::Vocabulary},
    };
    return p;
}

// Listing the tables left out lets checkPlanCoversSchema tell a deliberate omission from a
// forgotten table. RecordLock still counts in counters(), because an incident number held there is
// in use.
const QStringList kNotCopied{QStringLiteral("VersionInfo"), QStringLiteral("RecordLock"), QStringLiteral("SubmissionLock")};

// The program's own tables that the copy carries, as CreateProgramTablesScript
// makes them; checked against the server's tables before the copy.
const QList<TableDef> &programTables()
{
    // The types steer readValue, so they decide how a column is read and hashed.
    // checkProgramTables compares the column names but not the types or lengths.
    static const QList<TableDef> t{
        {QStringLiteral("SubmissionRecord"),
         {{QStringLiteral("ID"), FieldType::Integer},
          {QStringLiteral("HospitalNo"), FieldType::Integer},
          {QStringLiteral("UploadName"), FieldType::Text, 40},
          {QStringLiteral("LocalFile"), FieldType::Text, 4096},
          {QStringLiteral("Started"), FieldType::DateTime},
          {QStringLiteral("UserId"), FieldType::Text, 20},
          {QStringLiteral("Incidents"), FieldType::Integer},
          {QStringLiteral("Analyses"), FieldType::Integer}},
         {}},
        {QStringLiteral("SubmissionRecordRow"),
         {{QStringLiteral("RecordID"), FieldType::Integer},
          {QStringLiteral("TableName"), FieldType::Text, 10},
          {QStringLiteral("RowKey"), FieldType::Integer}},
         {}},
        {QStringLiteral("ProgramRepairs"),
         {{QStringLiteral("Name"), FieldType::Text, 60}, {QStringLiteral("Done"), FieldType::DateTime}},
         {}},
    };
    return t;
}

// Looks in the schema first and then among the program's own tables. An unknown name throws, so
// callers use the reference without testing for a missing definition.
const TableDef &tableDef(const QString &table)
{
    if (const TableDef *d = FindTableDef(table))
        return *d;
    for (const TableDef &d : programTables())
        if (d.name == table)
            return d;
    throw DbError(QStringLiteral("The copy does not know the table %1.").arg(table));
}

// Compares names as SQL does, without regard to case, so a database may spell a column differently
// from the definitions.
bool same(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// The series a column's numbers belong to. RowKey and OldValue depend on
// their row (see rowSeries).
Series columnSeries(const QString &table, const QString &column)
{
    // These three names mean the same series in whatever table they stand, so the table may be
    // empty, as when rowSeries passes on a revision's field name.
    if (same(column, "HospitalNo"))
        return Series::Hospital;
    if (same(column, "IncidenceNo"))
        return Series::Incident;
    if (same(column, "ReporterID"))
        return Series::Reporter;
    // A bare ID says nothing without its table. A revision row whose FieldName is "ID" therefore
    // gets Series::None, and its OldValue is copied unchanged.
    if (same(table, "AQData") && same(column, "ID"))
        return Series::Analysis;
    if ((same(table, "SubmissionRecord") && same(column, "ID")) || (same(table, "SubmissionRecordRow") && same(column, "RecordID")))
        return Series::Record;
    return Series::None;
}

// A submission record's row names an incident or an analysis; a revision
// row that recorded a change of a number holds the former number as text.
Series rowSeries(const QString &table, const QString &column, const QList<ColumnDef> &columns, const QVector<QVariant> &row)
{
    // Reads another column of the same row by name. A missing column gives an empty text, which
    // matches no series.
    const auto valueOf = [&](const char *name) {
        for (int i = 0; i < columns.size(); ++i)
            if (same(columns.at(i).name, name))
                return row.at(i).toString();
        return QString();
    };
    if (same(table, "SubmissionRecordRow") && same(column, "RowKey")) {
        // RowKey 12 means incident 12 in a row for "Mederr" and analysis 12 in a row for "AQData".
        // A row of another kind keeps its key as it is.
        const QString kind = valueOf("TableName");
        return same(kind, "Mederr") ? Series::Incident : same(kind, "AQData") ? Series::Analysis : Series::None;
    }
    // For example, with FieldName "IncidenceNo" and OldValue "12", the 12 is an incident number.
    // If incident 12 becomes 57, the text becomes "57", so the history still points to the right
    // incident.
    if (same(table, "RevisionHistory") && same(column, "OldValue"))
        return columnSeries(QString(), valueOf("FieldName"));
    return columnSeries(table, column);
}

// A value as the copy reads and writes it: texts, dates and times as
// stored (so that they arrive unchanged), numbers and booleans typed.
QVariant readValue(Query &q, int i, FieldType type)
{
    // NULL becomes an invalid QVariant, which addValue hashes differently from an empty text.
    if (q.isNull(i))
        return {};
    switch (type) {
    case FieldType::Text:
    case FieldType::Date:
    case FieldType::DateTime: {
        const QString s = q.text(i);
        // The column is known not to be NULL here, so a null QString is exchanged for an empty one
        // that is not null. This keeps empty texts apart from NULL on the way to the server.
        return s.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(s);
    }
    case FieldType::Boolean:
        // One database may deliver a boolean as a number and the other as a true boolean.
        // Converted here, both hash alike.
        return q.value(i).toBool();
    default:
        return q.value(i);
    }
}

// Feeds one value to the hash as a type tag, the length in bytes, a colon and the data. The text
// "ab" gives "S2:ab". Because of the lengths, the values "ab", "c" (S2:abS1:c) cannot be mistaken
// for "a", "bc" (S1:aS2:bc).
void addValue(QCryptographicHash &h, const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        // NULL has a mark of its own, while an empty text gives "S0:", so a NULL that arrived as
        // an empty text shows up as a difference.
        h.addData(QByteArrayView("N;"));
        return;
    }
    QByteArray data;
    char tag = 'S';
    switch (v.typeId()) {
    case QMetaType::Bool:
        tag = 'B';
        data = v.toBool() ? "1" : "0";
        break;
    // The integer types share one tag, so a 5 read as a 32-bit number from one database and as a
    // 64-bit number from the other gives "I1:5" both times.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        tag = 'I';
        data = QByteArray::number(v.toLongLong());
        break;
    case QMetaType::Double:
        tag = 'R';
        // Seventeen significant digits are enough to tell any two different doubles apart.
        data = QByteArray::number(v.toDouble(), 'g', 17);
        break;
    default:
        data = v.toString().toUtf8();
    }
    h.addData(QByteArray(1, tag) + QByteArray::number(data.size()) + ':');
    h.addData(data);
}

// The hash depends on the order of the values, so the two sides of a comparison must be read with
// the same column list.
QByteArray rowDigest(const QVector<QVariant> &row)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QVariant &v : row)
        addValue(h, v);
    return h.result();
}

// Sorting the row digests makes the result independent of the order in which each database returns
// its rows, while duplicate rows still count separately. The list is taken by value because it is
// sorted here. Row digests all have the same length, so they need no separators.
QByteArray tableDigest(QList<QByteArray> rows)
{
    std::sort(rows.begin(), rows.end());
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QByteArray &r : rows)
        h.addData(r);
    return h.result();
}

// Values come back in the order of columns, which readRow relies on. A where text must bring its
// own leading space, as it follows the table name directly. Reading in insertion order lets the
// rows be written in the order they had in the file.
QString selectSql(const TableDef &def, const QList<ColumnDef> &columns, const QString &where = {})
{
    QStringList names;
    for (const ColumnDef &c : columns)
        names << c.name;
    return QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4")
        .arg(names.join(QStringLiteral(", ")), def.name, where, sql::InsertionOrder());
}

// The marks :c0, :c1 and so on follow the positions in columns. bindRow fills them by the same
// positions, so both must be given the same column list.
QString insertSql(const TableDef &def, const QList<ColumnDef> &columns)
{
    QStringList names, marks;
    for (int i = 0; i < columns.size(); ++i) {
        names << columns.at(i).name;
        marks << QStringLiteral(":c%1").arg(i);
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(def.name, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// A null name leaves the list as it is, which is what merge() needs for a list without a counter
// column.
QList<ColumnDef> withoutColumn(const QList<ColumnDef> &columns, const char *name)
{
    QList<ColumnDef> out;
    for (const ColumnDef &c : columns)
        if (!name || !same(c.name, name))
            out << c;
    return out;
}

// A table that does not exist counts as empty, because a file may lack the program's own tables.
qint64 countRows(Database &db, const QString &table)
{
    if (!db.tableExists(table))
        return 0;
    return scalar(db, QStringLiteral("SELECT count(*) FROM %1").arg(table)).toLongLong();
}

// Where a series' numbers are used: the table, the column and, for the
// submission records' rows, which rows.
struct Use {
    const char *table;
    const char *column;
    const char *rowsOf = nullptr; // SubmissionRecordRow.TableName
};

// A series together with the places where its numbers are stored. numberSeries looks through uses
// on both sides to learn which numbers are taken.
struct Counter {
    Series series;
    const char *what; // as the report names a number of it
    const char *table;
    const char *column;
    QList<Use> uses;
};

// Numbers count as used wherever they are stored, not just in the table that issues them. If an
// incident is gone but its revision rows remain, its number is still taken, and a copied incident
// cannot fall heir to that history. A new column that holds such numbers belongs here and in
// columnSeries or rowSeries.
const QList<Counter> &counters()
{
    static const QList<Counter> c{
        {Series::Incident, "Incident", "Mederr", "IncidenceNo",
         {{"Mederr", "IncidenceNo"},
          {"AQData", "IncidenceNo"},
          {"RevisionHistory", "IncidenceNo"},
          {"RecordLock", "IncidenceNo"},
          {"SubmissionRecordRow", "RowKey", "Mederr"}}},
        {Series::Analysis, "Analysis", "AQData", "ID", {{"AQData", "ID"}, {"SubmissionRecordRow", "RowKey", "AQData"}}},
        {Series::Reporter, "Reporter", "Reporter", "ReporterID", {{"Reporter", "ReporterID"}, {"Mederr", "ReporterID"}}},
        {Series::Record, "Submission record", "SubmissionRecord", "ID",
         {{"SubmissionRecord", "ID"}, {"SubmissionRecordRow", "RecordID"}}},
    };
    return c;
}

// Searched for hospital numbers on both sides: in the file to find those that need mapping, on the
// server to find the highest one in use.
const QList<const char *> kHospitalTables{"Hospital", "Mederr", "AQData", "Reporter", "NursingUnitMap", "UserInfo", "SubmissionRecord"};

// Collects the distinct numbers stored in the given places. Missing tables and NULLs add nothing,
// so the set may be empty.
QSet<qint64> numbersUsed(Database &db, const QList<Use> &uses)
{
    QSet<qint64> used;
    for (const Use &u : uses) {
        if (!db.tableExists(QLatin1String(u.table)))
            continue;
        QString sql = QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL").arg(QLatin1String(u.column), QLatin1String(u.table));
        // RowKey mixes incident and analysis numbers, so the rows of one kind must be picked out,
        // or an analysis number would count as a used incident number.
        if (u.rowsOf)
            sql += QStringLiteral(" AND TableName = :kind");
        Query q(db, sql);
        if (u.rowsOf)
            q.bind(QStringLiteral(":kind"), QString::fromLatin1(u.rowsOf));
        while (q.next())
            used.insert(q.value(0).toLongLong());
    }
    return used;
}

// An empty set gives the smallest qint64, not 0. numberSeries raises that to 0 afterwards, and
// serverDigests asks only for sets that are not empty.
qint64 maxOf(const QSet<qint64> &s)
{
    qint64 m = std::numeric_limits<qint64>::min();
    for (qint64 v : s)
        m = std::max(m, v);
    return m;
}

// Does the work of one copy, from the checks to the last table. It keeps references to both
// databases, the callback and the result, which must outlive it, and it never commits: that is
// left to CopyToServer once the checks are compared.
class Copier {
public:
    Copier(Database &file, Database &server, const CopyProgress &progress, CopyResult &result)
        : m_file(file), m_server(server), m_progress(progress), m_result(result)
    {
    }

    void run()
    {
        // These two checks write nothing, so an unsuitable file is turned away before the server
        // is changed.
        checkPlanCoversSchema();
        checkFile();
        // A server without VersionInfo has no schema yet and gets a whole one. Otherwise just the
        // program's own tables are added where they are missing. Either way the tables must exist
        // before checkProgramTables reads their columns.
        if (!m_server.tableExists(QStringLiteral("VersionInfo")))
            CreateBlankDatabase(m_server);
        else
            CreateMissingObjects(m_server, CreateProgramTablesScript());
        checkProgramTables();

        // Rows in lists, vocabularies or UserInfo do not make a server count as holding data. A
        // server with nothing but those is treated as empty: the file's numbers are kept and the
        // server's lists are replaced.
        m_result.intoEmpty = true;
        for (const char *t : {"Hospital", "Mederr", "AQData", "RevisionHistory", "Reporter", "NursingUnitMap", "SubmissionRecord"})
            if (countRows(m_server, QLatin1String(t)) > 0)
                m_result.intoEmpty = false;

        // Fills m_fileHospitals, which numberHospitals reads, so it has to come first.
        readFileHospitals();
        if (!m_result.intoEmpty)
            refuseHospitalAlreadyThere();
        // Both kinds of numbering must be done before any table is copied, because a row may refer
        // to numbers of tables written later.
        numberHospitals();
        for (const Counter &c : counters())
            numberSeries(c);

        // A row counts once when it is read and once when it is checked, so 100 rows make 200
        // steps. The total is an estimate: checking a kept table counts the server's rows, which
        // may be more or fewer than the file's.
        for (const Plan &p : plans())
            m_total += 2 * countRows(m_file, QLatin1String(p.table));
        // Forced, so that the total is shown and the user can cancel before the first row.
        tick(QString(), true);

        for (const Plan &p : plans()) {
            const QString table = QLatin1String(p.table);
            try {
                // Owned rows are handled the same way on either kind of server. The difference
                // between lists and vocabularies matters only on a server with data; on an empty
                // one both are replaced by the file's.
                if (p.role == Role::Owned)
                    copyOwned(p);
                else if (m_result.intoEmpty)
                    replace(p);
                else if (p.role == Role::List)
                    merge(p);
                else
                    keep(p);
            } catch (const DbError &e) {
                // Adds the table's name but passes the kind on, since CopyToServer recognises a
                // lost connection by it.
                throw DbError(QStringLiteral("%1 (table %2)").arg(e.message(), table), e.kind());
            }
        }
    }

private:
    Database &m_file;
    Database &m_server;
    const CopyProgress &m_progress;
    CopyResult &m_result;
    qint64 m_done = 0;
    qint64 m_total = 0;
    // Old number to new number. Incidents, analyses, reporters and submission records appear here
    // only if they change, while each hospital number of the file has an entry, even one that
    // stays the same. A number not found keeps its value.
    QHash<int, QHash<qint64, qint64>> m_maps; // by Series

    // Calls the callback at multiples of 64 steps, or at once when forced: step 128 reports, step
    // 130 does not. Without a callback the copy cannot be cancelled.
    void tick(const QString &table, bool force = false)
    {
        if (!m_progress || (!force && m_done % 64 != 0))
            return;
        if (!m_progress(m_done, m_total, table))
            throw CancelledByUser{};
    }

    void advance(const QString &table)
    {
        ++m_done;
        tick(table);
    }

    // Runs before anything else, so that a table added to the schema is never silently left
    // behind.
    void checkPlanCoversSchema()
    {
        for (const TableDef &t : SchemaTables()) {
            bool planned = kNotCopied.contains(t.name);
            for (const Plan &p : plans())
                planned = planned || t.name == QLatin1String(p.table);
            if (!planned)
                throw DbError(QStringLiteral("The copy does not know what to do with the table %1.").arg(t.name));
        }
    }

    void checkFile()
    {
        const QString update = QStringLiteral(" Open the file once with Tolvane on the computer where it is used, so that it is "
                                              "brought up to date, and copy it again.");
        QString keyword;
        {
            // If VersionInfo has no row, the keyword stays empty and the version check below has
            // to decide.
            Query q(m_file, QStringLiteral("SELECT VerKeyword FROM VersionInfo"));
            if (q.next())
                keyword = q.text(0);
        }
        if (keyword == QLatin1String(kClientServerKeyword))
            throw Refusal{QStringLiteral("The file belongs to the client/server edition; only a database of the "
                                         "stand-alone edition can be copied.")};
        const double version = ReadSchemaVersion(m_file);
        // The margin absorbs rounding in a version kept as a floating-point number. If the program
        // were at 2.5, a file at 2.4999 would pass (2.5004) and one at 2.499 would be refused
        // (2.4995). A file with a higher version passes here.
        if (version + 0.0005 < kSchemaVersion)
            throw Refusal{QStringLiteral("The file's database is at version %1, older than this program's %2.")
                              .arg(VersionText(version), VersionText(kSchemaVersion)) +
                          update};
        for (const Plan &p : plans()) {
            const QString table = QLatin1String(p.table);
            // A table missing from the schema's definitions is one of the program's own. A file
            // may lack those, but must have each planned table of the schema.
            const bool programTable = !FindTableDef(table);
            if (!m_file.tableExists(table)) {
                if (programTable)
                    continue; // made by a later release than the file's; nothing to copy
                throw Refusal{QStringLiteral("The file has no table %1.").arg(table) + update};
            }
            const QStringList present = m_file.columnNames(table);
            // Missing columns are caught here, because the SELECT lists every defined column and
            // would otherwise fail in the middle of the copy.
            for (const ColumnDef &c : tableDef(table).columns)
                if (!present.contains(c.name, Qt::CaseInsensitive))
                    throw Refusal{QStringLiteral("The file's table %1 has no column %2.").arg(table, c.name) + update};
        }
    }

    // The program's own tables on the server hold the columns the copy
    // writes, and no other (a column added to them must be added here too).
    void checkProgramTables()
    {
        for (const TableDef &d : programTables()) {
            QStringList server = m_server.columnNames(d.name);
            // The column that keeps the insertion order is not part of the definitions, so it is
            // taken out before the comparison.
            server.removeIf([](const QString &c) { return c.compare(sql::InsertionOrder(), Qt::CaseInsensitive) == 0; });
            QStringList mine = d.columnNames();
            for (QString &c : server)
                c = c.toLower();
            for (QString &c : mine)
                c = c.toLower();
            // With both lists in lower case and sorted, neither spelling nor column order counts,
            // only which columns there are.
            std::sort(server.begin(), server.end());
            std::sort(mine.begin(), mine.end());
            if (server != mine)
                throw DbError(QStringLiteral("The copy does not know every column of the table %1 (%2).")
                                  .arg(d.name, server.join(QStringLiteral(", "))));
        }
    }

    // In ascending order, so that numberHospitals gives out new numbers in the order of the old
    // ones.
    QList<qint64> m_fileHospitals;

    // Looks beyond the Hospital table, so a number that stands only in, say, a Mederr row is
    // mapped as well and cannot land on one of the server's hospitals.
    void readFileHospitals()
    {
        QSet<qint64> numbers;
        for (const char *t : kHospitalTables) {
            if (!m_file.tableExists(QLatin1String(t)))
                continue;
            Query q(m_file, QStringLiteral("SELECT DISTINCT HospitalNo FROM %1 WHERE HospitalNo IS NOT NULL").arg(QLatin1String(t)));
            while (q.next())
                numbers.insert(q.value(0).toLongLong());
        }
        m_fileHospitals = numbers.values();
        std::sort(m_fileHospitals.begin(), m_fileHospitals.end());
        // Builds entries such as 3 "General". report() finds a hospital's name by the number and
        // the space at the start, so the two must change together.
        Query q(m_file, QStringLiteral("SELECT HospitalNo, Name FROM Hospital ORDER BY HospitalNo"));
        while (q.next())
            m_result.hospitalNames << QStringLiteral("%1 \"%2\"").arg(q.value(0).toLongLong()).arg(q.text(1).trimmed());
    }

    // A server with data already holding the file's hospital: the file was
    // most likely copied before.
    void refuseHospitalAlreadyThere()
    {
        // Compares each of the file's hospitals with the server's, by trimmed name without regard
        // to case or by trimmed Web ID. A single match refuses the whole copy.
        Query hospitals(m_file, QStringLiteral("SELECT Name, WebId FROM Hospital ORDER BY HospitalNo"));
        bool any = false;
        while (hospitals.next()) {
            any = true;
            const QString name = hospitals.text(0).trimmed();
            const QString webId = hospitals.text(1).trimmed();
            Query q(m_server, QStringLiteral("SELECT HospitalNo, Name, WebId FROM Hospital WHERE (%1) OR (trim(WebId) = :web AND :webGiven = 1)")
                                  .arg(sql::EqualIgnoringCase(QStringLiteral("trim(Name)"), QStringLiteral(":name"))));
            q.bind(QStringLiteral(":name"), name);
            q.bind(QStringLiteral(":web"), webId);
            // Without this flag, two hospitals that both have an empty Web ID would count as the
            // same one.
            q.bind(QStringLiteral(":webGiven"), webId.isEmpty() ? 0 : 1);
            if (q.next())
                throw Refusal{QStringLiteral("The server already holds the hospital \"%1\" (hospital number %2%3), which is the "
                                             "file's hospital \"%4\": the file seems to have been copied before.")
                                  .arg(q.text(1).trimmed())
                                  .arg(q.value(0).toLongLong())
                                  .arg(q.text(2).trimmed().isEmpty() ? QString() : QStringLiteral(", Web ID ") + q.text(2).trimmed(),
                                       name)};
        }
        if (!any)
            throw Refusal{QStringLiteral("The file holds no hospital record, so its rows cannot be told apart from the "
                                         "server's hospitals. Enter the hospital's information in the file (Hospital "
                                         "Information) and copy it again.")};
    }

    // On an empty server the numbers map to themselves. Otherwise each hospital gets a new number,
    // even if its old one is free: with 1 and 4 in the file and 7 as the server's highest, 1
    // becomes 8 and 4 becomes 9.
    void numberHospitals()
    {
        auto &map = m_maps[int(Series::Hospital)];
        qint64 next = 1;
        if (!m_result.intoEmpty) {
            for (const char *t : kHospitalTables) {
                const QVariant m = scalar(m_server, QStringLiteral("SELECT max(HospitalNo) FROM %1").arg(QLatin1String(t)));
                // max() over an empty table gives NULL, which must not take part in the
                // comparison.
                if (!m.isNull())
                    next = std::max(next, m.toLongLong() + 1);
            }
        }
        for (qint64 h : m_fileHospitals) {
            const qint64 to = m_result.intoEmpty ? h : next++;
            map.insert(h, to);
            m_result.hospitals << qMakePair(h, to);
        }
    }

    // Numbers of the file that the server already uses get fresh ones, above
    // every number either side uses, in the order of the old numbers.
    void numberSeries(const Counter &c)
    {
        // For example, if the file uses 5, 6 and 9 and the server 6, 9 and 20, then 5 stays, 6
        // becomes 21 and 9 becomes 22.
        const QSet<qint64> used = numbersUsed(m_server, c.uses);
        QList<qint64> mine = numbersUsed(m_file, c.uses).values();
        std::sort(mine.begin(), mine.end());
        // The start must lie above the file's numbers too. If the server's highest were 6 and the
        // file had 6 and 7, counting from the server alone would turn 6 into 7 and collide with
        // the file's own 7, which stays. The 0 covers the case where neither side has a number, so
        // counting starts at 1.
        qint64 next = std::max<qint64>(std::max(maxOf(used), mine.isEmpty() ? 0 : mine.last()), 0) + 1;
        CopyRenumbering r{QString::fromLatin1(c.what), {}};
        for (qint64 n : mine) {
            if (!used.contains(n))
                continue;
            m_maps[int(c.series)].insert(n, next);
            r.numbers << qMakePair(n, next);
            ++next;
        }
        if (!r.numbers.isEmpty())
            m_result.renumbered << r;
    }

    // Gives a number's new value, or the value itself when there is no series, no number or no
    // entry in the map. Callers can thus pass each column of a row through it without testing
    // first.
    QVariant mapped(Series s, const QVariant &v) const
    {
        if (s == Series::None || !v.isValid() || v.isNull())
            return v;
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        // A revision's former value is free text and may be empty or no number at all; it is then
        // copied as it stands.
        if (!ok)
            return v;
        const auto series = m_maps.constFind(int(s));
        if (series == m_maps.constEnd())
            return v;
        const auto it = series->constFind(n);
        if (it == series->constEnd())
            return v;
        // A number kept as text (a revision row's former value) stays text.
        return v.typeId() == QMetaType::QString ? QVariant(QString::number(*it)) : QVariant(*it);
    }

    // The query must have selected exactly these columns in this order, since values are fetched
    // by position and read by the type given there.
    QVector<QVariant> readRow(Query &q, const QList<ColumnDef> &columns)
    {
        QVector<QVariant> row(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            row[i] = readValue(q, i, columns.at(i).type);
        return row;
    }

    // Resets the statement first so that it can run again for the next row. It binds just the :c
    // marks; a statement with further marks, as in copyUsers, binds those afterwards.
    void bindRow(Query &ins, const QVector<QVariant> &row)
    {
        ins.reset();
        for (int i = 0; i < row.size(); ++i)
            ins.bind(QStringLiteral(":c%1").arg(i), row.at(i));
    }

    // The server's rows of a table as the check reads them: those whose
    // filter column holds one of the numbers (all rows without a filter).
    QList<QByteArray> serverDigests(const TableDef &def, const QList<ColumnDef> &columns, const QString &filterColumn,
                                    const QSet<qint64> &numbers, const std::function<bool(const QVector<QVariant> &)> &keep = {})
    {
        // Called after a table's rows are written and in the same transaction, so it reads back
        // what has just been inserted.
        QList<QByteArray> digests;
        QString where;
        int filterAt = -1;
        if (!filterColumn.isEmpty()) {
            // With a filter but no numbers, nothing was copied that could be found again. Going on
            // without a condition would read the server's whole table and report a difference.
            if (numbers.isEmpty())
                return digests;
            where = QStringLiteral(" WHERE %1 >= :lo AND %1 <= :hi").arg(filterColumn);
            // The filter column must be among the columns read, as its value is taken from the
            // row.
            for (int i = 0; i < columns.size(); ++i)
                if (same(columns.at(i).name, filterColumn.toLatin1().constData()))
                    filterAt = i;
        }
        Query q(m_server, selectSql(def, columns, where));
        if (!where.isEmpty()) {
            // The range keeps the query to two bound values however many numbers there are. It is
            // only a first, coarse choice.
            q.bind(QStringLiteral(":lo"), *std::min_element(numbers.begin(), numbers.end()));
            q.bind(QStringLiteral(":hi"), maxOf(numbers));
        }
        while (q.next()) {
            const QVector<QVariant> row = readRow(q, columns);
            // Drops rows inside the range that were not asked for: with 8 and 12 wanted, the query
            // also brings a row numbered 10.
            if (filterAt >= 0 && !numbers.contains(row.at(filterAt).toLongLong()))
                continue;
            if (keep && !keep(row))
                continue;
            digests << rowDigest(row);
            advance(def.name);
        }
        return digests;
    }

    // Turns the digests of both sides into counts and checksums. It passes no judgement;
    // CopyToServer compares them when all tables are done.
    void record(const TableDef &def, CopyTableCheck::Treatment treatment, const QList<QByteArray> &file,
                const QList<QByteArray> &server, qint64 added = 0)
    {
        CopyTableCheck c;
        c.table = def.name;
        c.treatment = treatment;
        c.fileRows = file.size();
        c.serverRows = server.size();
        c.added = added;
        c.fileChecksum = tableDigest(file);
        c.serverChecksum = tableDigest(server);
        m_result.tables << c;
    }

    // Copies the rows as they are (an empty server's lists).
    QList<QByteArray> copyRows(const TableDef &def, const QList<ColumnDef> &columns)
    {
        // A table the file lacks gives an empty list, not an error, as checkFile has already
        // settled which tables may be missing.
        QList<QByteArray> digests;
        if (!m_file.tableExists(def.name))
            return digests;
        Query read(m_file, selectSql(def, columns));
        Query ins(m_server, insertSql(def, columns));
        while (read.next()) {
            const QVector<QVariant> row = readRow(read, columns);
            bindRow(ins, row);
            ins.exec();
            // Hashes the row as read from the file. The server's side is read back separately, so
            // a value changed by the server on storing shows in the checksum.
            digests << rowDigest(row);
            advance(def.name);
        }
        return digests;
    }

    void replace(const Plan &p)
    {
        const TableDef &def = tableDef(QLatin1String(p.table));
        tick(def.name, true);
        // The server's rows must go first, so that the table then holds just the file's rows and
        // can be compared as a whole, without a filter.
        m_server.execBatch(QStringLiteral("DELETE FROM %1").arg(def.name));
        const QList<QByteArray> file = copyRows(def, def.columns);
        record(def, CopyTableCheck::Replaced, file, serverDigests(def, def.columns, {}, {}));
    }

    // Writes nothing to the server. Both sides are read in full so that the report can say whether
    // they differ.
    void keep(const Plan &p)
    {
        const TableDef &def = tableDef(QLatin1String(p.table));
        tick(def.name, true);
        QList<QByteArray> file;
        if (m_file.tableExists(def.name)) {
            Query read(m_file, selectSql(def, def.columns));
            while (read.next()) {
                file << rowDigest(readRow(read, def.columns));
                advance(def.name);
            }
        }
        record(def, CopyTableCheck::Kept, file, serverDigests(def, def.columns, {}, {}));
    }

    // Adds the entries the server's list lacks (its unique index refuses
    // the others); the check finds every entry of the file on the server.
    void merge(const Plan &p)
    {
        const TableDef &def = tableDef(QLatin1String(p.table));
        tick(def.name, true);
        // Without the counter column, the server numbers the added entries itself, and the file's
        // numbers cannot clash with its own.
        const QList<ColumnDef> columns = withoutColumn(def.columns, p.ownCounter);
        QStringList names, marks, conditions;
        for (int i = 0; i < columns.size(); ++i) {
            names << columns.at(i).name;
            marks << QStringLiteral(":c%1").arg(i);
        }
        QList<int> keyAt;
        // Finds each key column's position in the rows and builds its condition. The marks are
        // numbered by their place in keyAt, :k0 for the first, and are bound below in that order.
        for (const KeyColumn &k : p.keys) {
            for (int i = 0; i < columns.size(); ++i)
                if (same(columns.at(i).name, k.name))
                    keyAt << i;
            const QString mark = QStringLiteral(":k%1").arg(keyAt.size() - 1);
            // Lowering both sides lets the file's "Aspirin" find the server's "ASPIRIN", the same
            // entry to the unique index.
            conditions << (k.ignoringCase ? sql::SameValue(QStringLiteral("lower(%1)").arg(QLatin1String(k.name)),
                                                           QStringLiteral("lower(%1)").arg(mark))
                                          : sql::SameValue(QLatin1String(k.name), mark));
        }
        // The rows are kept in memory, since the check has to wait until every entry has been
        // inserted.
        QList<QVector<QVariant>> rows;
        qint64 added = 0;
        {
            Query read(m_file, selectSql(def, columns));
            Query ins(m_server, sql::InsertOrIgnore(def.name, names, marks));
            while (read.next()) {
                const QVector<QVariant> row = readRow(read, columns);
                bindRow(ins, row);
                ins.exec();
                // An entry that was ignored changes no row and adds 0, so added counts just the
                // new ones.
                added += m_server.changes();
                rows << row;
                advance(def.name);
            }
        }
        QList<QByteArray> file, server;
        Query find(m_server, QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(def.name, conditions.join(QStringLiteral(" AND "))));
        // Compares the keys alone, because an entry the server already had may differ in its other
        // columns and is left that way. The digest uses the file's spelling on both sides, so a
        // difference of case alone is not reported.
        for (const QVector<QVariant> &row : rows) {
            QVector<QVariant> key;
            for (int i : keyAt)
                key << row.at(i);
            find.reset();
            for (int i = 0; i < key.size(); ++i)
                find.bind(QStringLiteral(":k%1").arg(i), key.at(i));
            const bool found = find.next() && find.value(0).toLongLong() > 0;
            file << rowDigest(key);
            // An entry not found is missing from the server's list, which makes both the count and
            // the checksum differ.
            if (found)
                server << rowDigest(key);
            advance(def.name);
        }
        record(def, CopyTableCheck::Merged, file, server, added);
    }

    void copyOwned(const Plan &p)
    {
        const TableDef &def = tableDef(QLatin1String(p.table));
        tick(def.name, true);
        // Users need their own path, as one the server already has must be left alone and the
        // passwords stay behind.
        if (def.name == QLatin1String("UserInfo")) {
            copyUsers(def);
            return;
        }
        const QList<ColumnDef> &columns = def.columns;
        // The check finds the copied rows on a server with data by the new
        // hospital numbers, or by the incident or record numbers they carry.
        QString filterColumn;
        // On an empty server the filter stays empty and the whole table is compared.
        if (!m_result.intoEmpty)
            filterColumn = def.name == QLatin1String("RevisionHistory")       ? QStringLiteral("IncidenceNo")
                           : def.name == QLatin1String("SubmissionRecordRow") ? QStringLiteral("RecordID")
                                                                              : QStringLiteral("HospitalNo");
        QSet<qint64> filterNumbers;
        QList<QByteArray> file;
        if (m_file.tableExists(def.name)) {
            Query read(m_file, selectSql(def, columns));
            Query ins(m_server, insertSql(def, columns));
            while (read.next()) {
                // The row is kept as read, so that rowSeries judges each column by the file's
                // values and not by a row already half renumbered.
                const QVector<QVariant> original = readRow(read, columns);
                QVector<QVariant> row = original;
                for (int i = 0; i < columns.size(); ++i) {
                    row[i] = mapped(rowSeries(def.name, columns.at(i).name, columns, original), original.at(i));
                    // Collects the new numbers, not the file's, because the server's rows are
                    // looked up by them.
                    if (!filterColumn.isEmpty() && same(columns.at(i).name, filterColumn.toLatin1().constData()) &&
                        !row.at(i).isNull())
                        filterNumbers.insert(row.at(i).toLongLong());
                }
                bindRow(ins, row);
                ins.exec();
                // Hashed after renumbering, since this is the row the server is expected to
                // return.
                file << rowDigest(row);
                advance(def.name);
            }
        }
        record(def, CopyTableCheck::Copied, file, serverDigests(def, columns, filterColumn, filterNumbers));
    }

    // Users come without their password hashes: the server keeps no
    // password. One the server already has at that hospital stays as it is.
    void copyUsers(const TableDef &def)
    {
        // The password column is left out of both the reading and the comparison, so the file's
        // hashes are never fetched.
        const QList<ColumnDef> checked = withoutColumn(def.columns, "UserPassword");
        QStringList names, marks;
        for (int i = 0; i < checked.size(); ++i) {
            names << checked.at(i).name;
            marks << QStringLiteral(":c%1").arg(i);
        }
        names << QStringLiteral("UserPassword");
        marks << QStringLiteral(":password");
        // The positions rely on the definition beginning with UserID and ending with HospitalNo.
        // The assertion tests this in debug builds only, so a changed column order must be
        // followed up here.
        const int nameAt = 0, hospitalAt = checked.size() - 1;
        Q_ASSERT(same(checked.at(nameAt).name, "UserID") && same(checked.at(hospitalAt).name, "HospitalNo"));
        // Remembers who was really inserted, by user and new hospital number, so that the check
        // can pass over the server's other users.
        QSet<QPair<QString, qint64>> added;
        QList<QByteArray> file;
        {
            Query read(m_file, selectSql(def, checked));
            Query ins(m_server, sql::InsertOrIgnore(def.name, names, marks));
            while (read.next()) {
                QVector<QVariant> row = readRow(read, checked);
                // Mapped before the insert, so that "already there" is judged at the hospital's
                // number on the server and not at the one in the file.
                row[hospitalAt] = mapped(Series::Hospital, row.at(hospitalAt));
                bindRow(ins, row);
                ins.bind(QStringLiteral(":password"), QString(QLatin1String("")));
                ins.exec();
                const QString who = QStringLiteral("%1 (hospital %2)").arg(row.at(nameAt).toString()).arg(row.at(hospitalAt).toLongLong());
                // An ignored insert changes no row: the user was there before. Such users are
                // reported but not hashed, so an existing user who differs from the file's does
                // not make the check fail.
                if (m_server.changes() > 0) {
                    added.insert(qMakePair(row.at(nameAt).toString(), row.at(hospitalAt).toLongLong()));
                    m_result.usersAdded << who;
                    file << rowDigest(row);
                } else {
                    m_result.usersKept << who;
                }
                advance(def.name);
            }
        }
        // Reads all of UserInfo without a filter column and lets the callback pick out the users
        // added by this run.
        const QList<QByteArray> server = serverDigests(def, checked, {}, {}, [&](const QVector<QVariant> &row) {
            return added.contains(qMakePair(row.at(nameAt).toString(), row.at(hospitalAt).toLongLong()));
        });
        record(def, CopyTableCheck::Copied, file, server);
    }
};

QString treatmentText(const CopyTableCheck &c)
{
    const QString same = c.equal() ? QStringLiteral("equal") : QStringLiteral("DIFFERENT");
    switch (c.treatment) {
    case CopyTableCheck::Copied:
        return same;
    case CopyTableCheck::Replaced:
        return same + QStringLiteral(" (the file's list replaced the server's)");
    case CopyTableCheck::Merged:
        // With 40 entries in the file and 3 added, this reads "3 added, 37 already there".
        return same + QStringLiteral(" (%1 added, %2 already there)").arg(c.added).arg(c.fileRows - c.added);
    // Written in small letters, unlike the DIFFERENT above, because a vocabulary that differs is
    // simply kept.
    case CopyTableCheck::Kept:
        return c.equal() ? QStringLiteral("equal; not copied, the server's kept")
                         : QStringLiteral("different; not copied, the server's kept");
    }
    return same;
}

} // namespace

// Joins neighbouring pairs into runs where both numbers rise by one. The pairs 5 to 21, 6 to 22
// and 9 to 23 give "5-6 became 21-22, 9 became 23". The pairs must be sorted by old number, as
// numberSeries leaves them. An empty list gives an empty text.
QString DescribeRenumbering(const QList<QPair<qint64, qint64>> &numbers, int shown)
{
    QStringList runs;
    QList<int> runSizes;
    for (int i = 0; i < numbers.size();) {
        int j = i;
        while (j + 1 < numbers.size() && numbers.at(j + 1).first == numbers.at(j).first + 1 &&
               numbers.at(j + 1).second == numbers.at(j).second + 1)
            ++j;
        const auto &a = numbers.at(i);
        const auto &b = numbers.at(j);
        runs << (i == j ? QStringLiteral("%1 became %2").arg(a.first).arg(a.second)
                        : QStringLiteral("%1-%2 became %3-%4").arg(a.first).arg(b.first).arg(a.second).arg(b.second));
        runSizes << j - i + 1;
        i = j + 1;
    }
    if (runs.size() <= shown)
        return runs.join(QStringLiteral(", "));
    // shown limits the runs, but the rest is counted in numbers: with one run shown, the same
    // example ends in "and 1 more".
    qint64 left = 0;
    for (int k = shown; k < runSizes.size(); ++k)
        left += runSizes.at(k);
    return runs.mid(0, shown).join(QStringLiteral(", ")) + QStringLiteral(", and %1 more").arg(left);
}

QString CopyResult::report() const
{
    QStringList l;
    l << QStringLiteral("Copy Database to Server");
    l << QStringLiteral("File:   %1").arg(source);
    l << QStringLiteral("Server: %1").arg(target);
    // These outcomes have no table results worth showing. Different is not among them, because its
    // table lines tell the reader where the difference lies.
    if (outcome == CopyOutcome::Cancelled || outcome == CopyOutcome::Refused || outcome == CopyOutcome::Failed) {
        l << QString()
          << (outcome == CopyOutcome::Cancelled ? QStringLiteral("Cancelled; nothing was copied.")
                                                : QStringLiteral("Nothing was copied: %1").arg(message));
        return l.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    l << (intoEmpty ? QStringLiteral("Into an empty server database: the file's numbers are kept.")
                    : QStringLiteral("Into a server database that already holds data: the file's hospital becomes a new hospital."));
    for (const auto &[from, to] : hospitals) {
        QString name;
        // The space after the number keeps hospital 1 from matching the entry of hospital 12. It
        // also stays at the front of name, so the sentence below needs none between number and
        // name.
        for (const QString &n : hospitalNames)
            if (n.startsWith(QString::number(from) + QLatin1Char(' ')))
                name = n.mid(QString::number(from).size());
        l << QStringLiteral("The file's hospital %1%2 is hospital %3 on the server.").arg(from).arg(name).arg(to);
    }
    l << QString();
    // A negative width aligns to the left, a positive one to the right. The rows below use the
    // same widths, so change them together.
    l << QStringLiteral("%1 %2 %3  %4").arg(QStringLiteral("Table"), -20).arg(QStringLiteral("In file"), 9).arg(QStringLiteral("On server"), 9).arg(QStringLiteral("Checksum"));
    // Prints the first 16 hex digits of the file's checksum to keep the line short; the text after
    // it says how the server's side compares.
    for (const CopyTableCheck &c : tables)
        l << QStringLiteral("%1 %2 %3  %4 %5")
                 .arg(c.table, -20)
                 .arg(c.fileRows, 9)
                 .arg(c.serverRows, 9)
                 .arg(QString::fromLatin1(c.fileChecksum.toHex().left(16)), treatmentText(c));
    if (!renumbered.isEmpty()) {
        l << QString() << QStringLiteral("Numbers the server already used were given new ones, in every row that refers to them:");
        for (const CopyRenumbering &r : renumbered)
            l << QStringLiteral("  %1 (%2): %3").arg(r.what).arg(r.numbers.size()).arg(DescribeRenumbering(r.numbers));
    } else if (!intoEmpty) {
        l << QString() << QStringLiteral("No number had to change.");
    }
    if (!usersAdded.isEmpty())
        l << QString()
          << QStringLiteral("Users copied without their passwords (the server keeps none); set a password for each in "
                            "Users on the server: %1")
                 .arg(usersAdded.join(QStringLiteral(", ")));
    if (!usersKept.isEmpty())
        l << QStringLiteral("Users the server already had, kept as they are: %1").arg(usersKept.join(QStringLiteral(", ")));
    l << QString();
    switch (outcome) {
    case CopyOutcome::Copied:
        // May say "committed" because CopyToServer sets Copied only after commit() has returned.
        l << QStringLiteral("Every row count and checksum is equal; the copy is committed.");
        break;
    case CopyOutcome::Different:
        l << QStringLiteral("The check found differences (DIFFERENT above); nothing was copied.");
        break;
    default:
        break;
    }
    return l.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

CopyResult CopyToServer(Database &file, Database &server, const CopyProgress &progress)
{
    CopyResult result;
    result.source = file.filePath();
    result.target = server.filePath();
    // Checked before a transaction is opened, so a copy in the wrong direction touches neither
    // database.
    if (file.isServer() || !server.isServer()) {
        result.outcome = CopyOutcome::Refused;
        result.message = QStringLiteral("The copy goes from a database file to a database server.");
        return result;
    }
    try {
        // The number maps and the rows come from separate queries, so one snapshot has to span
        // them all. Otherwise a row saved in between could carry a number that was never mapped.
        ReadSnapshot snapshot(file);
        Transaction tx(server);
        Copier(file, server, progress, result).run();
        // Runs after all tables, so the report lists each of them even when an early one differs.
        for (const CopyTableCheck &c : result.tables)
            if (c.counts() && !c.equal()) {
                result.outcome = CopyOutcome::Different;
                return result; // rolled back as tx ends
            }
        // The order matters: if commit() throws, the outcome becomes Failed and not Copied.
        tx.commit();
        result.outcome = CopyOutcome::Copied;
    } catch (const CancelledByUser &) {
        result.outcome = CopyOutcome::Cancelled;
    } catch (const Refusal &r) {
        result.outcome = CopyOutcome::Refused;
        result.message = r.message;
    } catch (const DbError &e) {
        result.outcome = CopyOutcome::Failed;
        result.message = DatabaseErrorText(e);
        // Tells the caller whether the server was lost, which the message text alone would not.
        result.connectionLost = e.kind() == DbErrorKind::Unreachable;
    }
    // What a copy that was rolled back had done means nothing any more.
    if (result.outcome != CopyOutcome::Copied && result.outcome != CopyOutcome::Different) {
        result.tables.clear();
        result.renumbered.clear();
        result.usersAdded.clear();
        result.usersKept.clear();
    }
    return result;
}

// Accepts the level held by the running program or, failing that, the one stored for the current
// user at the current hospital. The user name is matched without regard to case, the level exactly
// after trimming. No matching row means no.
bool StoredLevelIsSuperUser(TdmVELM &dm)
{
    if (dm.IsSuperUser())
        return true;
    Query q(dm.db(), QStringLiteral("SELECT Security FROM UserInfo WHERE %1 AND HospitalNo = :h")
                         .arg(sql::EqualIgnoringCase(QStringLiteral("UserID"), QStringLiteral(":u"))));
    q.bind(QStringLiteral(":u"), dm.CurrentUserName());
    q.bind(QStringLiteral(":h"), dm.CurrentHospitalNumber());
    return q.next() && q.text(0).trimmed() == QLatin1String("SuperUser");
}

// Opens the file for reading only and hands over to CopyToServer. If it cannot be opened, the
// caller gets a Failed result instead of an exception, and the server has not been touched. The
// file's Database is local, so it lasts just for the copy.
CopyResult CopyFileToServer(const QString &filePath, const QString &tablePassword, Database &server,
                            const CopyProgress &progress)
{
    Database file;
    try {
        file.open(filePath, tablePassword, Database::OpenMode::ReadOnly);
    } catch (const DbError &e) {
        CopyResult result;
        result.source = filePath;
        result.target = server.filePath();
        result.outcome = CopyOutcome::Failed;
        result.message = DatabaseErrorText(e);
        return result;
    }
    return CopyToServer(file, server, progress);
}

} // namespace tolvane
