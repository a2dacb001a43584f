// The submission file for 10,000 pending incidents with their analyses,
// beside the bare engine reading the same rows. The pending set is made
// inside a transaction that is rolled back, so the database is unchanged.

#include "BareEngine.h"
#include "BenchUtil.h"

#include "data/Database.h"
#include "exchange/core/IdentifierScan.h"
#include "exchange/core/SubmissionFile.h"

#include <sqlcipher/sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace tolvane::bench {

namespace {

// The condition that makes an incident pending here: allowed for submission, complete, of hospital
// 0, and with Submitted either 0 or NULL. The OR keeps its own parentheses because the text is
// pasted in front of further AND terms. The set-up, the engine's reads and the identifier scan all
// use this one text, so they work on the same rows.
const char *const kPending = "(Submitted = 0 OR Submitted IS NULL) AND AllowSubmit = 1 AND Incomplete = 0 AND HospitalNo = 0";

// A "VmHWM" or "VmRSS" figure of /proc/self/status, in MB; -1 when unknown.
double statusMb(const char *key)
{
    // This file exists on Linux only; where it cannot be opened the figure is -1, and the timings
    // are not affected.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // MultilineOption lets ^ match at the start of each line instead of only at the start of the
    // whole text. For VmRSS a line "VmRSS: 20480 kB" captures 20480, which the division below
    // turns into 20 MB.
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QLatin1String(key)),
                                  QRegularExpression::MultilineOption);
    const auto m = line.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toDouble() / 1024.0 : -1;
}

