#pragma once
// Timing and reporting shared by the benchmarks: the median of repeated
// runs after one warm-up run, printed as
//   BENCH <name> project_ms=<median> [engine_ms=<median> ratio=<project/engine>]

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace tolvane::bench {

// Runs per measurement: BENCH_RUNS, default 7.
inline int runs()
{
    static const int n = qEnvironmentVariableIsSet("BENCH_RUNS") ? std::max(1, qEnvironmentVariableIntValue("BENCH_RUNS")) : 7;
    return n;
}

// The benchmark database: BENCH_INCIDENTS incidents (default 100,000) in
// BENCH_DIR (default ./bench-data), as tolvane_bench generates it.
inline QString benchFolder()
{
    return qEnvironmentVariableIsSet("BENCH_DIR") ? qEnvironmentVariable("BENCH_DIR") : QStringLiteral("bench-data");
}

inline int benchIncidents()
{
    return qEnvironmentVariableIsSet("BENCH_INCIDENTS") ? qEnvironmentVariableIntValue("BENCH_INCIDENTS") : 100000;
}

inline QString benchDatabasePath()
{
    return QDir(benchFolder()).filePath(QStringLiteral("bench-%1.db").arg(benchIncidents()));
}

// The database path for a benchmark that reads it, or an empty text (with
// the reason printed) when tolvane_bench has not generated it yet.
inline QString existingBenchDatabase()
{
    const QString path = benchDatabasePath();
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "%s is missing: run tolvane_bench first\n", qPrintable(path));
        return {};
    }
    return path;
}

inline double medianMs(const std::function<void()> &work)
{
    std::vector<double> t;
    work(); // warm caches, statements and pages
    for (int i = 0; i < runs(); ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        t.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The program's work and the bare engine's, timed in alternation so that a
// machine whose speed drifts (other processes, caches) weighs on both alike.
struct PairMs {
    double project;
    double engine;
};

inline PairMs medianPairMs(const std::function<void()> &project, const std::function<void()> &engine)
{
    std::vector<double> p, e;
    project();
    engine();
    for (int i = 0; i < runs(); ++i) {
        QElapsedTimer timer;
        timer.start();
        project();
        p.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        engine();
        e.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(p.begin(), p.end());
    std::sort(e.begin(), e.end());
    return {p[p.size() / 2], e[e.size() / 2]};
}

inline void report(const char *name, double project, double engine = -1)
{
    if (engine < 0)
        std::printf("BENCH %s project_ms=%.3f\n", name, project);
    else
        std::printf("BENCH %s project_ms=%.3f engine_ms=%.3f ratio=%.3f\n", name, project, engine,
                    engine > 0 ? project / engine : 0.0);
    std::fflush(stdout);
}

} // namespace tolvane::bench
