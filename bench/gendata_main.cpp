// Creates a database filled with synthetic incidents, for demos and
// benchmarks: tolvane_gendata <database file> [incident count]

#include "generator.h"

#include "data/Database.h"
#include "data/Secrets.h"
#include "data/UGlobal.h"
#include "data/sharedTables.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

using namespace tolvane;

int main(int argc, char **argv)
{
    PrepareProcessEnvironment();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Exit code 2 means the arguments were wrong, 1 that the work failed.
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: tolvane_gendata <database file> [incidents]\n");
        return 2;
    }
    GeneratorOptions o;
    // toInt gives 0 for text that is not a number, which produces a database with reference rows
    // but no incidents.
    if (args.size() > 2)
        o.incidents = args[2].toInt();
    // An existing file of that name is deleted, so the numbering of its rows starts afresh.
    QFile::remove(args[1]);
    try {
        Database db;
        db.open(args[1], TablePassword(), true);
        // The generator only inserts rows, so the tables have to exist first.
        CreateBlankDatabase(db);
        GenerateSyntheticData(db, o);
        std::printf("%d incidents written to %s\n", o.incidents, qPrintable(args[1]));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
