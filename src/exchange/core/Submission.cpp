#include "exchange/core/Submission.h"
#include "data/FileErrors.h"

#include "data/Database.h"
#include "data/UGlobal.h"
#include "exchange/core/HttpUtil.h"

#include <cerrno>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

namespace tolvane {

const char *const kSubmissionFailedText = "Data submission failed, no records received.";
const char *const kImportedSuccessfully = "imported successfully";
const char *const kSubmissionUnconfirmedText =
    "Data submission failed: the file was sent, but no answer came from VELM, which may hold the records. The next "
    "Submit asks whether to send them again or to mark them as submitted.";

const char *const kIdentifyingInformationQuestion =
    "Are you sure that all patient identifying information has been removed from free text fields?\r\n"
    "Click \"Yes\" to continue or \"No\" to Abort.";

QString WebIdRegistrationAddress()
{
    const HostAndPort velm = VelmHost();
    QString address = QStringLiteral("https://") + velm.host;
    if (velm.port > 0 && velm.port != 443)
        address += QLatin1Char(':') + QString::number(velm.port);
    return address + QStringLiteral("/regwebid.htm");
}

QString WebIdNoticeText()
{
    return QStringLiteral("You have not entered a Web access ID via the Mainenance|Hospital Information section from the "
                          "menu. If you do not register and enter a Web ID, you will not be able to access your records "
                          "from the VELM web site. To register a Web ID, please visit ") +
           WebIdRegistrationAddress() + QStringLiteral(". To continue to submit records without a Web ID, click OK.");
}

bool ReplyAccepted(const QStringList &pieces)
{
    // The network hands the reply over in pieces wherever it happens to cut
    // it; the acceptance is read from the reply as a whole.
    return pieces.join(QString()).contains(QLatin1String(kImportedSuccessfully), Qt::CaseSensitive);
}

QString InterruptedSubmissionText(const OpenSubmission &record)
{
    const QLocale locale;
    QString text = QStringLiteral("A submission of %1 incidents on %2 was interrupted after the file was sent; VELM may "
                                  "already hold them")
                       .arg(record.incidents.size())
                       .arg(locale.toString(record.started, QLocale::ShortFormat));
    if (!record.analyses.isEmpty())
        text += QStringLiteral(", together with %1 analysis records").arg(record.analyses.size());
    text += QStringLiteral(
        ".\r\n\r\nClick \"Yes\" to send them again (VELM then holds twice whatever it had already received), "
        "\"No\" to mark them as submitted without sending them, or \"Cancel\" to decide later; nothing is sent "
        "until you decide.");
    return text;
}

QString SubmittingElsewhereText(const SubmissionHolder &holder)
{
    const QLocale locale;
    return QStringLiteral("Another copy of Tolvane is submitting to VELM from this database: user %1 on computer %2, "
                          "since %3. Please try again when it has finished.")
        .arg(holder.user.isEmpty() ? QStringLiteral("(unknown)") : holder.user,
             holder.host.isEmpty() ? QStringLiteral("(unknown)") : holder.host,
             locale.toString(holder.since, QLocale::ShortFormat));
}

namespace {

QString failureText(const std::exception &e)
{
    if (auto *app = dynamic_cast<const AppError *>(&e))
        return app->message();
    if (auto *dbe = dynamic_cast<const DbError *>(&e))
        return dbe->message();
    return QString::fromUtf8(e.what());
}

// The file holds birth dates, ages and free text: only its owner may read it.
void writeLocalFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw AppError(QStringLiteral("Cannot create the file %1: %2").arg(path, f.errorString()));
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        const QString why = WriteFailureReason(f, errno);
        f.close();
        f.remove();
        throw AppError(QStringLiteral("Cannot write the file %1: %2").arg(path, why));
    }
    f.close();
}

