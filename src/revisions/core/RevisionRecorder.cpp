/*
 * Finds the fields of a row that changed since a snapshot and writes them to the RevisionHistory
 * table. TakeFieldSnapshot and RecordRevisions both turn values into text with FieldValueText, so
 * a change means a change of that text. The comparison uses the plain text; RevisionDisplayText
 * then replaces codes by their meaning just before a row is stored. RecordRevisions leaves the
 * snapshot as it was, so the caller must take a new one after a save, or the next save records the
 * same changes again.
 */
#include "revisions/core/RevisionRecorder.h"

#include "data/UGlobal.h"

#include <QDate>

namespace tolvane {

// The same moment in two forms: RecordRevisions writes this text, and IsInitialDataDate compares
// with InitialDataDateTime. They must change together, as must the day limits in the queries that
// count or skip initial-data rows.
const char *const kInitialDataStamp = "1984-01-01 00:00:00";

QDateTime InitialDataDateTime() { return QDateTime(QDate(1984, 1, 1), QTime(0, 0)); }

bool IsInitialDataDate(const QDateTime &changeDate) { return changeDate == InitialDataDateTime(); }

QString FieldValueText(const QVariant &value)
{
    if (!value.isValid())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned values have their own conversion because a large one would not fit the signed
        // type.
        return QString::number(value.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        // Fifteen digits hide rounding noise: 0.1 + 0.2 and 0.3 both give "0.3" and count as
        // unchanged.
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return d.isValid() ? FormatShortDate(d) : QString();
    }
    case QMetaType::QDateTime: {
        // The time of day is dropped: two times of one day compare equal.
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? FormatShortDate(dt.date()) : QString();
    }
    case QMetaType::QString:
        return value.toString();
    // Types not listed give the same empty text before and after, so a change between two such
    // values is not recorded.
    default:
        return QString();
    }
}

FieldSnapshot TakeFieldSnapshot(const Dataset &row)
{
    FieldSnapshot s;
    const int n = row.fieldCount();
    s.names.reserve(n);
    s.texts.reserve(n);
    // Names and texts grow in pairs; RecordRevisions relies on one index serving both lists.
    for (int i = 0; i < n; ++i) {
        s.names << row.field(i).name;
        s.texts << FieldValueText(row.value(i));
    }
    return s;
}

