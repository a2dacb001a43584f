#pragma once
// One press of "Submit": for each hospital, build its submission file,
// write it beside the program, upload it to VELM (or, on the test database,
// pretend it was accepted), mark exactly the rows it held once the server
// confirmed the import, and delete the local file in every case.
//
// Everything a user should see goes to the observer's message area; the
// detailed reason of an upload failure is kept out of it on purpose (the
// user sees "Data submission failed, no records received.").

#include "exchange/core/SubmissionFile.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace tolvane {

class Database;

extern const char *const kSubmissionFailedText;   // "Data submission failed, no records received."
extern const char *const kImportedSuccessfully;   // the server's acceptance text

struct SubmissionRunObserver : SubmissionObserver {
    // Empties the message area.
    std::function<void()> clear;
};

struct SubmissionSettings {
    bool testDatabase = false;
    QString folder;                     // where the local file is written
    std::function<QDateTime()> clock;   // local time; the system clock when empty
    int timeoutMs = 0;                  // upload time-out; 0 keeps the setting's
};

// What one pass did, for callers and tests.
struct SubmissionOutcome {
    QString hospital;
    enum Result { NoRecords, Accepted, TestMarked, NotAccepted, Failed, MarkingFailed } result = NoRecords;
    int incidents = 0;
    int analyses = 0;
    QString localFile;
    QString uploadName;
    QString failure; // the detailed reason of a failure (not shown in the area)
};

// Runs steps for every hospital and returns what each pass did. A marking
// failure goes to HandleDatabaseError and leaves the rows pending.
QVector<SubmissionOutcome> RunSubmission(Database &db, const SubmissionSettings &settings,
                                         const SubmissionRunObserver &observer);

// The main window's questions before the dialog opens.
extern const char *const kIdentifyingInformationQuestion;
// The Web ID registration page on the configured VELM web server.
QString WebIdRegistrationAddress();
// The notice shown when the hospital has no Web ID.
QString WebIdNoticeText();

// True when one of the reply's pieces holds the acceptance text.
bool ReplyAccepted(const QStringList &pieces);

} // namespace tolvane
