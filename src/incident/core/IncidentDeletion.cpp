/*
 * Builds the confirmation text and carries out the delete; DeleteIncident itself asks nothing, so
 * the caller must have put the question first.
 */
#include "incident/core/IncidentDeletion.h"

#include "common/core/RecordLocks.h"
#include "data/DVELM.h"

namespace tolvane {

QString DeleteIncidentQuestion(int incidenceNo)
{
    return QStringLiteral("This will delete ALL medication incidents with Incident Number %1.\r"
                          "Do you still want to delete the medication incident?")
        .arg(incidenceNo);
}

void DeleteIncident(TdmVELM &dm, RecordLockService *locks, int incidenceNo)
{
    Transaction tx(dm.db());
    // Acquired inside the transaction, so a throw here or in the deletes below undoes the lock
    // along with them.
    if (locks) {
        QString holder;
        if (!locks->Acquire(incidenceNo, &holder))
            throw AppError(QStringLiteral("Incident %1 is open for editing by %2 in another copy of Tolvane and cannot be "
                                          "deleted now. Please try again once it has been closed.")
                               .arg(incidenceNo)
                               .arg(holder));
    }
    dm.ExecSQL(QStringLiteral("DELETE FROM Mederr WHERE IncidenceNo = :n"), {{QStringLiteral(":n"), incidenceNo}});
    dm.DeleteAnalyzerRow(incidenceNo);
    // Released before the commit, so the lock and the incident's rows disappear in the same step.
    if (locks)
        locks->Release(incidenceNo);
    tx.commit();
}

} // namespace tolvane