// A database error met after the server accepted the file: the rows could
// not be marked. The record stays open, so the next Submit asks about them;
// the user is told so rather than that nothing was saved.
void reportMarkingFailure(const DbError &e, const SubmissionRunObserver &observer)
{
    if ((e.isConnectionClass() || e.kind() == DbErrorKind::Replaced) && LostConnection())
        return;
    const QString text =
        QStringLiteral("VELM accepted the file, but the records could not be marked as submitted (%1). They are kept "
                       "as an interrupted submission: the next Submit asks whether to mark them as submitted or to "
                       "send them again.")
            .arg(e.message().trimmed());
    observer.say(text);
    ShowError(text);
}

// Deals with the records earlier runs left open: removes their local files
// and, for a file that was to be uploaded, asks the user. Returns false when
// the press must stop (the user postponed the answer).
bool settleInterruptedSubmissions(Database &db, const SubmissionRunObserver &observer)
{
    const QLocale locale;
    for (const OpenSubmission &record : OpenSubmissions(db)) {
        if (!record.localFile.isEmpty() && QFileInfo::exists(record.localFile))
            QFile::remove(record.localFile);
        const QString when = locale.toString(record.started, QLocale::ShortFormat);
        if (record.uploadName.isEmpty() || (record.incidents.isEmpty() && record.analyses.isEmpty())) {
            // Nothing was to be uploaded (the test database): the rows are
            // still pending and go out with this press.
            CloseSubmission(db, record.id);
            continue;
        }
        switch (ShowMessageBox(InterruptedSubmissionText(record), MsgIcon::Question, MsgYes | MsgNo | MsgCancel, MsgCancel)) {
        case MsgYes:
            CloseSubmission(db, record.id);
            observer.say(QStringLiteral("The records of the interrupted submission of %1 are sent again.").arg(when));
            break;
        case MsgNo:
            MarkSubmittedAndClose(db, record, record.started);
            observer.say(QStringLiteral("The records of the interrupted submission of %1 are marked as submitted.").arg(when));
            break;
        default:
            observer.say(QStringLiteral("Nothing was sent: the interrupted submission of %1 waits for your answer.").arg(when));
            return false;
        }
    }
    return true;
}

// Steps 8 to 11 for one hospital whose content has records.
void sendAndMark(Database &db, const SubmissionSettings &settings, const SubmissionRunObserver &observer,
                 const SubmissionHospital &hospital, const SubmissionContent &content, SubmissionOutcome &outcome)
{
    auto clock = settings.clock ? settings.clock : [] { return QDateTime::currentDateTime(); };
    auto failed = [&](const QString &why) {
        outcome.result = SubmissionOutcome::Failed;
        outcome.failure = why;
        if (observer.clear)
            observer.clear();
        observer.say(QLatin1String(kSubmissionFailedText));
    };

    // The record names the local file and the rows before either exists
    // outside the database, so that whatever ends the run leaves nothing
    // that the next Submit does not know about.
    qint64 record = 0;
    try {
        outcome.localFile = SubmissionFileName(settings.folder, clock);
        if (!settings.testDatabase)
            outcome.uploadName = SubmissionUploadName();
        record = RecordSubmission(db, hospital.selectNo, content, outcome.uploadName, outcome.localFile, clock(),
                                  settings.userName);
    } catch (const DbError &e) {
        failed(e.message());
        HandleDatabaseError(e);
        return;
    }

    bool accepted = false;
    bool mayHaveArrived = false; // the whole file went out and no answer came back
    try {
        writeLocalFile(outcome.localFile, content.bytes);
        if (settings.testDatabase) {
            observer.say(QStringLiteral("Test submission for - ") + hospital.name + QStringLiteral("\r\n"));
            accepted = true;
            outcome.result = SubmissionOutcome::TestMarked;
        } else {
            QStringList reply;
            TTolvaneHttp http(db);
            if (settings.timeoutMs > 0)
                http.SetTimeout(settings.timeoutMs);
            const QString what = QStringLiteral("bytes sent");
            http.OnUploadProgress = [&observer, what](qint64 sent, qint64 total) { observer.step(what, sent, total); };
            try {
                http.SetActive(true);
                http.SetConnected(true);
                http.Upload(outcome.localFile, outcome.uploadName, false, reply);
            } catch (...) {
                mayHaveArrived = http.SentWithoutReply();
                throw;
            }
            for (const auto &piece : reply)
                observer.say(piece);
            accepted = ReplyAccepted(reply);
            outcome.result = accepted ? SubmissionOutcome::Accepted : SubmissionOutcome::NotAccepted;
        }
    } catch (const std::exception &e) {
        if (mayHaveArrived) {
            // Not "no records received": VELM may well hold them. The record
            // stays open, so that they are not sent again unasked.
            outcome.result = SubmissionOutcome::Unconfirmed;
            outcome.failure = failureText(e);
            if (observer.clear)
                observer.clear();
            observer.say(QLatin1String(kSubmissionUnconfirmedText));
        } else {
            failed(failureText(e));
        }
    }

    // The file has done its work once the upload has ended. It goes before
    // the record is closed, so that a run ending anywhere leaves no file
    // that an open record does not name.
    QFile::remove(outcome.localFile);

    if (accepted) {
        try {
            observer.say(QStringLiteral("Marking records as submitted..."));
            MarkSubmittedAndClose(db, record, content, clock(), observer);
            observer.say(QStringLiteral("FINISHED"));
        } catch (const DbError &e) {
            outcome.result = SubmissionOutcome::MarkingFailed;
            outcome.failure = e.message();
            if (settings.testDatabase)
                HandleDatabaseError(e); // nothing left the machine: the rows simply stay pending
            else
                reportMarkingFailure(e, observer);
        }
    } else if (outcome.result != SubmissionOutcome::Unconfirmed) {
        // Refused, or never reached the server: the rows stay pending and
        // go out with the next Submit.
        try {
            CloseSubmission(db, record);
        } catch (const DbError &e) {
            HandleDatabaseError(e);
        }
    }
}

} // namespace

