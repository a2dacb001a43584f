/*
 * Runs the main window: the incident list with its sorting, quick search and column layout, the
 * state of the commands, and the closing after inactivity. The constructor builds the widgets and
 * timers, and the first showEvent applies the stored sort and layout and loads the list. Changes
 * of sort or search go to m_dm first and then through RefreshList, which reloads the model and
 * brings the search box, count and icon into line. An event filter on the whole application
 * watches keys and clicks; it restarts the countdown and queues UpdateCommands, which enables the
 * actions for the user, database and current row.
 */
#include "app/gui/FMain.h"

#include "app/core/IncidentListModel.h"
#include "common/core/AutoClose.h"
#include "common/core/ErrorGuard.h"
#include "common/core/RecordLocks.h"
#include "common/core/Session.h"
#include "common/core/UIniFile.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/TitleHeader.h"
#include "common/gui/UDialogUtil.h"
#include "data/DVELM.h"
#include "data/UGlobal.h"
#include "incident/core/IncidentEditor.h"
#include "incident/gui/FMederr.h"
#include "maintenance/core/CopyToServer.h"
#include "revisions/core/RevisionHistory.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QUrl>

namespace tolvane {

namespace {
const QColor kTitleColour(58, 110, 165);
const QColor kTestTitleColour(0, 128, 128);
const char *kGridSection = "MainGrid";
} // namespace

TfrmMain::TfrmMain(Session &session, bool usingTestDatabase, QWidget *parent)
    : QMainWindow(parent), m_session(session), m_dm(session.dm()), m_usingTest(usingTestDatabase), m_locks(&session.locks())
{
    setMinimumSize(444, 200);
    SetHelpTopic(this, 1000);

    buildGrid();
    buildActions();
    buildMenus();
    buildToolbar();

    m_countLabel = new QLabel(this);
    m_countLabel->setFixedWidth(200);
    statusBar()->addWidget(m_countLabel);
    auto *publisher = new QLabel(QStringLiteral("Tolvane: medication incident reporting"), this);
    publisher->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    publisher->setCursor(Qt::PointingHandCursor);
    publisher->installEventFilter(this);
    publisher->setObjectName(QStringLiteral("publisherLine"));
    statusBar()->addPermanentWidget(publisher, 1);

    // Creation steps: countdown from the stored limit (a damaged value makes
    // creation fail with its message), sort ascending, hospital lists.
    m_inactivity.setLimit(ReadAutoCloseLimit());
    m_sortAscending = true;
    m_dm.LoadHospitalLists();
    // Listed in m_hiddenItems as well as hidden, because UpdateCommands sets the visibility of
    // every action not in that set and would show these again. The actions must exist by now, so
    // buildActions comes earlier.
    for (Command hidden : {Command::BlankDatabase, Command::SearchSummary}) {
        m_hiddenItems.insert(int(hidden));
        action(hidden)->setVisible(false);
    }

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TfrmMain::InactivityTick);
    m_timer->start();
    auto *heartbeat = new QTimer(this);
    heartbeat->setInterval(m_locks->heartbeatIntervalMs());
    // The slot is called straight from the event loop, where no caller could catch a database
    // error, hence the guard.
    connect(heartbeat, &QTimer::timeout, this, [this] { guarded([this] { m_locks->Heartbeat(); }); });
    heartbeat->start();
    // Sees the events of all windows and dialogs, not just this one. It must come after buildGrid,
    // because eventFilter compares each resized object with the grid's viewport.
    qApp->installEventFilter(this);
}

TfrmMain::~TfrmMain()
{
    // Taken off before the members are destroyed, so that events during the teardown do not reach
    // a half-destroyed window.
    qApp->removeEventFilter(this);
}

