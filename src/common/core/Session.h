#pragma once
// One run of the program: the database connection, the data module over it,
// and, once a user has signed on, the record locks held in that user's name.
// Start-up owns the session; windows are given the session (or the part of
// it they need) and never reach for it globally. The current user and the
// active search condition of the incident list are kept by the data module
// and reached through it.
//
// Subsystems own the datasets they need; the data module keeps only the
// shared views.

#include <memory>

namespace tolvane {

class Database;
class RecordLockService;
class TdmVELM;

class Session {
public:
    // A session that owns its database connection (not yet open).
    Session();
    // A session over a connection opened and owned elsewhere (tests, tools).
    explicit Session(Database &db);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    Database &db() { return *m_db; }

    // Creates the data module over the open database: the edition check, the
    // upgrade chain and the shared views. Raises what TdmVELM raises.
    TdmVELM &OpenDataModule();
    bool hasDataModule() const { return m_dm != nullptr; }
    TdmVELM &dm();

    // The record locks of this run, in the signed-on user's name (made on
    // first use, which comes after the logon).
    RecordLockService &locks();

    // Releases the locks and ends the data module; the connection stays
    // open until the session is destroyed.
    void End();

private:
    std::unique_ptr<Database> m_ownedDb;
    Database *m_db = nullptr;
    std::unique_ptr<TdmVELM> m_dm;
    std::unique_ptr<RecordLockService> m_locks;
};

} // namespace tolvane
