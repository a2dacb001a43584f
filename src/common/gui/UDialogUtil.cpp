#include "common/gui/UDialogUtil.h"

#include "data/DVELM.h"
#include "data/DrugList.h"
#include "data/sharedConst.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QWidget>

namespace tolvane {

namespace {
void fill(QComboBox *box, const QStringList &items, int visible)
{
    box->clear();
    box->addItems(items);
    box->setMaxVisibleItems(visible);
    box->setCurrentIndex(items.isEmpty() ? -1 : 0);
}
} // namespace

void CentreOnOwner(QWidget *window)
{
    QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (!owner)
        return;
    // Called from constructors before the window was shown: take the size the
    // layout asks for first, or the top-left corner lands on the centre.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QRect o = owner->frameGeometry();
    QRect r(o.center() - window->rect().center(), window->size());
    // Keep the whole window on the owner's screen.
    if (const QScreen *s = owner->screen()) {
        const QRect avail = s->availableGeometry();
        if (r.right() > avail.right())
            r.moveRight(avail.right());
        if (r.bottom() > avail.bottom())
            r.moveBottom(avail.bottom());
        if (r.left() < avail.left())
            r.moveLeft(avail.left());
        if (r.top() < avail.top())
            r.moveTop(avail.top());
    }
    window->move(r.topLeft());
}

bool FillHospitalChoices(QComboBox *box, TdmVELM &dm)
{
    box->clear();
    if (dm.IsSuperUser()) {
        box->addItem(dm.HospitalName(0));
        box->addItems(dm.HospitalNames());
        box->setCurrentText(dm.HospitalName(dm.CurrentHospitalNumber()));
        box->setMaxVisibleItems(qMax(1, box->count()));
        box->setVisible(true);
        return true;
    }
    box->addItem(dm.HospitalName(dm.CurrentHospitalNumber()));
    box->setCurrentIndex(0);
    box->setMaxVisibleItems(qMax(1, box->count()));
    box->setVisible(false);
    return false;
}

void RemoveHospitalColumns(QTableView *grid)
{
    const QAbstractItemModel *m = grid->model();
    if (!m)
        return;
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString().contains(QLatin1String("Hospital")))
            grid->setColumnHidden(c, true);
}

void FillHarmGroupChoices(QComboBox *box) { fill(box, HarmGroupChoices(), 5); }

void FillIssueChoices(QComboBox *box) { fill(box, IssueChoices(), 13); }

void FillGenericNameChoices(QComboBox *box, Database &db) { fill(box, GenericNameChoices(db), 12); }

} // namespace tolvane
