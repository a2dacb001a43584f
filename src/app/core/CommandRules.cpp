/*
 * Decides from a CommandContext alone whether a command is enabled and whether its menu item is
 * shown. EvaluateCommand first takes the answer of levelRule, which looks at the user's level and
 * the incident list, and then applies the limits of the open database. Those limits can only
 * disable a command and set its tip; they never enable one or change its visibility. Nothing is
 * stored between calls, so a changed context needs a new evaluation.
 */
#include "app/core/CommandRules.h"

namespace tolvane {

namespace {
// SuperUser passes wherever Administrator does. Levels are compared exactly, case included.
bool isAdmin(const CommandContext &c) { return c.level == QLatin1String("Administrator") || c.level == QLatin1String("SuperUser"); }
bool isReviewer(const CommandContext &c) { return c.level == QLatin1String("Reviewer"); }
bool isRegular(const CommandContext &c) { return c.level == QLatin1String("Regular"); }
bool listed(const CommandContext &c) { return c.gridVisible && c.listRows > 0; }
} // namespace

// When this is false, the RevisionHistory rule below gives the same answer for any revisionCount,
// so the count need not be fetched.
bool RevisionCountNeeded(const CommandContext &ctx) { return (isAdmin(ctx) || isReviewer(ctx)) && listed(ctx); }

bool CommandWritesDatabase(Command c)
{
    switch (c) {
    case Command::New:
    case Command::Delete:
    case Command::Submit:
    case Command::Organization:
    case Command::HospitalInformation:
    case Command::Users:
    case Command::Reporters:
    case Command::Actions:
    case Command::Diagnosis:
    case Command::Interventions:
    case Command::MedicalServices:
    case Command::NursingUnits:
    case Command::CopyToServer:
        return true;
    // A command missing from the list counts as not writing and stays enabled on a read-only
    // database, so a new command that writes must be added above.
    default:
        return false;
    }
}

namespace {
CommandState levelRule(Command c, const CommandContext &ctx);
} // namespace

CommandState EvaluateCommand(Command c, const CommandContext &ctx)
{
    CommandState s = levelRule(c, ctx);
    // For an Administrator, Users goes from enabled and shown to disabled and still shown.
    if (ctx.readOnlyDatabase && CommandWritesDatabase(c))
        s.enabled = false;
    if (ctx.serverDatabase && (c == Command::BackUpDatabase || c == Command::BlankDatabase)) {
        s.enabled = false;
        s.tip = QString::fromLatin1(kServerBackupTip);
    }
    if (c == Command::CopyToServer && !ctx.serverDatabase) {
        s.enabled = false;
        s.tip = QString::fromLatin1(kCopyToServerTip);
    }
    return s;
}

namespace {
CommandState levelRule(Command c, const CommandContext &ctx)
{
    const bool adminOrReviewer = isAdmin(ctx) || isReviewer(ctx);
    switch (c) {
    case Command::New:
    case Command::Exit:
    case Command::AutoClose:
    case Command::BlankDatabase:
    case Command::ResourceAdr:
    case Command::ResourceTaxonomy:
    case Command::ResourceVelm:
    case Command::Help:
    case Command::About:
        return {true, true};
    case Command::Edit:
        return {listed(ctx) && adminOrReviewer, true};
    case Command::Delete:
    case Command::ExportIncidents:
    case Command::ExportShownList:
    case Command::ExportFhir:
        return {listed(ctx) && isAdmin(ctx), true};
    case Command::Search:
    case Command::ViewAll:
        return {adminOrReviewer, true};
    case Command::RevisionHistory:
        // Other levels do not see the item at all; a reviewer or administrator sees it disabled
        // while there are no revisions.
        if (!adminOrReviewer)
            return {false, false};
        return {listed(ctx) && ctx.revisionCount > 0, true};
    case Command::Submit:
        // Needs the grid but no rows, so an empty list does not disable it.
        return {isAdmin(ctx) && ctx.gridVisible, true};
    case Command::IncidentDetails:
        return {listed(ctx) && !isRegular(ctx), true};
    case Command::SearchSummary:
        // The command works, but its menu item stays hidden.
        return {listed(ctx) && !isRegular(ctx), false};
    case Command::IncidentDescriptions:
    case Command::IncidentStatistics:
    case Command::AnalyzerStatistics:
    case Command::IncidentTrend:
        return {listed(ctx) && adminOrReviewer, true};
    case Command::ReportTemplate:
        return {!isReviewer(ctx), true};
    case Command::Organization: {
        const bool super = ctx.level == QLatin1String("SuperUser");
        return {super, super};
    }
    case Command::HospitalInformation:
    case Command::Users:
    case Command::Reporters:
    case Command::Actions:
    case Command::Diagnosis:
    case Command::Interventions:
    case Command::MedicalServices:
    case Command::NursingUnits:
    case Command::BackUpDatabase:
    case Command::ExportReporters:
    case Command::ExportTypesOfIncidents:
    case Command::ExportTypesOfOutcome:
    case Command::ExportTypesOfPersonnel:
    case Command::ExportAuditTrail:
        return {isAdmin(ctx), true};
    case Command::CopyToServer:
        // Rests on a flag of its own and not on ctx.level, unlike the cases above.
        return {ctx.storedSuperUser, true};
    case Command::Count:
        break;
    }
    return {false, true};
}
} // namespace

} // namespace tolvane
