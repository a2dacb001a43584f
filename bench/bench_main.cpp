// Benchmarks the main operations on a synthetic database and prints, for
// each, the median time of the program's own code path beside the same work
// done through the bare SQLCipher C API:
//   BENCH <name> project_ms=<median> engine_ms=<median> ratio=<project/engine>
// The incident count comes from BENCH_INCIDENTS (default 100000); the
// generated database is kept in BENCH_DIR (default ./bench-data) and reused.

#include "BareEngine.h"
#include "BenchUtil.h"
#include "generator.h"

#include "app/core/IncidentListModel.h"
#include "common/core/RecordLocks.h"
#include "incident/core/IncidentEditor.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/QuickSearchIndex.h"
#include "data/Secrets.h"
#include "data/UGlobal.h"
#include "data/sharedTables.h"

#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace tolvane;
using tolvane::bench::medianMs;
using tolvane::bench::rawOpen;
using tolvane::bench::rawRun;
using tolvane::bench::report;

namespace tolvane::bench {
void BenchSubmissionFile(Database &db, const QString &folder);
void BenchIdentifierScan(Database &db);
}

namespace {





// The program's path: the composed statement through the data layer, each
// value read as the typed value the windows use.
qint64 projectRun(Database &db, const ListQuery &lq)
{
    Query q(db, lq.sql);
    for (auto it = lq.params.begin(); it != lq.params.end(); ++it)
        q.bind(it.key(), it.value());
    qint64 rows = 0;
    QVector<QVariant> row(q.columnCount());
    while (q.next()) {
        for (int i = 0; i < row.size(); ++i)
            row[i] = q.value(i);
        ++rows;
    }
    return rows;
}

// The bare engine's quick search: the 34 columns with the engine's own LIKE
// (ASCII case only), the way the program searched before its index.
SearchCondition bareLikeCondition(const QString &text)
{
    SearchCondition c;
    QStringList parts;
    for (const auto &col : kQuickSearchColumns)
        parts << col + QStringLiteral(" LIKE :qs");
    c.sql = parts.join(QStringLiteral(" OR "));
    c.params.insert(QStringLiteral(":qs"), QStringLiteral("%") + text + QStringLiteral("%"));
    return c;
}

ListQuery withSearch(TdmVELM &dm, const SearchCondition &c)
{
    dm.SetActiveSearch(c);
    return dm.BuildListQuery();
}

} // namespace

