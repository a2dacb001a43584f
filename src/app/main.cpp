// Tolvane's entry point. Until the windows of the application shell exist,
// this opens (creating and seeding it on first use) the Live or Test database
// beside the program, brings it up to date, and reports what it holds.

#include "app/core/DatabaseLocation.h"
#include "app/core/UIniFile.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/Secrets.h"
#include "data/UGlobal.h"
#include "data/sharedTables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

using namespace tolvane;

int main(int argc, char **argv)
{
    PrepareProcessEnvironment();
    QCoreApplication app(argc, argv);
    const bool test = app.arguments().contains(QStringLiteral("--test-database"));
    ProbeSettingsFile();
    LoadDeploymentSecrets();

    const QString folder = DatabaseFolder(test);
    const QString file = DatabaseFileIn(folder);
    try {
        Database db;
        if (!QFileInfo::exists(file)) {
            if (!QDir().mkpath(folder)) {
                ShowError(QStringLiteral("Cannot create the database folder %1").arg(folder));
                return 1;
            }
            db.open(file, TablePassword(), true);
            CreateBlankDatabase(db);
            std::printf("Created a new database in %s\n", qPrintable(folder));
        } else {
            db.open(file, TablePassword());
        }
        TdmVELM dm(db);
        std::printf("Tolvane %s: %s database %s, schema %s, %lld incidents\n", qPrintable(ProgramProductVersion()),
                    test ? "Test" : "Live", qPrintable(file), qPrintable(VersionText(ReadSchemaVersion(db))),
                    scalar(db, QStringLiteral("SELECT count(*) FROM Mederr")).toLongLong());
        std::printf("The windows of the program are not built yet.\n");
        return 0;
    } catch (const EditionError &e) {
        ShowError(e.message());
    } catch (const DbError &e) {
        ShowError(e.message());
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
    return 1;
}