void TfrmMain::buildGrid()
{
    m_model = new IncidentListModel(m_dm, this);
    m_grid = new QTableView(this);
    // Replaced before the header is configured and connected below, since those calls act on the
    // header in place at that time. showEvent casts it back to TitleHeader and relies on this
    // line.
    m_grid->setHorizontalHeader(new TitleHeader(m_grid));
    // setModel gives the view a new selection model, so it has to precede the connection to
    // currentRowChanged at the end of this method.
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control; the arrow keys move in it.
    m_grid->setTabKeyNavigation(false);
    m_grid->setAlternatingRowColors(true);
    QPalette pal = m_grid->palette();
    pal.setColor(QPalette::AlternateBase, QApplication::palette().color(QPalette::ToolTipBase));
    m_grid->setPalette(pal);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionsClickable(true);
    m_grid->horizontalHeader()->setSectionsMovable(true);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_grid->setWordWrap(false);
    SetHelpTopic(m_grid, 1000);
    setCentralWidget(m_grid);
    // Widths are kept as weights by field name, not as pixels by position, so they hold when
    // columns are moved or the window changes size.
    for (const auto &c : IncidentListColumns())
        m_columnWeights[c.field] = c.widthChars;
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { guarded([&] { SortByField(m_model->column(section).field); }); });
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int newSize) {
        // applyColumnWidths also causes this signal; without the flag its rounded and minimum
        // widths would overwrite the user's weights. A viewport without width gives no scale to
        // convert with.
        if (m_applyingWidths || !m_grid->viewport()->width())
            return;
        // The user resized a column: keep its share of the width.
        double total = 0;
        for (int i = 0; i < m_model->columnCount(); ++i)
            if (!m_grid->isColumnHidden(i))
                total += m_columnWeights.value(m_model->column(i).field);
        // With visible weights totalling 100 in a viewport of 800 pixels, a pixel is worth 0.125,
        // so a column dragged to 200 pixels gets weight 25. The floor of 1 keeps a column from
        // losing its share altogether.
        const double perPixel = total / qMax(1, m_grid->viewport()->width());
        m_columnWeights[m_model->column(section).field] = qMax(1.0, newSize * perPixel);
    });
    connect(m_grid, &QTableView::doubleClicked, this, [this] { runCommand(Command::Edit); });
    connect(m_model, &QAbstractItemModel::modelReset, this, &TfrmMain::ScheduleCommandUpdate);
    // Revision History follows the current row.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfrmMain::ScheduleCommandUpdate);
}

void TfrmMain::applyColumnWidths()
{
    // Columns share the width in proportion to their weights, but none is
    // narrower than its title, so every title stays readable.
    m_applyingWidths = true;
    const QFontMetrics fm(m_grid->horizontalHeader()->font());
    QVector<int> cols;
    QVector<int> minimum;
    double total = 0;
    for (int i = 0; i < m_model->columnCount(); ++i) {
        if (m_grid->isColumnHidden(i))
            continue;
        int w = 0;
        // A title may have several lines, and the widest one sets the minimum.
        for (const QString &line : m_model->headerData(i, Qt::Horizontal).toString().split('\n'))
            w = qMax(w, fm.horizontalAdvance(line));
        // Date columns must also fit a full date in the cells' own font, which can be wider than a
        // short title.
        if (m_model->column(i).kind == ListColumn::Date)
            w = qMax(w, QFontMetrics(m_grid->font()).horizontalAdvance(QStringLiteral("30-Sep-2026")));
        cols << i;
        minimum << w + 14 + TitleHeader::kArrowRoom;
        total += m_columnWeights.value(m_model->column(i).field);
    }
    int avail = m_grid->viewport()->width();
    QVector<bool> fixed(cols.size(), false);
    // Columns whose share is below their minimum are fixed at it, and the rest share what remains,
    // which may push further ones below theirs; hence the repeated passes. With 600 pixels,
    // weights 10, 20, 70 and minimums 90, 80, 100, the first share is 60, so that column gets 90.
    // The others divide 510 by a total of 90 and get 113 and 396.
    for (int pass = 0; pass < 3 && total > 0; ++pass) {
        bool changed = false;
        for (int k = 0; k < cols.size(); ++k) {
            if (fixed[k])
                continue;
            const double share = avail * m_columnWeights.value(m_model->column(cols[k]).field) / total;
            if (share < minimum[k]) {
                fixed[k] = true;
                avail -= minimum[k];
                total -= m_columnWeights.value(m_model->column(cols[k]).field);
                changed = true;
            }
        }
        if (!changed)
            break;
    }
    for (int k = 0; k < cols.size(); ++k) {
        const double weight = m_columnWeights.value(m_model->column(cols[k]).field);
        // The minimum is applied once more for columns that the three passes left unfixed. When
        // the minimums need more than the viewport, the columns run past its edge.
        const int w = fixed[k] || total <= 0 ? minimum[k] : qMax(minimum[k], int(avail * weight / total));
        m_grid->setColumnWidth(cols[k], w);
    }
    // A return added above this line would leave the flag set, and the user's own resizing would
    // be ignored from then on.
    m_applyingWidths = false;
}

void TfrmMain::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    applyColumnWidths();
}

