/*
 * Rebuilds a list of changes, each with the value before and after, from the stored revision rows.
 * A row holds one value, so changesOf reads the rows grouped by field and takes the value before
 * from the preceding row. The period and the incident functions differ in the rows they select and
 * the changes they keep. AuditTrailSheet turns the result into a sheet with one heading row.
 */
#include "revisions/core/AuditTrail.h"

#include "data/Database.h"
#include "data/SqlDialect.h"
#include "revisions/core/RevisionHistory.h"

#include <algorithm>

namespace tolvane {

namespace {

// Year first and fixed width, so comparing these texts gives the same order as comparing the
// dates.
QString day(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// Reads the rows of the condition field by field in the order they were
// written, and keeps the changes that pass `keep`, each with the value of
// the row before it.
template <typename Keep>
QVector<AuditRow> changesOf(Database &db, const QString &where, const QVariantMap &params, Keep keep)
{
    // The pairing below relies on this order: rows of one field must be neighbours, oldest first.
    // The insertion order settles rows with the same ChangeDate.
    Query q(db, QStringLiteral("SELECT IncidenceNo, ChangeTable, FieldName, UserId, ChangeDate, OldValue "
                               "FROM RevisionHistory WHERE %1 "
                               "ORDER BY IncidenceNo, ChangeTable, FieldName, ChangeDate, %2")
                    .arg(where, sql::InsertionOrder()));
    q.bindAll(params);
    QVector<AuditRow> out;
    bool havePrevious = false;
    AuditRow previous;
    while (q.next()) {
        AuditRow r;
        r.incidenceNo = int(q.integer(0));
        r.changeTable = q.text(1);
        r.fieldName = q.text(2);
        r.userId = q.text(3);
        r.changeDate = q.value(4).toDateTime();
        // The OldValue column is treated as the value this change wrote. Rows "A" then "B" of one
        // field make the second change "A" to "B".
        r.newValue = q.text(5);
        const bool sameField = havePrevious && previous.incidenceNo == r.incidenceNo &&
                               previous.changeTable == r.changeTable && previous.fieldName == r.fieldName;
        // The first row read for a field has no predecessor, so its old value stays empty.
        if (sameField)
            r.oldValue = previous.newValue;
        const RevisionRow asRevision{r.userId, r.changeDate, r.fieldName, r.newValue, r.incidenceNo, r.changeTable};
        if (!asRevision.isInitialData() && keep(r))
            out << r;
        // Rows that were not kept count as predecessors too: initial data or a change before the
        // period still supplies the next row's old value.
        previous = r;
        havePrevious = true;
    }
    // The list leaves in order of time across all incidents. A stable sort keeps the written order
    // of rows equal in all four keys.
    std::stable_sort(out.begin(), out.end(), [](const AuditRow &a, const AuditRow &b) {
        if (a.changeDate != b.changeDate)
            return a.changeDate < b.changeDate;
        if (a.incidenceNo != b.incidenceNo)
            return a.incidenceNo < b.incidenceNo;
        if (a.changeTable != b.changeTable)
            return a.changeTable < b.changeTable;
        return a.fieldName < b.fieldName;
    });
    return out;
}

} // namespace

QVector<AuditRow> AuditTrailOfPeriod(Database &db, const QDate &from, const QDate &to)
{
    // The end is the day after and is excluded: for a period up to 31 March, next is 1 April, so a
    // change late on 31 March still counts.
    const QString start = day(from), next = day(to.addDays(1));
    // The incidents changed in the period, with every earlier row of theirs
    // for the values before.
    QVariantMap params{{QStringLiteral(":from"), start}, {QStringLiteral(":next"), next}};
    const QString where = QStringLiteral("IncidenceNo IN (SELECT IncidenceNo FROM RevisionHistory "
                                         "WHERE ChangeDate >= :from AND ChangeDate < :next) AND ChangeDate < :next");
    const QDateTime first(from, QTime(0, 0));
    // Earlier rows were read for their values and are dropped here, after changesOf has used them.
    return changesOf(db, where, params, [&](const AuditRow &r) { return r.changeDate >= first; });
}

QVector<AuditRow> AuditTrailOfIncident(Database &db, int incidenceNo)
{
    return changesOf(db, QStringLiteral("IncidenceNo = :no"), {{QStringLiteral(":no"), incidenceNo}},
                     [](const AuditRow &) { return true; });
}

SheetData AuditTrailSheet(const QVector<AuditRow> &rows)
{
    SheetData sheet;
    sheet.name = QStringLiteral("Audit Trail");
    sheet.rows << QVector<QVariant>{QStringLiteral("Incident #"), QStringLiteral("Table"), QStringLiteral("Field Name"),
                                    QStringLiteral("User"), QStringLiteral("Date Changed"), QStringLiteral("Old Value"),
                                    QStringLiteral("New Value")};
    // The cells must follow the order of the headings above. Without changes the sheet has the
    // heading row alone.
    for (const AuditRow &r : rows)
        sheet.rows << QVector<QVariant>{double(r.incidenceNo), r.changeTable, r.fieldName, r.userId,
                                        RevisionGridDateText(r.changeDate), RevisionValueLines(r.oldValue),
                                        RevisionValueLines(r.newValue)};
    return sheet;
}

} // namespace tolvane
