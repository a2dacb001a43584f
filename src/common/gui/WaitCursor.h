#pragma once
// Shows the wait cursor for the life of the object, and restores the
// previous cursor however the scope is left (return or exception).

#include <QApplication>
#include <QCursor>

namespace tolvane {

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace tolvane
