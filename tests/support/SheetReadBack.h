#pragma once
// Exported sheets read back by independent readers: Python's csv module for
// .csv, python3-xlrd for .xls and .xlsx. Cells come back as texts, numbers
// as "#<value>", empty cells as ""; a sheet as the exporter meant it is
// turned into the same form for comparing cell by cell.

#include "exchange/core/XlsWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tolvane::test {

inline const char *const kSheetReader = R"(
import csv, json, sys
path = sys.argv[1]
rows = []
if path.lower().endswith(".csv"):
    with open(path, newline="", encoding="utf-8-sig") as f:
        for r in csv.reader(f):
            rows.append(r)
else:
    import xlrd
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    for r in range(sheet.nrows):
        cells = []
        for c in sheet.row(r):
            if c.ctype == 2:
                cells.append("#%g" % c.value)
            elif c.ctype == 1:
                cells.append(c.value)
            else:
                cells.append("")
        while cells and cells[-1] == "":
            cells.pop()
        rows.append(cells)
print(json.dumps(rows))
)";

// The rows of an exported file; error set when the reader failed.
inline QList<QStringList> ReadSheetBack(const QString &path, QString *error = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kSheetReader), path});
    QList<QStringList> rows;
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError());
        return rows;
    }
    for (const auto &r : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const auto &c : r.toArray())
            cells << c.toString();
        rows << cells;
    }
    return rows;
}

// The sheet in the readers' form. In a CSV file a number is text like any
// other; of a workbook row the reader keeps no trailing empty cells.
inline QList<QStringList> SheetAsRead(const SheetData &sheet, bool csv)
{
    QList<QStringList> rows;
    for (const auto &row : sheet.rows) {
        QStringList cells;
        for (const QVariant &v : row) {
            if (IsEmptyCell(v))
                cells << QString();
            else if (v.typeId() == QMetaType::QString)
                cells << v.toString();
            else
                cells << (csv ? QString() : QStringLiteral("#")) + QString::number(v.toDouble(), 'g', 6);
        }
        if (!csv)
            while (!cells.isEmpty() && cells.last().isEmpty())
                cells.removeLast();
        rows << cells;
    }
    return rows;
}

} // namespace tolvane::test
