#pragma once
// The engine's own integrity check of a database, for the tools that stress
// it: the file's integrity check, or on a server amcheck over every table
// (verify_heapam) and every B-tree index (bt_index_parent_check).

#include <QString>

namespace tolvane {

class Database;

// "ok", or what the engine's check found.
QString DatabaseIntegrity(Database &db);

} // namespace tolvane
