#pragma once
// A small writer of Excel 97-2003 workbooks (BIFF8 records in an OLE2
// compound file) with one sheet of plain cells: texts go to the shared
// string table, numbers are stored as numbers, nulls and empty texts stay
// empty cells.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

namespace tolvane {

struct SheetData {
    QString name = QStringLiteral("Sheet1");
    QList<QVector<QVariant>> rows; // row 0 first; a QString is text, a number a number
};

// Whether a value leaves its cell empty: null, or a text with nothing in it
// (a spreadsheet program keeps no empty text in a cell, and every workbook
// form writes the same cells).
bool IsEmptyCell(const QVariant &v);

// The whole file; raises AppError when the sheet does not fit the format
// (more than 65,536 rows or 256 columns).
QByteArray XlsWorkbookBytes(const SheetData &sheet);

// The BIFF8 workbook stream alone, as the compound file holds it.
QByteArray XlsWorkbookStream(const SheetData &sheet);
// Wraps a stream as the only stream, named "Workbook", of a compound file.
QByteArray CompoundFileWithWorkbook(const QByteArray &stream);

} // namespace tolvane