namespace {

bool sameName(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// The Description of the row of a code table whose Code is the value.
QString codeDescription(Database &db, const QString &table, const QString &code)
{
    // A table name cannot be bound as a parameter, so it is put into the text; the callers pass
    // fixed names.
    Query q(db, QStringLiteral("SELECT Description FROM %1 WHERE Code = :code").arg(table));
    q.bind(QStringLiteral(":code"), code);
    if (q.next())
        return q.text(0);
    return code;
}

QString outcomeText(Database &db, const QString &code)
{
    Query q(db, QStringLiteral("SELECT Code, Severity, Description FROM SeverityOutcome WHERE Code = :code"));
    q.bind(QStringLiteral(":code"), code);
    if (!q.next())
        return code;
    // Outcome C is shown as "NO HARM" whatever severity its row carries.
    const QString severity = q.text(0) == QLatin1String("C") ? QStringLiteral("NO HARM") : q.text(1);
    // A row D with severity S and description T gives "D - S", a carriage return and "T".
    // RevisionValueLines later turns the carriage return into a line feed.
    return q.text(0) + QStringLiteral(" - ") + severity + QLatin1Char('\r') + q.text(2);
}

QString reporterText(Database &db, const QString &valueText)
{
    bool ok = false;
    const qlonglong id = valueText.toLongLong(&ok);
    // A text that is no whole number cannot be a ReporterID and is kept without a query.
    if (!ok)
        return valueText;
    Query q(db, QStringLiteral("SELECT Name, Title, Site FROM Reporter WHERE ReporterID = :id"));
    q.bind(QStringLiteral(":id"), id);
    if (!q.next())
        return valueText;
    return QStringLiteral("Name:  ") + q.text(0) + QLatin1Char('\r') + QStringLiteral("Title: ") + q.text(1) +
           QLatin1Char('\r') + QStringLiteral("Site:  ") + q.text(2);
}

} // namespace

QString RevisionDisplayText(Database &db, const QString &changeTable, const QString &fieldName,
                            const QString &valueText)
{
    if (valueText.isEmpty() || !sameName(changeTable, "Mederr"))
        return valueText;
    if (sameName(fieldName, "TypeOfError"))
        return codeDescription(db, QStringLiteral("TypeError"), valueText);
    if (sameName(fieldName, "ErrorDiscoveredBy"))
        return codeDescription(db, QStringLiteral("TypePersonnel"), valueText);
    if (sameName(fieldName, "Outcome"))
        return outcomeText(db, valueText);
    if (sameName(fieldName, "ReporterID"))
        return reporterText(db, valueText);
    return valueText;
}

namespace {

void insertRow(Database &db, int incidenceNo, const QString &changeDate, const QString &userId,
               const QString &fieldName, const QString &oldValue, const QString &changeTable)
{
    Query q(db, QStringLiteral("INSERT INTO RevisionHistory (IncidenceNo, ChangeDate, FieldName, UserId, OldValue, "
                               "ChangeTable) VALUES (:no, :date, :field, :user, :value, :tbl)"));
    q.bind(QStringLiteral(":no"), incidenceNo);
    q.bind(QStringLiteral(":date"), changeDate);
    q.bind(QStringLiteral(":field"), fieldName);
    q.bind(QStringLiteral(":user"), userId);
    q.bind(QStringLiteral(":value"), oldValue);
    q.bind(QStringLiteral(":tbl"), changeTable);
    q.exec();
}

bool hasHistory(Database &db, int incidenceNo, const QString &fieldName, const QString &changeTable)
{
    Query q(db, QStringLiteral("SELECT count(*) FROM RevisionHistory WHERE IncidenceNo = :no AND FieldName = :field "
                               "AND ChangeTable = :tbl"));
    q.bind(QStringLiteral(":no"), incidenceNo);
    q.bind(QStringLiteral(":field"), fieldName);
    q.bind(QStringLiteral(":tbl"), changeTable);
    return q.next() && q.integer(0) > 0;
}

} // namespace

// If a field goes from 5 to 7 and later to 9, the first save writes an initial-data row with 5 and
// a change row with 7, and the second save writes only 9.
void RecordRevisions(Database &db, const FieldSnapshot &snapshot, const Dataset &row, int incidenceNo,
                     const QString &changeTable, const QString &userId)
{
    QString now;
    for (int i = 0; i < snapshot.names.size(); ++i) {
        const QString &name = snapshot.names.at(i);
        // Fields are matched by name, not position, and one that the row no longer has is skipped.
        const int field = row.fieldIndex(name);
        if (field < 0)
            continue;
        const QString current = FieldValueText(row.value(field));
        const QString previous = snapshot.texts.value(i);
        if (current == previous)
            continue;
        // This must come before the change row is inserted, which would itself count as history.
        // The initial-data row carries the user who made the first change, not the one who entered
        // the value.
        if (!hasHistory(db, incidenceNo, name, changeTable))
            insertRow(db, incidenceNo, QString::fromLatin1(kInitialDataStamp), userId, name,
                      RevisionDisplayText(db, changeTable, name, previous), changeTable);
        // The clock is read at the first change found, so a save without changes does not ask the
        // engine.
        if (now.isEmpty())
            now = db.localTimestamp();
        // The column is called OldValue, but a change row stores the new text in it.
        insertRow(db, incidenceNo, now, userId, name, RevisionDisplayText(db, changeTable, name, current),
                  changeTable);
    }
}

void DeleteAnalyzerRevisions(Database &db, int incidenceNo)
{
    Query q(db, QStringLiteral("DELETE FROM RevisionHistory WHERE IncidenceNo = :no AND ChangeTable = :tbl"));
    q.bind(QStringLiteral(":no"), incidenceNo);
    // This name must equal the changeTable given to RecordRevisions for analyzer rows, or they
    // stay behind.
    q.bind(QStringLiteral(":tbl"), QStringLiteral("AQData"));
    q.exec();
}

} // namespace tolvane
