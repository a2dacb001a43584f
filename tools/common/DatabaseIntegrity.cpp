#include "DatabaseIntegrity.h"

#include "data/Database.h"

namespace tolvane {

QString DatabaseIntegrity(Database &db)
{
    // A sound file yields "ok", the same word the server branch ends with, so callers compare
    // against one value.
    if (!db.isServer())
        return scalar(db, QStringLiteral("PRAGMA integrity_check")).toString();
    db.execBatch(QStringLiteral("CREATE EXTENSION IF NOT EXISTS amcheck"));
    QStringList found;
    // verify_heapam returns one row per fault, so a sound table adds nothing.
    Query heap(db, QStringLiteral("SELECT c.relname, v.blkno, v.msg FROM pg_class c "
                                  "JOIN pg_namespace n ON n.oid = c.relnamespace "
                                  "CROSS JOIN LATERAL verify_heapam(c.oid) v "
                                  "WHERE n.nspname = 'public' AND c.relkind = 'r'"));
    while (heap.next())
        found << QStringLiteral("%1 block %2: %3").arg(heap.text(0), heap.text(1), heap.text(2));
    // bt_index_parent_check raises an error for the first fault it finds.
    Query indexes(db, QStringLiteral("SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                                     "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_am a ON a.oid = c.relam "
                                     "WHERE n.nspname = 'public' AND a.amname = 'btree'"));
    QStringList names;
    while (indexes.next())
        names << indexes.text(0);
    for (const QString &index : names) {
        // Caught per index, so a failing one adds its entry and the loop goes on; any DbError
        // counts as a finding, not only corruption.
        try {
            Query check(db, QStringLiteral("SELECT bt_index_parent_check(CAST(:i AS regclass), true)"));
            check.bind(QStringLiteral(":i"), index);
            check.exec();
        } catch (const DbError &e) {
            found << index + QStringLiteral(": ") + e.message();
        }
    }
    return found.isEmpty() ? QStringLiteral("ok") : found.join(QStringLiteral("; "));
}

} // namespace tolvane
