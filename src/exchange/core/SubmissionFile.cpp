/*
 * Builds the submission file for one hospital in memory and later marks the rows it held.
 * SubmissionHospitals supplies the hospitals, BuildSubmission turns one of them into Windows-1252
 * sections and collects the keys of the rows written, and MarkSubmitted dates exactly those keys
 * once the caller has had the file accepted. Counting and reading share the same conditions, so
 * the progress totals match the rows exported. Stored text goes straight from UTF-8 through
 * appendText, while values without a direct path go through FieldToText and EncodeWindows1252;
 * both encoders meet in cp1252Byte.
 */
#include "exchange/core/SubmissionFile.h"

#include "data/ReadSnapshot.h"
#include "data/SqlDialect.h"

#include "data/DVELM.h"
#include "data/Database.h"
#include "data/TextExport.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

namespace tolvane {

namespace {

// Analysis rows tied to no incident. Their IncidenceNo is null, which the IN test in
// BuildSubmission cannot match, so no row is exported by both analysis queries.
const char *const kPendingDisassociated = "IncidenceNo IS NULL AND DateSubmitted IS NULL AND HospitalNo = :h";
constexpr int kProgressEvery = 250;

// Windows-1252 bytes 0x80 to 0x9F, by the character each stands for.
struct CodePageEntry {
    char16_t unicode;
    unsigned char byte;
};
constexpr CodePageEntry kUpperControls[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

// The byte for a code point, 0 when the code page has none.
unsigned char cp1252Byte(char32_t cp)
{
    // In these ranges the code page and Unicode agree: é is U+00E9 and byte 0xE9. U+0080 to U+009F
    // are left out and end up as 0.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<unsigned char>(cp);
    // The bounds are the lowest and highest code points in kUpperControls. An entry added outside
    // them would not be found unless they are widened too.
    if (cp >= 0x0152 && cp <= 0x2122)
        for (const auto &e : kUpperControls)
            if (e.unicode == cp)
                return e.byte;
    return 0;
}

void appendCodePoint(QByteArray &out, char32_t cp)
{
    // NUL would also give 0 and turn into "?", but both encoders copy characters below 0x80
    // themselves and do not bring it here.
    const unsigned char b = cp1252Byte(cp);
    out.append(b ? char(b) : '?');
}

// Appends stored UTF-8 text as Windows-1252, a tab becoming five spaces.
void appendText(QByteArray &out, QByteArrayView utf8)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    while (p < end) {
        // Plain ASCII is copied a run at a time; only tabs and bytes from 0x80 up need a closer
        // look. Tabs must not survive, because appendRow uses them as the quotes around text.
        const auto *run = p;
        while (p < end && *p < 0x80 && *p != '\t')
            ++p;
        if (p > run)
            out.append(reinterpret_cast<const char *>(run), p - run);
        if (p >= end)
            break;
        if (*p == '\t') {
            out.append("     ", 5);
            ++p;
            continue;
        }
        // A multi-byte sequence.
        const unsigned char c = *p;
        // The lead byte tells how many bytes follow and holds the top bits; each following byte
        // adds six more. For the euro sign, E2 82 AC, cp goes from 0x02 to 0x82 to 0x20AC, which
        // is then written as 0x80.
        int extra = 0;
        char32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // A stray continuation byte, C0 or C1 (which could only start an overlong form), or a
            // lead above F4: one "?" for the single byte.
            out.append('?');
            ++p;
            continue;
        }
        // The text ends inside the sequence. One "?" stands for what is left, and p[k] below is
        // never read past the end.
        if (end - p <= extra) {
            out.append('?');
            break;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        if (!ok) {
            out.append('?');
            // Only the lead byte is skipped, so the byte that broke the sequence is read afresh:
            // C3 41 gives "?A".
            ++p;
            continue;
        }
        appendCodePoint(out, cp);
        p += extra + 1;
    }
}

enum class Kind { Text, Boolean, Integer, Other };

// Works from the declared column types, not the values, so one call serves all rows of a query. A
// column without a declared type stays Other and takes the general path in appendRow.
QVector<Kind> columnKinds(const Query &q)
{
    QVector<Kind> kinds(q.columnCount(), Kind::Other);
    for (int i = 0; i < q.columnCount(); ++i) {
        const QString decl = q.declaredType(i);
        if (decl.isEmpty())
            continue;
        switch (fieldTypeFromDeclared(decl)) {
        case FieldType::Text:
            kinds[i] = Kind::Text;
            break;
        case FieldType::Boolean:
            kinds[i] = Kind::Boolean;
            break;
        case FieldType::Integer:
        case FieldType::SmallInt:
        case FieldType::AutoInc:
            kinds[i] = Kind::Integer;
            break;
        default:
            break;
        }
    }
    return kinds;
}

// One row in the submission mode of RecordToLine, written straight from
// the stored values; the closing tab rule and CR LF end it.
void appendRow(QByteArray &out, const Query &q, const QVector<Kind> &kinds)
{
    // A row of text "ab", a null and a true boolean becomes tab ab tab, comma, tab tab, comma, 1,
    // tab, CR LF. Null and empty text therefore look the same in the file.
    const qsizetype start = out.size();
    for (int i = 0; i < kinds.size(); ++i) {
        if (i > 0)
            out.append(',');
        if (q.isNull(i)) {
            out.append("\t\t", 2);
            continue;
        }
        switch (kinds.at(i)) {
        case Kind::Text:
            out.append('\t');
            appendText(out, q.utf8(i));
            out.append('\t');
            continue;
        case Kind::Boolean:
            out.append(q.integer(i) != 0 ? '1' : '0');
            continue;
        case Kind::Integer:
            if (q.isIntegerValue(i)) {
                out.append(QByteArray::number(q.integer(i)));
                continue;
            }
            // The column is declared as integer but this value is not stored as one; the general
            // conversion below handles it.
            break;
        case Kind::Other:
            break;
        }
        out.append(EncodeWindows1252(FieldToText(q.value(i), ExportMode::Submission)));
    }
    // The row must end in a tab before CR LF. A last field that is text or null has already
    // written one, so it is not doubled; the size test comes first because back() needs a
    // non-empty array.
    if (out.size() == start || out.back() != '\t')
        out.append('\t');
    out.append("\r\n", 2);
}

void appendHeader(QByteArray &out, const char *section)
{
    out.append('[');
    out.append(section);
    out.append(QByteArray::number(kSubmissionFormatVersion));
    out.append("]\r\n");
}

QString selectSql(const QStringList &columns, const QString &table, const QString &where)
{
    // All three parts are filled in by one arg call, so a percent sign inside one is not taken for
    // a placeholder. They become SQL text as they stand; values belong in bound parameters such as
    // :h.
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns.join(QStringLiteral(", ")), table, where);
}

QString incidentSql()
{
    return selectSql(SubmissionIncidentColumns(), QStringLiteral("Mederr"), PendingIncidentCondition()) +
           QStringLiteral(" ORDER BY IncidenceNo");
}

qint64 countOf(Database &db, const QString &table, const QString &where, int hospitalNo)
{
    Query q(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where));
    q.bind(QStringLiteral(":h"), hospitalNo);
    return q.next() ? q.integer(0) : 0;
}

