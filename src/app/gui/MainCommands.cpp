// The main window's commands: menus, toolbar, shortcuts and what each does.

#include "app/gui/FMain.h"

#include "analyzer/gui/FIssueGraph.h"
#include "app/core/Backup.h"
#include "app/core/IncidentListModel.h"
#include "app/core/ListExport.h"
#include "common/core/ErrorGuard.h"
#include "common/core/UIniFile.h"
#include "app/gui/FAbout.h"
#include "app/gui/FAutoClose.h"
#include "app/gui/SearchCommands.h"
#include "app/gui/ToolbarIcons.h"
#include "common/gui/FileDialogs.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/WaitCursor.h"
#include "data/DVELM.h"
#include "incident/core/IncidentDeletion.h"
#include "incident/core/IncidentEditor.h"
#include "incident/gui/FMederr.h"
#include "maintenance/core/ReferenceLists.h"
#include "maintenance/gui/FCopyToServer.h"
#include "maintenance/gui/FHospital.h"
#include "maintenance/gui/FLookup.h"
#include "maintenance/gui/FNurse.h"
#include "maintenance/gui/FReporter.h"
#include "maintenance/gui/FUser.h"
#include "reports/gui/ReportCommands.h"
#include "revisions/gui/FAuditTrail.h"
#include "revisions/gui/FRevHist.h"
#include "statistics/gui/FEventStat.h"
#include "statistics/gui/FIncidentTrend.h"
#include "data/TextExport.h"
#include "data/UGlobal.h"
#include "exchange/core/FhirExport.h"
#include "exchange/core/UExcelTools.h"
#include "exchange/gui/FSubmit.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <utility>
#include <QToolBar>
#include <QUrl>

