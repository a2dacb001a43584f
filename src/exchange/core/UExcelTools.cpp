/*
 * Turns reference lists and ready-made sheets into CSV, .xls or .xlsx files, chosen by the file
 * name's extension. ReferenceListSheet reads a Dataset into a SheetData, which the workbook
 * writers consume; ExportSheet takes a SheetData from its caller, while the CSV form of a
 * reference list goes straight from the Dataset through ExportTableAsText. Both workbook forms end
 * in writeFileBytes, which swaps the finished bytes into place. Failures to write a workbook
 * surface as AppError naming the target file.
 */
#include "exchange/core/UExcelTools.h"
#include "data/FileErrors.h"

#include "data/Dataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <xlsxwriter.h>

namespace tolvane {

const char *const kReferenceListFilter =
    "CSV File (*.csv)|*.csv|Excel File (*.xls)|*.xls|Excel Workbook (*.xlsx)|*.xlsx";

const char *const kSheetFilter = "CSV File (*.csv)|*.csv|Excel File (*.xls)|*.xls|Excel Workbook (*.xlsx)|*.xlsx";

namespace {

// Takes the part after the last dot in lower case: "list.old.XLSX" gives "xlsx", and a name
// without a dot gives an empty text, which the exports reject as unrecognized.
QString suffixOf(const QString &fileName) { return QFileInfo(fileName).suffix().toLower(); }

// The finished bytes replace the file in one step. A new file gets the
// mode every other file of the program gets (0666 less the umask), an
// existing one keeps its own.
void writeFileBytes(const QByteArray &bytes, const QString &fileName)
{
    QSaveFile f(fileName);
    // QSaveFile writes beside the target and renames on commit. The first failing step ends the
    // chain, and without a commit the earlier file stays untouched.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        // Saved before anything else, as building the message could change errno.
        const int error = errno;
        throw AppError(QStringLiteral("Cannot write the file %1: %2")
                           .arg(QDir::toNativeSeparators(fileName), WriteFailureReason(fileName, f.errorString(), error)));
    }
}

void writeXls(const SheetData &sheet, const QString &fileName) { writeFileBytes(XlsWorkbookBytes(sheet), fileName); }

void writeXlsx(const SheetData &sheet, const QString &fileName)
{
    // The library writes to a file name of its own: a private temporary
    // file, whose bytes then go to the target like every other export.
    QTemporaryFile temp(QDir::tempPath() + QStringLiteral("/tolvane-XXXXXX.xlsx"));
    // The file gets its real name only when opened, so fileName() is not usable before this. The
    // object removes the file when the function ends, on a throw as well.
    if (!temp.open())
        throw AppError(QStringLiteral("Cannot write the file %1: %2")
                           .arg(QDir::toNativeSeparators(fileName), temp.errorString()));
    const QByteArray tempName = QFile::encodeName(temp.fileName());
    lxw_workbook *wb = workbook_new(tempName.constData());
    if (!wb)
        throw AppError(QStringLiteral("Cannot write the file %1").arg(QDir::toNativeSeparators(fileName)));
    const QByteArray sheetName = sheet.name.toUtf8();
    lxw_worksheet *ws = workbook_add_worksheet(wb, sheetName.constData());
    lxw_error err = LXW_NO_ERROR;
    // Both loops stop at the first cell that fails, keeping its error for the message.
    for (int r = 0; r < sheet.rows.size() && err == LXW_NO_ERROR; ++r) {
        const auto &row = sheet.rows.at(r);
        for (int c = 0; c < row.size() && err == LXW_NO_ERROR; ++c) {
            const QVariant &v = row.at(c);
            // Skipping leaves the cell out of the workbook; later cells keep their column because
            // c still counts it.
            if (IsEmptyCell(v))
                continue;
            // Texts go out as UTF-8, and one beyond Excel's 32767 characters returns an error that
            // ends the export. Every other value is written as a number, so a sheet should hold
            // nothing but texts, numbers and empty cells.
            if (v.typeId() == QMetaType::QString) {
                const QByteArray text = v.toString().toUtf8();
                err = worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.constData(), nullptr);
            } else {
                err = worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), v.toDouble(), nullptr);
            }
        }
    }
    // Closing is what writes the file and frees the workbook, so it runs even after a cell has
    // failed. The cell's error then wins over the one from closing.
    const lxw_error closed = workbook_close(wb);
    if (err == LXW_NO_ERROR)
        err = closed;
    // The reason is looked up for the temporary file, where the library was writing, while the
    // message names the file the user chose.
    if (err != LXW_NO_ERROR) {
        const int error = errno;
        throw AppError(QStringLiteral("Cannot write the file %1: %2")
                           .arg(QDir::toNativeSeparators(fileName),
                                WriteFailureReason(temp.fileName(), QString::fromUtf8(lxw_strerror(err)), error)));
    }
    // The library wrote through a name of its own; read what it wrote.
    QFile written(temp.fileName());
    if (!written.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot write the file %1: %2")
                           .arg(QDir::toNativeSeparators(fileName), written.errorString()));
    writeFileBytes(written.readAll(), fileName);
}

} // namespace