// Appends the rows of a query; returns the first column of each row.
void appendRows(QByteArray &out, Query &q, QVector<qint64> &keys, const SubmissionObserver &observer,
                const QString &what, qint64 &done, qint64 total)
{
    const QVector<Kind> kinds = columnKinds(q);
    while (q.next()) {
        // The first selected column must be the table's key, since MarkSubmitted finds the rows by
        // it.
        keys << q.integer(0);
        appendRow(out, q, kinds);
        // done belongs to the caller and runs on across calls, so two queries can share one total.
        if (++done % kProgressEvery == 0)
            observer.step(what, done, total);
    }
}

} // namespace

// The parentheses keep the OR from escaping the other tests. A null AllowSubmit or Incomplete
// fails its comparison, so such an incident is held back, whereas a null Submitted counts as
// pending. The caller must bind :h.
QString PendingIncidentCondition()
{
    return QStringLiteral("(Submitted = 0 OR Submitted IS NULL) AND AllowSubmit = 1 AND Incomplete = 0 AND HospitalNo = :h");
}

QStringList SubmissionHospitalColumns() { return {"BedSize", "HospitalType", "Province", "WebId"}; }

QStringList SubmissionIncidentColumns() { return IncidentFormFieldOrder(); }

QStringList SubmissionAnalysisColumns() { return AqDataFieldOrder(); }