namespace tolvane {

namespace {
// One row of the command table. The texts are plain char literals that buildActions decodes as
// Latin-1; a null shortcut means the action gets none.
struct CommandSpec {
    Command command;
    const char *caption;
    const char *shortcut;
};

// The source of all command actions: buildActions makes one QAction per row. A command without a
// row has no action, so action() returns null for it, and the menu and toolbar code uses that
// result without a check. Add the row before placing a new command there.
const CommandSpec kCommands[] = {
    {Command::New, "&New...", "Ctrl+N"},
    {Command::Edit, "&Edit...", "Ctrl+E"},
    {Command::Delete, "&Delete", "Ctrl+Del"},
    {Command::Search, "&Search...", "Ctrl+S"},
    {Command::RevisionHistory, "Revision History...", nullptr},
    {Command::Submit, "Submit...", nullptr},
    {Command::Exit, "E&xit", nullptr},
    {Command::ViewAll, "View All", nullptr},
    {Command::IncidentDetails, "Incident Details...", nullptr},
    {Command::SearchSummary, "&Search Summary...", nullptr},
    {Command::IncidentDescriptions, "Incident Descriptions...", nullptr},
    {Command::IncidentStatistics, "Incident Statistics...", nullptr},
    {Command::AnalyzerStatistics, "&Analyzer Statistics...", nullptr},
    {Command::ReportTemplate, "&Report Template...", nullptr},
    {Command::Organization, "Organization...", nullptr},
    {Command::HospitalInformation, "Hospital Information...", nullptr},
    {Command::Users, "Users...", nullptr},
    {Command::Reporters, "Reporters...", nullptr},
    {Command::Actions, "Actions...", nullptr},
    {Command::Diagnosis, "Diagnosis...", nullptr},
    {Command::Interventions, "Interventions...", nullptr},
    {Command::MedicalServices, "Medical Services...", nullptr},
    {Command::NursingUnits, "Nursing Units...", nullptr},
    {Command::AutoClose, "Automatic Program Closure...", nullptr},
    {Command::BlankDatabase, "Blank Database...", nullptr},
    {Command::BackUpDatabase, "Back-up Database...", nullptr},
    {Command::ExportIncidents, "Incidents...", nullptr},
    {Command::ExportReporters, "List of Reporters...", nullptr},
    {Command::ExportTypesOfIncidents, "Types of incidents...", nullptr},
    {Command::ExportTypesOfOutcome, "Types of outcome...", nullptr},
    {Command::ExportTypesOfPersonnel, "Types of personnel...", nullptr},
    {Command::ResourceAdr, "Report an ADR", nullptr},
    {Command::ResourceTaxonomy, "NCC MERP Taxonomy", nullptr},
    {Command::ResourceVelm, "VELM", nullptr},
    {Command::Help, "&Help", nullptr},
    {Command::About, "About...", nullptr},
    {Command::IncidentTrend, "Incident Trend...", nullptr},
    {Command::ExportShownList, "Export List...", nullptr},
    {Command::ExportAuditTrail, "Audit Trail...", nullptr},
    {Command::ExportFhir, "Export as FHIR...", nullptr},
    {Command::CopyToServer, "Copy Database to Server...", nullptr},
};

} // namespace

// Creates the actions, gives some of them pictures and tips, and registers the handlers that
// runCommand looks up. It has to run before buildMenus and buildToolbar, which fetch the finished
// actions through action().
void TfrmMain::buildActions()
{
    for (const auto &entry : kCommands) {
        auto *a = new QAction(QString::fromLatin1(entry.caption), this);
        if (entry.shortcut)
            a->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
        // The lambda below keeps its own copy of the command. All actions lead to runCommand and
        // not to their handler, so the enabling check and the error guard apply however the action
        // was triggered.
        const Command c = entry.command;
        connect(a, &QAction::triggered, this, [this, c] { runCommand(c); });
        m_actions.insert(int(c), a);
    }
    action(Command::Submit)->setToolTip(QStringLiteral("Submit to VELM"));
    action(Command::Submit)->setStatusTip(QStringLiteral("Submit to VELM"));
    const struct {
        Command command;
        const char *icon;
        const char *tip;
    } pictures[] = {
        {Command::ViewAll, "refresh", "View All"},
        {Command::New, "new", "New"},
        {Command::Edit, "edit", "Edit"},
        {Command::Delete, "delete", "Delete"},
        {Command::Search, "search", "Search"},
        {Command::IncidentDetails, "print", nullptr},
        {Command::AnalyzerStatistics, "analyzer", nullptr},
        {Command::RevisionHistory, "history", "Revision History"},
    };
    // A null tip leaves the tool tip that Qt derives from the caption. The two rows with a null
    // tip are the commands for which buildToolbar makes separate buttons with tips of their own.
    for (const auto &pic : pictures) {
        action(pic.command)->setIcon(ToolbarIcon(QString::fromLatin1(pic.icon)));
        if (pic.tip)
            action(pic.command)->setToolTip(QString::fromLatin1(pic.tip));
    }
    SetHelpTopic(this, 1000);

    // Commands whose windows exist; the others stay disabled until built.
    setCommandHandler(Command::Delete, [this] { cmdDelete(); });
    setCommandHandler(Command::ViewAll, [this] { cmdViewAll(); });
    // close() takes the same way through closeEvent as the window's own close button.
    setCommandHandler(Command::Exit, [this] { close(); });
    setCommandHandler(Command::AutoClose, [this] { cmdAutoClose(); });
    setCommandHandler(Command::BlankDatabase, [this] { cmdBlankDatabase(); });
    setCommandHandler(Command::BackUpDatabase, [this] { cmdBackUp(); });
    // The list and the count are read again only after a copy that succeeded; any other result
    // leaves the window as it was.
    setCommandHandler(Command::CopyToServer, [this] {
        const CopyResult r = RunCopyToServer(this, m_dm);
        if (r.succeeded()) {
            RefreshList();
            UpdateCount();
        }
    });
    setCommandHandler(Command::Submit, [this] {
        // The list shows the new state of the incidents however the command ended.
        try {
            // The callback opens incident n in the shared incident form. While the form is open it
            // is registered as the current editor, so that the inactivity countdown can close it.
            // The registration is taken back on both ways out, since a leftover one would point
            // the countdown at a form that is no longer in use.
            RunSubmitCommand(this, m_dm, m_usingTest, [this](int n) {
                TfrmMederr *form = incidentForm();
                setCurrentEditor(form);
                try {
                    form->ShowIncident(false, n);
                } catch (...) {
                    setCurrentEditor(nullptr);
                    throw;
                }
                setCurrentEditor(nullptr);
            });
        } catch (...) {
            // Refreshing here as well as after the try block covers the failing case; the rethrow
            // then lets runCommand's guard report the error.
            RefreshList();
            throw;
        }
        RefreshList();
    });
    setCommandHandler(Command::ExportIncidents, [this] { cmdExportIncidents(); });
    setCommandHandler(Command::ExportShownList, [this] { cmdExportShownList(); });
    setCommandHandler(Command::ExportFhir, [this] { cmdExportFhir(); });
    setCommandHandler(Command::ExportAuditTrail, [this] { ExportAuditTrailAsked(this, m_dm.db()); });
    setCommandHandler(Command::ExportReporters, [this] { cmdExportList(QStringLiteral("Reporter"), QStringLiteral("reporters")); });
    setCommandHandler(Command::ExportTypesOfIncidents,
                      [this] { cmdExportList(QStringLiteral("TypeError"), QStringLiteral("types of incidents")); });
    setCommandHandler(Command::ExportTypesOfOutcome,
                      [this] { cmdExportList(QStringLiteral("SeverityOutcome"), QStringLiteral("types of outcome")); });
    setCommandHandler(Command::ExportTypesOfPersonnel,
                      [this] { cmdExportList(QStringLiteral("TypePersonnel"), QStringLiteral("types of personnel")); });
    // Builds a handler that opens a web address from the settings, or the fallback when
    // ReadSetting yields that. The lambda stores bare pointers, so both arguments must outlive it,
    // as string literals do. The setting is looked up at each trigger, not once at start.
    auto resource = [](const char *key, const char *fallback) {
        return [key, fallback] { QDesktopServices::openUrl(QUrl(ReadSetting(QString::fromLatin1(key), QString::fromLatin1(fallback)))); };
    };
    setCommandHandler(Command::ResourceAdr,
                      resource("ResourceAdrUrl", "https://www.canada.ca/en/health-canada/services/drugs-health-products/medeffect-canada/adverse-reaction-reporting.html"));
    setCommandHandler(Command::ResourceTaxonomy, resource("ResourceTaxonomyUrl", "https://www.nccmerp.org/taxonomy-medication-errors"));
    setCommandHandler(Command::ResourceVelm, resource("ResourceVelmUrl", "https://velm.example.org/"));
    setCommandHandler(Command::New, [this] { cmdIncident(true); });
    setCommandHandler(Command::Edit, [this] { cmdIncident(false); });
    setCommandHandler(Command::RevisionHistory, [this] { ShowRevisionHistory(this, m_dm, CurrentIncidentNumber()); });
    setCommandHandler(Command::IncidentDetails, [this] { PrintIncidentDetails(m_dm, this); });
    setCommandHandler(Command::ReportTemplate, [this] { PrintBlankForm(this); });
    // Reference-data dialogs; what they changed is read again when they close.
    auto maintenance = [this](std::function<void()> show) {
        // The inner lambda copies show because maintenance's parameter is gone by the time the
        // command runs. If show throws, the reload is skipped and the error goes on to
        // runCommand's guard.
        return [this, show] {
            show();
            ReloadReferenceLists(m_dm);
        };
    };
    setCommandHandler(Command::HospitalInformation, maintenance([this] { ShowHospitalInformation(this, m_dm); }));
    setCommandHandler(Command::Users, maintenance([this] { ShowUsers(this, m_dm); }));
    setCommandHandler(Command::Reporters, maintenance([this] { ShowReporters(this, m_dm); }));
    setCommandHandler(Command::Actions, maintenance([this] { ShowLookupList(this, m_dm, 1); }));
    setCommandHandler(Command::Diagnosis, maintenance([this] { ShowLookupList(this, m_dm, 2); }));
    setCommandHandler(Command::Interventions, maintenance([this] { ShowLookupList(this, m_dm, 3); }));
    setCommandHandler(Command::MedicalServices, maintenance([this] { ShowLookupList(this, m_dm, 4); }));
    setCommandHandler(Command::NursingUnits, maintenance([this] { ShowNursingUnits(this, m_dm); }));
    setCommandHandler(Command::IncidentStatistics, [this] { ShowIncidentStatistics(m_dm, this); });
    setCommandHandler(Command::IncidentTrend, [this] { ShowIncidentTrend(m_dm, this); });
    setCommandHandler(Command::AnalyzerStatistics, [this] { ShowIssueGraph(m_dm, this); });
    // Receives the whole window, whose setCommandHandler is public. Search, SearchSummary and
    // IncidentDescriptions are given no handler by the lines of this method itself.
    InstallSearchCommands(*this);
    setCommandHandler(Command::Help, [] { ShowHelpTopic(1000); });
    setCommandHandler(Command::About, [this] {
        TfrmAbout about(this);
        about.exec();
    });
}

// Puts the QAction objects from buildActions into the menus. Most toolbar buttons use the same
// objects, so enabling, icon and shortcut are set once and show in both places.
void TfrmMain::buildMenus()
{
    QMenuBar *bar = menuBar();
    // "TESTING DATABASE" is a top-level item without sub-items.
    m_testing = bar->addAction(QStringLiteral("TESTING DATABASE"));
    connect(m_testing, &QAction::triggered, this, [] { ShowInformation(QStringLiteral("You are using the test database")); });
    // Hidden from the start; testingItem() gives access to it for whoever decides to show it.
    m_testing->setVisible(false);

    // Appends the actions in the order given, so the order inside the braces is the order in the
    // menu.
    auto add = [this](QMenu *m, std::initializer_list<Command> cs) {
        for (Command c : cs)
            m->addAction(action(c));
    };
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    add(file, {Command::New, Command::Edit, Command::Delete});
    file->addSeparator();
    add(file, {Command::Search, Command::RevisionHistory});
    file->addSeparator();
    add(file, {Command::Submit});
    file->addSeparator();
    add(file, {Command::Exit});
    QMenu *report = bar->addMenu(QStringLiteral("&Report"));
    add(report, {Command::IncidentDetails, Command::SearchSummary, Command::IncidentDescriptions,
                 Command::IncidentStatistics, Command::IncidentTrend, Command::AnalyzerStatistics});
    report->addSeparator();
    add(report, {Command::ReportTemplate});
    QMenu *maint = bar->addMenu(QStringLiteral("&Maintenance"));
    // Says why Back-up Database is disabled on a database server, and Copy
    // Database to Server on a file.
    maint->setToolTipsVisible(true);
    add(maint, {Command::Organization, Command::HospitalInformation});
    maint->addSeparator();
    add(maint, {Command::Users, Command::Reporters});
    maint->addSeparator();
    add(maint, {Command::Actions, Command::Diagnosis, Command::Interventions, Command::MedicalServices, Command::NursingUnits});
    maint->addSeparator();
    add(maint, {Command::AutoClose, Command::BlankDatabase, Command::BackUpDatabase, Command::CopyToServer});
    QMenu *exp = bar->addMenu(QStringLiteral("&Export"));
    add(exp, {Command::ExportIncidents, Command::ExportReporters, Command::ExportTypesOfIncidents,
              Command::ExportTypesOfOutcome, Command::ExportTypesOfPersonnel});
    exp->addSeparator();
    add(exp, {Command::ExportShownList, Command::ExportAuditTrail, Command::ExportFhir});
    QMenu *res = bar->addMenu(QStringLiteral("Re&sources"));
    add(res, {Command::ResourceAdr, Command::ResourceTaxonomy, Command::ResourceVelm});
    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    add(help, {Command::Help, Command::About});
}

// Fills the toolbar with the shared command actions, two buttons of its own (Print and Analyzer)
// and the quick search panel. It reads icons from the actions, so buildActions must have set them
// before.
void TfrmMain::buildToolbar()
{
    QToolBar *tb = addToolBar(QStringLiteral("Commands"));
    tb->setMovable(false);
    tb->setIconSize(QSize(24, 24));
    SetHelpTopic(tb, 1000);
    tb->addAction(action(Command::ViewAll));
    tb->addSeparator();
    tb->addAction(action(Command::New));
    tb->addAction(action(Command::Edit));
    tb->addAction(action(Command::Delete));
    tb->addSeparator();
    tb->addAction(action(Command::Search));
    // A separate action, because the button needs the short text "Print" while the menu keeps
    // "Incident Details...". A click triggers the real action, and so still passes through
    // runCommand.
    QAction *print = tb->addAction(action(Command::IncidentDetails)->icon(), QStringLiteral("Print"));
    print->setToolTip(QStringLiteral("Print"));
    connect(print, &QAction::triggered, action(Command::IncidentDetails), &QAction::trigger);
    // The copy does not share the real action's state, so the enabled state is carried over
    // whenever the real action reports a change. Without this the button would stay enabled while
    // the menu item is disabled. Naming print as the context object ends the connection when print
    // is destroyed.
    connect(action(Command::IncidentDetails), &QAction::changed, print,
            [this, print] { print->setEnabled(action(Command::IncidentDetails)->isEnabled()); });
    tb->addSeparator();
    QAction *analyzer = tb->addAction(action(Command::AnalyzerStatistics)->icon(), QStringLiteral("Analyzer"));
    analyzer->setToolTip(QStringLiteral("Analyzer"));
    connect(analyzer, &QAction::triggered, action(Command::AnalyzerStatistics), &QAction::trigger);
    // Same arrangement as for Print: the button follows the enabled state of the Analyzer
    // Statistics action.
    connect(action(Command::AnalyzerStatistics), &QAction::changed, analyzer,
            [this, analyzer] { analyzer->setEnabled(action(Command::AnalyzerStatistics)->isEnabled()); });
    tb->addAction(action(Command::RevisionHistory));
    tb->addSeparator();

    auto *panel = new QWidget(tb);
    auto *h = new QHBoxLayout(panel);
    h->setContentsMargins(6, 0, 6, 0);
    h->addWidget(new QLabel(QStringLiteral("Quick Search: "), panel));
    m_quickSearch = new QLineEdit(panel);
    m_quickSearch->setMinimumWidth(180);
    h->addWidget(m_quickSearch);
    m_clearSearch = new QPushButton(QStringLiteral("Clear Search"), panel);
    h->addWidget(m_clearSearch);
    tb->addWidget(panel);
    // Quick search and Clear Search are not commands and do not go through runCommand, so they
    // need their own guard to keep an exception from leaving the slot. Nor do they get
    // runCommand's inactivity reset or command update from here.
    connect(m_quickSearch, &QLineEdit::returnPressed, this, [this] { guarded([this] { QuickSearch(m_quickSearch->text()); }); });
    connect(m_clearSearch, &QPushButton::clicked, this, [this] { guarded([this] { ClearSearch(); }); });
}

// Picks the picture by whether a search is in force: an empty active search gives "search", any
// other "filtered". The icon sits on the shared action, so the toolbar button and the menu item
// change together.
void TfrmMain::updateSearchIcon()
{
    action(Command::Search)->setIcon(ToolbarIcon(m_dm.ActiveSearch().isEmpty() ? QStringLiteral("search") : QStringLiteral("filtered")));
}

// Registers a handler, replacing an earlier one for the same command. An empty function removes
// the entry, after which hasHandler is false and runCommand refuses the command. The action's
// enabled state is not touched here; it follows with the next UpdateCommands.
void TfrmMain::setCommandHandler(Command c, std::function<void()> handler)
{
    if (handler)
        m_handlers.insert(int(c), std::move(handler));
    else
        m_handlers.remove(int(c));
}

// The single way from a triggered action to its handler: bring the enabling rules up to date,
// check, run under the error guard, then close the window or update the rules again.
void TfrmMain::runCommand(Command c)
{
    // Updates at once instead of relying on ScheduleCommandUpdate, whose queued update may still
    // be waiting. A shortcut pressed right after a row change is thus judged by the current row.
    UpdateCommands();
    QAction *a = action(c);
    // Covers a command without an action, one the fresh update has just disabled, and one without
    // a handler. In each case nothing happens and no message appears.
    if (!a || !a->isEnabled() || !m_handlers.contains(int(c)))
        return;
    // Reset before the handler and again after it: the command starts with the full time, and the
    // time spent in its dialogs does not count against the user afterwards.
    ResetInactivity();
    // value() returns a copy of the function, so a handler that is replaced or removed while it
    // runs is not destroyed under itself.
    guarded(m_handlers.value(int(c)));
    // Reads the flag and clears it in one step, so one failure asks for one close. The check
    // stands after guarded() because the error must have been shown and answered before the window
    // goes. With the window closing, the reset and the update below are skipped.
    if (std::exchange(m_closeAfterCommand, false)) {
        close();
        return;
    }
    ResetInactivity();
    UpdateCommands();
}

// Asks, deletes and refreshes. An empty list has no current incident to delete, so it returns
// before asking.
void TfrmMain::cmdDelete()
{
    if (m_model->rowCount() == 0)
        return;
    // The number is read once and used for both the question and the deletion, so the incident the
    // user agreed to is the one deleted even if the current row changes while the question is
    // open.
    const int n = CurrentIncidentNumber();
    if (ConfirmWarning(DeleteIncidentQuestion(n))) {
        // An AppError is shown here instead of being passed on, so that the refresh below still
        // runs. Other exceptions skip the refresh and reach runCommand's guard.
        try {
            DeleteIncident(m_dm, m_locks, n);
        } catch (const AppError &e) {
            ShowError(e.message());
        }
    }
    RefreshList();
}

// Drops both the search and the sort order before the refresh, so that one reading of the list
// shows both changes.
void TfrmMain::cmdViewAll()
{
    m_dm.ClearActiveSearch();
    m_dm.ClearSortClause();
    RefreshList();
}

// Writes the current hospital's number, the field order and a function for hospital names into the
// export call. An empty file name ends the command with nothing written and no message.
void TfrmMain::cmdExportIncidents()
{
    const QString file = PickSaveFileName(this, QStringLiteral("Export incidents to"), QStringLiteral("CSV File (*.csv)|*.csv"),
                                          QStringLiteral("csv"));
    if (file.isEmpty())
        return;
    {
        // The inner block ends the wait cursor before the message is shown, and also when the
        // export throws. The message appears only if the export returned normally.
        const WaitCursor wait;
        ExportIncidentsAsText(m_dm.db(), m_dm.CurrentHospitalNumber(), AqDataFieldOrder(), file,
                              [this](int h) { return m_dm.HospitalName(h); });
    }
    ShowInformation(QStringLiteral("Incidents have been exported to \"%1\"").arg(file));
}

// Shared by the four reference list exports. The word completes the dialog title, so "types of
// outcome" gives "Export types of outcome to". The table must be a name that View can resolve, as
// the result is dereferenced at once.
void TfrmMain::cmdExportList(const QString &table, const QString &word)
{
    const QString file = PickSaveFileName(this, QStringLiteral("Export %1 to").arg(word),
                                          QString::fromLatin1(kReferenceListFilter), QStringLiteral("csv"));
    if (file.isEmpty())
        return;
    {
        const WaitCursor wait;
        ExportReferenceList(*m_dm.View(table), file, [this](int h) { return m_dm.HospitalName(h); });
    }
    ShowInformation(QStringLiteral("Data have been exported to \"%1\"").arg(file));
}

// Walks the header by position on screen and returns model column numbers. Hiding is asked by
// model column, hence the conversion first. Example: if the screen order is 2, 0, 1 and column 0
// is hidden, the result is 2, 1.
QVector<int> TfrmMain::ShownColumns() const
{
    QVector<int> columns;
    const QHeaderView *h = m_grid->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!h->isSectionHidden(logical))
            columns << logical;
    }
    return columns;
}

