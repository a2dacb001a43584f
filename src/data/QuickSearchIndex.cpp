/*
 * Answers the SQL function quick_search_hit from a memory copy of the searched columns, or by a
 * scan of Mederr when no copy is ready. A background thread fills a Data from its own connection
 * and leaves it in m_pending under m_mutex; the next search moves it to m_data, which is then used
 * without a lock. Triggers log the numbers of changed incidents in MederrSearchLog, and a search
 * first takes in the entries after lastSeq. A process-wide map leads from a connection to the
 * index that serves it.
 */
#include "data/QuickSearchIndex.h"

#include "data/DVELM.h"
#include "data/Database.h"
#include "data/TextMatch.h"
#include "data/sharedTables.h"

#include <sqlcipher/sqlite3.h>
#include <sodium.h>

#include <QHash>
#include <algorithm>
#include <cstring>
#include <limits>

namespace tolvane {

namespace {

constexpr size_t kChunkBytes = 4u << 20;  // text is kept in blocks of 4 MB
constexpr int kFillBatch = 4096;          // rows per read transaction while filling
constexpr int kLogKept = 20000;           // newest log entries kept

// Column 0 is the incident number and the searched columns follow, the layout rowText and load
// rely on. The condition is appended as it stands; callers bind their values afterwards.
QByteArray rowSelect(const QString &where)
{
    return (QStringLiteral("SELECT IncidenceNo, ") + kQuickSearchColumns.join(QStringLiteral(", ")) +
            QStringLiteral(" FROM Mederr ") + where)
        .toUtf8();
}

// A prepared statement that throws DbError on failure.
class Stmt {
public:
    Stmt(sqlite3 *db, const QByteArray &sql) : m_db(db)
    {
        // On failure SQLite leaves m_st null, so nothing leaks although the destructor does not
        // run when the constructor throws.
        if (sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &m_st, nullptr) != SQLITE_OK)
            fail();
    }
    ~Stmt() { sqlite3_finalize(m_st); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    void bind(int i, qint64 v) { sqlite3_bind_int64(m_st, i, v); }
    // True for a row, false at the end. Any other result, an interrupt from the index's destructor
    // included, becomes a DbError.
    bool step()
    {
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail();
        return false;
    }
    sqlite3_stmt *get() const { return m_st; }

private:
    [[noreturn]] void fail() const
    {
        throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)), sqlite3_extended_errcode(m_db));
    }
    sqlite3 *m_db;
    sqlite3_stmt *m_st = nullptr;
};

qint64 scalarInt(sqlite3 *db, const char *sql)
{
    Stmt s(db, QByteArray(sql));
    return s.step() ? sqlite3_column_int64(s.get(), 0) : 0;
}

// The searched columns of the current row (columns 1 to 34), each in search
// form and followed by '\0'; NULL columns are left out, as NULL never
// matches.
void rowText(std::string &out, sqlite3_stmt *st)
{
    out.clear();
    const int n = sqlite3_column_count(st);
    for (int i = 1; i < n; ++i) {
        if (sqlite3_column_type(st, i) == SQLITE_NULL)
            continue;
        // The text is fetched before its length, because sqlite3_column_bytes must count the bytes
        // of the UTF-8 form.
        const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        AppendFoldedUtf8(out, t, static_cast<size_t>(sqlite3_column_bytes(st, i)));
        // Also written after an empty text, so an empty column leaves a lone separator while a
        // NULL column leaves nothing.
        out.push_back('\0');
    }
}

} // namespace

// Texts are packed into chunks, entries point into them, and pos gives an incident's index in
// entries; entries and pos must change together. liveBytes is the sum of the entries' sizes,
// deadBytes the space that removed or replaced texts still take up.
struct QuickSearchIndex::Data {
    struct Entry {
        qint64 key;
        const char *text;
        size_t size;
    };
    std::vector<std::pair<char *, size_t>> chunks; // block, bytes used
    std::vector<Entry> entries;
    QHash<qint64, size_t> pos; // incident number -> entry
    qint64 lastSeq = 0;         // log entries up to this one are taken in
    size_t liveBytes = 0;
    size_t deadBytes = 0;

