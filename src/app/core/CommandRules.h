#pragma once
// Which main-window commands each security level may use, and when. The
// main window asks these rules whenever it becomes idle.

#include <QString>

namespace tolvane {

enum class Command {
    New, Edit, Delete, Search, RevisionHistory, Submit, Exit, ViewAll,
    IncidentDetails, SearchSummary, IncidentDescriptions, IncidentStatistics, AnalyzerStatistics, ReportTemplate,
    Organization, HospitalInformation, Users, Reporters, Actions, Diagnosis, Interventions, MedicalServices,
    NursingUnits, AutoClose, BlankDatabase, BackUpDatabase,
    ExportIncidents, ExportReporters, ExportTypesOfIncidents, ExportTypesOfOutcome, ExportTypesOfPersonnel,
    ResourceAdr, ResourceTaxonomy, ResourceVelm, Help, About,
    IncidentTrend, ExportShownList, ExportAuditTrail, ExportFhir, CopyToServer,
    Count
};

struct CommandContext {
    QString level;          // the active level
    bool gridVisible = true; // the list is hidden for "Regular"
    int listRows = 0;
    int revisionCount = 0;   // revision rows of the current incident
    bool readOnlyDatabase = false; // the database is open view-only
    bool serverDatabase = false;   // the database is on a database server
    bool storedSuperUser = false;  // the user's stored level is "SuperUser" (see StoredLevelIsSuperUser)
};

struct CommandState {
    bool enabled = false;
    bool visible = true;
    QString tip = {}; // why a command is disabled, when the reason is not the level
};

// The tooltip of the commands that only a database file has.
inline constexpr const char *kServerBackupTip =
    "The database is on a database server: the server's administrator backs it up and makes new databases.";

// The tooltip of Copy Database to Server while the program runs on a file.
inline constexpr const char *kCopyToServerTip =
    "Copies a database file onto the database server: available to a SuperUser while the program runs on the server.";

// The rule of one command. Revision History is hidden for levels other than
// Administrator and Reviewer; Organization is shown only to "SuperUser". On
// a database open view-only, the commands that write to it are disabled
// (Edit stays: incidents then open view-only). On a database server, Back Up
// Database and Blank Database stay visible and disabled, with a tip. Copy
// Database to Server is for a user stored as "SuperUser" on a database
// server; on a file it stays visible and disabled, with a tip.
CommandState EvaluateCommand(Command c, const CommandContext &ctx);
// Whether the command writes to the open database.
bool CommandWritesDatabase(Command c);
// Whether the revision count is needed (it costs a query).
bool RevisionCountNeeded(const CommandContext &ctx);

} // namespace tolvane