// Makes the peak resident memory start again from the present (Linux).
void resetPeakMemory()
{
    // Writing 5 to clear_refs sets the kernel's high-water mark, VmHWM, back to the current
    // resident size. Where the file cannot be opened nothing is reset, and a VmHWM read later
    // would cover the process's whole life.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace

void BenchSubmissionFile(Database &db, const QString &folder)
{
    Transaction tx(db); // never committed
    // Leaves at most 10,000 incidents pending by marking the others as submitted. The ones kept
    // have the lowest IncidenceNo: with 12,000 pending, the last 2,000 are marked. Both %1 places
    // are filled by the single arg call.
    db.execBatch(QStringLiteral("UPDATE Mederr SET Submitted = 1 WHERE %1 AND IncidenceNo NOT IN "
                                "(SELECT IncidenceNo FROM Mederr WHERE %1 ORDER BY IncidenceNo LIMIT 10000)")
                     .arg(QLatin1String(kPending)));
    const SubmissionHospital hospital{QStringLiteral("Bench"), 0, 0, QString()};
    const QString path = QDir(folder).filePath(QStringLiteral("submission-bench.csv"));
    const QString ofPending = QStringLiteral("IncidenceNo IN (SELECT IncidenceNo FROM Mederr WHERE %1)").arg(QLatin1String(kPending));
    // The reads the engine's side makes: the hospital row, the pending incidents, the analyses of
    // those incidents, and the unsent analyses that belong to no incident. Their column lists come
    // from the submission code itself, so a column added there is read here too.
    const QStringList engineSql{
        QStringLiteral("SELECT BedSize, HospitalType, Province, WebId FROM Hospital WHERE HospitalNo = 0"),
        QStringLiteral("SELECT %1 FROM Mederr WHERE %2 ORDER BY IncidenceNo").arg(SubmissionIncidentColumns().join(", "), QLatin1String(kPending)),
        QStringLiteral("SELECT %1 FROM AQData WHERE %2 ORDER BY ID").arg(SubmissionAnalysisColumns().join(", "), ofPending),
        QStringLiteral("SELECT %1 FROM AQData WHERE IncidenceNo IS NULL AND DateSubmitted IS NULL AND HospitalNo = 0 ORDER BY ID")
            .arg(SubmissionAnalysisColumns().join(", ")),
    };
    // Memory while one file is built and written: the peak beside what the
    // process held before (measured before the timed runs, whose freed
    // memory the process would keep).
    const double before = statusMb("VmRSS");
    // Must come after VmRSS is read and directly before the build, so that the later VmHWM covers
    // this one file and not the peak of earlier work.
    resetPeakMemory();
    {
        const SubmissionContent c = BuildSubmission(db, hospital);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(c.bytes) != c.bytes.size())
            throw std::runtime_error("cannot write the benchmark's submission file");
    }
    // The content has been freed by the end of the block above, but VmHWM keeps the highest value
    // reached, so it still shows the build.
    const double peak = statusMb("VmHWM");
    // Set again by each run of the project's side; the values of the last run are the ones printed
    // at the end.
    qint64 incidents = 0, analyses = 0, bytes = 0;
    const PairMs t = medianPairMs(
        [&] {
            const SubmissionContent c = BuildSubmission(db, hospital);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(c.bytes) != c.bytes.size())
                throw std::runtime_error("cannot write the benchmark's submission file");
            // Closing inside the timed part makes the time include flushing what QFile still holds
            // in its buffer.
            f.close();
            incidents = c.incidents.size();
            analyses = c.analyses.size();
            bytes = c.bytes.size();
        },
        [&] {
            for (const auto &sql : engineSql)
                rawRun(db.handle(), {sql, {}});
        });
    // The rollback covers the database only, so the file written beside it has to be removed here.
    QFile::remove(path);
    report("submission_file", t.project, t.engine);

    // Marking the rows sent, beside the bare engine running the same
    // updates (the rows are marked again at every run; all of it is rolled
    // back with the rest).
    const SubmissionContent sent = BuildSubmission(db, hospital);
    const QDateTime when = QDateTime::currentDateTime();
    const QByteArray whenText = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    // The list of rows in "sent" is built once, before any marking. Marked rows have Submitted = 1
    // and no longer match kPending, so a list made anew for each run would not hold the same rows.
    const PairMs marked = medianPairMs([&] { MarkSubmitted(db, sent, when); },
                                       [&] {
                                           sqlite3 *h = db.handle();
                                           // A savepoint can be opened inside the transaction that
                                           // is already running, where a plain BEGIN would fail.
                                           sqlite3_exec(h, "SAVEPOINT bench_mark", nullptr, nullptr, nullptr);
                                           sqlite3_stmt *m = nullptr, *a = nullptr;
                                           sqlite3_prepare_v2(h, "UPDATE Mederr SET Submitted = 1, DateSubmitted = ? WHERE IncidenceNo = ?", -1, &m, nullptr);
                                           sqlite3_prepare_v2(h, "UPDATE AQData SET DateSubmitted = ? WHERE ID = ?", -1, &a, nullptr);
                                           // A statement that has been stepped must be reset
                                           // before new values can be bound to it. SQLITE_STATIC
                                           // makes SQLite use the text without copying it, which
                                           // holds because whenText outlives both statements.
                                           auto run = [&](sqlite3_stmt *st, const QVector<qint64> &keys) {
                                               for (const qint64 k : keys) {
                                                   sqlite3_reset(st);
                                                   sqlite3_bind_text(st, 1, whenText.constData(), int(whenText.size()), SQLITE_STATIC);
                                                   sqlite3_bind_int64(st, 2, k);
                                                   sqlite3_step(st);
                                               }
                                           };
                                           run(m, sent.incidents);
                                           run(a, sent.analyses);
                                           sqlite3_finalize(m);
                                           sqlite3_finalize(a);
                                           // RELEASE keeps the updates as part of the outer
                                           // transaction, so they still disappear when that one is
                                           // rolled back.
                                           sqlite3_exec(h, "RELEASE bench_mark", nullptr, nullptr, nullptr);
                                       });
    report("submission_marking", marked.project, marked.engine);
    std::printf("(submission file: %lld incidents, %lld analysis rows, %lld bytes; resident memory %.1f MB before, "
                "peak %.1f MB while building and writing)\n",
                incidents, analyses, bytes, before, peak);
    std::fflush(stdout);
}

void BenchIdentifierScan(Database &db)
{
    // Every pending incident, as the Submit command looks through them.
    const QString sql = QStringLiteral("SELECT PatientNo, LastName, FirstName, Birthdate, %1 FROM Mederr WHERE %2 ORDER BY IncidenceNo")
                            .arg(SubmissionIncidentColumns().join(", "), QLatin1String(kPending));
    qint64 pending = 0, findings = 0;
    const PairMs t = medianPairMs(
        [&] {
            pending = 0;
            // The scan's second argument is hospital 0, as in kPending. The callback keeps the
            // latest progress count, which is printed as the number of pending incidents, and the
            // size of the returned list gives the findings.
            findings = ScanPendingIncidents(db, 0, [&](qint64 done, qint64) {
                           pending = done;
                           return true;
                       }).size();
        },
        [&] { rawRun(db.handle(), {sql, {}}); });
    report("identifier_scan", t.project, t.engine);
    std::printf("(identifier scan: %lld pending incidents, %lld findings)\n", pending, findings);
    std::fflush(stdout);
}

} // namespace tolvane::bench