// 0 from cp1252Byte means "no such character" except for NUL itself, hence the second test.
bool IsWindows1252Representable(char32_t codePoint) { return cp1252Byte(codePoint) != 0 || codePoint == 0; }

// Gives one byte per character and leaves tabs alone, unlike appendText. A surrogate pair becomes
// a single "?", and an unpaired surrogate also ends as "?".
QByteArray EncodeWindows1252(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            out.append(char(c.unicode()));
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append('?'); // beyond the basic plane: never in the code page
            ++i;
        } else {
            appendCodePoint(out, c.unicode());
        }
    }
    return out;
}

QVector<SubmissionHospital> SubmissionHospitals(Database &db)
{
    QVector<SubmissionHospital> list;
    Query q(db, QStringLiteral("SELECT Name, HospitalNo, WebId FROM Hospital ORDER BY %1").arg(sql::OrderIgnoringCase(QStringLiteral("Name"))));
    while (q.next())
        list << SubmissionHospital{q.text(0), int(q.integer(1)), int(q.integer(1)), q.text(2)};
    // A sole hospital selects its rows by HospitalNo 0 while keeping its own number for the
    // Hospital section. With two or more, both numbers are the same.
    if (list.size() == 1)
        list[0].selectNo = 0;
    return list;
}

SubmissionContent BuildSubmission(Database &db, const SubmissionHospital &hospital, const SubmissionObserver &observer)
{
    SubmissionContent c;
    QByteArray &out = c.bytes;
    // Every section in one snapshot, so the analysis rows are those of
    // exactly the incidents read.
    ReadSnapshot snapshot(db);

    appendHeader(out, "Hospital");
    {
        Query q(db, selectSql(SubmissionHospitalColumns(), QStringLiteral("Hospital"), QStringLiteral("HospitalNo = :h")));
        q.bind(QStringLiteral(":h"), hospital.hospitalNo);
        if (q.next())
            appendRow(out, q, columnKinds(q));
    }

    const QString incidents = QStringLiteral("incidents");
    // Rows are chosen by selectNo, not by the hospitalNo used for the section above; the two
    // differ when there is only one hospital.
    const qint64 incidentTotal = countOf(db, QStringLiteral("Mederr"), PendingIncidentCondition(), hospital.selectNo);
    if (incidentTotal > 0) {
        observer.say(QStringLiteral("Exporting medication errors..."));
        appendHeader(out, "Mederr");
        c.incidentSection = true;
        Query q(db, incidentSql());
        q.bind(QStringLiteral(":h"), hospital.selectNo);
        qint64 done = 0;
        appendRows(out, q, c.incidents, observer, incidents, done, incidentTotal);
        // appendRows reports only at multiples of kProgressEvery, so this step brings the display
        // to the full count: with 600 rows it has shown 250 and 500.
        observer.step(incidents, done, incidentTotal);
    }

    const QString analyses = QStringLiteral("analysis rows");
    // The analysis rows of a pending incident go out whatever their own DateSubmitted says; only
    // the loose rows are tested for it.
    const QString ofIncidents = QStringLiteral("IncidenceNo IN (SELECT IncidenceNo FROM Mederr WHERE %1)")
                                    .arg(PendingIncidentCondition());
    // Counted in the same snapshot as they are read.
    const qint64 looseTotal = countOf(db, QStringLiteral("AQData"), QLatin1String(kPendingDisassociated), hospital.selectNo);
    // Both analysis queries count towards one total: 5 rows of incidents and 2 loose ones make 7,
    // with done running to 5 and then on to 7.
    const qint64 analysisTotal =
        (c.incidentSection ? countOf(db, QStringLiteral("AQData"), ofIncidents, hospital.selectNo) : 0) + looseTotal;
    qint64 done = 0;
    if (c.incidentSection) {
        observer.say(QStringLiteral("Exporting analysis data ..."));
        appendHeader(out, "AQData");
        c.analysisSection = true;
        Query q(db, selectSql(SubmissionAnalysisColumns(), QStringLiteral("AQData"), ofIncidents) +
                        QStringLiteral(" ORDER BY ID"));
        q.bind(QStringLiteral(":h"), hospital.selectNo);
        appendRows(out, q, c.analyses, observer, analyses, done, analysisTotal);
    }
    if (looseTotal > 0) {
        Query q(db, selectSql(SubmissionAnalysisColumns(), QStringLiteral("AQData"), QLatin1String(kPendingDisassociated)) +
                        QStringLiteral(" ORDER BY ID"));
        q.bind(QStringLiteral(":h"), hospital.selectNo);
        observer.say(QStringLiteral("Exporting disassociated analysis data..."));
        // Loose rows continue the AQData section begun above; the header is written here only when
        // there were no pending incidents.
        if (!c.analysisSection)
            appendHeader(out, "AQData");
        c.analysisSection = true;
        appendRows(out, q, c.analyses, observer, analyses, done, analysisTotal);
    }
    if (c.analysisSection)
        observer.step(analyses, done, analysisTotal);
    return c;
}