int main(int argc, char **argv)
{
    PrepareProcessEnvironment();
    QCoreApplication app(argc, argv);
    const int incidents = tolvane::bench::benchIncidents();
    QDir().mkpath(tolvane::bench::benchFolder());
    const QString path = tolvane::bench::benchDatabasePath();

    if (!QFile::exists(path)) {
        std::printf("Generating %d incidents into %s ...\n", incidents, qPrintable(path));
        std::fflush(stdout);
        QElapsedTimer t;
        t.start();
        try {
            Database db;
            db.open(path + ".tmp", TablePassword(), true);
            CreateBlankDatabase(db);
            GeneratorOptions o;
            o.incidents = incidents;
            GenerateSyntheticData(db, o);
            db.close();
            QFile::rename(path + ".tmp", path);
        } catch (const std::exception &e) {
            QFile::remove(path + ".tmp");
            std::fprintf(stderr, "generation failed: %s\n", e.what());
            return 1;
        }
        report("generate", t.nsecsElapsed() / 1e6);
    }

    try {
        // BENCH_ONLY=submission runs only the submission lines (for profiling).
        if (qEnvironmentVariable("BENCH_ONLY") == QLatin1String("submission")) {
            Database db;
            db.open(path, TablePassword());
            TdmVELM dm(db);
            tolvane::bench::BenchSubmissionFile(db, tolvane::bench::benchFolder());
            tolvane::bench::BenchIdentifierScan(db);
            return 0;
        }
        const auto opened = tolvane::bench::medianPairMs(
            [&] {
                Database db;
                db.open(path, TablePassword());
            },
            [&] { sqlite3_close(rawOpen(path)); });
        report("open", opened.project, opened.engine);

        Database db;
        db.open(path, TablePassword());
        TdmVELM dm(db);
        dm.SetCurrentUser(QStringLiteral("super"), QStringLiteral("Administrator"), 0);
        sqlite3 *raw = rawOpen(path);

        // The quick search index fills in the background as after a logon.
        QElapsedTimer fillTimer;
        fillTimer.start();
        QuickSearchIndex index(db, TablePassword());
        if (!index.waitUntilReady())
            throw std::runtime_error("the quick search index could not be filled");
        report("quick_search_index_fill", fillTimer.nsecsElapsed() / 1e6);
        std::printf("(quick search index holds %.1f MB of text)\n", index.textBytes() / 1048576.0);

        dm.SetSortClause(QStringLiteral("IncidenceNo"), true);
        const ListQuery list = dm.BuildListQuery();
        qint64 listed = 0;
        const auto listed2 = tolvane::bench::medianPairMs([&] { listed = projectRun(db, list); }, [&] { rawRun(raw, list); });
        report("list_query_sorted", listed2.project, listed2.engine);

        const ListQuery search = withSearch(dm, QuickSearchCondition(QStringLiteral("o'b")));
        const ListQuery bareSearch = withSearch(dm, bareLikeCondition(QStringLiteral("o'b")));
        qint64 found = 0, bareFound = 0;
        const auto searched = tolvane::bench::medianPairMs([&] { found = projectRun(db, search); },
                                                           [&] { bareFound = rawRun(raw, bareSearch); });
        report("quick_search", searched.project, searched.engine);
        std::printf("(listed %lld incidents; quick search found %lld, the bare LIKE %lld)\n", listed, found, bareFound);

        // The main window's own path: the list model reads the selection's
        // incident numbers and then the rows of the first screen.
        IncidentListModel model(dm);
        auto showList = [&] {
            model.Refresh();
            for (int r = 0; r < qMin(40, model.rowCount()); ++r)
                for (int c = 0; c < model.columnCount(); ++c)
                    model.data(model.index(r, c));
        };
        dm.ClearActiveSearch();
        dm.SetSortClause(QStringLiteral("IncidenceNo"), true);
        const auto refreshed = tolvane::bench::medianPairMs(showList, [&] { rawRun(raw, dm.BuildListQuery()); });
        report("list_refresh", refreshed.project, refreshed.engine);
        for (const ListColumn &col : IncidentListColumns()) {
            if (col.field == QLatin1String("HospitalNo"))
                continue;
            dm.SetSortClause(col.field, false);
            const QByteArray name = ("list_sort_" + col.field).toLatin1();
            const auto sorted = tolvane::bench::medianPairMs(showList, [&] { rawRun(raw, dm.BuildListQuery()); });
            report(name.constData(), sorted.project, sorted.engine);
        }
        dm.SetSortClause(QStringLiteral("IncidenceNo"), true);
        // The quick search through the list (index ready) against the bare
        // engine's 34-column LIKE statement, for a plain text and one with
        // the user's wildcards.
        for (const auto &[name, text] : {std::pair{"list_quick_search", QStringLiteral("o'b")},
                                         std::pair{"list_quick_search_wildcards", QStringLiteral("pump%rate_")}}) {
            const ListQuery bare = withSearch(dm, bareLikeCondition(text));
            qint64 bareRows = 0;
            dm.SetActiveSearch(QuickSearchCondition(text));
            const auto qs = tolvane::bench::medianPairMs(showList, [&] { bareRows = rawRun(raw, bare); });
            report(name, qs.project, qs.engine);
            std::printf("(%s: the list shows %d incidents, the bare LIKE %lld)\n", name, model.rowCount(), bareRows);
        }
        // The same search before the index is ready: one pass over the
        // incidents, folding every text.
        index.setAttached(false);
        dm.SetActiveSearch(QuickSearchCondition(QStringLiteral("o'b")));
        report("list_quick_search_before_index", medianMs(showList));
        index.setAttached(true);

        // The incident form's work: open an existing incident for editing
        // (row, lock, lists filtered to the hospital), and save it with one
        // changed field (incident row, analyzer mirror and history rows in
        // one transaction).
        dm.ClearActiveSearch();
        RecordLockService locks(db, QStringLiteral("super"));
        IncidentEditor editor(dm, &locks);
        editor.harmNotifier = [](int, int) {};
        int which = 0;
        const double openMs = medianMs([&] {
            editor.Open(false, 1 + (which++ * 7919) % incidents);
            editor.Close();
        });
        report("incident_open", openMs);
        editor.Open(false, incidents / 2);
        int n = 0;
        const double saveMs = medianMs([&] {
            editor.SetField(QStringLiteral("Comments"), QStringLiteral("Benchmark change %1").arg(++n));
            editor.Save();
        });
        report("incident_save", saveMs);
        editor.Close();
        sqlite3_close(raw);

        tolvane::bench::BenchSubmissionFile(db, tolvane::bench::benchFolder());
        tolvane::bench::BenchIdentifierScan(db);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
