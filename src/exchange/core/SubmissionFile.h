#pragma once
// The submission file sent to VELM (format version 4) and the rows it
// carries.
//
// A file holds up to three sections, each opened by a header line naming
// the section with the format version: "[Hospital4]" with the hospital's
// row, "[Mederr4]" with the pending incidents, "[AQData4]" with the analysis
// rows of those incidents followed by the pending analysis rows that belong
// to no incident. Values are written in the submission mode of
// RecordToLine; the bytes are Windows-1252 (the peer reads that code page),
// a character it cannot represent becomes "?"; every line ends with CR LF.
//
// Patient number, names, the analyzer's "other" texts and the other columns
// that stay at the hospital are never selected, so they cannot leak.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <functional>

namespace tolvane {

class Database;

constexpr int kSubmissionFormatVersion = 4;

// Columns of each section, in file order.
QStringList SubmissionHospitalColumns(); // 4
QStringList SubmissionIncidentColumns(); // 67
QStringList SubmissionAnalysisColumns(); // 97

// The condition of an incident waiting to be submitted (not yet submitted,
// allowed, complete) of the hospital bound as ":h". The pending index
// (Mederr_indPending) answers it without reading the incidents.
QString PendingIncidentCondition();

// Windows-1252 bytes of a text; unrepresentable characters become "?".
QByteArray EncodeWindows1252(QStringView text);
bool IsWindows1252Representable(char32_t codePoint);

// The hospital a submission pass is for.
struct SubmissionHospital {
    QString name;
    int hospitalNo = 0;  // the hospital row's own number (its section)
    int selectNo = 0;    // the number pending rows are selected by
    QString webId;
};

// The hospitals in the hospital table's order (by name). With a single
// hospital row the pass selects hospital number 0, which every row of this
// edition carries; with several, each pass selects its own hospital's rows.
QVector<SubmissionHospital> SubmissionHospitals(Database &db);

// What a pass reports while it works: a message for the message area, and
// progress of a long step (rows done of a total).
struct SubmissionObserver {
    std::function<void(const QString &)> message;
    std::function<void(const QString &what, qint64 done, qint64 total)> progress;
    void say(const QString &text) const
    {
        if (message)
            message(text);
    }
    void step(const QString &what, qint64 done, qint64 total) const
    {
        if (progress)
            progress(what, done, total);
    }
};

// The content of one hospital's file and the rows it holds.
struct SubmissionContent {
    QByteArray bytes;
    QVector<qint64> incidents; // IncidenceNo of every incident line
    QVector<qint64> analyses;  // ID of every analysis line
    bool incidentSection = false;
    bool analysisSection = false;
    // The hospital section alone is never sent.
    bool hasRecords() const { return incidentSection || analysisSection; }
};

// Reads the pending rows of a hospital in one consistent snapshot and builds
// the file content. Adds the messages "Exporting medication errors...",
// "Exporting analysis data ..." and "Exporting disassociated analysis
// data..." as the sections start.
SubmissionContent BuildSubmission(Database &db, const SubmissionHospital &hospital,
                                  const SubmissionObserver &observer = {});

// Marks exactly the given rows as submitted at the given time, in one
// transaction: incidents get Submitted and DateSubmitted, analysis rows
// DateSubmitted. A failure rolls everything back and propagates.
void MarkSubmitted(Database &db, const SubmissionContent &content, const QDateTime &when,
                   const SubmissionObserver &observer = {});

// The name of the local file: the clock's local time as "yyyyMMddhhmmss.csv"
// in the folder, taken again from the clock while a file of that name exists.
QString SubmissionFileName(const QString &folder, const std::function<QDateTime()> &clock);

// The name the file is uploaded under: 32 upper-case hexadecimal digits of
// a fresh GUID and ".csv".
QString SubmissionUploadName();

// The check made when the dialog opens: the incident columns the pass reads
// must be the 67 of the file, in order. Returns an empty text when they are,
// else "****Field <n> of qrySubmitMedErr is wrong****".
QString CheckSubmissionColumns(Database &db);

} // namespace tolvane
