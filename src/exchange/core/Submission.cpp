#include "exchange/core/Submission.h"
#include "data/FileErrors.h"

#include "data/Database.h"
#include "data/UGlobal.h"
#include "exchange/core/HttpUtil.h"

#include <cerrno>
#include <QFile>

namespace tolvane {

const char *const kSubmissionFailedText = "Data submission failed, no records received.";
const char *const kImportedSuccessfully = "imported successfully";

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
    // The acceptance must arrive within one piece of the reply; a reply cut
    // inside the words is not taken as an acceptance.
    for (const auto &p : pieces)
        if (p.contains(QLatin1String(kImportedSuccessfully), Qt::CaseSensitive))
            return true;
    return false;
}

namespace {

void writeLocalFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw AppError(QStringLiteral("Cannot create the file %1: %2").arg(path, f.errorString()));
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        const QString why = WriteFailureReason(f, errno);
        f.close();
        f.remove();
        throw AppError(QStringLiteral("Cannot write the file %1: %2").arg(path, why));
    }
    f.close();
}

// Steps 8 to 11 for one hospital whose content has records.
void sendAndMark(Database &db, const SubmissionSettings &settings, const SubmissionRunObserver &observer,
                 const SubmissionHospital &hospital, const SubmissionContent &content, SubmissionOutcome &outcome)
{
    auto clock = settings.clock ? settings.clock : [] { return QDateTime::currentDateTime(); };
    bool accepted = false;
    try {
        outcome.localFile = SubmissionFileName(settings.folder, clock);
        writeLocalFile(outcome.localFile, content.bytes);
        if (settings.testDatabase) {
            observer.say(QStringLiteral("Test submission for - ") + hospital.name + QStringLiteral("\r\n"));
            accepted = true;
            outcome.result = SubmissionOutcome::TestMarked;
        } else {
            outcome.uploadName = SubmissionUploadName();
            QStringList reply;
            {
                TTolvaneHttp http(db);
                if (settings.timeoutMs > 0)
                    http.SetTimeout(settings.timeoutMs);
                const QString what = QStringLiteral("bytes sent");
                http.OnUploadProgress = [&observer, what](qint64 sent, qint64 total) { observer.step(what, sent, total); };
                http.SetActive(true);
                http.SetConnected(true);
                http.Upload(outcome.localFile, outcome.uploadName, false, reply);
            }
            for (const auto &piece : reply)
                observer.say(piece);
            accepted = ReplyAccepted(reply);
            outcome.result = accepted ? SubmissionOutcome::Accepted : SubmissionOutcome::NotAccepted;
        }
    } catch (const std::exception &e) {
        outcome.result = SubmissionOutcome::Failed;
        if (auto *app = dynamic_cast<const AppError *>(&e))
            outcome.failure = app->message();
        else if (auto *dbe = dynamic_cast<const DbError *>(&e))
            outcome.failure = dbe->message();
        else
            outcome.failure = QString::fromUtf8(e.what());
        if (observer.clear)
            observer.clear();
        observer.say(QLatin1String(kSubmissionFailedText));
        accepted = false;
    }

    if (accepted) {
        try {
            observer.say(QStringLiteral("Marking records as submitted..."));
            MarkSubmitted(db, content, clock(), observer);
            observer.say(QStringLiteral("FINISHED"));
        } catch (const DbError &e) {
            outcome.result = SubmissionOutcome::MarkingFailed;
            outcome.failure = e.message();
            HandleDatabaseError(e);
        }
    }
    if (!outcome.localFile.isEmpty())
        QFile::remove(outcome.localFile);
}

} // namespace

QVector<SubmissionOutcome> RunSubmission(Database &db, const SubmissionSettings &settings,
                                         const SubmissionRunObserver &observer)
{
    if (observer.clear)
        observer.clear();
    QVector<SubmissionOutcome> outcomes;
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
