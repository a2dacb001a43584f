// Start-up of the program itself on the benchmark database: the built
// program is started as a user starts it (offscreen, logging on through the
// smoke-start seam with the initial password), from a copy of its folder
// whose Live database is the benchmark database, and timed from the process's
// start to the incident list shown, and to the quick search's index filled:
//   BENCH cold_start project_ms=<median>
//   BENCH cold_start_search_ready project_ms=<median>

#include "BenchUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

struct Times {
    double listShown = -1;
    double searchReady = -1;
};

Times startOnce(const QString &program)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TOLVANE_SMOKE_LOGON"),
               QStringLiteral("super:") + env.value(QStringLiteral("TOLVANE_INITIAL_PASSWORD"), QStringLiteral("velm")));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    Times t;
    QByteArray err;
    QElapsedTimer timer;
    timer.start();
    p.start(program, {});
    if (!p.waitForStarted(10000))
        throw std::runtime_error("the program could not be started");
    while (p.state() != QProcess::NotRunning && timer.elapsed() < 120000) {
        p.waitForReadyRead(5);
        err += p.readAllStandardError();
        const double now = timer.nsecsElapsed() / 1e6;
        if (t.listShown < 0 && err.contains("smoke: list shown"))
            t.listShown = now;
        if (t.searchReady < 0 && err.contains("smoke: quick search ready"))
            t.searchReady = now;
    }
    p.waitForFinished(120000);
    err += p.readAllStandardError();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || t.listShown < 0 ||
        err.contains("smoke: message")) {
        std::fprintf(stderr, "%s\n", err.constData());
        throw std::runtime_error("the program did not start and show its list cleanly");
    }
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString database = tolvane::bench::existingBenchDatabase();
    if (database.isEmpty())
        return 1;
    const QString built = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/Tolvane"));
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("Tolvane"));
    if (!folder.isValid() || !QFile::copy(built, program) || !QDir(folder.path()).mkdir(QStringLiteral("Live")) ||
        !QFile::copy(database, folder.filePath(QStringLiteral("Live/Tolvane.db")))) {
        std::fprintf(stderr, "cannot prepare a program folder with %s and %s\n", qPrintable(built), qPrintable(database));
        return 1;
    }
    try {
        std::vector<double> shown, ready;
        startOnce(program); // the first start after the copy reads the file into the system's cache
        for (int i = 0; i < tolvane::bench::runs(); ++i) {
            const Times t = startOnce(program);
            shown.push_back(t.listShown);
            if (t.searchReady >= 0)
                ready.push_back(t.searchReady);
        }
        tolvane::bench::report("cold_start", median(shown));
        tolvane::bench::report("cold_start_search_ready", median(ready));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
