/*
 * Feeds the main incident list to a Qt view, holding rows in pages of 200 that are read when a
 * cell or an incident number first needs them. Refresh picks the mode: reading by pages, it
 * fetches just the count and learns the incident numbers along with each page; otherwise it
 * fetches all numbers at once and the rows behind them later. The const lookups fill shared page
 * caches, which Refresh empties inside a model reset. Read failures during lookups are reported
 * later from the event loop, and a page that failed stays blank until the next refresh.
 */
#include "app/core/IncidentListModel.h"

#include "data/DVELM.h"
#include "data/Database.h"

#include "data/UGlobal.h"

#include <QDate>
#include <QLocale>
#include <QPointer>
#include <QTimer>

namespace tolvane {

namespace {
constexpr int kPageSize = 200;
// Reaching 40 pages, up to 8000 rows, empties the whole cache; pages still wanted are simply read
// again.
constexpr int kPageCacheLimit = 40; // pages kept before the cache starts over

// Positions in MainListColumns().
enum { cIncidenceNo, cPatientNo, cEventDate, cGeneric1, cGeneric2, cGeneric3, cSeverity, cNursingUnit,
       cAnalyser, cIncomplete, cSubmitted, cHospitalNo, cCreateDate };

// Gives -1 for a field that MainListColumns() lacks. data() indexes the row with the result
// unchecked, so every field in IncidentListColumns() must be listed there too.
int valueIndex(const QString &field) { return MainListColumns().indexOf(field); }
} // namespace

// The hospital column must stay last: columnCount() hides it by reporting one column fewer. A "~"
// in a title marks where headerData() breaks the line.
const QVector<ListColumn> &IncidentListColumns()
{
    static const QVector<ListColumn> cols = {
        {"IncidenceNo", "Incident~#", 7, ListColumn::Number},
        {"PatientNo", "Patient~#", 16, ListColumn::Text},
        {"EventDate", "Incident~Date", 8, ListColumn::Date},
        {"GenericName1", "Product~Name", 14, ListColumn::Product},
        {"Severity", "Severity", 18, ListColumn::Text},
        {"NursingUnit", "Nursing~Unit", 14, ListColumn::Text},
        {"AnalyserDataEntered", "Analyser~Data Saved", 2, ListColumn::Check},
        {"Incomplete", "Incomplete", 2, ListColumn::Check},
        {"Submitted", "Submitted", 8, ListColumn::Check},
        {"HospitalNo", "Hospital", 19, ListColumn::Hospital},
    };
    return cols;
}

// Tests from the last name backwards, so empty trailing names leave no comma: "A", "B" and "" give
// "A, B".
QString ProductText(const QString &g1, const QString &g2, const QString &g3)
{
    if (!g3.isEmpty())
        return g1 + QStringLiteral(", ") + g2 + QStringLiteral(", ") + g3;
    if (!g2.isEmpty())
        return g1 + QStringLiteral(", ") + g2;
    return g1;
}

QVariant ListCellText(const ListColumn &col, const QVector<QVariant> &row)
{
    const QVariant value = row.value(valueIndex(col.field));
    switch (col.kind) {
    case ListColumn::Date:
        if (value.isNull())
            return {};
        // The C locale keeps the month names English whatever the system language, as in
        // 05-Mar-2024.
        return QLocale::c().toString(value.toDate(), QStringLiteral("dd-MMM-yyyy"));
    case ListColumn::Product:
        // These three names are read by fixed position, so the enum above must follow the order of
        // MainListColumns(); the other cells look their position up by field name.
        return ProductText(row.value(cGeneric1).toString(), row.value(cGeneric2).toString(),
                           row.value(cGeneric3).toString());
    default:
        return value;
    }
}

IncidentListModel::IncidentListModel(TdmVELM &dm, QObject *parent) : QAbstractTableModel(parent), m_dm(dm) {}

void IncidentListModel::setShowHospital(bool show)
{
    if (show == m_showHospital)
        return;
    // The number of columns changes, so views have to drop what they know of the model; the early
    // return spares them that when nothing changes.
    beginResetModel();
    m_showHospital = show;
    endResetModel();
}

bool IncidentListModel::Refresh()
{
    // Results are gathered in locals and reach the members only after the query has succeeded, so
    // a failure leaves the shown list whole.
    QVector<qint64> keys;
    qint64 count = 0;
    const bool paged = m_dm.ListReadByPages();
    try {
        const ListQuery lq = paged ? m_dm.BuildListCountQuery() : m_dm.BuildListKeyQuery();
        Query q(m_dm.db(), lq.sql);
        q.bindAll(lq.params);
        if (paged) {
            // The numbers come with their pages.
            if (q.next())
                count = q.integer(0);
        } else {
            while (q.next())
                keys << q.integer(0);
            count = keys.size();
        }
    } catch (const DbError &e) {
        // The list keeps what it shows.
        reportError(e, false);
        return false;
    }
    // Where the incidents of the pages read were: after a refresh an
    // incident is looked for there first (the list kept its place after a
    // save), before the server is asked for its place in the whole list.
    m_lastRows.clear();
    // Has to run before the page caches are cleared below. The sixth number of page 2 is
    // remembered as row 2 * 200 + 5 = 405. A list that held all its numbers needs no such memory.
    if (paged && m_paged)
        for (auto it = m_pageKeys.constBegin(); it != m_pageKeys.constEnd(); ++it)
            for (int i = 0; i < it.value().size(); ++i)
                m_lastRows.insert(it.value().at(i), it.key() * kPageSize + i);
    beginResetModel();
    m_keys = std::move(keys);
    m_count = static_cast<int>(count);
    m_paged = paged;
    m_rows.clear();
    m_loadedPages.clear();
    m_pageKeys.clear();
    m_failedPages.clear();
    endResetModel();
    return true;
}

void IncidentListModel::reportError(const DbError &e, bool deferred) const
{
    if (!deferred) {
        HandleDatabaseError(e);
        return;
    }
    // Called while a view paints or measures: a message box here would
    // re-enter painting. One report per burst of failures, after the event
    // loop has finished the paint.
    if (m_errorPending)
        return;
    m_errorPending = true;
    // The caught exception ends with its catch block, so the timer works on a copy.
    const DbError copy = e;
    QPointer<const IncidentListModel> self(this);
    QTimer::singleShot(0, const_cast<IncidentListModel *>(this), [self, copy] {
        // Cleared before the message is shown, so a failure that happens while it is open can
        // still queue a report of its own.
        if (self)
            const_cast<IncidentListModel *>(self.data())->m_errorPending = false;
        HandleDatabaseError(copy);
    });
}

// Returns 0 for a row outside the list and for one whose page cannot be read, so callers must
// treat 0 as no incident.
int IncidentListModel::incidentAt(int row) const
{
    if (row < 0 || row >= m_count)
        return 0;
    if (m_paged && !m_loadedPages.contains(row / kPageSize))
        loadPage(row / kPageSize);
    return static_cast<int>(keyAt(row));
}

// Returns -1 when the incident has no row in the list as last refreshed or a read fails. When
// paged, it tries the cheapest source first: pages in memory, then the remembered place, then a
// position query.
int IncidentListModel::rowOfIncident(int incidenceNo) const
{
    if (!m_paged)
        return m_keys.indexOf(incidenceNo);
    if (incidenceNo <= 0)
        return -1;
    for (auto it = m_pageKeys.constBegin(); it != m_pageKeys.constEnd(); ++it) {
        const int i = it.value().indexOf(incidenceNo);
        if (i >= 0)
            return it.key() * kPageSize + i;
    }
    // Where it was before the refresh: its page and the pages beside it
    // (an incident added or removed before it moves it by a row or so).
    const auto last = m_lastRows.constFind(incidenceNo);
    // loadPage() may empty the page caches during this loop but leaves m_lastRows alone, so the
    // iterator stays valid.
    if (last != m_lastRows.constEnd()) {
        const int page = last.value() / kPageSize;
        for (const int p : {page, page + 1, page - 1}) {
            if (p < 0 || p * kPageSize >= m_count)
                continue;
            if (!m_loadedPages.contains(p) && !loadPage(p))
                return -1; // reported by loadPage
            const int i = m_pageKeys.value(p).indexOf(incidenceNo);
            if (i >= 0)
                return p * kPageSize + i;
        }
    }
    // Not on a page read: its place in the list's order, from the server.
    try {
        const ListQuery lq = m_dm.BuildListPositionQuery(incidenceNo);
        Query q(m_dm.db(), lq.sql);
        q.bindAll(lq.params);
        if (q.next()) {
            const qint64 at = q.integer(0);
            // The position counts from 0 like a row. If the list has grown since the refresh, it
            // can lie past the rows the model has announced, and such a row must not be handed to
            // a view.
            return at < m_count ? static_cast<int>(at) : -1;
        }
    } catch (const DbError &e) {
        reportError(e, true);
    }
    return -1;
}

const ListColumn &IncidentListModel::column(int section) const { return IncidentListColumns().at(section); }

int IncidentListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

// The row must already be in range. When paged, row 405 is entry 5 of page 2; a page not loaded,
// or one that came back shorter than expected, gives 0.
qint64 IncidentListModel::keyAt(int row) const
{
    if (!m_paged)
        return m_keys.at(row);
    const auto it = m_pageKeys.constFind(row / kPageSize);
    return it != m_pageKeys.constEnd() ? it.value().value(row % kPageSize) : 0;
}

int IncidentListModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return IncidentListColumns().size() - (m_showHospital ? 0 : 1);
}

