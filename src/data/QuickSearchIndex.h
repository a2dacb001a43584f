#pragma once
// The quick search over the incidents' 34 searched columns.
//
// The quick search condition is the SQL function
//   quick_search_hit(IncidenceNo, pattern)
// registered on every connection (Database::open). At its first call in a
// statement it finds the incidents whose searched columns match the pattern
// (TextMatch's rules: any case of any language, "%" and "_" as wildcards)
// and answers the further rows from that set:
// - from the connection's QuickSearchIndex when one is attached and filled;
// - otherwise by reading every incident once (the same result, slower).
//
// QuickSearchIndex keeps the searched columns of every incident in memory,
// in search form. It is filled in the background from a second connection
// after the program starts; until then the reading path serves. Every write
// to Mederr, by this program or another copy on the shared database, leaves
// the incident's number in the table MederrSearchLog (kept by triggers inside
// the encrypted database); before each search the index reads the numbers
// logged since its last look and reloads those incidents, so a search never
// misses what another copy saved. The text is held in locked memory
// (libsodium's guarded allocations: locked where the system allows, kept
// out of core dumps and wiped when freed); nothing of it is written to disk.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace tolvane {

class Database;

// Creates MederrSearchLog and its triggers when missing (new databases and
// databases of earlier releases).
void EnsureSearchChangeLog(Database &db);

// Registers quick_search_hit on a connection; Database::open calls it.
void RegisterQuickSearchFunction(Database &db);

class QuickSearchIndex {
public:
    // Attaches to the open database and starts filling from a second
    // connection to the same file, opened with the same key. Destroy the
    // index before closing the database.
    QuickSearchIndex(Database &db, const QString &key);
    // Stops a fill in progress, detaches and wipes the memory.
    ~QuickSearchIndex();
    QuickSearchIndex(const QuickSearchIndex &) = delete;
    QuickSearchIndex &operator=(const QuickSearchIndex &) = delete;

    // True once the background fill has finished. A fill that failed (the
    // database busy too long, for instance) starts again from here.
    bool isReady();
    // Waits for the background fill (tests and the benchmark); false when
    // the fill failed.
    bool waitUntilReady();

    // The incident numbers, ascending, whose searched columns match the
    // LIKE pattern, after taking in every change logged since the last
    // search. Only for a ready index; on the database's own thread.
    std::vector<qint64> Search(const QString &pattern);

    // Bytes of text held (for the benchmark).
    size_t textBytes() const;

    // The index serving a connection, if any.
    static QuickSearchIndex *AttachedTo(const Database &db);
    // Stops or resumes serving the connection (the benchmark times the
    // path without index this way).
    void setAttached(bool attached);

    struct Data;

private:
    void fill();
    void adoptPending();
    void catchUp();

    Database &m_db;
    QString m_path;
    QString m_key;
    std::unique_ptr<Data> m_data; // used on the database's thread only
    mutable std::mutex m_mutex;
    std::condition_variable m_filled;
    std::unique_ptr<Data> m_pending; // handed over by the fill thread
    sqlite3 *m_fillHandle = nullptr; // to interrupt a fill in progress
    bool m_fillDone = false;
    bool m_fillFailed = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace tolvane