    Data() = default;
    Data(const Data &) = delete;
    Data &operator=(const Data &) = delete;
    ~Data()
    {
        for (auto &c : chunks)
            sodium_free(c.first); // wipes the block
    }

    // Hands out the next bytes of the last block, or opens a new block when the rest is too small:
    // with 4194000 of 4194304 bytes used, a text of 500 bytes starts a new block and the remaining
    // 304 stay unused. Blocks do not move, so the pointers in entries stay valid.
    char *room(size_t bytes)
    {
        if (chunks.empty() || kChunkBytes - chunks.back().second < bytes) {
            const size_t size = std::max(kChunkBytes, bytes);
            char *block = static_cast<char *>(sodium_malloc(size));
            if (!block)
                throw std::bad_alloc();
            chunks.emplace_back(block, 0);
        }
        auto &c = chunks.back();
        char *at = c.first + c.second;
        c.second += bytes;
        return at;
    }

    // Removes without shifting: the last entry moves into the gap and its pos is corrected.
    // Removing 5 from entries 5, 8, 9 leaves 9, 8 with pos[9] = 0, so entries has no lasting
    // order. The text stays in its block and counts as dead; an unknown number does nothing.
    void remove(qint64 key)
    {
        const auto it = pos.constFind(key);
        if (it == pos.constEnd())
            return;
        const size_t i = it.value();
        deadBytes += entries[i].size;
        liveBytes -= entries[i].size;
        pos.erase(it);
        // When the removed entry is itself the last, moving it would put its number back into pos.
        if (i + 1 != entries.size()) {
            entries[i] = entries.back();
            pos[entries[i].key] = i;
        }
        entries.pop_back();
    }

    void put(qint64 key, const std::string &text)
    {
        // Removing first keeps one entry per incident and books the old text as dead.
        remove(key);
        char *at = room(text.size());
        std::memcpy(at, text.data(), text.size());
        // The present size is the index that push_back gives the new entry.
        pos.insert(key, entries.size());
        entries.push_back({key, at, text.size()});
        liveBytes += text.size();
    }

    // Rewrites the live text into fresh blocks once more than half is stale.
    void compactIfWasteful()
    {
        // Rewriting waits until the dead text reaches 4 MB and is no smaller than the live text:
        // 10 MB live with 6 MB dead stays, 10 MB live with 10 MB dead is rewritten.
        if (deadBytes < kChunkBytes || deadBytes < liveBytes)
            return;
        Data fresh;
        fresh.lastSeq = lastSeq;
        fresh.entries.reserve(entries.size());
        for (const Entry &e : entries) {
            char *at = fresh.room(e.size);
            std::memcpy(at, e.text, e.size);
            fresh.pos.insert(e.key, fresh.entries.size());
            fresh.entries.push_back({e.key, at, e.size});
            fresh.liveBytes += e.size;
        }
        // After the swap fresh owns the old blocks and frees them when it goes out of scope. An
        // exception during the copying above leaves this object as it was.
        std::swap(chunks, fresh.chunks);
        std::swap(entries, fresh.entries);
        std::swap(pos, fresh.pos);
        liveBytes = fresh.liveBytes;
        deadBytes = 0;
    }

    // Reads the rows a statement yields; stops early when asked to.
    int load(Stmt &s, const std::atomic<bool> *stop = nullptr, qint64 *lastKey = nullptr)
    {
        std::string text;
        int rows = 0;
        while (s.step()) {
            // The count returned here does not tell whether the table has ended, so loadAll tests
            // stop itself as well.
            if (stop && stop->load())
                return rows;
            rowText(text, s.get());
            const qint64 key = sqlite3_column_int64(s.get(), 0);
            put(key, text);
            if (lastKey)
                *lastKey = key;
            ++rows;
        }
        return rows;
    }