// Works in two stages: the rows are first gathered in memory with a progress dialog, then written
// in one go. Cancelling is possible in the first stage only, which is why a cancel leaves no
// partial file.
void TfrmMain::cmdExportShownList()
{
    const QString file =
        PickSaveFileName(this, QStringLiteral("Export List to"), QString::fromLatin1(kSheetFilter), QStringLiteral("csv"));
    if (file.isEmpty())
        return;
    QProgressDialog progress(QStringLiteral("Exporting the list..."), QStringLiteral("Cancel"), 0, m_model->rowCount(), this);
    progress.setWindowTitle(QString::fromLatin1(kApplicationTitle));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    bool stopped = false;
    const SheetData sheet = ShownListSheet(
        m_dm, ShownColumns(),
        [&](qint64 done) {
            // The row count was taken before the gathering began, so the value is held to that
            // maximum: with a maximum of 50, a report of 53 shows as 50. For a window-modal dialog
            // setValue also processes events, which is what lets a click on Cancel be seen by the
            // next line.
            progress.setValue(int(qMin<qint64>(done, progress.maximum())));
            return !progress.wasCanceled();
        },
        &stopped);
    progress.close();
    // The outcome is taken from stopped and not from wasCanceled(), because closing a
    // QProgressDialog can itself mark it as cancelled.
    if (stopped)
        return; // nothing written
    {
        const WaitCursor wait;
        ExportSheet(sheet, file);
    }
    ShowInformation(QStringLiteral("The list has been exported to \"%1\"").arg(file));
}

