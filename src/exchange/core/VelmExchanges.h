#pragma once
// The exchanges other windows start with the VELM web server: the connection
// test and the harm notifications. Each creates a fresh client, opens its
// session and connection with the ProxyInfo settings, runs one exchange and
// releases the client.

#include <QString>
#include <QStringList>

namespace tolvane {

class Database;

// Writes "test.txt" holding the line "connect test" into the program's
// folder and uploads it to the test script, as both file and new name.
// Returns the reply's pieces; raises HttpError (or the file's error) on
// failure, for the caller to show.
QStringList TestWebConnection(Database &db);

// Sends the harm notification of an incident to an address. Every failure
// is ignored: a notification never stops or reports anything.
void SendHarmNotification(Database &db, const QString &incidentNo, const QString &email);

// The hospital dialog's "Send Test Harm Email": sends the notification of
// the test incident "0" to the address and returns, for the user, what was
// sent and what the server answered. Raises HttpError, saying what was to
// be sent and why it was not, when there is no address, the server cannot
// be reached or it refuses the request (a status of 300 or more).
QString SendTestHarmNotification(Database &db, const QString &email);

// The notification after an incident with a harm or death outcome was
// saved: reads the e-mail address of the incident's hospital (a database
// error goes to HandleDatabaseError) and sends the notification.
void NotifyHarmForIncident(Database &db, int incidenceNo, int hospitalNo);

} // namespace tolvane
