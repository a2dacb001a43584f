#include "common/gui/ColumnList.h"

#include <QComboBox>
#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

namespace tolvane {

namespace {

// Fits the pop-up to its rows each time it opens. The combo box sizes the
// pop-up for a list: with the title row above the rows it counts the title's
// height twice, which left a blank strip under the last row. When every row
// fits, the pop-up loses whatever the rows do not fill; opened above the box,
// it keeps its bottom edge against the box.
class FitPopupToRows : public QObject {
public:
    FitPopupToRows(QComboBox *box, QTreeView *view) : QObject(box), m_box(box), m_view(view) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == m_view->parentWidget())
            fit(m_view->parentWidget());
        return false;
    }

private:
    void fit(QWidget *popup)
    {
        fitLastColumn();
        const QAbstractItemModel *model = m_view->model();
        const int rows = model->rowCount(m_view->rootIndex());
        if (rows == 0)
            return;
        int rowsHeight = 0;
        for (int r = 0; r < rows; ++r)
            rowsHeight += m_view->visualRect(model->index(r, 0, m_view->rootIndex())).height();
        const int excess = m_view->viewport()->height() - rowsHeight;
        if (excess <= 0)
            return;
        QRect g = popup->geometry();
        // A list that drops down, or lies over the box with the chosen row
        // on it, keeps its top; one that opened above the box ends where the
        // box begins.
        const bool above = g.bottom() <= m_box->mapToGlobal(QPoint(0, 0)).y();
        if (above)
            g.setTop(g.top() + excess);
        else
            g.setBottom(g.bottom() - excess);
        popup->setGeometry(g);
    }

    // The last column ends at the pop-up's edge, so a text longer than the
    // pop-up is wide is shortened with an ellipsis (the whole text is the
    // cell's tip) instead of being cut off by the edge; a short one still
    // fills the row.
    void fitLastColumn()
    {
        QHeaderView *header = m_view->header();
        const int last = header->count() - 1;
        if (last < 1)
            return;
        int others = 0;
        for (int i = 0; i < last; ++i)
            others += header->sectionSize(i);
        header->setStretchLastSection(false);
        header->resizeSection(last, qMax(header->minimumSectionSize(), m_view->viewport()->width() - others));
    }

    QComboBox *m_box;
    QTreeView *m_view;
};

// When the pop-up shows, the combo box has selected its current entry; with
// none chosen nothing is selected, and the list view makes its first row
// current without showing it as soon as it takes the focus. That row (or
// the first enabled one) is selected here, so what is highlighted is what
// Enter picks and what Down moves from.
class HighlightOnOpen : public QObject {
public:
    HighlightOnOpen(QComboBox *box) : QObject(box), m_box(box) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == m_box->view()->parentWidget())
            highlight();
        return false;
    }

private:
    void highlight()
    {
        QAbstractItemView *view = m_box->view();
        QItemSelectionModel *selection = view->selectionModel();
        if (!selection || selection->hasSelection())
            return;
        QModelIndex index = view->currentIndex();
        if (!index.isValid()) {
            const QAbstractItemModel *model = view->model();
            for (int r = 0; r < model->rowCount(view->rootIndex()) && !index.isValid(); ++r) {
                const QModelIndex i = model->index(r, m_box->modelColumn(), view->rootIndex());
                if (i.flags() & Qt::ItemIsEnabled)
                    index = i;
            }
        }
        if (index.isValid())
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    QComboBox *m_box;
};

} // namespace

void HighlightCurrentWhenOpened(QComboBox *c)
{
    static const char *kDone = "highlightsWhenOpened";
    if (c->property(kDone).toBool())
        return;
    c->setProperty(kDone, true);
    // The view's frame is the same for every view the box is given later.
    c->view()->parentWidget()->installEventFilter(new HighlightOnOpen(c));
}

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
    // The combo box has put the view into its pop-up frame by now.
    view->parentWidget()->installEventFilter(new FitPopupToRows(c, view));
    HighlightCurrentWhenOpened(c);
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