// Unlike the list export, gathering and writing happen in one call, and the result object tells
// whether it was cancelled, how many incidents went out and how many texts were withheld.
void TfrmMain::cmdExportFhir()
{
    const QString file = PickSaveFileName(this, QStringLiteral("Export as FHIR to"),
                                          QStringLiteral("FHIR JSON (*.json)|*.json"), QStringLiteral("json"));
    if (file.isEmpty())
        return;
    QProgressDialog progress(QStringLiteral("Exporting the incidents as FHIR..."), QStringLiteral("Cancel"), 0,
                             m_model->rowCount(), this);
    progress.setWindowTitle(QString::fromLatin1(kApplicationTitle));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    const FhirExportResult r = ExportIncidentsAsFhir(m_dm, file, [&](qint64 done, qint64 total) {
        // The exporter's own total replaces the row count that the dialog started with.
        progress.setMaximum(int(total));
        progress.setValue(int(done));
        return !progress.wasCanceled();
    });
    progress.close();
    if (r.cancelled)
        return; // nothing written
    // The file name is filled in last, so a name that itself contains "%1" is left as it is.
    QString text = QStringLiteral("%1 incident(s) have been exported as FHIR to \"%2\"").arg(r.incidents).arg(file);
    // The second sentence is added only when something was withheld, so the user learns that the
    // file is not complete.
    if (r.withheldTexts > 0)
        text += QStringLiteral("\r%1 text(s) that hold the patient's identity were left out of the file.")
                    .arg(r.withheldTexts);
    ShowInformation(text);
}

