/*
 * Lookups over the built-in drug table: one finds a class code through a hash, the other joins the
 * built-in names with those stored in the database.
 */
#include "data/Database.h"
#include "data/DrugList.h"

#include <QHash>

namespace tolvane {

QString ProductAhfsCode(const QString &genericName)
{
    // Filled on the first call and kept for later ones; were a name listed twice, the later
    // entry's code would win.
    static const QHash<QString, QString> codes = [] {
        QHash<QString, QString> h;
        h.reserve(kProductRecordCount);
        for (const auto &r : kProductRecords)
            h.insert(QString::fromUtf8(r.genericName), QString::fromLatin1(r.ahfsCode));
        return h;
    }();
    return codes.value(genericName);
}

QStringList GenericNameChoices(Database &db)
{
    QStringList names;
    names.reserve(kProductRecordCount + 16);
    // Built-in names go in first, so the stable sort leaves them ahead of Product names differing
    // only in case.
    for (const auto &r : kProductRecords)
        names << QString::fromUtf8(r.genericName);
    Query q(db, QStringLiteral(" SELECT * FROM Product "));
    const int col = q.columnIndex(QStringLiteral("GenericName"));
    while (q.next())
        names << q.text(col);
    // The drop-down sorts its entries the way a sorted list box does: by text,
    // ignoring case.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

} // namespace tolvane
