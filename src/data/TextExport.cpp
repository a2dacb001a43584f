/*
 * Turns rows into comma-separated text lines and writes them to UTF-8 files. FieldToText renders
 * one value, RecordToLine joins a row's values, and the export functions pass a header and the
 * rows to writeLine. A file goes through a QSaveFile in a fixed order: openSave, the lines, then
 * commit. An exception before commit drops the temporary file and leaves the target untouched.
 * WriteIncidentsAsText works on an open device and leaves opening and committing to its caller.
 */
#include "data/TextExport.h"
#include "data/FileErrors.h"

#include "data/Database.h"
#include "data/Dataset.h"
#include "data/sharedConst.h"

#include <cerrno>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QSaveFile>

namespace tolvane {

namespace {
const QByteArray kLineEnd("\r\n");
const QByteArray kByteOrderMark("\xEF\xBB\xBF");

QString ddMmmYyyy(const QDate &d)
{
    // The C locale keeps the month names English whatever the user's settings: 5 March 2024 gives
    // 05-Mar-2024.
    return QLocale::c().toString(d, QStringLiteral("dd-MMM-yyyy"));
}

bool isNullValue(const QVariant &v) { return !v.isValid() || v.isNull(); }

QString quoted(QString s)
{
    // A quote inside the value is doubled so that it does not end the field: a"b becomes "a""b".
    s.replace('"', QStringLiteral("\"\""));
    return '"' + s + '"';
}
} // namespace

QString FieldToText(const QVariant &v, ExportMode mode)
{
    const QChar tab('\t');
    // In spreadsheet mode NULL is a single space, which tells it from an empty text (""). In
    // submission mode both come out as two tabs.
    if (isNullValue(v))
        return mode == ExportMode::Spreadsheet ? QStringLiteral(" ") : QStringLiteral("\t\t");
    switch (v.typeId()) {
    case QMetaType::Bool:
        if (mode == ExportMode::Spreadsheet)
            return v.toBool() ? QStringLiteral("Y") : QStringLiteral("N");
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
        // A date with a time loses its time part in both modes.
        const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : v.toDateTime().date();
        if (mode == ExportMode::Spreadsheet)
            return ddMmmYyyy(d);
        return tab + d.toString(QStringLiteral("yyyyMMdd")) + tab;
    }
    case QMetaType::QString: {
        QString s = v.toString();
        if (mode == ExportMode::Spreadsheet) {
            // Line feeds stay, so a multi-line text spans several lines inside its quotes.
            s.remove('\r');
            return quoted(s);
        }
        // Tabs enclose a text in submission mode, so a tab within it would look like its end.
        s.replace(tab, QStringLiteral("     "));
        return tab + s + tab;
    }
    default:
        // Numbers are written bare, without quotes or tabs.
        return v.toString();
    }
}

QString RecordToLine(const QStringList &names, const QVector<QVariant> &values, ExportMode mode, int count,
                     const HospitalNameFn &hospitalName)
{
    // A count that is zero, negative or larger than the row means the whole row. The names must
    // cover at least the n values written.
    const int n = (count <= 0 || count > values.size()) ? values.size() : count;
    QString line;
    for (int i = 0; i < n; ++i) {
        const QString &name = names.at(i);
        // The hospital number is replaced by the hospital's name, or by an empty quoted text when
        // no lookup function is given. This branch bypasses FieldToText, so a NULL number is
        // looked up as 0.
        if (mode == ExportMode::Spreadsheet && name.compare(QLatin1String("HospitalNo"), Qt::CaseInsensitive) == 0) {
            const QString h = hospitalName ? hospitalName(values.at(i).toInt()) : QString();
            line += quoted(h) + QStringLiteral(" ,");
        } else if (mode == ExportMode::Spreadsheet && name.compare(QLatin1String("TypeOfError"), Qt::CaseInsensitive) == 0) {
            line += quoted(TypeOfErrorDescription(values.at(i).toString())) + QStringLiteral(" ,");
        } else {
            line += FieldToText(values.at(i), mode) + ',';
        }
    }
    // Each field added its own comma, so the last one is removed. A row without fields stays
    // empty.
    if (!line.isEmpty())
        line.chop(1);
    // A submission line must end in a tab. Texts, dates and NULLs already do; a closing number
    // does not: "ab" then 5 gives tab, ab, tab, comma, 5, and the tab added here.
    if (mode == ExportMode::Submission && !line.endsWith('\t'))
        line += '\t';
    return line;
}

QString RecordToLine(const Dataset &ds, ExportMode mode, int count, const HospitalNameFn &hospitalName)
{
    // Reads the current record, so the caller positions the dataset first, as DatasetToLines does
    // with moveTo.
    QVector<QVariant> values(ds.fieldCount());
    for (int i = 0; i < ds.fieldCount(); ++i)
        values[i] = ds.value(i);
    return RecordToLine(ds.fieldNames(), values, mode, count, hospitalName);
}

QString RecordToLine(const Query &q, ExportMode mode, int count, const HospitalNameFn &hospitalName)
{
    QStringList names;
    QVector<QVariant> values(q.columnCount());
    for (int i = 0; i < q.columnCount(); ++i) {
        names << q.columnName(i);
        values[i] = q.value(i);
    }
    return RecordToLine(names, values, mode, count, hospitalName);
}

QString HeaderLine(const QStringList &names)
{
    QStringList q;
    for (const auto &n : names)
        q << '"' + n + '"';
    return q.join(',');
}

