#pragma once
// Deleting an incident: the incident row, its analyzer row and its record
// lock go together. An incident that another running copy has open for
// editing is refused.

#include <QString>

namespace tolvane {

class RecordLockService;
class TdmVELM;

// The question asked before deleting.
QString DeleteIncidentQuestion(int incidenceNo);

// Deletes the incident in one transaction. With a lock service, takes the
// incident's lock first (inside the transaction): when another copy holds it,
// nothing is deleted and AppError names that copy's user. Database errors
// propagate with nothing deleted.
void DeleteIncident(TdmVELM &dm, RecordLockService *locks, int incidenceNo);

} // namespace tolvane
