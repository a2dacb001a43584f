#pragma once
// Reads that must see one state of the database: every statement between
// the snapshot's start and its end reads the same committed rows. Nests
// inside a caller's transaction (as a savepoint), and starts a read
// transaction when there is none. Only reads happen under it.

namespace tolvane {

class Database;

class ReadSnapshot {
public:
    explicit ReadSnapshot(Database &db);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;

private:
    Database &m_db;
    bool m_ownTransaction = false;
};

} // namespace tolvane
