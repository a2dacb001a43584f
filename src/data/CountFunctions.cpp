#include "data/CountFunctions.h"

#include <sqlcipher/sqlite3.h>

#include <string>

namespace tolvane {

namespace {

bool isSet(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_INTEGER:
        return sqlite3_value_int64(v) != 0;
    default:
        // Reals, and texts or blobs read as numbers the way the engine's
        // own truth test reads them.
        return sqlite3_value_double(v) != 0.0;
    }
}

// The aggregate's memory, allocated zeroed by the engine at the first row
// with room for every argument: cell 0 holds the argument count, cell i+1
// the count of argument i.
void countStep(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    auto *cells = static_cast<sqlite3_int64 *>(
        sqlite3_aggregate_context(ctx, int(sizeof(sqlite3_int64)) * (argc + 1)));
    if (!cells) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    cells[0] = argc;
    for (int i = 0; i < argc; ++i)
        if (isSet(argv[i]))
            ++cells[i + 1];
}

void countFinal(sqlite3_context *ctx)
{
    const auto *cells = static_cast<const sqlite3_int64 *>(sqlite3_aggregate_context(ctx, 0));
    if (!cells) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string text;
    for (sqlite3_int64 i = 1; i <= cells[0]; ++i) {
        if (i > 1)
            text += ',';
        text += std::to_string(cells[i]);
    }
    sqlite3_result_text(ctx, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

} // namespace

void RegisterCountFunctions(sqlite3 *db)
{
    sqlite3_create_function_v2(db, "count_nonzero_each", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                               countStep, countFinal, nullptr);
}

QList<qint64> ParseCountsText(const QString &text, int expected)
{
    if (text.isEmpty())
        return QList<qint64>(expected, 0);
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != expected)
        return {};
    QList<qint64> counts;
    counts.reserve(expected);
    for (const QString &p : parts) {
        bool ok = false;
        const qint64 n = p.toLongLong(&ok);
        if (!ok)
            return {};
        counts << n;
    }
    return counts;
}

} // namespace tolvane