// Table names match in any case. The empty list for other tables makes ReferenceListSheet fall
// back to all fields of the view.
QStringList ReferenceListColumns(const QString &table)
{
    if (table.compare(QLatin1String("Reporter"), Qt::CaseInsensitive) == 0)
        return {"Name", "Title", "Site", "ReporterID", "HospitalNo"};
    if (table.compare(QLatin1String("TypeError"), Qt::CaseInsensitive) == 0)
        return {"Code", "Description"};
    if (table.compare(QLatin1String("SeverityOutcome"), Qt::CaseInsensitive) == 0)
        return {"Code", "Description", "Severity"};
    if (table.compare(QLatin1String("TypePersonnel"), Qt::CaseInsensitive) == 0)
        return {"Code", "Description"};
    return {};
}

SheetData ReferenceListSheet(Dataset &view)
{
    QStringList columns = ReferenceListColumns(view.tableName());
    if (columns.isEmpty())
        columns = view.fieldNames();
    SheetData sheet;
    QVector<QVariant> header;
    QVector<int> fields;
    // Builds the header and the field positions side by side, so fields.at(i) belongs to
    // columns.at(i) and each name is looked up once.
    for (const auto &c : columns) {
        const bool hospital = c.compare(QLatin1String("HospitalNo"), Qt::CaseInsensitive) == 0;
        header << QVariant(hospital ? QStringLiteral("Hospital") : c);
        fields << view.fieldIndex(c);
    }
    sheet.rows << header;
    for (int r = 0; r < view.recordCount(); ++r) {
        QVector<QVariant> row;
        for (int i = 0; i < columns.size(); ++i) {
            // A column the view lacks has a negative index and yields empty cells, which keeps the
            // later columns under their headers.
            const QVariant v = fields.at(i) >= 0 ? view.valueAt(r, fields.at(i)) : QVariant();
            // Only HospitalNo becomes a number. A code held as the text "012" stays text and keeps
            // its leading zero in the workbook.
            if (!v.isValid() || v.isNull())
                row << QVariant();
            else if (columns.at(i).compare(QLatin1String("HospitalNo"), Qt::CaseInsensitive) == 0)
                row << QVariant(v.toDouble());
            else
                row << QVariant(v.toString());
        }
        sheet.rows << row;
    }
    return sheet;
}

// Empty cells still get their comma, so columns stay aligned: the text A, an empty cell and the
// number 5 give "A",,5. The quoting is done by FieldToText.
QString SheetCsvLine(const QVector<QVariant> &row)
{
    QStringList cells;
    for (const QVariant &v : row)
        cells << (IsEmptyCell(v) ? QString() : FieldToText(v, ExportMode::Spreadsheet));
    return cells.join(QLatin1Char(','));
}

void ExportSheet(const SheetData &sheet, const QString &fileName)
{
    const QString ext = suffixOf(fileName);
    if (ext == QLatin1String("csv")) {
        QStringList lines;
        lines.reserve(sheet.rows.size());
        for (const auto &row : sheet.rows)
            lines << SheetCsvLine(row);
        SaveLines(lines, fileName);
    } else if (ext == QLatin1String("xls")) {
        writeXls(sheet, fileName);
    } else if (ext == QLatin1String("xlsx")) {
        writeXlsx(sheet, fileName);
    } else {
        // Reached before any file is opened, so an existing file of that name is left alone.
        throw AppError(QStringLiteral("Unrecognized file format: \"%1\".\nRows are exported as a CSV file (.csv), an "
                                      "Excel file (.xls) or an Excel workbook (.xlsx); choose one of these "
                                      "types or end the file name with its extension.")
                           .arg(QFileInfo(fileName).fileName()));
    }
}

// Extensions other than "xlsx" produce the .xls form here; ExportReferenceList filters them
// beforehand. A closed view returns false before the file is touched.
bool ExportToExcel(Dataset &view, const QString &fileName)
{
    if (!view.isOpen())
        return false;
    const SheetData sheet = ReferenceListSheet(view);
    if (suffixOf(fileName) == QLatin1String("xlsx"))
        writeXlsx(sheet, fileName);
    else
        writeXls(sheet, fileName);
    return true;
}

void ExportReferenceList(Dataset &view, const QString &fileName, const HospitalNameFn &hospitalName)
{
    // The extension is checked first, so a wrong name neither opens the view nor writes a file.
    const QString ext = suffixOf(fileName);
    if (ext != QLatin1String("csv") && ext != QLatin1String("xls") && ext != QLatin1String("xlsx"))
        throw AppError(QStringLiteral("Unrecognized file format: \"%1\".\nA list is exported as a CSV file (.csv), an "
                                      "Excel file (.xls) or an Excel workbook (.xlsx); choose one of these "
                                      "types or end the file name with its extension.")
                           .arg(QFileInfo(fileName).fileName()));
    // Needed because ExportToExcel only returns false for a closed view and its result is not
    // looked at below. The view stays open afterwards.
    if (!view.isOpen())
        view.open();
    // Only the CSV form receives hospitalName; the workbooks show the hospital's number.
    if (ext == QLatin1String("csv"))
        ExportTableAsText(view, fileName, hospitalName, ReferenceListColumns(view.tableName()));
    else
        ExportToExcel(view, fileName);
}

} // namespace tolvane
