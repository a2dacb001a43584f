#pragma once
// The check of a database file's pages at logon, in two steps so that the
// user does not wait for it:
// - StartupPageCheck reads, before logon, every page of every table and
//   index except those of the bulk tables (incidents, analyses, revision
//   rows and the search change log): everything logon and the program's
//   lists read. The cipher refuses a page whose contents changed. It takes a
//   few milliseconds whatever the number of incidents.
// - BackgroundPageCheck then checks the whole file from a second connection
//   while the user works. Until it has finished, the first write of the
//   connection waits for it; once it has found damage, every write is
//   refused with a database error of the damaged kind, and the problem is
//   reported once. Nothing is written to a file before its pages are known
//   to be sound.

#include <QString>

#include <functional>
#include <memory>

namespace tolvane {

class Database;

// The bulk tables the startup check leaves to the background check.
bool IsBulkTable(const QString &table);

// "ok", or the problem found reading the pages of the schema and of the
// tables that are not bulk tables and their indexes.
QString StartupPageCheck(Database &db);

class BackgroundPageCheck {
public:
    enum class State { Running, Sound, Damaged, NotChecked };

    // Starts checking the file db has open, from a second connection opened
    // with the same key, and sets db's write gate. onDamage is called once,
    // on the checking thread, with the problems found; it is not called when
    // a refused write has already told the user.
    // A write that has to wait for the check calls waiting(true) before and
    // waiting(false) after it waits (on the writing thread), so that the
    // user can be shown that the program is busy.
    static std::shared_ptr<BackgroundPageCheck> Start(Database &db, const QString &key,
                                                      std::function<void(const QString &problem)> onDamage,
                                                      std::function<void(bool)> waiting = {});

    ~BackgroundPageCheck();
    BackgroundPageCheck(const BackgroundPageCheck &) = delete;
    BackgroundPageCheck &operator=(const BackgroundPageCheck &) = delete;

    State state() const;
    // Waits until the check has ended; the state it ended in.
    State wait();
    QString problem() const;

    struct Shared;

private:
    BackgroundPageCheck() = default;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tolvane
