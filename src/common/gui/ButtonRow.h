#pragma once
// The row of buttons at the foot of the chart and report windows: "Help" and
// any buttons of the window's own on the left, a stretch, then "Print" and
// "Close" on the right. None of them is an auto-default button, so Return
// typed in a box of the window presses none of them.
//
//   const ButtonRow row = MakeButtonRow(this, RowButton::Help | RowButton::Print | RowButton::Close);
//   btnHelp = row.help; ...
//   main->addLayout(row.layout);

#include <QFlags>

#include <initializer_list>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace tolvane {

enum class RowButton { Help = 0x1, Print = 0x2, Close = 0x4 };
Q_DECLARE_FLAGS(RowButtons, RowButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(RowButtons)

struct ButtonRow {
    QHBoxLayout *layout = nullptr;
    QPushButton *help = nullptr;  // "btnHelp": "Help", tip "Show Help"
    QPushButton *print = nullptr; // "btnPrint": "Print", tip "Print record"
    QPushButton *close = nullptr; // "btnClose": "Close", tip "Close dialog"
};

// Creates the buttons wanted as children of parent, in the row's order, and
// lays them out with the window's own buttons `left` after Help. The buttons
// not wanted stay null; the layout has no parent yet.
ButtonRow MakeButtonRow(QWidget *parent, RowButtons wanted, std::initializer_list<QPushButton *> left = {});

} // namespace tolvane
