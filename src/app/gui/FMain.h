#pragma once
// The main window: the incident list of the current hospital with its quick
// search and sorting, the menus and toolbar with their enabling rules, the
// status bar count, and the inactivity countdown.

#include "common/core/AutoClose.h"
#include "app/core/CommandRules.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;

namespace tolvane {

class IncidentListModel;
class RecordLockService;
class TdmVELM;
class Session;
class TfrmMederr;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    TfrmMain(Session &session, bool usingTestDatabase, QWidget *parent = nullptr);
    ~TfrmMain() override;

    TdmVELM &dm() { return m_dm; }
    RecordLockService &locks() { return *m_locks; }
    Session &session() { return m_session; }

    void RefreshList();
    void RefreshListKeepPosition();
    int CurrentIncidentNumber() const;
    // Makes the incident the list's current, selected and shown row; false
    // when the list does not hold it (a search that leaves it out).
    bool ShowIncidentInList(int incidenceNo);
    void UpdateCount();
    // Sorts by a list column as a title click does.
    void SortByField(const QString &field);
    void QuickSearch(const QString &text);
    void ClearSearch();

    void ResetInactivity() { m_inactivity.reset(); }
    bool InactivityRunOut() const { return m_inactivity.runOut(); }
    InactivityCounter &inactivity() { return m_inactivity; }
    // One second of the countdown; when it runs out the editor and analyzer
    // close without questions and the program ends.
    void InactivityTick();
    void setCurrentEditor(QWidget *w) { m_currentEditor = w; }
    void setCurrentAnalyzer(QWidget *w) { m_currentAnalyzer = w; }

    // Commands: each is a menu action; a command whose window is not built
    // has no handler and stays disabled.
    QAction *action(Command c) const { return m_actions.value(int(c)); }
    void setCommandHandler(Command c, std::function<void()> handler);
    bool hasHandler(Command c) const { return m_handlers.contains(int(c)); }
    void UpdateCommands();
    // Queues one UpdateCommands for when the pending events are done, as
    // after a row change or user input; several requests give one update.
    void ScheduleCommandUpdate();
    QAction *testingItem() const { return m_testing; }

    QTableView *grid() const { return m_grid; }
    IncidentListModel *listModel() const { return m_model; }
    QLineEdit *quickSearchBox() const { return m_quickSearch; }
    QPushButton *clearSearchButton() const { return m_clearSearch; }
    QString countText() const;
    const QString &sortColumn() const { return m_sortColumn; }
    bool sortAscending() const { return m_sortAscending; }

    // Command effects, public so that tests can run them directly.
    void cmdDelete();
    void cmdViewAll();
    void cmdExportIncidents();
    void cmdExportList(const QString &table, const QString &word);
    // "Export List...": the list as shown (its rows, order and visible
    // columns in their order on screen) to CSV, .xls or .xlsx.
    void cmdExportShownList();
    // "Export as FHIR...": the listed incidents as a FHIR R4 Bundle.
    void cmdExportFhir();
    // The grid's visible columns in their order on screen.
    QVector<int> ShownColumns() const;
    void cmdBackUp();
    void cmdBlankDatabase();
    void cmdAutoClose();
    void cmdIncident(bool isNew);
    TfrmMederr *incidentForm();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolbar();
    void buildGrid();
    void runCommand(Command c);
    void applyColumnWidths();
    void saveGridLayout();
    void restoreGridLayout();
    void updateSortIndicator();
    void updateSearchIcon();
    int revisionCountOfCurrent();
    int m_revisionCountFailedFor = 0;
    // Read once: the user's stored level does not change during a run.
    std::optional<bool> m_storedSuperUser;

    Session &m_session;
    TdmVELM &m_dm;
    bool m_usingTest;
    RecordLockService *m_locks;
    IncidentListModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QLineEdit *m_quickSearch = nullptr;
    QPushButton *m_clearSearch = nullptr;
    QLabel *m_countLabel = nullptr;
    QAction *m_testing = nullptr;
    QHash<int, QAction *> m_actions;
    QHash<int, std::function<void()>> m_handlers;
    QHash<QString, double> m_columnWeights;
    bool m_applyingWidths = false;
    QString m_sortColumn = QStringLiteral("IncidenceNo");
    bool m_sortAscending = true;
    InactivityCounter m_inactivity;
    QTimer *m_timer = nullptr;
    // The condition the quick-search box put in force (empty when none):
    // while another condition lists the incidents the box shows nothing.
    QString m_quickSql;
    QVariantMap m_quickParams;
    QPointer<QWidget> m_currentEditor;
    QPointer<QWidget> m_currentAnalyzer;
    bool m_shownOnce = false;
    bool m_updateQueued = false;
    // Set by a command whose failure ends the session: the main window
    // closes once the command's error has been shown and answered.
    bool m_closeAfterCommand = false;
    // Menu items hidden when the window is created; no rule shows them.
    QSet<int> m_hiddenItems;
    std::unique_ptr<TfrmMederr> m_mederr;
};

} // namespace tolvane
