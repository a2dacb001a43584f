// Chart benchmarks on the benchmark database (offscreen):
//   BENCH stats_<tab> ...       the five incident statistics counts, each
//                               beside the same statement run through the
//                               bare engine (over every year of the lists)
//   BENCH analyzer_aggregate ... the Analyzer statistics' one aggregate, alike
//   BENCH stats_window_open ...  opening the statistics window up to its
//                                first drawn chart

#include "BenchUtil.h"

#include "analyzer/core/AnalyzerStatistics.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/Secrets.h"
#include "data/UGlobal.h"
#include "statistics/core/StatisticsQueries.h"
#include "statistics/gui/ChartView.h"
#include "statistics/gui/FEventStat.h"

#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

using namespace tolvane;
using tolvane::bench::medianMs;
using tolvane::bench::medianPairMs;
using tolvane::bench::report;

namespace {

// The same statement through the bare C API, its values bound by name and
// every value read out.
void rawRun(sqlite3 *db, const QString &sql, const QVariantMap &params)
{
    sqlite3_stmt *st = nullptr;
    const QByteArray s = sql.toUtf8();
    sqlite3_prepare_v2(db, s.constData(), s.size(), &st, nullptr);
    for (auto it = params.begin(); it != params.end(); ++it) {
        const int i = sqlite3_bind_parameter_index(st, it.key().toUtf8().constData());
        if (it.value().typeId() == QMetaType::Int) {
            sqlite3_bind_int(st, i, it.value().toInt());
        } else {
            const QByteArray v = it.value().toString().toUtf8();
            sqlite3_bind_text(st, i, v.constData(), v.size(), SQLITE_TRANSIENT);
        }
    }
    long long sink = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            sink += sqlite3_column_int64(st, i);
    sqlite3_finalize(st);
    (void)sink;
}

} // namespace

int main(int argc, char **argv)
{
    PrepareProcessEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int incidents = qEnvironmentVariableIsSet("BENCH_INCIDENTS") ? qEnvironmentVariableIntValue("BENCH_INCIDENTS") : 100000;
    const QString dir = qEnvironmentVariableIsSet("BENCH_DIR") ? qEnvironmentVariable("BENCH_DIR") : QStringLiteral("bench-data");
    const QString path = QDir(dir).filePath(QStringLiteral("bench-%1.db").arg(incidents));
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "%s is missing: run tolvane_bench first\n", qPrintable(path));
        return 1;
    }
    try {
        Database db;
        db.open(path, TablePassword());
        TdmVELM dm(db);
        dm.SetCurrentUser(QStringLiteral("super"), QStringLiteral("Administrator"), 0);
        dm.LoadHospitalLists();

        sqlite3 *raw = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        const QByteArray key = TablePassword().toUtf8();
        sqlite3_key(raw, key.constData(), key.size());

        const StatsYears years = StatisticsYears(db);
        struct Tab {
            const char *name;
            StatTab tab;
        };
        const Tab tabs[] = {
            {"stats_one_year", StatTab::OneYear},     {"stats_types", StatTab::Types},
            {"stats_outcome", StatTab::Outcome},      {"stats_stages", StatTab::Stages},
            {"stats_nursing_unit", StatTab::NursingUnit},
        };
        // The widest period the window offers: every year of the lists.
        StatsPeriod all{1, years.years.first(), 12, years.years.last()};
        for (const Tab &t : tabs) {
            StatsFilter f;
            f.tab = t.tab;
            f.period = t.tab == StatTab::OneYear ? years.period : all;
            // The engine runs the program's own statement (the statistics
            // index named where the database has it) with the same values.
            const SqlStatement st = StatisticsStatement(db, f);
            const auto ms = medianPairMs([&] { CountStatistics(db, f); }, [&] { rawRun(raw, st.sql, st.params); });
            report(t.name, ms.project, ms.engine);
        }

        IssueFilter f;
        AnalyzerDateRange(db, f.from, f.to);
        f.severity = QStringLiteral("All");
        const SqlFilter st = IssueCountStatement(db, f);
        const auto agg = medianPairMs([&] { CountIssues(db, f); }, [&] { rawRun(raw, st.sql, st.params); });
        report("analyzer_aggregate", agg.project, agg.engine);
        sqlite3_close(raw);

        const double open = medianMs([&] {
            TfrmEventStatistics w(dm);
            w.show();
            QApplication::processEvents();
            w.activeChart()->repaint();
        });
        report("stats_window_open", open);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
