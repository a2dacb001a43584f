#pragma once
// One press of "Submit": for each hospital, build its submission file,
// write it beside the program, upload it to VELM (or, on the test database,
// pretend it was accepted), mark exactly the rows it held once the server
// confirmed the import, and delete the local file in every case.
//
// Only one copy submits on a database at a time (the submission claim). A
// file goes out only after the open submission record names it and its rows
// (SubmissionRecord.h); a press that finds a record left open by an earlier
// run removes that run's local file and asks the user whether to send its
// rows again or mark them as sent, before anything else is sent.
//
// Everything a user should see goes to the observer's message area; the
// detailed reason of an upload failure is kept out of it on purpose (the
// user sees "Data submission failed, no records received.").

#include "exchange/core/SubmissionFile.h"
#include "exchange/core/SubmissionRecord.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace tolvane {

class Database;

extern const char *const kSubmissionFailedText;   // "Data submission failed, no records received."
extern const char *const kImportedSuccessfully;   // the server's acceptance text
// Shown instead of the failure text when the whole file went out and no
// answer came: the server may hold the records.
extern const char *const kSubmissionUnconfirmedText;

struct SubmissionRunObserver : SubmissionObserver {
    // Empties the message area.
    std::function<void()> clear;
};

struct SubmissionSettings {
    bool testDatabase = false;
    QString folder;                     // where the local file is written
    std::function<QDateTime()> clock;   // local time; the system clock when empty
    int timeoutMs = 0;                  // upload time-out; 0 keeps the setting's
    QString userName;                   // who submits: named by the claim and the record
    int claimStaleSeconds = 120;        // a claim not refreshed for this long is taken over
};

// What one pass did, for callers and tests.
struct SubmissionOutcome {
    QString hospital;
    enum Result {
        NoRecords,
        Accepted,
        TestMarked,
        NotAccepted,   // the server answered without accepting: the record is closed
        Failed,        // the file did not reach the server: the record is closed
        Unconfirmed,   // the whole file went out but no answer came: the record stays open
        MarkingFailed, // accepted, but the rows could not be marked: the record stays open
        Busy,          // another copy is submitting: nothing was done
        Deferred,      // an interrupted submission awaits the user's answer: nothing was sent
    } result = NoRecords;
    int incidents = 0;
    int analyses = 0;
    QString localFile;
    QString uploadName;
    QString failure; // the detailed reason of a failure (not shown in the area)
};

// Runs steps for every hospital and returns what each pass did. When the
// press stops before the passes (Busy, Deferred) the one outcome says why.
// A marking failure leaves the rows pending and, after an upload, the
// record open, so that the next press asks about them.
QVector<SubmissionOutcome> RunSubmission(Database &db, const SubmissionSettings &settings,
                                         const SubmissionRunObserver &observer);

// The main window's questions before the dialog opens.
extern const char *const kIdentifyingInformationQuestion;
// The Web ID registration page on the configured VELM web server.
QString WebIdRegistrationAddress();
// The notice shown when the hospital has no Web ID.
QString WebIdNoticeText();

// True when the reply, its pieces put back together, holds the acceptance
// text: where the network cut the reply does not matter.
bool ReplyAccepted(const QStringList &pieces);

// The question asked about a record left open: "A submission of N
// incidents on <date> was interrupted after the file was sent; VELM may
// already hold them…" with what each answer does.
QString InterruptedSubmissionText(const OpenSubmission &record);
// What the second copy is told while another submits.
QString SubmittingElsewhereText(const SubmissionHolder &holder);

} // namespace tolvane
