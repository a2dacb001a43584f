// Peak memory of the program with the main window showing the incident list
// of the benchmark database and the quick search index filled (offscreen):
//   BENCH main_window_peak_memory project_mb=<peak resident set>

#include "BenchUtil.h"
#include "common/core/UIniFile.h"
#include "app/gui/FMain.h"
#include "common/core/Session.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/QuickSearchIndex.h"
#include "data/Secrets.h"
#include "data/UGlobal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <cstdio>

using namespace tolvane;

namespace {
long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}
} // namespace

int main(int argc, char **argv)
{
    PrepareProcessEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = tolvane::bench::existingBenchDatabase();
    if (path.isEmpty())
        return 1;
    SetProgramFilePath(QDir(tolvane::bench::benchFolder()).filePath(QStringLiteral("Tolvane")));
    try {
        Database db;
        db.open(path, TablePassword());
        Session session(db);
        session.OpenDataModule().SetCurrentUser(QStringLiteral("super"), QStringLiteral("Administrator"), 0);
        QuickSearchIndex index(db, TablePassword());
        TfrmMain w(session, false);
        w.resize(1200, 800);
        w.show();
        QApplication::processEvents();
        // Scroll through the list as a user would, page by page.
        QScrollBar *bar = w.grid()->verticalScrollBar();
        for (int v = 0; v <= bar->maximum(); v += qMax(1, bar->maximum() / 50)) {
            bar->setValue(v);
            QApplication::processEvents();
        }
        // A quick search once the index is ready, then the full list again.
        if (!index.waitUntilReady())
            throw std::runtime_error("the quick search index could not be filled");
        w.QuickSearch(QStringLiteral("o'b"));
        QApplication::processEvents();
        w.QuickSearch(QString());
        QApplication::processEvents();
        std::printf("BENCH main_window_peak_memory project_mb=%.1f\n", peakKb() / 1024.0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
