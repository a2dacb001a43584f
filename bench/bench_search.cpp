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
using tolvane::bench::report;

namespace {
sqlite3 *rawOpen(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const QByteArray k = TablePassword().toUtf8();
    sqlite3_key(db, k.constData(), k.size());
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    return db;
}

// The statement through the bare C API, every value copied out.
qint64 rawRun(sqlite3 *db, const ListQuery &lq)
{
    sqlite3_stmt *st = nullptr;
    const QByteArray sql = lq.sql.toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), sql.size(), &st, nullptr);
    for (auto it = lq.params.begin(); it != lq.params.end(); ++it) {
        const int idx = sqlite3_bind_parameter_index(st, it.key().toUtf8().constData());
        if (it.value().typeId() == QMetaType::QString) {
            const QByteArray v = it.value().toString().toUtf8();
            sqlite3_bind_text(st, idx, v.constData(), v.size(), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(st, idx, it.value().toLongLong());
        }
    }
    qint64 rows = 0;
    std::vector<std::string> texts;
    const int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < n; ++i)
            if (sqlite3_column_type(st, i) == SQLITE_TEXT)
                texts.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                   static_cast<size_t>(sqlite3_column_bytes(st, i)));
        ++rows;
        texts.clear();
    }
    sqlite3_finalize(st);
    return rows;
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