// Lets the user choose a folder and copies the database there with a progress dialog. The callback
// returns false once Cancel was pressed. If BackUpDatabase throws, the message at the end is not
// reached.
void TfrmMain::cmdBackUp()
{
    const QString folder = PickFolder(this, QStringLiteral("Back-up Database"));
    if (folder.isEmpty())
        return;
    QProgressDialog progress(QStringLiteral("Backing up the database..."), QStringLiteral("Cancel"), 0, 100, this);
    progress.setWindowTitle(QString::fromLatin1(kApplicationTitle));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    BackUpDatabase(m_dm.db(), folder, [&](int done, int total) {
        // The maximum is set before the value, since the range 0 to 100 above is only a start.
        // With a total of 400, a value of 100 against the old maximum would count as finished and
        // make the dialog reset itself.
        progress.setMaximum(total);
        progress.setValue(done);
        return !progress.wasCanceled();
    });
    progress.close();
    ShowInformation(QStringLiteral("The database has been backed up to \"%1\".").arg(folder));
}

void TfrmMain::cmdBlankDatabase()
{
    const QString folder = PickFolder(this, QStringLiteral("Blank Database"));
    if (folder.isEmpty())
        return;
    // Created after the folder has been picked, so the picker keeps the normal cursor. The open
    // database's path is passed along with the folder; the window goes on using the database it
    // has.
    const WaitCursor wait;
    CreateBlankDatabaseInFolder(folder, m_dm.db().filePath());
}

