#pragma once
// The program's application object: an exception that escapes an event
// handler or a slot is reported through the error guard instead of ending
// the program. Windows still guard their own slots; this is the last net.

#include <QApplication>

namespace tolvane {

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace tolvane
