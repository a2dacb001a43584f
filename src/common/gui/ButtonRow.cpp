#include "common/gui/ButtonRow.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace tolvane {

namespace {

QPushButton *button(QWidget *parent, const char *name, const char *caption, const char *tip)
{
    auto *b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromLatin1(tip));
    b->setAutoDefault(false);
    return b;
}

} // namespace

ButtonRow MakeButtonRow(QWidget *parent, RowButtons wanted, std::initializer_list<QPushButton *> left)
{
    ButtonRow row;
    // Each with its accelerator, as on the editing windows' button bars, so
    // that Alt+P prints without a trip through every box of the window.
    if (wanted & RowButton::Help)
        row.help = button(parent, "btnHelp", "&Help", "Show Help");
    if (wanted & RowButton::Print)
        row.print = button(parent, "btnPrint", "&Print", "Print record");
    if (wanted & RowButton::Close)
        row.close = button(parent, "btnClose", "&Close", "Close dialog");

    row.layout = new QHBoxLayout;
    if (row.help)
        row.layout->addWidget(row.help);
    for (QPushButton *b : left) {
        b->setAutoDefault(false);
        row.layout->addWidget(b);
    }
    row.layout->addStretch(1);
    for (QPushButton *b : {row.print, row.close})
        if (b)
            row.layout->addWidget(b);
    return row;
}

} // namespace tolvane
