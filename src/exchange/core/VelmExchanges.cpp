/*
 * Runs the small exchanges with the VELM web server: a test upload and the harm notifications,
 * real and test. Each creates its own TTolvaneHttp, sets it active and connected, and only then
 * sends. They differ in what a failure does: the two tests throw so that the user sees the cause,
 * while SendHarmNotification swallows it. NotifyHarmForIncident looks up the hospital's address
 * and passes it on to that silent path.
 */
#include "exchange/core/VelmExchanges.h"

#include "common/core/ProgramLocations.h"
#include "data/Database.h"
#include "data/UGlobal.h"
#include "exchange/core/HttpUtil.h"

#include <QDir>
#include <QSaveFile>

namespace tolvane {

QStringList TestWebConnection(Database &db)
{
    const QString path = QDir(WorkFolder()).filePath(QStringLiteral("test.txt"));
    QSaveFile file(path);
    // The commit has to succeed before the upload, since the file exists under its final name only
    // from then on.
    if (!file.open(QIODevice::WriteOnly) || file.write("connect test\r\n") < 0 || !file.commit())
        throw HttpError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString()));

    TTolvaneHttp http(db);
    http.SetActive(true);
    http.SetConnected(true);
    QStringList reply;
    http.Upload(path, path, true, reply);
    return reply;
}

// Returns nothing either way, so a caller cannot learn whether the notification was sent.
void SendHarmNotification(Database &db, const QString &incidentNo, const QString &email)
{
    try {
        TTolvaneHttp http(db);
        http.SetActive(true);
        http.SetConnected(true);
        http.NotifyHarm(incidentNo, email);
    } catch (const std::exception &) {
        // The notification is a courtesy to the hospital's contact; the
        // incident is saved whether or not it got through.
    }
}

QString SendTestHarmNotification(Database &db, const QString &email)
{
    const QString address = email.trimmed();
    // A blank address is refused before any connection is made.
    if (address.isEmpty())
        throw HttpError(QStringLiteral("No test harm notification was sent: the hospital has no e-mail address.\n"
                                       "Type the address that harm notifications go to in \"Email:\", save, "
                                       "and send the test again."));
    TTolvaneHttp http(db);
    const QString server = http.Port() > 0 ? QStringLiteral("%1:%2").arg(http.Host()).arg(http.Port()) : http.Host();
    // The text ends in a comma and a space because the messages below continue directly with "to
    // the" or "answering".
    const QString what =
        QStringLiteral("the harm notification of test incident 0, to be e-mailed to %1, ").arg(address);
    QStringList reply;
    // Only HttpError is reworded with the server and the address; other exceptions pass through
    // unchanged.
    try {
        http.SetActive(true);
        http.SetConnected(true);
        http.NotifyHarm(QStringLiteral("0"), address);
        http.ReadReply(reply);
    } catch (const HttpError &e) {
        throw HttpError(QStringLiteral("Could not send %1to the VELM web server %2:\n%3").arg(what, server, e.message()));
    }
    // The server's own words, shortened when it sent a whole page.
    QString answer = reply.join(QString()).trimmed();
    constexpr int kLongest = 600;
    // An answer of 601 characters becomes its first 600 and three dots; one of exactly 600 stays
    // whole.
    if (answer.size() > kLongest)
        answer = answer.left(kLongest) + QStringLiteral("...");
    const QString status = QStringLiteral("%1 %2").arg(http.ReplyStatus()).arg(http.ReplyStatusText()).trimmed();
    const QString said = answer.isEmpty() ? QStringLiteral(" with no text.") : QStringLiteral(":\n%1").arg(answer);
    // Redirects count as refusals too: 299 still passes, 300 does not.
    if (http.ReplyStatus() >= 300)
        throw HttpError(QStringLiteral("The VELM web server %1 refused %2answering %3%4")
                            .arg(server, what, status, said));
    // All values go into one arg call, so a "%1" inside the server's answer is not taken for a
    // placeholder.
    return QStringLiteral("Sent %1to the VELM web server %2.\nThe server answered %3%4")
        .arg(what, server, status, said);
}

void NotifyHarmForIncident(Database &db, int incidenceNo, int hospitalNo)
{
    QString email;
    // Only the lookup is guarded here. A database error is handed to HandleDatabaseError and ends
    // the call without a notification; a missing hospital row merely leaves the address empty, and
    // the notification is still tried.
    try {
        Query q(db, QStringLiteral("SELECT Email FROM Hospital WHERE HospitalNo = :no"));
        q.bind(QStringLiteral(":no"), hospitalNo);
        if (q.next())
            email = q.text(0);
    } catch (const DbError &e) {
        HandleDatabaseError(e);
        return;
    }
    SendHarmNotification(db, QString::number(incidenceNo), email);
}

} // namespace tolvane