void TfrmMain::saveGridLayout()
{
    if (!SettingsUsable())
        return;
    // One entry per column in shown order: field=weight, separated by ";;".
    QStringList entries;
    QHeaderView *h = m_grid->horizontalHeader();
    // Goes by visual position and includes hidden columns, so these keep their place and weight
    // too.
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        const QString field = m_model->column(logical).field;
        entries << field + '=' + QString::number(m_columnWeights.value(field), 'f', 2);
    }
    WriteSectionSetting(QString::fromLatin1(kGridSection), QStringLiteral("Columns"), entries.join(QStringLiteral(";;")));
}

void TfrmMain::restoreGridLayout()
{
    if (!SettingsUsable())
        return;
    const QString stored = ReadRawSetting(QString::fromLatin1(kGridSection), QStringLiteral("Columns"));
    if (stored.isEmpty())
        return;
    QHeaderView *h = m_grid->horizontalHeader();
    // The next visual place to fill. An entry whose field no longer exists uses up no place, and
    // columns without an entry end up behind the placed ones: with columns No, Date, Ward and
    // entries for Ward and No, the order becomes Ward, No, Date.
    int target = 0;
    for (const QString &entry : stored.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        const QString field = entry.section('=', 0, 0);
        const double weight = entry.section('=', 1).toDouble();
        for (int logical = 0; logical < m_model->columnCount(); ++logical) {
            if (m_model->column(logical).field != field)
                continue;
            if (weight > 0)
                m_columnWeights[field] = weight;
            h->moveSection(h->visualIndex(logical), qMin(target, h->count() - 1));
            ++target;
        }
    }
}

void TfrmMain::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    // Show events also come when a minimised window is restored; running the setup again would put
    // the columns back to the layout saved at the last close.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    const bool regular = m_dm.IsRegular();
    m_grid->setVisible(!regular);
    m_quickSearch->setEnabled(!regular);
    m_clearSearch->setEnabled(!regular);

    const QString dir = ReadSetting(QStringLiteral("gridSortDir"), QStringLiteral("Asc"));
    QString col = ReadSetting(QStringLiteral("gridSortCol"), QStringLiteral("IncidenceNo"));
    // The name comes from the settings and goes into the sort clause, so one that is not a list
    // column is replaced by the default first.
    if (!MainListColumns().contains(col))
        col = QStringLiteral("IncidenceNo");
    m_sortColumn = col;
    // Any value other than exactly Desc sorts ascending.
    m_sortAscending = dir != QLatin1String("Desc");
    m_dm.SetSortClause(col, m_sortAscending);
    guarded([this] { RefreshList(); });
    try {
        m_dm.CheckFieldOrder(IncidentEditor::FormColumns(m_dm), m_model->StatementColumns());
    } catch (const FieldOrderError &e) {
        ShowError(e.message());
        return;
    } catch (const DbError &e) {
        HandleDatabaseError(e);
        return;
    }
    FitToScreen(this);
    if (QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect avail = s->availableGeometry();
        QRect g = frameGeometry();
        g.moveLeft(avail.left());
        // The bottom is corrected before the top, so a window taller than the screen ends with its
        // upper edge in view.
        if (g.bottom() > avail.bottom())
            g.moveBottom(avail.bottom());
        if (g.top() < avail.top())
            g.moveTop(avail.top());
        move(g.topLeft());
    }
    m_testing->setVisible(m_usingTest);
    const QColor title = m_usingTest ? kTestTitleColour : kTitleColour;
    static_cast<TitleHeader *>(m_grid->horizontalHeader())->setTitleColour(title, QColor(0x20, 0x44, 0x6c));
    m_model->setShowHospital(m_dm.IsSuperUser());
    // Restores the weights that applyColumnWidths then turns into pixels, so the two calls cannot
    // change places.
    restoreGridLayout();
    applyColumnWidths();
    updateSortIndicator();
    setWindowTitle(QStringLiteral("Tolvane Version ") + ProgramProductVersion() +
                   (m_dm.db().isReadOnly() ? QStringLiteral(" - view only") : QString()));
    UpdateCommands();
}

void TfrmMain::closeEvent(QCloseEvent *e)
{
    saveGridLayout();
    try {
        m_locks->ReleaseAll();
    } catch (const DbError &) {
        // Locks of a lost database go stale by themselves.
    }
    QMainWindow::closeEvent(e);
    // Quits explicitly, because another window that is still open would keep the program running
    // after this one has closed.
    if (e->isAccepted())
        QCoreApplication::quit();
}

