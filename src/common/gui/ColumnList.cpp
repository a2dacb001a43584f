#include "common/gui/ColumnList.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

namespace tolvane {

void SetListColumns(QComboBox *c, const QStringList &titles, int visibleRows)
{
    auto *model = new QStandardItemModel(0, int(titles.size()), c);
    model->setHorizontalHeaderLabels(titles);
    auto *view = new QTreeView(c);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setTextElideMode(Qt::ElideRight);
    view->header()->setStretchLastSection(true);
    view->header()->setSectionsClickable(false);
    c->setModel(model);
    c->setView(view);
    c->setModelColumn(0);
    c->setMaxVisibleItems(visibleRows);
}

void FillListColumns(QComboBox *c, const QList<QStringList> &rows, const QVariantList &values, bool withEmpty)
{
    auto *model = qobject_cast<QStandardItemModel *>(c->model());
    if (!model)
        return;
    model->removeRows(0, model->rowCount());
    const int columns = model->columnCount();
    auto addRow = [&](const QStringList &texts, const QVariant &value) {
        QList<QStandardItem *> items;
        for (int i = 0; i < columns; ++i) {
            auto *item = new QStandardItem(texts.value(i));
            item->setEditable(false);
            if (!texts.value(i).isEmpty())
                item->setToolTip(texts.value(i));
            items << item;
        }
        items.first()->setData(value, Qt::UserRole);
        model->appendRow(items);
    };
    if (withEmpty)
        addRow({}, QVariant());
    for (int r = 0; r < rows.size(); ++r)
        addRow(rows.at(r), values.value(r));
    // The pop-up is as wide as its columns need, within reason.
    auto *view = qobject_cast<QTreeView *>(c->view());
    if (!view)
        return;
    int width = 0;
    for (int i = 0; i < columns; ++i) {
        view->resizeColumnToContents(i);
        width += qMin(view->columnWidth(i), 420);
        if (i < columns - 1)
            view->setColumnWidth(i, qMin(view->columnWidth(i), 420));
    }
    view->setMinimumWidth(qMin(width + 24, 760));
}

} // namespace tolvane
