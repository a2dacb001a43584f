#include "exchange/core/VelmExchanges.h"

#include "common/core/UIniFile.h"
#include "data/Database.h"
#include "data/UGlobal.h"
#include "exchange/core/HttpUtil.h"

#include <QDir>
#include <QSaveFile>

namespace tolvane {

QStringList TestWebConnection(Database &db)
{
    const QString path = QDir(ProgramFolder()).filePath(QStringLiteral("test.txt"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("connect test\r\n") < 0 || !file.commit())
        throw HttpError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString()));

    TTolvaneHttp http(db);
    http.SetActive(true);
    http.SetConnected(true);
    QStringList reply;
    http.Upload(path, path, true, reply);
    return reply;
}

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

void NotifyHarmForIncident(Database &db, int incidenceNo, int hospitalNo)
{
    QString email;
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
