// The main operations on a database server, each beside the same statement
// run through bare libpq in the same run:
//   BENCH <name> project_ms=<median> engine_ms=<median> ratio=<project/engine>
// BENCH_SERVER is a connection string without a database name (as
// scripts/bench-server.sh gives it); the database tolvane_bench_<N> on it is
// generated with BENCH_INCIDENTS incidents (default 100000) when missing and
// reused afterwards. The bare side runs the statement in the server's form
// (translated once, before timing) with the same values and copies every
// value out, as any client that keeps the rows must.

#include "BenchUtil.h"
#include "generator.h"

#include "app/core/IncidentListModel.h"
#include "common/core/RecordLocks.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/ServerEngine.h"
#include "data/TextMatch.h"
#include "data/UGlobal.h"
#include "data/sharedTables.h"
#include "incident/core/IncidentEditor.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tolvane;
using tolvane::bench::medianMs;
using tolvane::bench::medianPairMs;
using tolvane::bench::report;

namespace {

QString serverBase()
{
    const QString s = qEnvironmentVariable("BENCH_SERVER");
    if (s.isEmpty())
        throw std::runtime_error("BENCH_SERVER is not set (scripts/bench-server.sh sets it)");
    return s;
}

PGconn *bareConnect(const QString &connection)
{
    PGconn *c = PQconnectdb(connection.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK)
        throw std::runtime_error(std::string("bare libpq cannot connect: ") + PQerrorMessage(c));
    return c;
}

// The statement with its values, in the server's form.
struct BareStatement {
    QByteArray text;
    std::vector<QByteArray> values;
};

BareStatement bareForm(const ListQuery &lq)
{
    const ServerSql s = TranslateForServer(lq.sql);
    BareStatement b{s.text, {}};
    for (const QString &name : s.parameters) {
        const QVariant v = lq.params.value(name);
        b.values.push_back(v.typeId() == QMetaType::Bool ? QByteArray(v.toBool() ? "1" : "0") : v.toString().toUtf8());
    }
    return b;
}

// Runs the statement with its values; a statement the server refuses ends
// the benchmark (timing a refusal would report work never done).
PGresult *bareExec(PGconn *c, const BareStatement &b)
{
    std::vector<const char *> values;
    for (const QByteArray &v : b.values)
        values.push_back(v.constData());
    PGresult *r = PQexecParams(c, b.text.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "bare libpq refused the statement: %s\n%s\n", PQresultErrorMessage(r), b.text.constData());
        std::exit(2);
    }
    return r;
}

// Runs the statement and copies every value out; returns the row count.
qint64 bareRun(PGconn *c, const BareStatement &b)
{
    PGresult *r = bareExec(c, b);
    const int rows = PQntuples(r), cols = PQnfields(r);
    std::vector<std::string> texts;
    texts.reserve(size_t(cols));
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j)
            if (!PQgetisnull(r, i, j))
                texts.emplace_back(PQgetvalue(r, i, j), size_t(PQgetlength(r, i, j)));
        texts.clear();
    }
    PQclear(r);
    return rows;
}

// What the list does on the bare connection: the statement that counts the
// selection, then the statement that reads its first page of rows (200) in
// the list's order; for a selection found as a whole, the statement that
// reads its numbers in order, then the rows of the first 200 numbers.
qint64 bareShowList(PGconn *c, const TdmVELM &dm)
{
    if (!dm.ListReadByPages()) {
        PGresult *keys = bareExec(c, bareForm(dm.BuildListKeyQuery()));
        const int count = PQntuples(keys);
        BareStatement page;
        QStringList marks;
        for (int i = 0; i < qMin(count, 200); ++i) {
            page.values.push_back(QByteArray(PQgetvalue(keys, i, 0)));
            marks << QStringLiteral("$%1").arg(i + 1);
        }
        PQclear(keys);
        page.text = QStringLiteral("SELECT %1 FROM Mederr WHERE IncidenceNo IN (%2)")
                        .arg(MainListColumns().join(QStringLiteral(", ")), marks.join(QLatin1Char(',')))
                        .toUtf8();
        if (!marks.isEmpty())
            bareRun(c, page);
        return count;
    }
    PGresult *r = bareExec(c, bareForm(dm.BuildListCountQuery()));
    const qint64 count = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
    PQclear(r);
    bareRun(c, bareForm(dm.BuildListPageQuery(0, 200)));
    return count;
}

