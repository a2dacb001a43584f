#pragma once
// Reference lists (reporters, types of incidents, of outcome, of personnel)
// as spreadsheet files: comma-separated text, an Excel 97-2003 workbook
// (.xls, our own BIFF8 writer) or an Excel workbook (.xlsx, libxlsxwriter).
// No spreadsheet program is needed. Every form replaces the file only once
// it is completely written, so a failure leaves an earlier file as it was.

#include "data/TextExport.h"
#include "exchange/core/XlsWriter.h"

#include <QString>
#include <QStringList>

namespace tolvane {

class Dataset;

// The file dialog's choices for a reference list.
extern const char *const kReferenceListFilter;

// The columns of a list in every form (CSV and workbooks), in order; empty
// for other tables.
QStringList ReferenceListColumns(const QString &table);
// Row 1 the display labels (the reporters' HospitalNo is "Hospital"), then
// one row per row of the view in its order: every value as its plain text,
// the hospital number as a number.
SheetData ReferenceListSheet(Dataset &view);

// Writes the view as a workbook; the extension (any case) picks the form.
// Returns false when the view is not open; raises AppError when the file
// cannot be written.
bool ExportToExcel(Dataset &view, const QString &fileName);

// The file dialog's choices for a sheet of rows ("Export List...", the
// audit trail): CSV, .xls and .xlsx.
extern const char *const kSheetFilter;

// One sheet row as a CSV line: texts in double quotes (quotes doubled, CR
// removed), numbers as they are, empty cells empty.
QString SheetCsvLine(const QVector<QVariant> &row);
// Writes a sheet as its file's extension (any case) says: ".csv" text (UTF-8
// behind a byte-order mark, CR LF), ".xls" or ".xlsx" a workbook. Any other
// extension raises "Unrecognized file format" and writes nothing; a failed
// write raises AppError and leaves an earlier file as it was.
void ExportSheet(const SheetData &sheet, const QString &fileName);

// The export command's work: ".csv" writes text, ".xls" and ".xlsx" a
// workbook; any other extension raises "Unrecognized file format", naming
// the file and the three accepted types, and writes nothing.
void ExportReferenceList(Dataset &view, const QString &fileName, const HospitalNameFn &hospitalName);

} // namespace tolvane
