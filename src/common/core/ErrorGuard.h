#pragma once
// The one error guard. Every command, slot and model callback that can meet
// an exception runs through it, so that nothing leaves the event loop:
//   - a database error goes to HandleDatabaseError (which ends the program
//     when the connection is lost, and otherwise shows what happened);
//   - an operation abandoned after its message was shown (AbortError) shows
//     nothing more;
//   - any other error is shown in the error box.
//
//   connect(button, &QPushButton::clicked, this, [this] { guarded([&] { save(); }); });

#include <exception>
#include <functional>

namespace tolvane {

// Reports the exception currently being handled (call only inside a catch
// block) as described above.
void ReportCurrentException();

// Runs fn; true when it completed, false when it raised (already reported).
bool RunGuarded(const std::function<void()> &fn);

template <typename F>
bool guarded(F &&fn)
{
    try {
        fn();
        return true;
    } catch (...) {
        ReportCurrentException();
    }
    return false;
}

} // namespace tolvane
