#pragma once
// The incident list as it is shown, as a sheet for "Export List...": the
// list statement's selection and order (the hospital, the search in force,
// the sort), the grid's visible columns in their order on screen with their
// titles, and each cell as the grid shows it: numbers as numbers, dates as
// dd-mmm-yyyy, the product text, check boxes as "Y" or "N", the hospital's
// name. The rows are read afresh with the list's own statement, so a
// database error stops the export instead of leaving cells blank.

#include "app/core/IncidentListModel.h"
#include "exchange/core/XlsWriter.h"

#include <functional>

namespace tolvane {

class TdmVELM;

// columns: positions in IncidentListColumns(), in the order to write.
// Told how many rows have been read now and then; returning false stops
// the export (the sheet is then not complete and *stopped is set).
SheetData ShownListSheet(TdmVELM &dm, const QVector<int> &columns,
                         const std::function<bool(qint64 done)> &progress = {}, bool *stopped = nullptr);

} // namespace tolvane