// The peak resident memory of this process, in MB.
double peakMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The program's path: the composed statement through the data layer, each
// value read as the typed value the windows use.
qint64 projectRun(Database &db, const ListQuery &lq)
{
    Query q(db, lq.sql);
    q.bindAll(lq.params);
    qint64 rows = 0;
    QVector<QVariant> row(q.columnCount());
    while (q.next()) {
        for (int i = 0; i < row.size(); ++i)
            row[i] = q.value(i);
        ++rows;
    }
    return rows;
}

// Above this many incidents the generator's rows are copied: generating a
// million incidents statement by statement takes the server over an hour.
constexpr int kGeneratedAtMost = 100000;

// Fills the database up to `total` incidents with copies of the generated
// ones (numbers shifted by the generated span, their analyses, revision rows
// and quick search rows with them), each copy one statement per table on
// the server. Triggers are off for the session while copying (the copies
// bring the rows the triggers would make), which takes the server's
// superuser; the counters are moved past the copies afterwards.
void copyGeneratedRows(Database &db, int total)
{
    db.execBatch(QStringLiteral("SET session_replication_role = replica"));
    auto number = [&](const QString &sql) { return scalar(db, sql).toLongLong(); };
    const qint64 first = number(QStringLiteral("SELECT min(IncidenceNo) FROM Mederr"));
    const qint64 span = number(QStringLiteral("SELECT max(IncidenceNo) FROM Mederr")) - first + 1;
    const qint64 aqSpan = number(QStringLiteral("SELECT coalesce(max(ID), 0) FROM AQData"));
    const qint64 revSpan = number(QStringLiteral("SELECT coalesce(max(rowid), 0) FROM RevisionHistory"));
    auto columnsOf = [&](const QString &table) {
        Query q(db, QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema = 'public' "
                                   "AND table_name = :t ORDER BY ordinal_position"));
        q.bind(QStringLiteral(":t"), table.toLower());
        QStringList columns;
        while (q.next())
            columns << q.text(0);
        return columns;
    };
    // Per table: which columns move by the incidents' span, which by the
    // table's own span.
    struct Copied {
        QString table;
        QStringList byIncidents, byOwnSpan;
        qint64 ownSpan;
    };
    const QList<Copied> tables{{QStringLiteral("Mederr"), {"incidenceno", "rowid"}, {}, 0},
                               {QStringLiteral("AQData"), {"incidenceno"}, {"id", "rowid"}, aqSpan},
                               {QStringLiteral("RevisionHistory"), {"incidenceno"}, {"rowid"}, revSpan},
                               {QStringLiteral("MederrQuickSearch"), {"incidenceno"}, {}, 0}};
    QHash<QString, QStringList> columns;
    for (const Copied &t : tables)
        columns.insert(t.table, columnsOf(t.table));
    for (qint64 copy = 1; copy * span < total; ++copy) {
        const qint64 rows = qMin<qint64>(span, total - copy * span);
        Transaction tx(db);
        for (const Copied &t : tables) {
            const QStringList &names = columns[t.table];
            QStringList values;
            for (const QString &c : names) {
                if (t.byIncidents.contains(c))
                    values << QStringLiteral("%1 + %2").arg(c).arg(copy * span);
                else if (t.byOwnSpan.contains(c))
                    values << QStringLiteral("%1 + %2").arg(c).arg(copy * t.ownSpan);
                else
                    values << c;
            }
            db.execBatch(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %1 WHERE incidenceno BETWEEN %4 AND %5")
                             .arg(t.table, names.join(QLatin1Char(',')), values.join(QLatin1Char(',')))
                             .arg(first)
                             .arg(first + rows - 1));
        }
        tx.commit();
        std::printf("(copied %lld of the generated incidents as numbers %lld to %lld)\n", static_cast<long long>(rows),
                    static_cast<long long>(first + copy * span), static_cast<long long>(first + copy * span + rows - 1));
        std::fflush(stdout);
    }
    db.execBatch(QStringLiteral(
        "SET session_replication_role = DEFAULT;\n"
        "SELECT setval(pg_get_serial_sequence('mederr', 'incidenceno'), (SELECT max(IncidenceNo) FROM Mederr));\n"
        "SELECT setval(pg_get_serial_sequence('aqdata', 'id'), (SELECT max(ID) FROM AQData));\n"
        "SELECT setval(pg_get_serial_sequence('revisionhistory', 'rowid'), (SELECT max(rowid) FROM RevisionHistory));"));
}

