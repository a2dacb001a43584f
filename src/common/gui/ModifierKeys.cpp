#include "common/gui/ModifierKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace tolvane {

namespace {

class ModifierKeyFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress || !o->isWidgetType())
            return false;
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->text().isEmpty() || !ModifiersSuppressTyping(k->modifiers()))
            return false;
        // Menus use the letter to pick their items.
        if (qobject_cast<QMenu *>(o) || qobject_cast<QMenuBar *>(o))
            return false;
        // The same key without its text goes to the same widget and, when it
        // is not taken, on to its parents. The original stops here: taken,
        // or the application would hand it to the parents a second time.
        QKeyEvent bare(k->type(), k->key(), k->modifiers(), k->nativeScanCode(), k->nativeVirtualKey(),
                       k->nativeModifiers(), QString(), k->isAutoRepeat(), k->count(), k->device());
        QCoreApplication::sendEvent(o, &bare);
        e->accept();
        return true;
    }
};

} // namespace

bool ModifiersSuppressTyping(Qt::KeyboardModifiers modifiers)
{
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    return alt != ctrl;
}

void InstallModifierKeyFilter()
{
    static ModifierKeyFilter *filter = nullptr;
    if (filter)
        return;
    filter = new ModifierKeyFilter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace tolvane