void MarkSubmitted(Database &db, const SubmissionContent &content, const QDateTime &when, const SubmissionObserver &observer)
{
    const qint64 total = content.incidents.size() + content.analyses.size();
    const QString what = QStringLiteral("records marked");
    qint64 done = 0;
    // Both tables are updated in one transaction, so a failure part way does not leave incidents
    // marked without their analysis rows. Rows are found by the collected keys, not by the pending
    // condition, so an incident that became pending after the export is not marked unsent.
    Transaction tx(db);
    {
        Query q(db, QStringLiteral("UPDATE Mederr SET Submitted = 1, DateSubmitted = :d WHERE IncidenceNo = :n"));
        for (const qint64 n : content.incidents) {
            q.reset();
            q.bind(QStringLiteral(":d"), when);
            q.bind(QStringLiteral(":n"), n);
            q.exec();
            if (++done % kProgressEvery == 0)
                observer.step(what, done, total);
        }
    }
    {
        Query q(db, QStringLiteral("UPDATE AQData SET DateSubmitted = :d WHERE ID = :id"));
        for (const qint64 id : content.analyses) {
            q.reset();
            q.bind(QStringLiteral(":d"), when);
            q.bind(QStringLiteral(":id"), id);
            q.exec();
            if (++done % kProgressEvery == 0)
                observer.step(what, done, total);
        }
    }
    tx.commit();
    observer.step(what, done, total);
}

QString SubmissionFileName(const QString &folder, const std::function<QDateTime()> &clock)
{
    const QDir dir(folder);
    // Names are accurate to the second, so a taken name is retried until the clock moves on; a
    // clock that stands still would keep the loop going. The name is not reserved here:
    // writeLocalFile opens with NewOnly and fails if the file has appeared meanwhile.
    for (;;) {
        const QString path = dir.filePath(clock().toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral(".csv"));
        if (!QFileInfo::exists(path))
            return path;
        QThread::msleep(20);
    }
}

QString SubmissionUploadName()
{
    // Id128 gives 32 hex digits without braces or dashes, so the name tells nothing about the
    // hospital or the time.
    return QString::fromLatin1(QUuid::createUuid().toByteArray(QUuid::Id128)).toUpper() + QStringLiteral(".csv");
}

QString CheckSubmissionColumns(Database &db)
{
    const QStringList expected = SubmissionIncidentColumns();
    auto wrong = [](int i) { return QStringLiteral("****Field %1 of qrySubmitMedErr is wrong****").arg(i); };
    // Existence is checked before the query is built, so a missing column is reported by its
    // index, counted from 0, rather than as an SQL error.
    for (int i = 0; i < expected.size(); ++i)
        if (!db.columnExists(QStringLiteral("Mederr"), expected.at(i)))
            return wrong(i);
    Query q(db, incidentSql());
    for (int i = 0; i < expected.size(); ++i)
        if (i >= q.columnCount() || q.columnName(i).compare(expected.at(i), Qt::CaseInsensitive) != 0)
            return wrong(i);
    // Reports the first position where the lists part: 60 columns give field 60, the first one
    // lacking, and 70 give field 67, the first one too many.
    if (expected.size() != 67)
        return wrong(qMin(int(expected.size()), 67));
    return {};
}

} // namespace tolvane