// Reads one page into the caches and returns whether that worked. Emptying a full cache
// invalidates any reference rowValues() has handed out.
bool IncidentListModel::loadPage(int page) const
{
    if (m_failedPages.contains(page))
        return false; // reported once; tried again at the next refresh
    if (m_loadedPages.size() >= kPageCacheLimit) {
        m_loadedPages.clear();
        m_pageKeys.clear();
        m_rows.clear();
    }
    const int from = page * kPageSize;
    // The last page may be short: with 450 rows, page 2 runs from 400 up to 450 and asks for 50.
    const int to = qMin(m_count, from + kPageSize);
    QVector<qint64> pageKeys;
    QHash<qint64, QVector<QVariant>> loaded;
    try {
        // On the server the page's rows in the list's order, with their
        // numbers; on the file the rows of the page's numbers.
        const ListQuery lq = m_paged ? m_dm.BuildListPageQuery(from, to - from) : ListQuery{pageStatement(to - from), {}};
        Query q(m_dm.db(), lq.sql);
        // Placeholders are numbered from 1, hence the + 1 on the offset within the page.
        if (m_paged)
            q.bindAll(lq.params);
        else
            for (int i = from; i < to; ++i)
                q.bind(i - from + 1, m_keys.at(i));
        const int n = q.columnCount();
        while (q.next()) {
            QVector<QVariant> values(n);
            for (int c = 0; c < n; ++c)
                values[c] = q.value(c);
            // Rows are stored by incident number because the IN query promises no order; the order
            // comes from m_keys, or from pageKeys when paged.
            const qint64 key = values.at(cIncidenceNo).toLongLong();
            if (m_paged && pageKeys.size() < to - from)
                pageKeys << key;
            loaded.insert(key, values);
        }
    } catch (const DbError &e) {
        m_failedPages.insert(page);
        reportError(e, true);
        return false;
    }
    // Stored only once the whole page has been read, so an error halfway adds no partial page.
    m_rows.insert(loaded);
    m_loadedPages.insert(page, true);
    if (m_paged)
        m_pageKeys.insert(page, pageKeys);
    return true;
}

