#pragma once
// The bare engine the benchmarks compare the program with: a connection
// through the C API alone (keyed, with the program's text and count functions, which
// the statements the program composes call) and a run of a statement that
// copies every value out, as any client that keeps the rows must.

#include "data/CountFunctions.h"
#include "data/DVELM.h"
#include "data/Secrets.h"
#include "data/TextMatch.h"

#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tolvane::bench {

// Open, key, verify.
inline sqlite3 *rawOpen(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const QByteArray k = TablePassword().toUtf8();
    sqlite3_key(db, k.constData(), k.size());
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    RegisterTextFunctions(db);
    RegisterCountFunctions(db);
    return db;
}

// Runs the statement and returns its row count. A statement the engine
// refuses ends the benchmark: timing a refusal would report a figure for
// work that was never done.
inline qint64 rawRun(sqlite3 *db, const ListQuery &lq)
{
    sqlite3_stmt *st = nullptr;
    const QByteArray sql = lq.sql.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), sql.size(), &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bare engine refused the statement: %s\n%s\n", sqlite3_errmsg(db), sql.constData());
        std::exit(2);
    }
    for (auto it = lq.params.begin(); it != lq.params.end(); ++it) {
        const int idx = sqlite3_bind_parameter_index(st, it.key().toUtf8().constData());
        if (it.value().typeId() == QMetaType::QString) {
            const QByteArray v = it.value().toString().toUtf8();
            sqlite3_bind_text(st, idx, v.constData(), v.size(), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(st, idx, it.value().toLongLong());
        }
    }
    qint64 rows = 0;
    std::vector<std::string> texts;
    std::vector<sqlite3_int64> ints;
    const int n = sqlite3_column_count(st);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                ints.push_back(sqlite3_column_int64(st, i));
                break;
            case SQLITE_NULL:
                break;
            default:
                texts.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                   static_cast<size_t>(sqlite3_column_bytes(st, i)));
            }
        }
        ++rows;
        texts.clear();
        ints.clear();
    }
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "bare engine failed while running the statement: %s\n", sqlite3_errmsg(db));
        std::exit(2);
    }
    sqlite3_finalize(st);
    return rows;
}

} // namespace tolvane::bench
