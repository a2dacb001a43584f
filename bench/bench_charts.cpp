// Chart benchmarks on the benchmark database (offscreen):
//   BENCH stats_<tab> ...       the five incident statistics counts, each
//                               beside the same statement run through the
//                               bare engine (over every year of the lists)
//   BENCH analyzer_aggregate ... the Analyzer statistics' one aggregate, alike
//   BENCH stats_window_open ...  opening the statistics window up to its
//                                first drawn chart
//   BENCH trend_24_months ...    the trend window's monthly counts of the last
//                                24 months with the chart they make
//   BENCH fhir_export_10000 ...  a list of 10,000 incidents written as a FHIR
//                                Bundle

#include "BareEngine.h"
#include "BenchUtil.h"

#include "analyzer/core/AnalyzerStatistics.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/Secrets.h"
#include "data/UGlobal.h"
#include "exchange/core/FhirExport.h"
#include "statistics/core/TrendChart.h"
#include "statistics/core/StatisticsQueries.h"
#include "statistics/gui/ChartView.h"
#include "statistics/gui/FEventStat.h"

#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace tolvane;
using tolvane::bench::medianMs;
using tolvane::bench::medianPairMs;
using tolvane::bench::rawOpen;
using tolvane::bench::rawRun;
using tolvane::bench::report;

int main(int argc, char **argv)
{
    PrepareProcessEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = tolvane::bench::existingBenchDatabase();
    if (path.isEmpty())
        return 1;
    try {
        Database db;
        db.open(path, TablePassword());
        TdmVELM dm(db);
        dm.SetCurrentUser(QStringLiteral("super"), QStringLiteral("Administrator"), 0);
        dm.LoadHospitalLists();

        sqlite3 *raw = rawOpen(path);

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
            const auto ms = medianPairMs([&] { CountStatistics(db, f); }, [&] { rawRun(raw, {st.sql, st.params}); });
            report(t.name, ms.project, ms.engine);
        }

        IssueFilter f;
        AnalyzerDateRange(db, f.from, f.to);
        f.severity = QStringLiteral("All");
        const SqlFilter st = IssueCountStatement(db, f);
        const auto agg = medianPairMs([&] { CountIssues(db, f); }, [&] { rawRun(raw, {st.sql, st.params}); });
        report("analyzer_aggregate", agg.project, agg.engine);
        sqlite3_close(raw);

        const double open = medianMs([&] {
            TfrmEventStatistics w(dm);
            w.show();
            QApplication::processEvents();
            w.activeChart()->repaint();
        });
        report("stats_window_open", open);

        const StatsPeriod last24 = DefaultTrendPeriod(QDate::currentDate());
        report("trend_24_months", medianMs([&] {
                   const TrendCounts c = CountTrend(db, last24);
                   TrendChartModel(c, TrendSeries::Total, QStringLiteral("General Hospital"), false);
               }));

        SearchCondition first10000;
        first10000.sql = QStringLiteral("IncidenceNo <= :last");
        first10000.params.insert(QStringLiteral(":last"), 10000);
        dm.SetActiveSearch(first10000);
        QTemporaryDir out;
        qint64 written = 0;
        const double fhir = medianMs([&] { written = ExportIncidentsAsFhir(dm, out.filePath("bundle.json")).incidents; });
        if (written != 10000)
            std::fprintf(stderr, "fhir_export_10000 wrote %lld incidents\n", static_cast<long long>(written));
        report("fhir_export_10000", fhir);
        dm.ClearActiveSearch();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
