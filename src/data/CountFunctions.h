#pragma once
// Aggregate functions this program registers on every connection.
//
// count_nonzero_each(x1, ..., xn): over the rows it sees, how many times each
// argument was set (not null and not zero), as the text "c1,c2,...,cn"; null
// when it saw no row. One call per row replaces n separate aggregates, which
// is what makes the analyzer statistics' sixty-four answer counts fast.

#include <QList>
#include <QString>

struct sqlite3;

namespace tolvane {

void RegisterCountFunctions(sqlite3 *db);

// The counts of a count_nonzero_each result; `expected` zeros for a null
// result (no row), and an empty list for a text that is not `expected` counts.
QList<qint64> ParseCountsText(const QString &text, int expected);

} // namespace tolvane