// The database tolvane_bench_<N>, made and filled when missing or left
// unfinished by an interrupted run.
QString prepareDatabase(int incidents)
{
    const QString name = QStringLiteral("tolvane_bench_%1").arg(incidents);
    const QString connection = serverBase() + QStringLiteral(" dbname=") + name;
    {
        Database admin;
        admin.openServer(serverBase() + QStringLiteral(" dbname=postgres"));
        Query exists(admin, QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = :n"));
        exists.bind(QStringLiteral(":n"), name);
        exists.next();
        if (exists.integer(0) > 0) {
            Database db;
            db.openServer(connection);
            if (db.tableExists(QStringLiteral("Mederr")) &&
                scalar(db, QStringLiteral("SELECT count(*) FROM Mederr")).toInt() == incidents) {
                // A database generated by an earlier version gets the
                // indexes in their current form, as the server's set-up
                // gives them.
                const QStringList rebuilt = UpdateServerIndexes(db);
                if (!rebuilt.isEmpty()) {
                    db.execBatch(QStringLiteral("ANALYZE"));
                    std::printf("(re-made %lld indexes of the kept database)\n", static_cast<long long>(rebuilt.size()));
                }
                return connection;
            }
            db.close();
            admin.execBatch(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
        }
        admin.execBatch(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'").arg(name));
    }
    std::printf("Generating %d incidents into the server database %s ...\n", incidents, qPrintable(name));
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    Database db;
    db.openServer(connection);
    if (incidents > kGeneratedAtMost &&
        !scalar(db, QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user")).toBool())
        throw std::runtime_error("above 100000 incidents the benchmark copies generated rows with triggers off, which "
                                 "takes the server's superuser: give BENCH_SERVER one");
    CreateBlankDatabase(db);
    GeneratorOptions o;
    o.incidents = qMin(incidents, kGeneratedAtMost);
    GenerateSyntheticData(db, o);
    if (incidents > o.incidents)
        copyGeneratedRows(db, incidents);
    // Settled before timing: the server would otherwise vacuum the new rows
    // in the background while the lines run. A vacuum that ran beside the
    // server's own analysis of the new rows leaves pages it could not mark
    // as seen by every transaction (the list's count then reads them); the
    // second pass marks them, as the server's later vacuums would.
    db.execBatch(QStringLiteral("VACUUM ANALYZE"));
    db.execBatch(QStringLiteral("VACUUM"));
    report("generate", t.nsecsElapsed() / 1e6);
    return connection;
}

} // namespace

int main(int argc, char **argv)
{
    PrepareProcessEnvironment();
    QCoreApplication app(argc, argv);
    try {
        const int incidents = tolvane::bench::benchIncidents();
        const QString connection = prepareDatabase(incidents);

        const auto opened = medianPairMs([&] { Database db; db.openServer(connection); },
                                         [&] { PQfinish(bareConnect(connection)); });
        report("open", opened.project, opened.engine);

        Database db;
        db.openServer(connection);
        TdmVELM dm(db);
        dm.SetCurrentUser(QStringLiteral("super"), QStringLiteral("Administrator"), 0);
        PGconn *raw = bareConnect(connection);

        // The main window's own path: the list model counts the selection and
        // reads the rows of the first screen; beside it, the same two
        // statements on the bare connection.
        IncidentListModel model(dm);
        auto showList = [&] {
            model.Refresh();
            for (int r = 0; r < qMin(40, model.rowCount()); ++r)
                for (int c = 0; c < model.columnCount(); ++c)
                    model.data(model.index(r, c));
        };
        dm.ClearActiveSearch();
        dm.SetSortClause(QStringLiteral("IncidenceNo"), true);
        const auto refreshed = medianPairMs(showList, [&] { bareShowList(raw, dm); });
        report("list_refresh", refreshed.project, refreshed.engine);
        for (const ListColumn &col : IncidentListColumns()) {
            if (col.field == QLatin1String("HospitalNo"))
                continue;
            dm.SetSortClause(col.field, false);
            const QByteArray name = ("list_sort_" + col.field).toLatin1();
            const auto sorted = medianPairMs(showList, [&] { bareShowList(raw, dm); });
            report(name.constData(), sorted.project, sorted.engine);
        }
        // The SuperUser's list of every hospital, by a column of few values.
        dm.SetCurrentUser(QStringLiteral("super"), QStringLiteral("SuperUser"), 0);
        dm.SetSortClause(QStringLiteral("Severity"), false);
        const auto everyHospital = medianPairMs(showList, [&] { bareShowList(raw, dm); });
        report("list_sort_every_hospital", everyHospital.project, everyHospital.engine);
        dm.SetCurrentUser(QStringLiteral("super"), QStringLiteral("Administrator"), 0);
        // A refresh that keeps the current incident's place, as after a
        // save: the place comes with the page the screen reads anyway.
        dm.SetSortClause(QStringLiteral("Severity"), true);
        showList();
        const int current = model.incidentAt(20);
        const auto kept = medianPairMs(
            [&] {
                showList();
                if (model.rowOfIncident(current) != 20)
                    throw std::runtime_error("the incident moved in the list");
            },
            [&] { bareShowList(raw, dm); });
        report("list_refresh_keep_place", kept.project, kept.engine);
        dm.SetSortClause(QStringLiteral("IncidenceNo"), true);
        // The quick search through the list beside the same statement, and
        // beside a plain scan: the 34 columns compared one by one without
        // the trigram index (the server's form of the search without it).
        for (const auto &[name, text] : {std::pair{"list_quick_search", QStringLiteral("o'b")},
                                         std::pair{"list_quick_search_wildcards", QStringLiteral("pump%rate_")}}) {
            dm.SetActiveSearch(TextMatchCondition(kQuickSearchColumns, text, TextMatch::Contains, QStringLiteral(":qs")));
            const BareStatement scan = bareForm(dm.BuildListKeyQuery());
            dm.SetActiveSearch(QuickSearchCondition(text));
            qint64 scanRows = 0;
            const auto qs = medianPairMs(showList, [&] { bareShowList(raw, dm); });
            report(name, qs.project, qs.engine);
            const auto vsScan = medianPairMs(showList, [&] { scanRows = bareRun(raw, scan); });
            report((std::string(name) + "_vs_scan").c_str(), vsScan.project, vsScan.engine);
            std::printf("(%s: the list shows %d incidents, the plain scan finds %lld)\n", name, model.rowCount(), scanRows);
        }

        // The client's memory after the list's work: what a workstation
        // holds for a list of this size (the process's peak; when the
        // database was generated in this run, the generation's peak too).
        std::printf("BENCH client_peak_memory project_mb=%.1f\n", peakMb());

        // The whole selection read at once, as reports and exports read it.
        dm.ClearActiveSearch();
        dm.SetSortClause(QStringLiteral("IncidenceNo"), true);
        const ListQuery list = dm.BuildListQuery();
        qint64 listed = 0;
        const auto listed2 = medianPairMs([&] { listed = projectRun(db, list); }, [&] { bareRun(raw, bareForm(list)); });
        report("list_query_sorted", listed2.project, listed2.engine);

        dm.SetActiveSearch(QuickSearchCondition(QStringLiteral("o'b")));
        const ListQuery search = dm.BuildListQuery();
        qint64 found = 0;
        const auto searched = medianPairMs([&] { found = projectRun(db, search); }, [&] { bareRun(raw, bareForm(search)); });
        report("quick_search", searched.project, searched.engine);
        std::printf("(listed %lld incidents; quick search found %lld)\n", listed, found);


        // The incident form's work: open an existing incident for editing
        // (row, lock, lists filtered to the hospital), and save it with one
        // changed field (incident row, analyzer mirror and history rows in
        // one transaction).
        dm.ClearActiveSearch();
        RecordLockService locks(db, QStringLiteral("super"));
        IncidentEditor editor(dm, &locks);
        editor.harmNotifier = [](int, int) {};
        int which = 0;
        report("incident_open", medianMs([&] {
                   editor.Open(false, 1 + (which++ * 7919) % incidents);
                   editor.Close();
               }));
        editor.Open(false, incidents / 2);
        int n = 0;
        report("incident_save", medianMs([&] {
                   editor.SetField(QStringLiteral("Comments"), QStringLiteral("Benchmark change %1").arg(++n));
                   editor.Save();
               }));
        editor.Close();
        PQfinish(raw);
    } catch (const DbError &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", qPrintable(e.message()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