QString HeaderLine(const Dataset &ds) { return HeaderLine(ds.fieldNames()); }

void DatasetToLines(Dataset &ds, QStringList &lines, ExportMode mode, int count, const HospitalNameFn &hospitalName)
{
    // Appends to the lines already in the list and leaves the dataset on its last record.
    for (int r = 0; r < ds.recordCount(); ++r) {
        ds.moveTo(r);
        lines << RecordToLine(ds, mode, count, hospitalName);
    }
}

namespace {
void writeLine(QIODevice &out, const QString &line)
{
    const QByteArray b = line.toUtf8() + kLineEnd;
    if (out.write(b) != b.size()) {
        // Taken at once, because later calls may overwrite errno before the reason is worked out.
        const int error = errno;
        const auto *file = qobject_cast<const QFileDevice *>(&out);
        throw AppError(QStringLiteral("Cannot write the file: %1")
                           .arg(file ? WriteFailureReason(*file, error) : WriteFailureReason(QString(), out.errorString(), error)));
    }
}

void commit(QSaveFile &f)
{
    // Until this succeeds the data is only in the temporary file; commit also fails if an earlier
    // write did.
    if (!f.commit()) {
        const int error = errno;
        throw AppError(QStringLiteral("Cannot write the file %1: %2").arg(f.fileName(), WriteFailureReason(f, error)));
    }
}

// Opens the file and writes the byte-order mark.
void openSave(QSaveFile &f)
{
    if (!f.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Cannot create the file %1: %2").arg(f.fileName(), f.errorString()));
    if (f.write(kByteOrderMark) != kByteOrderMark.size()) {
        const int error = errno;
        throw AppError(QStringLiteral("Cannot write the file %1: %2").arg(f.fileName(), WriteFailureReason(f, error)));
    }
}
} // namespace

void SaveLines(const QStringList &lines, const QString &fileName)
{
    QSaveFile f(fileName);
    openSave(f);
    for (const auto &l : lines)
        writeLine(f, l);
    commit(f);
}

void ExportTableAsText(Dataset &view, const QString &fileName, const HospitalNameFn &hospitalName,
                       const QStringList &columns)
{
    const QStringList names = columns.isEmpty() ? view.fieldNames() : columns;
    QVector<int> fields;
    for (const QString &n : names)
        fields << view.fieldIndex(n);
    QStringList lines{HeaderLine(names)};
    QVector<QVariant> values(names.size());
    for (int r = 0; r < view.recordCount(); ++r) {
        // A column the view lacks has a negative index and gets an empty value, so the later
        // columns stay under their headers.
        for (int i = 0; i < names.size(); ++i)
            values[i] = fields.at(i) >= 0 ? view.valueAt(r, fields.at(i)) : QVariant();
        lines << RecordToLine(names, values, ExportMode::Spreadsheet, 0, hospitalName);
    }
    SaveLines(lines, fileName);
}

void WriteIncidentsAsText(Database &db, int hospitalNo, const QStringList &aqFieldOrder, QIODevice &out,
                          const HospitalNameFn &hospitalName)
{
    {
        // In incident number order on either engine (without an order each
        // engine returns the rows in the order of whatever index it reads).
        Query q(db, QStringLiteral("SELECT * FROM Mederr WHERE HospitalNo = :h ORDER BY IncidenceNo"));
        q.bind(QStringLiteral(":h"), hospitalNo);
        // The names are read before the first row, so the header is written even for a hospital
        // without incidents.
        QStringList names;
        for (int i = 0; i < q.columnCount(); ++i)
            names << q.columnName(i);
        writeLine(out, HeaderLine(names));
        while (q.next())
            writeLine(out, RecordToLine(q, ExportMode::Spreadsheet, 0, hospitalName));
    }
    writeLine(out, QStringLiteral(" "));

    // The analyzer view's columns: the fixed order first, then the rest.
    QStringList cols = aqFieldOrder;
    for (const auto &c : db.columnNames(QStringLiteral("AQData")))
        if (!cols.contains(c, Qt::CaseInsensitive))
            cols << c;
    // Names from the fixed order that the table lacks are dropped here, since naming one in the
    // SELECT would make it fail.
    QStringList present;
    for (const auto &c : cols)
        if (db.columnExists(QStringLiteral("AQData"), c))
            present << c;
    writeLine(out, HeaderLine(present));
    // The two conditions exclude each other and together cover the hospital's rows, so each row is
    // written once, in ID order within its group.
    for (const char *cond : {"IncidenceNo IS NOT NULL", "IncidenceNo IS NULL"}) {
        Query q(db, QStringLiteral("SELECT %1 FROM AQData WHERE HospitalNo = :h AND %2 ORDER BY ID")
                        .arg(present.join(", "), QLatin1String(cond)));
        q.bind(QStringLiteral(":h"), hospitalNo);
        while (q.next())
            writeLine(out, RecordToLine(q, ExportMode::Spreadsheet, 0, hospitalName));
    }
}

void ExportIncidentsAsText(Database &db, int hospitalNo, const QStringList &aqFieldOrder, const QString &fileName,
                           const HospitalNameFn &hospitalName)
{
    // Rows stream straight into the file instead of being collected first as in ExportTableAsText.
    QSaveFile f(fileName);
    openSave(f);
    WriteIncidentsAsText(db, hospitalNo, aqFieldOrder, f, hospitalName);
    commit(f);
}

} // namespace tolvane
