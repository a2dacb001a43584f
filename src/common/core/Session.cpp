/*
 * Keeps one run's data module and record locks over a database connection that is either owned or
 * borrowed. The module must be opened before it or the locks are asked for, and the locks always
 * go before the module.
 */
#include "common/core/Session.h"

#include "common/core/RecordLocks.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/Dataset.h"

namespace tolvane {

Session::Session() : m_ownedDb(std::make_unique<Database>()), m_db(m_ownedDb.get()) {}

Session::Session(Database &db) : m_db(&db) {}

Session::~Session()
{
    End();
}

TdmVELM &Session::OpenDataModule()
{
    if (!m_db->isOpen())
        throw AppError(QStringLiteral("The database could not be opened. The program will now close."));
    // Locks carry the old module's user name, so they are released before that module is replaced.
    m_locks.reset();
    m_dm = std::make_unique<TdmVELM>(*m_db);
    return *m_dm;
}

TdmVELM &Session::dm()
{
    if (!m_dm)
        throw AppError(QStringLiteral("The database has not been opened."));
    return *m_dm;
}

RecordLockService &Session::locks()
{
    // The user name is read once, here; a later change of user does not rename existing locks.
    if (!m_locks)
        m_locks = std::make_unique<RecordLockService>(*m_db, dm().CurrentUserName());
    return *m_locks;
}

void Session::End()
{
    if (m_locks) {
        try {
            m_locks->ReleaseAll();
        } catch (const DbError &) {
            // Locks of a lost database go stale by themselves.
        }
        m_locks.reset();
    }
    m_dm.reset();
}

} // namespace tolvane
