/*
 * Builds a sheet from the rows of the list's full statement, reading them in one pass without the
 * model's page cache. The wanted columns are first resolved to value positions, then each row is
 * turned into typed cells. Errors from the query or the hospital lookup pass to the caller, since
 * nothing here catches them.
 */
#include "app/core/ListExport.h"

#include "data/DVELM.h"
#include "data/Database.h"

namespace tolvane {

SheetData ShownListSheet(TdmVELM &dm, const QVector<int> &columns, const std::function<bool(qint64)> &progress,
                         bool *stopped)
{
    if (stopped)
        *stopped = false;
    const QVector<ListColumn> &all = IncidentListColumns();
    SheetData sheet;
    sheet.name = QStringLiteral("Incidents");
    QVector<QVariant> header;
    for (int c : columns)
        header << QVariant(QString(all.at(c).title).replace(QLatin1Char('~'), QLatin1Char(' ')));
    sheet.rows << header;

    // The columns argument counts in IncidentListColumns(), while a fetched row is read in the
    // order of MainListColumns(); valueAt translates between them.
    const QStringList listColumns = MainListColumns();
    QVector<int> valueAt;
    for (int c : columns)
        valueAt << listColumns.indexOf(all.at(c).field);

    const ListQuery lq = dm.BuildListQuery();
    Query q(dm.db(), lq.sql);
    q.bindAll(lq.params);
    const int n = q.columnCount();
    QVector<QVariant> values(n);
    qint64 done = 0;
    while (q.next()) {
        for (int i = 0; i < n; ++i)
            values[i] = q.value(i);
        QVector<QVariant> row;
        row.reserve(columns.size());
        for (int k = 0; k < columns.size(); ++k) {
            const ListColumn &col = all.at(columns.at(k));
            const QVariant v = values.value(valueAt.at(k));
            switch (col.kind) {
            case ListColumn::Check:
                row << QVariant(v.toBool() ? QStringLiteral("Y") : QStringLiteral("N"));
                break;
            case ListColumn::Hospital:
                row << (v.isNull() ? QVariant() : QVariant(dm.HospitalName(v.toInt())));
                break;
            case ListColumn::Number:
                row << (v.isNull() ? QVariant() : QVariant(v.toDouble()));
                break;
            default: {
                const QVariant text = ListCellText(col, values);
                row << (text.isNull() ? QVariant() : QVariant(text.toString()));
            }
            }
        }
        sheet.rows << row;
        // With a callback given, it runs after rows 500, 1000 and so on, so a list of 499 rows
        // never calls it. The row just added stays in a stopped sheet.
        if (progress && ++done % 500 == 0 && !progress(done)) {
            if (stopped)
                *stopped = true;
            return sheet;
        }
    }
    return sheet;
}

} // namespace tolvane
