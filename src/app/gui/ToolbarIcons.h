#pragma once
// The main window's toolbar pictures, drawn here as one set: the same line
// colour and weight, documents for New, Edit and Delete, a printer for Print.

#include <QIcon>
#include <QString>

namespace tolvane {

// Kinds: "refresh", "new", "edit", "delete", "search", "filtered" (search
// with an active condition), "print", "analyzer", "history".
QIcon ToolbarIcon(const QString &kind);

} // namespace tolvane