QString IncidentListModel::pageStatement(int rows) const
{
    QStringList marks;
    for (int i = 0; i < rows; ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("SELECT %1 FROM Mederr WHERE IncidenceNo IN (%2)")
        .arg(MainListColumns().join(QStringLiteral(", ")), marks.join(','));
}

// Takes the column names from the prepared statement without fetching a row. A DbError is left to
// the caller.
QStringList IncidentListModel::StatementColumns() const
{
    Query q(m_dm.db(), pageStatement(1));
    QStringList names;
    for (int i = 0; i < q.columnCount(); ++i)
        names << q.columnName(i);
    return names;
}

// The reference may point into the row cache, so use it before anything loads another page.
// Unreadable or deleted rows yield a full-width row of null values, which lets callers index any
// column.
const QVector<QVariant> &IncidentListModel::rowValues(int row) const
{
    static const QVector<QVariant> empty(MainListColumns().size());
    // On the server a page read once stands for the rows it had: a row it
    // no longer delivered (deleted since the refresh) stays blank.
    if (m_paged && !m_loadedPages.contains(row / kPageSize) && !loadPage(row / kPageSize))
        return empty;
    const qint64 key = keyAt(row);
    if (key == 0)
        return empty;
    auto it = m_rows.constFind(key);
    // Without paging the numbers are known before their rows, so a missing row is what triggers
    // the read of its page.
    if (it == m_rows.constEnd()) {
        if (!loadPage(row / kPageSize))
            return empty; // unreadable: the cell stays blank
        it = m_rows.constFind(key);
        if (it == m_rows.constEnd())
            return empty; // deleted since the last refresh
    }
    return it.value();
}

QVariant IncidentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_count)
        return {};
    const ListColumn &col = column(index.column());
    if (role == Qt::TextAlignmentRole) {
        if (col.kind == ListColumn::Date || col.kind == ListColumn::Check)
            return int(Qt::AlignCenter);
        if (col.kind == ListColumn::Number)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    // Turned away before rowValues(), so that roles such as fonts or tooltips do not cause a page
    // read.
    if (role != Qt::DisplayRole && role != Qt::CheckStateRole && role != Qt::EditRole)
        return {};
    const QVector<QVariant> &v = rowValues(index.row());
    const QVariant value = v.at(valueIndex(col.field));
    switch (col.kind) {
    case ListColumn::Check:
        if (role == Qt::CheckStateRole)
            return value.toBool() ? Qt::Checked : Qt::Unchecked;
        // A check column shows its box alone, without the stored value as text beside it.
        return {};
    case ListColumn::Date:
    case ListColumn::Product:
        if (role == Qt::CheckStateRole)
            return {};
        return ListCellText(col, v);
    case ListColumn::Hospital:
        if (role == Qt::CheckStateRole || value.isNull())
            return {};
        // The view calls this while painting, so a failed lookup leaves the cell blank and is
        // reported afterwards instead of throwing through Qt.
        try {
            return m_dm.HospitalName(value.toInt());
        } catch (const DbError &e) {
            reportError(e, true);
            return {};
        }
    default:
        if (role == Qt::CheckStateRole)
            return {};
        return value;
    }
}

QVariant IncidentListModel::headerData(int section, Qt::Orientation o, int role) const
{
    // Row headers and sections out of range, including the hidden hospital column, get Qt's
    // default header.
    if (o != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, o, role);
    if (role == Qt::DisplayRole)
        return QString(column(section).title).replace('~', '\n');
    return {};
}

} // namespace tolvane
