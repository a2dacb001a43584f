/*
 * Reads an incident's rows from the RevisionHistory table and makes the texts shown for their
 * dates and values. A caller builds an order clause, passes it to LoadRevisionRows, and can then
 * group the rows by sortValue of the same column. The date texts rest on IsInitialDataDate, which
 * tells the rows holding a field's starting value from real changes.
 */
#include "revisions/core/RevisionHistory.h"

#include "data/UGlobal.h"
#include "revisions/core/RevisionRecorder.h"

#include <QLocale>

namespace tolvane {

const char *const kRevisionSortFields[4] = {"UserId", "ChangeDate", "FieldName", "OldValue"};

bool RevisionRow::isInitialData() const { return IsInitialDataDate(changeDate); }

// Names are matched with their case, and any other name falls back to the user id.
// RevisionOrderClause has the same fallback; the two must stay in step, or rows would be ordered
// by one column and grouped by another.
QString RevisionRow::sortValue(const QString &sortField) const
{
    if (sortField == QLatin1String("ChangeDate"))
        return dateTimeToStored(changeDate);
    if (sortField == QLatin1String("FieldName"))
        return fieldName;
    if (sortField == QLatin1String("OldValue"))
        return oldValue;
    return userId;
}

QString RevisionOrderClause(const QString &sortField, bool ascending)
{
    // The clauses keep their trailing blanks as the viewer has always built
    // them; only the column names and directions matter to the engine.
    if (sortField == QLatin1String("ChangeDate"))
        return ascending ? QStringLiteral(" ORDER BY ChangeDate ASC, FieldName ASC             ")
                         : QStringLiteral(" ORDER BY ChangeDate DESC, FieldName DESC              ");
    if (sortField == QLatin1String("FieldName"))
        return ascending ? QStringLiteral(" ORDER BY FieldName ASC, ChangeDate ASC             ")
                         : QStringLiteral(" ORDER BY FieldName DESC, ChangeDate DESC              ");
    // Values are the only key here, so rows with equal values come in no set order.
    if (sortField == QLatin1String("OldValue"))
        return ascending ? QStringLiteral(" ORDER BY OldValue ASC                              ")
                         : QStringLiteral(" ORDER BY OldValue DESC                                ");
    return ascending ? QStringLiteral(" ORDER BY UserId ASC, ChangeDate ASC, FieldName ASC ")
                     : QStringLiteral(" ORDER BY UserId DESC, ChangeDate DESC, FieldName DESC ");
}

// The clause is joined to the statement unbound and must bring its own leading blank. Columns are
// read by position, so the SELECT list and the indexes below change together.
QVector<RevisionRow> LoadRevisionRows(Database &db, int incidenceNo, const QString &orderClause)
{
    Query q(db, QStringLiteral("SELECT UserId, ChangeDate, FieldName, OldValue, IncidenceNo, ChangeTable "
                               "FROM RevisionHistory WHERE IncidenceNo = :no") +
                    orderClause);
    q.bind(QStringLiteral(":no"), incidenceNo);
    QVector<RevisionRow> rows;
    while (q.next()) {
        RevisionRow r;
        r.userId = q.text(0);
        r.changeDate = q.value(1).toDateTime();
        r.fieldName = q.text(2);
        r.oldValue = q.text(3);
        r.incidenceNo = int(q.integer(4));
        r.changeTable = q.text(5);
        rows << r;
    }
    return rows;
}

int InitialDataRowCount(Database &db, int incidenceNo)
{
    // A range of one day, open at its end: "1984-01-01 00:00:00" lies inside it whether compared
    // as text or as a date.
    Query q(db, QStringLiteral("SELECT count(*) FROM RevisionHistory WHERE IncidenceNo = :no "
                               "AND ChangeDate >= :day AND ChangeDate < :next"));
    q.bind(QStringLiteral(":no"), incidenceNo);
    q.bind(QStringLiteral(":day"), QStringLiteral("1984-01-01"));
    q.bind(QStringLiteral(":next"), QStringLiteral("1984-01-02"));
    return q.next() ? int(q.integer(0)) : 0;
}

int RevisionCount(Database &db, int incidenceNo)
{
    Query q(db, QStringLiteral("SELECT count(*) AS RevisionCount FROM RevisionHistory WHERE IncidenceNo = :i"));
    q.bind(QStringLiteral(":i"), incidenceNo);
    return q.next() ? static_cast<int>(q.integer(0)) : 0;
}

QString RevisionGridDateText(const QDateTime &changeDate)
{
    if (IsInitialDataDate(changeDate))
        return QStringLiteral("Initial Data");
    if (!changeDate.isValid())
        return QString();
    // The C locale keeps the month names English on every system.
    return QLocale::c().toString(changeDate, QStringLiteral("dd-MMM-yyyy  hh:mm:ss"));
}


QString RevisionReportDateText(const QDateTime &changeDate)
{
    if (IsInitialDataDate(changeDate))
        return QStringLiteral("Initial Data");
    if (!changeDate.isValid())
        return QString();
    const QLocale system = QLocale::system();
    // Only the locale that fills in the time changes to C when the system's formats are not
    // usable; the time format itself and the date still come from the system.
    const QLocale timeLocale = LocaleHasUsableFormats(system) ? system : QLocale::c();
    return FormatShortDate(changeDate.date(), system) + QLatin1Char(' ') +
           timeLocale.toString(changeDate.time(), ShortTimeFormatWithSeconds(system));
}

QString RevisionValueLines(const QString &value)
{
    QString s = value;
    // Pairs go first: replacing single carriage returns first would turn "a\r\nb" into "a\n\nb",
    // with an empty line between.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

} // namespace tolvane