bool TfrmMain::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::Close && ExchangeRunning() && o->isWidgetType()) {
        // A window closed under a running exchange would pull its data away
        // from the exchange's wait; it can be closed once the exchange ends.
        e->ignore();
        return true;
    }
    // The widths are set after the event has been handled, as changing them within it would lay
    // out the view again in the middle of its own resize.
    if (e->type() == QEvent::Resize && o == m_grid->viewport()) {
        // The viewport narrows when the scroll bar appears.
        QTimer::singleShot(0, this, &TfrmMain::applyColumnWidths);
    } else if (e->type() == QEvent::KeyPress) {
        // Every key press anywhere restarts the countdown.
        ResetInactivity();
        ScheduleCommandUpdate();
        auto *k = static_cast<QKeyEvent *>(e);
        QWidget *w = qobject_cast<QWidget *>(o);
        // A key press also passes through here for the native window, which is no widget, so the
        // cast may give null. Escape closes the program and Enter opens the incident just for keys
        // typed in this window with no modal dialog open.
        if (w && w->window() == this && !QApplication::activeModalWidget()) {
            if (k->key() == Qt::Key_Escape) {
                close();
                return true;
            }
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && w == m_grid) {
                runCommand(Command::Edit);
                return true;
            }
        }
    } else if (e->type() == QEvent::MouseButtonRelease) {
        // A click queues a command update but, unlike a key, does not itself restart the
        // countdown.
        ScheduleCommandUpdate();
    }
    if (e->type() == QEvent::MouseButtonRelease && o->objectName() == QLatin1String("publisherLine")) {
        QDesktopServices::openUrl(QUrl(ReadSetting(QStringLiteral("PublisherUrl"), QStringLiteral("https://velm.example.org/"))));
        return true;
    }
    return QMainWindow::eventFilter(o, e);
}

void TfrmMain::InactivityTick()
{
    if (!m_inactivity.tick())
        return;
    // The timer stops and the closing flag is set before any window is closed, so no further tick
    // can start this again and code that runs during the closing can already see the flag.
    m_timer->stop();
    SetApplicationClosing(true);
    // Unsaved work in these windows is dropped without a question.
    if (m_currentAnalyzer) {
        m_currentAnalyzer->close();
        m_currentAnalyzer->deleteLater();
    }
    if (m_currentEditor)
        m_currentEditor->close(); // the form is reused, so it is only closed
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
            d->reject();
    // Goes through closeEvent, which saves the layout and releases the locks. The exit that
    // follows ends the event loop even when the close was ignored, as eventFilter does during an
    // exchange.
    close();
    QCoreApplication::exit(0);
}

void TfrmMain::RefreshList()
{
    // The quick-search box shows what the list shows: its text while its
    // search is in force, nothing once the search dialog, View All or
    // anything else replaced or cleared it.
    const SearchCondition &active = m_dm.ActiveSearch();
    // SQL and parameters are both compared, since the same statement with another parameter is a
    // different search. With no quick search in force, the box is emptied if some other search is
    // active; otherwise text being typed stays.
    if (!m_quickSql.isEmpty() && (active.sql != m_quickSql || active.params != m_quickParams)) {
        m_quickSql.clear();
        m_quickParams.clear();
        m_quickSearch->clear();
    } else if (m_quickSql.isEmpty() && !active.isEmpty()) {
        m_quickSearch->clear();
    }
    m_model->Refresh();
    // Like a data-aware grid, the list always has a current row.
    if (m_model->rowCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, 0));
    UpdateCount();
    ResetInactivity();
    updateSearchIcon();
}

void TfrmMain::RefreshListKeepPosition()
{
    // Read before the refresh, which moves the current row to the first. If the incident is no
    // longer listed, the first row stays current.
    const int current = CurrentIncidentNumber();
    RefreshList();
    const int row = m_model->rowOfIncident(current);
    if (row >= 0)
        m_grid->selectRow(row);
}

// Returns 0 when no row is current.
int TfrmMain::CurrentIncidentNumber() const
{
    const QModelIndex i = m_grid->currentIndex();
    return i.isValid() ? m_model->incidentAt(i.row()) : 0;
}

QString TfrmMain::countText() const
{
    return QStringLiteral("No of medication errors: ") + QString::number(m_model->rowCount());
}

void TfrmMain::UpdateCount() { m_countLabel->setText(countText()); }

void TfrmMain::SortByField(const QString &field)
{
    // A click on a new column sorts it ascending, and the next click on the same one turns it to
    // descending.
    if (field != m_sortColumn) {
        m_sortColumn = field;
        m_sortAscending = true;
    } else {
        m_sortAscending = !m_sortAscending;
    }
    m_dm.SetSortClause(field, m_sortAscending);
    RefreshList();
    // Stored after the refresh, so a sort whose query throws is not kept for the next start.
    WriteSetting(QStringLiteral("gridSortDir"), m_sortAscending ? QStringLiteral("Asc") : QStringLiteral("Desc"));
    WriteSetting(QStringLiteral("gridSortCol"), field);
    updateSortIndicator();
}

