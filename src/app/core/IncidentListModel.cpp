#include "app/core/IncidentListModel.h"

#include "data/DVELM.h"
#include "data/Database.h"

#include <QDate>
#include <QLocale>

namespace tolvane {

namespace {
constexpr int kPageSize = 200;
constexpr int kPageCacheLimit = 40; // pages kept before the cache starts over

// Positions in MainListColumns().
enum { cIncidenceNo, cPatientNo, cEventDate, cGeneric1, cGeneric2, cGeneric3, cSeverity, cNursingUnit,
       cAnalyser, cIncomplete, cSubmitted, cHospitalNo, cCreateDate };

int valueIndex(const QString &field) { return MainListColumns().indexOf(field); }
} // namespace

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

QString ProductText(const QString &g1, const QString &g2, const QString &g3)
{
    if (!g3.isEmpty())
        return g1 + QStringLiteral(", ") + g2 + QStringLiteral(", ") + g3;
    if (!g2.isEmpty())
        return g1 + QStringLiteral(", ") + g2;
    return g1;
}

IncidentListModel::IncidentListModel(TdmVELM &dm, QObject *parent) : QAbstractTableModel(parent), m_dm(dm) {}

void IncidentListModel::setShowHospital(bool show)
{
    if (show == m_showHospital)
        return;
    beginResetModel();
    m_showHospital = show;
    endResetModel();
}

void IncidentListModel::Refresh()
{
    const ListQuery lq = m_dm.BuildListKeyQuery();
    Query q(m_dm.db(), lq.sql);
    for (auto it = lq.params.begin(); it != lq.params.end(); ++it)
        q.bind(it.key(), it.value());
    QVector<qint64> keys;
    while (q.next())
        keys << q.integer(0);
    beginResetModel();
    m_keys = std::move(keys);
    m_rows.clear();
    m_loadedPages.clear();
    endResetModel();
}

int IncidentListModel::incidentAt(int row) const
{
    return (row >= 0 && row < m_keys.size()) ? static_cast<int>(m_keys.at(row)) : 0;
}

int IncidentListModel::rowOfIncident(int incidenceNo) const { return m_keys.indexOf(incidenceNo); }

const ListColumn &IncidentListModel::column(int section) const { return IncidentListColumns().at(section); }

int IncidentListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_keys.size(); }

int IncidentListModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return IncidentListColumns().size() - (m_showHospital ? 0 : 1);
}

void IncidentListModel::loadPage(int page) const
{
    if (m_loadedPages.size() >= kPageCacheLimit) {
        m_loadedPages.clear();
        m_rows.clear();
    }
    const int from = page * kPageSize;
    const int to = qMin(int(m_keys.size()), from + kPageSize);
    Query q(m_dm.db(), pageStatement(to - from));
    for (int i = from; i < to; ++i)
        q.bind(i - from + 1, m_keys.at(i));
    const int n = q.columnCount();
    while (q.next()) {
        QVector<QVariant> row(n);
        for (int c = 0; c < n; ++c)
            row[c] = q.value(c);
        m_rows.insert(row.at(cIncidenceNo).toLongLong(), row);
    }
    m_loadedPages.insert(page, true);
}

QString IncidentListModel::pageStatement(int rows) const
{
    QStringList marks;
    for (int i = 0; i < rows; ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("SELECT %1 FROM Mederr WHERE IncidenceNo IN (%2)")
        .arg(MainListColumns().join(QStringLiteral(", ")), marks.join(','));
}

QStringList IncidentListModel::StatementColumns() const
{
    Query q(m_dm.db(), pageStatement(1));
    QStringList names;
    for (int i = 0; i < q.columnCount(); ++i)
        names << q.columnName(i);
    return names;
}

const QVector<QVariant> &IncidentListModel::rowValues(int row) const
{
    static const QVector<QVariant> empty(MainListColumns().size());
    const qint64 key = m_keys.at(row);
    auto it = m_rows.constFind(key);
    if (it == m_rows.constEnd()) {
        loadPage(row / kPageSize);
        it = m_rows.constFind(key);
        if (it == m_rows.constEnd())
            return empty; // deleted since the last refresh
    }
    return it.value();
}

QVariant IncidentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_keys.size())
        return {};
    const ListColumn &col = column(index.column());
    if (role == Qt::TextAlignmentRole) {
        if (col.kind == ListColumn::Date || col.kind == ListColumn::Check)
            return int(Qt::AlignCenter);
        if (col.kind == ListColumn::Number)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::CheckStateRole && role != Qt::EditRole)
        return {};
    const QVector<QVariant> &v = rowValues(index.row());
    const QVariant value = v.at(valueIndex(col.field));
    switch (col.kind) {
    case ListColumn::Check:
        if (role == Qt::CheckStateRole)
            return value.toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    case ListColumn::Date:
        if (role == Qt::CheckStateRole || value.isNull())
            return {};
        return QLocale::c().toString(value.toDate(), QStringLiteral("dd-MMM-yyyy"));
    case ListColumn::Product:
        if (role == Qt::CheckStateRole)
            return {};
        return ProductText(v.at(cGeneric1).toString(), v.at(cGeneric2).toString(), v.at(cGeneric3).toString());
    case ListColumn::Hospital:
        if (role == Qt::CheckStateRole || value.isNull())
            return {};
        return m_dm.HospitalName(value.toInt());
    default:
        if (role == Qt::CheckStateRole)
            return {};
        return value;
    }
}

QVariant IncidentListModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, o, role);
    if (role == Qt::DisplayRole)
        return QString(column(section).title).replace('~', '\n');
    return {};
}

} // namespace tolvane