QVector<SubmissionOutcome> RunSubmission(Database &db, const SubmissionSettings &settings,
                                         const SubmissionRunObserver &observer)
{
    if (observer.clear)
        observer.clear();
    QVector<SubmissionOutcome> outcomes;

    SubmissionClaim claim(db, settings.userName, settings.claimStaleSeconds);
    SubmissionHolder holder;
    if (!claim.Acquire(&holder)) {
        const QString text = SubmittingElsewhereText(holder);
        observer.say(text);
        ShowWarning(text);
        SubmissionOutcome busy;
        busy.result = SubmissionOutcome::Busy;
        busy.failure = text;
        return {busy};
    }
    // The claim stays fresh while the press runs: the upload's wait and the
    // message area's repaints let the timer fire. A heartbeat that fails is
    // tried again at the next beat; the claim goes stale only after several.
    QTimer heartbeat;
    heartbeat.setInterval(claim.heartbeatIntervalMs());
    QObject::connect(&heartbeat, &QTimer::timeout, &heartbeat, [&claim] {
        try {
            claim.Heartbeat();
        } catch (const DbError &) {
        }
    });
    heartbeat.start();

    if (!settleInterruptedSubmissions(db, observer)) {
        SubmissionOutcome deferred;
        deferred.result = SubmissionOutcome::Deferred;
        return {deferred};
    }

    const QVector<SubmissionHospital> hospitals = SubmissionHospitals(db);
    if (hospitals.isEmpty())
        observer.say(QStringLiteral("There is no hospital to submit for. Enter the hospital information first."));
    for (const SubmissionHospital &hospital : hospitals) {
        SubmissionOutcome outcome;
        outcome.hospital = hospital.name;
        const SubmissionContent content = BuildSubmission(db, hospital, observer);
        outcome.incidents = content.incidents.size();
        outcome.analyses = content.analyses.size();
        if (!content.hasRecords()) {
            observer.say(QStringLiteral("There are no new records to submit for ") + hospital.name + QStringLiteral("\r\n\r\n"));
            outcomes << outcome;
            continue;
        }
        sendAndMark(db, settings, observer, hospital, content, outcome);
        outcomes << outcome;
    }
    return outcomes;
}

} // namespace tolvane