void TfrmMain::updateSortIndicator()
{
    QHeaderView *h = m_grid->horizontalHeader();
    for (int i = 0; i < m_model->columnCount(); ++i)
        if (m_model->column(i).field == m_sortColumn) {
            h->setSortIndicatorShown(true);
            h->setSortIndicator(i, m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
            return;
        }
    h->setSortIndicatorShown(false);
}

void TfrmMain::QuickSearch(const QString &text)
{
    if (text.isEmpty())
        m_dm.ClearActiveSearch();
    else
        m_dm.SetActiveSearch(QuickSearchCondition(text));
    // Remembered before RefreshList, which would otherwise take this for a foreign search and
    // empty the box. An empty text has cleared the search.
    m_quickSql = m_dm.ActiveSearch().sql;
    m_quickParams = m_dm.ActiveSearch().params;
    // Setting the same text again would move the cursor to the end while the user types.
    if (m_quickSearch->text() != text)
        m_quickSearch->setText(text);
    RefreshList();
}

void TfrmMain::ClearSearch()
{
    m_quickSearch->clear();
    m_quickSql.clear();
    m_quickParams.clear();
    m_dm.ClearActiveSearch();
    RefreshList();
}

// Returns false and leaves the current row alone when the incident is not in the list as now
// loaded.
bool TfrmMain::ShowIncidentInList(int incidenceNo)
{
    const int row = m_model->rowOfIncident(incidenceNo);
    if (row < 0)
        return false;
    const QModelIndex index = m_model->index(row, 0);
    m_grid->setCurrentIndex(index);
    m_grid->selectRow(row);
    m_grid->scrollTo(index);
    return true;
}

int TfrmMain::revisionCountOfCurrent()
{
    const int incident = CurrentIncidentNumber();
    try {
        const int count = RevisionCount(m_dm.db(), incident);
        // Forgets the earlier failure, so that a new one on the same incident is reported again.
        m_revisionCountFailedFor = 0;
        return count;
    } catch (const DbError &e) {
        // The count runs whenever the program is idle: one message per
        // incident, not one per idle moment.
        if (m_revisionCountFailedFor != incident) {
            // Noted before the error is handled, because a message box runs the event loop and
            // could bring another count for the same incident.
            m_revisionCountFailedFor = incident;
            HandleDatabaseError(e);
        }
        return 0;
    }
}

void TfrmMain::UpdateCommands()
{
    CommandContext ctx;
    ctx.level = m_dm.CurrentLevel();
    ctx.gridVisible = !m_dm.IsRegular();
    ctx.listRows = m_model->rowCount();
    ctx.readOnlyDatabase = m_dm.db().isReadOnly();
    ctx.serverDatabase = m_dm.db().isServer();
    // Asked of the server once and then kept. A failure is kept as false, before the error is
    // handled, so it is not repeated at each update and grants nothing.
    if (ctx.serverDatabase && !m_storedSuperUser) {
        try {
            m_storedSuperUser = StoredLevelIsSuperUser(m_dm);
        } catch (const DbError &e) {
            m_storedSuperUser = false;
            HandleDatabaseError(e);
        }
    }
    ctx.storedSuperUser = m_storedSuperUser.value_or(false);
    // UpdateCommands runs after every key press and click, so the database is queried just when
    // the context calls for the count.
    if (RevisionCountNeeded(ctx))
        ctx.revisionCount = revisionCountOfCurrent();
    for (int i = 0; i < int(Command::Count); ++i) {
        QAction *a = m_actions.value(i);
        if (!a)
            continue;
        const CommandState s = EvaluateCommand(Command(i), ctx);
        // A command whose window is not built yet stays visible and disabled.
        a->setEnabled(s.enabled && m_handlers.contains(i));
        if (!s.tip.isEmpty())
            a->setToolTip(s.tip);
        if (!m_hiddenItems.contains(i))
            a->setVisible(s.visible);
    }
}

void TfrmMain::ScheduleCommandUpdate()
{
    // Several requests in one round of events lead to a single update. The flag is cleared before
    // UpdateCommands runs, so a request made during it queues another instead of being lost.
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_updateQueued = false;
        UpdateCommands();
    });
}

} // namespace tolvane
