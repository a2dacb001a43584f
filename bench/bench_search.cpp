// Times the search dialog's condition, the search summary report and the
// incident descriptions browser on the benchmark database, printing
//   BENCH <name> project_ms=<median> [engine_ms=<median> ratio=<project/engine>]
// search_criteria: five typical criteria (incident dates, severity, nursing
//   unit, a drug name, a description word) through the incident list's own
//   path (key query, then the first screen of rows) beside the bare engine
//   running the same statement.
// descriptions_open: the descriptions browser created and filled with a
//   year of incidents.
// summary_report_1000: the summary report of 1,000 listed incidents.
// Uses the database tolvane_bench generates (BENCH_INCIDENTS, BENCH_DIR).

#include "BareEngine.h"
#include "BenchUtil.h"

#include "app/core/IncidentListModel.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/Secrets.h"
#include "data/UGlobal.h"
#include "reports/core/RSummary.h"
#include "search/core/SearchCriteria.h"
#include "statistics/gui/FEventDescription.h"
#include "common/gui/TdateFrame.h"

#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include "common/gui/DateBox.h"
#include <QDir>
#include <QFile>
#include <cstdio>
#include <string>
#include <vector>

using namespace tolvane;
using tolvane::bench::medianMs;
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
        sqlite3 *raw = rawOpen(path);

        // Five typical criteria.
        SearchCriteria c;
        c.eventDateFrom = QDate(2022, 1, 1);
        c.eventDateTo = QDate(2024, 12, 31);
        c.severities = {false, true, true, false};
        c.nursingUnit = QStringLiteral("4 West");
        c.drugNames = {QStringLiteral("morphine")};
        c.descriptionWord = QStringLiteral("dose");
        dm.SetActiveSearch(BuildSearchCondition(c));
        dm.SetSortClause(QStringLiteral("IncidenceNo"), true);
        IncidentListModel model(dm);
        auto showList = [&] {
            model.Refresh();
            for (int r = 0; r < qMin(40, model.rowCount()); ++r)
                for (int col = 0; col < model.columnCount(); ++col)
                    model.data(model.index(r, col));
        };
        const auto searched = tolvane::bench::medianPairMs(showList, [&] { rawRun(raw, dm.BuildListQuery()); });
        report("search_criteria", searched.project, searched.engine);
        std::printf("# search_criteria found %d incidents\n", model.rowCount());

        // The descriptions browser on a year of incidents.
        int shown = 0;
        report("descriptions_open", medianMs([&] {
                   TfrmEventDescription w(dm);
                   w.dateFrame->edtFromDate->setDate(QDate(2023, 1, 1));
                   w.dateFrame->edtToDate->setDate(QDate(2023, 12, 31));
                   w.Requery();
                   shown = w.model()->rowCount();
               }));
        std::printf("# descriptions_open listed %d incidents\n", shown);

        // The summary report of 1,000 listed incidents.
        SearchCriteria first;
        WriteIncidentNumbers(first, SearchCriteria::NumberRange, QStringLiteral("1"), QStringLiteral("1000"), {});
        dm.SetActiveSearch(BuildSearchCondition(first));
        SummaryOptions so;
        so.title = QStringLiteral("Benchmark");
        int pages = 0;
        report("summary_report_1000", medianMs([&] {
                   TrptSummary r(db, so);
                   pages = r.Build(SummaryListQuery(dm, so)).pageCount();
               }));
        std::printf("# summary_report_1000 laid out %d pages\n", pages);
        sqlite3_close(raw);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_search failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
