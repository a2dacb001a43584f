#include "data/PageCheck.h"

#include "data/Database.h"

#include <sqlcipher/sqlite3.h>

#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvane {

namespace {

// Runs a statement to its end, handing each row to onRow. A page that
// cannot be read is damage: its message is returned ("" when the statement
// read every page it needed). Any other failure throws DbError.
QString readThrough(sqlite3 *db, const QByteArray &sql, const std::function<void(sqlite3_stmt *)> &onRow = {})
{
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr);
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            if (onRow)
                onRow(st);
    const int ext = sqlite3_extended_errcode(db);
    const QString raw = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    if (rc == SQLITE_DONE || rc == SQLITE_OK)
        return {};
    const int primary = ext & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR)
        return raw;
    throw DbError(Database::friendlyMessage(ext, raw), ext);
}

// The engine's quick check of the whole file: every finding, or none.
QStringList quickCheckFindings(sqlite3 *db)
{
    QStringList problems;
    const QString unread = readThrough(db, QByteArrayLiteral("PRAGMA quick_check(20)"), [&](sqlite3_stmt *st) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        // The engine heads its findings with "*** in database main ***",
        // which says nothing to a user: the findings themselves are kept.
        for (const QString &line : (t ? QString::fromUtf8(t) : QString()).split(QLatin1Char('\n')))
            if (line != QLatin1String("ok") && !line.trimmed().isEmpty() && !line.startsWith(QLatin1String("*** in database")))
                problems << line;
    });
    if (!unread.isEmpty())
        problems << unread;
    return problems;
}

QString quoted(const QString &identifier)
{
    QString q = identifier;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

bool IsBulkTable(const QString &table)
{
    static const QStringList bulk{QStringLiteral("Mederr"), QStringLiteral("AQData"),
                                  QStringLiteral("RevisionHistory"), QStringLiteral("MederrSearchLog")};
    return bulk.contains(table, Qt::CaseInsensitive);
}

QString StartupPageCheck(Database &db)
{
    if (!db.isOpen())
        throw DbError(QStringLiteral("The database is not open."), SQLITE_MISUSE);
    // The engine's quick check cannot be limited to some tables, so every
    // page of these tables and their indexes is read instead: the cipher
    // refuses a page whose contents were changed, and a page that is gone
    // cannot be read.
    struct Tree {
        QString type, name, table;
    };
    QVector<Tree> trees;
    // Reading the whole schema reads its own pages.
    const QString schemaUnread =
        readThrough(db.handle(),
                    "SELECT type, name, tbl_name FROM sqlite_master WHERE type IN ('table', 'index') ORDER BY type DESC, name",
                    [&](sqlite3_stmt *st) {
                        const auto col = [&](int i) {
                            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
                        };
                        trees.append({col(0), col(1), col(2)});
                    });
    if (!schemaUnread.isEmpty())
        return schemaUnread;
    for (const Tree &t : trees) {
        if (IsBulkTable(t.table) || t.table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            continue;
        const QString unread =
            readThrough(db.handle(), (t.type == QLatin1String("table")
                                          ? QStringLiteral("SELECT * FROM %1").arg(quoted(t.table))
                                          : QStringLiteral("SELECT count(*) FROM %1 INDEXED BY %2").arg(quoted(t.table), quoted(t.name)))
                                         .toUtf8());
        if (!unread.isEmpty())
            return unread;
    }
    return QStringLiteral("ok");
}

struct BackgroundPageCheck::Shared {
    mutable std::mutex mutex;
    std::condition_variable ended;
    State state = State::Running;
    QString problem;
    bool told = false;          // the user has been told of the damage
    sqlite3 *handle = nullptr;  // the checking connection, to interrupt it
    bool stop = false;
    std::thread thread;
    std::function<void(const QString &)> onDamage;
};

std::shared_ptr<BackgroundPageCheck> BackgroundPageCheck::Start(Database &db, const QString &key,
                                                                std::function<void(const QString &)> onDamage,
                                                                std::function<void(bool)> waiting)
{
    std::shared_ptr<BackgroundPageCheck> check(new BackgroundPageCheck);
    auto shared = std::make_shared<Shared>();
    shared->onDamage = std::move(onDamage);
    check->m_shared = shared;
    const QString path = db.filePath();
    shared->thread = std::thread([shared, path, key] {
        State result = State::NotChecked;
        QString problem;
        try {
            Database conn;
            conn.open(path, key, Database::OpenMode::ReadOnly);
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (!shared->stop)
                    shared->handle = conn.handle();
            }
            if (shared->handle) {
                const QStringList problems = quickCheckFindings(conn.handle());
                result = problems.isEmpty() ? State::Sound : State::Damaged;
                problem = problems.join(QLatin1Char('\n'));
            }
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->handle = nullptr;
        } catch (const DbError &e) {
            // Interrupted at the end of the run, or the file could not be
            // opened a second time (busy for too long): the writes go ahead
            // as they would without the check.
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->handle = nullptr;
            if ((e.code() & 0xff) == SQLITE_CORRUPT || (e.code() & 0xff) == SQLITE_NOTADB) {
                result = State::Damaged;
                problem = e.message();
            }
        } catch (const std::exception &) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->handle = nullptr;
        }
        bool tell = false;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->stop && result != State::Damaged)
                result = State::NotChecked;
            shared->state = result;
            shared->problem = problem;
            tell = result == State::Damaged && !shared->told && !shared->stop;
            shared->told = shared->told || tell;
        }
        shared->ended.notify_all();
        if (tell && shared->onDamage)
            shared->onDamage(problem);
    });
    std::weak_ptr<Shared> weak = shared;
    db.setWriteGate(
        [weak, waiting] {
            const std::shared_ptr<Shared> s = weak.lock();
            if (!s)
                return;
            std::unique_lock<std::mutex> lock(s->mutex);
            if (s->state == State::Running) {
                lock.unlock();
                if (waiting)
                    waiting(true);
                lock.lock();
                s->ended.wait(lock, [&] { return s->state != State::Running; });
                lock.unlock();
                if (waiting)
                    waiting(false);
                lock.lock();
            }
            if (s->state != State::Damaged)
                return;
            // The refusal's message tells the user; the background report
            // is not shown as well.
            s->told = true;
            throw DbError(QStringLiteral("database disk image is malformed: %1").arg(s->problem.section('\n', 0, 0)),
                          SQLITE_CORRUPT);
        },
        check);
    return check;
}

BackgroundPageCheck::~BackgroundPageCheck()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stop = true;
        if (m_shared->handle)
            sqlite3_interrupt(m_shared->handle);
    }
    if (m_shared->thread.joinable())
        m_shared->thread.join();
}

BackgroundPageCheck::State BackgroundPageCheck::state() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->state;
}

BackgroundPageCheck::State BackgroundPageCheck::wait()
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->ended.wait(lock, [&] { return m_shared->state != State::Running; });
    return m_shared->state;
}

QString BackgroundPageCheck::problem() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->problem;
}

} // namespace tolvane
