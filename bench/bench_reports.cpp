// Times the report layout on a synthetic database and prints, for each
// measurement, the median of several runs:
//   BENCH <name> project_ms=<median>
// BENCH_RUNS sets the number of runs (default 7). The database is generated
// in a temporary folder (1,000 incidents) and removed afterwards.

#include "BenchUtil.h"
#include "generator.h"

#include "data/Database.h"
#include "data/Secrets.h"
#include "data/UGlobal.h"
#include "data/sharedTables.h"
#include "reports/core/REventDetails.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tolvane;
using tolvane::bench::medianMs;
using tolvane::bench::report;

namespace {




} // namespace

int main(int argc, char **argv)
{
    PrepareProcessEnvironment();
    // Laying out text needs the font machinery of a GUI application, but no
    // screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QTemporaryDir dir;
    try {
        Database db;
        db.open(dir.filePath(QStringLiteral("bench-reports.db")), TablePassword(), true);
        CreateBlankDatabase(db);
        GeneratorOptions o;
        o.incidents = 1000;
        o.analysesPercent = 0;
        o.revisionsPerIncident = 0;
        GenerateSyntheticData(db, o);

        QList<int> numbers;
        Query q(db, QStringLiteral("SELECT IncidenceNo FROM Mederr ORDER BY IncidenceNo LIMIT 1000"));
        while (q.next())
            numbers << int(q.integer(0));

        EventDetailsOptions all = EventDetailsOptions::allSections();
        all.newPagePerIncident = false;
        all.title = QStringLiteral("Benchmark");
        int pages = 0;
        report("report_details_1000",
               medianMs([&] { pages = LayoutEventDetails(db, numbers, all).pageCount(); }));
        std::printf("# %lld incidents on %d pages\n", static_cast<long long>(numbers.size()), pages);
        const QList<int> one{numbers.value(numbers.size() / 2)};
        report("report_details_one", medianMs([&] { LayoutEventDetails(db, one, all); }));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_reports failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
