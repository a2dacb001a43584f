#pragma once
// A read-only grid model over a Dataset: one row per row of the dataset,
// one column per named field, showing the dataset's display texts (so the
// hospital columns show names, not numbers). Windows call reload() after
// the dataset's rows or current values changed.

#include <QAbstractTableModel>
#include <QList>
#include <QString>

namespace tolvane {

class Dataset;

struct GridColumn {
    QString field;
    QString title;
};

class DatasetGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    DatasetGridModel(Dataset &dataset, QList<GridColumn> columns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const QList<GridColumn> &columns() const { return m_columns; }
    void reload();

private:
    Dataset &m_ds;
    QList<GridColumn> m_columns;
};

} // namespace tolvane