    // Every incident, in batches, each batch one read transaction so that
    // writers are not held up for long.
    void loadAll(sqlite3 *db, const std::atomic<bool> *stop = nullptr)
    {
        // The log position is read before the rows. A change made during the fill then has a
        // higher Seq and is read again by catchUp; read afterwards, the position could skip a
        // change the batches had missed.
        lastSeq = scalarInt(db, "SELECT coalesce(max(Seq), 0) FROM MederrSearchLog");
        // The lowest start value lets zero and negative incident numbers be read too.
        qint64 after = std::numeric_limits<qint64>::min();
        for (;;) {
            // A batch resumes after the last number read, so rows inserted or deleted between
            // batches do not shift it as an OFFSET would. The statement is finalised at the end of
            // the loop's turn, before the next one is prepared.
            Stmt s(db, rowSelect(QStringLiteral("WHERE IncidenceNo > ?1 ORDER BY IncidenceNo LIMIT %1").arg(kFillBatch)));
            s.bind(1, after);
            const int rows = load(s, stop, &after);
            // A short batch means the end of the table; a table of exactly 8192 rows takes a
            // third, empty batch to find that out.
            if (rows < kFillBatch || (stop && stop->load()))
                return;
        }
    }
};

// An update that changes the number logs both: 12 changed to 15 logs 12 and 15, so the index drops
// the one and loads the other. AUTOINCREMENT keeps pruned Seq values from being used again, which
// the comparison with lastSeq needs. The last trigger keeps 20000 entries: inserting Seq 20001
// deletes Seq 1.
void EnsureSearchChangeLog(Database &db)
{
    CreateMissingObjects(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS MederrSearchLog (Seq INTEGER PRIMARY KEY AUTOINCREMENT, IncidenceNo INTEGER NOT NULL);\n"
        "CREATE TRIGGER IF NOT EXISTS MederrSearchLog_Insert AFTER INSERT ON Mederr BEGIN "
        "INSERT INTO MederrSearchLog (IncidenceNo) VALUES (NEW.IncidenceNo); END;\n"
        "CREATE TRIGGER IF NOT EXISTS MederrSearchLog_Update AFTER UPDATE ON Mederr BEGIN "
        "INSERT INTO MederrSearchLog (IncidenceNo) SELECT OLD.IncidenceNo WHERE OLD.IncidenceNo <> NEW.IncidenceNo; "
        "INSERT INTO MederrSearchLog (IncidenceNo) VALUES (NEW.IncidenceNo); END;\n"
        "CREATE TRIGGER IF NOT EXISTS MederrSearchLog_Delete AFTER DELETE ON Mederr BEGIN "
        "INSERT INTO MederrSearchLog (IncidenceNo) VALUES (OLD.IncidenceNo); END;\n"
        "CREATE TRIGGER IF NOT EXISTS MederrSearchLog_Prune AFTER INSERT ON MederrSearchLog BEGIN "
        "DELETE FROM MederrSearchLog WHERE Seq <= NEW.Seq - %1; END;\n")
                     .arg(kLogKept));
}