// Creates the incident form at first use and returns the same one afterwards. Submit, New and Edit
// share it. The window owns it, so callers must not delete the pointer, and the callbacks below
// may hold this.
TfrmMederr *TfrmMain::incidentForm()
{
    if (!m_mederr) {
        m_mederr = std::make_unique<TfrmMederr>(m_dm, m_locks, this);
        // Updates the rules before answering, so the form gets the state for the data as it is now
        // and not the one left by the last update.
        m_mederr->revisionEnabled = [this] {
            UpdateCommands();
            return action(Command::RevisionHistory)->isEnabled();
        };
        m_mederr->refreshRevisionCommand = [this] { UpdateCommands(); };
        m_mederr->setCurrentAnalyzer = [this](QWidget *w) { setCurrentAnalyzer(w); };
    }
    return m_mederr.get();
}

// Opens the form for a new incident (number 0) or for the current one, then brings list and count
// in line. The form is registered as current editor while it is open, as in the Submit handler.
void TfrmMain::cmdIncident(bool isNew)
{
    TfrmMederr *form = incidentForm();
    setCurrentEditor(form);
    bool changed = false;
    try {
        changed = form->ShowIncident(isNew, isNew ? 0 : CurrentIncidentNumber());
    } catch (...) {
        setCurrentEditor(nullptr);
        // After a failure the list is read again, since part of the change may have been stored. A
        // failed new incident leaves the session running; a failed edit sets the flag that
        // runCommand acts on after showing the rethrown error.
        RefreshList();
        if (!isNew) {
            // An incident form that fails while editing ends the session,
            // once the user has read why (runCommand shows the error first).
            m_closeAfterCommand = true;
        }
        throw;
    }
    setCurrentEditor(nullptr);
    // A new incident that was saved becomes the list's current row.
    const int saved = isNew && changed ? form->closedIncidenceNo() : 0;
    // The refresh must come before the new incident is selected, because the list does not hold
    // its row until it is read again. When saved is 0 (an edit, or nothing changed) no row is
    // selected here; a search that leaves the new incident out makes ShowIncidentInList return
    // false, which is accepted.
    if (changed)
        RefreshListKeepPosition();
    if (saved > 0)
        ShowIncidentInList(saved);
    UpdateCount();
}

// The new limit is taken over only on Accepted; otherwise the old one stays. runCommand resets the
// countdown when this returns, so the new limit starts with its full time.
void TfrmMain::cmdAutoClose()
{
    TfrmAutoClose dlg(this);
    if (dlg.exec() == QDialog::Accepted)
        m_inactivity.setLimit(dlg.seconds());
}

} // namespace tolvane
