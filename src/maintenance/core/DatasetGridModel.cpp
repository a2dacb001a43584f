/*
 * Answers a Qt view's questions about size, cell text and headings straight from a dataset it
 * refers to but does not own, so the dataset must outlive the model. No cell text is cached: a
 * changed row reaches the view through the reset that reload() sends.
 */
#include "maintenance/core/DatasetGridModel.h"

#include "data/Dataset.h"

namespace tolvane {

DatasetGridModel::DatasetGridModel(Dataset &dataset, QList<GridColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_ds(dataset), m_columns(std::move(columns))
{
}

// Cells have no children, so a valid parent gives 0. A closed dataset gives 0 too, which makes
// data() turn down every row.
int DatasetGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_ds.isOpen() ? 0 : m_ds.recordCount();
}

int DatasetGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_columns.size(); }

QVariant DatasetGridModel::data(const QModelIndex &index, int role) const
{
    // The tip shows the whole text of a cell cut short in its column.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid() || index.row() >= rowCount() ||
        index.column() >= m_columns.size())
        return {};
    const int fi = m_ds.fieldIndex(m_columns.at(index.column()).field);
    if (fi < 0)
        return {};
    return m_ds.displayTextAt(index.row(), fi);
}

QVariant DatasetGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    return m_columns.at(section).title;
}

void DatasetGridModel::reload()
{
    beginResetModel();
    endResetModel();
}

} // namespace tolvane