namespace {

// Which index serves which connection.
std::mutex g_attachedMutex;
// The map owns neither side; setAttached adds and removes the entries.
QHash<const Database *, QuickSearchIndex *> g_attached;

// The matching numbers in ascending order, as the binary search needs. SQLite keeps the set with
// the statement and frees it through deleteHits.
struct Hits {
    std::vector<qint64> keys;
};

void deleteHits(void *p) { delete static_cast<Hits *>(p); }

// Every incident read once and matched: the path without a ready index.
std::vector<qint64> scanHits(sqlite3 *db, const QString &pattern)
{
    const LikePattern p(pattern);
    // The ascending order is needed by the binary search in hitFunction.
    Stmt s(db, rowSelect(QStringLiteral("ORDER BY IncidenceNo")));
    std::vector<qint64> keys;
    std::string text;
    while (s.step()) {
        rowText(text, s.get());
        if (p.matchesAny(text))
            keys.push_back(sqlite3_column_int64(s.get(), 0));
    }
    return keys;
}

// Takes the incident number and the pattern; a NULL in either gives NULL. Exceptions are turned
// into SQL errors here because they must not pass through SQLite's C code.
void hitFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The set is found at the first row and kept with the statement while
    // the bound pattern stays the same.
    auto *hits = static_cast<Hits *>(sqlite3_get_auxdata(ctx, 1));
    std::unique_ptr<Hits> fresh;
    if (!hits) {
        auto *db = static_cast<Database *>(sqlite3_user_data(ctx));
        const QString pattern = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[1])),
                                                  sqlite3_value_bytes(argv[1]));
        fresh = std::make_unique<Hits>();
        try {
            QuickSearchIndex *index = QuickSearchIndex::AttachedTo(*db);
            fresh->keys = (index && index->isReady()) ? index->Search(pattern) : scanHits(db->handle(), pattern);
        } catch (const DbError &e) {
            sqlite3_result_error(ctx, e.message().toUtf8().constData(), -1);
            // Must follow sqlite3_result_error, which sets the code back to the general
            // SQLITE_ERROR.
            sqlite3_result_error_code(ctx, e.code());
            return;
        } catch (const std::exception &e) {
            sqlite3_result_error(ctx, e.what(), -1);
            return;
        }
        hits = fresh.get();
    }
    const bool hit = std::binary_search(hits->keys.begin(), hits->keys.end(), sqlite3_value_int64(argv[0]));
    sqlite3_result_int(ctx, hit ? 1 : 0);
    // Done after the last use of hits, because SQLite may free the set during sqlite3_set_auxdata.
    if (fresh)
        sqlite3_set_auxdata(ctx, 1, fresh.release(), deleteHits);
}

} // namespace

// The function keeps the address of db, so the object must stay where it is while the connection
// is open.
void RegisterQuickSearchFunction(Database &db)
{
    sqlite3_create_function_v2(db.handle(), "quick_search_hit", 2, SQLITE_UTF8, &db, hitFunction, nullptr, nullptr,
                               nullptr);
}

QuickSearchIndex::QuickSearchIndex(Database &db, const QString &key)
    : m_db(db), m_path(db.filePath()), m_key(key)
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    setAttached(true);
    // Started last, when the members the thread uses are set up.
    m_thread = std::thread([this] { fill(); });
}

// The order matters: detaching keeps new statements from finding the index, m_stop ends the fill
// between rows, the interrupt ends a statement still running, and the join keeps the members alive
// until the thread is done. A stop set before the handle is known is noticed by the test in fill.
QuickSearchIndex::~QuickSearchIndex()
{
    setAttached(false);
    m_stop = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The handle is set only while the fill's connection is open, and the mutex keeps that
        // connection from closing during the interrupt.
        if (m_fillHandle)
            sqlite3_interrupt(m_fillHandle);
    }
    if (m_thread.joinable())
        m_thread.join();
    sodium_memzero(m_key.data(), static_cast<size_t>(m_key.size()) * sizeof(QChar));
}

// Runs on the background thread. Database and memory failures end in m_fillFailed, since an
// exception leaving a thread ends the program.
void QuickSearchIndex::fill()
{
    auto data = std::make_unique<Data>();
    bool ok = false;
    try {
        Database conn;
        conn.open(m_path, m_key);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fillHandle = conn.handle();
        }
        // Forgets the handle before the connection closes, whatever happens.
        struct Forget {
            QuickSearchIndex *self;
            ~Forget()
            {
                std::lock_guard<std::mutex> lock(self->m_mutex);
                self->m_fillHandle = nullptr;
            }
        } forget{this};
        if (!m_stop)
            data->loadAll(conn.handle(), &m_stop);
        // A stopped fill holds only part of the rows, so it counts as failed.
        ok = !m_stop;
    } catch (const std::exception &) {
        ok = false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (ok)
            m_pending = std::move(data);
        m_fillFailed = !ok;
        m_fillDone = true;
    }
    m_filled.notify_all();
}

QuickSearchIndex *QuickSearchIndex::AttachedTo(const Database &db)
{
    std::lock_guard<std::mutex> lock(g_attachedMutex);
    return g_attached.value(&db, nullptr);
}

