/*
 * Runs every event delivery inside a catch-all; an event whose handler throws counts as not
 * handled (false), and the event loop goes on.
 */
#include "common/gui/GuardedApplication.h"

#include "common/core/ErrorGuard.h"

namespace tolvane {

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
    }
    return false;
}

} // namespace tolvane
