#pragma once
// Timing and reporting shared by the benchmarks: the median of repeated
// runs after one warm-up run, printed as
//   BENCH <name> project_ms=<median> [engine_ms=<median> ratio=<project/engine>]

#include <QElapsedTimer>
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