void QuickSearchIndex::setAttached(bool attached)
{
    std::lock_guard<std::mutex> lock(g_attachedMutex);
    if (attached)
        g_attached.insert(&m_db, this);
    else if (g_attached.value(&m_db) == this)
        g_attached.remove(&m_db);
}

// Filled data still waiting in m_pending counts as ready, because Search adopts it first. After a
// failed fill this call starts a new one and answers false.
bool QuickSearchIndex::isReady()
{
    if (m_data)
        return true;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_pending)
        return true;
    if (m_fillDone && m_fillFailed && !m_stop) {
        m_fillDone = false;
        m_fillFailed = false;
        lock.unlock();
        // Assigning to a thread object that is still joinable would end the program. The old fill
        // has already set m_fillDone, so the join is short.
        if (m_thread.joinable())
            m_thread.join();
        m_thread = std::thread([this] { fill(); });
    }
    return false;
}

// Reports a failed fill without starting it again; isReady does that.
bool QuickSearchIndex::waitUntilReady()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_filled.wait(lock, [this] { return m_fillDone; });
    return !m_fillFailed || m_data || m_pending;
}

// Only the pointer changes hands under the lock, so a search does not hold up the fill thread.
void QuickSearchIndex::adoptPending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pending)
        m_data = std::move(m_pending);
}

// Needs m_data. Changed incidents are first removed and then loaded again from Mederr, so a
// deleted one is simply not found and stays out.
void QuickSearchIndex::catchUp()
{
    sqlite3 *h = m_db.handle();
    const qint64 newest = scalarInt(h, "SELECT coalesce(max(Seq), 0) FROM MederrSearchLog");
    if (newest == m_data->lastSeq)
        return;
    const qint64 oldest = scalarInt(h, "SELECT coalesce(min(Seq), 0) FROM MederrSearchLog");
    // With lastSeq 100 an oldest entry of 101 still joins up, while 102 means that entry 101 was
    // pruned unread. A newest entry below lastSeq means the log was emptied or begun again.
    if (newest < m_data->lastSeq || oldest > m_data->lastSeq + 1) {
        // The log no longer reaches back to the last look: read everything.
        auto fresh = std::make_unique<Data>();
        fresh->loadAll(h);
        m_data = std::move(fresh);
        return;
    }
    std::vector<qint64> changed;
    {
        Stmt s(h, QByteArray("SELECT DISTINCT IncidenceNo FROM MederrSearchLog WHERE Seq > ?1"));
        s.bind(1, m_data->lastSeq);
        while (s.step())
            changed.push_back(sqlite3_column_int64(s.get(), 0));
    }
    for (const qint64 k : changed)
        m_data->remove(k);
    Stmt rows(h, rowSelect(QStringLiteral(
                     "WHERE IncidenceNo IN (SELECT IncidenceNo FROM MederrSearchLog WHERE Seq > ?1)")));
    rows.bind(1, m_data->lastSeq);
    m_data->load(rows);
    // Set after the reload, so a failure before this line makes the next search repeat the work.
    // An entry logged after newest was read is taken again next time, which put allows.
    m_data->lastSeq = newest;
    m_data->compactIfWasteful();
}

std::vector<qint64> QuickSearchIndex::Search(const QString &pattern)
{
    adoptPending();
    if (!m_data)
        return scanHits(m_db.handle(), pattern);
    catchUp();
    const LikePattern p(pattern);
    std::vector<qint64> keys;
    for (const Data::Entry &e : m_data->entries)
        if (p.matchesAny(std::string_view(e.text, e.size)))
            keys.push_back(e.key);
    // Removals and reloads mix the order of entries, and hitFunction searches the result by
    // halves.
    std::sort(keys.begin(), keys.end());
    return keys;
}

size_t QuickSearchIndex::textBytes() const
{
    if (m_data)
        return m_data->liveBytes;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending ? m_pending->liveBytes : 0;
}

} // namespace tolvane
