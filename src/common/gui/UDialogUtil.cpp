/*
 * Sizes and places windows, moves the keyboard focus and fills choice boxes for the dialogs.
 * Placing always goes in the same order: find the screen, shrink the window to it, then work out
 * the position from the final size, frame included. The focus helpers walk Qt's focus chain, and
 * the tab helper uses the same search each time the shown page changes. The list helpers share one
 * fill routine, except for the hospital box, whose content and visibility depend on the user's
 * level.
 */
#include "common/gui/UDialogUtil.h"

#include "common/core/WindowFit.h"
#include "data/DVELM.h"
#include "data/DrugList.h"
#include "data/sharedConst.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QWidget>
#include <QWindow>

namespace tolvane {

namespace {
void fill(QComboBox *box, const QStringList &items, int visible)
{
    box->clear();
    box->addItems(items);
    box->setMaxVisibleItems(visible);
    // The first entry is chosen; -1 means no choice when the list is empty.
    box->setCurrentIndex(items.isEmpty() ? -1 : 0);
}
} // namespace

namespace {
const QScreen *screenFor(const QWidget *window)
{
    // The owner's screen comes first, since a dialog not yet shown may report a different screen
    // from the one its owner is on.
    if (const QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr)
        if (owner->screen())
            return owner->screen();
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// The frame the window manager draws: known once the window is shown.
QMargins frameOf(const QWidget *window)
{
    if (window->isVisible() && window->windowHandle())
        return window->windowHandle()->frameMargins();
    return AssumedWindowFrame();
}

void fitSize(QWidget *window, const QRect &available, const QMargins &frame)
{
    const QSize fitted = FitWindowSize(window->size(), frame, available);
    if (fitted == window->size())
        return;
    // A minimum (or a fixed size) larger than the screen gives way.
    window->setMinimumSize(window->minimumSize().boundedTo(fitted));
    // resize() does not go below the minimum size, so the minimum has to be lowered before this
    // call.
    window->resize(fitted);
}
} // namespace

void FitToScreen(QWidget *window)
{
    const QScreen *s = screenFor(window);
    if (!s || !window->isWindow())
        return;
    const QRect available = s->availableGeometry();
    const QMargins frame = frameOf(window);
    fitSize(window, available, frame);
    // A window that was never placed is placed by the toolkit when shown.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Moved))
        return;
    // pos() includes the frame but size() does not, so the frame is added: 400 x 300 with margins
    // of 8 left, right and below and 31 above is checked as 416 x 339. This runs after the
    // shrinking, as a window larger than the screen has no position that fits.
    const QPoint p = KeepFrameOnScreen(QRect(window->pos(), window->size().grownBy(frame)), available);
    if (p != window->pos())
        window->move(p);
}

void CentreOnOwner(QWidget *window)
{
    // A window without a parent is left exactly as it is, neither fitted nor moved.
    QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (!owner)
        return;
    // Called from constructors before the window was shown: take the size the
    // layout asks for first, or the top-left corner lands on the centre.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QScreen *s = screenFor(window);
    const QRect available = s ? s->availableGeometry() : QRect();
    const QMargins frame = frameOf(window);
    if (s)
        fitSize(window, available, frame);
    // With the owner's centre at (960, 540) and a window of 400 x 300, whose own centre is (199,
    // 149), the corner lands on (761, 391). Near a screen edge the next step moves it off centre
    // to keep it visible.
    QPoint topLeft = owner->frameGeometry().center() - window->rect().center();
    // The whole window, frame included, on the owner's screen.
    if (s)
        topLeft = KeepFrameOnScreen(QRect(topLeft, window->size().grownBy(frame)), available);
    window->move(topLeft);
}

bool FocusFirstControl(QWidget *page)
{
    // The focus chain is a ring through the whole window, so widgets outside the page are skipped
    // and the search ends on coming back to the page.
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w))
            continue;
        // isVisibleTo() asks whether the control would show once its window does, so this also
        // works before the window is shown. A control with a focus proxy is passed over, because
        // it only hands the focus to another widget.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(page->window()) &&
            !w->focusProxy()) {
            w->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

void FollowTabsWithFocus(QTabWidget *tabs)
{
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [tabs](int index) {
        QWidget *page = tabs->widget(index);
        QWidget *focus = QApplication::focusWidget();
        // Tabs added while the window is being built, or a change while another window has the
        // focus, must not pull the focus here. When the last tab goes, the index is -1 and page is
        // null.
        if (!page || !tabs->isVisible() || !focus || focus->window() != tabs->window())
            return;
        if (focus == tabs->tabBar() || page->isAncestorOf(focus))
            return;
        FocusFirstControl(page);
    });
}

bool FillHospitalChoices(QComboBox *box, TdmVELM &dm)
{
    box->clear();
    // The box lists HospitalName(0) first, then all hospitals, with the current one selected.
    // Otherwise it holds the current hospital alone and is hidden, so code reading its current
    // text still finds a name.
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
    // The columns are hidden, not removed, so the column numbers of the others stay the same. The
    // match is case-sensitive, and the grid needs its model before this call.
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString().contains(QLatin1String("Hospital")))
            grid->setColumnHidden(c, true);
}

// The number passed here and below is how many rows the open list shows before it scrolls.
void FillHarmGroupChoices(QComboBox *box) { fill(box, HarmGroupChoices(), 5); }

void FillIssueChoices(QComboBox *box) { fill(box, IssueChoices(), 13); }

void FillGenericNameChoices(QComboBox *box, Database &db) { fill(box, GenericNameChoices(db), 12); }

} // namespace tolvane
